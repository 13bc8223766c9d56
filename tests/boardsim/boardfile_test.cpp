// The board file: keys, values and refusal.
#include "simtest.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

TEST(BoardFile, EveryKey)
{
    const char* text = "# a board\n"
                       "boards = 2\n"
                       "board_number=0x10\n"
                       "fpga_loaded=0   # not programmed\n"
                       "units=3:0x2E:2, 5:0x2E:1,9:3:1\n"
                       "topology=self\n"
                       "lock_attempts=4\n"
                       "connect_reads=7\n"
                       "link_drop_after=100\n"
                       "corrupt_every=1000\n"
                       "lose_every=9\n"
                       "pace=free\n"
                       "trace=t.txt\n"
                       "ledger=l.txt\n"
                       "seed=99\n";
    sim::BoardDesc desc;
    desc.pace = sim::Pace::Realtime;
    std::string err;
    ASSERT_TRUE(sim::ParseBoardText(text, "boardsim.ini", &desc, &err)) << err;
    EXPECT_EQ(desc.boards, 2);
    EXPECT_EQ(desc.boardNumber, 16u);
    EXPECT_FALSE(desc.fpgaLoaded);
    ASSERT_EQ(desc.units.size(), 3u);
    EXPECT_EQ(desc.units[1].trd, 5);
    EXPECT_EQ(desc.units[1].type, 0x2Eu);
    EXPECT_EQ(desc.units[1].instance, 1u);
    EXPECT_EQ(desc.units[2].type, 3u);
    EXPECT_EQ(desc.topology, sim::Topology::Self);
    EXPECT_EQ(desc.lockAttempts, 4);
    EXPECT_EQ(desc.connectReads, 7);
    EXPECT_EQ(desc.linkDropAfter, 100u);
    EXPECT_EQ(desc.corruptEvery, 1000u);
    EXPECT_EQ(desc.loseEvery, 9u);
    EXPECT_EQ(desc.pace, sim::Pace::Free);
    EXPECT_EQ(desc.trace, "t.txt");
    EXPECT_EQ(desc.ledger, "l.txt");
    EXPECT_EQ(desc.seed, 99u);
}

struct BadCase {
    const char* text;
    const char* err;
};

const BadCase kBad[] = {
    {"colour=blue\n", "b.ini:1: unknown key colour"},
    {"\n# fine\nboards\n", "b.ini:3: unknown key boards"},
    {"pace=fast\n", "b.ini:1: bad value for key pace: \"fast\" (values: free, realtime)"},
    {"boards=-1\n", "b.ini:1: bad value for key boards: \"-1\" (values: 0 to 8)"},
    {"boards=9\n", "b.ini:1: bad value for key boards: \"9\" (values: 0 to 8)"},
    {"seed=12x\n", "b.ini:1: bad value for key seed: \"12x\" (values: 32-bit)"},
    {"seed=0x100000000\n", "b.ini:1: bad value for key seed: \"0x100000000\" (values: 32-bit)"},
    {"fpga_loaded=2\n", "b.ini:1: bad value for key fpga_loaded: \"2\" (values: 0, 1)"},
    {"topology=ring\n", "b.ini:1: bad value for key topology: \"ring\" (values: cross, self, open)"},
    {"units=3:0x2E\n", "b.ini:1: bad value for key units: \"3:0x2E\" (values: trd:type:instance,...)"},
    {"units=16:3:1\n", "b.ini:1: bad value for key units: \"16:3:1\" (values: trd:type:instance,...)"},
    {"units=3:3:1,3:0x34:1\n", "b.ini:1: bad value for key units: \"3:3:1,3:0x34:1\" (values: trd:type:instance,...)"},
    {"units=3:3:1,\n", "b.ini:1: bad value for key units: \"3:3:1,\" (values: trd:type:instance,...)"},
    {"trace=\n", "b.ini:1: bad value for key trace: \"\" (values: file name)"},
    {"lock_attempts=\n", "b.ini:1: bad value for key lock_attempts: \"\" (values: 0 to 1000)"},
    {"boards=1\r\nBoards=1\r\n", "b.ini:2: unknown key Boards, did you mean boards?"},
    // a known key near the unknown one: at most two edits, fewer than half its length
    {"seed=1\ncorupt_every=3\n", "b.ini:2: unknown key corupt_every, did you mean corrupt_every?"},
    {"paec=free\n", "b.ini:1: unknown key paec, did you mean pace?"},
    {"corupt_evry=3\n", "b.ini:1: unknown key corupt_evry, did you mean corrupt_every?"},
    {"lose_rates=0\n", "b.ini:1: unknown key lose_rates, did you mean lose_rate?"},
    {"pc=free\n", "b.ini:1: unknown key pc"}, // two edits from pace: half its length
    {"crrpt_evry=3\n", "b.ini:1: unknown key crrpt_evry"},
    // a byte order mark counts only at the start of the file
    {"\xEF\xBB\xBFpace=free\n\xEF\xBB\xBFseed=2\n", "b.ini:2: unknown key \\xef\\xbb\\xbfseed"},
    {"\xEF\xBB\xBF\xEF\xBB\xBFpace=free\n", "b.ini:1: unknown key \\xef\\xbb\\xbfpace"},
    // what reaches the terminal: 40 characters at most, control bytes escaped
    {"\x1b[2J\a=1\n", "b.ini:1: unknown key \\x1b[2J\\x07"},
    {"pace=\tfr\x7f\xc3\xa9" "e \n",
     "b.ini:1: bad value for key pace: \"fr\\x7f\\xc3\\xa9e\" (values: free, realtime)"},
    {"k123456789k123456789k123456789k123456789=1\n",
     "b.ini:1: unknown key k123456789k123456789k123456789k123456789"},
    {"k123456789k123456789k123456789k123456789\x1b=1\n",
     "b.ini:1: unknown key k123456789k123456789k123456789k123456789..."},
};

TEST(BoardFile, BadLinesNameFileLineAndKey)
{
    for (const BadCase& c : kBad) {
        SCOPED_TRACE(c.text);
        sim::BoardDesc desc;
        std::string err;
        EXPECT_FALSE(sim::ParseBoardText(c.text, "b.ini", &desc, &err));
        EXPECT_EQ(err, c.err);
        EXPECT_EQ(desc.boards, 1); // nothing taken from a refused file
    }
}

// The example board file of the packages shows every key with its default,
// commented out: with the "#" taken off each key line it sets every field
// of a board that differs everywhere back to the board of no file at all.
TEST(BoardFile, ShippedExampleHoldsTheDefaults)
{
    std::ifstream in(QV_EXAMPLE_BOARD_FILE);
    ASSERT_TRUE(in) << QV_EXAMPLE_BOARD_FILE;
    std::string text;
    for (std::string line; std::getline(in, line);) {
        if (line.size() > 1 && line[0] == '#' && line[1] >= 'a' && line[1] <= 'z')
            line.erase(0, 1);
        text += line + "\n";
    }
    sim::BoardDesc desc;
    desc.boards = 5;
    desc.boardNumber = 7;
    desc.fpgaLoaded = false;
    desc.units.clear();
    desc.topology = sim::Topology::Open;
    desc.lockAttempts = 9;
    desc.connectReads = 9;
    desc.linkDropAfter = 9;
    desc.corruptEvery = 9;
    desc.loseEvery = 9;
    desc.corruptRate = 0.5;
    desc.loseRate = 0.5;
    desc.pace = sim::Pace::Free;
    desc.seed = 9;
    std::string err;
    ASSERT_TRUE(sim::ParseBoardText(text, "boardsim.ini", &desc, &err)) << err;
    sim::BoardDesc none;
    none.pace = sim::Pace::Realtime; // the pacing of a run without a board file
    EXPECT_EQ(desc.boards, none.boards);
    EXPECT_EQ(desc.boardNumber, none.boardNumber);
    EXPECT_EQ(desc.fpgaLoaded, none.fpgaLoaded);
    ASSERT_EQ(desc.units.size(), none.units.size());
    for (size_t i = 0; i < none.units.size(); i++) {
        EXPECT_EQ(desc.units[i].trd, none.units[i].trd);
        EXPECT_EQ(desc.units[i].type, none.units[i].type);
        EXPECT_EQ(desc.units[i].instance, none.units[i].instance);
    }
    EXPECT_EQ(desc.topology, none.topology);
    EXPECT_EQ(desc.lockAttempts, none.lockAttempts);
    EXPECT_EQ(desc.connectReads, none.connectReads);
    EXPECT_EQ(desc.linkDropAfter, none.linkDropAfter);
    EXPECT_EQ(desc.corruptEvery, none.corruptEvery);
    EXPECT_EQ(desc.loseEvery, none.loseEvery);
    EXPECT_EQ(desc.corruptRate, none.corruptRate);
    EXPECT_EQ(desc.loseRate, none.loseRate);
    EXPECT_EQ(desc.pace, none.pace);
    EXPECT_EQ(desc.seed, none.seed);
    EXPECT_EQ(desc.trace + desc.ledger + desc.replay, ""); // files are named only as examples
}

// In a process of its own: the library reads boardsim.ini at VOK_init.
void InitIn(const std::filesystem::path& dir)
{
    std::filesystem::current_path(dir);
    VOK_displayMode(0);
    VOK_init(0, 0);
    int32_t lids[32];
    int32_t count = -1;
    VOK_lidList(lids, 32, &count);
    std::fprintf(stderr, "count=%d open=%d\n", count, VOK_open(1, 1, 0) > 0 ? 1 : 0);
    std::exit(0);
}

std::filesystem::path BoardDir(const char* name, const char* text)
{
    std::filesystem::path dir = std::filesystem::temp_directory_path() / name;
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "boardsim.ini") << text;
    return dir;
}

// The whole of standard error: the board file's line, and the line that
// says the board stays down because of it.
TEST(BoardFileDeathTest, BadFileKeepsTheBoardDown)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::filesystem::path dir = BoardDir("boardsim_bad", "\xEF\xBB\xBF" "boards=1\ncorupt_every=3\n");
    EXPECT_EXIT(InitIn(dir), ::testing::ExitedWithCode(0),
                "^boardsim.ini:2: unknown key corupt_every, did you mean corrupt_every\\?\n"
                "boardsim: the simulated board stays down because of boardsim.ini: every device open fails\n"
                "count=0 open=0\n$");
    std::filesystem::remove_all(dir);
}

// A board file saved with a byte order mark, as some editors on Windows
// save it: its first key counts.
TEST(BoardFileDeathTest, GoodFileIsTheBoard)
{
    for (const char* mark : {"", "\xEF\xBB\xBF"}) {
        SCOPED_TRACE(*mark ? "with a byte order mark" : "without");
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        std::filesystem::path dir = BoardDir("boardsim_good", (std::string(mark) + "boards=3\npace=free\n").c_str());
        EXPECT_EXIT(InitIn(dir), ::testing::ExitedWithCode(0), "^count=3 open=1\n$");
        std::filesystem::remove_all(dir);
    }
}

} // namespace

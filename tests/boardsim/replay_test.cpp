// The replay board through the library's own interface: what a recording
// made by the trace file answers, and the replay's messages.
#include "simtest.h"

#include "board/unitregs.h"
#include "board/xcvrregs.h"
#include "recording/recfile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace simtest;

void Record(const std::string& path)
{
    sim::BoardDesc desc;
    desc.trace = path;
    sim::Reset(desc);
}

void Replay(const std::string& path)
{
    sim::BoardDesc desc;
    desc.replay = path;
    sim::Reset(desc);
}

// The calls the trace file of the board recorded so far: the board is
// reset, which closes its trace.
std::vector<sim::rec::Line> Recorded(const std::string& path)
{
    sim::Reset();
    std::vector<sim::rec::Line> lines;
    sim::rec::FileReader reader;
    std::string why;
    EXPECT_TRUE(reader.Open(path.c_str(), &why)) << why;
    while (reader.Next() == 1)
        lines.push_back(reader.Current());
    return lines;
}

// The calls of a recording as whole lines, the first n of them in path.
void WriteCalls(const std::vector<sim::rec::Line>& lines, size_t n, const std::string& path)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    for (size_t i = 0; i < n; i++)
        f << sim::rec::FormatLine(lines[i]) << '\n';
}

// A 1 MiB block write whose words differ in the middle: one written-data
// line naming wr; a block write of another length: a divergence line
// naming in. Each at most 200 characters.
TEST(Replay, MessagesOfAMegabyteWriteStayShort)
{
    const std::string path = TempPath("boardsim_replay_megabyte.txt");
    std::vector<uint32_t> words((1u << 20) / 4, 0x11223344);
    Record(path);
    {
        Dev d;
        d.Open();
        RegRequest q{kOut0, 1, 0, words.data(), 1u << 20};
        VOK_ctrl(d.reg, 0, REG_WRITE_DIR_BLOCK, &q);
        VOK_ctrl(d.reg, 0, REG_WRITE_DIR_BLOCK, &q);
    }
    Replay(path);
    Dev d;
    d.Open();
    words[200000] = 0x55;
    RegRequest q{kOut0, 1, 0, words.data(), 1u << 20};
    testing::internal::CaptureStderr();
    EXPECT_EQ(VOK_ctrl(d.reg, 0, REG_WRITE_DIR_BLOCK, &q), 0);
    q.bytes = 1u << 19;
    VOK_ctrl(d.reg, 0, REG_WRITE_DIR_BLOCK, &q);
    const std::string err = testing::internal::GetCapturedStderr();
    const size_t nl = err.find('\n');
    ASSERT_NE(nl, std::string::npos);
    const std::string data = err.substr(0, nl);
    const std::string diverges = err.substr(nl + 1, err.find('\n', nl + 1) - nl - 1);
    EXPECT_LE(data.size(), 200u) << data;
    EXPECT_LE(diverges.size(), 200u) << diverges;
    EXPECT_EQ(data, "replay " + path + ":4: written data differs: wr: recorded "
                    "...44,11223344,11223344,112..., came ...44,11223344,55,11223344,...");
    EXPECT_EQ(diverges, "replay " + path + ":5: diverges: in: recorded 100000, came 80000");
    sim::Reset();
    std::remove(path.c_str());
}

// STREAM_ALLOC hands back the address of four status words, as the
// simulated board does, holding the recorded words after each call.
TEST(Replay, StreamAllocHandsBackTheRecordedStatusWords)
{
    const std::string path = TempPath("boardsim_replay_status.txt");
    std::vector<std::vector<uint32_t>> seen;
    auto run = [&seen](bool keep) {
        Dev d;
        d.Open();
        BothLinksUp(d, kX0, d, kX1);
        OneBlockIn in;
        int32_t word = 0;
        in.handle = VOK_capture(d.board, 1, &word, "STREAM1", 0);
        in.blocks[0] = in.rx.data();
        VokStreamAlloc a{kVokDirIn, kVokKindUserBlocks, 1, 128, in.blocks, nullptr};
        VokStreamSource src{kIn1};
        VokStreamStart once{0};
        ASSERT_EQ(VOK_ctrl(in.handle, 0, STREAM_ALLOC, &a), 0);
        ASSERT_NE(a.status, nullptr);
        VOK_ctrl(in.handle, 0, STREAM_SET_SOURCE, &src);
        VOK_ctrl(in.handle, 0, STREAM_START, &once);
        VokStreamWait w{3};
        VOK_ctrl(in.handle, 0, STREAM_WAIT_END, &w);
        VokStreamState st{0, 0, 0, 0, 0};
        VOK_ctrl(in.handle, 0, STREAM_STATE, &st);
        std::vector<uint32_t> words(a.status, a.status + 4);
        if (keep)
            seen.push_back(words);
        else
            EXPECT_EQ(words, seen.at(0));
    };
    Record(path);
    run(true);
    Replay(path);
    testing::internal::CaptureStderr();
    run(false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    sim::Reset();
    std::remove(path.c_str());
}

// A single register access checked against its recorded line field by
// field: a call or a line that differs in one field (or a line holding a
// field the access never passes) diverges or reports its written data with
// that field named; one that matches is answered with the recorded result
// and value.
TEST(Replay, ARegisterAccessDiffersInOneField)
{
    const std::string traced = TempPath("boardsim_replay_reg_traced.txt");
    const std::string path = TempPath("boardsim_replay_reg.txt");
    struct Case {
        const char* name;
        uint32_t code;
        std::function<void(sim::rec::Line*)> edit; // the recorded line
        uint32_t trd, reg, val;                    // the call as the replay makes it
        int32_t n;
        const char* said;                          // on stderr after "replay <file>:<line>: "
        int32_t result;
        uint32_t read;
    };
    auto none = [](sim::rec::Line*) {};
    auto answer = [](sim::rec::Line* l) {
        l->result = 7;
        l->out = {0xabc};
    };
    const Case cases[] = {
        {"same read", REG_READ_IND, answer, kX0, 0x210, 0, 0, "", 7, 0xabc},
        {"same write", REG_WRITE_DIR, [](sim::rec::Line* l) { l->result = 7; }, kOut0, 1, 5, 0, "", 7, 5},
        {"other unit", REG_READ_IND, none, kX1, 0x210, 0, 0, "diverges: trd: recorded 3, came 6", 0, 0},
        {"other register", REG_READ_DIR, none, kX0, 2, 0, 0, "diverges: reg: recorded 0x0, came 0x2", 0, 0},
        {"other n", REG_WRITE_IND, none, kX0, 0x12, 5, 1, "diverges: n: recorded 0, came 1", 0, 5},
        {"other handle", REG_READ_DIR, [](sim::rec::Line* l) { l->h++; }, kX0, 0, 0, 0, "diverges: h: ", 0, 0},
        {"other code", REG_READ_DIR, [](sim::rec::Line* l) { l->code = REG_READ_IND; }, kX0, 0, 0, 0,
         "diverges: code: recorded 0x902, came 0x900", 0, 0},
        {"a value in", REG_READ_IND, [](sim::rec::Line* l) { l->in = {4}; }, kX0, 0x210, 0, 0,
         "diverges: in: recorded 4, came nothing", 0, 0},
        {"a name", REG_READ_IND, [](sim::rec::Line* l) { l->name = "REG0"; }, kX0, 0x210, 0, 0,
         "diverges: name: recorded REG0, came nothing", 0, 0},
        {"a word on a read", REG_READ_IND, [&answer](sim::rec::Line* l) {
             answer(l);
             l->wr = {4};
         }, kX0, 0x210, 0, 0,
         "written data differs: wr: recorded 4, came nothing", 7, 0xabc},
        {"other word", REG_WRITE_IND, none, kX0, 0x12, 6, 0, "written data differs: wr: recorded 5, came 6", 0, 6},
        {"two words", REG_WRITE_DIR, [](sim::rec::Line* l) { l->wr.push_back(6); }, kOut0, 1, 5, 0,
         "written data differs: wr: recorded 5,6, came 5", 0, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool write = c.code == REG_WRITE_DIR || c.code == REG_WRITE_IND;
        // Recorded: the status (0) and a link state (0x210) read of the
        // transceiver, a word to an output unit's data (1) and a packet
        // length to the transceiver (0x12).
        uint32_t recTrd = kX0;
        uint32_t recReg = 0;
        if (c.code == REG_READ_IND) {
            recReg = 0x210;
        } else if (c.code == REG_WRITE_DIR) {
            recTrd = kOut0;
            recReg = 1;
        } else if (c.code == REG_WRITE_IND) {
            recReg = 0x12;
        }
        Record(traced);
        {
            Dev d;
            d.Open();
            RegRequest q{recTrd, recReg, write ? 5u : 0u, nullptr, 4};
            VOK_ctrl(d.reg, 0, c.code, &q);
        }
        std::vector<sim::rec::Line> lines = Recorded(traced);
        ASSERT_FALSE(lines.empty());
        c.edit(&lines.back());
        WriteCalls(lines, lines.size(), path);
        Replay(path);
        Dev d;
        d.Open();
        RegRequest q{c.trd, c.reg, c.val, nullptr, 4};
        testing::internal::CaptureStderr();
        const int32_t result = VOK_ctrl(d.reg, c.n, c.code, &q);
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string at = "replay " + path + ":" + std::to_string(lines.size()) + ": ";
        if (*c.said)
            EXPECT_EQ(err.substr(0, at.size() + std::strlen(c.said)), at + c.said) << err;
        else
            EXPECT_EQ(err, "");
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), *c.said ? 1 : 0) << err;
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(q.val, c.read);
    }
    sim::Reset();
    std::remove(traced.c_str());
    std::remove(path.c_str());
}

// A call that another thread makes while the process ends, after the end
// closed the replay (its exit routine, or a signal's), here one past the
// recording's last call: answered as a board where nothing arrives, with no
// further line, and the process ends as it would. Run in a process of its
// own, whose exit routine comes after the board's.
int32_t g_LateReg = 0;

void CallAfterTheEnd()
{
    RegRequest q{kX0, kDirStatus, 0x55, nullptr, 4};
    const int32_t r = VOK_ctrl(g_LateReg, 0, REG_READ_DIR, &q);
    std::fprintf(stderr, "after the end: result %d val %u\n", r, q.val);
}

void ReplayThenExit(const std::string& path)
{
    std::atexit(CallAfterTheEnd); // before the board's own: runs after it
    Record(path);
    {
        Dev d;
        d.Open();
        d.Rd(kX0, kDirStatus);
        d.Rd(kX0, kDirStatus);
    }
    Replay(path);
    Dev d;
    d.Open();
    g_LateReg = d.reg;
    d.Rd(kX0, kDirStatus);
    d.Rd(kX0, kDirStatus); // the recording's last call
    std::remove(path.c_str()); // this process's own (TempPath)
    std::exit(0);
}

TEST(ReplayDeathTest, ACallAfterTheEndClosedTheReplayIsAnsweredAsNothingArrives)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string path = TempPath("boardsim_replay_late_call.txt");
    EXPECT_EXIT(ReplayThenExit(path), ::testing::ExitedWithCode(0), "after the end: result 0 val 0\n$");
    std::remove(path.c_str());
}

// The calls of a packet's exchange: both links up, a packet of 5 words sent
// from channel 1 and received on channel 0; what the receive gave.
bool Exchange(std::vector<uint32_t>* got)
{
    Dev d;
    d.Open();
    BothLinksUp(d, kX0, d, kX1);
    EXPECT_TRUE(d.Send(kX1, Block(1, 5)));
    return d.Recv(kX0, got);
}

// A recording that ends in the middle of a packet's receive is replayed to
// the call before the status read that showed the packet waiting, so the
// packet does not come at all: whether the recording lacks the read of its
// length, some of its words or only its last; one that holds the receive
// whole gives the packet whole. The line the replay went to is named.
TEST(Replay, APacketIsReceivedWholeOrNotAtAll)
{
    const std::string traced = TempPath("boardsim_replay_packet_traced.txt");
    const std::string path = TempPath("boardsim_replay_packet.txt");
    Record(traced);
    std::vector<uint32_t> got;
    ASSERT_TRUE(Exchange(&got));
    const std::vector<sim::rec::Line> lines = Recorded(traced);
    // The receive: the status read that shows the packet, its length, its words.
    size_t length = 0;
    while (length < lines.size() &&
           !(lines[length].code == REG_READ_IND && lines[length].trd == static_cast<int32_t>(kX0) &&
             lines[length].reg == kIndRxLength))
        length++;
    ASSERT_EQ(length + 6, lines.size()) << "the length and 5 words end the recording";
    ASSERT_EQ(lines[length - 1].code, REG_READ_DIR);
    ASSERT_EQ(lines[length - 1].reg, kDirStatus);
    ASSERT_NE(lines[length - 1].out.at(0) & kStatusRxReady, 0u) << "the status read that shows the packet";
    const struct {
        const char* name;
        size_t kept; // calls of the recording
    } cases[] = {
        {"the length missing", length},
        {"the words missing", length + 1},
        {"three words missing", length + 3},
        {"the last word missing", length + 5},
        {"whole", length + 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteCalls(lines, c.kept, path);
        Replay(path);
        testing::internal::CaptureStderr();
        std::vector<uint32_t> words;
        const bool received = Exchange(&words);
        const std::string err = testing::internal::GetCapturedStderr();
        if (c.kept == lines.size()) {
            EXPECT_TRUE(received);
            EXPECT_EQ(words, Block(1, 5));
            EXPECT_EQ(err, "");
        } else {
            EXPECT_FALSE(received) << "a packet the recording holds in part";
            EXPECT_EQ(err, "replay " + path + ": the recording ends after line " + std::to_string(c.kept) +
                               ", replayed to line " + std::to_string(length - 1) +
                               " before a packet it lacks in part: the links are down\n");
        }
    }
    sim::Reset();
    std::remove(traced.c_str());
    std::remove(path.c_str());
}

} // namespace

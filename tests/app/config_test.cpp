// The configuration reader: what each line does to the settings, and the
// echo compared byte for byte with what C printf makes of the same format.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/config.h"
#include "devmgr/status.h"
#include "harness/app_state.h"
#include "tests/support/console.h"

namespace {

// The key texts and globals the reader's own table must hold, kept here as a separate list so that
// KeyTableInItsOrder has something independent to compare with. The order counts, since the rows
// are matched by index.
struct Setting {
    const char* key;
    int32_t* target;
};
const Setting kSettings[] = {
    {"ADR_PKG=", &ADR_PKG},   {"ADR_FIFO=", &ADR_FIFO}, {"PKG_ENABLE=", &PKG_ENABLE},
    {"FIFO_ENABLE=", &FIFO_ENABLE}, {"CHN=", &CHN},
};

// Each test gets its own temporary folder and starts from the default settings. The settings are
// globals of the process, so without the reset one test's values would show up in the next.
class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FreshAppState();
        // mkdtemp writes the folder's real name over the X's, so this must be a writable array and
        // not a pointer to a literal.
        char dirTemplate[] = "/tmp/qv_config_XXXXXX";
        ASSERT_NE(mkdtemp(dirTemplate), nullptr);
        dir_ = dirTemplate;
        path_ = dir_ + "/quelvintinout.ini";
    }
    void TearDown() override
    {
        // rmdir takes only an empty folder, so the file goes first. In a test that wrote no file
        // the remove just fails, and its result is ignored.
        std::remove(path_.c_str());
        rmdir(dir_.c_str());
    }
    // Replaces what an earlier call wrote, so the cases of one test can share path_. The text goes
    // out by its length and in binary, so a missing final newline stays missing.
    void WriteFile(const std::string& text)
    {
        FILE* f = std::fopen(path_.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }

    std::string dir_;
    std::string path_;
};

struct ConfigCase {
    const char* name;
    std::string file;
    std::string echo;                                     // the echo lines an operator sees
    int32_t adrPkg, adrFifo, pkgEnable, fifoEnable, chn;  // the settings afterwards
};

std::vector<ConfigCase> Cases()
{
    // A line is expected to be read in pieces of at most 79 characters, each matched from its own
    // start. After 79 fillers CHN=3 therefore begins a new piece and counts. In the long line
    // ADR_PKG= stands at offset 205 = 2 * 79 + 47, inside the third piece, and is ignored.
    const std::string filler79(79, '#');
    // Numbers are expected as 32-bit unsigned values stored in an int32_t. A magnitude above
    // 4294967295 becomes 0xffffffff, with or without a minus sign, and shows as -1. A smaller one
    // with a minus sign wraps: -4294967295 gives 1. Only 0x or 0X selects hex, so 020 is 20, and
    // text without digits gives 0.
    return {
        {"empty file", "", "", 0x10, 0x40, 1, 1, 0},
        {"defaults written out", "ADR_PKG=0x10\nADR_FIFO=0x40\nPKG_ENABLE=1\nFIFO_ENABLE=1\nCHN=0\n",
         "   ADR_PKG= 0x10     (16)\n"
         "  ADR_FIFO= 0x40     (64)\n"
         "PKG_ENABLE= 0x1      (1)\n"
         "FIFO_ENABLE= 0x1      (1)\n"
         "       CHN= 0        (0)\n",
         0x10, 0x40, 1, 1, 0},
        {"CHN=1", "CHN=1\n", "       CHN= 0x1      (1)\n", 0x10, 0x40, 1, 1, 1},
        {"CHN=0", "CHN=0\n", "       CHN= 0        (0)\n", 0x10, 0x40, 1, 1, 0},
        {"blank after =", "ADR_PKG= 0x20\n", "   ADR_PKG= 0x20     (32)\n", 0x20, 0x40, 1, 1, 0},
        {"leading zero is decimal", "ADR_FIFO=020\n", "  ADR_FIFO= 0x14     (20)\n", 0x10, 20, 1, 1, 0},
        {"upper-case X", "ADR_FIFO=0XfF\n", "  ADR_FIFO= 0xff     (255)\n", 0x10, 0xFF, 1, 1, 0},
        {"minus one", "PKG_ENABLE=-1\n", "PKG_ENABLE= 0xffffffff (-1)\n", 0x10, 0x40, -1, 1, 0},
        {"lower-case key", "chn=1\n", "", 0x10, 0x40, 1, 1, 0},
        {"blank before key", " CHN=1\n", "", 0x10, 0x40, 1, 1, 0},
        {"tab before key", "\tCHN=1\n", "", 0x10, 0x40, 1, 1, 0},
        {"key twice", "CHN=1\nADR_PKG=7\nCHN=2\n",
         "       CHN= 0x1      (1)\n"
         "   ADR_PKG= 0x7      (7)\n"
         "       CHN= 0x2      (2)\n",
         7, 0x40, 1, 1, 2},
        {"no final newline", "FIFO_ENABLE=0\nCHN=1",
         "FIFO_ENABLE= 0        (0)\n"
         "       CHN= 0x1      (1)\n",
         0x10, 0x40, 1, 0, 1},
        {"comments and unknown keys", "# CHN=1\n\nADR=5\nCHN =1\nPKG_ENABLE\n", "", 0x10, 0x40, 1, 1, 0},
        {"text behind the number", "ADR_PKG=0x30 packets\nCHN=1;x\n",
         "   ADR_PKG= 0x30     (48)\n"
         "       CHN= 0x1      (1)\n",
         0x30, 0x40, 1, 1, 1},
        {"key at a piece boundary", filler79 + "CHN=3\n", "       CHN= 0x3      (3)\n", 0x10, 0x40, 1, 1, 3},
        {"long line after a key", "CHN=7" + std::string(200, ' ') + "ADR_PKG=9\n",
         "       CHN= 0x7      (7)\n",
         0x10, 0x40, 1, 1, 7},
        {"piece of exactly 79", std::string(79, ' ') + "\nCHN=1\n", "       CHN= 0x1      (1)\n",
         0x10, 0x40, 1, 1, 1},
        {"no digits", "ADR_PKG=zz\nADR_FIFO=0x\n",
         "   ADR_PKG= 0        (0)\n"
         "  ADR_FIFO= 0        (0)\n",
         0, 0, 1, 1, 0},
        {"above 32 bits hex", "ADR_FIFO=0x123456789\n", "  ADR_FIFO= 0xffffffff (-1)\n", 0x10, -1, 1, 1, 0},
        {"above 32 bits decimal", "ADR_PKG=4294967296\n", "   ADR_PKG= 0xffffffff (-1)\n", -1, 0x40, 1, 1, 0},
        {"above 64 bits", "ADR_PKG=999999999999999999999999\n", "   ADR_PKG= 0xffffffff (-1)\n",
         -1, 0x40, 1, 1, 0},
        {"largest 32-bit value", "CHN=4294967295\n", "       CHN= 0xffffffff (-1)\n",
         0x10, 0x40, 1, 1, -1},
        {"negative beyond 32 bits", "CHN=-4294967296\n", "       CHN= 0xffffffff (-1)\n",
         0x10, 0x40, 1, 1, -1},
        {"negative wraps", "CHN=-4294967295\nADR_PKG=-2\n",
         "       CHN= 0x1      (1)\n"
         "   ADR_PKG= 0xfffffffe (-2)\n",
         -2, 0x40, 1, 1, 1},
        {"big hex value", "ADR_PKG=0x80000000\n", "   ADR_PKG= 0x80000000 (-2147483648)\n",
         static_cast<int32_t>(0x80000000), 0x40, 1, 1, 0},
    };
}

TEST_F(ConfigTest, EchoAndSettingsMatchTheTable)
{
    for (const ConfigCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        // SetUp's reset covers the first case only. Without this one, a CHN set by one case would
        // still stand in a later case that expects the default 0.
        FreshAppState();
        WriteFile(c.file);
        ConsoleCapture console;
        EXPECT_EQ(ReadConfigFile(path_.c_str()), 0);
        EXPECT_EQ(console.Text(), c.echo);
        EXPECT_EQ(ADR_PKG, c.adrPkg);
        EXPECT_EQ(ADR_FIFO, c.adrFifo);
        EXPECT_EQ(PKG_ENABLE, c.pkgEnable);
        EXPECT_EQ(FIFO_ENABLE, c.fifoEnable);
        EXPECT_EQ(CHN, c.chn);
    }
}

// The echo lines of the values whose print is easiest to get wrong: zero
// without "0x", -1 as eight hex digits, a value wider than its column.
TEST_F(ConfigTest, EchoLiterals)
{
    WriteFile("CHN=1\nCHN=0\nPKG_ENABLE=-1\nFIFO_ENABLE=0x12345678\n");
    ConsoleCapture console;
    ASSERT_EQ(ReadConfigFile(path_.c_str()), 0);
    // The key is right-aligned in 11 columns, so FIFO_ENABLE= with its 12 characters sticks out by
    // one. The hex value is left-aligned in 8 and pushes the decimal along when it needs 10.
    EXPECT_EQ(console.Text(), "       CHN= 0x1      (1)\n"
                              "       CHN= 0        (0)\n"
                              "PKG_ENABLE= 0xffffffff (-1)\n"
                              "FIFO_ENABLE= 0x12345678 (305419896)\n");
}

TEST_F(ConfigTest, KeyTableInItsOrder)
{
    int rows = 0;
    // The table ends at the row with a null target. The assertion on rows stops the loop before a
    // longer table would index past kSettings, and the count after the loop catches a shorter one.
    for (const ConfigKey* row = g_ConfigKeys; row->target; ++row, ++rows) {
        ASSERT_LT(rows, 5);
        EXPECT_STREQ(row->key, kSettings[rows].key);
        // Compares addresses, so a key tied to another key's global fails even when both hold the
        // same value.
        EXPECT_EQ(row->target, kSettings[rows].target);
        EXPECT_EQ(row->kind, 0);
    }
    EXPECT_EQ(rows, 5);
}

// A name that is missing, or that names a directory (which opens on POSIX
// but cannot be read), gives the one missing-file line and no setting.
TEST_F(ConfigTest, MissingOrUnreadableFileIsReported)
{
    const std::string folder = dir_ + "/folder.ini";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    for (const std::string& path : {dir_ + "/none.ini", folder}) {
        SCOPED_TRACE(path);
        ConsoleCapture console;
        EXPECT_EQ(ReadConfigFile(path.c_str()), DEVERR_NOTFOUND);
        EXPECT_EQ(console.Text(), "*** Can't find file \"" + path + "\"\n");
        EXPECT_EQ(ADR_PKG, 0x10);
    }
    // The folder lies inside dir_, and TearDown's rmdir would fail while it is there.
    rmdir(folder.c_str());
}

// In a folder without the file, the run ends with status 255 after exactly
// the one line.
TEST_F(ConfigTest, ReadConfigWithoutFileExits)
{
    ConsoleCapture console;
    // The block runs in a child process, so its chdir and exit leave the test's own process alone.
    // If chdir fails or ReadConfig returns, the child ends with 0 instead of 255 and the test
    // fails.
    EXPECT_EXIT(
        {
            if (chdir(dir_.c_str()) == 0)
                ReadConfig();
            std::exit(0);
        },
        ::testing::ExitedWithCode(255), "");
    EXPECT_EQ(console.Text(), "*** Can't find file \"quelvintinout.ini\"\n");
}

TEST_F(ConfigTest, ReadConfigReadsTheWorkingDirectory)
{
    WriteFile("ADR_PKG=0x22\n");
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof(old)), nullptr);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    ConsoleCapture console;
    ReadConfig();
    // The working directory belongs to the whole process, and TearDown deletes this one, so the
    // old one is restored before the results are checked.
    ASSERT_EQ(chdir(old), 0);
    EXPECT_EQ(ADR_PKG, 0x22);
    EXPECT_EQ(console.Text(), "   ADR_PKG= 0x22     (34)\n");
}

} // namespace

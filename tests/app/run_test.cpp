// The run sequence on the simulated board: the opens and their error lines,
// the identification, the link wait with its keys, the start of the traffic
// for every CHN and FIFO_ENABLE, and short traffic runs with their report.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/blocks.h"
#include "app/config.h"
#include "app/loopback.h"
#include "app/term.h"
#include "board/board.h"
#include "board/unitregs.h"
#include "board/vok.h"
#include "board/xcvrregs.h"
#include "boardsim/sim.h"
#include "devmgr/devmgr.h"
#include "drivers/drivers.h"
#include "harness/app_state.h"
#include "harness/stack.h"
#include "tests/support/console.h"
#include "tests/support/stats.h"

namespace {

// Keys that a test types: one is waiting while any is left.
std::vector<int> g_Script;
size_t g_ScriptPos = 0;
bool ScriptWaiting() { return g_ScriptPos < g_Script.size(); }
int ScriptRead() { return g_Script[g_ScriptPos++]; }
const KeySource kScriptKeys = {ScriptWaiting, ScriptRead};

// A key source whose keys come one pass after another: 0 means no key in
// that pass.
std::vector<int> g_Passes;
size_t g_PassPos = 0;
bool PassWaiting()
{
    while (g_PassPos < g_Passes.size() && g_Passes[g_PassPos] == 0) {
        ++g_PassPos;
        return false;
    }
    return g_PassPos < g_Passes.size();
}
int PassRead() { return g_Passes[g_PassPos++]; }
const KeySource kPassKeys = {PassWaiting, PassRead};

const char kWaitHead[] = "\nSyncronization \n";

// Every test starts as the program does: defaults, nothing open, a new board.
class RunTest : public ::testing::Test {
protected:
    void SetUp() override { Fresh(sim::BoardDesc{}); }
    void TearDown() override
    {
        g_Keys = &g_ConsoleKeys;
        CloseOpenBoards();
    }

    void Fresh(const sim::BoardDesc& desc)
    {
        g_Keys = &g_ConsoleKeys;
        FreshStack(desc);
        FreshAppState();
        g_Script.clear();
        g_ScriptPos = 0;
        g_Passes.clear();
        g_PassPos = 0;
        g_Keys = &kScriptKeys;
    }

    // Opens the devices and brings the links up as the program does.
    void Connect()
    {
        ConsoleCapture quiet;
        ASSERT_EQ(OpenDevices(), 0);
        ASSERT_EQ(LinkConnect(), 0);
    }
};

TEST_F(RunTest, OpensGiveHandlesInOrder)
{
    ConsoleCapture console;
    ASSERT_EQ(OpenDevices(), 0);
    EXPECT_EQ(console.Text(), "");
    EXPECT_EQ(g_hDiovout, 1);
    EXPECT_EQ(g_hDiovin, 2);
    EXPECT_EQ(g_hDiovout1, 3);
    EXPECT_EQ(g_hDiovin1, 4);
    EXPECT_EQ(g_hZarv0, 5);
    EXPECT_EQ(g_hZarv1, 6);
    PrintHandles();
    EXPECT_EQ(console.Text(), "g_hZarv0= 5 g_hZarv1= 6\n");
}

// The identification line shows MAIN's PLD words and diovout's unit (TRD 2)
// as the board holds them.
TEST_F(RunTest, IdentificationLine)
{
    sim::PokeInd(0, 0x10A, 0x0312);
    sim::PokeInd(0, 0x10B, 0xBEEF);
    sim::PokeInd(0, 0x114, 0x7);
    sim::PokeInd(2, 0x101, 0xA5);
    sim::PokeInd(2, 0x102, 0x0109);
    ConsoleCapture console;
    ASSERT_EQ(OpenDevices(), 0);
    PrintIdentification();
    EXPECT_EQ(console.Text(), "PLDINFO: 3.18 BEEF 7 , TRDINFO: 35 A5 1.9\n");
}

struct OpenFailCase {
    const char* name;
    sim::BoardDesc desc;
    std::string text;
    int opened; // handles that were written with a handle
};

TEST_F(RunTest, OpenErrorLines)
{
    sim::BoardDesc none;
    none.boards = 0;
    sim::BoardDesc noZarv1;
    noZarv1.units = {{1, 0x34, 1}, {2, 0x35, 1}, {3, 0x2E, 1}, {4, 0x34, 2}, {5, 0x35, 2}, {7, 3, 1}};
    sim::BoardDesc noDiovin1;
    noDiovin1.units = {{1, 0x34, 1}, {2, 0x35, 1}, {3, 0x2E, 1}, {5, 0x35, 2}, {6, 0x2E, 2}, {7, 3, 1}};
    sim::BoardDesc unloaded;
    unloaded.fpgaLoaded = false;
    const OpenFailCase cases[] = {
        {"no board", none, "*** ERROR open device \"diovout\".\n", 0},
        {"FPGA not loaded", unloaded, "*** ERROR open device \"diovout\".\n", 0},
        {"zarv1 missing", noZarv1, "*** ERROR open device \"zarv1\".\n", 5},
        {"diovin1 missing", noDiovin1, "*** ERROR open device \"diovin1\".\n", 3},
    };
    for (const OpenFailCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh(c.desc);
        ConsoleCapture console;
        EXPECT_LT(OpenDevices(), 0);
        EXPECT_EQ(console.Text(), c.text);
        const int32_t handles[] = {g_hDiovout, g_hDiovin, g_hDiovout1, g_hDiovin1, g_hZarv0, g_hZarv1};
        for (int i = 0; i < 6; ++i) {
            if (i < c.opened)
                EXPECT_EQ(handles[i], i + 1);
            else if (i == c.opened)
                EXPECT_LT(handles[i], 0) << "the failing open's status is stored";
            else
                EXPECT_EQ(handles[i], 0) << "no open after the failing one";
        }
    }
}

// On the default board both links connect in the first pass of the wait.
TEST_F(RunTest, LinkConnectsInTheFirstPass)
{
    ConsoleCapture console;
    ASSERT_EQ(OpenDevices(), 0);
    ASSERT_EQ(LinkConnect(), 0);
    EXPECT_EQ(console.Text(), std::string(kWaitHead) + "\rWait for connecting ... 0\nConnect\n\n");
    EXPECT_EQ(sim::PeekInd(3, 0x210) & 1, 1u);
    EXPECT_EQ(sim::PeekInd(6, 0x210) & 1, 1u);
}

// Without a fibre the wait goes on; other keys are dropped, one per pass,
// and ESC ends it with "break".
TEST_F(RunTest, LinkWaitEndsOnEsc)
{
    sim::BoardDesc dark;
    dark.topology = sim::Topology::Open;
    Fresh(dark);
    g_Script = {'x', 'P', 'a', kEsc, 'q'};
    ConsoleCapture console;
    ASSERT_EQ(OpenDevices(), 0);
    EXPECT_NE(LinkConnect(), 0);
    EXPECT_EQ(console.Text(), std::string(kWaitHead) +
                                  "\rWait for connecting ... 0\rWait for connecting ... 1"
                                  "\rWait for connecting ... 2\nbreak\n");
    EXPECT_EQ(g_ScriptPos, 4u) << "the key after ESC is left unread";
}

TEST_F(RunTest, LinkSyncExitsOnEsc)
{
    sim::BoardDesc dark;
    dark.topology = sim::Topology::Open;
    Fresh(dark);
    {
        ConsoleCapture quiet;
        ASSERT_EQ(OpenDevices(), 0);
    }
    g_Script = {'x', kEsc};
    ConsoleCapture console;
    EXPECT_EXIT(LinkSync(), ::testing::ExitedWithCode(255), "");
    EXPECT_EQ(console.Text(), std::string(kWaitHead) +
                                  "\rWait for connecting ... 0\nbreak\n");
}

struct StartCase {
    int32_t chn;
    int32_t fifoEnable;
    std::vector<int> running; // TRDs whose control bit 5 is set afterwards
};

// The traffic start: addresses on both transceivers, cleared logs, first
// blocks, and which stream units run for each CHN and FIFO_ENABLE.
TEST_F(RunTest, TrafficStartForEveryChn)
{
    const StartCase cases[] = {
        {0, 1, {5, 1}}, {1, 1, {2, 4}}, {2, 1, {5, 4}}, {-1, 1, {5, 4}},
        {0, 0, {1}},    {1, 0, {4}},    {2, 0, {4}},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE("CHN=" + std::to_string(c.chn) + " FIFO_ENABLE=" + std::to_string(c.fifoEnable));
        Fresh(sim::BoardDesc{});
        Connect();
        CHN = c.chn;
        FIFO_ENABLE = c.fifoEnable;
        ADR_PKG = 0x12345;
        ADR_FIFO = 0x77;
        g_PkgLog[0].logged = 5;
        g_FifoLog[1].total = 9;
        g_PkgStats[1].out = 0;
        ConsoleCapture console;
        TrafficStart();
        EXPECT_EQ(console.Text(), "");
        for (int trd : {3, 6}) {
            EXPECT_EQ(sim::PeekInd(trd, 0x10), 0x2345u);
            EXPECT_EQ(sim::PeekInd(trd, 0x11), 0x1u);
            EXPECT_EQ(sim::PeekInd(trd, 0x15), 0x77u);
            EXPECT_EQ(sim::PeekInd(trd, 0x16), 0x0u);
        }
        for (int trd : {1, 2, 4, 5}) {
            bool want = false;
            for (int r : c.running)
                want = want || r == trd;
            EXPECT_EQ((sim::PeekInd(trd, 0) & 0x20) != 0, want) << "TRD " << trd;
        }
        EXPECT_EQ(g_PkgLog[0].logged, 0);
        EXPECT_EQ(g_FifoLog[1].total, 0);
        uint32_t want[kPkgBlockWords];
        FillBlock(want, kPkgHeader, 0, kPkgPatternWords);
        EXPECT_EQ(std::memcmp(g_PkgTx[1], want, sizeof(want)), 0);
        FillBlock(want, kFifoHeader, 0, kFifoPatternWords);
        EXPECT_EQ(std::memcmp(g_FifoTx[0], want, 32 * 4), 0);
    }
}

const char kHeading[] =
    "MainLoop  \n  ESC - exit\n  P   - set error in PKG_OUT0\n  F   - set error in FIFO_OUT0\n"
    "  K   - set error in PKG_OUT1\n  I   - set error in FIFO_OUT1\n\n"
    "        LiError    Out   Ok    Error       Out   Ok    Error\n";

// Runs the traffic with one key per pass (0: none) and ESC after them;
// started, if given, acts once the traffic has started.
std::string RunTraffic(std::vector<int> keys, const std::function<void()>& started = {})
{
    keys.push_back(kEsc);
    g_Passes = keys;
    g_PassPos = 0;
    g_Keys = &kPassKeys;
    ConsoleCapture console;
    TrafficStart();
    if (started)
        started();
    MainLoop();
    return console.Text();
}

TEST_F(RunTest, CleanRunEndedByEsc)
{
    Connect();
    const std::string text = RunTraffic({0, 0, 0, 0});
    ASSERT_EQ(text.compare(0, sizeof(kHeading) - 1, kHeading), 0);
    const std::vector<StatLine> lines = StatLines(text);
    ASSERT_EQ(lines.size(), 10u) << "two lines for each of five passes";
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].chan, static_cast<int>(i % 2));
    const StatLine& c0 = lines[8];
    const StatLine& c1 = lines[9];
    // Free pacing: every one of the 5 x 21 cycles sends and receives one
    // packet each way and one FIFO block.
    EXPECT_EQ(c0.pkgOut, 105);
    EXPECT_EQ(c1.pkgOut, 105);
    EXPECT_EQ(c0.pkgOk, 105);
    EXPECT_EQ(c1.pkgOk, 105);
    EXPECT_EQ(c0.pkgError + c1.pkgError, 0);
    EXPECT_EQ(c1.fifoOut, 105) << "CHN=0 sends its FIFO blocks on diovout1";
    EXPECT_EQ(c0.fifoOut, 0);
    EXPECT_EQ(c0.fifoOk, 105) << "and receives them on diovin";
    EXPECT_EQ(c1.fifoOk + c1.fifoError + c0.fifoError, 0);
    // The lines show the counters as they stand.
    EXPECT_NE(text.find("Chan0:  0     PKG: 105   105   0     FIFO: 0     105   0    \n"
                        "Chan1:  0     PKG: 105   105   0     FIFO: 105   0     0    \n"),
              std::string::npos);
    EXPECT_EQ(g_PkgStats[0].out, 105);
    EXPECT_EQ(g_PkgStats[1].ok, 105);
    EXPECT_EQ(g_FifoStats[1].out, 105);
    EXPECT_EQ(g_FifoStats[0].ok, 105);
    EXPECT_EQ(g_PkgStats[0].in, g_PkgStats[0].ok + g_PkgStats[0].error);
    EXPECT_EQ(text.find("Disconnect"), std::string::npos);
    const std::string tail = "\n\nPKG SUCSESS\n\nFIFO SUCSESS\n";
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    // The shut-down took both links down.
    EXPECT_EQ(sim::PeekInd(3, 0x210) & 1, 0u);
    EXPECT_EQ(sim::PeekInd(6, 0x210) & 1, 0u);
}

// With the cross fibre, zarv1's packets and diovout1's blocks arrive on
// channel 0: K and i (either case) show in the channel-0 report, each as one
// block error with its word.
TEST_F(RunTest, InjectedErrorsReachTheChannel0Report)
{
    Connect();
    const std::string text = RunTraffic({0, 'k', 0, 'i', 0, 0});
    EXPECT_EQ(g_PkgStats[0].error, 1);
    EXPECT_EQ(g_FifoStats[0].error, 1);
    EXPECT_EQ(g_PkgStats[1].error, 0);
    EXPECT_EQ(PKG_OUT1, 0);
    EXPECT_EQ(FIFO_OUT1, 0);
    ASSERT_EQ(g_PkgLog[0].logged, 1);
    // K after the second pass goes into the first packet zarv1 builds in the
    // third (sequence number 2 x 21 + 1); i after the fourth into the first
    // FIFO block built in the fifth (85: block 84 was already on its way).
    EXPECT_EQ(g_PkgLog[0].block[0], 43u) << "the error goes into a block built after the key";
    EXPECT_EQ(g_FifoLog[0].block[0], 85u);
    const std::string want = "\n\nPKG BLOCK ERROR: 1\nPKG WORD  ERROR: 1\n"
                             "   0 Block: 43     Word: 4     Exp: FFFFFFF8  Read: AA55AA55\n\n"
                             "\nFIFO BLOCK ERROR: 1\nFIFO WORD  ERROR: 1\n"
                             "   0 Block: 85     Word: 10    Exp: 00550008  Read: 01234567\n\n";
    ASSERT_GE(text.size(), want.size());
    EXPECT_EQ(text.substr(text.size() - want.size()), want);
}

// P and F set their flags; F acts only where diovout sends (CHN=1), so with
// CHN=0 its flag stays set and no FIFO block is touched.
TEST_F(RunTest, FlagWaitsForItsStream)
{
    Connect();
    RunTraffic({'F', 'p', 0, 0});
    EXPECT_EQ(FIFO_OUT0, 1);
    EXPECT_EQ(PKG_OUT0, 0);
    EXPECT_EQ(g_PkgStats[1].error, 1) << "zarv's packets arrive at zarv1";
    EXPECT_EQ(g_FifoStats[0].error, 0);
}

TEST_F(RunTest, DisabledTrafficCountsNothing)
{
    Connect();
    PKG_ENABLE = 0;
    CHN = 2;
    const std::string text = RunTraffic({0, 0});
    for (int ch = 0; ch < 2; ++ch) {
        EXPECT_EQ(g_PkgStats[ch].out, 0);
        EXPECT_EQ(g_PkgStats[ch].in, 0);
        EXPECT_EQ(g_FifoStats[ch].out, 0);
        EXPECT_EQ(g_FifoStats[ch].in, 0);
    }
    EXPECT_NE(text.find("Chan0:  0     PKG: 0     0     0     FIFO: 0     0     0    \n"), std::string::npos);
    const std::string tail = "\n\nPKG SUCSESS\n\nFIFO SUCSESS\n";
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

// CHN=1 turns the FIFO stream round: out on diovout (Chan0 line), in on
// diovin1 (Chan1 line).
TEST_F(RunTest, Chn1CountsFifoOnChannel1)
{
    Connect();
    CHN = 1;
    RunTraffic({0, 'f', 0, 0});
    EXPECT_EQ(g_FifoStats[0].out, 105);
    EXPECT_EQ(g_FifoStats[0].in, 0);
    EXPECT_EQ(g_FifoStats[1].ok, 104);
    EXPECT_EQ(g_FifoStats[1].error, 1);
    EXPECT_EQ(g_FifoLog[1].word[0], 10u);
    EXPECT_EQ(g_FifoLog[1].read[0], 0x01234567u);
    EXPECT_EQ(FIFO_OUT0, 0);
}

// A fibre that goes dark ends the traffic with "Disconnect" and the report.
TEST_F(RunTest, DarkFibreDisconnects)
{
    sim::BoardDesc desc;
    desc.linkDropAfter = 100;
    Fresh(desc);
    Connect();
    g_Keys = &kPassKeys; // no keys at all
    ConsoleCapture console;
    TrafficStart();
    MainLoop();
    const std::string text = console.Text();
    const size_t at = text.find("\n\nDisconnect\n");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(text.find("Chan", at), std::string::npos) << "no pass after the link check";
    EXPECT_NE(text.find("SUCSESS", at), std::string::npos);
}

// The direct reads (REG_READ_DIR) of a run, in order, from the start of the
// traffic loop: the place of each is the count a fault skips to reach it.
std::vector<sim::Access> DirectReads()
{
    std::vector<sim::Access> reads;
    for (const sim::Access& a : sim::RegTrace())
        if (a.code == REG_READ_DIR)
            reads.push_back(a);
    return reads;
}

// A packet is sent and received with 10 reads of the transceiver's status:
// zarv's first send, and its first receive, each meet a status that shows
// nothing for 9 reads (the packet goes on the 10th) or for 10 (it waits for
// the next cycle, and the run ends with one packet fewer).
TEST_F(RunTest, APacketWaitsForTenStatusReads)
{
    constexpr int kXcvr0 = 3;
    // Where the waits begin in a clean run: the first status read of zarv,
    // its send's; the status reads of zarv just before the first read of
    // its received length, its receive's.
    Connect();
    sim::TraceOn(true);
    RunTraffic({0, 0, 0, 0}, [] { sim::ClearTrace(); });
    ASSERT_EQ(g_PkgStats[0].out, 105);
    ASSERT_EQ(g_PkgStats[0].in, 105);
    const std::vector<sim::Access> reads = DirectReads();
    size_t send = 0;
    while (send < reads.size() && !(reads[send].trd == kXcvr0 && reads[send].reg == kDirStatus))
        ++send;
    const std::vector<sim::Access> all = sim::RegTrace();
    size_t length = 0;
    size_t readsBefore = 0;
    while (length < all.size() && !(all[length].code == REG_READ_IND && all[length].trd == kXcvr0 &&
                                    all[length].reg == kIndRxLength))
        readsBefore += all[length++].code == REG_READ_DIR;
    ASSERT_LT(length, all.size());
    size_t recv = readsBefore;
    while (recv > 0 && reads[recv - 1].trd == kXcvr0 && reads[recv - 1].reg == kDirStatus)
        --recv;
    ASSERT_LT(send, recv);

    const struct {
        const char* name;
        size_t first; // the direct read where the wait begins
        int silent;   // status reads that show nothing
        int32_t sent, received; // zarv's at the end
    } cases[] = {
        {"send, ready at the 10th read", send, 9, 105, 105},
        {"send, not ready in 10 reads", send, 10, 104, 105},
        {"receive, waiting at the 10th read", recv, 9, 105, 105},
        {"receive, not waiting in 10 reads", recv, 10, 105, 104},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh(sim::BoardDesc{});
        Connect();
        RunTraffic({0, 0, 0, 0}, [&c] {
            sim::Fault f;
            f.fn = sim::Fn::Ctrl;
            f.code = REG_READ_DIR;
            f.skip = static_cast<int>(c.first);
            f.times = c.silent;
            sim::InjectFault(f);
        });
        EXPECT_EQ(g_PkgStats[0].out, c.sent);
        EXPECT_EQ(g_PkgStats[0].in, c.received);
        EXPECT_EQ(g_PkgStats[0].error + g_PkgStats[1].error, 0);
    }
}

// zarv receives into room for 128 words: a packet of 128 words from the far
// end is taken whole (its first 64 checked), one of 129 is refused each time
// it waits, with no word read.
TEST_F(RunTest, ReceivesPacketsOfUpTo128Words)
{
    const struct {
        uint32_t words;
        int32_t received; // zarv's packets at the end, every one right
    } cases[] = {{128, 105}, {129, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.words) + " words");
        Fresh(sim::BoardDesc{});
        Connect();
        RunTraffic({0, 0, 0, 0}, [&c] {
            // The long packet is zarv1's first; its own begin at the second.
            static uint32_t pkg[256];
            FillBlock(pkg, kPkgHeader, 0, kPkgPatternWords);
            PkgRequest req = {pkg, c.words, 0, 10};
            ASSERT_EQ(DEV_ctrl(g_hZarv1, ZARV_SEND_PKG, &req), 0);
            g_PkgStats[1].out = 1;
            FillBlock(g_PkgTx[1], kPkgHeader, 1, kPkgPatternWords);
        });
        EXPECT_EQ(g_PkgStats[0].in, c.received);
        EXPECT_EQ(g_PkgStats[0].ok, c.received);
        EXPECT_EQ(g_PkgStats[0].error, 0);
    }
}

} // namespace

// The board slot table: what BoardOpen and BoardClose ask of the library,
// in order, and which record they take.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/vok.h"
#include "boardsim/sim.h"
#include "harness/boards.h"
#include "trd/trd.h"

namespace {

// The library calls since the last ClearTrace, as "VOK_open(1)" lines: the
// function and its first argument (LID, board or service handle).
std::vector<std::string> Calls()
{
    // Each entry is the function's name and its first argument; a control call also carries its
    // code in brackets, because STREAM_FREE and a register read would otherwise look the same. A
    // control call with code 7 on handle 3 ends in "[7](3)".
    std::vector<std::string> v;
    for (const sim::Access& a : sim::Trace()) {
        std::string s = sim::FnName(a.fn);
        if (a.fn == sim::Fn::Ctrl)
            s += "[" + std::to_string(a.code) + "]";
        s += "(" + std::to_string(a.handle) + ")";
        v.push_back(s);
    }
    return v;
}

// The same trace reduced to the functions alone, for tests that check the order of calls but
// cannot know the handles.
std::vector<sim::Fn> Fns()
{
    std::vector<sim::Fn> v;
    for (const sim::Access& a : sim::Trace())
        v.push_back(a.fn);
    return v;
}

// The LID passed to VOK_open, or -1 when the board was not opened.
int32_t OpenedLid()
{
    // The first open in the trace decides, so a test clears the trace before the BoardOpen it
    // wants to examine. For an open, the recorded handle is the LID argument and not the board
    // handle, which is in the result.
    for (const sim::Access& a : sim::Trace())
        if (a.fn == sim::Fn::Open)
            return a.handle;
    return -1;
}

bool Called(sim::Fn fn)
{
    for (const sim::Access& a : sim::Trace())
        if (a.fn == fn)
            return true;
    return false;
}

// Each test starts with the first-use flag set and a reset simulator, so its first valid BoardOpen
// runs the one-time initialisation again. A test that needs another board calls Start itself with
// its own description.
class BoardSlotsTest : public ::testing::Test {
protected:
    void SetUp() override { Start(sim::BoardDesc{}); }

    void Start(const sim::BoardDesc& desc)
    {
        // The flag belongs to the process and not to the simulator, so sim::Reset alone would
        // leave it as the previous test did. The trace is cleared last, so that it holds only what
        // the test itself causes.
        g_BoardFirstUse = 1;
        sim::Reset(desc);
        sim::ClearFaults();
        sim::TraceOn(true);
        sim::ClearTrace();
    }

    void TearDown() override
    {
        CloseOpenBoards();
        sim::ClearFaults();
    }

    // The LIDs the library lists, asked before the case's own trace starts.
    static std::vector<int32_t> Listed()
    {
        int32_t list[32] = {};
        int32_t count = 0;
        VOK_lidList(list, 32, &count);
        // Drops the listing just made; a test that checks whether BoardOpen lists the boards would
        // otherwise find this call.
        sim::ClearTrace();
        return std::vector<int32_t>(list, list + (count > 0 ? count : 0));
    }

    static void NoBoardsListed()
    {
        sim::Fault f;
        f.fn = sim::Fn::LidList;
        // With -1 the fault is not used up: one injection answers every later listing with a count
        // of 0, as the three selectors of the test below need.
        f.times = -1;
        f.setCount = true;
        f.count = 0;
        sim::InjectFault(f);
    }
};

TEST_F(BoardSlotsTest, BadModeFirstTouchesNothingThenOneTimeInit)
{
    // 3, 5 and 7 combine mode bits that are accepted singly, 16 lies above the highest accepted
    // mode 8, and the last two are negative. The mode is checked before anything else, so a
    // refused open leaves the first-use flag at 1 and the initialisation still to come.
    for (int32_t mode : {3, 5, 7, 16, -1, static_cast<int32_t>(0x80000000)}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(BoardOpen(nullptr, mode), DEVERR_PARAM);
        EXPECT_TRUE(sim::Trace().empty());
        EXPECT_EQ(g_BoardFirstUse, 1);
    }
    g_BoardSlots[4].trd = 9; // cleared by the first use

    ASSERT_EQ(BoardOpen(nullptr, XFER_DMA), 0);
    EXPECT_EQ(g_BoardFirstUse, 0);
    EXPECT_EQ(g_BoardSlots[4].trd, 0);
    // Display mode and initialisation come once, ahead of the first open. The logic state is asked
    // before the register service is captured, so a board without loaded logic never gets as far
    // as the capture.
    std::vector<sim::Fn> want = {sim::Fn::DisplayMode, sim::Fn::Init, sim::Fn::Open,
                                 sim::Fn::PuState, sim::Fn::Capture};
    EXPECT_EQ(Fns(), want);

    // Once per process: the next open starts at VOK_open.
    sim::ClearTrace();
    // Record 0 is still in use, so this open takes record 1.
    ASSERT_EQ(BoardOpen(nullptr, XFER_DMA), 1);
    EXPECT_EQ(Fns(), (std::vector<sim::Fn>{sim::Fn::Open, sim::Fn::PuState, sim::Fn::Capture}));
}

TEST_F(BoardSlotsTest, OneTimeInitHappensEvenWhenTheOpenFails)
{
    sim::Fault f;
    f.fn = sim::Fn::Open;
    f.setResult = true;
    f.result = -1;
    sim::InjectFault(f);
    EXPECT_EQ(BoardOpen(nullptr, XFER_DMA), DEVERR_FAIL);
    EXPECT_EQ(Fns(), (std::vector<sim::Fn>{sim::Fn::DisplayMode, sim::Fn::Init, sim::Fn::Open}));
    // The flag falls before the result of the open is known. The retry below therefore goes
    // straight to VOK_open, and it succeeds because the fault was used up by the first attempt.
    EXPECT_EQ(g_BoardFirstUse, 0);

    sim::ClearTrace();
    EXPECT_EQ(BoardOpen(nullptr, XFER_DMA), 0);
    EXPECT_FALSE(Called(sim::Fn::Init));
}

TEST_F(BoardSlotsTest, ModesAsStored)
{
    // 2 and 4 both end up as XFER_THREAD, while 8 is stored unchanged. The boards stay open
    // through the loop, so each case gets the next record and only the sign of the result is
    // checked.
    const struct { int32_t mode; int32_t stored; } cases[] = {
        {0, XFER_DMA}, {1, XFER_REGFIFO}, {2, XFER_THREAD}, {4, XFER_THREAD}, {8, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        int32_t b = BoardOpen(nullptr, c.mode);
        ASSERT_GE(b, 0);
        EXPECT_EQ(g_BoardSlots[b].xferMode, c.stored);
        EXPECT_EQ(g_BoardSlots[b].inUse, 1);
    }
}

TEST_F(BoardSlotsTest, SelectorChoosesTheLid)
{
    sim::BoardDesc desc;
    desc.boards = 2;
    desc.boardNumber = 1;
    Start(desc);
    ASSERT_EQ(BoardOpen(nullptr, XFER_DMA), 0); // first use done before listing
    std::vector<int32_t> lids = Listed();
    ASSERT_FALSE(lids.empty());

    // A board number of 0 means that no search is made: the LID is used directly, or the first
    // listed one if the LID is 0 too. A non-zero number asks every listed board in turn until one
    // matches. Without a match the selector's own LID is opened, or LID 1 if that is 0: {5, 7}
    // ends at 5 and {0, 7} at 1.
    const struct {
        const char* name;
        bool null;
        BoardSelector sel;
        bool listed;        // VOK_lidList called
        int infos;          // VOK_getInfo calls
        int32_t lid;        // LID opened
    } cases[] = {
        {"null selector", true, {0, 0}, false, 0, 1},
        {"{0, 0} opens the first listed", false, {0, 0}, true, 0, lids[0]},
        {"{5, 0} opens 5 unlisted", false, {5, 0}, false, 0, 5},
        {"{5, 7} lists, searches, opens 5", false, {5, 7}, true,
         static_cast<int>(lids.size()), 5},
        {"{0, 7} nothing matches: LID 1", false, {0, 7}, true,
         static_cast<int>(lids.size()), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::ClearTrace();
        // The result is left unchecked, since the case is about which LID is asked for, and an
        // open of LID 5 may fail. Only a board that did open is closed.
        int32_t b = BoardOpen(c.null ? nullptr : &c.sel, XFER_DMA);
        EXPECT_EQ(Called(sim::Fn::LidList), c.listed);
        int infos = 0;
        for (sim::Fn fn : Fns())
            infos += fn == sim::Fn::GetInfo;
        EXPECT_EQ(infos, c.infos);
        EXPECT_EQ(OpenedLid(), c.lid);
        if (b >= 0)
            BoardClose(b);
    }
}

TEST_F(BoardSlotsTest, BoardNumberSearchTakesTheMatchingListedBoard)
{
    std::vector<int32_t> lids = Listed();
    ASSERT_FALSE(lids.empty());
    // The information block is raw bytes, and the board number is copied out from its offset
    // below.
    alignas(4) unsigned char info[kVokInfoBytes] = {};
    VOK_getInfo(lids[0], info);
    uint32_t number = 0;
    std::memcpy(&number, info + kVokInfoBoardNumberOffset, sizeof number);
    // A number of 0 in the selector would mean "first listed" and skip the search that this test
    // is about.
    ASSERT_NE(number, 0u);
    sim::ClearTrace();

    BoardSelector sel = {0, number};
    EXPECT_GE(BoardOpen(&sel, XFER_DMA), 0);
    EXPECT_EQ(OpenedLid(), lids[0]);
}

TEST_F(BoardSlotsTest, NoListedBoardFailsWhenListingIsNeeded)
{
    // Gets the one-time calls out of the way, so that the traces below can be compared with a
    // single listing. It also takes record 0, which is why the direct open at the end returns 1.
    ASSERT_EQ(BoardOpen(nullptr, XFER_DMA), 0);
    NoBoardsListed();
    const BoardSelector sels[] = {{0, 0}, {5, 7}, {0, 7}};
    for (const BoardSelector& s : sels) {
        // A label for the trace that tells the selectors apart: {5, 7} gives 5 * 100 + 7 = 507.
        SCOPED_TRACE(s.lid * 100 + static_cast<int32_t>(s.boardNumber));
        sim::ClearTrace();
        EXPECT_EQ(BoardOpen(&s, XFER_DMA), DEVERR_FAIL);
        // An empty list ends the open at once. Even {5, 7}, which names a LID to fall back on,
        // does not reach VOK_open.
        EXPECT_EQ(Fns(), std::vector<sim::Fn>{sim::Fn::LidList});
    }
    // A selector that needs no list still opens.
    sim::ClearTrace();
    BoardSelector direct = {1, 0};
    EXPECT_EQ(BoardOpen(&direct, XFER_DMA), 1);
}

TEST_F(BoardSlotsTest, UnloadedFpgaFailsEveryOpenAndClosesTheBoard)
{
    sim::BoardDesc desc;
    desc.fpgaLoaded = false;
    Start(desc);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        sim::ClearTrace();
        EXPECT_EQ(BoardOpen(nullptr, XFER_DMA), DEVERR_FAIL);
        std::vector<sim::Access> t = sim::Trace();
        ASSERT_GE(t.size(), 3u);
        // Counted from the end because the first round has the two one-time calls in front: five
        // calls in that round, three in the later ones.
        const sim::Access& open = t[t.size() - 3];
        EXPECT_EQ(open.fn, sim::Fn::Open);
        EXPECT_EQ(t[t.size() - 2].fn, sim::Fn::PuState);
        EXPECT_EQ(t.back().fn, sim::Fn::Close);
        // The board is closed by the handle that VOK_open returned, not by its LID.
        EXPECT_EQ(t.back().handle, open.result);
        EXPECT_FALSE(Called(sim::Fn::Capture));
    }
    for (int i = 0; i < kBoardSlots; ++i)
        EXPECT_EQ(g_BoardSlots[i].inUse, 0);
}

TEST_F(BoardSlotsTest, RegisterServiceNotCapturedClosesTheBoard)
{
    sim::Fault f;
    f.fn = sim::Fn::Capture;
    f.setResult = true;
    f.result = -5;
    sim::InjectFault(f);
    EXPECT_EQ(BoardOpen(nullptr, XFER_DMA), DEVERR_FAIL);
    std::vector<sim::Access> t = sim::Trace();
    // Two one-time calls, then open (2), logic state (3), the failing capture (4) and the close
    // (5). The result at index 2 is therefore the board handle that the close must receive.
    ASSERT_EQ(t.size(), 6u);
    EXPECT_EQ(t[4].fn, sim::Fn::Capture);
    EXPECT_EQ(t[5].fn, sim::Fn::Close);
    EXPECT_EQ(t[5].handle, t[2].result);
    EXPECT_EQ(g_BoardSlots[0].inUse, 0);
}

// Only state 1 is loaded logic: any other answer fails the open and closes
// the board again.
TEST_F(BoardSlotsTest, LogicStateOtherThanOneFailsTheOpen)
{
    // A check for non-zero would let 2, -1 and 256 through; only a comparison with 1 refuses all
    // four. Start runs in every round so that each begins without a leftover fault or record.
    for (int32_t state : {0, 2, -1, 256}) {
        SCOPED_TRACE(state);
        Start(sim::BoardDesc{});
        sim::Fault f;
        f.fn = sim::Fn::PuState;
        f.setLoaded = true;
        f.loaded = state;
        sim::InjectFault(f);
        EXPECT_EQ(BoardOpen(nullptr, XFER_DMA), DEVERR_FAIL);
        EXPECT_EQ(sim::Trace().back().fn, sim::Fn::Close);
        EXPECT_FALSE(Called(sim::Fn::Capture));
        EXPECT_EQ(g_BoardSlots[0].inUse, 0);
    }
}

// Only a negative capture result is a failure: 0 is the handle of "REG0".
TEST_F(BoardSlotsTest, RegisterServiceHandleZeroIsKept)
{
    sim::Fault f;
    f.fn = sim::Fn::Capture;
    f.setResult = true;
    f.result = 0;
    sim::InjectFault(f);
    EXPECT_EQ(BoardOpen(nullptr, XFER_DMA), 0);
    EXPECT_FALSE(Called(sim::Fn::Close));
    EXPECT_EQ(g_BoardSlots[0].inUse, 1);
    EXPECT_EQ(g_BoardSlots[0].hReg, 0);
}

// The selector {0, 0} opens the LID the library listed first, whatever it
// is: here a list whose first row the library left at 0.
TEST_F(BoardSlotsTest, FirstListedLidIsOpenedAsListed)
{
    ASSERT_EQ(BoardOpen(nullptr, XFER_DMA), 0);
    sim::Fault f;
    f.fn = sim::Fn::LidList;
    f.setCount = true;
    f.count = 2;
    sim::InjectFault(f);
    sim::ClearTrace();
    BoardSelector first = {0, 0};
    BoardOpen(&first, XFER_DMA);
    EXPECT_TRUE(Called(sim::Fn::LidList));
    // OpenedLid gives -1 when nothing was opened, so 0 shows that VOK_open was really called with
    // LID 0 and that the fallback to LID 1 does not apply to a listed row.
    EXPECT_EQ(OpenedLid(), 0);
}

TEST_F(BoardSlotsTest, ThirtyThirdOpenOpensCapturesThenClosesAgain)
{
    // Fills the table; the results count up from 0 because each open takes the lowest free record.
    for (int i = 0; i < kBoardSlots; ++i)
        ASSERT_EQ(BoardOpen(nullptr, XFER_REGFIFO), i);
    sim::ClearTrace();
    // A free record is looked for only after the board is open and its register service captured.
    // A full table therefore costs both calls, and the board must be closed again so that its
    // handle is not lost.
    EXPECT_EQ(BoardOpen(nullptr, XFER_REGFIFO), DEVERR_NOSLOT);
    std::vector<sim::Access> t = sim::Trace();
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[0].fn, sim::Fn::Open);
    EXPECT_EQ(t[1].fn, sim::Fn::PuState);
    EXPECT_EQ(t[2].fn, sim::Fn::Capture);
    EXPECT_GE(t[2].result, 0);
    EXPECT_EQ(t[3].fn, sim::Fn::Close);
    EXPECT_EQ(t[3].handle, t[0].result);
}

TEST_F(BoardSlotsTest, SixOpensTakeRecordsZeroToFiveAndAFreedRecordIsTakenAgain)
{
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(BoardOpen(nullptr, i < 4 ? XFER_DMA : XFER_REGFIFO), i);
    // Each open has its own board handle and its own "REG0" capture.
    for (int i = 0; i < 6; ++i) {
        // Compares each of the 15 pairs once; two records sharing a handle would let the close of
        // one cut off the other.
        for (int j = i + 1; j < 6; ++j) {
            EXPECT_NE(g_BoardSlots[i].hBoard, g_BoardSlots[j].hBoard);
            EXPECT_NE(g_BoardSlots[i].hReg, g_BoardSlots[j].hReg);
        }
    }
    // What ATTACH and the clock table left stays in a record used again.
    g_BoardSlots[0].trd = 3;
    // Values planted to show what a reopen keeps. The table is cleared at the first use of the
    // process, not at each open, so the unit and the clock entry survive, while the mode is
    // written anew. Code that takes a record must not expect these fields to be 0.
    g_BoardSlots[0].clockTable[2] = 1234;
    EXPECT_EQ(BoardClose(0), 0);
    EXPECT_EQ(g_BoardSlots[0].inUse, 0);
    EXPECT_EQ(BoardOpen(nullptr, XFER_REGFIFO), 0);
    EXPECT_EQ(g_BoardSlots[0].xferMode, XFER_REGFIFO);
    EXPECT_EQ(g_BoardSlots[0].trd, 3);
    EXPECT_EQ(g_BoardSlots[0].clockTable[2], 1234u);
    EXPECT_EQ(g_BoardSlots[0].hStream, 0);
    // Record 0 was the lowest free one and went first; with 0 to 5 taken again, the next open gets
    // 6.
    EXPECT_EQ(BoardOpen(nullptr, XFER_REGFIFO), 6);
}

TEST_F(BoardSlotsTest, CloseWithoutStreamCallsOnlyVokClose)
{
    int32_t b = BoardOpen(nullptr, XFER_DMA);
    ASSERT_GE(b, 0);
    int32_t board = g_BoardSlots[b].hBoard;
    sim::ClearTrace();
    EXPECT_EQ(BoardClose(b), 0);
    // The register service has no release call of its own here; the close of the board is the only
    // call made.
    EXPECT_EQ(Calls(), std::vector<std::string>{"VOK_close(" + std::to_string(board) + ")"});
    EXPECT_EQ(g_BoardSlots[b].inUse, 0);
}

TEST_F(BoardSlotsTest, CloseFreesAndReleasesACapturedStream)
{
    int32_t b = BoardOpen(nullptr, XFER_DMA);
    ASSERT_GE(b, 0);
    int32_t board = g_BoardSlots[b].hBoard;
    int32_t word = 0;
    int32_t h = VOK_capture(board, 1, &word, "STREAM0", 0);
    ASSERT_GT(h, 0);
    ASSERT_EQ(word, 0);
    // The stream was captured directly from the library, so the record has to be told about it:
    // BoardClose goes by hStream to decide whether there is a stream to free and release.
    g_BoardSlots[b].hStream = h;
    sim::ClearTrace();

    EXPECT_EQ(BoardClose(b), 0);
    const std::string hs = std::to_string(h);
    // The order matters: STREAM_FREE needs the service handle, which the release ends, and both
    // must come before the board itself is closed.
    EXPECT_EQ(Calls(), (std::vector<std::string>{
                           "VOK_ctrl[" + std::to_string(STREAM_FREE) + "](" + hs + ")",
                           "VOK_release(" + hs + ")",
                           "VOK_close(" + std::to_string(board) + ")"}));
    EXPECT_EQ(g_BoardSlots[b].hStream, 0);
    EXPECT_EQ(g_BoardSlots[b].inUse, 0);

    // The capture ended with the close: a new open can capture the stream.
    int32_t again = BoardOpen(nullptr, XFER_DMA);
    ASSERT_GE(again, 0);
    word = 0;
    EXPECT_GT(VOK_capture(g_BoardSlots[again].hBoard, 1, &word, "STREAM0", 0), 0);
    EXPECT_EQ(word, 0);
}

TEST_F(BoardSlotsTest, CloseStopsARunningWorkerBeforeReleasingItsStream)
{
    int32_t b = BoardOpen(nullptr, XFER_THREAD);
    ASSERT_GE(b, 0);
    int32_t att[2] = {1, kDirIn};
    ASSERT_EQ(TRD_attach(b, att), 0);
    // Static, so that the buffers outlast the test body: a failed ASSERT returns from it while the
    // worker may still run, until TearDown closes the board. The size handed over is in bytes, 64
    // * 4 = 256 for each buffer.
    static uint32_t buf0[64], buf1[64];
    ThreadBufsArgs bufs = {buf0, buf1, static_cast<int32_t>(sizeof buf0)};
    ASSERT_EQ(BoardSetThreadBufs(b, &bufs), 0);
    ASSERT_EQ(BoardThreadStart(b, nullptr), 0);
    ASSERT_NE(g_BoardSlots[b].hThread, nullptr);
    // Kept from before the close, which sets the field to 0; the trace is searched for this handle
    // afterwards.
    int32_t h = g_BoardSlots[b].hStream;
    ASSERT_GT(h, 0);
    sim::ClearTrace();

    EXPECT_EQ(BoardClose(b), 0);
    EXPECT_EQ(g_BoardSlots[b].hThread, nullptr);
    EXPECT_EQ(g_BoardSlots[b].hStream, 0);
    std::vector<sim::Access> t = sim::Trace();
    // The size of the trace stands for "not found", so the first check below fails if the stream
    // was never released.
    size_t release = t.size();
    for (size_t i = 0; i < t.size(); ++i)
        if (t[i].fn == sim::Fn::Release && t[i].handle == h)
            release = i;
    ASSERT_LT(release, t.size());
    ASSERT_GE(release, 1u);
    // The free has to come directly before the release. A worker still running could put a call of
    // its own between them, or use the handle afterwards, which the loop below looks for.
    EXPECT_EQ(t[release - 1].code, STREAM_FREE);
    for (size_t i = release + 1; i < t.size(); ++i)
        EXPECT_NE(t[i].handle, h) << "stream used after its release: " << sim::FnName(t[i].fn);
    EXPECT_EQ(t.back().fn, sim::Fn::Close);
}

} // namespace

// A stream's block address array left allocated when the record is closed
// is freed with it (LeakSanitizer in the asan build would report it), and
// the record does not keep a dangling address for its next use.
TEST_F(BoardSlotsTest, CloseFreesALeftoverBlockArray)
{
    int32_t b = BoardOpen(nullptr, XFER_DMA);
    ASSERT_GE(b, 0);
    int32_t attach[2] = {1, kDirIn};
    ASSERT_EQ(TRD_attach(b, attach), 0);
    StreamAllocArgs a{nullptr, 4, 128};
    // The array is allocated without a matching free in the test, so the close finds it still in
    // the record.
    ASSERT_EQ(BoardStreamAlloc(b, &a), 0);
    ASSERT_NE(g_BoardSlots[b].blockArray, nullptr);
    EXPECT_EQ(BoardClose(b), 0);
    EXPECT_EQ(g_BoardSlots[b].blockArray, nullptr);
    // The stream information goes with the array; both pointers must be null, since a reopened
    // record keeps fields that the close leaves behind.
    EXPECT_EQ(g_BoardSlots[b].streamInfo, nullptr);
}

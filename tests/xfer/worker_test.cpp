// The worker of the thread-buffered mode and its hand-off, run on the
// simulated board. Where a test needs exact block counts the worker runs on
// the test thread itself, and the stream state it polls is set by faults.
#include <cstring>
#include <thread>
#include <vector>

#include "fixture.h"
#include "trd/trd.h"

namespace {

class XferWorker : public XferTest {
protected:
    static constexpr int32_t kBuf = 64;

    // A slot in thread mode with its two buffers and a stream of the ring's
    // blocks, as TRDCMD_THREAD_START sets it up, without the thread.
    int32_t Prepare(int trd, int32_t dir, int32_t ringBlocks = kWorkerRing)
    {
        int32_t idx = Open(trd, dir, XFER_THREAD);
        ThreadBufsArgs b = {buf[0], buf[1], kBuf};
        EXPECT_EQ(BoardSetThreadBufs(idx, &b), 0);
        StreamAllocArgs a = {nullptr, ringBlocks, kBuf};
        EXPECT_EQ(BoardStreamAlloc(idx, &a), 0);
        blocks = a.blocks;
        return idx;
    }

    // The next n state polls answer "running" with no block done; the
    // poll after them finds the stream not started, which ends the worker.
    static void RunningFor(int n)
    {
        sim::InjectFault(StreamStateFault(kVokStreamRunning, n));
    }

    uint8_t buf[3][kBuf] = {};
    void** blocks = nullptr;
};

// Three blocks done by the board, nothing posted: blocks 0, 1, 2 go into
// userBuf 0, 1, 0 and every one counts as a miss.
TEST_F(XferWorker, InputCopiesEachDoneBlockIntoTheBufferOfItsTurn)
{
    FibreUp();
    int32_t in = Prepare(kTrdIn0, kDirIn);
    uint32_t cycle = 1;
    ASSERT_EQ(BoardStreamStart(in, &cycle), 0);

    int32_t out = Open(kTrdOut1, kDirOut);
    TRD_start(out, nullptr);
    uint8_t tx[3][kBuf];
    for (int k = 0; k < 3; k++) {
        for (int i = 0; i < kBuf; i++)
            tx[k][i] = static_cast<uint8_t>(0x40 * (k + 1) + i);
        void* p = tx[k];
        ASSERT_EQ(DmaTransfer(out, &p, kBuf, -1), 0) << k;
    }
    VokStreamState st = {0, 0, 0, 0, 0};
    ASSERT_TRUE(PollBoard([&] {
        VOK_ctrl(g_BoardSlots[in].hStream, 0, STREAM_STATE, &st);
        return st.blocksDone >= 3;
    }, 100000));
    ASSERT_EQ(st.blocksDone, 3u);

    // Three real polls, then the stream reports ended.
    sim::InjectFault(StreamStateFault(kVokStreamEnded, 1, 3));
    StreamWorker(&g_BoardSlots[in]);

    uint32_t counts[4] = {9, 9, 9, 9};
    EXPECT_EQ(BoardThreadCounts(in, counts), 0);
    EXPECT_EQ(counts[0], 3u);
    EXPECT_EQ(counts[1], 3u);
    EXPECT_EQ(counts[2], 0u);
    EXPECT_EQ(counts[3], 0u);
    for (int k = 0; k < 3; k++)
        EXPECT_EQ(std::memcmp(blocks[k], tx[k], kBuf), 0) << "ring block " << k;
    EXPECT_EQ(std::memcmp(buf[0], tx[2], kBuf), 0);
    EXPECT_EQ(std::memcmp(buf[1], tx[1], kBuf), 0);
    EXPECT_EQ(g_BoardSlots[in].doneBuf, nullptr);
}

// With no block done an output worker fills the whole ring, then waits.
TEST_F(XferWorker, OutputFillsTheRingAheadOfTheBoardThenWaits)
{
    int32_t out = Prepare(kTrdOut0, kDirOut);
    std::memset(buf[0], 0x11, kBuf);
    std::memset(buf[1], 0x22, kBuf);
    RunningFor(40);
    sim::TraceOn(true);
    StreamWorker(&g_BoardSlots[out]);
    EXPECT_EQ(CountCode(STREAM_STATE), 41);
    EXPECT_EQ(g_BoardSlots[out].blockCount, 16u);
    EXPECT_EQ(g_BoardSlots[out].missCount, 16);
    for (int r = 0; r < kWorkerRing; r++)
        EXPECT_EQ(static_cast<uint8_t*>(blocks[r])[kBuf - 1], r % 2 ? 0x22 : 0x11) << r;
}

TEST_F(XferWorker, PostThenTakeHandsBackTheBufferJustUsed)
{
    int32_t out = Prepare(kTrdOut0, kDirOut);
    void* word = buf[2];
    EXPECT_EQ(BoardWrite(out, &word, kBuf, 0), 0);
    EXPECT_EQ(g_BoardSlots[out].pendingBuf, buf[2]);
    EXPECT_EQ(BoardWrite(out, &word, kBuf, 1), 0); // not taken yet
    EXPECT_EQ(word, static_cast<void*>(buf[2]));

    RunningFor(1);
    StreamWorker(&g_BoardSlots[out]);
    EXPECT_EQ(g_BoardSlots[out].pendingBuf, nullptr);
    EXPECT_EQ(g_BoardSlots[out].userBuf[0], buf[2]); // posted buffer in rotation
    EXPECT_EQ(g_BoardSlots[out].missCount, 0);

    EXPECT_EQ(BoardWrite(out, &word, kBuf, 1), kBuf);
    EXPECT_EQ(word, static_cast<void*>(buf[0]));
    // A second take after the one exchange hands out the same buffer again.
    void* again = nullptr;
    EXPECT_EQ(BoardWrite(out, &again, kBuf, 1), kBuf);
    EXPECT_EQ(again, static_cast<void*>(buf[0]));
}

TEST_F(XferWorker, TakeWithNothingPostedHandsOutDoneBuf)
{
    int32_t in = Prepare(kTrdIn0, kDirIn);
    g_BoardSlots[in].doneBuf = buf[1];
    void* word = nullptr;
    EXPECT_EQ(BoardRead(in, &word, kBuf, 5), kBuf);
    EXPECT_EQ(word, static_cast<void*>(buf[1]));
}

TEST_F(XferWorker, ThreadFrontTestsTheSizeAgainstBufSize)
{
    int32_t in = Prepare(kTrdIn0, kDirIn);
    g_BoardSlots[in].doneBuf = buf[1];
    void* word = buf[2];
    EXPECT_EQ(BoardRead(in, &word, kBuf - 1, 0), DEVERR_SIZE);
    EXPECT_EQ(g_BoardSlots[in].pendingBuf, nullptr);
    EXPECT_EQ(BoardRead(in, &word, kBuf, 0), 0);
    EXPECT_EQ(g_BoardSlots[in].pendingBuf, buf[2]);
}

// A post-and-take that no worker serves gives up after kHandoffWaitMs and
// takes its post back.
TEST_F(XferWorker, PostAndTakeWithoutAWorkerTimesOut)
{
    int32_t in = Prepare(kTrdIn0, kDirIn);
    g_BoardSlots[in].doneBuf = buf[1];
    void* word = buf[2];
    EXPECT_EQ(ThreadBufTransfer(in, &word, -1), DEVERR_TIMEOUT);
    EXPECT_EQ(word, static_cast<void*>(buf[2]));
    EXPECT_EQ(g_BoardSlots[in].pendingBuf, nullptr);
}

TEST_F(XferWorker, SecondStartAnswersMinusOneUntilStopped)
{
    int32_t out = Open(kTrdOut0, kDirOut, XFER_THREAD);
    ThreadBufsArgs b = {buf[0], buf[1], kBuf};
    BoardSetThreadBufs(out, &b);
    sim::TraceOn(true);
    ASSERT_EQ(BoardThreadStart(out, nullptr), 0);
    EXPECT_NE(g_BoardSlots[out].hThread, nullptr);
    ASSERT_NE(g_BoardSlots[out].blockArray, nullptr);
    EXPECT_EQ(g_BoardSlots[out].ringBlocks, kWorkerRing);
    EXPECT_EQ(BoardThreadStart(out, nullptr), -1);
    EXPECT_EQ(BoardThreadStop(out, nullptr), 0);
    EXPECT_EQ(g_BoardSlots[out].hThread, nullptr);
    EXPECT_EQ(g_BoardSlots[out].blockArray, nullptr);
    EXPECT_EQ(sim::PeekInd(kTrdOut0, 0) & 0x20, 0u);
    EXPECT_EQ(BoardThreadStart(out, nullptr), 0);
    EXPECT_EQ(BoardThreadStop(out, nullptr), 0);
}

TEST_F(XferWorker, StartWithoutAStreamServiceEndsTheWorkerAtOnce)
{
    sim::BoardDesc desc;
    desc.services = {{"REG0", 0x1}};
    ResetBoard(desc);
    int32_t in = Open(kTrdIn0, kDirIn, XFER_THREAD);
    ThreadBufsArgs b = {buf[0], buf[1], kBuf};
    BoardSetThreadBufs(in, &b);
    sim::TraceOn(true);
    EXPECT_EQ(BoardThreadStart(in, nullptr), 0);
    EXPECT_NE(g_BoardSlots[in].hThread, nullptr);
    EXPECT_EQ(BoardThreadStart(in, nullptr), -1);
    EXPECT_EQ(BoardThreadStop(in, nullptr), 0); // joins: the worker has ended
    EXPECT_EQ(CountCode(STREAM_STATE), 0);
    EXPECT_EQ(g_BoardSlots[in].hThread, nullptr);
    EXPECT_EQ(BoardThreadStart(in, nullptr), 0);
    EXPECT_EQ(BoardThreadStop(in, nullptr), 0);
}

// A start counts from 0 again, whatever an earlier worker left counted.
TEST_F(XferWorker, StartCountsBlocksAndMissesFromZero)
{
    sim::BoardDesc desc;
    desc.services = {{"REG0", 0x1}}; // no stream: the worker ends at once
    ResetBoard(desc);
    int32_t in = Open(kTrdIn0, kDirIn, XFER_THREAD);
    ThreadBufsArgs b = {buf[0], buf[1], kBuf};
    BoardSetThreadBufs(in, &b);
    g_BoardSlots[in].blockCount = 9;
    g_BoardSlots[in].missCount = 7;
    ASSERT_EQ(BoardThreadStart(in, nullptr), 0);
    EXPECT_EQ(BoardThreadStop(in, nullptr), 0);
    uint32_t counts[4] = {1, 1, 1, 1};
    EXPECT_EQ(BoardThreadCounts(in, counts), 0);
    EXPECT_EQ(counts[0], 0u);
    EXPECT_EQ(counts[1], 0u);
}

TEST_F(XferWorker, ClosingASlotStopsItsWorker)
{
    int32_t out = Open(kTrdOut0, kDirOut, XFER_THREAD);
    ThreadBufsArgs b = {buf[0], buf[1], kBuf};
    BoardSetThreadBufs(out, &b);
    sim::Fault f = StreamStateFault(kVokStreamRunning, -1);
    f.skipModel = false;
    sim::InjectFault(f);
    ASSERT_EQ(BoardThreadStart(out, nullptr), 0);
    ASSERT_TRUE(WaitOnHost([&] {
        uint32_t c[4];
        BoardThreadCounts(out, c);
        return c[0] >= 1;
    }));
    sim::ClearFaults();
    EXPECT_EQ(BoardClose(out), 0);
    EXPECT_EQ(g_BoardSlots[out].hThread, nullptr);
    EXPECT_EQ(g_BoardSlots[out].blockArray, nullptr);
    EXPECT_EQ(g_BoardSlots[out].inUse, 0);
}

// The slot's lock held here stands for a worker in the middle of a copy.
// An allocation issued meanwhile must not reach the library (which frees
// the blocks of the stream it replaces) before the copy is over: the old
// blocks stay the worker's until it lets go of the lock.
TEST_F(XferWorker, AllocKeepsTheLibraryOffTheBlocksOfACopyInProgress)
{
    int32_t out = Prepare(kTrdOut0, kDirOut);
    BoardSlot& s = g_BoardSlots[out];
    sim::TraceOn(true);
    PlatLockEnter(&s.lock);
    StreamAllocArgs a = {nullptr, 4, kBuf / 2};
    std::thread caller([&] { EXPECT_EQ(BoardStreamAlloc(out, &a), 0); });
    // A window for the fault to show, not a wait: a busy machine can only
    // narrow it (and hide the fault), never fail a sound allocation.
    bool reached = false;
    for (int i = 0; i < 100000 && !reached; i++) {
        reached = CountCode(STREAM_ALLOC) > 0;
        if ((i & 0xFF) == 0xFF)
            std::this_thread::yield();
    }
    uint8_t copy[kBuf];
    std::memcpy(copy, blocks[3], kBuf); // the copy a worker makes now
    PlatLockLeave(&s.lock);
    caller.join();
    EXPECT_FALSE(reached) << "the library replaced the blocks during the copy";
    EXPECT_EQ(CountCode(STREAM_ALLOC), 1);
    EXPECT_EQ(s.blockArray, a.blocks);
    EXPECT_EQ(s.ringBlocks, 4);
    EXPECT_EQ(s.ringBytes, kBuf / 2);
    EXPECT_EQ(s.ringSwap, 0);
}

// An allocation of three blocks under a running worker: the worker's ring
// position stays inside the new array (out-of-range reads are caught by the
// sanitizer builds) and the worker goes on.
TEST_F(XferWorker, AllocUnderARunningWorkerKeepsItInsideTheArray)
{
    int32_t out = Open(kTrdOut0, kDirOut, XFER_THREAD);
    ThreadBufsArgs b = {buf[0], buf[1], 0};
    BoardSetThreadBufs(out, &b);
    ASSERT_EQ(BoardCaptureStream(out), g_BoardSlots[out].hStream);
    // The bound unit counts as neither direction, so every poll takes a
    // block; the library is answered by faults throughout.
    g_BoardSlots[out].dir = kDirNone;
    sim::InjectFault(StreamStateFault(kVokStreamRunning, -1));
    sim::InjectFault(CtrlResult(STREAM_ALLOC, 0, -1));
    ASSERT_EQ(BoardThreadStart(out, nullptr), 0);
    uint32_t c[4];
    ASSERT_TRUE(WaitOnHost([&] {
        BoardThreadCounts(out, c);
        return c[0] >= 21;
    }));
    StreamAllocArgs small = {nullptr, 3, 0};
    ASSERT_EQ(BoardStreamAlloc(out, &small), 0);
    EXPECT_EQ(g_BoardSlots[out].ringBlocks, 3);
    uint32_t after = c[0];
    ASSERT_TRUE(WaitOnHost([&] {
        BoardThreadCounts(out, c);
        return c[0] >= after + 40;
    }));
    sim::ClearFaults();
    EXPECT_EQ(BoardThreadStop(out, nullptr), 0);
}

// What the hooks of the two tests below see and do.
constexpr int32_t kHookBuf = 64; // XferWorker::kBuf
struct HookState {
    BoardSlot* slot = nullptr;
    int32_t index = -1;
    void* post = nullptr;         // posted by the worker hook
    int calls = 0;
    std::vector<void*> oldBlocks; // the blocks an allocation replaces
    bool oldReachable = false;    // one of them was in the slot's array
};
HookState g_Hook;

// A caller's post that lands after the worker has seen the post before it
// and before the worker takes it.
void PostWhileTheWorkerLooks(BoardSlot*)
{
    if (g_Hook.calls++ == 0) {
        void* word = g_Hook.post;
        EXPECT_EQ(ThreadBufTransfer(g_Hook.index, &word, 0), 0);
    }
}

// The second post replaces the first before the worker takes it: the
// worker's one take gets the second, the first never goes into rotation,
// and nothing is taken again at the following blocks.
TEST_F(XferWorker, PostBetweenTheWorkersLookAndItsTakeIsTakenOnce)
{
    int32_t out = Prepare(kTrdOut0, kDirOut);
    std::memset(buf[0], 0x11, kBuf);
    std::memset(buf[1], 0x22, kBuf);
    std::memset(buf[2], 0x33, kBuf); // the first post, replaced
    static uint8_t second[kBuf]; // outlives the hook that posts it
    std::memset(second, 0x44, kBuf);
    g_Hook = HookState{};
    g_Hook.index = out;
    g_Hook.post = second;
    g_BoardWorkerSawPost = PostWhileTheWorkerLooks;
    void* word = buf[2];
    EXPECT_EQ(BoardWrite(out, &word, kBuf, 0), 0);
    RunningFor(3);
    StreamWorker(&g_BoardSlots[out]);
    g_BoardWorkerSawPost = nullptr;

    BoardSlot& s = g_BoardSlots[out];
    EXPECT_EQ(g_Hook.calls, 1);        // one post seen, at block 0
    EXPECT_EQ(s.pendingBuf, nullptr);  // the second post was taken, not wiped
    EXPECT_EQ(s.userBuf[0], second);   // ... into block 0's place in the pair
    EXPECT_EQ(s.userBuf[1], buf[1]);
    EXPECT_EQ(s.doneBuf, buf[0]);
    EXPECT_EQ(s.blockCount, 3u);
    EXPECT_EQ(s.missCount, 2);         // blocks 1 and 2 took nothing
    EXPECT_EQ(static_cast<uint8_t*>(blocks[0])[0], 0x11);
    EXPECT_EQ(static_cast<uint8_t*>(blocks[1])[0], 0x22);
    EXPECT_EQ(static_cast<uint8_t*>(blocks[2])[0], 0x44); // the second post, in rotation
    EXPECT_EQ(BoardWrite(out, &word, kBuf, 1), kBuf);
    EXPECT_EQ(word, static_cast<void*>(buf[0]));
}

// The library inside its allocation: by now the worker must reach none of
// the blocks that the allocation replaces (a library may free them here).
// They are poisoned, so that a copy from them would show.
void LibraryReplacesTheBlocks(sim::Fn fn, uint32_t code, void* record)
{
    const VokStreamAlloc* a = static_cast<const VokStreamAlloc*>(record);
    if (fn != sim::Fn::Ctrl || code != STREAM_ALLOC || !a || a->kind != kVokKindLibraryBlocks)
        return;
    g_Hook.calls++;
    BoardSlot& s = *g_Hook.slot;
    PlatLockEnter(&s.lock);
    for (int32_t i = 0; s.blockArray && i < s.ringBlocks; i++)
        for (void* old : g_Hook.oldBlocks)
            g_Hook.oldReachable = g_Hook.oldReachable || s.blockArray[i] == old;
    for (void* old : g_Hook.oldBlocks)
        std::memset(old, 0xDD, kHookBuf);
    PlatLockLeave(&s.lock);
}

TEST_F(XferWorker, AllocUnderARunningWorkerLeavesItNoneOfTheOldBlocks)
{
    FarEndSends(kBuf);
    int32_t in = Open(kTrdIn0, kDirIn, XFER_THREAD);
    ThreadBufsArgs b = {buf[0], buf[1], kBuf};
    ASSERT_EQ(BoardSetThreadBufs(in, &b), 0);
    ASSERT_EQ(BoardThreadStart(in, nullptr), 0);
    BoardSlot& s = g_BoardSlots[in];
    uint32_t c[4];
    ASSERT_TRUE(WaitOnHost([&] {
        BoardThreadCounts(in, c);
        return c[0] >= 4;
    }));
    g_Hook = HookState{};
    g_Hook.slot = &s;
    PlatLockEnter(&s.lock);
    g_Hook.oldBlocks.assign(s.blockArray, s.blockArray + s.ringBlocks);
    PlatLockLeave(&s.lock);
    sim::SetCallHook(LibraryReplacesTheBlocks);
    StreamAllocArgs a = {nullptr, 8, kBuf};
    ASSERT_EQ(BoardStreamAlloc(in, &a), 0);
    sim::SetCallHook(nullptr);
    EXPECT_EQ(g_Hook.calls, 1);
    EXPECT_FALSE(g_Hook.oldReachable) << "the worker could still reach a replaced block";

    // Nothing of the poisoned blocks reached the user buffers.
    EXPECT_EQ(BoardThreadStop(in, nullptr), 0);
    for (int k = 0; k < 2; k++)
        EXPECT_NE(buf[k][0], 0xDD) << "userBuf " << k;
}

} // namespace

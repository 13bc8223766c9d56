// Command orders of the thread-buffered mode that put the worker's memory at
// risk, each run with a worker copying real blocks of the simulated board
// (the library's own blocks, non-zero buffer sizes, the model acting on
// every call). The sanitizer builds run the same table: a copy into freed
// or undersized memory, or a race on the status words, fails it there.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "fixture.h"
#include "platform/thread.h"
#include "tests/support/case_name.h"
#include "trd/trd.h"

namespace {

constexpr uint8_t kFill = 0xEE;     // user buffer bytes no copy has reached
constexpr int32_t kFarBytes = 1024; // largest block of the far end's stream
constexpr uint32_t kCtrlRun = 0x20;

enum class Order {
    AllocUnderWorker,  // TRDCMD_STREAM_ALLOC while the worker copies
    StartOverSmaller,  // TRDCMD_THREAD_START on a slot holding smaller blocks
    SetBufsAfterStart, // TRDCMD_SET_THREAD_BUFS with larger buffers after the start
    PostsWithoutTake,  // two posts in a row, the second before a take
    ShortOutputRing,   // an output worker over fewer than 16 blocks
    CreateFails,       // the platform cannot create the thread
    StateUnderWorker,  // TRDCMD_STREAM_STATE while the worker polls
};

struct OrderCase {
    const char* name;
    Order order;
    int32_t count; // blocks of the allocation the order makes or finds
    int32_t size;  // bytes of each of those blocks
};

const OrderCase kOrders[] = {
    {"AllocSameCountAndSize", Order::AllocUnderWorker, 16, 4096},
    {"AllocFewerBlocks", Order::AllocUnderWorker, 4, 4096},
    {"AllocMoreBlocks", Order::AllocUnderWorker, 32, 4096},
    {"AllocSmallerBlocks", Order::AllocUnderWorker, 16, 256},
    {"AllocLargerBlocks", Order::AllocUnderWorker, 16, 16384},
    {"AllocFewerSmallerBlocks", Order::AllocUnderWorker, 3, 64},
    {"StartOverAnEarlierSmallerAllocation", Order::StartOverSmaller, 16, 64},
    {"SetBuffersAfterTheStart", Order::SetBufsAfterStart, 16, 64},
    {"PostsWithoutATake", Order::PostsWithoutTake, 16, 64},
    {"OutputRingShorterThanSixteen", Order::ShortOutputRing, 4, 64},
    {"ThreadCannotBeCreated", Order::CreateFails, 16, 64},
    {"StateWhileTheWorkerRuns", Order::StateUnderWorker, 16, 4096},
};

class XferOrders : public XferTest, public ::testing::WithParamInterface<OrderCase> {
protected:
    void TearDown() override
    {
        PlatThreadFailCreates(0);
        XferTest::TearDown();
    }

    // The far end sending into the input slot in thread mode, with two
    // buffers of bufSize bytes of kFill. The far end's blocks are no larger
    // than the worker's (blockBytes), so that the DMA does not lap a worker
    // that keeps up: it never writes the block the worker copies.
    int32_t PrepareInput(int32_t bufSize, int32_t blockBytes)
    {
        FarEndSends(blockBytes < kFarBytes ? blockBytes : kFarBytes);
        int32_t in = Open(kTrdIn0, kDirIn, XFER_THREAD);
        SetBuffers(in, bufSize, user);
        return in;
    }

    // TRDCMD_SET_THREAD_BUFS with the pair, made bufSize bytes of kFill.
    static void SetBuffers(int32_t idx, int32_t bufSize, std::vector<uint8_t>* pair)
    {
        for (int i = 0; i < 2; i++)
            pair[i].assign(static_cast<size_t>(bufSize), kFill);
        ThreadBufsArgs b = {pair[0].data(), pair[1].data(), bufSize};
        EXPECT_EQ(BoardSetThreadBufs(idx, &b), 0);
    }

    static uint32_t Blocks(int32_t idx)
    {
        uint32_t c[4];
        BoardThreadCounts(idx, c);
        return c[0];
    }

    static bool WaitBlocks(int32_t idx, uint32_t n)
    {
        return WaitOnHost([&] { return Blocks(idx) >= n; });
    }

    // The worker is gone and so are its blocks; with nothing posted, every
    // block it processed counted a miss.
    static void ExpectStopped(int32_t idx)
    {
        const BoardSlot& s = g_BoardSlots[idx];
        EXPECT_EQ(s.hThread, nullptr);
        EXPECT_EQ(s.blockArray, nullptr);
        EXPECT_EQ(s.ringBlocks, 0);
        EXPECT_EQ(s.pendingBuf, nullptr);
        EXPECT_EQ(s.blockCount, static_cast<uint32_t>(s.missCount));
        EXPECT_EQ(sim::PeekInd(static_cast<int>(s.trd), 0) & kCtrlRun, 0u);
    }

    // Bytes [from, end) of a user buffer still hold kFill; bytes [0, from)
    // carry the far end's words.
    static void ExpectCopiedUpTo(const std::vector<uint8_t>& u, int which, size_t from)
    {
        size_t filled = 0;
        for (size_t i = 0; i < from; i++)
            filled += u[i] == kFill;
        EXPECT_EQ(filled, 0u) << "buffer " << which << ": not copied below " << from;
        size_t beyond = 0;
        for (size_t i = from; i < u.size(); i++)
            beyond += u[i] != kFill;
        EXPECT_EQ(beyond, 0u) << "buffer " << which << ": written beyond " << from;
    }

    void AllocUnderWorker(const OrderCase& c);
    void StartOverSmaller(const OrderCase& c);
    void SetBufsAfterStart(const OrderCase& c);
    void PostsWithoutTake(const OrderCase& c);
    void ShortOutputRing(const OrderCase& c);
    void CreateFails(const OrderCase& c);
    void StateUnderWorker(const OrderCase& c);

    std::vector<uint8_t> user[2];  // the pair the worker starts with
    std::vector<uint8_t> later[2]; // a pair set while it runs
};

// The allocation replaces the array under the worker, which touches only
// the blocks the slot holds: afterwards the slot holds exactly the new
// array, its count and its block size, and the worker, whose stream the
// allocation has left idle, ends at its next poll after at most one block
// into the new array. Several rounds, so that the allocation meets the
// worker in the middle of a copy.
void XferOrders::AllocUnderWorker(const OrderCase& c)
{
    int32_t in = PrepareInput(4096, c.size);
    for (int round = 0; round < 8; round++) {
        SCOPED_TRACE(round);
        ASSERT_EQ(BoardThreadStart(in, nullptr), 0);
        ASSERT_TRUE(WaitBlocks(in, 3));
        sim::TraceOn(true);
        StreamAllocArgs a = {nullptr, c.count, c.size};
        ASSERT_EQ(BoardStreamAlloc(in, &a), 0);
        uint32_t at = Blocks(in);
        const BoardSlot& s = g_BoardSlots[in];
        EXPECT_EQ(s.blockArray, a.blocks);
        EXPECT_EQ(s.ringBlocks, c.count);
        EXPECT_EQ(s.ringBytes, c.size);
        EXPECT_TRUE(WaitOnHost([] {
            for (const sim::Access& x : sim::Trace())
                if (x.fn == sim::Fn::Ctrl && x.code == STREAM_STATE && x.val != kVokStreamRunning)
                    return true;
            return false;
        })) << "the worker did not see its stream idle";
        sim::TraceOn(false);
        ASSERT_EQ(BoardThreadStop(in, nullptr), 0);
        EXPECT_LE(s.blockCount, at + 1);
        ExpectStopped(in);
    }
}

// The start's own allocation of 16 blocks of 8 MiB is refused, so the
// worker runs over the 64-byte blocks the slot still holds: it copies 64
// bytes a block and leaves the rest of each buffer alone.
void XferOrders::StartOverSmaller(const OrderCase& c)
{
    int32_t in = PrepareInput(8 << 20, c.size);
    StreamAllocArgs a = {nullptr, c.count, c.size};
    ASSERT_EQ(BoardStreamAlloc(in, &a), 0);
    ASSERT_EQ(BoardThreadStart(in, nullptr), 0);
    const BoardSlot& s = g_BoardSlots[in];
    EXPECT_EQ(s.blockArray, a.blocks);
    EXPECT_EQ(s.ringBlocks, c.count);
    EXPECT_EQ(s.ringBytes, c.size);
    ASSERT_TRUE(WaitBlocks(in, 4));
    ASSERT_TRUE(EndWorker());
    ASSERT_EQ(BoardThreadStop(in, nullptr), 0);
    ExpectStopped(in);
    ExpectCopiedUpTo(user[0], 0, static_cast<size_t>(c.size));
    ExpectCopiedUpTo(user[1], 1, static_cast<size_t>(c.size));
}

// Buffers of 4096 bytes set while the worker runs over 64-byte blocks: the
// worker goes on into the new buffers, 64 bytes a block.
void XferOrders::SetBufsAfterStart(const OrderCase& c)
{
    int32_t in = PrepareInput(c.size, c.size);
    ASSERT_EQ(BoardThreadStart(in, nullptr), 0);
    ASSERT_TRUE(WaitBlocks(in, 3));
    SetBuffers(in, 4096, later);
    ASSERT_TRUE(WaitBlocks(in, Blocks(in) + 4));
    ASSERT_TRUE(EndWorker());
    ASSERT_EQ(BoardThreadStop(in, nullptr), 0);
    ExpectStopped(in);
    ExpectCopiedUpTo(later[0], 0, static_cast<size_t>(c.size));
    ExpectCopiedUpTo(later[1], 1, static_cast<size_t>(c.size));
}

// Posts without a take, each replacing the one before unless the worker
// took it: once the worker has taken a post, the last one posted is in
// rotation. Then posts land as fast as the caller can make them, with the
// post's exchange made here to see what each replaced: every post is
// either replaced, taken by the worker or still pending at the end, so a
// post landing while the worker takes the one before it is never wiped.
void XferOrders::PostsWithoutTake(const OrderCase& c)
{
    int32_t in = PrepareInput(c.size, c.size);
    ASSERT_EQ(BoardThreadStart(in, nullptr), 0);
    BoardSlot& s = g_BoardSlots[in];
    constexpr int kRounds = 200;
    std::vector<std::vector<uint8_t>> pool(2 * kRounds, std::vector<uint8_t>(c.size, kFill));
    for (int n = 0; n < kRounds; n++) {
        void* first = pool[2 * n].data();
        void* second = pool[2 * n + 1].data();
        ASSERT_EQ(BoardRead(in, &first, c.size, 0), 0);
        ASSERT_EQ(BoardRead(in, &second, c.size, 0), 0);
        ASSERT_TRUE(WaitOnHost([&] { return BoardRead(in, &first, c.size, 1) == c.size; }));
        PlatLockEnter(&s.lock);
        bool inRotation = s.userBuf[0] == pool[2 * n + 1].data() ||
                          s.userBuf[1] == pool[2 * n + 1].data();
        PlatLockLeave(&s.lock);
        ASSERT_TRUE(inRotation) << "round " << n << ": the second post was never taken";
    }

    uint32_t takenBefore = s.blockCount - static_cast<uint32_t>(s.missCount);
    uint32_t blocksBefore = Blocks(in);
    std::atomic_ref<void*> pending(s.pendingBuf);
    long posts = 0;
    long replaced = 0;
    while (Blocks(in) < blocksBefore + 3000) {
        for (int i = 0; i < 4096; i++) {
            void* prev = pending.exchange(pool[posts % 4].data());
            posts++;
            for (int k = 0; k < 4; k++)
                replaced += prev == pool[k].data();
        }
    }
    ASSERT_TRUE(EndWorker());
    ASSERT_EQ(BoardThreadStop(in, nullptr), 0);
    EXPECT_EQ(s.hThread, nullptr);
    long taken = static_cast<long>(s.blockCount - static_cast<uint32_t>(s.missCount) - takenBefore);
    long left = s.pendingBuf ? 1 : 0;
    EXPECT_EQ(replaced + taken + left, posts) << "posts wiped without a take";
    EXPECT_GT(taken, 0);
}

// An output worker over four blocks while the DMA holds still (stream
// running, unit not started): it fills the four blocks and waits, never
// lapping blocks the DMA has not sent.
// The worker runs on the test thread for exact counts; its 41st poll
// finds the stream ended.
void XferOrders::ShortOutputRing(const OrderCase& c)
{
    int32_t out = Open(kTrdOut0, kDirOut, XFER_THREAD);
    SetBuffers(out, c.size, user);
    std::memset(user[0].data(), 0x11, user[0].size());
    std::memset(user[1].data(), 0x22, user[1].size());
    StreamAllocArgs a = {nullptr, c.count, c.size};
    ASSERT_EQ(BoardStreamAlloc(out, &a), 0);
    VokStreamStart cyc = {1};
    ASSERT_EQ(VOK_ctrl(g_BoardSlots[out].hStream, 1, STREAM_START, &cyc), 0);
    sim::Fault end = StreamStateFault(kVokStreamEnded, 1, 40);
    end.skipModel = false;
    sim::InjectFault(end);
    StreamWorker(&g_BoardSlots[out]);
    const BoardSlot& s = g_BoardSlots[out];
    VokStreamState st = {0, 0, 0, 0, 0};
    VOK_ctrl(s.hStream, 0, STREAM_STATE, &st);
    EXPECT_EQ(st.state, kVokStreamRunning);
    EXPECT_EQ(st.blocksDone, 0u);
    EXPECT_EQ(s.blockCount, static_cast<uint32_t>(c.count));
    EXPECT_EQ(static_cast<uint32_t>(s.missCount), s.blockCount);
    for (int r = 0; r < c.count; r++) {
        const uint8_t* b = static_cast<const uint8_t*>(a.blocks[r]);
        EXPECT_EQ(b[0], r % 2 ? 0x22 : 0x11) << r;
        EXPECT_EQ(b[c.size - 1], r % 2 ? 0x22 : 0x11) << r;
    }
}

// No thread: the start is undone (stream and unit stopped, blocks freed)
// before DEVERR_FAIL, and the next start works.
void XferOrders::CreateFails(const OrderCase& c)
{
    int32_t in = PrepareInput(c.size, c.size);
    PlatThreadFailCreates(1);
    sim::TraceOn(true);
    EXPECT_EQ(BoardThreadStart(in, nullptr), DEVERR_FAIL);
    const BoardSlot& s = g_BoardSlots[in];
    ExpectStopped(in);
    EXPECT_EQ(s.blockCount, 0u);
    VokStreamState st = {0, 0, 0, 0, 0};
    VOK_ctrl(s.hStream, 0, STREAM_STATE, &st);
    EXPECT_NE(st.state, kVokStreamRunning);
    std::vector<uint32_t> codes = CtrlCodes();
    auto stop = std::find(codes.begin(), codes.end(), STREAM_STOP);
    EXPECT_NE(stop, codes.end());
    EXPECT_NE(std::find(stop, codes.end(), STREAM_FREE), codes.end()) << "blocks not freed";

    ASSERT_EQ(BoardThreadStart(in, nullptr), 0);
    EXPECT_NE(s.hThread, nullptr);
    EXPECT_TRUE(WaitBlocks(in, 2));
    EXPECT_TRUE(EndWorker());
    EXPECT_EQ(BoardThreadStop(in, nullptr), 0);
}

// The status words are read while the worker's polls rewrite them, until
// eight blocks are done: the stream runs, and its count of blocks done
// never goes back.
void XferOrders::StateUnderWorker(const OrderCase& c)
{
    int32_t in = PrepareInput(c.size, c.size);
    ASSERT_EQ(BoardThreadStart(in, nullptr), 0);
    uint32_t last = 0;
    for (long n = 0; n < 100000000L && last < 8; n++) {
        StreamStateArgs st;
        ASSERT_EQ(BoardStreamState(in, &st), 0);
        ASSERT_EQ(st.status[2], kVokStreamRunning) << n;
        ASSERT_GE(st.status[0], last) << n;
        last = st.status[0];
    }
    EXPECT_GE(last, 8u);
    ASSERT_TRUE(EndWorker());
    ASSERT_EQ(BoardThreadStop(in, nullptr), 0);
    ExpectStopped(in);
}

TEST_P(XferOrders, WorkerTouchesOnlyMemoryTheSlotHolds)
{
    const OrderCase& c = GetParam();
    switch (c.order) {
    case Order::AllocUnderWorker: AllocUnderWorker(c); break;
    case Order::StartOverSmaller: StartOverSmaller(c); break;
    case Order::SetBufsAfterStart: SetBufsAfterStart(c); break;
    case Order::PostsWithoutTake: PostsWithoutTake(c); break;
    case Order::ShortOutputRing: ShortOutputRing(c); break;
    case Order::CreateFails: CreateFails(c); break;
    case Order::StateUnderWorker: StateUnderWorker(c); break;
    }
}

INSTANTIATE_TEST_SUITE_P(Orders, XferOrders, ::testing::ValuesIn(kOrders), CaseName<OrderCase>);

} // namespace

// Worker thread of the thread-buffered mode and the caller's side of its
// two-word hand-off.
//
// The worker keeps a cyclic stream running over a ring of library blocks
// and copies each completed block into the user buffer of its turn (input)
// or each user buffer into the next block (output). The caller posts a
// buffer in pendingBuf and takes back doneBuf:
//   worker: takes the post by exchanging a mark into pendingBuf, stores
//   doneBuf, then clears its mark with a release (a post that came in the
//   meantime stays);
//   caller: an acquire load of pendingBuf that finds null, then doneBuf;
//   the post and the hand-out are atomic exchanges.
// The worker copies only into and out of the blocks the slot holds, never
// more than both a block and a user buffer hold.
#include <atomic>
#include <cstring>

#include "board/board.h"
#include "board/vok.h"
#include "platform/clock.h"
#include "platform/thread.h"

namespace {

// A post-and-take reads pendingBuf with a yield every 4096 reads up to
// this many reads (well under a millisecond), then naps this long between
// readings.
constexpr uint32_t kYieldPolls = 64 * 4096;
constexpr uint64_t kNapNs = 100000;

// What pendingBuf holds while the worker takes a post: neither null (so the
// caller does not yet read doneBuf) nor any buffer of the caller's.
char g_TakingMark;

void* TakingMark() { return &g_TakingMark; }

std::atomic_ref<void*> Pending(BoardSlot& s) { return std::atomic_ref<void*>(s.pendingBuf); }
std::atomic_ref<void*> Done(BoardSlot& s) { return std::atomic_ref<void*>(s.doneBuf); }

// Under the lock. An output worker runs ahead of the DMA by at most the
// blocks its ring has.
bool BlockReady(const BoardSlot& s, uint32_t done)
{
    if (s.dir == kDirIn)
        return s.blockCount < done;
    if (s.dir == kDirOut) {
        int32_t ring = kWorkerRing;
        if (s.blockArray && s.ringBlocks < ring)
            ring = s.ringBlocks;
        return s.blockCount < done + static_cast<uint32_t>(ring);
    }
    return true;
}

// Under the lock: a posted buffer goes into rotation in u's place and u
// becomes doneBuf; without a post the block counts as a miss. The post is
// taken with one exchange, so that a post landing meanwhile is never wiped;
// the mark is cleared after doneBuf is stored (release), and a post that
// came after the take stays pending. True when a post was taken.
bool HandOff(BoardSlot& s, uint32_t turn, void* u)
{
    void* posted = Pending(s).load(std::memory_order_acquire);
    if (posted && g_BoardWorkerSawPost)
        g_BoardWorkerSawPost(&s);
    if (posted)
        posted = Pending(s).exchange(TakingMark(), std::memory_order_acq_rel);
    if (posted) {
        Done(s).store(u, std::memory_order_relaxed);
        s.userBuf[turn] = posted;
    } else {
        s.missCount += 1;
    }
    void* mark = TakingMark();
    Pending(s).compare_exchange_strong(mark, nullptr, std::memory_order_release,
                                       std::memory_order_relaxed);
    return posted != nullptr;
}

enum class Take {
    Done,  // a block was processed
    Taken, // a block was processed and took the caller's post
    Wait,  // nothing to do at this poll
    End,   // the blocks are gone: the worker ends
};

// One block under the slot's lock: the copy, the count and the hand-off.
// The copy never moves more than both the user buffer and the block hold.
Take TakeBlock(BoardSlot& s, uint32_t done, int* r)
{
    PlatLockEnter(&s.lock);
    if (!BlockReady(s, done)) {
        PlatLockLeave(&s.lock);
        return Take::Wait;
    }
    int32_t ring = s.ringBlocks < kWorkerRing ? s.ringBlocks : kWorkerRing;
    if (!s.blockArray || ring <= 0) {
        // An allocation that is replacing the array: the old blocks may be
        // gone already, the new ones are not there yet.
        Take t = s.ringSwap ? Take::Wait : Take::End;
        PlatLockLeave(&s.lock);
        return t;
    }
    // An allocation under the worker may have shrunk the array.
    if (*r >= ring)
        *r = 0;

    uint32_t turn = s.blockCount % 2;
    void* u = s.userBuf[turn];
    void* block = s.blockArray[*r];
    int32_t bytes = s.bufSize < s.ringBytes ? s.bufSize : s.ringBytes;
    if (u && block && bytes > 0) {
        if (s.dir == kDirIn)
            std::memcpy(u, block, static_cast<size_t>(bytes));
        else if (s.dir == kDirOut)
            std::memcpy(block, u, static_cast<size_t>(bytes));
    }
    s.blockCount += 1;
    const bool taken = HandOff(s, turn, u);
    PlatLockLeave(&s.lock);
    *r = (*r + 1) % ring;
    return taken ? Take::Taken : Take::Done;
}

} // namespace

void (*g_BoardWorkerSawPost)(BoardSlot* slot) = nullptr;

// TRDCMD_SET_THREAD_BUFS: meant for a slot without a worker; it takes the
// lock all the same, so that a worker already running reads either the
// old pair and size or the new ones.
int32_t BoardSetThreadBufs(int32_t index, void* arg)
{
    BoardSlot& s = g_BoardSlots[index];
    const ThreadBufsArgs* a = static_cast<const ThreadBufsArgs*>(arg);
    PlatLockEnter(&s.lock);
    s.userBuf[0] = a->buf0;
    s.userBuf[1] = a->buf1;
    s.bufSize = a->bufSize;
    PlatLockLeave(&s.lock);
    return DEV_OK;
}

// TRDCMD_THREAD_START: a cyclic stream over kWorkerRing library blocks and
// a worker on it. The stream's set-up is not examined: a worker without a
// running stream ends at its first poll. -1 while a worker handle is held.
// A thread that cannot be created leaves nothing running: the stream and
// the unit are stopped and the blocks freed before DEVERR_FAIL.
int32_t BoardThreadStart(int32_t index, void*)
{
    BoardSlot& s = g_BoardSlots[index];
    if (s.hThread)
        return -1;
    StreamAllocArgs alloc = {nullptr, kWorkerRing, s.bufSize};
    BoardStreamAlloc(index, &alloc);
    uint32_t cycle = 1;
    BoardStreamStart(index, &cycle);
    s.blockCount = 0;
    s.missCount = 0;
    s.hThread = PlatThreadCreate(StreamWorker, &s);
    if (s.hThread)
        return DEV_OK;
    BoardStreamStop(index, nullptr);
    BoardStreamFree(index, nullptr);
    return DEVERR_FAIL;
}

// TRDCMD_THREAD_STOP: the stopped stream (and unit) ends the worker at its
// next poll; after its end the blocks are freed.
int32_t BoardThreadStop(int32_t index, void*)
{
    BoardSlot& s = g_BoardSlots[index];
    BoardStreamStop(index, nullptr);
    PlatThreadJoin(s.hThread);
    s.hThread = nullptr;
    BoardStreamFree(index, nullptr);
    return DEV_OK;
}

// TRDCMD_THREAD_COUNTS: {blockCount, missCount, 0, 0}.
int32_t BoardThreadCounts(int32_t index, void* arg)
{
    BoardSlot& s = g_BoardSlots[index];
    uint32_t* out = static_cast<uint32_t*>(arg);
    PlatLockEnter(&s.lock);
    out[0] = s.blockCount;
    out[1] = static_cast<uint32_t>(s.missCount);
    PlatLockLeave(&s.lock);
    out[2] = 0;
    out[3] = 0;
    return DEV_OK;
}

// The worker: polls the stream state (telling the library it is the
// worker) and processes every block that is ready, until the stream leaves
// the running state or its blocks are freed.
void StreamWorker(void* slot)
{
    BoardSlot& s = *static_cast<BoardSlot*>(slot);
    int32_t h = BoardStreamHandle(s);
    if (h <= 0)
        return;
    int r = 0;
    for (;;) {
        VokStreamState st = {0, 0, 0, 0, 1};
        VOK_ctrl(h, 1, STREAM_STATE, &st);
        if (st.state != kVokStreamRunning)
            return;
        const Take t = TakeBlock(s, st.blocksDone, &r);
        if (t == Take::End)
            return;
        // The caller spins until its post is taken: where both share one
        // processor (a busy or a single-core machine), it sees its buffer
        // now rather than at the end of this thread's time slice.
        if (t == Take::Taken)
            PlatThreadYield();
        h = BoardStreamHandle(s);
    }
}

// Thread-buffered transfer. wait 0 posts the buffer at data; -1 posts it
// and, once the worker has taken it, hands back the buffer the worker has
// just used; any other wait only takes: bufSize, or 0 while the post has
// not been taken. The wait of a post-and-take gives up with DEVERR_TIMEOUT
// after kHandoffWaitMs of the host's time; the post is then withdrawn if
// the worker has still not taken it.
int32_t ThreadBufTransfer(int32_t index, void** data, int32_t wait)
{
    BoardSlot& s = g_BoardSlots[index];
    std::atomic_ref<void*> word(*data);
    if (wait == 0 || wait == -1) {
        void* buf = word.load(std::memory_order_relaxed);
        Pending(s).exchange(buf, std::memory_order_acq_rel);
        if (wait == 0)
            return 0;
        uint32_t polls = 0;
        uint64_t since = 0; // the host's time at the first yield
        while (Pending(s).load(std::memory_order_acquire) != nullptr) {
            // On a busy machine the worker may be waiting for this very
            // processor: let it run now and then, by a yield at first and
            // then by a nap, since a yield does not always let a thread in
            // that the scheduler holds back. The bound is the host's time,
            // not a count of reads: a worker starved by other work is
            // late, not gone.
            if ((++polls & 0xFFF) != 0)
                continue;
            if (polls < kYieldPolls)
                PlatThreadYield();
            else
                PlatSleepNs(kNapNs);
            // A post taken at once, as a running worker takes it, reads
            // no clock.
            const uint64_t now = PlatClockNs();
            if (polls == 0x1000)
                since = now;
            else if (now - since >= kHandoffWaitMs * 1000000ull) {
                // Under the lock the worker cannot be half-way through
                // taking it: either it is still pending and goes back to
                // the caller, or it was taken and the hand-out goes on.
                PlatLockEnter(&s.lock);
                bool withdrawn = Pending(s).load(std::memory_order_acquire) == buf;
                if (withdrawn)
                    Pending(s).store(nullptr, std::memory_order_relaxed);
                PlatLockLeave(&s.lock);
                if (withdrawn)
                    return DEVERR_TIMEOUT;
                break;
            }
        }
    } else if (Pending(s).load(std::memory_order_acquire) != nullptr) {
        return 0;
    }
    word.exchange(Done(s).load(std::memory_order_relaxed), std::memory_order_acq_rel);
    return s.bufSize;
}

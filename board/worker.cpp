// Worker thread of the thread-buffered mode and the caller's side of its
// two-word hand-off.
//
// The worker keeps a cyclic stream running over a ring of library blocks
// and copies each completed block into the user buffer of its turn (input)
// or each user buffer into the next block (output). The caller posts a
// buffer in pendingBuf and takes back doneBuf:
//   worker: stores doneBuf, then clears pendingBuf with a release store;
//   caller: an acquire load of pendingBuf that finds null, then doneBuf;
//   the post and the hand-out are atomic exchanges.
#include <atomic>
#include <cstring>

#include "board/board.h"
#include "board/vok.h"
#include "platform/thread.h"

namespace {

std::atomic_ref<void*> Pending(BoardSlot& s) { return std::atomic_ref<void*>(s.pendingBuf); }
std::atomic_ref<void*> Done(BoardSlot& s) { return std::atomic_ref<void*>(s.doneBuf); }

bool BlockReady(const BoardSlot& s, uint32_t done)
{
    if (s.dir == kDirIn)
        return s.blockCount < done;
    if (s.dir == kDirOut)
        return s.blockCount < done + static_cast<uint32_t>(kWorkerRing);
    return true;
}

// One block under the slot's lock: the copy, the count and the hand-off.
// False when the blocks are gone and the worker must end.
bool TakeBlock(BoardSlot& s, int* r)
{
    PlatLockEnter(&s.lock);
    int32_t ring = s.ringBlocks < kWorkerRing ? s.ringBlocks : kWorkerRing;
    if (!s.blockArray || ring <= 0) {
        PlatLockLeave(&s.lock);
        return false;
    }
    // An allocation under the worker may have shrunk the array.
    if (*r >= ring)
        *r = 0;

    uint32_t turn = s.blockCount % 2;
    void* u = s.userBuf[turn];
    void* block = s.blockArray[*r];
    if (u && block && s.bufSize > 0) {
        if (s.dir == kDirIn)
            std::memcpy(u, block, static_cast<size_t>(s.bufSize));
        else if (s.dir == kDirOut)
            std::memcpy(block, u, static_cast<size_t>(s.bufSize));
    }
    s.blockCount += 1;

    void* posted = Pending(s).load(std::memory_order_acquire);
    if (posted) {
        Done(s).store(u, std::memory_order_relaxed);
        s.userBuf[turn] = posted;
        Pending(s).store(nullptr, std::memory_order_release);
    } else {
        s.missCount += 1;
    }
    PlatLockLeave(&s.lock);
    *r = (*r + 1) % ring;
    return true;
}

} // namespace

// TRDCMD_SET_THREAD_BUFS: issued while no worker runs.
int32_t BoardSetThreadBufs(int32_t index, void* arg)
{
    BoardSlot& s = g_BoardSlots[index];
    const ThreadBufsArgs* a = static_cast<const ThreadBufsArgs*>(arg);
    s.userBuf[0] = a->buf0;
    s.userBuf[1] = a->buf1;
    s.bufSize = a->bufSize;
    return DEV_OK;
}

// TRDCMD_THREAD_START: a cyclic stream over kWorkerRing library blocks and
// a worker on it. The stream's set-up is not examined: a worker without a
// running stream ends at its first poll. -1 while a worker handle is held.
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
    return s.hThread ? DEV_OK : DEVERR_FAIL;
}

// TRDCMD_THREAD_STOP: the stopped stream ends the worker at its next poll;
// after its end the blocks are freed.
int32_t BoardThreadStop(int32_t index, void*)
{
    BoardSlot& s = g_BoardSlots[index];
    int32_t h = BoardStreamHandle(s);
    if (h > 0) {
        VOK_ctrl(h, 1, STREAM_STOP, nullptr);
        BoardUnitStop(index);
    }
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
        if (BlockReady(s, st.blocksDone) && !TakeBlock(s, &r))
            return;
        h = BoardStreamHandle(s);
    }
}

// Thread-buffered transfer. wait 0 posts the buffer at data; -1 posts it
// and, once the worker has taken it, hands back the buffer the worker has
// just used; any other wait only takes: bufSize, or 0 while the post has
// not been taken. The wait of a post-and-take gives up with DEVERR_TIMEOUT
// after kHandoffPollLimit reads; the post is then withdrawn if the worker
// has still not taken it.
int32_t ThreadBufTransfer(int32_t index, void** data, int32_t wait)
{
    BoardSlot& s = g_BoardSlots[index];
    std::atomic_ref<void*> word(*data);
    if (wait == 0 || wait == -1) {
        void* buf = word.load(std::memory_order_relaxed);
        Pending(s).exchange(buf, std::memory_order_acq_rel);
        if (wait == 0)
            return 0;
        int32_t polls = 0;
        while (Pending(s).load(std::memory_order_acquire) != nullptr) {
            if (++polls >= kHandoffPollLimit) {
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

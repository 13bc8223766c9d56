// Stream commands of the stream command table and the interrupt events.
//
// A unit's stream service is captured the first time it is needed and kept
// until the board slot is closed. TRDCMD_STREAM_ALLOC sets up a stream of
// library blocks whose address array the board layer allocates; the worker
// of the thread-buffered mode reads that array under the slot's lock, so
// every write of blockArray, ringBlocks, ringBytes and streamInfo here
// holds it too.
#include <atomic>
#include <cstdlib>

#include "board/board.h"
#include "board/vok.h"
#include "platform/event.h"

namespace {

// One of the library's status words: the DMA engine (on the simulated
// board, another thread's library call) rewrites them at any time.
uint32_t StatusWord(BoardSlot& s, int word)
{
    return std::atomic_ref<uint32_t>(s.streamInfo[word]).load(std::memory_order_relaxed);
}

} // namespace

// TRDCMD_STREAM_ALLOC: count blocks of blockSize bytes provided by the
// library; the address array goes back in the record's blocks word.
int32_t BoardStreamAlloc(int32_t index, void* arg)
{
    BoardSlot& s = g_BoardSlots[index];
    StreamAllocArgs* a = static_cast<StreamAllocArgs*>(arg);
    if (a->count < 0)
        return DEVERR_PARAM;
    int32_t h = BoardStreamHandle(s);
    if (h <= 0) {
        h = BoardCaptureStream(index);
        if (h <= 0)
            return h;
    }

    void** blocks = static_cast<void**>(std::calloc(a->count > 0 ? a->count : 1, sizeof(void*)));
    if (!blocks)
        return DEVERR_FAIL;
    // The library's call may free the blocks of the array the slot holds
    // now, so the worker is kept off them first: while the array is
    // detached it waits, and afterwards it finds the new one. A refused
    // allocation hands the old array back.
    PlatLockEnter(&s.lock);
    void** old = s.blockArray;
    int32_t oldCount = s.ringBlocks;
    int32_t oldBytes = s.ringBytes;
    uint32_t* oldInfo = s.streamInfo;
    s.blockArray = nullptr;
    s.ringBlocks = 0;
    s.ringBytes = 0;
    s.streamInfo = nullptr;
    s.ringSwap = 1;
    PlatLockLeave(&s.lock);

    VokStreamAlloc alloc = {static_cast<uint32_t>(s.dir), kVokKindLibraryBlocks,
                            static_cast<uint32_t>(a->count),
                            static_cast<uint32_t>(a->blockSize), blocks, nullptr};
    bool refused = VOK_ctrl(h, 1, STREAM_ALLOC, &alloc) < 0;

    PlatLockEnter(&s.lock);
    if (refused) {
        s.blockArray = old;
        s.ringBlocks = oldCount;
        s.ringBytes = oldBytes;
        s.streamInfo = oldInfo;
    } else {
        s.blockArray = alloc.blockArray;
        s.ringBlocks = a->count;
        s.ringBytes = a->blockSize;
        s.streamInfo = alloc.status;
    }
    s.ringSwap = 0;
    PlatLockLeave(&s.lock);
    if (refused) {
        std::free(blocks);
        return DEVERR_CAPTURE;
    }
    // The array that the new allocation replaced goes: the library's blocks
    // behind it belonged to the stream that this call has replaced.
    if (old && old != alloc.blockArray)
        std::free(old);

    VokStreamSource src = {static_cast<uint32_t>(s.trd)};
    VOK_ctrl(h, 0, STREAM_SET_SOURCE, &src);
    a->blocks = s.blockArray;
    return DEV_OK;
}

// TRDCMD_STREAM_FREE: the block array goes; the stream service stays captured.
int32_t BoardStreamFree(int32_t index, void*)
{
    BoardSlot& s = g_BoardSlots[index];
    int32_t h = BoardStreamHandle(s);
    if (h <= 0)
        return DEVERR_NOSTREAM;
    PlatLockEnter(&s.lock);
    s.streamInfo = nullptr;
    void** old = s.blockArray;
    s.blockArray = nullptr;
    s.ringBlocks = 0;
    PlatLockLeave(&s.lock);
    std::free(old);
    VOK_ctrl(h, 0, STREAM_FREE, nullptr);
    return DEV_OK;
}

// TRDCMD_STREAM_START: the unit is stopped and its FIFO emptied before the
// stream starts, and started after it; a null record cycles.
int32_t BoardStreamStart(int32_t index, void* arg)
{
    BoardSlot& s = g_BoardSlots[index];
    int32_t h = BoardStreamHandle(s);
    if (h <= 0)
        return DEVERR_NOSTREAM;
    BoardUnitStop(index);
    BoardUnitFifoReset(index);
    VokStreamStart start = {arg ? *static_cast<uint32_t*>(arg) : 1u};
    if (VOK_ctrl(h, 1, STREAM_START, &start) < 0)
        return DEVERR_CAPTURE;
    BoardUnitStart(index);
    return DEV_OK;
}

// TRDCMD_STREAM_STOP
int32_t BoardStreamStop(int32_t index, void*)
{
    int32_t h = BoardStreamHandle(g_BoardSlots[index]);
    if (h <= 0)
        return DEVERR_NOSTREAM;
    VOK_ctrl(h, 1, STREAM_STOP, nullptr);
    BoardUnitStop(index);
    return DEV_OK;
}

// TRDCMD_STREAM_STATE: the block array, then the library's status words
// 1, 2, 4, 3. The block array word is written even without a stream.
int32_t BoardStreamState(int32_t index, void* arg)
{
    BoardSlot& s = g_BoardSlots[index];
    StreamStateArgs* out = static_cast<StreamStateArgs*>(arg);
    out->blocks = s.blockArray;
    for (uint32_t& w : out->status)
        w = 0;
    if (BoardStreamHandle(s) <= 0)
        return DEVERR_NOSTREAM;
    PlatLockEnter(&s.lock);
    if (s.streamInfo) {
        out->status[0] = StatusWord(s, 0);
        out->status[1] = StatusWord(s, 1);
        out->status[2] = StatusWord(s, 3);
        out->status[3] = StatusWord(s, 2);
    }
    PlatLockLeave(&s.lock);
    return DEV_OK;
}

// TRDCMD_STREAM_QUERY: four words of 0.
int32_t BoardStreamQuery(int32_t, void* arg)
{
    uint32_t* out = static_cast<uint32_t*>(arg);
    for (int i = 0; i < 4; i++)
        out[i] = 0;
    return DEV_OK;
}

// TRDCMD_IRQ_ENABLE: ties the unit's interrupt to a new event. An event
// the library refuses is closed again and hEvent keeps its value.
int32_t BoardIrqEnable(int32_t index, void* arg)
{
    BoardSlot& s = g_BoardSlots[index];
    IrqEventArgs* a = static_cast<IrqEventArgs*>(arg);
    PlatEvent ev = PlatEventCreate();
    VokIrqRequest req = {static_cast<uint32_t>(s.trd), a->irqParam1, a->irqParam2, ev};
    if (VOK_ctrl(s.hReg, 0, REG_IRQ_ENABLE, &req) > 0)
        a->hEvent = ev;
    else
        PlatEventClose(ev);
    return DEV_OK;
}

// TRDCMD_IRQ_DISABLE: unties the interrupt and closes the event. The
// record's handle is cleared so that a later wait cannot reach the closed
// event.
int32_t BoardIrqDisable(int32_t index, void* arg)
{
    BoardSlot& s = g_BoardSlots[index];
    IrqEventArgs* a = static_cast<IrqEventArgs*>(arg);
    VokIrqRequest req = {static_cast<uint32_t>(s.trd), 0, 0, nullptr};
    VOK_ctrl(s.hReg, 0, REG_IRQ_DISABLE, &req);
    PlatEventClose(a->hEvent);
    a->hEvent = nullptr;
    return DEV_OK;
}

// TRDCMD_IRQ_WAIT: the platform's wait result, unchanged.
int32_t BoardIrqWait(int32_t, void* arg)
{
    IrqEventArgs* a = static_cast<IrqEventArgs*>(arg);
    return PlatEventWait(a->hEvent, a->timeout);
}

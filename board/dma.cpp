// DMA stream path: the capture of a stream service for a unit and the DMA
// transfer of transfer mode 0, which moves one block straight between the
// unit and the caller's buffer.
//
// A start (wait 0) sets up a one-pass stream over the caller's buffer and
// returns while the board moves the data; a collect (any other wait) asks
// the stream's state and, once it has ended, stops and frees it and returns
// the size. Waits without a limit are bounded by kDmaWaitLimitMs so that a
// board that never ends a stream cannot hang the caller.
#include <atomic>
#include <cstring>

#include "board/board.h"
#include "board/vok.h"

namespace {

constexpr int kServiceRows = 32; // rows of VOK_serviceList

// The one-element block address array of each slot's DMA transfer. It
// lives here rather than on the stack because the board may read it for as
// long as the transfer runs.
void* g_DmaBlock[kBoardSlots];

bool VokFailed(int32_t result)
{
    return (static_cast<uint32_t>(result) & kVokFailMask) != 0;
}

// STREAM_WAIT_END with a time-out; true when the stream has ended.
bool WaitEnd(int32_t h, int32_t timeoutMs)
{
    VokStreamWait w = {timeoutMs};
    return !VokFailed(VOK_ctrl(h, 0, STREAM_WAIT_END, &w));
}

void StopAndFree(int32_t h)
{
    VOK_ctrl(h, 0, STREAM_STOP, nullptr);
    VOK_ctrl(h, 0, STREAM_FREE, nullptr);
}

} // namespace

// Captures the first stream service that serves the unit's direction and
// records it in hStream. A capture that leaves the word nonzero belongs to
// another board handle: it is released and the next row is tried.
int32_t BoardCaptureStream(int32_t index)
{
    BoardSlot& s = g_BoardSlots[index];
    if (BoardStreamHandle(s) > 0)
        return DEVERR_BUSY;

    ServiceEntry list[kServiceRows];
    std::memset(list, 0, sizeof(list));
    int32_t count = 0;
    VOK_serviceList(s.hBoard, 1, list, kServiceRows, &count);
    if (count <= 0)
        return DEVERR_CAPTURE;
    if (count > kServiceRows)
        count = kServiceRows;

    uint32_t wanted = 0;
    if (s.dir == kDirIn)
        wanted = kVokAttrInput;
    else if (s.dir == kDirOut)
        wanted = kVokAttrOutput;
    if (wanted == 0)
        return DEVERR_CAPTURE;

    for (int32_t i = 0; i < count; i++) {
        uint32_t attr = list[i].attributes;
        if (!(attr & kVokAttrStream) || !(attr & wanted))
            continue;
        char name[sizeof(list[i].name) + 1];
        std::memcpy(name, list[i].name, sizeof(list[i].name));
        name[sizeof(list[i].name)] = '\0';

        int32_t word = 0;
        int32_t h = VOK_capture(s.hBoard, 1, &word, name, 0);
        if (word != 0) {
            VOK_release(h, 0);
            continue;
        }
        if (h < 0)
            continue;
        if (h == 0)
            return DEVERR_CAPTURE;
        std::atomic_ref<int32_t>(s.hStream).exchange(h);
        return h;
    }
    return DEVERR_CAPTURE;
}

// One DMA transfer of size bytes between the unit and the buffer whose
// address is the word at data. wait 0 starts, -1 starts and waits for the
// end (returning 0), any other value collects: size once the transfer has
// ended, 0 while it runs. -1 when no stream service can be captured.
int32_t DmaTransfer(int32_t index, void** data, int32_t size, int32_t wait)
{
    BoardSlot& s = g_BoardSlots[index];
    int32_t h = BoardStreamHandle(s);
    if (h <= 0) {
        h = BoardCaptureStream(index);
        if (h <= 0)
            return -1;
    }

    VokStreamState st = {0, 0, 0, 0, 0};
    VOK_ctrl(h, 0, STREAM_STATE, &st);

    if (wait != kWaitStart && wait != kWaitEnd) {
        if (st.state != kVokStreamEnded && !WaitEnd(h, wait))
            return 0;
        StopAndFree(h);
        return size;
    }

    // An earlier transfer still runs: it must end before its stream is
    // replaced, or the board would go on writing into the old buffer.
    if (st.state == kVokStreamRunning && !WaitEnd(h, kDmaWaitLimitMs))
        return DEVERR_TIMEOUT;

    g_DmaBlock[index] = *data;
    VokStreamAlloc alloc = {static_cast<uint32_t>(s.dir), kVokKindUserBlocks, 1,
                            static_cast<uint32_t>(size), &g_DmaBlock[index], nullptr};
    if (VokFailed(VOK_ctrl(h, 0, STREAM_ALLOC, &alloc)))
        return DEVERR_FAIL;
    VokStreamSource src = {static_cast<uint32_t>(s.trd)};
    if (VokFailed(VOK_ctrl(h, 0, STREAM_SET_SOURCE, &src)))
        return DEVERR_FAIL;
    VokStreamStart start = {0};
    if (VokFailed(VOK_ctrl(h, 0, STREAM_START, &start)))
        return DEVERR_FAIL;

    if (wait == kWaitEnd) {
        bool ended = WaitEnd(h, kDmaWaitLimitMs);
        // Stopped and freed either way, so that nothing moves into the
        // buffer after the caller has it back.
        StopAndFree(h);
        if (!ended)
            return DEVERR_TIMEOUT;
    }
    return 0;
}

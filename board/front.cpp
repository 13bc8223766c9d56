// Read and write fronts and the register FIFO path.
//
// The fronts choose the path by the unit's direction and transfer mode.
// The register FIFO path moves the data through the unit's data port in
// blocks of half a FIFO, each after a poll of the unit's status register.
#include <cstdint>

#include "board/board.h"
#include "board/unitregs.h"

namespace {

int32_t Front(int32_t index, void** data, int32_t size, int32_t wait, int32_t dir)
{
    BoardSlot& s = g_BoardSlots[index];
    if (s.dir != dir)
        return 0;
    switch (s.xferMode & 0xF) {
    case XFER_DMA:
        return DmaTransfer(index, data, size, wait);
    case XFER_REGFIFO:
        return PioTransfer(index, data, size);
    case XFER_THREAD:
        if (size < s.bufSize)
            return DEVERR_SIZE;
        return ThreadBufTransfer(index, data, wait);
    default:
        return DEVERR_FAIL;
    }
}

// Polls the status until the unit can give a block (input: the half-empty
// flag clear) or take one (output: the flag set), at most kPioPollLimit
// reads.
int32_t WaitFifo(int32_t index, const BoardSlot& s)
{
    return BoardPollDir(index, static_cast<uint32_t>(s.trd), kDirStatus, kStatusHalfEmpty,
                        s.dir != kDirIn, static_cast<uint32_t>(kPioPollLimit));
}

} // namespace

int32_t BoardRead(int32_t index, void** data, int32_t size, int32_t wait)
{
    return Front(index, data, size, wait, kDirIn);
}

int32_t BoardWrite(int32_t index, void** data, int32_t size, int32_t wait)
{
    return Front(index, data, size, wait, kDirOut);
}

// Moves size bytes, rounded down to whole words, between the buffer at data
// and the unit's data port in the unit's direction; returns size. A
// negative size, or a FIFO whose half holds no whole word, is refused with
// DEVERR_PARAM before the unit is touched; a unit that never becomes ready
// gives DEVERR_TIMEOUT.
int32_t PioTransfer(int32_t index, void** data, int32_t size)
{
    BoardSlot& s = g_BoardSlots[index];
    if (size < 0)
        return DEVERR_PARAM;
    int32_t chunk = 0;
    bool served = true;
    if (s.fifoWidth == 32)
        chunk = s.fifoSize / 2;
    else if (s.fifoWidth == 64)
        chunk = s.fifoSize;
    else
        served = false;
    if (served && chunk <= 0)
        return DEVERR_PARAM;

    BoardUnitStart(index);
    if (!served)
        return size;

    uint32_t trd = static_cast<uint32_t>(s.trd);
    uint32_t words = static_cast<uint32_t>(size) >> 2;
    uint8_t* cur = static_cast<uint8_t*>(*data);
    while (words > 0) {
        if (static_cast<uint32_t>(chunk) > words)
            chunk = static_cast<int32_t>(words);
        if (WaitFifo(index, s) != 0)
            return DEVERR_TIMEOUT;
        uint32_t bytes = static_cast<uint32_t>(chunk) * 4;
        if (s.dir == kDirIn)
            BoardReadDirBlock(index, trd, kDirData, cur, bytes);
        else
            BoardWriteDirBlock(index, trd, kDirData, cur, bytes);
        cur += bytes;
        words -= static_cast<uint32_t>(chunk);
    }
    return size;
}

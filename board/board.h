// Board access: the board slot table, the transfer fronts and paths, the
// stream and interrupt commands and the worker of the thread-buffered mode.
#pragma once

#include <atomic>
#include <cstdint>

#include "board/xfer.h"
#include "devmgr/status.h"
#include "platform/lock.h"

constexpr int kBoardSlots = 32;

// Unit directions as TRDCMD_ATTACH records them.
constexpr int32_t kDirNone = 0;
constexpr int32_t kDirIn = 1;
constexpr int32_t kDirOut = 2;

constexpr int kWorkerRing = 16; // blocks in the worker's ring

// Which board to open; a null selector opens LID 1.
struct BoardSelector {
    int32_t lid;          // logical board id, 0 for none
    uint32_t boardNumber; // 0 for none, else the word at byte 140 of its info
};

// One opened board with the one unit a device is bound to. Plain data: the
// table is cleared with memset; hStream is written by atomic exchange only.
struct BoardSlot {
    int32_t inUse;          // 1 while the record holds an opened board
    int32_t trd;            // TRD number of the bound unit
    int32_t dir;            // 1 input, 2 output, 0 neither
    int32_t reserved;       // reported by TRDCMD_GET_INFO only
    int32_t fifoSize;       // unit's indirect 0x104
    int32_t fifoWidth;      // low byte of the unit's indirect 0x105
    int32_t xferMode;       // XFER_DMA, XFER_REGFIFO, XFER_THREAD or 8
    int32_t hBoard;         // board handle of VOK_open
    int32_t hReg;           // service handle of "REG0"
    int32_t hStream;        // captured stream service; > 0 counts as captured
    PlatLock lock;          // guards the stream fields the worker shares
    void** blockArray;      // DMA block addresses of the allocated stream
    uint32_t* streamInfo;   // the library's four status words of the stream
    uint32_t clockTable[16];// clock values by the unit's register 3 bits 0-3
    void* hThread;          // running worker (a PlatThread), null when none
    void* userBuf[2];       // the two buffers in rotation
    int32_t bufSize;        // bytes of each user buffer and worker block
    void* doneBuf;          // buffer the worker last took out of rotation
    void* pendingBuf;       // buffer posted by the caller, not yet taken
    uint32_t blockCount;    // blocks processed since the worker's start
    int32_t missCount;      // blocks after which no buffer was pending
    int32_t ringBlocks;     // blocks in blockArray (keeps the worker inside it)
    int32_t ringBytes;      // bytes of each block in blockArray
    int32_t ringSwap;       // 1 while TRDCMD_STREAM_ALLOC replaces blockArray
};

extern BoardSlot g_BoardSlots[kBoardSlots];
extern int32_t g_BoardFirstUse;

// The unit number of the unit the slot is bound to.
inline uint32_t BoardUnit(int32_t index)
{
    return static_cast<uint32_t>(g_BoardSlots[index].trd);
}

// The slot's captured stream service as a reader sees it: the worker and
// the caller exchange hStream, so every read is an atomic load.
inline int32_t BoardStreamHandle(BoardSlot& s)
{
    return std::atomic_ref<int32_t>(s.hStream).load(std::memory_order_acquire);
}

// Board slot table.
int32_t BoardOpen(const BoardSelector* selector, int32_t mode);
int32_t BoardClose(int32_t index);

// Register access on the slot's "REG0" service; the library's status of an
// access is returned but callers do not examine it.
uint32_t BoardReadDir(int32_t index, uint32_t trd, uint32_t reg);
uint32_t BoardReadInd(int32_t index, uint32_t trd, uint32_t reg);
int32_t BoardWriteDir(int32_t index, uint32_t trd, uint32_t reg, uint32_t val);
int32_t BoardWriteInd(int32_t index, uint32_t trd, uint32_t reg, uint32_t val);
int32_t BoardReadDirBlock(int32_t index, uint32_t trd, uint32_t reg, void* buf, uint32_t bytes);
int32_t BoardWriteDirBlock(int32_t index, uint32_t trd, uint32_t reg, const void* buf, uint32_t bytes);
// count single writes of one direct register, the words in order: the same
// accesses as count calls of BoardWriteDir, made without a call each.
void BoardWriteDirWords(int32_t index, uint32_t trd, uint32_t reg, const uint32_t* words,
                        uint32_t count);

// The one wait on a unit's register: reads it until the bits of mask show
// set (any of them 1) or clear (all 0), at most limit reads. 0 once they
// do; DEVERR_TIMEOUT after limit reads that did not show it (no read at all
// for a limit of 0).
int32_t BoardPollDir(int32_t index, uint32_t trd, uint32_t reg, uint32_t mask, bool set,
                     uint32_t limit);
int32_t BoardPollInd(int32_t index, uint32_t trd, uint32_t reg, uint32_t mask, bool set,
                     uint32_t limit);

// Control register (indirect 0) of a unit: one read, only the named bits
// change; a pulse writes the bits as 1 and then as 0, both from the one read.
void BoardCtrlChange(int32_t index, uint32_t trd, uint32_t clear, uint32_t set);
void BoardCtrlPulse(int32_t index, uint32_t trd, uint32_t bits);
// Control register of the slot's unit: one read, only the named bits change.
void BoardUnitStart(int32_t index);     // bit 5 := 1
void BoardUnitStop(int32_t index);      // bit 5 := 0
void BoardUnitFifoReset(int32_t index); // bit 1 := 1, then := 0

// Read and write fronts and the paths behind them. data is the address of
// the caller's word that holds the buffer's address.
int32_t BoardRead(int32_t index, void** data, int32_t size, int32_t wait);
int32_t BoardWrite(int32_t index, void** data, int32_t size, int32_t wait);
int32_t PioTransfer(int32_t index, void** data, int32_t size);
int32_t DmaTransfer(int32_t index, void** data, int32_t size, int32_t wait);
int32_t ThreadBufTransfer(int32_t index, void** data, int32_t wait);
int32_t BoardCaptureStream(int32_t index);

// Bounds of the board layer's waits that a caller cannot limit itself, so
// that a unit that never answers ends the call with DEVERR_TIMEOUT instead of
// hanging the test. Each is far beyond what a working board needs: a FIFO
// block is ready after a few status reads, a DMA block of the test ends in
// microseconds.
//  kPioPollLimit      status reads of one PioTransfer block: 0.5 to 2 s at
//                     the bus's 0.5 to 2 us per read
//  kDmaWaitLimitMs    board time of a DMA wait asked with -1 (no limit): 10 s
//  kHandoffWaitMs     host time a post-and-take waits for the worker to
//                     take its post (memory, not the bus, read with a yield
//                     or a nap every 4096 reads): many times what a running
//                     worker takes to pick a post up, even on a machine
//                     busy with other work, and short enough that the call
//                     ends promptly when no worker runs
constexpr int32_t kPioPollLimit = 1000000;
constexpr int32_t kDmaWaitLimitMs = 10000;
constexpr uint32_t kHandoffWaitMs = 1000;

// Argument record of the interrupt commands.
struct IrqEventArgs {
    uint32_t irqParam1; // handed to the library unchanged
    uint32_t irqParam2; // handed to the library unchanged
    void* hEvent;       // out of TRDCMD_IRQ_ENABLE, in of the other two
    uint32_t timeout;   // ms for TRDCMD_IRQ_WAIT; 0xFFFFFFFF: no limit
};

// Stream-table handlers of the board layer (TrdCmdHandler form).
int32_t BoardStreamAlloc(int32_t index, void* arg);   // TRDCMD_STREAM_ALLOC
int32_t BoardStreamFree(int32_t index, void* arg);    // TRDCMD_STREAM_FREE
int32_t BoardStreamStart(int32_t index, void* arg);   // TRDCMD_STREAM_START
int32_t BoardStreamStop(int32_t index, void* arg);    // TRDCMD_STREAM_STOP
int32_t BoardStreamState(int32_t index, void* arg);   // TRDCMD_STREAM_STATE
int32_t BoardStreamQuery(int32_t index, void* arg);   // TRDCMD_STREAM_QUERY
int32_t BoardIrqEnable(int32_t index, void* arg);     // TRDCMD_IRQ_ENABLE
int32_t BoardIrqDisable(int32_t index, void* arg);    // TRDCMD_IRQ_DISABLE
int32_t BoardIrqWait(int32_t index, void* arg);       // TRDCMD_IRQ_WAIT
int32_t BoardSetThreadBufs(int32_t index, void* arg); // TRDCMD_SET_THREAD_BUFS
int32_t BoardThreadStart(int32_t index, void* arg);   // TRDCMD_THREAD_START
int32_t BoardThreadStop(int32_t index, void* arg);    // TRDCMD_THREAD_STOP
int32_t BoardThreadCounts(int32_t index, void* arg);  // TRDCMD_THREAD_COUNTS

// Argument record of TRDCMD_STREAM_ALLOC.
struct StreamAllocArgs {
    void** blocks;     // out: the block address array
    int32_t count;     // number of blocks
    int32_t blockSize; // bytes per block
};

// The worker thread's routine; arg is the board slot's record.
void StreamWorker(void* slot);
// Test hook: the worker calls it under the slot's lock when it has seen a
// posted buffer and is about to take it; null (as the program runs): none.
extern void (*g_BoardWorkerSawPost)(BoardSlot* slot);

// Record of TRDCMD_STREAM_STATE, all out.
struct StreamStateArgs {
    void** blocks;     // the record's blockArray
    uint32_t status[4];// the library's status words 1, 2, 4, 3 (0 without them)
};

// Record of TRDCMD_SET_THREAD_BUFS.
struct ThreadBufsArgs {
    void* buf0;      // userBuf[0]
    void* buf1;      // userBuf[1]
    int32_t bufSize; // bytes of each buffer and worker block
};

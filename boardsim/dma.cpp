// The DMA engine behind the stream services.
//
// Models: one stream per stream service: its blocks (the library's own for
// kind 0, the caller's buffers for kind 2), the unit it is sourced on, one
// pass or cyclic operation, the four status words, the wait for its end on
// the virtual clock, and the interrupt of the input unit when a block is
// complete. An output stream moves its blocks into the output unit's FIFO,
// an input stream takes words from the input unit's FIFO; both only while
// the stream runs and the unit's control bit 5 (run) is set. Moving words
// between memory and a FIFO takes no modelled time: the bus cost of the
// calls dominates by far.
//
// Does not model: scatter lists, the library's descriptor memory, the DMA
// channel limits of the real board, stream services that serve one
// direction only (the attributes say both).
//
// States of a stream (status word 4):
//   Idle (0)     allocated, or freed: START with a source -> Running.
//   Running (1)  moving data: the last block of one pass done -> Ended;
//                STOP -> Ended; ALLOC -> Idle; FREE -> Idle.
//   Ended (2)    START -> Running; ALLOC, FREE -> Idle.
//
// Decided where the library's documents leave it open:
//  - Status words: 1 blocks done since the start, 2 the block in progress,
//    3 bytes moved of it, 4 the state. STREAM_STATE answers word 2 = status
//    word 1, word 4 = status word 4, word 1 = status word 3, word 3 =
//    status word 2.
//  - STOP of a running stream ends it; the words already in a FIFO stay.
//  - A frame of an output stream on the fibre is one block, or a piece of at
//    most half the FIFO of a longer block.
//  - WAIT_END on a stream that never started answers -1. A wait of -1 runs
//    the model until the stream ends; when nothing pending can end it (no
//    frame on the fibre), it answers the time-out value at once instead of
//    waiting for ever, since nothing else can run while it holds the board.
//  - ALLOC checks: direction 1 or 2, kind 0 or 2, 1 to 4096 blocks, 4 bytes
//    to 16 MiB per block and 64 MiB in all, a block array, and for kind 2 no
//    null block. Refused with -1.
#include "boardsim/model.h"

#include "platform/event.h"

#include <atomic>
#include <bit>
#include <cstring>
#include <utility>
#include <vector>

namespace sim::detail {

namespace {

constexpr uint32_t kMaxBlocks = 4096;
constexpr uint32_t kMaxBlockBytes = 16u << 20;
constexpr uint64_t kMaxStreamBytes = 64ull << 20;
constexpr int32_t kWaitTimedOut = static_cast<int32_t>(0x80000102u);
constexpr int32_t kRefused = -1;

// Every change of a stream's state goes through here, so that
// g_Board.runningStreams names exactly the running streams.
void SetState(Stream& s, uint32_t state)
{
    const uint32_t bit = 1u << (&s - g_Board.stream);
    s.state = state;
    if (state == kStreamRunning)
        g_Board.runningStreams |= bit;
    else
        g_Board.runningStreams &= ~bit;
}

// The program reads the status words without the board's lock, as it
// reads a DMA engine's status in memory: every write is an atomic store.
void SetStatus(Stream& s, int word, uint32_t value)
{
    std::atomic_ref<uint32_t>(s.status[word]).store(value, std::memory_order_relaxed);
}

void SyncStatus(Stream& s)
{
    SetStatus(s, 1, s.cur);
    SetStatus(s, 2, s.pos);
    SetStatus(s, 3, s.state);
}

// One block of s is complete.
void BlockDone(Stream& s)
{
    SetStatus(s, 0, s.status[0] + 1);
    s.pos = 0;
    s.cur++;
    if (s.cur >= s.blocks) {
        s.cur = 0;
        if (!s.cycle)
            SetState(s, kStreamEnded);
    }
}

// Back to a freed stream. The source stays set across allocations, and the
// block address array keeps its room, so that a stream set up again for
// every transfer allocates nothing.
void ClearStream(Stream& s)
{
    std::vector<uint8_t*> addr = std::move(s.addr);
    addr.clear();
    int src = s.src;
    s = Stream{};
    SetState(s, kStreamIdle);
    s.src = src;
    s.addr = std::move(addr);
}

bool UnitRuns(int trd, Kind kind)
{
    if (trd < 1 || trd >= kUnits)
        return false;
    const Unit& u = g_Board.unit[trd];
    return u.kind == kind && (u.ind[kIndCtrl] & kCtrlRun);
}

int32_t Alloc(Stream& s, VokStreamAlloc* r)
{
    if (!r || (r->dir != kVokDirIn && r->dir != kVokDirOut) ||
        (r->kind != kVokKindLibraryBlocks && r->kind != kVokKindUserBlocks) || r->blocks < 1 ||
        r->blocks > kMaxBlocks || r->blockBytes < 4 || r->blockBytes > kMaxBlockBytes ||
        static_cast<uint64_t>(r->blocks) * r->blockBytes > kMaxStreamBytes || !r->blockArray)
        return kRefused;
    if (r->kind == kVokKindUserBlocks)
        for (uint32_t i = 0; i < r->blocks; i++)
            if (!r->blockArray[i])
                return kRefused;
    ClearStream(s);
    s.allocated = true;
    s.dir = r->dir;
    s.kind = r->kind;
    s.blocks = r->blocks;
    s.blockBytes = r->blockBytes;
    s.addr.resize(r->blocks);
    if (r->kind == kVokKindLibraryBlocks) {
        s.own.resize(r->blocks);
        for (uint32_t i = 0; i < r->blocks; i++) {
            s.own[i].assign((r->blockBytes + 3) / 4, 0);
            s.addr[i] = reinterpret_cast<uint8_t*>(s.own[i].data());
            r->blockArray[i] = s.addr[i];
        }
    } else {
        for (uint32_t i = 0; i < r->blocks; i++)
            s.addr[i] = static_cast<uint8_t*>(r->blockArray[i]);
    }
    SyncStatus(s);
    r->status = s.status;
    return 0;
}

int32_t WaitEnd(Stream& s, int32_t timeoutMs)
{
    Board& b = g_Board;
    if (!s.allocated || (s.state == kStreamIdle))
        return kRefused;
    uint64_t deadline = timeoutMs < 0 ? UINT64_MAX
                                      : b.now + static_cast<uint64_t>(timeoutMs) * 1000000u;
    for (;;) {
        Advance();
        if (s.state != kStreamRunning)
            return 0;
        uint64_t next = NextEventTime();
        if (next == UINT64_MAX || next > deadline) {
            if (timeoutMs >= 0 && deadline > b.now)
                b.now = deadline;
            Advance();
            return s.state != kStreamRunning ? 0 : kWaitTimedOut;
        }
        if (next > b.now)
            b.now = next;
    }
}

} // namespace

void StreamFree(int service)
{
    ClearStream(g_Board.stream[service]);
}

int32_t StreamCtrl(int service, uint32_t code, void* record, uint32_t* traceVal, int32_t* traceTrd)
{
    Board& b = g_Board;
    Stream& s = b.stream[service];
    switch (code) {
    case STREAM_ALLOC: {
        VokStreamAlloc* r = static_cast<VokStreamAlloc*>(record);
        if (r)
            *traceVal = r->blockBytes;
        return Alloc(s, r);
    }
    case STREAM_FREE:
        StreamFree(service);
        return 0;
    case STREAM_START: {
        VokStreamStart* r = static_cast<VokStreamStart*>(record);
        if (!r || !s.allocated || s.src < 0)
            return kRefused;
        *traceVal = r->cycle;
        s.cycle = r->cycle != 0;
        SetState(s, kStreamRunning);
        s.cur = s.pos = 0;
        SetStatus(s, 0, 0);
        SyncStatus(s);
        Advance();
        return 0;
    }
    case STREAM_STOP:
        if (s.state == kStreamRunning)
            SetState(s, kStreamEnded);
        SyncStatus(s);
        return 0;
    case STREAM_STATE: {
        VokStreamState* r = static_cast<VokStreamState*>(record);
        if (!r)
            return kRefused;
        SyncStatus(s);
        r->word1 = s.status[2];
        r->blocksDone = s.status[0];
        r->word3 = s.status[1];
        r->state = s.status[3];
        *traceVal = r->state;
        return 0;
    }
    case STREAM_WAIT_END: {
        VokStreamWait* r = static_cast<VokStreamWait*>(record);
        if (!r)
            return kRefused;
        *traceVal = static_cast<uint32_t>(r->timeoutMs);
        int32_t res = WaitEnd(s, r->timeoutMs);
        SyncStatus(s);
        return res;
    }
    case STREAM_SET_SOURCE: {
        VokStreamSource* r = static_cast<VokStreamSource*>(record);
        if (!r)
            return kRefused;
        *traceTrd = static_cast<int32_t>(r->trd);
        if (r->trd < 1 || r->trd >= kUnits || b.unit[r->trd].kind == Kind::None)
            return kRefused;
        s.src = static_cast<int>(r->trd);
        return 0;
    }
    default:
        return kRefused;
    }
}

// True while an output stream runs: MoveUnits may then have more to move.
bool OutputStreamRunning()
{
    const Board& b = g_Board;
    for (uint32_t m = b.runningStreams; m; m &= m - 1)
        if (b.stream[std::countr_zero(m)].dir == kVokDirOut)
            return true;
    return false;
}

// Output streams: memory into the output unit's FIFO. Only the running
// streams are looked at, in the order of their services.
void StreamsOutput()
{
    Board& b = g_Board;
    for (uint32_t m = b.runningStreams; m; m &= m - 1) {
        Stream& s = b.stream[std::countr_zero(m)];
        if (s.state != kStreamRunning || s.dir != kVokDirOut || !UnitRuns(s.src, Kind::OutStream))
            continue;
        Unit& u = b.unit[s.src];
        uint32_t maxFrame = static_cast<uint32_t>(u.fifo.buf.size() / 2);
        while (s.state == kStreamRunning && u.fifo.Room() && u.frames.Room()) {
            uint32_t w;
            std::memcpy(&w, s.addr[s.cur] + s.pos, 4);
            u.fifo.Push(w);
            u.openFrame++;
            s.pos += 4;
            bool blockEnd = s.pos + 4 > s.blockBytes;
            if (blockEnd || u.openFrame >= maxFrame) {
                u.frames.Push(u.openFrame);
                u.openFrame = 0;
            }
            if (blockEnd)
                BlockDone(s);
        }
        SyncStatus(s);
    }
}

// Input streams (the running ones, in the order of their services): the
// input unit's FIFO into memory; a complete block raises the unit's
// interrupt.
void StreamsInput()
{
    Board& b = g_Board;
    for (uint32_t m = b.runningStreams; m; m &= m - 1) {
        Stream& s = b.stream[std::countr_zero(m)];
        if (s.state != kStreamRunning || s.dir != kVokDirIn || !UnitRuns(s.src, Kind::InStream))
            continue;
        Unit& u = b.unit[s.src];
        while (s.state == kStreamRunning && u.fifo.count) {
            uint32_t w = u.fifo.Pop();
            std::memcpy(s.addr[s.cur] + s.pos, &w, 4);
            s.pos += 4;
            if (s.pos + 4 > s.blockBytes) {
                BlockDone(s);
                if (u.irqEvent)
                    PlatEventSignal(u.irqEvent);
            }
        }
        SyncStatus(s);
    }
}

} // namespace sim::detail

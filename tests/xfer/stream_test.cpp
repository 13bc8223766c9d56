// Stream commands and interrupt events on the simulated board.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "alloc_count.h"
#include "fixture.h"
#include "platform/event.h"
#include "trd/trd.h"

namespace {

// Takes units through the stream commands (alloc, start, state, stop, free) and the interrupt
// commands (enable, wait, disable), checking return codes, board slot fields and the library calls
// in the trace. The slot carries the stream handle and the block array from one command to the
// next, so start, stop and free need an alloc before them. For interrupts the caller's record
// carries the event instead: enable puts it in, wait uses it, disable closes it and clears the
// field. Injected results make single library calls fail, to show what is undone and what is left
// as it was.
class XferStream : public XferTest {};

using Codes = std::vector<uint32_t>;
constexpr uint32_t kCtrlRun = 0x20;

TEST_F(XferStream, CommandsWithoutAStreamAnswerNoStream)
{
    int32_t in = Open(kTrdIn0, kDirIn);
    sim::TraceOn(true);
    uint32_t cycle = 1;
    EXPECT_EQ(BoardStreamFree(in, nullptr), DEVERR_NOSTREAM);
    EXPECT_EQ(BoardStreamStart(in, &cycle), DEVERR_NOSTREAM);
    EXPECT_EQ(BoardStreamStop(in, nullptr), DEVERR_NOSTREAM);
    EXPECT_TRUE(sim::Trace().empty());

    // STREAM_STATE writes its words before it finds no stream.
    void* marker[1] = {nullptr};
    // A made-up array that is only compared, never followed. It is a local, so the slot must be
    // set back to null before the test returns.
    g_BoardSlots[in].blockArray = marker;
    StreamStateArgs st;
    // The fill makes the zeros below prove that the status words were written, not merely left
    // alone.
    std::memset(&st, 0xAB, sizeof st);
    EXPECT_EQ(BoardStreamState(in, &st), DEVERR_NOSTREAM);
    EXPECT_EQ(st.blocks, marker);
    for (uint32_t w : st.status)
        EXPECT_EQ(w, 0u);
    g_BoardSlots[in].blockArray = nullptr;
}

TEST_F(XferStream, AllocCapturesAndFreeKeepsTheCapture)
{
    int32_t in = Open(kTrdIn0, kDirIn);
    sim::TraceOn(true);
    StreamAllocArgs a = {nullptr, 4, 256};
    ASSERT_EQ(BoardStreamAlloc(in, &a), 0);
    int32_t h = g_BoardSlots[in].hStream;
    EXPECT_GT(h, 0);
    ASSERT_NE(a.blocks, nullptr);
    EXPECT_EQ(a.blocks, g_BoardSlots[in].blockArray);
    EXPECT_EQ(g_BoardSlots[in].ringBlocks, 4);
    for (int i = 0; i < 4; i++)
        EXPECT_NE(a.blocks[i], nullptr) << i;
    // The capture that gives the handle is a call of its own kind, Fn::Capture, so it does not
    // appear among these control codes.
    EXPECT_EQ(CtrlCodes(), (Codes{STREAM_ALLOC, STREAM_SET_SOURCE}));

    StreamStateArgs st;
    EXPECT_EQ(BoardStreamState(in, &st), 0);
    EXPECT_EQ(st.blocks, a.blocks);

    EXPECT_EQ(BoardStreamFree(in, nullptr), 0);
    // Free gives up the ring but not the handle; the next alloc on this unit builds on the same
    // capture.
    EXPECT_EQ(g_BoardSlots[in].hStream, h);
    EXPECT_EQ(g_BoardSlots[in].blockArray, nullptr);
    EXPECT_EQ(g_BoardSlots[in].streamInfo, nullptr);

    sim::ClearTrace();
    StreamAllocArgs b = {nullptr, 2, 64};
    ASSERT_EQ(BoardStreamAlloc(in, &b), 0);
    for (const sim::Access& x : sim::Trace())
        EXPECT_NE(x.fn, sim::Fn::Capture);
    EXPECT_EQ(g_BoardSlots[in].hStream, h);
}

TEST_F(XferStream, AllocFailures)
{
    int32_t pio = Open(kTrdPio, kDirNone);
    StreamAllocArgs a = {nullptr, 4, 256};
    EXPECT_EQ(BoardStreamAlloc(pio, &a), DEVERR_CAPTURE);
    EXPECT_EQ(a.blocks, nullptr);

    int32_t in = Open(kTrdIn0, kDirIn);
    StreamAllocArgs neg = {nullptr, -1, 256};
    EXPECT_EQ(BoardStreamAlloc(in, &neg), DEVERR_PARAM);

    // This unit can be captured, so the refusal comes from the ring allocation itself. It gives
    // the same code as a failed capture, and no block array may stay in the slot.
    sim::InjectFault(CtrlResult(STREAM_ALLOC, -1));
    EXPECT_EQ(BoardStreamAlloc(in, &a), DEVERR_CAPTURE);
    EXPECT_EQ(g_BoardSlots[in].blockArray, nullptr);
}

// STREAM_START: unit stopped, FIFO reset, stream started, unit started.
TEST_F(XferStream, StartStopsResetsStartsAndANullRecordCycles)
{
    int32_t out = Open(kTrdOut0, kDirOut);
    StreamAllocArgs a = {nullptr, 2, 128};
    ASSERT_EQ(BoardStreamAlloc(out, &a), 0);
    // Bit 0x10 is set beside the run bit to show that the start changes only its own bits: it must
    // survive every write below.
    sim::PokeInd(kTrdOut0, 0, 0x10 | kCtrlRun);
    sim::TraceOn(true);
    ASSERT_EQ(BoardStreamStart(out, nullptr), 0);
    struct Step {
        uint32_t code;
        uint32_t val; // register writes only
    };
    // Register 0 goes from 0x30 to 0x10 (stopped), to 0x12 and back to 0x10 (reset pulse on bit
    // 0x02), and after STREAM_START to 0x30 again. The unit runs last, when the stream is ready
    // for it.
    const Step expect[] = {
        {REG_READ_IND, 0},   {REG_WRITE_IND, 0x10},        {REG_READ_IND, 0},
        {REG_WRITE_IND, 0x12}, {REG_WRITE_IND, 0x10},      {STREAM_START, 0},
        {REG_READ_IND, 0},   {REG_WRITE_IND, 0x10 | kCtrlRun},
    };
    std::vector<sim::Access> tr;
    for (const sim::Access& x : sim::Trace())
        if (x.fn == sim::Fn::Ctrl)
            tr.push_back(x);
    ASSERT_EQ(tr.size(), std::size(expect));
    for (size_t i = 0; i < tr.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tr[i].code, expect[i].code);
        if (tr[i].code == REG_WRITE_IND) {
            EXPECT_EQ(tr[i].trd, kTrdOut0);
            EXPECT_EQ(tr[i].reg, 0u);
            EXPECT_EQ(tr[i].val, expect[i].val);
        }
    }
    // A cyclic stream over two blocks does not end after its pass; a
    // one-pass stream does.
    VokStreamWait w = {5};
    EXPECT_NE(VOK_ctrl(g_BoardSlots[out].hStream, 0, STREAM_WAIT_END, &w), 0);
    VokStreamState st = {0, 0, 0, 0, 0};
    // The failed wait alone could have other causes, so the state must also say that the stream is
    // still running.
    VOK_ctrl(g_BoardSlots[out].hStream, 0, STREAM_STATE, &st);
    EXPECT_EQ(st.state, kVokStreamRunning);

    // A record holding 0 asks for a single pass, where the null record above asked for a cyclic
    // stream.
    uint32_t once = 0;
    ASSERT_EQ(BoardStreamAlloc(out, &a), 0);
    ASSERT_EQ(BoardStreamStart(out, &once), 0);
    EXPECT_EQ(VOK_ctrl(g_BoardSlots[out].hStream, 0, STREAM_WAIT_END, &w), 0);

    EXPECT_EQ(BoardStreamStop(out, nullptr), 0);
    EXPECT_EQ(sim::PeekInd(kTrdOut0, 0) & kCtrlRun, 0u);
}

// The status words go out as words 1, 2, 4, 3 of the library's. The stream
// is caught part-way into a block after it has wrapped, so that all four
// differ: 90 words into a ring of three 16-word blocks are five blocks
// done, block 2 in progress, 40 bytes of it moved, running.
TEST_F(XferStream, StateHandsOutTheStatusWordsInTheirCrossedOrder)
{
    FibreUp();
    int32_t in = Open(kTrdIn0, kDirIn);
    StreamAllocArgs a = {nullptr, 3, 64};
    ASSERT_EQ(BoardStreamAlloc(in, &a), 0);
    ASSERT_EQ(BoardStreamStart(in, nullptr), 0);

    int32_t out = Open(kTrdOut1, kDirOut);
    TRD_start(out, nullptr);
    uint32_t tx[10] = {};
    for (int k = 0; k < 9; k++) {
        void* p = tx;
        ASSERT_EQ(DmaTransfer(out, &p, sizeof tx, -1), 0) << k;
    }
    VokStreamState lib = {0, 0, 0, 0, 0};
    // The words cross the fibre on their own time, so the test waits for both counts. Nothing more
    // is sent, which is why exact values can be compared afterwards.
    ASSERT_TRUE(PollBoard([&] {
        VOK_ctrl(g_BoardSlots[in].hStream, 0, STREAM_STATE, &lib);
        return lib.blocksDone >= 5 && lib.word1 >= 40;
    }, 100000));
    StreamStateArgs st;
    ASSERT_EQ(BoardStreamState(in, &st), 0);
    EXPECT_EQ(st.blocks, a.blocks);
    // Nine transfers of 40 bytes are 360; five blocks of 64 take 320 and leave 40. The sixth block
    // lies at index 5 mod 3 = 2.
    const uint32_t expect[4] = {5, 2, kVokStreamRunning, 40};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(st.status[i], expect[i]) << "word " << i + 2;
}

TEST_F(XferStream, RefusedStartLeavesTheUnitStopped)
{
    int32_t in = Open(kTrdIn0, kDirIn);
    StreamAllocArgs a = {nullptr, 2, 128};
    ASSERT_EQ(BoardStreamAlloc(in, &a), 0);
    // With the run bit set beforehand, finding it clear at the end shows that the start stopped
    // the unit and, once refused, did not set it again.
    sim::PokeInd(kTrdIn0, 0, kCtrlRun);
    sim::InjectFault(CtrlResult(STREAM_START, -1));
    uint32_t cycle = 1;
    EXPECT_EQ(BoardStreamStart(in, &cycle), DEVERR_CAPTURE);
    EXPECT_EQ(sim::PeekInd(kTrdIn0, 0) & kCtrlRun, 0u);
}

TEST_F(XferStream, QueryAnswersZerosWithoutTheBoard)
{
    int32_t in = Open(kTrdIn0, kDirIn);
    sim::TraceOn(true);
    uint32_t q[4] = {1, 2, 3, 4};
    EXPECT_EQ(BoardStreamQuery(in, q), 0);
    for (uint32_t w : q)
        EXPECT_EQ(w, 0u);
    EXPECT_TRUE(sim::Trace().empty());
}

// The board signals the input unit's event when its stream completes a block.
TEST_F(XferStream, InterruptEventSignalledByTheBoard)
{
    FibreUp();
    int32_t in = Open(kTrdIn0, kDirIn);
    int32_t out = Open(kTrdOut1, kDirOut);

    IrqEventArgs irq = {11, 22, nullptr, 0};
    sim::TraceOn(true);
    ASSERT_EQ(BoardIrqEnable(in, &irq), 0);
    ASSERT_NE(irq.hEvent, nullptr);
    irq.timeout = 0;
    EXPECT_EQ(BoardIrqWait(in, &irq), kPlatWaitTimeout);

    uint32_t tx[32] = {}, rx[32] = {};
    void* txp = tx;
    void* rxp = rx;
    // The read answers 0 because nothing has arrived yet. It is posted and its unit started before
    // the writer sends, so the block has somewhere to land.
    ASSERT_EQ(BoardRead(in, &rxp, 128, 0), 0);
    TRD_start(in, nullptr);
    ASSERT_EQ(BoardWrite(out, &txp, 128, 0), 0);
    TRD_start(out, nullptr);
    ASSERT_TRUE(PollBoard([&] { return BoardRead(in, &rxp, 128, 1) == 128; }, 1000));

    irq.timeout = 1000;
    EXPECT_EQ(BoardIrqWait(in, &irq), kPlatWaitSignalled);
    // The wait before this one used up the signal, so the same event now times out.
    irq.timeout = 1;
    EXPECT_EQ(BoardIrqWait(in, &irq), kPlatWaitTimeout); // automatic reset

    sim::ClearTrace();
    EXPECT_EQ(BoardIrqDisable(in, &irq), 0);
    EXPECT_EQ(irq.hEvent, nullptr);
    std::vector<sim::Access> tr = sim::Trace();
    // Closing the event is no library call, so the disable of the interrupt stands alone in the
    // trace.
    ASSERT_EQ(tr.size(), 1u);
    EXPECT_EQ(tr[0].code, REG_IRQ_DISABLE);
    EXPECT_EQ(tr[0].trd, kTrdIn0);
    EXPECT_EQ(BoardIrqWait(in, &irq), kPlatWaitFailed);
}

// A copy of the record outlives the event that the disable closed: a wait
// through it fails at once, even without a limit; a refused enable leaves
// that closed event in it, and a disable then frees nothing, leaving every
// live event alone.
TEST_F(XferStream, ClosedEventInACopyOfTheRecordFailsAtOnce)
{
    int32_t in = Open(kTrdIn0, kDirIn);
    IrqEventArgs irq = {0, 0, nullptr, 0};
    ASSERT_EQ(BoardIrqEnable(in, &irq), 0);
    ASSERT_NE(irq.hEvent, nullptr);
    // Taken before the disable, which clears hEvent only in the record it is given.
    IrqEventArgs copy = irq;
    EXPECT_EQ(BoardIrqDisable(in, &irq), 0);
    copy.timeout = kPlatWaitForever;
    EXPECT_EQ(BoardIrqWait(in, &copy), kPlatWaitFailed);
    copy.timeout = 0;
    EXPECT_EQ(BoardIrqWait(in, &copy), kPlatWaitFailed);

    PlatEvent other = PlatEventCreate();
    ASSERT_NE(other, nullptr);
    void* closed = copy.hEvent;
    // For this code 0 is the library's refusal, unlike the stream commands, which fail here with
    // -1. BoardIrqEnable itself still answers 0, so a caller can tell a refusal only by the
    // unchanged hEvent.
    sim::InjectFault(CtrlResult(REG_IRQ_ENABLE, 0));
    EXPECT_EQ(BoardIrqEnable(in, &copy), 0);
    EXPECT_EQ(copy.hEvent, closed);
    EXPECT_EQ(BoardIrqDisable(in, &copy), 0);
    EXPECT_EQ(BoardIrqWait(in, &copy), kPlatWaitFailed);
    PlatEventSignal(other);
    EXPECT_EQ(PlatEventWait(other, 0), kPlatWaitSignalled);
    EXPECT_EQ(PlatEventClose(other), 0);
}

// What the library receives in REG_IRQ_ENABLE: the unit, the caller's two
// words in their order, the new event.
VokIrqRequest g_IrqSeen;
// Copies the request during the call, so the test does not depend on the record lasting beyond it.
void SeeIrqEnable(sim::Fn fn, uint32_t code, void* record)
{
    if (fn == sim::Fn::Ctrl && code == REG_IRQ_ENABLE && record)
        g_IrqSeen = *static_cast<const VokIrqRequest*>(record);
}

TEST_F(XferStream, InterruptEnablePassesTheCallersWordsInOrder)
{
    int32_t in = Open(kTrdIn0, kDirIn);
    g_IrqSeen = VokIrqRequest{};
    sim::SetCallHook(SeeIrqEnable);
    IrqEventArgs irq = {0x11, 0x22, nullptr, 0};
    EXPECT_EQ(BoardIrqEnable(in, &irq), 0);
    sim::SetCallHook(nullptr);
    EXPECT_EQ(g_IrqSeen.trd, static_cast<uint32_t>(kTrdIn0));
    EXPECT_EQ(g_IrqSeen.param1, 0x11u);
    EXPECT_EQ(g_IrqSeen.param2, 0x22u);
    EXPECT_EQ(g_IrqSeen.event, irq.hEvent);
    EXPECT_NE(irq.hEvent, nullptr);
    EXPECT_EQ(BoardIrqDisable(in, &irq), 0);
}

TEST_F(XferStream, RefusedInterruptEnableClosesItsEvent)
{
    int32_t in = Open(kTrdIn0, kDirIn);
    sim::InjectFault(CtrlResult(REG_IRQ_ENABLE, 0));
    // An address that is no event: it must come back unchanged after the refusal, and the disable
    // must not try to free it.
    void* before = reinterpret_cast<void*>(0x1234);
    IrqEventArgs irq = {0, 0, before, 0};
    // Counted before the enable, so an event that was created and not released after the refusal
    // would raise the number.
    long live = LiveHeapObjects();
    EXPECT_EQ(BoardIrqEnable(in, &irq), 0);
    EXPECT_EQ(LiveHeapObjects(), live);
    EXPECT_EQ(irq.hEvent, before);
    // What the record holds was never an event: the disable frees nothing.
    EXPECT_EQ(BoardIrqDisable(in, &irq), 0);
    EXPECT_EQ(LiveHeapObjects(), live);
}

} // namespace

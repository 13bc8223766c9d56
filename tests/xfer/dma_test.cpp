// The DMA path: capture of a stream service, start, collect and the bounded
// waits, on the simulated board.
#include <cstring>

#include "fixture.h"
#include "trd/trd.h"

namespace {

class XferDma : public XferTest {};

using Codes = std::vector<uint32_t>;

TEST_F(XferDma, BlockCrossesTheFibreFromChannelOneToChannelZero)
{
    FibreUp();
    int32_t in = Open(kTrdIn0, kDirIn);
    int32_t out = Open(kTrdOut1, kDirOut);
    TRD_fifoReset(out, nullptr);
    TRD_fifoReset(in, nullptr);

    uint32_t tx[32], rx[32];
    // The index is repeated in the low three bytes under a fixed 0xA5, so word 31 is 0xA51F1F1F.
    // No two words are equal and none is zero, so a lost, moved or unwritten word shows against
    // the cleared rx.
    for (uint32_t i = 0; i < 32; i++)
        tx[i] = 0xA5000000u | (i * 0x10101u);
    std::memset(rx, 0, sizeof rx);
    void* txp = tx;
    void* rxp = rx;

    sim::TraceOn(true);
    // The receiving side is set up and started before the sender, so that a transfer is already
    // waiting when the block arrives.
    ASSERT_EQ(BoardRead(in, &rxp, 128, 0), 0);
    TRD_start(in, nullptr);
    // Drops the read's own codes, so that the list checked below holds just the four calls of the
    // write.
    sim::ClearTrace();
    ASSERT_EQ(BoardWrite(out, &txp, 128, 0), 0);
    EXPECT_EQ(CtrlCodes(), (Codes{STREAM_STATE, STREAM_ALLOC, STREAM_SET_SOURCE, STREAM_START}));
    for (const sim::Access& a : sim::Trace()) {
        if (a.code == STREAM_SET_SOURCE) {
            EXPECT_EQ(a.trd, kTrdOut1);
        }
    }
    TRD_start(out, nullptr);

    int32_t w = 0, r = 0;
    // The collect gives 0 while the transfer is still under way. The predicate stops on any other
    // value, so an error code ends the polling at once and then fails the comparison with 128.
    ASSERT_TRUE(PollBoard([&] { return (w = BoardWrite(out, &txp, 128, 1)) != 0; }, 1000)) << w;
    EXPECT_EQ(w, 128);
    ASSERT_TRUE(PollBoard([&] { return (r = BoardRead(in, &rxp, 128, 1)) != 0; }, 1000)) << r;
    EXPECT_EQ(r, 128);
    EXPECT_EQ(std::memcmp(rx, tx, sizeof tx), 0);
    // The buffers are handed over by the address of a pointer; neither transfer may leave that
    // pointer changed.
    EXPECT_EQ(txp, static_cast<void*>(tx));
    EXPECT_EQ(rxp, static_cast<void*>(rx));
    sim::Ledger l = sim::GetLedger();
    EXPECT_EQ(l.block[1].delivered, 1u);
    EXPECT_EQ(l.block[1].corrupted, 0u);
}

TEST_F(XferDma, CollectFindingTheEndReturnsSizeWithoutWaiting)
{
    int32_t in = Open(kTrdIn0, kDirIn);
    // Captured by hand, because the collect needs a stream handle in the slot and no start has
    // been made that would have fetched one.
    ASSERT_GT(BoardCaptureStream(in), 0);
    uint32_t buf[32];
    void* p = buf;
    // The first STREAM_STATE already answers ended, so the collect must go straight to stop and
    // free; a STREAM_WAIT_END in the trace would fail the test.
    sim::InjectFault(StreamStateFault(kVokStreamEnded));
    sim::TraceOn(true);
    EXPECT_EQ(DmaTransfer(in, &p, 128, 1), 128);
    EXPECT_EQ(CtrlCodes(), (Codes{STREAM_STATE, STREAM_STOP, STREAM_FREE}));
}

// A collect while the stream runs: the wait-end result decides.
// A collect waits for the end as long as its wait says, in milliseconds:
// the time-out of STREAM_WAIT_END is the caller's wait.
TEST_F(XferDma, CollectWaitsAsLongAsItsWaitSays)
{
    for (int32_t wait : {1, 7, 250}) {
        SCOPED_TRACE(wait);
        // Each turn repeats what SetUp does, so that a stream left running by the wait before
        // cannot affect this one.
        sim::Reset();
        g_BoardFirstUse = 1;
        int32_t in = Open(kTrdIn0, kDirIn);
        uint32_t buf[32];
        void* p = buf;
        ASSERT_EQ(DmaTransfer(in, &p, 128, 0), 0); // nothing arrives: it never ends
        sim::TraceOn(true);
        uint64_t t0 = sim::Now();
        EXPECT_EQ(DmaTransfer(in, &p, 128, wait), 0);
        std::vector<sim::Access> tr = sim::Trace();
        // The whole trace is counted here, not just the control codes: besides the state query and
        // the wait, the collect may make no recorded access.
        ASSERT_EQ(tr.size(), 2u);
        EXPECT_EQ(tr[1].code, STREAM_WAIT_END);
        EXPECT_EQ(tr[1].val, static_cast<uint32_t>(wait));
        // The simulated clock counts nanoseconds, so a wait of 250 must move it by at least
        // 250000000.
        EXPECT_GE(sim::Now() - t0, static_cast<uint64_t>(wait) * 1000000u);
        BoardClose(in);
    }
}

TEST_F(XferDma, CollectCountsOnlyBitsOutsideTheEndMaskAsNotEnded)
{
    struct Case {
        int32_t waitResult;
        int32_t expect;
    };
    // The forced result of STREAM_WAIT_END against what the collect returns: 0x10000 still yields
    // the 128 bytes, while 0x80000 and 1 yield 0.
    const Case cases[] = {
        {0, 128},
        {0x10000, 128},                           // bit 16 alone: ended
        {0x80000, 0},                             // bit 19: not ended
        {static_cast<int32_t>(0x80000102u), 0},   // the time ran out
        {1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.waitResult);
        sim::Reset();
        g_BoardFirstUse = 1;
        int32_t in = Open(kTrdIn0, kDirIn);
        ASSERT_GT(BoardCaptureStream(in), 0);
        // No transfer was started, so this fault makes the stream look running and sends the
        // collect on to STREAM_WAIT_END, whose result the second fault supplies.
        sim::InjectFault(StreamStateFault(kVokStreamRunning));
        sim::InjectFault(CtrlResult(STREAM_WAIT_END, c.waitResult));
        sim::TraceOn(true);
        uint32_t buf[32];
        void* p = buf;
        EXPECT_EQ(DmaTransfer(in, &p, 128, 1), c.expect);
        Codes expect = {STREAM_STATE, STREAM_WAIT_END};
        // Stop and free belong to a finished transfer only. On 0 the stream stays as it is, so
        // that a later collect can still find it.
        if (c.expect) {
            expect.push_back(STREAM_STOP);
            expect.push_back(STREAM_FREE);
        }
        EXPECT_EQ(CtrlCodes(), expect);
        BoardClose(in);
    }
}

TEST_F(XferDma, StartWhileTheEarlierTransferRunsWaitsForItsEndFirst)
{
    int32_t in = Open(kTrdIn0, kDirIn);
    ASSERT_GT(BoardCaptureStream(in), 0);
    sim::InjectFault(StreamStateFault(kVokStreamRunning));
    sim::InjectFault(CtrlResult(STREAM_WAIT_END, 0));
    sim::TraceOn(true);
    uint32_t buf[32];
    void* p = buf;
    EXPECT_EQ(DmaTransfer(in, &p, 128, 0), 0);
    // Unlike a collect, a start goes from the wait directly to the new set-up, with no STREAM_STOP
    // or STREAM_FREE between them.
    EXPECT_EQ(CtrlCodes(), (Codes{STREAM_STATE, STREAM_WAIT_END, STREAM_ALLOC, STREAM_SET_SOURCE,
                                  STREAM_START}));
    // The new transfer still points at buf, which goes out of scope before TearDown closes the
    // slot, so it is stopped here.
    BoardStreamStop(in, nullptr);
}

// The earlier transfer never ends (no data comes): the wait is bounded by
// kDmaWaitLimitMs of board time, then DEVERR_TIMEOUT and nothing new starts.
TEST_F(XferDma, StartBehindATransferThatNeverEndsTimesOut)
{
    int32_t in = Open(kTrdIn0, kDirIn);
    uint32_t a[32], b[32];
    void* pa = a;
    void* pb = b;
    ASSERT_EQ(DmaTransfer(in, &pa, 128, 0), 0);
    TRD_start(in, nullptr);
    sim::TraceOn(true);
    uint64_t t0 = sim::Now();
    EXPECT_EQ(DmaTransfer(in, &pb, 128, 0), DEVERR_TIMEOUT);
    EXPECT_EQ(CtrlCodes(), (Codes{STREAM_STATE, STREAM_WAIT_END}));
    uint64_t waited = sim::Now() - t0;
    // Both ends of the wait are held: no shorter than kDmaWaitLimitMs and less than 100 ms beyond
    // it, in nanoseconds of the simulated clock.
    EXPECT_GE(waited, static_cast<uint64_t>(kDmaWaitLimitMs) * 1000000u);
    EXPECT_LT(waited, static_cast<uint64_t>(kDmaWaitLimitMs + 100) * 1000000u);
}

TEST_F(XferDma, StartAndWaitReturnsZeroAfterTheEnd)
{
    int32_t in = Open(kTrdIn0, kDirIn);
    ASSERT_GT(BoardCaptureStream(in), 0);
    // Nothing arrives to end this stream, so the forced 0 stands in for the end.
    sim::InjectFault(CtrlResult(STREAM_WAIT_END, 0));
    sim::TraceOn(true);
    uint32_t buf[32];
    void* p = buf;
    // A wait of -1 does start and collect in one call, hence all seven codes in one trace. Success
    // is 0 here, where a separate collect returns the size of 128.
    EXPECT_EQ(DmaTransfer(in, &p, 128, -1), 0);
    EXPECT_EQ(CtrlCodes(), (Codes{STREAM_STATE, STREAM_ALLOC, STREAM_SET_SOURCE, STREAM_START,
                                  STREAM_WAIT_END, STREAM_STOP, STREAM_FREE}));
}

// No data ever comes: the wait is bounded, the stream is stopped and freed
// so that nothing lands in the buffer later, and DEVERR_TIMEOUT is reported.
TEST_F(XferDma, StartAndWaitOnAStreamThatNeverEndsTimesOut)
{
    int32_t in = Open(kTrdIn0, kDirIn);
    TRD_start(in, nullptr);
    uint32_t buf[32];
    void* p = buf;
    sim::TraceOn(true);
    uint64_t t0 = sim::Now();
    EXPECT_EQ(DmaTransfer(in, &p, 128, -1), DEVERR_TIMEOUT);
    EXPECT_GE(sim::Now() - t0, static_cast<uint64_t>(kDmaWaitLimitMs) * 1000000u);
    Codes codes = CtrlCodes();
    // With fewer than two codes the unsigned size() - 2 below would wrap round, so the test must
    // leave here. Just the last two codes are fixed; how the wait before them is made up is left
    // open.
    ASSERT_GE(codes.size(), 2u);
    EXPECT_EQ(codes[codes.size() - 2], STREAM_STOP);
    EXPECT_EQ(codes.back(), STREAM_FREE);
}

TEST_F(XferDma, RefusedSetUpStepFailsAndSkipsTheRest)
{
    struct Case {
        uint32_t code;
        int32_t result;
        Codes expect;
    };
    // A refused step is the last code of its row: STREAM_SET_SOURCE answering 0x8 leaves out
    // STREAM_START. Bit 16 alone does not count as a refusal, so the second row goes through all
    // four steps and returns 0.
    const Case cases[] = {
        {STREAM_ALLOC, static_cast<int32_t>(0x80000000u), {STREAM_STATE, STREAM_ALLOC}},
        {STREAM_ALLOC, 0x10000, {STREAM_STATE, STREAM_ALLOC, STREAM_SET_SOURCE, STREAM_START}},
        {STREAM_SET_SOURCE, 0x8, {STREAM_STATE, STREAM_ALLOC, STREAM_SET_SOURCE}},
        {STREAM_START, -1, {STREAM_STATE, STREAM_ALLOC, STREAM_SET_SOURCE, STREAM_START}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code << " " << c.result);
        sim::Reset();
        g_BoardFirstUse = 1;
        int32_t in = Open(kTrdIn0, kDirIn);
        ASSERT_GT(BoardCaptureStream(in), 0);
        sim::Fault f = CtrlResult(c.code, c.result);
        f.skipModel = c.result != 0x10000; // bit 16 alone: the board did allocate
        sim::InjectFault(f);
        sim::TraceOn(true);
        uint32_t buf[32];
        void* p = buf;
        int32_t expect = c.result == 0x10000 ? 0 : DEVERR_FAIL;
        EXPECT_EQ(DmaTransfer(in, &p, 128, 0), expect);
        EXPECT_EQ(CtrlCodes(), c.expect);
        // Faults go before the clean-up, so that one left unused by a failing case cannot hit the
        // stop and close below.
        sim::ClearFaults();
        BoardStreamStop(in, nullptr);
        BoardClose(in);
    }
}

TEST_F(XferDma, NoServiceForAnInputUnitGivesMinusOne)
{
    sim::BoardDesc desc;
    // Neither stream row suits an input unit: 0x108 lacks bit 0x4, and 0x10C & ~0x100 is 0xC,
    // which lacks bit 0x100.
    desc.services = {{"REG0", 0x1}, {"STREAM0", 0x108}, {"STREAM1", 0x10C & ~0x100u}};
    ResetBoard(desc);
    int32_t in = Open(kTrdIn0, kDirIn);
    sim::TraceOn(true);
    uint32_t buf[32];
    void* p = buf;
    EXPECT_EQ(DmaTransfer(in, &p, 128, 0), -1);
    EXPECT_EQ(g_BoardSlots[in].hStream, 0);
    // The refusal has to come from the service list alone: no row is captured and no control call
    // is made.
    for (const sim::Access& a : sim::Trace()) {
        EXPECT_NE(a.fn, sim::Fn::Capture);
        EXPECT_NE(a.fn, sim::Fn::Ctrl);
    }
}

// Capture of the stream service: the rows tried, released and kept.
TEST_F(XferDma, CaptureTriesTheQualifyingRowsInOrder)
{
    struct Case {
        const char* name;
        std::vector<sim::ServiceDesc> services;
        int32_t dir;
        bool faulted;    // first stream capture faulted
        bool setWord;    // ... leaving the word nonzero
        int32_t result;  // ... with this result
        int captures;    // stream captures made
        bool released;   // the faulted handle released
        bool kept;       // a handle kept in hStream
    };
    const std::vector<sim::ServiceDesc> four = sim::BoardDesc::DefaultServices();
    // Just STREAM0 has bit 0x4 here, so an input unit has a single row to try and nothing to fall
    // back on when that one is unusable.
    const std::vector<sim::ServiceDesc> one = {{"REG0", 0x1}, {"STREAM0", 0x10C}, {"STREAM1", 0x108}};
    // A faulted first capture goes one of three ways. 77 with the word set is released and the
    // next row tried; -5 moves on with nothing to release; 0 ends the search at once. With the
    // default services that makes 2, 2 and 1 captures.
    const Case cases[] = {
        {"unusable row released, next kept", four, kDirIn, true, true, 77, 2, true, true},
        {"unusable last row", one, kDirIn, true, true, 77, 1, true, false},
        {"negative result, next kept", four, kDirIn, true, false, -5, 2, false, true},
        {"result 0 ends the search", four, kDirIn, true, false, 0, 1, false, false},
        {"output unit skips input-only rows", {{"REG0", 1}, {"IN", 0x104}, {"OUT", 0x108}},
         kDirOut, false, false, 0, 1, false, true},
        {"direction 0 captures nothing", four, kDirNone, false, false, 0, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::BoardDesc desc;
        desc.services = c.services;
        ResetBoard(desc);
        int32_t idx = Open(c.dir == kDirOut ? kTrdOut0 : kTrdIn0, c.dir);
        if (c.faulted) {
            sim::Fault f;
            f.fn = sim::Fn::Capture;
            f.setResult = true;
            f.result = c.result;
            f.setWord = c.setWord;
            f.word = 1;
            sim::InjectFault(f);
        }
        // Fault and trace both begin after Open, so that captures made while opening are neither
        // faulted nor counted.
        sim::TraceOn(true);
        int32_t h = BoardCaptureStream(idx);
        int captures = 0;
        bool released = false;
        bool listed = false;
        for (const sim::Access& a : sim::Trace()) {
            captures += a.fn == sim::Fn::Capture;
            // 77 is the handle the fault hands out, so a release of 77 is that of the unusable
            // row.
            released = released || (a.fn == sim::Fn::Release && a.handle == 77);
            listed = listed || a.fn == sim::Fn::ServiceList;
        }
        EXPECT_TRUE(listed);
        EXPECT_EQ(captures, c.captures);
        EXPECT_EQ(released, c.released);
        if (c.kept) {
            EXPECT_GT(h, 0);
            EXPECT_NE(h, 77);
            EXPECT_EQ(g_BoardSlots[idx].hStream, h);
        } else {
            // The same code covers every way to end without a handle, including direction 0, where
            // no capture is even tried.
            EXPECT_EQ(h, DEVERR_CAPTURE);
            EXPECT_EQ(g_BoardSlots[idx].hStream, 0);
        }
        sim::ClearFaults();
        BoardClose(idx);
    }
}

TEST_F(XferDma, SecondCaptureIsBusyAndServiceTakenElsewhereIsSkipped)
{
    int32_t a = Open(kTrdIn0, kDirIn);
    int32_t b = Open(kTrdIn1, kDirIn);
    int32_t ha = BoardCaptureStream(a);
    ASSERT_GT(ha, 0);
    // A slot holds one stream handle at a time: the second call must refuse and leave ha in use.
    EXPECT_EQ(BoardCaptureStream(a), DEVERR_BUSY);
    // STREAM0 belongs to a's board handle: b gets an unusable handle for
    // it, releases it and keeps the next one; a's capture is untouched.
    int32_t hb = BoardCaptureStream(b);
    EXPECT_GT(hb, 0);
    EXPECT_NE(hb, ha);
    uint32_t buf[32];
    void* p = buf;
    // Starting a transfer on a shows that its handle still works after b's search passed over the
    // same service. The stop then ends it while buf still exists.
    EXPECT_EQ(DmaTransfer(a, &p, 128, 0), 0);
    BoardStreamStop(a, nullptr);
}

} // namespace

/*
 * Puts a fresh simulated board around each test and supplies what the tests share: slots bound to
 * a unit, a connected fibre, an endless sender and readers of the call trace. CtrlCodes and
 * CountCode see recorded calls only, so tracing must be on before the calls of interest.
 * StreamStateFault and CtrlResult build on CtrlFault, each adding the one answer it forces.
 */
#include "fixture.h"

#include <thread>

#include "harness/boards.h"
#include "tests/support/link.h"
#include "trd/trd.h"

void XferTest::SetUp()
{
    sim::Reset();
    g_BoardFirstUse = 1;
}

void XferTest::ResetBoard(const sim::BoardDesc& desc)
{
    sim::Reset(desc);
    g_BoardFirstUse = 1;
}

void XferTest::TearDown()
{
    // Faults and forces go first, so that they cannot disturb the calls made while closing the
    // boards.
    sim::ClearFaults();
    sim::ClearForces();
    CloseOpenBoards();
}

int32_t XferTest::Open(int trd, int32_t dir, int32_t mode)
{
    int32_t idx = BoardOpen(nullptr, mode);
    EXPECT_GE(idx, 0);
    // EXPECT_GE records a failure but does not return, so a bad index has to leave before the
    // attach.
    if (idx < 0)
        return idx;
    int32_t rec[2] = {trd, dir};
    TRD_attach(idx, rec);
    return idx;
}

namespace {

// The registers of any unit, through one board slot's register handle.
struct SlotRegs {
    int32_t index;
    uint32_t Rd(uint32_t trd, uint32_t reg) const { return BoardReadDir(index, trd, reg); }
    uint32_t Ri(uint32_t trd, uint32_t reg) const { return BoardReadInd(index, trd, reg); }
    void Wi(uint32_t trd, uint32_t reg, uint32_t v) const { BoardWriteInd(index, trd, reg, v); }
};

uint32_t SlotTrd(int32_t index) { return static_cast<uint32_t>(g_BoardSlots[index].trd); }

} // namespace

void XferTest::FibreUp()
{
    const int32_t a = Open(kTrdLink0, kDirNone, XFER_REGFIFO);
    const int32_t b = Open(kTrdLink1, kDirNone, XFER_REGFIFO);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    BothLinksUp(SlotRegs{a}, SlotTrd(a), SlotRegs{b}, SlotTrd(b));
}

int32_t XferTest::FarEndSends(int32_t blockBytes)
{
    FibreUp();
    int32_t far = Open(kTrdOut1, kDirOut);
    StreamAllocArgs fa = {nullptr, 4, blockBytes};
    EXPECT_EQ(BoardStreamAlloc(far, &fa), 0);
    // Block number and word index make up each word: k = 1, i = 205 gives 0x10020005. The % 200
    // keeps the low byte at 0xC7 or less. A refused allocation leaves no blocks to fill.
    for (int k = 0; k < 4 && fa.blocks; k++)
        for (int i = 0; i < blockBytes / 4; i++)
            static_cast<uint32_t*>(fa.blocks[k])[i] =
                0x10000000u | static_cast<uint32_t>((k + 1) << 16 | i % 200);
    EXPECT_EQ(BoardStreamStart(far, nullptr), 0);
    return far;
}

bool XferTest::EndWorker()
{
    constexpr int32_t kEndedMark = 0x5EED; // result of the faulted polls
    // The marked result tells a poll answered by this fault from an earlier one in the trace.
    sim::Fault ended = StreamStateFault(kVokStreamEnded, -1);
    ended.setResult = true;
    ended.result = kEndedMark;
    ended.skipModel = false;
    sim::TraceOn(true);
    sim::InjectFault(ended);
    bool seen = WaitOnHost([] {
        for (const sim::Access& a : sim::Trace())
            if (a.fn == sim::Fn::Ctrl && a.code == STREAM_STATE && a.result == kEndedMark)
                return true;
        return false;
    });
    // Cleared only once a marked poll was seen or the wait gave up; sooner, the worker might miss
    // the end.
    sim::ClearFaults();
    sim::TraceOn(false);
    return seen;
}

std::vector<uint32_t> XferTest::CtrlCodes()
{
    std::vector<uint32_t> codes;
    for (const sim::Access& a : sim::Trace())
        if (a.fn == sim::Fn::Ctrl)
            codes.push_back(a.code);
    return codes;
}

int XferTest::CountCode(uint32_t code)
{
    int n = 0;
    for (uint32_t c : CtrlCodes())
        n += c == code;
    return n;
}

sim::Fault CtrlFault(uint32_t code, int times, int skip)
{
    sim::Fault f;
    f.fn = sim::Fn::Ctrl;
    f.code = code;
    f.times = times;
    f.skip = skip;
    return f;
}

sim::Fault StreamStateFault(int32_t state, int times, int skip)
{
    sim::Fault f = CtrlFault(STREAM_STATE, times, skip);
    f.setState = true;
    f.state = state;
    return f;
}

sim::Fault CtrlResult(uint32_t code, int32_t result, int times)
{
    sim::Fault f = CtrlFault(code, times);
    f.setResult = true;
    f.result = result;
    return f;
}

#include "fixture.h"

#include <thread>

#include "tests/support/boards.h"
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
    sim::ClearFaults();
    sim::ClearForces();
    CloseOpenBoards();
}

int32_t XferTest::Open(int trd, int32_t dir, int32_t mode)
{
    int32_t idx = BoardOpen(nullptr, mode);
    EXPECT_GE(idx, 0);
    if (idx < 0)
        return idx;
    int32_t rec[2] = {trd, dir};
    TRD_attach(idx, rec);
    return idx;
}

void XferTest::LinkUp(int32_t a, int32_t b)
{
    const int32_t ends[2] = {a, b};
    for (int32_t e : ends) {
        uint32_t t = static_cast<uint32_t>(g_BoardSlots[e].trd);
        BoardWriteInd(e, t, 9, 0);
        BoardWriteInd(e, t, 10, 0);
        BoardWriteInd(e, t, 11, 0);
    }
    for (int32_t e : ends) {
        uint32_t t = static_cast<uint32_t>(g_BoardSlots[e].trd);
        for (int i = 0; i < 20 && !(BoardReadDir(e, t, 0) & 0x8000); i++) {
            BoardWriteInd(e, t, 10, 1);
            BoardWriteInd(e, t, 10, 0x301);
        }
        ASSERT_TRUE(BoardReadDir(e, t, 0) & 0x8000) << "receiver of TRD " << t << " not locked";
        BoardWriteInd(e, t, 10, 0x3C1);
        BoardWriteInd(e, t, 9, 3);
        BoardWriteInd(e, t, 10, 0x3F1);
        BoardWriteInd(e, t, 11, 1);
    }
    bool up = false;
    for (int i = 0; i < 200 && !up; i++) {
        up = true;
        for (int32_t e : ends)
            up = (BoardReadInd(e, static_cast<uint32_t>(g_BoardSlots[e].trd), 0x210) & 1) && up;
    }
    ASSERT_TRUE(up) << "fibre not connected";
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

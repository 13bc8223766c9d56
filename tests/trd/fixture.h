// A board slot opened on the simulated board and bound to unit 5, with the
// trace switched on and empty.
#pragma once

#include <gtest/gtest.h>

#include "board/board.h"
#include "boardsim/sim.h"
#include "harness/boards.h"
#include "trd/trd.h"

namespace trdtest {

constexpr uint32_t kUnit = sim::kDefaultOut1; // output stream unit of channel 1

class TrdTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_BoardFirstUse = 1;
        sim::Reset();
        sim::ClearForces();
        sim::ClearFaults();
        slot = OpenBound(kUnit);
        ASSERT_GE(slot, 0);
        sim::TraceOn(true);
        sim::ClearTrace();
    }

    void TearDown() override
    {
        CloseOpenBoards();
        sim::ClearForces();
        sim::ClearFaults();
    }

    static int32_t OpenBound(uint32_t unit)
    {
        int32_t s = BoardOpen(nullptr, XFER_REGFIFO);
        if (s < 0)
            return s;
        int32_t att[2] = {static_cast<int32_t>(unit), kDirOut};
        TRD_attach(s, att);
        return s;
    }

    // A command as a driver's last stage reaches it: through the common table.
    int32_t Cmd(uint32_t code, void* arg) { return CmdOn(slot, code, arg); }
    static int32_t CmdOn(int32_t s, uint32_t code, void* arg)
    {
        const TrdCmdRow* row = TRD_findCmd(g_TrdCommonCmds, code);
        return row ? row->handler(s, arg) : DEVERR_UNSUPPORTED;
    }

    int32_t slot = -1;
};

} // namespace trdtest

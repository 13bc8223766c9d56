// Puts the whole stack back to the state of a new process between tests:
// every open board record closed, the device, board and unit tables marked
// unused, and the simulated board reset to the given board.
#pragma once

#include "board/board.h"
#include "tests/support/boards.h"
#include "boardsim/sim.h"
#include "devmgr/devmgr.h"
#include "drivers/drvint.h"

inline void FreshStack(const sim::BoardDesc& desc)
{
    CloseOpenBoards();
    g_BoardFirstUse = 1;
    g_DevFirstUse = 1;
    for (UnitSlot& u : g_DioUnits)
        u = {-1, 0};
    for (UnitSlot& u : g_PioUnits)
        u = {-1, 0};
    sim::Reset(desc);
}

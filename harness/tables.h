// The device, board and unit tables as a new process finds them: every
// board record a test left open closed, then every table marked unused, so
// that the next open starts from the first use.
#pragma once

#include "board/board.h"
#include "devmgr/devmgr.h"
#include "drivers/drvint.h"
#include "harness/boards.h"

inline void FreshTables()
{
    CloseOpenBoards();
    g_BoardFirstUse = 1;
    g_DevFirstUse = 1;
    for (UnitSlot& u : g_DioUnits)
        u = {-1, 0};
    for (UnitSlot& u : g_PioUnits)
        u = {-1, 0};
}

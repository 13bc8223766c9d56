// The "close every open board" of the tests' tear-downs: every board record
// a test left open is closed (its worker stopped, its stream freed, its lock
// deleted), so that no slot keeps its lock or its stream into the next test.
#pragma once

#include "board/board.h"

inline void CloseOpenBoards()
{
    if (g_BoardFirstUse)
        return; // the slots have not been cleared since the last reset
    for (int i = 0; i < kBoardSlots; ++i)
        if (g_BoardSlots[i].inUse)
            BoardClose(i);
}

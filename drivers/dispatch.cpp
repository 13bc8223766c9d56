// The command dispatch shared by both drivers, and the unit reset of their
// opens.
//
// A driver's ctrl looks a command up in its own private table first; what
// that table does not take (or declines with DEVERR_UNSUPPORTED) comes here,
// to the stream table and then to the common table of the TRD layer.
#include "board/board.h"
#include "board/unitregs.h"
#include "drivers/drivers.h"
#include "trd/trd.h"

// Passes a command to the shared TRD tables: the stream table's row wins
// unless its handler declines; the common table's answer is final.
int32_t DRV_sharedCtrl(int32_t board, uint32_t cmd, void* arg)
{
    const TrdCmdRow* row = TRD_findCmd(g_TrdStreamCmds, cmd);
    if (row && row->handler) {
        int32_t r = row->handler(board, arg);
        if (r != DEVERR_UNSUPPORTED)
            return r;
    }
    row = TRD_findCmd(g_TrdCommonCmds, cmd);
    if (row && row->handler)
        return row->handler(board, arg);
    return DEVERR_UNSUPPORTED;
}

// Resets a unit: control := 1, indirect 1..15 := 0, control := 0.
void DRV_resetUnit(int32_t board, int32_t trd)
{
    const uint32_t unit = static_cast<uint32_t>(trd);
    BoardWriteInd(board, unit, kIndCtrl, kCtrlReset);
    for (uint32_t reg = 1; reg <= kIndResetLast; ++reg)
        BoardWriteInd(board, unit, reg, 0);
    BoardWriteInd(board, unit, kIndCtrl, 0);
}

// The last steps of both opens: reset the unit found, bind it to the board
// slot with TRDCMD_ATTACH and fill the unit slot. A refused attach closes
// the board slot again and comes back unchanged.
int32_t DRV_bindUnit(int32_t board, int32_t trd, int32_t dir, UnitSlot* unit)
{
    DRV_resetUnit(board, trd);
    int32_t attach[2] = {trd, dir};
    const int32_t r = DRV_sharedCtrl(board, TRDCMD_ATTACH, attach);
    if (r < 0) {
        BoardClose(board);
        return r;
    }
    unit->board = board;
    unit->trd = trd;
    return 0;
}

// Closes the device's board slot and frees its unit slot.
int32_t DRV_closeUnit(UnitSlot* unit)
{
    const int32_t r = BoardClose(unit->board);
    unit->board = -1;
    return r;
}

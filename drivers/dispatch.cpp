// What both drivers share: the command dispatch behind their private
// tables, the pieces of their opens (unit search, unit slot, reset and
// attach) and the bodies of their close, read and write.
//
// A driver's ctrl looks a command up in its own private table first; what
// that table does not take (or declines with DEVERR_UNSUPPORTED) comes here,
// to the stream table and then to the common table of the TRD layer.
#include "board/board.h"
#include "board/unitregs.h"
#include "drivers/drvint.h"
#include "trd/trd.h"

namespace {
constexpr int32_t kUnitBase = 0x100; // an open's result: 0x100 + the unit slot's index
} // namespace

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

// Scans units 1 to 15 for the type (and instance); MAIN is never bound.
int32_t DRV_findUnit(int32_t board, uint32_t type, int32_t instance)
{
    for (int32_t k = kFirstUnit; k <= kLastUnit; ++k) {
        const uint32_t unit = static_cast<uint32_t>(k);
        const uint32_t t = BoardReadInd(board, unit, kIndType);
        if (instance == kAnyInstance) {
            if (t == type)
                return k;
            continue;
        }
        const uint32_t i = BoardReadInd(board, unit, kIndInstance);
        if (t == type && i == static_cast<uint32_t>(instance))
            return k;
    }
    return -1;
}

int DRV_freeUnit(const UnitSlot* units, int count)
{
    for (int i = 0; i < count; ++i) {
        if (units[i].board < 0)
            return i;
    }
    return -1;
}

// The last steps of both opens: reset the unit found, bind it to the board
// slot with TRDCMD_ATTACH and fill the unit slot. A refused attach closes
// the board slot again and comes back unchanged.
int32_t DRV_bindUnit(int32_t board, int32_t trd, int32_t dir, UnitSlot* units, int unitIndex)
{
    DRV_resetUnit(board, trd);
    int32_t attach[2] = {trd, dir};
    const int32_t r = DRV_sharedCtrl(board, TRDCMD_ATTACH, attach);
    if (r < 0) {
        BoardClose(board);
        return r;
    }
    units[unitIndex].board = board;
    units[unitIndex].trd = trd;
    return kUnitBase + unitIndex;
}

int32_t DRV_closeUnit(UnitSlot* unit)
{
    const int32_t r = BoardClose(unit->board);
    unit->board = -1;
    return r;
}

int32_t DRV_readUnit(const UnitSlot& unit, void** data, int32_t size, int32_t wait)
{
    return BoardRead(unit.board, data, size, wait);
}

int32_t DRV_writeUnit(const UnitSlot& unit, void** data, int32_t size, int32_t wait)
{
    return BoardWrite(unit.board, data, size, wait);
}

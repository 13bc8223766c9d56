// Common TRD commands: the handlers of the device's own unit, a few that
// reach MAIN or any unit by number, the ready wait of MAIN and the routines
// the MAIN twins share with their counterparts.
//
// Records are runs of 32-bit words; a handler trusts its slot index and
// record and never looks at the status of a register access.
#include "board/board.h"
#include "trd/trd.h"
#include "trd/trdint.h"

// --- shared with the MAIN twins ---------------------------------------------

// {selection, divider}: clock bit cleared (and left so), then the selection
// with its load bit and the divider.
void TRD_setClockOn(int32_t index, uint32_t unit, const uint32_t* rec)
{
    BoardCtrlChange(index, unit, kCtrlClock, 0);
    BoardWriteInd(index, unit, kIndClockSel, rec[0] | kClockSelLoad);
    BoardWriteInd(index, unit, kIndClockDiv, rec[1]);
}

void TRD_ctrlBit13On(int32_t index, uint32_t unit, const uint32_t* rec)
{
    BoardCtrlChange(index, unit, kCtrlField12, rec[0] != 0 ? kCtrlBit13 : 0);
}

// Seven words: the first six packed into register 5 (a value wider than its
// field spills into the fields above), the seventh into MAIN register 15
// when it is not 0. Only the unit's own command reads back registers 5 and 0.
void TRD_setReg5On(int32_t index, uint32_t unit, bool readBack, const uint32_t* rec)
{
    uint32_t w = FieldPlace(kReg5Word1, rec[0]) | FieldPlace(kReg5Word2, rec[1]) |
                 FieldPlace(kReg5Word5, rec[4]) | FieldPlace(kReg5Word3, rec[2]) |
                 FieldPlace(kReg5Word4, rec[3]) | FieldPlace(kReg5Word6, rec[5]);
    BoardWriteInd(index, unit, kIndReg5, w);
    if (readBack) {
        BoardReadInd(index, unit, kIndReg5);
        BoardReadInd(index, unit, kIndCtrl);
    }
    if (rec[6] != 0)
        BoardWriteInd(index, kMainUnit, kMainReg15, rec[6]);
}

// {rate}: the slot's clock table entry that register 3 selects, divided by
// register 4's divider.
void TRD_getRateOn(int32_t index, uint32_t unit, uint32_t* rec)
{
    uint32_t sel = BoardReadInd(index, unit, kIndClockSel);
    uint32_t div = FieldGet(kClockDivField, BoardReadInd(index, unit, kIndClockDiv));
    if (div == 0)
        div = kClockDivZero;
    rec[0] = g_BoardSlots[index].clockTable[FieldGet(kClockSelField, sel)] / div;
}

// --- internal routines --------------------------------------------------------

int32_t TRD_writeInd(int32_t index, int32_t unit, int32_t reg, int32_t value)
{
    return BoardWriteInd(index, static_cast<uint32_t>(unit), static_cast<uint32_t>(reg),
                         static_cast<uint32_t>(value));
}

// Announces register 14 to MAIN and polls its ready bit: without limit for
// a negative count, else at most max(count, 50) + 1 reads.
int32_t TRD_waitMainReady(int32_t index, int32_t count)
{
    BoardWriteDir(index, kMainUnit, kDirMainSelect, kMainReg14);
    if (count < 0) {
        while (!(BoardReadDir(index, kMainUnit, kDirStatus) & kStatusReady)) {
        }
        return 0;
    }
    const int32_t n = count < kReadyMinPolls ? kReadyMinPolls : count;
    return BoardPollDir(index, kMainUnit, kDirStatus, kStatusReady, true,
                        static_cast<uint32_t>(n) + 1);
}

// --- handlers -----------------------------------------------------------------

// {unit, direction}: binds the slot and reads the unit's FIFO geometry.
int32_t TRD_attach(int32_t index, void* arg)
{
    const int32_t* rec = static_cast<const int32_t*>(arg);
    BoardSlot* s = &g_BoardSlots[index];
    uint32_t unit = static_cast<uint32_t>(rec[0]);
    s->trd = rec[0];
    s->dir = rec[1];
    s->fifoSize = static_cast<int32_t>(BoardReadInd(index, unit, kIndFifoSize));
    s->fifoWidth = static_cast<int32_t>(FieldGet(kFifoWidthField, BoardReadInd(index, unit, kIndFifoWidth)));
    return 0;
}

// Fills a TrdInfo from the slot, the unit and MAIN.
int32_t TRD_getInfo(int32_t index, void* arg)
{
    TrdInfo* info = static_cast<TrdInfo*>(arg);
    const BoardSlot* s = &g_BoardSlots[index];
    uint32_t unit = BoardUnit(index);
    info->trd = s->trd;
    info->dir = s->dir;
    info->reserved2 = s->reserved;
    info->fifoSize = s->fifoSize;
    info->fifoWidthReg = BoardReadInd(index, unit, kIndFifoWidth);
    info->pldVersion = BoardReadInd(index, kMainUnit, kMainPldVersion);
    info->pldReg10B = BoardReadInd(index, kMainUnit, kMainPldWord10B);
    info->pldReg114 = BoardReadInd(index, kMainUnit, kMainPldWord114);
    info->trdId = BoardReadInd(index, unit, kIndType);
    info->trdReg101 = BoardReadInd(index, unit, kIndIdent);
    info->trdVersion = BoardReadInd(index, unit, kIndVersion);
    info->mainFlags = 0;
    for (uint32_t i = 0; i < kMainFlagCount; ++i) {
        if (BoardReadInd(index, kMainUnit, kMainFlagRegs + i) & kMainFlagBit)
            info->mainFlags |= RegBit(i);
    }
    info->reserved1 = -1;
    info->reserved3 = 0;
    return 0;
}

int32_t TRD_ctrlBit4(int32_t index, void* arg)
{
    bool on = TRD_words(arg)[0] != 0;
    BoardCtrlChange(index, BoardUnit(index), kCtrlBit4, on ? kCtrlBit4 : 0);
    return 0;
}

int32_t TRD_start(int32_t index, void*)
{
    BoardUnitStart(index);
    return 0;
}

int32_t TRD_stop(int32_t index, void*)
{
    BoardUnitStop(index);
    return 0;
}

int32_t TRD_getStatus(int32_t index, void* arg)
{
    TRD_words(arg)[0] = BoardReadDir(index, BoardUnit(index), kDirStatus);
    return 0;
}

int32_t TRD_fifoReset(int32_t index, void*)
{
    BoardUnitFifoReset(index);
    return 0;
}

int32_t TRD_setClock(int32_t index, void* arg)
{
    TRD_setClockOn(index, BoardUnit(index), TRD_words(arg));
    return 0;
}

int32_t TRD_ctrlBit13(int32_t index, void* arg)
{
    TRD_ctrlBit13On(index, BoardUnit(index), TRD_words(arg));
    return 0;
}

int32_t TRD_setReg5(int32_t index, void* arg)
{
    TRD_setReg5On(index, BoardUnit(index), true, TRD_words(arg));
    return 0;
}

// {number 1 to 8, data, poll count}: MAIN register 14 := the number and the
// data byte in their fields, between two ready waits. The wait after the write is bounded
// like the first; a negative count bounds it at the least poll count, so
// that a MAIN which never becomes ready again cannot hang the caller.
int32_t TRD_mainWriteReg14(int32_t index, void* arg)
{
    const int32_t* rec = static_cast<const int32_t*>(arg);
    int32_t number = rec[0];
    if (number < 1 || number > 8)
        return DEVERR_PARAM;
    int32_t count = rec[2];
    if (TRD_waitMainReady(index, count) != 0)
        return DEVERR_TIMEOUT;
    uint32_t value = FieldPlace(kMainReg14Number, static_cast<uint32_t>(number)) |
                     FieldPrep(kMainReg14Data, static_cast<uint32_t>(rec[1]));
    TRD_writeInd(index, static_cast<int32_t>(kMainUnit), static_cast<int32_t>(kMainReg14),
                 static_cast<int32_t>(value));
    if (TRD_waitMainReady(index, count < 0 ? kReadyMinPolls : count) != 0)
        return DEVERR_TIMEOUT;
    return 0;
}

int32_t TRD_getRate(int32_t index, void* arg)
{
    TRD_getRateOn(index, BoardUnit(index), TRD_words(arg));
    return 0;
}

// Five words: -1 reports entry i of the slot's clock table, any other value
// sets it. No register is touched.
int32_t TRD_clockTable(int32_t index, void* arg)
{
    uint32_t* rec = TRD_words(arg);
    uint32_t* table = g_BoardSlots[index].clockTable;
    for (int i = 0; i < 5; ++i) {
        if (rec[i] == 0xFFFFFFFFu)
            rec[i] = table[i];
        else
            table[i] = rec[i];
    }
    return 0;
}

// {value}: bits 0-3 of register 9 := the value's, the old bits come back.
int32_t TRD_swapReg9(int32_t index, void* arg)
{
    uint32_t* rec = TRD_words(arg);
    uint32_t unit = BoardUnit(index);
    uint32_t old = BoardReadInd(index, unit, kIndReg9);
    BoardWriteInd(index, unit, kIndReg9, (old & ~0xFu) | (rec[0] & 0xFu));
    rec[0] = old & 0xFu;
    return 0;
}

int32_t TRD_setReg200(int32_t index, void* arg)
{
    BoardWriteInd(index, BoardUnit(index), kIndReg200, TRD_words(arg)[0]);
    return 0;
}

// Reads the FIFO in 8-byte pieces while the unit reports data waiting; the
// byte count drops by 4 for every word of the even part that was not read.
int32_t TRD_readData(int32_t index, void* arg)
{
    TrdReadData* rec = static_cast<TrdReadData*>(arg);
    uint32_t unit = BoardUnit(index);
    unsigned char* pos = static_cast<unsigned char*>(rec->buffer);
    uint32_t w = (rec->bytes / 4) & ~1u;
    while (w > 0) {
        if (!(BoardReadDir(index, unit, kDirStatus) & kStatusData))
            break;
        BoardReadDirBlock(index, unit, kDirData, pos, 8);
        pos += 8;
        w -= 2;
    }
    rec->bytes -= 4 * w;
    return 0;
}

// {index 0 to 2, value}: register 6 + index := value.
int32_t TRD_setReg6_8(int32_t index, void* arg)
{
    uint32_t* rec = TRD_words(arg);
    if (rec[0] > 2)
        return DEVERR_PARAM;
    BoardWriteInd(index, BoardUnit(index), kIndReg6 + rec[0], rec[1]);
    return 0;
}

// {index 0 to 2}: word 1 comes back holding register 6 + index.
int32_t TRD_getReg6_8(int32_t index, void* arg)
{
    uint32_t* rec = TRD_words(arg);
    if (rec[0] > 2)
        return DEVERR_PARAM;
    rec[0] = BoardReadInd(index, BoardUnit(index), kIndReg6 + rec[0]);
    return 0;
}

// {register, value}
int32_t TRD_writeIndCmd(int32_t index, void* arg)
{
    uint32_t* rec = TRD_words(arg);
    BoardWriteInd(index, BoardUnit(index), rec[0], rec[1]);
    return 0;
}

// {register, value out}
int32_t TRD_readIndCmd(int32_t index, void* arg)
{
    uint32_t* rec = TRD_words(arg);
    rec[1] = BoardReadInd(index, BoardUnit(index), rec[0]);
    return 0;
}

int32_t TRD_mainWriteIndCmd(int32_t index, void* arg)
{
    uint32_t* rec = TRD_words(arg);
    BoardWriteInd(index, kMainUnit, rec[0], rec[1]);
    return 0;
}

int32_t TRD_mainReadIndCmd(int32_t index, void* arg)
{
    uint32_t* rec = TRD_words(arg);
    rec[1] = BoardReadInd(index, kMainUnit, rec[0]);
    return 0;
}

// {unit, register, value}
int32_t TRD_unitWriteInd(int32_t index, void* arg)
{
    uint32_t* rec = TRD_words(arg);
    BoardWriteInd(index, rec[0], rec[1], rec[2]);
    return 0;
}

// {value}: control bit 15 := bit 0 of the value.
int32_t TRD_ctrlBit15(int32_t index, void* arg)
{
    uint32_t bit = FieldPrep(kCtrlBit15Field, TRD_words(arg)[0]);
    BoardCtrlChange(index, BoardUnit(index), kCtrlBit15, bit);
    return 0;
}

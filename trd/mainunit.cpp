// Main-unit commands: the six switch bits of MAIN register 13 and the MAIN
// twins of the common commands. Whatever unit the device is bound to, these
// address unit 0; of the slot they use only hReg and, for the rate, the
// slot's own clock table.
#include "board/board.h"
#include "trd/trd.h"
#include "trd/trdint.h"

// {switch}: bit `bit` of MAIN register 13 := (switch != 0); one read, one write.
int32_t TRD_mainReg13Bit(int32_t index, int32_t bit, void* arg)
{
    uint32_t m = RegBit(static_cast<uint32_t>(bit));
    uint32_t c = BoardReadInd(index, kMainUnit, kMainReg13);
    BoardWriteInd(index, kMainUnit, kMainReg13, TRD_words(arg)[0] != 0 ? (c | m) : (c & ~m));
    return 0;
}

int32_t TRD_mainReg13Bit0(int32_t index, void* arg) { return TRD_mainReg13Bit(index, 0, arg); }
int32_t TRD_mainReg13Bit1(int32_t index, void* arg) { return TRD_mainReg13Bit(index, 1, arg); }
int32_t TRD_mainReg13Bit4(int32_t index, void* arg) { return TRD_mainReg13Bit(index, 4, arg); }
int32_t TRD_mainReg13Bit5(int32_t index, void* arg) { return TRD_mainReg13Bit(index, 5, arg); }
int32_t TRD_mainReg13Bit12(int32_t index, void* arg) { return TRD_mainReg13Bit(index, 12, arg); }
int32_t TRD_mainReg13Bit13(int32_t index, void* arg) { return TRD_mainReg13Bit(index, 13, arg); }

int32_t TRD_mainCtrlBit4(int32_t index, void* arg)
{
    bool on = TRD_words(arg)[0] != 0;
    BoardCtrlChange(index, kMainUnit, kCtrlBit4, on ? kCtrlBit4 : 0);
    return 0;
}

int32_t TRD_mainStart(int32_t index, void*)
{
    BoardCtrlChange(index, kMainUnit, 0, kCtrlRun);
    return 0;
}

int32_t TRD_mainStop(int32_t index, void*)
{
    BoardCtrlChange(index, kMainUnit, kCtrlRun, 0);
    return 0;
}

int32_t TRD_mainGetStatus(int32_t index, void* arg)
{
    TRD_words(arg)[0] = BoardReadDir(index, kMainUnit, kDirStatus);
    return 0;
}

int32_t TRD_mainFifoReset(int32_t index, void*)
{
    BoardCtrlPulse(index, kMainUnit, kCtrlFifoReset);
    return 0;
}

int32_t TRD_mainSetClock(int32_t index, void* arg)
{
    TRD_setClockOn(index, kMainUnit, TRD_words(arg));
    return 0;
}

int32_t TRD_mainCtrlBit13(int32_t index, void* arg)
{
    TRD_ctrlBit13On(index, kMainUnit, TRD_words(arg));
    return 0;
}

// As TRDCMD_SET_REG5 on MAIN, without the read-backs.
int32_t TRD_mainSetReg5(int32_t index, void* arg)
{
    TRD_setReg5On(index, kMainUnit, false, TRD_words(arg));
    return 0;
}

// MAIN's registers 3 and 4 over the clock table of the slot it came through.
int32_t TRD_mainGetRate(int32_t index, void* arg)
{
    TRD_getRateOn(index, kMainUnit, TRD_words(arg));
    return 0;
}

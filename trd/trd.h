// The TRD command set: register model, the two shared command tables and
// their handlers.
#pragma once

#include <cstdint>

#include "board/unitregs.h"
#include "devmgr/status.h"
#include "trd/trdcodes.h"

// A handler takes the board slot index and the caller's argument record.
using TrdCmdHandler = int32_t (*)(int32_t index, void* arg);

struct TrdCmdRow {
    uint32_t code;         // 0 ends a table
    TrdCmdHandler handler; // null in the end row
};

constexpr int kTrdCommonRows = 38;
constexpr int kTrdStreamRows = 28;
extern const TrdCmdRow g_TrdCommonCmds[kTrdCommonRows + 1];
extern const TrdCmdRow g_TrdStreamCmds[kTrdStreamRows + 1];

// The row of code in table, or null; the end row matches nothing.
const TrdCmdRow* TRD_findCmd(const TrdCmdRow* table, uint32_t code);

int32_t TRD_writeInd(int32_t index, int32_t unit, int32_t reg, int32_t value);
int32_t TRD_waitMainReady(int32_t index, int32_t count);
int32_t TRD_mainReg13Bit(int32_t index, int32_t bit, void* arg);

// Handlers of the common commands: rows of both g_TrdCommonCmds and
// g_TrdStreamCmds point at them.
int32_t TRD_attach(int32_t index, void* arg);
int32_t TRD_getInfo(int32_t index, void* arg);
int32_t TRD_ctrlBit4(int32_t index, void* arg);
int32_t TRD_start(int32_t index, void* arg);
int32_t TRD_stop(int32_t index, void* arg);
int32_t TRD_getStatus(int32_t index, void* arg);
int32_t TRD_fifoReset(int32_t index, void* arg);
int32_t TRD_setClock(int32_t index, void* arg);
int32_t TRD_ctrlBit13(int32_t index, void* arg);
int32_t TRD_setReg5(int32_t index, void* arg);
int32_t TRD_mainWriteReg14(int32_t index, void* arg);
int32_t TRD_getRate(int32_t index, void* arg);
int32_t TRD_clockTable(int32_t index, void* arg);
int32_t TRD_swapReg9(int32_t index, void* arg);
int32_t TRD_setReg200(int32_t index, void* arg);
int32_t TRD_readData(int32_t index, void* arg);
int32_t TRD_setReg6_8(int32_t index, void* arg);
int32_t TRD_getReg6_8(int32_t index, void* arg);
int32_t TRD_writeIndCmd(int32_t index, void* arg);
int32_t TRD_readIndCmd(int32_t index, void* arg);
int32_t TRD_mainWriteIndCmd(int32_t index, void* arg);
int32_t TRD_mainReadIndCmd(int32_t index, void* arg);
int32_t TRD_unitWriteInd(int32_t index, void* arg);
int32_t TRD_ctrlBit15(int32_t index, void* arg);
// Main-unit commands.
int32_t TRD_mainReg13Bit0(int32_t index, void* arg);
int32_t TRD_mainReg13Bit1(int32_t index, void* arg);
int32_t TRD_mainReg13Bit4(int32_t index, void* arg);
int32_t TRD_mainReg13Bit5(int32_t index, void* arg);
int32_t TRD_mainReg13Bit12(int32_t index, void* arg);
int32_t TRD_mainReg13Bit13(int32_t index, void* arg);
int32_t TRD_mainCtrlBit4(int32_t index, void* arg);
int32_t TRD_mainStart(int32_t index, void* arg);
int32_t TRD_mainStop(int32_t index, void* arg);
int32_t TRD_mainGetStatus(int32_t index, void* arg);
int32_t TRD_mainFifoReset(int32_t index, void* arg);
int32_t TRD_mainSetClock(int32_t index, void* arg);
int32_t TRD_mainCtrlBit13(int32_t index, void* arg);
int32_t TRD_mainSetReg5(int32_t index, void* arg);
int32_t TRD_mainGetRate(int32_t index, void* arg);

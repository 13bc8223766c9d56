// Registers of the units as the TRD commands use them, and the routines
// that the common commands and their MAIN twins share.
#pragma once

#include <cstdint>

// Direct registers of every unit.
constexpr uint32_t kDirStatus = 0;      // status word
constexpr uint32_t kDirData = 1;        // data port of the unit's FIFO
constexpr uint32_t kDirMainSelect = 2;  // MAIN: indirect register about to be written
constexpr uint32_t kStatusReady = 0x1;  // MAIN ready for an indirect write
constexpr uint32_t kStatusData = 0x2;   // data waiting in the FIFO

// Indirect registers of every unit.
constexpr uint32_t kIndCtrl = 0;        // control register
constexpr uint32_t kIndClockSel = 3;    // bits 0-3 select a clockTable entry
constexpr uint32_t kIndClockDiv = 4;    // bits 0-15: divider, 0 counts as 65536
constexpr uint32_t kIndReg5 = 5;        // six-field word of TRDCMD_SET_REG5
constexpr uint32_t kIndReg6 = 6;        // first of the registers 6, 7, 8
constexpr uint32_t kIndReg9 = 9;        // bits 0-3 swapped by TRDCMD_SWAP_REG9
constexpr uint32_t kIndTrdId = 0x100;   // TRD type identifier
constexpr uint32_t kIndTrdWord = 0x101; // identification word
constexpr uint32_t kIndTrdVersion = 0x102;
constexpr uint32_t kIndFifoSize = 0x104;
constexpr uint32_t kIndFifoWidth = 0x105; // bits 0-7: FIFO width in bits
constexpr uint32_t kIndReg200 = 0x200;

// Bits of the control register.
constexpr uint32_t kCtrlFifoReset = 0x2;
constexpr uint32_t kCtrlBit4 = 0x10;
constexpr uint32_t kCtrlRun = 0x20;
constexpr uint32_t kCtrlClock = 0x40;   // cleared while the clock is set
constexpr uint32_t kCtrlField12 = 0x3000; // bits 12 and 13
constexpr uint32_t kCtrlBit13 = 0x2000;
constexpr uint32_t kCtrlBit15Shift = 15;
constexpr uint32_t kCtrlBit15 = 1u << kCtrlBit15Shift;

constexpr uint32_t kClockSelLoad = 0x8000; // written with every clock selection
constexpr uint32_t kClockSelMask = 0xF;
constexpr uint32_t kClockDivMask = 0xFFFF;
constexpr uint32_t kClockDivZero = 0x10000;

// Registers of MAIN only.
constexpr uint32_t kMainReg13 = 13;     // six switch bits
constexpr uint32_t kMainReg14 = 14;     // (number << 8) | data byte
constexpr uint32_t kMainReg15 = 15;     // seventh word of the register 5 commands
constexpr uint32_t kMainFlagRegs = 0x10; // 0x10 to 0x17: bit 12 of each is a flag
constexpr uint32_t kMainFlagCount = 8;
constexpr uint32_t kMainFlagBit = 0x1000;
constexpr uint32_t kMainPldVersion = 0x10A;
constexpr uint32_t kMainPldWord10B = 0x10B;
constexpr uint32_t kMainPldWord114 = 0x114;

constexpr int32_t kReadyMinPolls = 50; // a smaller poll count is raised to this

// Shared by the commands of the slot's unit and their MAIN twins; unit is
// the register target, the slot supplies hReg (and clockTable).
void TRD_setClockOn(int32_t index, uint32_t unit, const uint32_t* rec);
void TRD_ctrlBit13On(int32_t index, uint32_t unit, const uint32_t* rec);
void TRD_setReg5On(int32_t index, uint32_t unit, bool readBack, const uint32_t* rec);
void TRD_getRateOn(int32_t index, uint32_t unit, uint32_t* rec);

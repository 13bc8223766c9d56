// Register map of every functional unit (TRD) of the board, MAIN included:
// the direct and indirect registers that all units share, the bits of the
// control and status words, the unit type identifiers and the bounds of a
// search for a unit. The driver side and the simulated board both speak of
// a register by the name given here.
//
// A field is a RegField (position and width, board/regfield.h): words are
// built with FieldPrep or FieldPlace and read with FieldGet.
//
// Only constants: the simulated board may include this header.
#pragma once

#include <cstdint>

#include "board/regfield.h"

// Units by number: MAIN is unit 0; a search for a unit scans 1 to 15.
constexpr uint32_t kMainUnit = 0;
constexpr int32_t kFirstUnit = 1;
constexpr int32_t kLastUnit = 15;

// Direct registers of every unit.
constexpr uint32_t kDirStatus = 0;     // status word
constexpr uint32_t kDirData = 1;       // data port of the unit's FIFO
constexpr uint32_t kDirMainSelect = 2; // MAIN: indirect register about to be written

// Bits of the status word of a stream unit and of MAIN.
constexpr uint32_t kStatusReady = 0x1;     // MAIN: ready for an indirect write
constexpr uint32_t kStatusData = 0x2;      // data waiting in the FIFO
constexpr uint32_t kStatusFull = 0x4;      // FIFO full
constexpr uint32_t kStatusHalfEmpty = 0x10; // input: wait while set; output: go when set
constexpr uint32_t kStatusRunning = 0x20;  // the unit runs

// Indirect registers of every unit.
constexpr uint32_t kIndCtrl = 0;         // control register
constexpr uint32_t kIndClockSel = 3;     // bits 0-3 select a clock table entry
constexpr uint32_t kIndClockDiv = 4;     // bits 0-15: divider, 0 counts as 65536
constexpr uint32_t kIndReg5 = 5;         // six-field word of TRDCMD_SET_REG5
constexpr uint32_t kIndReg6 = 6;         // first of the registers 6, 7, 8
constexpr uint32_t kIndReg9 = 9;         // bits 0-3 swapped by TRDCMD_SWAP_REG9
constexpr uint32_t kIndResetLast = 15;   // indirect 1 to 15 are cleared by a unit reset
constexpr uint32_t kIndType = 0x100;     // unit type identifier
constexpr uint32_t kIndIdent = 0x101;    // identification word
constexpr uint32_t kIndVersion = 0x102;  // unit version
constexpr uint32_t kIndFifoSize = 0x104; // FIFO entries
constexpr uint32_t kIndFifoWidth = 0x105; // bits 0-7: FIFO width in bits
constexpr uint32_t kIndInstance = 0x107; // which unit of its type it is, from 1
constexpr uint32_t kIndReg200 = 0x200;

constexpr RegField kFifoWidthField = Field(0, 8); // of kIndFifoWidth

// Fields of register 5 as TRDCMD_SET_REG5 packs its record's words 1 to 6:
// unmasked (FieldPlace), so a value wider than its field spills into the
// fields above.
constexpr RegField kReg5Word1 = Field(0, 6);
constexpr RegField kReg5Word2 = Field(6, 1);
constexpr RegField kReg5Word5 = Field(7, 1);
constexpr RegField kReg5Word3 = Field(8, 6);
constexpr RegField kReg5Word4 = Field(14, 1);
constexpr RegField kReg5Word6 = Field(15, 1);

// Bits of the control register.
constexpr uint32_t kCtrlReset = 0x1;     // holds the unit in reset
constexpr uint32_t kCtrlFifoReset = 0x2;
constexpr uint32_t kCtrlBit4 = 0x10;
constexpr uint32_t kCtrlRun = 0x20;
constexpr uint32_t kCtrlClock = 0x40;    // cleared while the clock is set
constexpr uint32_t kCtrlField12 = 0x3000; // bits 12 and 13
constexpr uint32_t kCtrlBit13 = 0x2000;
constexpr RegField kCtrlBit15Field = Field(15, 1);
constexpr uint32_t kCtrlBit15 = FieldMask(kCtrlBit15Field);

// Fields of the clock registers 3 and 4.
constexpr uint32_t kClockSelLoad = 0x8000; // written with every clock selection
constexpr RegField kClockSelField = Field(0, 4); // of kIndClockSel: the clock table entry
constexpr RegField kClockDivField = Field(0, 16); // of kIndClockDiv: the divider
constexpr uint32_t kClockDivZero = 0x10000;

// Unit type identifiers (indirect kIndType).
constexpr uint32_t kTypeInStream = 0x34;  // digital input stream unit
constexpr uint32_t kTypeOutStream = 0x35; // digital output stream unit
constexpr uint32_t kTypeXcvr = 0x2E;      // optical transceiver
constexpr uint32_t kTypePio = 3;          // base PIO unit

// Indirect registers of MAIN only.
constexpr uint32_t kMainReg13 = 13;      // six switch bits
constexpr uint32_t kMainReg14 = 14;      // number and data byte (fields below)
constexpr uint32_t kMainReg15 = 15;      // word 7 of the register 5 commands
constexpr uint32_t kMainFlagRegs = 0x10; // 0x10 to 0x17: bit 12 of each is a flag
constexpr uint32_t kMainFlagCount = 8;
constexpr uint32_t kMainFlagBit = 0x1000;
constexpr RegField kMainReg14Data = Field(0, 8);    // the data byte
constexpr RegField kMainReg14Number = Field(8, 24); // the register number, 1 to 8
constexpr uint32_t kMainPldVersion = 0x10A;
constexpr uint32_t kMainPldWord10B = 0x10B;
constexpr uint32_t kMainPldWord114 = 0x114;

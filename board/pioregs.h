// Register map of the base PIO unit (type kTypePio), beside the registers
// that every unit has (board/unitregs.h): the handshake bits of its status
// word and its configuration registers 9 and 10.
//
// Only constants: the simulated board may include this header.
#pragma once

#include <cstdint>

#include "board/regfield.h"

// Bits of the PIO unit's status word (direct kDirStatus).
constexpr uint32_t kPioStatusReady = 0x1;   // handshake of the mode 0 read and of the write
constexpr uint32_t kPioStatusData = 0x1000; // a word waits (mode 1 read)
constexpr RegField kPioStatusLow = Field(0, 16);

// Indirect registers of the PIO unit.
constexpr uint32_t kPioIndConfig9 = 9;     // bits 0-1 low bits, 2-13 configuration
constexpr uint32_t kPioIndConfig10 = 10;   // bits 0-15 configuration
constexpr uint32_t kPioIndAck = 0x201;     // written with 0 by the mode 0 read

// Fields of register 9 and 10, and the bits of each that PIOCMD_CONFIG
// keeps.
constexpr RegField kPioReg9Low = Field(0, 2);
constexpr RegField kPioMode = Field(2, 4);         // register 9: the read's handshake
constexpr RegField kPioBits6to9 = Field(6, 4);     // register 9
constexpr RegField kPioBit10 = Field(10, 1);
constexpr RegField kPioBit11 = Field(11, 1);
constexpr RegField kPioBit12 = Field(12, 1);
constexpr RegField kPioBit13 = Field(13, 1);
constexpr RegField kPioReg10Low = Field(0, 8);     // register 10
constexpr RegField kPioReg10High = Field(8, 8);
constexpr uint32_t kPioReg9KeepMask = 0xFFFFC003;
constexpr uint32_t kPioReg10KeepMask = 0xFFFF0000;

// Handshake modes of the read.
constexpr int32_t kPioModeAck = 0;   // ready, acknowledge, ready again
constexpr int32_t kPioModeData = 1;  // status bit 12

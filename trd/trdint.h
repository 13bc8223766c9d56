// The routines that the common commands and their MAIN twins share; the
// registers they use are named in board/unitregs.h.
#pragma once

#include <cstdint>

#include "board/unitregs.h"

constexpr int32_t kReadyMinPolls = 50; // a smaller poll count is raised to this

// A command's argument as the record of words that it is.
inline uint32_t* TRD_words(void* arg)
{
    return static_cast<uint32_t*>(arg);
}

// Shared by the commands of the slot's unit and their MAIN twins; unit is
// the register target, the slot supplies hReg (and clockTable).
void TRD_setClockOn(int32_t index, uint32_t unit, const uint32_t* rec);
void TRD_ctrlBit13On(int32_t index, uint32_t unit, const uint32_t* rec);
void TRD_setReg5On(int32_t index, uint32_t unit, bool readBack, const uint32_t* rec);
void TRD_getRateOn(int32_t index, uint32_t unit, uint32_t* rec);

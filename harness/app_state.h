// Puts the test application's own globals back to their start values.
#pragma once

#include <cstring>

#include "app/blocks.h"
#include "app/config.h"
#include "app/loopback.h"

// Overwrites the settings, statistics, buffers and handles in memory alone, with no driver or
// board call; the device tables and the simulated board are reset separately, by FreshStack.
inline void FreshAppState()
{
    ADR_PKG = 0x10;
    ADR_FIFO = 0x40;
    PKG_ENABLE = 1;
    FIFO_ENABLE = 1;
    CHN = 0;
    PKG_OUT0 = FIFO_OUT0 = PKG_OUT1 = FIFO_OUT1 = 0;
    std::memset(g_PkgStats, 0, sizeof(g_PkgStats));
    std::memset(g_FifoStats, 0, sizeof(g_FifoStats));
    std::memset(g_PkgTx, 0, sizeof(g_PkgTx));
    std::memset(g_PkgRx, 0, sizeof(g_PkgRx));
    std::memset(g_FifoTx, 0, sizeof(g_FifoTx));
    std::memset(g_FifoRx, 0, sizeof(g_FifoRx));
    // Zeroing only forgets the handle values; it closes no device, so any still open must be
    // closed elsewhere.
    g_hDiovout = g_hDiovin = g_hDiovout1 = g_hDiovin1 = g_hZarv0 = g_hZarv1 = 0;
}

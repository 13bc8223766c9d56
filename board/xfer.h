// Transfer modes of a device open and wait values of its reads and writes:
// the names the test application and the board layer both use.
//
// Only constants.
#pragma once

#include <cstdint>

// Transfer modes as BoardOpen stores them.
constexpr int32_t XFER_DMA = 0;     // DMA stream, one block per transfer
constexpr int32_t XFER_REGFIFO = 1; // register FIFO, through the data port
constexpr int32_t XFER_THREAD = 2;  // thread-buffered, behind a worker
constexpr int32_t XFER_NONE = 8;    // accepted and stored; no path serves it

// The wait argument of a read or write. Any other positive value collects
// as kWaitCollect does; a DMA collect then waits up to that many ms.
constexpr int32_t kWaitStart = 0;   // start the transfer and return at once
constexpr int32_t kWaitEnd = -1;    // start it and wait for its end
constexpr int32_t kWaitCollect = 1; // collect the transfer started before

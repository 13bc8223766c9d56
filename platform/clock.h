// The wall clock that the simulated board paces its virtual clock against,
// and the sleep that keeps it from running ahead.
//
// Each operating system's backend is a file of its own (clock_posix.cpp,
// clock_win32.cpp); no caller sees the system's headers.
#pragma once

#include <cstdint>

// Nanoseconds of a clock that never goes back, from an origin of its own.
uint64_t PlatClockNs();

// Sleeps at least ns nanoseconds (Windows: in whole milliseconds, one
// more than ns holds, since its sleep may end up to a tick early).
void PlatSleepNs(uint64_t ns);

// Where and when this process runs, as a recording's header says it: the
// host's name and the wall-clock date and time.
//
// Each operating system's backend is a file of its own (host_posix.cpp,
// host_win32.cpp); no caller sees the system's headers.
#pragma once

#include <string>

// The host's name as the system gives it; "" when it gives none.
std::string PlatHostName();

// A date and time on the wall clock, local, and the local zone's offset.
struct PlatDateTime {
    int year = 0;
    int month = 0;        // 1 to 12
    int day = 0;          // 1 to 31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int utcOffsetMin = 0; // minutes east of UTC (+60 for UTC+01:00)
};

// The date and time now; false when the system cannot tell.
bool PlatWallClock(PlatDateTime* t);

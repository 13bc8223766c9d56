// The clock of clock.h on Windows: the performance counter and Sleep.
#include "platform/clock.h"

#include <windows.h>

uint64_t PlatClockNs()
{
    static const uint64_t perSecond = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<uint64_t>(f.QuadPart);
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    const uint64_t t = static_cast<uint64_t>(now.QuadPart);
    return t / perSecond * 1000000000u + t % perSecond * 1000000000u / perSecond;
}

void PlatSleepNs(uint64_t ns)
{
    Sleep(static_cast<DWORD>(ns / 1000000 + 1));
}

// The clock of clock.h on POSIX: the monotonic clock and a sleep that goes
// on after a signal until its time is over.
#include "platform/clock.h"

#include <cerrno>
#include <ctime>

uint64_t PlatClockNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

void PlatSleepNs(uint64_t ns)
{
    timespec left;
    left.tv_sec = static_cast<time_t>(ns / 1000000000u);
    left.tv_nsec = static_cast<long>(ns % 1000000000u);
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

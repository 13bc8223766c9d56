// The host's name and the wall clock on Windows: GetComputerNameExA (the
// DNS host name, else the NetBIOS name); the time now in UTC turned into
// local time, the difference of the two being the zone's offset.
#include "platform/host.h"

#include <windows.h>

namespace {

long long Ticks(const FILETIME& f) // 100 ns each
{
    return static_cast<long long>((static_cast<unsigned long long>(f.dwHighDateTime) << 32) | f.dwLowDateTime);
}

} // namespace

std::string PlatHostName()
{
    char name[256];
    DWORD n = sizeof name;
    if (GetComputerNameExA(ComputerNameDnsHostname, name, &n) && n > 0)
        return std::string(name, n);
    n = sizeof name;
    if (GetComputerNameA(name, &n) && n > 0)
        return std::string(name, n);
    return std::string();
}

bool PlatWallClock(PlatDateTime* t)
{
    FILETIME utc;
    FILETIME here;
    SYSTEMTIME local;
    GetSystemTimeAsFileTime(&utc);
    if (!FileTimeToLocalFileTime(&utc, &here) || !FileTimeToSystemTime(&here, &local))
        return false;
    constexpr long long kTicksPerMinute = 60LL * 10000000LL;
    t->year = local.wYear;
    t->month = local.wMonth;
    t->day = local.wDay;
    t->hour = local.wHour;
    t->minute = local.wMinute;
    t->second = local.wSecond;
    t->utcOffsetMin = static_cast<int>((Ticks(here) - Ticks(utc)) / kTicksPerMinute);
    return true;
}

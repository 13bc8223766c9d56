// The host's name and the wall clock on POSIX: gethostname, localtime_r
// with the zone's offset (tm_gmtoff).
#include "platform/host.h"

#include <ctime>
#include <unistd.h>

std::string PlatHostName()
{
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return std::string();
    return name;
}

bool PlatWallClock(PlatDateTime* t)
{
    const time_t now = time(nullptr);
    struct tm local = {};
    if (now == static_cast<time_t>(-1) || !localtime_r(&now, &local))
        return false;
    t->year = local.tm_year + 1900;
    t->month = local.tm_mon + 1;
    t->day = local.tm_mday;
    t->hour = local.tm_hour;
    t->minute = local.tm_min;
    t->second = local.tm_sec;
    t->utcOffsetMin = static_cast<int>(local.tm_gmtoff / 60);
    return true;
}

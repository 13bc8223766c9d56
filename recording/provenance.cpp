// The provenance of a recording begun now: the wall clock and the host's
// name from platform/, the version from the build.
//
// Decided: the date and time are local, with their offset from UTC, in the
// basic form of ISO 8601 (20261219T092408+0100), so that the header writes
// them with the plain characters of a name and a reader can still give
// them in UTC.
#include "recording/provenance.h"

#include "platform/host.h"

#include <cstdio>

#ifndef QV_BUILT_VERSION
#error "the build names its version in QV_BUILT_VERSION"
#endif

namespace sim::rec {

const char* BuiltVersion()
{
    return QV_BUILT_VERSION;
}

Provenance ProvenanceNow(const char* writer)
{
    Provenance p;
    PlatDateTime t;
    if (PlatWallClock(&t)) {
        const int a = t.utcOffsetMin < 0 ? -t.utcOffsetMin : t.utcOffsetMin;
        char text[40];
        std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02d%c%02d%02d", t.year, t.month, t.day, t.hour,
                      t.minute, t.second, t.utcOffsetMin < 0 ? '-' : '+', a / 60, a % 60);
        p.began = text;
    }
    p.host = PlatHostName();
    p.writer = writer;
    p.version = BuiltVersion();
    return p;
}

} // namespace sim::rec

// Event handles as every system checks them: a wait on, or a close of, a
// handle that is not a live event of the process fails at once with -1
// (an unbounded wait included), and a signal of it does nothing. A plain
// program, so that the same checks run natively under ctest and as a
// Windows program under wine (.ci/steps/40-win32.sh). Exit status 0 when
// every check holds; each failed check prints one line.
#include "platform/event.h"

#include <cstdint>
#include <cstdio>

namespace {

int g_Failed = 0;

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::printf("event_check: FAIL: %s\n", what);
        g_Failed++;
    }
}

} // namespace

int main()
{
    PlatEvent ev = PlatEventCreate();
    Check(ev != nullptr, "an event is made");
    Check(PlatEventWait(ev, 0) == kPlatWaitTimeout, "a live event not signalled times out");
    PlatEventSignal(ev);
    Check(PlatEventWait(ev, 0) == kPlatWaitSignalled, "a live event signalled is taken");

    // A copy of the handle outlives the event.
    PlatEvent copy = ev;
    Check(PlatEventClose(ev) == 0, "the close of a live event answers 0");
    Check(PlatEventWait(copy, 0) == kPlatWaitFailed, "a wait of 0 ms on a closed event fails");
    Check(PlatEventWait(copy, 50) == kPlatWaitFailed, "a bounded wait on a closed event fails at once");
    Check(PlatEventWait(copy, kPlatWaitForever) == kPlatWaitFailed,
          "an unbounded wait on a closed event fails at once");
    PlatEventSignal(copy);
    Check(PlatEventClose(copy) == kPlatWaitFailed, "a second close fails");

    // Handles never made: null, a stray word, the address of something else.
    int32_t local = 0;
    PlatEvent stray = reinterpret_cast<PlatEvent>(static_cast<uintptr_t>(0x7FFFFFF0u)); // NOLINT(performance-no-int-to-ptr)
    PlatEvent madeUp[] = {nullptr, stray, static_cast<PlatEvent>(&local)};
    for (PlatEvent h : madeUp) {
        PlatEventSignal(h);
        Check(PlatEventWait(h, 0) == kPlatWaitFailed, "a wait on a handle never made fails");
        Check(PlatEventWait(h, kPlatWaitForever) == kPlatWaitFailed,
              "an unbounded wait on a handle never made fails at once");
        Check(PlatEventClose(h) == kPlatWaitFailed, "a close of a handle never made fails");
    }
    Check(local == 0, "nothing was written through a handle never made");

    // The events that live go on as before.
    PlatEvent a = PlatEventCreate();
    PlatEvent b = PlatEventCreate();
    Check(a && b && a != b, "two events are made");
    PlatEventSignal(b);
    Check(PlatEventWait(a, 0) == kPlatWaitTimeout, "one event's signal is not another's");
    Check(PlatEventWait(b, 0) == kPlatWaitSignalled, "the signalled event is taken");
    Check(PlatEventClose(a) == 0 && PlatEventClose(b) == 0, "both close");
    if (g_Failed == 0)
        std::printf("event_check: every check holds\n");
    return g_Failed == 0 ? 0 : 1;
}

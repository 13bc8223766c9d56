/*
 * Plays one run of the utility against scripted keys and turns its console text into a RunResult.
 * Run swaps the global key source for one that counts polls, calls the hook and offers ESC at the
 * chosen poll. The poll state is global, so runs cannot overlap.
 */
#include "runner.h"

#include <cstdio>
#include <cstring>

#include "app/blocks.h"
#include "app/config.h"
#include "app/loopback.h"
#include "app/term.h"
#include "board/board.h"
#include "devmgr/devmgr.h"
#include "drivers/drivers.h"
#include "harness/app_state.h"
#include "harness/stack.h"
#include "tests/support/console.h"

namespace {

int g_Poll = 0;       // key polls so far
int g_EscAt = -1;     // poll that finds ESC waiting
PollHook g_Hook = nullptr;

bool HookWaiting()
{
    // Counting starts at 0, so escAt 3 answers no to polls 0, 1 and 2 and yes to the fourth.
    const int poll = g_Poll++;
    if (g_Hook)
        g_Hook(poll);
    return poll == g_EscAt;
}
int HookRead() { return kEsc; }
const KeySource kHookKeys = {HookWaiting, HookRead};

// The last statistics line of each channel, and the passes: one pair each.
void ParseStats(RunResult* r)
{
    for (const StatLine& s : StatLines(r->text)) {
        r->last[s.chan] = s;
        // Counting only channel 1 lines makes each pair one pass.
        if (s.chan == 1)
            r->passes += 1;
    }
}

} // namespace

sim::Fault CtrlFaultAlways(uint32_t code)
{
    sim::Fault f;
    f.fn = sim::Fn::Ctrl;
    f.code = code;
    f.times = -1;
    return f;
}

void ReliabilityTest::TearDown()
{
    g_Keys = &g_ConsoleKeys;
    g_ConOut = nullptr;
    CloseOpenBoards();
}

void ReliabilityTest::Fresh(const sim::BoardDesc& desc)
{
    // A test may call this again after SetUp, so boards still open are closed before the stack is
    // replaced.
    TearDown();
    FreshStack(desc);
    FreshAppState();
}

RunResult ReliabilityTest::Run(int escAt, PollHook hook)
{
    g_Poll = 0;
    g_EscAt = escAt;
    g_Hook = hook;
    g_Keys = &kHookKeys;
    RunResult r;
    ConsoleCapture console;
    if (OpenDevices() != 0) {
        r.end = RunEnd::OpenError;
    } else {
        PrintHandles();
        PrintIdentification();
        if (LinkConnect() != 0) {
            r.end = RunEnd::Break;
        } else {
            TrafficStart();
            MainLoop();
            r.end = RunEnd::Esc;
        }
    }

    g_Keys = &g_ConsoleKeys;
    g_Hook = nullptr;
    r.text = console.Text();
    // MainLoop's return does not tell ESC from a dropped link here; only the printed text does.
    if (r.end == RunEnd::Esc && r.text.find("\n\nDisconnect\n") != std::string::npos)
        r.end = RunEnd::Disconnect;
    ParseStats(&r);
    return r;
}

#include "tests/reliability/runner.h"

#include <cstdio>
#include <cstring>

#include "app/blocks.h"
#include "app/config.h"
#include "app/loopback.h"
#include "app/term.h"
#include "board/board.h"
#include "devmgr/devmgr.h"
#include "drivers/drivers.h"
#include "tests/support/app_state.h"
#include "tests/support/stack.h"

namespace {

int g_Poll = 0;       // key polls so far
int g_EscAt = -1;     // poll that finds ESC waiting
PollHook g_Hook = nullptr;

bool HookWaiting()
{
    const int poll = g_Poll++;
    if (g_Hook)
        g_Hook(poll);
    return poll == g_EscAt;
}
int HookRead() { return kEsc; }
const KeySource kHookKeys = {HookWaiting, HookRead};

// Reads the counters of every statistics line; the last pair stays.
void ParseStats(RunResult* r)
{
    size_t at = 0;
    while ((at = r->text.find("Chan", at)) != std::string::npos) {
        int ch = -1;
        StatLine s;
        if (std::sscanf(r->text.c_str() + at, "Chan%d:  %d PKG: %d %d %d FIFO: %d %d %d", &ch,
                        &s.linkErrors, &s.pkgOut, &s.pkgOk, &s.pkgError, &s.fifoOut, &s.fifoOk,
                        &s.fifoError) == 8 &&
            (ch == 0 || ch == 1)) {
            r->last[ch] = s;
            if (ch == 1)
                r->passes += 1;
        }
        at += 4;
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
    FILE* out = std::tmpfile();
    g_ConOut = out;

    RunResult r;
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

    g_ConOut = nullptr;
    g_Keys = &g_ConsoleKeys;
    g_Hook = nullptr;
    std::fflush(out);
    std::rewind(out);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), out)) > 0)
        r.text.append(buf, n);
    std::fclose(out);
    if (r.end == RunEnd::Esc && r.text.find("\n\nDisconnect\n") != std::string::npos)
        r.end = RunEnd::Disconnect;
    ParseStats(&r);
    return r;
}

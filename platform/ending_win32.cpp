// On Windows a console's Ctrl-C and Ctrl-Break end the process through
// ExitProcess, which detaches the DLLs and runs their exit routines: the
// simulated board's VOK.DLL writes its ledger there. Nothing more to do.
// A tool that ends its own work takes them with a console control handler.
#include "platform/ending.h"

#include <windows.h>

void PlatOnSignalEnd(PlatEndFn, bool) {}

bool PlatLibraryEndsAlone()
{
    return true;
}

namespace {
volatile LONG g_Interrupted = 0;

BOOL WINAPI OnControl(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    InterlockedExchange(&g_Interrupted, 1);
    return TRUE;
}
} // namespace

void PlatCatchInterrupt() { SetConsoleCtrlHandler(OnControl, TRUE); }

bool PlatInterrupted() { return InterlockedCompareExchange(&g_Interrupted, 0, 0) != 0; }

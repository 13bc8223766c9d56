// On Windows a console's Ctrl-C and Ctrl-Break end the process through
// ExitProcess, which detaches the DLLs and runs their exit routines: the
// simulated board's VOK.DLL writes its ledger there. Nothing more to do.
#include "platform/ending.h"

void PlatOnSignalEnd(PlatEndFn, bool) {}

bool PlatLibraryEndsAlone()
{
    return true;
}

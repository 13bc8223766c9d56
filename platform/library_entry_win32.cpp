// The entry of a DLL that writes out what it holds when the process ends
// (the recording VOK.DLL): linked into that DLL alone, as the object
// library platform_libentry, so that no other DLL of the project gets an
// entry of its own from the platform layer.
#include "platform/library.h"

#include <windows.h>

namespace {
void (*g_AtEnd)() = nullptr; // set by PlatOnLibraryEnd
} // namespace

void PlatOnLibraryEnd(void (*fn)()) { g_AtEnd = fn; }

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    // The process ends: every other thread, the DLL's own too, is gone.
    if (reason == DLL_PROCESS_DETACH && g_AtEnd)
        g_AtEnd();
    return TRUE;
}

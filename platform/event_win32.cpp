// Events as Win32 event objects: the handle is the HANDLE itself, so the
// vendor's DLL can signal it with SetEvent.
#include "platform/event.h"

#include <windows.h>

PlatEvent PlatEventCreate() { return CreateEventA(nullptr, FALSE, FALSE, nullptr); }
void PlatEventSignal(PlatEvent ev) { SetEvent(static_cast<HANDLE>(ev)); }
int32_t PlatEventWait(PlatEvent ev, uint32_t timeoutMs)
{
    DWORD r = WaitForSingleObject(static_cast<HANDLE>(ev), timeoutMs);
    if (r == WAIT_OBJECT_0)
        return kPlatWaitSignalled;
    if (r == WAIT_TIMEOUT)
        return kPlatWaitTimeout;
    return kPlatWaitFailed;
}
int32_t PlatEventClose(PlatEvent ev)
{
    if (ev && CloseHandle(static_cast<HANDLE>(ev)))
        return 0;
    return kPlatWaitFailed;
}

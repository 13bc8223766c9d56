// Thread backend for Windows: CreateThread, a wait for its handle and
// SwitchToThread.
#include <cstring>

#include <windows.h>

#include "platform/thread_os.h"

// Carries the thread's HANDLE as raw bytes in box->os from the start to the wait, which closes it.
static_assert(sizeof(HANDLE) <= sizeof(ThreadBox::os), "room for the handle");

namespace {

DWORD WINAPI Run(LPVOID p)
{
    ThreadBox* box = static_cast<ThreadBox*>(p);
    box->fn(box->arg);
    return 0;
}

} // namespace

bool OsThreadStart(ThreadBox* box)
{
    HANDLE h = CreateThread(nullptr, 0, Run, box, 0, nullptr);
    if (!h)
        return false;
    std::memcpy(box->os, &h, sizeof h);
    return true;
}

void OsThreadWait(ThreadBox* box)
{
    HANDLE h;
    std::memcpy(&h, box->os, sizeof h);
    WaitForSingleObject(h, INFINITE);
    // Closed only after the wait, which needs the handle open; closing it earlier would not end
    // the thread.
    CloseHandle(h);
}

void OsThreadYield() { SwitchToThread(); }

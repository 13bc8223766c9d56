// What a thread backend provides to platform/thread.cpp: start and wait
// for the thread of one record, and a yield. One backend per operating system
// (thread_posix.cpp, thread_win32.cpp), chosen by the build.
#pragma once

#include <cstdint>

#include "platform/thread.h"

// One created thread: what it runs and the system's handle of it.
struct ThreadBox {
    PlatThreadFn fn;
    void* arg;
    alignas(8) unsigned char os[16]; // the system's thread handle
};

// Starts a thread that runs box->fn(box->arg); false when the system
// refuses, with no thread made.
bool OsThreadStart(ThreadBox* box);
// Waits without a limit for the thread's end and releases its handle.
void OsThreadWait(ThreadBox* box);
// Gives up the rest of the calling thread's time slice.
void OsThreadYield();

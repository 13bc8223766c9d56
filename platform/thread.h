// A thread that can be created and waited for.
//
// Each operating system's backend is a file of its own (thread_posix.cpp,
// thread_win32.cpp); the handle is opaque, so no caller sees the system's
// headers. A create that fails gives a null handle, never an exception.
#pragma once

using PlatThread = void*;
using PlatThreadFn = void (*)(void* arg);

// Starts fn(arg) at once on a new thread; null when none can be made.
PlatThread PlatThreadCreate(PlatThreadFn fn, void* arg);
// Waits without a limit until the thread has ended, then frees the handle.
// A null handle returns at once.
void PlatThreadJoin(PlatThread thread);

// Gives the processor to another thread that is ready to run, if any; a
// busy wait calls it so that the thread it waits for is not kept off.
void PlatThreadYield();

// Test hook: the next count creates fail as a refusal of the system would
// (null, no thread); 0 ends it.
void PlatThreadFailCreates(int count);

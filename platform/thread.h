// A thread that can be created and waited for.
#pragma once

using PlatThread = void*;
using PlatThreadFn = void (*)(void* arg);

// Starts fn(arg) at once on a new thread; null when none can be made.
PlatThread PlatThreadCreate(PlatThreadFn fn, void* arg);
// Waits without a limit until the thread has ended, then frees the handle.
void PlatThreadJoin(PlatThread thread);

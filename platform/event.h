// Events with automatic reset, shared by the program and the board library.
//
// An event handle is an opaque pointer. On Windows it is the Win32 event
// HANDLE itself, so the vendor's DLL can signal it with SetEvent; elsewhere it
// is an object of this layer. The board library signals the event that the
// program tied to a unit's interrupt.
#pragma once

#include <cstdint>

using PlatEvent = void*;

constexpr int32_t kPlatWaitSignalled = 0;     // the event was signalled
constexpr int32_t kPlatWaitTimeout = 0x102;   // the time ran out
constexpr int32_t kPlatWaitFailed = -1;       // the wait failed (bad handle)
constexpr uint32_t kPlatWaitForever = 0xFFFFFFFF;

// A handle that is not a live event of this process (null, closed, never
// made) makes a wait and a close fail at once with kPlatWaitFailed, and a
// signal do nothing, on every system.

// Automatic reset, not signalled, no name. Null when it cannot be made.
PlatEvent PlatEventCreate();
void PlatEventSignal(PlatEvent ev);
// Waits at most timeoutMs milliseconds (kPlatWaitForever: no limit).
int32_t PlatEventWait(PlatEvent ev, uint32_t timeoutMs);
// 0, or kPlatWaitFailed for a handle that is not a live event.
int32_t PlatEventClose(PlatEvent ev);

// A critical section that lives inside a plain record.
//
// The board slot table is cleared with memset and its locks are set up and
// torn down in place by BoardOpen and BoardClose, so the lock is a plain
// system object (a pthread mutex, or a Win32 CRITICAL_SECTION) rather than a
// std::mutex.
#pragma once

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// Old segment qualifiers that <windows.h> defines as nothing; they would eat
// ordinary names such as "far" and "near".
#undef far
#undef near
struct PlatLock {
    CRITICAL_SECTION cs;
};
#else
#include <pthread.h>
struct PlatLock {
    pthread_mutex_t m;
};
#endif

void PlatLockInit(PlatLock* lock);
void PlatLockDelete(PlatLock* lock);
void PlatLockEnter(PlatLock* lock);
void PlatLockLeave(PlatLock* lock);

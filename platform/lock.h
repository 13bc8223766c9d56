// A critical section that lives inside a plain record.
//
// The board slot table is cleared with memset and its locks are set up and
// torn down in place by BoardOpen and BoardClose, so the lock is a plain
// system object (a pthread mutex, or a Win32 CRITICAL_SECTION) rather than a
// std::mutex.
#pragma once

#if defined(_WIN32)
#include <windows.h>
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

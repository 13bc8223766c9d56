/*
 * Passes each lock call straight to the system: a critical section on Windows, a default pthread
 * mutex elsewhere. Callers must not enter twice on one thread, which only the critical section
 * allows.
 */
#include "platform/lock.h"

#if defined(_WIN32)
void PlatLockInit(PlatLock* lock) { InitializeCriticalSection(&lock->cs); }
void PlatLockDelete(PlatLock* lock) { DeleteCriticalSection(&lock->cs); }
void PlatLockEnter(PlatLock* lock) { EnterCriticalSection(&lock->cs); }
void PlatLockLeave(PlatLock* lock) { LeaveCriticalSection(&lock->cs); }
#else
void PlatLockInit(PlatLock* lock) { pthread_mutex_init(&lock->m, nullptr); }
void PlatLockDelete(PlatLock* lock) { pthread_mutex_destroy(&lock->m); }
void PlatLockEnter(PlatLock* lock) { pthread_mutex_lock(&lock->m); }
void PlatLockLeave(PlatLock* lock) { pthread_mutex_unlock(&lock->m); }
#endif

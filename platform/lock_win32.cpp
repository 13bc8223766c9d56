// The lock as a Win32 critical section, made in place in the lock's storage.
#include "platform/lock.h"

#include <new>
#include <windows.h>

static_assert(sizeof(CRITICAL_SECTION) <= sizeof(PlatLock::storage), "PlatLock too small");
static_assert(alignof(CRITICAL_SECTION) <= alignof(PlatLock), "PlatLock under-aligned");

namespace {
CRITICAL_SECTION* Section(PlatLock* lock)
{
    return std::launder(reinterpret_cast<CRITICAL_SECTION*>(lock->storage));
}
} // namespace

void PlatLockInit(PlatLock* lock) { InitializeCriticalSection(new (lock->storage) CRITICAL_SECTION); }
void PlatLockDelete(PlatLock* lock) { DeleteCriticalSection(Section(lock)); }
void PlatLockEnter(PlatLock* lock) { EnterCriticalSection(Section(lock)); }
void PlatLockLeave(PlatLock* lock) { LeaveCriticalSection(Section(lock)); }

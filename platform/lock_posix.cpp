// The lock as a pthread mutex, made in place in the lock's storage.
#include "platform/lock.h"

#include <new>
#include <pthread.h>

static_assert(sizeof(pthread_mutex_t) <= sizeof(PlatLock::storage), "PlatLock too small");
static_assert(alignof(pthread_mutex_t) <= alignof(PlatLock), "PlatLock under-aligned");

namespace {
pthread_mutex_t* Mutex(PlatLock* lock)
{
    return std::launder(reinterpret_cast<pthread_mutex_t*>(lock->storage));
}
} // namespace

void PlatLockInit(PlatLock* lock)
{
    pthread_mutex_init(new (lock->storage) pthread_mutex_t, nullptr);
}
void PlatLockDelete(PlatLock* lock) { pthread_mutex_destroy(Mutex(lock)); }
void PlatLockEnter(PlatLock* lock) { pthread_mutex_lock(Mutex(lock)); }
void PlatLockLeave(PlatLock* lock) { pthread_mutex_unlock(Mutex(lock)); }

// A critical section that lives inside a plain record.
//
// The board slot table is cleared with memset and its locks are set up and
// torn down in place by BoardOpen and BoardClose, so the lock is a plain
// system object (a pthread mutex, or a Win32 CRITICAL_SECTION) rather than a
// std::mutex. Its storage is opaque here: each system's file puts its own
// object into it, and no header of this layer brings in a system header.
#pragma once

struct PlatLock {
    alignas(8) unsigned char storage[64]; // the system's lock, set up by PlatLockInit
};

void PlatLockInit(PlatLock* lock);
void PlatLockDelete(PlatLock* lock);
void PlatLockEnter(PlatLock* lock);
void PlatLockLeave(PlatLock* lock);

// Slots handed from one thread to another (handover.h): the same on every
// system, on the lock and the events of this layer.
#include "platform/handover.h"

#include <initializer_list>

PlatHandover::PlatHandover(uint64_t slots) : slots_(slots)
{
    PlatLockInit(&lock_);
}

PlatHandover::~PlatHandover()
{
    for (PlatEvent e : {fedWake_, freeWake_})
        if (e)
            PlatEventClose(e);
    PlatLockDelete(&lock_);
}

bool PlatHandover::Open()
{
    fedWake_ = PlatEventCreate();
    freeWake_ = PlatEventCreate();
    return fedWake_ && freeWake_;
}

void PlatHandover::Wait(PlatEvent ev)
{
    PlatLockLeave(&lock_);
    PlatEventWait(ev, kWaitMs);
    PlatLockEnter(&lock_);
}

// The filler's next slot (fill) or the taker's, once it may have it.
int64_t PlatHandover::Slot(bool fill)
{
    PlatLockEnter(&lock_);
    while (!stop_ && (fill ? filled_ >= taken_ + slots_ : filled_ == taken_))
        Wait(fill ? freeWake_ : fedWake_);
    const int64_t slot = stop_ ? -1 : static_cast<int64_t>((fill ? filled_ : taken_) % slots_);
    PlatLockLeave(&lock_);
    return slot;
}

// A slot filled (fill) or read: the other side is woken.
void PlatHandover::Count(bool fill)
{
    PlatLockEnter(&lock_);
    (fill ? filled_ : taken_)++;
    PlatLockLeave(&lock_);
    PlatEventSignal(fill ? fedWake_ : freeWake_);
}

int64_t PlatHandover::Free() { return Slot(true); }
void PlatHandover::Fed() { Count(true); }
int64_t PlatHandover::Next() { return Slot(false); }
void PlatHandover::Done() { Count(false); }

void PlatHandover::Stop()
{
    PlatLockEnter(&lock_);
    stop_ = true;
    PlatLockLeave(&lock_);
    PlatEventSignal(freeWake_);
    PlatEventSignal(fedWake_);
}

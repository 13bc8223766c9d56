// Events as objects of this layer: a flag under a mutex with a condition
// variable, reset by the one waiter that takes the signal.
//
// A handle is not the object's address but a slot of the table of live
// events with the slot's generation, so that a handle which is not a live
// event of this process (closed, never made, a stray word) is found out at
// once, as the Windows kernel finds out a bad handle: a wait on it or a
// close of it fails (-1), a signal of it does nothing, and none of them
// reaches freed memory. A close wakes the waiters on the event, which then
// fail too. A slot's generation grows with each event made in it, so a
// closed handle could pass for a live one only after 2^19 further events
// in the same slot (Windows, too, reuses handle values).
#include "platform/event.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>

namespace {

struct EventBox {
    std::mutex m;
    std::condition_variable cv;
    bool signalled = false;
    bool closed = false;
};

constexpr uintptr_t kSlotBits = 12;
constexpr int kSlots = 1 << kSlotBits;        // live events at a time, at most
constexpr uintptr_t kSlotMask = kSlots - 1;
constexpr uint32_t kGenMask = (1u << 19) - 1; // handle = gen << 12 | slot, below 2^31

struct Slot {
    std::shared_ptr<EventBox> box; // null while the slot is free
    uint32_t gen = 0;              // of the event made last in it, 1 up
};

// The table never moves and is never freed: an event may be signalled from
// a library thread while the process ends.
std::mutex g_TableLock;
Slot g_Table[kSlots];

PlatEvent HandleOf(int slot, uint32_t gen)
{
    // A handle is a number that only looks like a pointer: it is never
    // dereferenced, only looked up in the table.
    return reinterpret_cast<PlatEvent>( // NOLINT(performance-no-int-to-ptr)
        (static_cast<uintptr_t>(gen) << kSlotBits) | static_cast<uintptr_t>(slot));
}

// The live event of a handle, or null. Under g_TableLock.
Slot* LiveSlot(PlatEvent ev)
{
    uintptr_t v = reinterpret_cast<uintptr_t>(ev);
    uintptr_t gen = v >> kSlotBits;
    Slot& s = g_Table[v & kSlotMask];
    if (gen == 0 || gen > kGenMask || !s.box || s.gen != gen)
        return nullptr;
    return &s;
}

std::shared_ptr<EventBox> Live(PlatEvent ev)
{
    std::lock_guard<std::mutex> g(g_TableLock);
    Slot* s = LiveSlot(ev);
    return s ? s->box : nullptr;
}

} // namespace

PlatEvent PlatEventCreate()
{
    EventBox* made = new (std::nothrow) EventBox;
    if (!made)
        return nullptr;
    std::shared_ptr<EventBox> box(made);
    std::lock_guard<std::mutex> g(g_TableLock);
    for (int i = 0; i < kSlots; i++) {
        Slot& s = g_Table[i];
        if (s.box)
            continue;
        s.gen = s.gen >= kGenMask ? 1 : s.gen + 1;
        s.box = std::move(box);
        return HandleOf(i, s.gen);
    }
    return nullptr;
}

void PlatEventSignal(PlatEvent ev)
{
    std::shared_ptr<EventBox> e = Live(ev);
    if (!e)
        return;
    {
        std::lock_guard<std::mutex> g(e->m);
        e->signalled = true;
    }
    e->cv.notify_one();
}

int32_t PlatEventWait(PlatEvent ev, uint32_t timeoutMs)
{
    std::shared_ptr<EventBox> e = Live(ev);
    if (!e)
        return kPlatWaitFailed;
    std::unique_lock<std::mutex> g(e->m);
    auto ready = [&e] { return e->signalled || e->closed; };
    if (timeoutMs == kPlatWaitForever)
        e->cv.wait(g, ready);
    else if (!e->cv.wait_for(g, std::chrono::milliseconds(timeoutMs), ready))
        return kPlatWaitTimeout;
    if (e->closed)
        return kPlatWaitFailed;
    e->signalled = false; // automatic reset: one waiter takes the signal
    return kPlatWaitSignalled;
}

int32_t PlatEventClose(PlatEvent ev)
{
    std::shared_ptr<EventBox> e;
    {
        std::lock_guard<std::mutex> g(g_TableLock);
        Slot* s = LiveSlot(ev);
        if (!s)
            return kPlatWaitFailed;
        e = std::move(s->box);
        s->box = nullptr;
    }
    {
        std::lock_guard<std::mutex> g(e->m);
        e->closed = true;
    }
    e->cv.notify_all();
    return 0;
}

// Events as objects of this layer: a flag under a mutex with a condition
// variable, reset by the one waiter that takes the signal.
#include "platform/event.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

namespace {
struct EventBox {
    std::mutex m;
    std::condition_variable cv;
    bool signalled = false;
};
} // namespace

PlatEvent PlatEventCreate() { return new (std::nothrow) EventBox; }

void PlatEventSignal(PlatEvent ev)
{
    EventBox* e = static_cast<EventBox*>(ev);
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
    EventBox* e = static_cast<EventBox*>(ev);
    if (!e)
        return kPlatWaitFailed;
    std::unique_lock<std::mutex> g(e->m);
    if (timeoutMs == kPlatWaitForever) {
        e->cv.wait(g, [e] { return e->signalled; });
    } else if (!e->cv.wait_for(g, std::chrono::milliseconds(timeoutMs),
                               [e] { return e->signalled; })) {
        return kPlatWaitTimeout;
    }
    e->signalled = false; // automatic reset: one waiter takes the signal
    return kPlatWaitSignalled;
}

void PlatEventClose(PlatEvent ev) { delete static_cast<EventBox*>(ev); }

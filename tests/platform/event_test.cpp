// Events with automatic reset and the thread that signals them.
#include "platform/event.h"
#include "platform/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <utility>
#include <vector>

namespace {

TEST(PlatEvent, WaitResults)
{
    PlatEvent ev = PlatEventCreate();
    ASSERT_NE(ev, nullptr);
    EXPECT_EQ(PlatEventWait(ev, 0), kPlatWaitTimeout);
    EXPECT_EQ(PlatEventWait(ev, 5), kPlatWaitTimeout);
    PlatEventSignal(ev);
    EXPECT_EQ(PlatEventWait(ev, 0), kPlatWaitSignalled);
    // Automatic reset: the signal was taken by that wait.
    EXPECT_EQ(PlatEventWait(ev, 0), kPlatWaitTimeout);
    // Two signals before a wait are one signal.
    PlatEventSignal(ev);
    PlatEventSignal(ev);
    EXPECT_EQ(PlatEventWait(ev, kPlatWaitForever), kPlatWaitSignalled);
    EXPECT_EQ(PlatEventWait(ev, 0), kPlatWaitTimeout);
    PlatEventClose(ev);
    EXPECT_EQ(kPlatWaitSignalled, 0);
    EXPECT_EQ(kPlatWaitTimeout, 0x102);
}

void SignalIt(void* arg) { PlatEventSignal(static_cast<PlatEvent>(arg)); }

TEST(PlatEvent, SignalFromAnotherThreadEndsAnUnboundedWait)
{
    PlatEvent ev = PlatEventCreate();
    ASSERT_NE(ev, nullptr);
    for (int i = 0; i < 20; ++i) {
        PlatThread t = PlatThreadCreate(SignalIt, ev);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(PlatEventWait(ev, kPlatWaitForever), kPlatWaitSignalled);
        PlatThreadJoin(t);
    }
    PlatEventClose(ev);
}

TEST(PlatEvent, NullEventFails)
{
    EXPECT_EQ(PlatEventWait(nullptr, 0), kPlatWaitFailed);
}

// A handle names one event only: once it is closed, the events made after
// it (in its place in the table, too) are not reached through it.
TEST(PlatEvent, ClosedHandleNeverReachesALaterEvent)
{
    PlatEvent old = PlatEventCreate();
    ASSERT_NE(old, nullptr);
    ASSERT_EQ(PlatEventClose(old), 0);
    std::vector<PlatEvent> later;
    for (int i = 0; i < 8; ++i) {
        later.push_back(PlatEventCreate());
        ASSERT_NE(later.back(), nullptr);
        EXPECT_NE(later.back(), old);
    }
    PlatEventSignal(old);
    for (PlatEvent ev : later)
        EXPECT_EQ(PlatEventWait(ev, 0), kPlatWaitTimeout);
    EXPECT_EQ(PlatEventClose(old), kPlatWaitFailed);
    for (PlatEvent ev : later) {
        PlatEventSignal(ev);
        EXPECT_EQ(PlatEventWait(ev, 0), kPlatWaitSignalled);
        EXPECT_EQ(PlatEventClose(ev), 0);
    }
}

void WaitForever(void* arg)
{
    auto* a = static_cast<std::pair<PlatEvent, std::atomic<int32_t>>*>(arg);
    a->second = PlatEventWait(a->first, kPlatWaitForever);
}

// A close while another thread waits without limit ends that wait with a
// failure rather than leaving it waiting for a signal nobody can send.
TEST(PlatEvent, CloseEndsAWaitOnTheEvent)
{
    std::pair<PlatEvent, std::atomic<int32_t>> a{PlatEventCreate(), 1};
    ASSERT_NE(a.first, nullptr);
    PlatThread t = PlatThreadCreate(WaitForever, &a);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(PlatEventClose(a.first), 0);
    PlatThreadJoin(t);
    EXPECT_EQ(a.second.load(), kPlatWaitFailed);
}

} // namespace

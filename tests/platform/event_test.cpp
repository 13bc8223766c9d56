// Events with automatic reset and the thread that signals them.
#include "platform/event.h"
#include "platform/thread.h"

#include <gtest/gtest.h>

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

} // namespace

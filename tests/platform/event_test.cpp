// Events with automatic reset and the thread that signals them.
#include "platform/event.h"
#include "platform/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <fstream>
#include <sys/syscall.h>
#include <unistd.h>
#endif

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

// A wait that begins after the close fails at once, however long it would
// wait and though the event was signalled before the close.
TEST(PlatEvent, AWaitAfterTheCloseFailsAtOnce)
{
    PlatEvent ev = PlatEventCreate();
    ASSERT_NE(ev, nullptr);
    PlatEventSignal(ev);
    ASSERT_EQ(PlatEventClose(ev), 0);
    EXPECT_EQ(PlatEventWait(ev, kPlatWaitForever), kPlatWaitFailed);
    EXPECT_EQ(PlatEventWait(ev, 0), kPlatWaitFailed);
    PlatEventSignal(ev);
    EXPECT_EQ(PlatEventWait(ev, kPlatWaitForever), kPlatWaitFailed);
}

#if defined(__linux__)
// A waiter that says which thread it is before it waits without limit.
struct Waiter {
    PlatEvent ev = nullptr;
    std::atomic<long> tid{0};
    std::atomic<int32_t> result{1};
    std::atomic<bool> done{false};
};

void WaitAndSay(void* arg)
{
    auto* w = static_cast<Waiter*>(arg);
    w->tid = syscall(SYS_gettid);
    w->result = PlatEventWait(w->ev, kPlatWaitForever);
    w->done = true;
}

// The thread sleeps: past its tid, nothing but the event's wait puts it to
// sleep (no lock of the event is held by anyone else).
bool Sleeps(long tid)
{
    std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string stat;
    std::getline(f, stat);
    const size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'S';
}

// Two threads asleep in an unbounded wait on one event are both woken by
// its close, and both fail. The bounds on the host's clock are hang
// detectors only.
TEST(PlatEvent, OneCloseEndsEveryWaitOnTheEvent)
{
    Waiter w[2];
    PlatEvent ev = PlatEventCreate();
    ASSERT_NE(ev, nullptr);
    PlatThread t[2];
    for (int i = 0; i < 2; i++) {
        w[i].ev = ev;
        t[i] = PlatThreadCreate(WaitAndSay, &w[i]);
        ASSERT_NE(t[i], nullptr);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (Waiter& x : w)
        while (!(x.tid.load() != 0 && Sleeps(x.tid.load())) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(Sleeps(w[0].tid.load()) && Sleeps(w[1].tid.load())) << "the waiters never slept";
    EXPECT_FALSE(w[0].done.load() || w[1].done.load());
    ASSERT_EQ(PlatEventClose(ev), 0);
    while (!(w[0].done.load() && w[1].done.load()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE("waiter " + std::to_string(i));
        ASSERT_TRUE(w[i].done.load()) << "still waiting after the close";
        EXPECT_EQ(w[i].result.load(), kPlatWaitFailed);
        PlatThreadJoin(t[i]);
    }
}
#endif

} // namespace

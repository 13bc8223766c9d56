// The end of the process by a signal: the routines run, and the signal still
// ends the process with its own status. Each case runs in a child process of
// its own (a death test), as a signal ends it.
#include "platform/ending.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Each child's alarm: a hang detector only; a child that hangs ends by
// SIGALRM, which no case expects. The 100 ms pauses below are no bound: in
// SignalWhileLockHeld the lock is let go after it whatever has happened,
// and in the others it is the time a routine that must not run would have
// had to show itself, which a busy machine can only shorten.
constexpr unsigned kHangS = 60;

pthread_mutex_t g_Held = PTHREAD_MUTEX_INITIALIZER;
std::string g_Marker; // the file the routine writes

// Writes its mark the way the board writes its ledger: under the lock that
// the board's own calls hold.
void WriteMarker()
{
    pthread_mutex_lock(&g_Held);
    if (FILE* f = std::fopen(g_Marker.c_str(), "w")) {
        std::fputs("written", f);
        std::fclose(f);
    }
    pthread_mutex_unlock(&g_Held);
}

std::string ReadMarker()
{
    std::string text;
    if (FILE* f = std::fopen(g_Marker.c_str(), "r")) {
        char buf[32] = {};
        text = std::fgets(buf, sizeof(buf), f) ? buf : "";
        std::fclose(f);
    }
    std::remove(g_Marker.c_str());
    return text;
}

class SignalEnd : public testing::Test {
protected:
    void SetUp() override
    {
        g_Marker = testing::TempDir() + "qv_ending_marker_" + std::to_string(getpid());
        std::remove(g_Marker.c_str());
    }
};

// The signal comes while the interrupted code holds the lock the routine
// needs: the routine runs once it is let go, then the signal ends the process.
[[noreturn]] void SignalWhileLockHeld(int sig)
{
    alarm(kHangS);
    PlatOnSignalEnd(WriteMarker, false);
    pthread_mutex_lock(&g_Held);
    raise(sig);
    usleep(100 * 1000);
    pthread_mutex_unlock(&g_Held);
    for (;;)
        pause();
}

TEST_F(SignalEnd, RoutineRunsThenTheSignalEndsTheProcess)
{
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        EXPECT_EXIT(SignalWhileLockHeld(sig), testing::KilledBySignal(sig), "");
        EXPECT_EQ(ReadMarker(), "written");
    }
}

// Other signals end the process at once, without the routine.
TEST_F(SignalEnd, OtherSignalsEndAtOnce)
{
    for (int sig : {SIGPIPE, SIGUSR1, SIGQUIT}) {
        SCOPED_TRACE(sig);
        EXPECT_EXIT(
            {
                alarm(kHangS);
                PlatOnSignalEnd(WriteMarker, false);
                raise(sig);
                for (;;)
                    pause();
            },
            testing::KilledBySignal(sig), "");
        EXPECT_EQ(ReadMarker(), "");
    }
}

// A copy made by fork has no thread of its own to run the routine: SIGTERM
// ends it all the same, and the parent's routine does not run for it.
TEST_F(SignalEnd, ForkedCopyStillEnds)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer drops a signal raised again in a handler of a forked copy";
#endif
    EXPECT_EXIT(
        {
            alarm(kHangS);
            PlatOnSignalEnd(WriteMarker, false);
            const pid_t child = fork();
            if (child == 0) {
                alarm(kHangS / 2); // SIGALRM's status instead of SIGTERM's: the copy hung
                raise(SIGTERM);
                for (;;)
                    pause();
            }
            int status = 0;
            waitpid(child, &status, 0);
            usleep(100 * 1000);
            const bool ok = WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM;
            _exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(ReadMarker(), "");
}

// A signal that was ignored before is left ignored.
TEST_F(SignalEnd, IgnoredSignalStaysIgnored)
{
    EXPECT_EXIT(
        {
            signal(SIGHUP, SIG_IGN);
            PlatOnSignalEnd(WriteMarker, false);
            raise(SIGHUP);
            usleep(100 * 1000);
            _exit(0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(ReadMarker(), "");
}

} // namespace

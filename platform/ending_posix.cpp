// The end of the process by a signal on POSIX.
//
// The handler runs the routines that are safe in a handler, then:
// - at SIGINT, SIGTERM and SIGHUP, when routines wait for them, it writes the
//   signal's number into a pipe and returns; a thread that waits on the pipe
//   runs those routines and then ends the process by the same signal. The
//   routines may wait for a lock that the interrupted code holds: the thread
//   waits until it is let go, where the handler itself would wait for ever;
// - otherwise it puts the signal's default action back and raises the signal
//   again, which ends the process once the handler returns (a fault such as
//   SIGSEGV comes back at once from the same instruction and does the same).
//
// A process made by fork has no such thread: there the handler does as
// without waiting routines, so a signal still ends it.
#include "platform/ending.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace {
// Signals that ask the process to end.
constexpr int kEndAsked[] = {SIGINT, SIGTERM, SIGHUP};
// The other signals whose default action ends the process.
constexpr int kEndOther[] = {SIGQUIT, SIGPIPE, SIGABRT, SIGSEGV, SIGBUS,  SIGFPE,
                             SIGILL,  SIGTRAP, SIGSYS,  SIGALRM, SIGUSR1, SIGUSR2,
                             SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF};
constexpr int kMaxFns = 4;

PlatEndFn g_InHandler[kMaxFns];
volatile sig_atomic_t g_InHandlerCount = 0;
PlatEndFn g_OnThread[kMaxFns];
volatile sig_atomic_t g_OnThreadCount = 0;
bool g_AskedCaught = false; // the handler is on kEndAsked's signals
bool g_OtherCaught = false; // and on kEndOther's
int g_Pipe[2] = {-1, -1};   // the handler writes, the thread reads
volatile pid_t g_ThreadPid = 0; // the process whose thread reads the pipe

bool IsAsked(int sig)
{
    for (int s : kEndAsked)
        if (s == sig)
            return true;
    return false;
}

// Ends the process by sig: its default action, raised again with sig let
// through.
void RaiseDefault(int sig)
{
    signal(sig, SIG_DFL);
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, sig);
    raise(sig);
    pthread_sigmask(SIG_UNBLOCK, &s, nullptr);
}

void OnSignal(int sig)
{
    const int saved = errno;
    for (int i = 0; i < g_InHandlerCount; ++i)
        g_InHandler[i]();
    if (IsAsked(sig) && g_OnThreadCount > 0 && g_ThreadPid == getpid()) {
        const unsigned char b = static_cast<unsigned char>(sig);
        if (write(g_Pipe[1], &b, 1) == 1) {
            errno = saved;
            return;
        }
    }
    // Raised while the handler blocks it: it ends the process when the
    // handler returns.
    signal(sig, SIG_DFL);
    raise(sig);
    errno = saved;
}

void* WaitForEnd(void*)
{
    unsigned char b = 0;
    for (;;) {
        const ssize_t n = read(g_Pipe[0], &b, 1);
        if (n == 1)
            break;
        if (n < 0 && errno == EINTR)
            continue;
        return nullptr;
    }
    for (int i = g_OnThreadCount - 1; i >= 0; --i)
        g_OnThread[i]();
    RaiseDefault(b);
    return nullptr;
}

// Starts the thread that waits on the pipe, with every signal blocked in it
// so that the handler runs on the program's own threads.
void StartWaiter()
{
    if (g_ThreadPid == getpid())
        return;
    // A pipe of its own: one that a fork inherited is the parent's as well.
    for (int& fd : g_Pipe) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
    if (pipe(g_Pipe) != 0)
        return;
    for (int fd : g_Pipe)
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    fcntl(g_Pipe[1], F_SETFL, fcntl(g_Pipe[1], F_GETFL) | O_NONBLOCK);
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t t;
    if (pthread_create(&t, &attr, WaitForEnd, nullptr) == 0)
        g_ThreadPid = getpid();
    pthread_attr_destroy(&attr);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

template <size_t N> void Catch(const int (&sigs)[N])
{
    for (int sig : sigs) {
        struct sigaction old = {};
        if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL)
            continue; // ignored or caught by someone else: leave it so
        struct sigaction sa = {};
        sa.sa_handler = OnSignal;
        sigfillset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(sig, &sa, nullptr);
    }
}

bool Add(PlatEndFn* fns, volatile sig_atomic_t& count, PlatEndFn fn)
{
    for (int i = 0; i < count; ++i)
        if (fns[i] == fn)
            return true;
    if (count >= kMaxFns)
        return false;
    fns[count] = fn; // in place before the handler can count it
    count = count + 1;
    return true;
}
} // namespace

bool PlatLibraryEndsAlone()
{
    return false;
}

void PlatOnSignalEnd(PlatEndFn fn, bool inHandler)
{
    if (!fn)
        return;
    if (inHandler) {
        if (!Add(g_InHandler, g_InHandlerCount, fn))
            return;
        if (!g_OtherCaught) {
            g_OtherCaught = true;
            Catch(kEndOther);
        }
    } else {
        if (!Add(g_OnThread, g_OnThreadCount, fn))
            return;
        StartWaiter();
    }
    if (!g_AskedCaught) {
        g_AskedCaught = true;
        Catch(kEndAsked);
    }
}

namespace {
volatile sig_atomic_t g_Interrupted = 0;
void OnInterrupt(int) { g_Interrupted = 1; }
} // namespace

void PlatCatchInterrupt()
{
    struct sigaction sa = {};
    sa.sa_handler = OnInterrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

bool PlatInterrupted() { return g_Interrupted != 0; }

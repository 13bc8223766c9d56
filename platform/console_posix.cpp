// The console keys on POSIX.
//
// Standard input is looked at once, at the first call, and is then one of:
// - a terminal: keys are read as they are typed, without echo and without
//   Enter, and an escape sequence (an arrow, a function key) is one key that
//   is no command. The terminal is switched to non-canonical mode without
//   echo (signals stay on, so Ctrl-C still interrupts) while the process is
//   in the terminal's foreground group, and its saved settings are put back
//   at exit and on every signal that ends the process. Ctrl-Z puts them back
//   before the process stops, and key mode comes back when it goes on. A
//   process in the background leaves the terminal as it is until it is
//   brought to the foreground, and its terminal calls never stop it;
// - a pipe, a file or a device: its bytes are the keys, one by one. A test
//   for a key never blocks; once the end is seen no key is ever waiting;
// - closed: no key is ever waiting.
#include "platform/console_os.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include "platform/ending.h"

namespace {
ConsoleKind g_ConKind = kConsoleUnknown;
int g_ConByte = -1;                 // the byte ConFetch read, -1 when none
struct termios g_ConSaved;          // the terminal's settings before the first call
struct termios g_ConKeys;           // the same in key mode
volatile sig_atomic_t g_ConRaw = 0; // the terminal is in key mode

bool ConInForeground()
{
    const pid_t fg = tcgetpgrp(STDIN_FILENO);
    return fg == -1 || fg == getpgrp();
}

// Sets the terminal with SIGTTOU held back, so that a process outside the
// foreground group is not stopped by its own call. Safe in a signal handler.
// keyMode: only while the process is in the foreground (the terminal is
// someone else's otherwise). A terminal that is not the process's
// controlling terminal has no foreground group for it and no stops.
void ConSetTerminal(bool keyMode)
{
    sigset_t ttou, old;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    pthread_sigmask(SIG_BLOCK, &ttou, &old);
    if (!keyMode) {
        if (g_ConRaw) {
            g_ConRaw = 0;
            tcsetattr(STDIN_FILENO, TCSANOW, &g_ConSaved);
        }
    } else if (!g_ConRaw && ConInForeground()) {
        if (tcsetattr(STDIN_FILENO, TCSANOW, &g_ConKeys) == 0)
            g_ConRaw = 1;
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void ConRestore()
{
    const int saved = errno;
    ConSetTerminal(false);
    errno = saved;
}

void ConOnContinue(int)
{
    const int saved = errno;
    ConSetTerminal(true);
    errno = saved;
}

// Ctrl-Z: the terminal's settings back, then the stop the signal asks for;
// key mode again once the process goes on (or at once, when it did not stop:
// an orphaned process group is not stopped by Ctrl-Z).
void ConOnStop(int sig)
{
    const int saved = errno;
    ConSetTerminal(false);
    struct sigaction dfl = {}, mine = {};
    dfl.sa_handler = SIG_DFL;
    sigaction(sig, &dfl, &mine);
    raise(sig);
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, sig);
    pthread_sigmask(SIG_UNBLOCK, &s, nullptr); // the stop takes place here
    pthread_sigmask(SIG_BLOCK, &s, nullptr);
    sigaction(sig, &mine, nullptr);
    ConSetTerminal(true);
    errno = saved;
}

// Installs handler on sig unless it is ignored or caught by someone else.
void ConCatch(int sig, void (*handler)(int))
{
    struct sigaction old = {};
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL)
        return;
    struct sigaction sa = {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(sig, &sa, nullptr);
}

void ConSetUpTerminal()
{
    if (tcgetattr(STDIN_FILENO, &g_ConSaved) != 0) {
        g_ConKind = kConsoleStream;
        return;
    }
    g_ConKind = kConsoleTerminal;
    g_ConKeys = g_ConSaved;
    g_ConKeys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    g_ConKeys.c_cc[VMIN] = 1;
    g_ConKeys.c_cc[VTIME] = 0;
    atexit(ConRestore);
    PlatOnSignalEnd(ConRestore, true);
    ConCatch(SIGTSTP, ConOnStop);
    ConCatch(SIGCONT, ConOnContinue);
    ConSetTerminal(true);
}

void ConSetUp()
{
    if (g_ConKind != kConsoleUnknown)
        return;
    if (isatty(STDIN_FILENO))
        ConSetUpTerminal();
    else
        g_ConKind = kConsoleStream;
}

// Reads the next byte into g_ConByte when one can be had without blocking
// (or, with block set on a terminal, waits for it).
void ConFetch(bool block)
{
    struct pollfd p = {STDIN_FILENO, POLLIN, 0};
    int n = poll(&p, 1, block ? -1 : 0);
    if (n < 0 && errno == EINTR)
        return;
    if (n <= 0)
        return;
    if (p.revents & POLLNVAL) {
        g_ConKind = kConsoleNone; // standard input is closed
        return;
    }
    unsigned char c = 0;
    ssize_t got = read(STDIN_FILENO, &c, 1);
    if (got == 1) {
        g_ConByte = c;
        return;
    }
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
        return;
    g_ConKind = kConsoleNone; // end of the pipe or file, or a hang-up
}

} // namespace

PlatKeyCoding ConOsCoding()
{
    ConSetUp();
    return g_ConKind == kConsoleTerminal ? kPlatKeysEscape : kPlatKeysPlain;
}

int ConOsByte(bool wait)
{
    ConSetUp();
    if (g_ConKind != kConsoleNone)
        ConFetch(wait && g_ConKind == kConsoleTerminal);
    const int c = g_ConByte;
    g_ConByte = -1;
    return c;
}

bool PlatOutputDrawsInPlace()
{
    return isatty(STDOUT_FILENO) == 1;
}

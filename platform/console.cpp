// The console keys of the link wait and of the traffic loop.
//
// Standard input is looked at once, at the first call, and is then one of:
// - a terminal (a console on Windows): keys are read as they are typed, without
//   echo and without Enter. On POSIX the terminal is switched to non-canonical
//   mode without echo (signals stay on, so Ctrl-C still interrupts), and its
//   saved settings are put back at exit and on SIGINT, SIGTERM, SIGHUP and
//   SIGQUIT before the signal takes its default action;
// - a pipe, a file or a device: its bytes are the keys. A test for a key never
//   blocks: a pipe is asked whether a byte is there (poll, PeekNamedPipe), a
//   file is read one byte ahead. Once its end is seen no key is ever waiting
//   again;
// - missing (closed, or no handle): no key is ever waiting.
#include "platform/console.h"

namespace {
enum ConsoleKind {
    kConsoleUnknown, // not looked at yet
    kConsoleTerminal, // keys typed on a terminal or console
    kConsoleStream, // keys are the bytes of a pipe, file or device
    kConsoleNone, // no standard input, or its end was seen
};
} // namespace

#if defined(_WIN32)
#include <conio.h>
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/event.h"
#include "platform/thread.h"

namespace {
// The console text leaves the process byte for byte, as on every other
// system: in text mode the runtime would put "\r" before every "\n" (a
// console shows a bare "\n" as a new line all the same), and a script reading
// the output would see other bytes than the same run gives elsewhere. Set
// before main, so before the first line is printed; the board library shares
// the runtime, so its lines on standard error go out the same way.
[[maybe_unused]] const int g_ConBinaryOut = _setmode(_fileno(stdout), _O_BINARY);
[[maybe_unused]] const int g_ConBinaryErr = _setmode(_fileno(stderr), _O_BINARY);

ConsoleKind g_ConKind = kConsoleUnknown;
HANDLE g_ConIn = nullptr; // standard input while it is a stream
bool g_ConIsPipe = false; // the stream is a pipe: peek before reading
int g_ConAhead = -1; // a byte read ahead, -1 when none

// A pipe that cannot be peeked (wine gives such pipes when standard input is
// a pipe of the host) is read by a helper thread, one byte per request, so
// that the test for a key still never blocks. The first test after a
// request gives the helper up to kConFirstWaitMs for the byte, so bytes that
// are already in the pipe, and its end, are seen at once and in order, the
// same on every run; while the pipe stays silent later tests do not wait.
constexpr uint32_t kConFirstWaitMs = 1000;
constexpr int kConEnd = -2; // the helper's answer at the end of the pipe
bool g_ConHelped = false; // the helper thread reads the pipe
bool g_ConAsked = false; // a byte was asked of the helper and not yet taken
PlatEvent g_ConAsk = nullptr; // signalled: the helper reads one byte
PlatEvent g_ConDone = nullptr; // signalled: g_ConGot holds the answer
int g_ConGot = kConEnd; // the helper's answer: a byte, or kConEnd

void ConSetUp()
{
    if (g_ConKind != kConsoleUnknown)
        return;
    HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) {
        g_ConKind = kConsoleNone;
        return;
    }
    DWORD mode = 0;
    DWORD type = GetFileType(h);
    if (type == FILE_TYPE_CHAR && GetConsoleMode(h, &mode)) {
        g_ConKind = kConsoleTerminal;
        return;
    }
    if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) {
        g_ConKind = kConsoleNone;
        return;
    }
    g_ConIn = h;
    g_ConIsPipe = type == FILE_TYPE_PIPE;
    g_ConKind = kConsoleStream;
}

// Reads one byte of the stream: the byte, or kConEnd at its end or on failure.
int ConReadByte()
{
    unsigned char c = 0;
    DWORD got = 0;
    if (!ReadFile(g_ConIn, &c, 1, &got, nullptr) || got == 0)
        return kConEnd;
    return c;
}

void ConHelper(void*)
{
    for (;;) {
        PlatEventWait(g_ConAsk, kPlatWaitForever);
        g_ConGot = ConReadByte();
        PlatEventSignal(g_ConDone);
        if (g_ConGot == kConEnd)
            return;
    }
}

// Starts the helper thread; false when it cannot be had.
bool ConStartHelper()
{
    g_ConAsk = PlatEventCreate();
    g_ConDone = PlatEventCreate();
    if (g_ConAsk && g_ConDone && PlatThreadCreate(ConHelper, nullptr)) {
        g_ConHelped = true;
        return true;
    }
    return false;
}

// The byte that the helper was asked for, once it has it.
void ConFetchHelped()
{
    uint32_t waitMs = 0;
    if (!g_ConAsked) {
        g_ConAsked = true;
        PlatEventSignal(g_ConAsk);
        waitMs = kConFirstWaitMs;
    }
    if (PlatEventWait(g_ConDone, waitMs) != kPlatWaitSignalled)
        return;
    g_ConAsked = false;
    if (g_ConGot == kConEnd)
        g_ConKind = kConsoleNone;
    else
        g_ConAhead = g_ConGot;
}

// Reads the next byte of the stream into g_ConAhead when one is there now.
void ConFetch()
{
    if (g_ConHelped) {
        ConFetchHelped();
        return;
    }
    if (g_ConIsPipe) {
        DWORD avail = 0;
        if (!PeekNamedPipe(g_ConIn, nullptr, 0, nullptr, &avail, nullptr)) {
            if (GetLastError() != ERROR_BROKEN_PIPE && ConStartHelper()) {
                ConFetchHelped();
                return;
            }
            g_ConKind = kConsoleNone; // the writer has gone, the pipe is drained
            return;
        }
        if (avail == 0)
            return;
    }
    int c = ConReadByte();
    if (c == kConEnd)
        g_ConKind = kConsoleNone; // end of file, or a device with nothing in it
    else
        g_ConAhead = c;
}
} // namespace

bool PlatKeyWaiting()
{
    ConSetUp();
    if (g_ConKind == kConsoleTerminal)
        return _kbhit() != 0;
    if (g_ConAhead < 0 && g_ConKind == kConsoleStream)
        ConFetch();
    return g_ConAhead >= 0;
}

int PlatReadKey()
{
    ConSetUp();
    if (g_ConKind == kConsoleTerminal)
        return _getch();
    if (g_ConAhead < 0 && g_ConKind == kConsoleStream)
        ConFetch();
    int c = g_ConAhead;
    g_ConAhead = -1;
    return c;
}

#else
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {
ConsoleKind g_ConKind = kConsoleUnknown;
int g_ConAhead = -1; // a byte read ahead, -1 when none
struct termios g_ConSaved; // the terminal's settings before the first call
volatile sig_atomic_t g_ConRaw = 0; // the terminal is in key mode

// The signals that end the process by default and would leave the terminal
// without echo.
constexpr int kConSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void ConRestore()
{
    if (g_ConRaw) {
        g_ConRaw = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &g_ConSaved);
    }
}

// Puts the terminal back, then lets the signal do what it does by default.
void ConOnSignal(int sig)
{
    int saved = errno;
    ConRestore();
    signal(sig, SIG_DFL);
    raise(sig);
    errno = saved;
}

void ConSetUpTerminal()
{
    if (tcgetattr(STDIN_FILENO, &g_ConSaved) != 0) {
        g_ConKind = kConsoleStream;
        return;
    }
    g_ConKind = kConsoleTerminal;
    atexit(ConRestore);
    for (int sig : kConSignals) {
        struct sigaction old = {};
        if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL)
            continue; // ignored or caught by someone else: leave it so
        struct sigaction sa = {};
        sa.sa_handler = ConOnSignal;
        sigemptyset(&sa.sa_mask);
        sigaction(sig, &sa, nullptr);
    }
    struct termios keys = g_ConSaved;
    keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    g_ConRaw = 1;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &keys) != 0)
        g_ConRaw = 0;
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

// Reads the next byte into g_ConAhead when one can be had without blocking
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
        g_ConAhead = c;
        return;
    }
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
        return;
    g_ConKind = kConsoleNone; // end of the pipe or file, or a hang-up
}
} // namespace

bool PlatKeyWaiting()
{
    ConSetUp();
    if (g_ConAhead < 0 && g_ConKind != kConsoleNone)
        ConFetch(false);
    return g_ConAhead >= 0;
}

int PlatReadKey()
{
    ConSetUp();
    // On a terminal a read without a waiting key waits for one, as a console
    // read does; a pipe or file is never waited for.
    if (g_ConAhead < 0 && g_ConKind != kConsoleNone)
        ConFetch(g_ConKind == kConsoleTerminal);
    int c = g_ConAhead;
    g_ConAhead = -1;
    return c;
}
#endif

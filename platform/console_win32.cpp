// The console keys on Windows.
//
// Standard input is looked at once, at the first call, and is then one of:
// - a console: keys are read as they are typed, without echo and without
//   Enter. An extended key (an arrow, Home, End, Page Up or Down, Insert,
//   Delete, F1 to F12) comes to the reads as 0 or 0xE0 and then its code;
//   the two are one key that is no command;
// - a pipe, a file or a device: its bytes are the keys, one by one. A test
//   for a key never blocks: a pipe is asked whether a byte is there
//   (PeekNamedPipe), a file is read one byte ahead. Once its end is seen no
//   key is ever waiting again;
// - missing (closed, or no handle): no key is ever waiting.
//
// Standard output and standard error keep the runtime's text mode, as the
// target's own runtime has them: a line ends in CR LF when it is redirected.
#include "platform/console_os.h"

#include <conio.h>
#include <cstdint>
#include <windows.h>

#include "platform/event.h"
#include "platform/thread.h"

namespace {
ConsoleKind g_ConKind = kConsoleUnknown;
HANDLE g_ConIn = nullptr; // standard input while it is a stream
bool g_ConIsPipe = false; // the stream is a pipe: peek before reading
int g_ConByte = -1; // the byte ConFetch read, -1 when none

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
        g_ConByte = g_ConGot;
}

// Reads the next byte of the stream into g_ConByte when one is there now.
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
        g_ConByte = c;
}
} // namespace

PlatKeyCoding ConOsCoding()
{
    ConSetUp();
    return g_ConKind == kConsoleTerminal ? kPlatKeysPrefix : kPlatKeysPlain;
}

// On a console the code of an extended key is there as soon as its prefix is.
int ConOsByte(bool wait)
{
    ConSetUp();
    if (g_ConKind == kConsoleTerminal)
        return (wait || _kbhit()) ? _getch() : -1;
    if (g_ConKind == kConsoleStream)
        ConFetch();
    const int c = g_ConByte;
    g_ConByte = -1;
    return c;
}

bool PlatOutputDrawsInPlace()
{
    constexpr DWORD kEscapes = 0x0004; // ENABLE_VIRTUAL_TERMINAL_PROCESSING
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (out == INVALID_HANDLE_VALUE || !GetConsoleMode(out, &mode))
        return false;
    return (mode & kEscapes) || SetConsoleMode(out, mode | kEscapes);
}

// The system's half of the console keys, one file per system
// (console_posix.cpp, console_win32.cpp): what standard input is, and its
// bytes. console.cpp makes keys of them with the key decoder.
#pragma once

#include "platform/keys.h"

enum ConsoleKind {
    kConsoleUnknown,  // not looked at yet
    kConsoleTerminal, // keys typed on a terminal or console
    kConsoleStream,   // keys are the bytes of a pipe, file or device
    kConsoleNone,     // no standard input, or its end was seen
};

// How standard input's bytes make keys; looks at standard input the first
// time it is called.
PlatKeyCoding ConOsCoding();
// The next byte of standard input if one is there now, else -1; with wait
// set, a terminal is waited on for one (a pipe or file never is).
int ConOsByte(bool wait);

// The operator's terminal: console output that reaches the screen as it is
// printed, and the keys of the link wait and the traffic loop.
#pragma once

#include <cstdio>

// Where the test writes its console text; null means standard output.
extern FILE* g_ConOut;

// Where the keys come from: the platform's console unless a test puts its own
// source here.
struct KeySource {
    bool (*waiting)(); // true when a key is waiting; never blocks
    int (*read)();     // one key, without echo
};
extern const KeySource g_ConsoleKeys;
extern const KeySource* g_Keys;

// printf to the console, flushed at once: "\rWait for connecting ... %d" has
// no newline and must still show while the link wait runs.
void ConPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

bool ConKeyWaiting();
int ConReadKey();

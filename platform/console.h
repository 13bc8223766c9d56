// The console keys of the link wait and of the traffic loop, and whether
// the console's output can be drawn over in place.
//
// On a terminal: no echo, no line buffering, keys arrive without Enter, and
// the terminal's settings come back on every way out of the process. A key
// that the terminal or console sends as several bytes (an arrow, a function
// key) is one key, kPlatKeyOther of platform/keys.h, which is no command.
// When standard input is a pipe or a file its bytes are the keys, read
// without blocking; at its end no key is ever waiting.
#pragma once

// True when a key is waiting; never blocks.
bool PlatKeyWaiting();
// Reads one key without echo (call after PlatKeyWaiting said true): a byte,
// kPlatKeyOther, or -1 when standard input has nothing (a pipe or a file).
int PlatReadKey();

// True when standard output is a terminal that takes the escapes that move
// the cursor and clear a line (a view redrawn in place); on Windows the
// console's own handling of them is switched on here.
bool PlatOutputDrawsInPlace();

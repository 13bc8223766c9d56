// Whether the tool's stderr is a terminal (a progress bar goes only there).
// One file per operating system: tty_posix.cpp, tty_win32.cpp.
#pragma once

namespace qvtrace {
bool StderrIsTerminal();
} // namespace qvtrace

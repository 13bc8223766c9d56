// Whether the tool's stderr is a terminal (a progress bar goes only there),
// and its stdout (watch draws its view in place only there).
// One file per operating system: tty_posix.cpp, tty_win32.cpp.
#pragma once

namespace qvtrace {
bool StderrIsTerminal();
bool StdoutIsTerminal();
} // namespace qvtrace

// Whether stderr is a terminal, on POSIX systems.
#include "tools/qvtrace/tty.h"

#include <unistd.h>

namespace qvtrace {
bool StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }
} // namespace qvtrace

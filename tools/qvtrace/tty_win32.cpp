// Whether stderr is a terminal (a console), on Windows.
#include "tools/qvtrace/tty.h"

#include <io.h>
#include <stdio.h>

namespace qvtrace {
bool StderrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }
} // namespace qvtrace

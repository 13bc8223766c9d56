// On Windows a console's Ctrl-C and Ctrl-Break end the process through the
// runtime's exit, which runs the exit routines of the program and of its
// DLLs, so there is nothing more to do.
#include "platform/ending.h"

void PlatOnSignalEnd(PlatEndFn, bool) {}

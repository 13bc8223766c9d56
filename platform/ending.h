// What is done when a signal ends the process.
//
// A process that a signal ends runs none of its exit routines, so what they
// would put back or write out is done here, and then the signal ends the
// process as it would have without (the shell sees the same status).
//
// A routine registered with inHandler set runs inside the signal handler, at
// every signal that ends the process by default (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT, SIGPIPE, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGALRM,
// SIGUSR1, SIGUSR2 and the other terminating signals): it may only make
// calls that are safe there (the terminal's settings are put back so).
//
// A routine registered without it runs when SIGINT, SIGTERM or SIGHUP ask
// the process to end: on a thread of this layer that waits for them, not in
// the handler, so it may take locks and write files (the board writes its
// ledger). The process goes on meanwhile and ends once the routines are done.
//
// A signal that is ignored or handled by someone else when the first routine
// is registered is left so. On Windows nothing is needed: Ctrl-C and
// Ctrl-Break end the process through ExitProcess, which runs the DLLs' exit
// routines as at a normal end.
#pragma once

using PlatEndFn = void (*)();

// Whether a library's exit routines run with every other thread of the
// process already gone: true on Windows, where a DLL's run in its detach
// at ExitProcess (a lock another thread held stays held for good, the
// heap's too); false on POSIX, where exit() runs them on the thread that
// called it while the others go on.
bool PlatLibraryEndsAlone();

// Registers fn once (a second registration of the same routine is ignored);
// at most a few routines in all.
void PlatOnSignalEnd(PlatEndFn fn, bool inHandler);

// For a tool that ends its own work when asked: from here on Ctrl-C
// (SIGINT, and SIGTERM on POSIX; Ctrl-C and Ctrl-Break on a Windows
// console) ends nothing and only makes PlatInterrupted() true. Not for a
// process that registers routines above.
void PlatCatchInterrupt();
bool PlatInterrupted();

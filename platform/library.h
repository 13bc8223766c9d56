// A library (a DLL, a shared object) loaded while the process runs, and its
// functions found by name: the recording VOK.DLL loads the vendor's library
// so. And what such a library asks about itself: the folder it lies in,
// whether a library it loaded is itself, that it stays loaded while a
// thread of its own runs its code, and what it writes out when the process
// ends.
//
// Each operating system's backend is a file of its own (library_posix.cpp,
// library_win32.cpp); no caller sees the system's headers.
#pragma once

#include <string>

using PlatLibrary = void*;    // a loaded library; null none
using PlatAnyFn = void (*)(); // any function; cast to it and back with reinterpret_cast

// The file that a load of name reads: a relative name (a bare name too)
// from the working folder, as an absolute one.
std::string PlatLibraryPath(const char* name);

// Loads the library file path (a bare name is searched for as the system
// searches for libraries); null when it cannot, with the system's reason
// in *why ("error N" with the system's error number on Windows, the
// loader's message on POSIX).
PlatLibrary PlatLibraryLoad(const char* path, std::string* why);

// The function of that name that lib exports; null when it exports none.
PlatAnyFn PlatLibraryFind(PlatLibrary lib, const char* name);

void PlatLibraryFree(PlatLibrary lib);

// True when lib is the library that holds address.
bool PlatLibraryHolds(PlatLibrary lib, const void* address);

// The folder of the library (or the program) that holds address, with its
// trailing separator; "" when the system does not say.
std::string PlatLibraryFolder(const void* address);

// Keeps the library that holds address loaded until the process ends (a
// thread of its own runs its code).
void PlatLibraryPin(const void* address);

// Windows: registers the one routine that a DLL runs when the process that
// loaded it ends, from the DLL's detach (at the end of the program, exit(),
// Ctrl-C: ExitProcess), when every other thread is gone and a lock that one
// of them held stays held, the heap's too. The detach is the DLL's entry,
// which a DLL has by linking platform_libentry (library_entry_win32.cpp).
void PlatOnLibraryEnd(void (*fn)());

// What the simulated board asks of the file system before it writes or
// reads its files: whether a name is there at all, whether two names are
// one file, and whether a file can be written.
//
// Each operating system's backend is a file of its own (files_posix.cpp,
// files_win32.cpp); no caller sees the system's headers.
#pragma once

// True when the folder holds an entry of that name, even one that cannot be
// opened (a link to nothing, a loop of links). Windows: false, its names
// that cannot be opened are reported as missing.
bool PlatNameThere(const char* path);

// True when both names exist and are the same file.
bool PlatSameFile(const char* path, const char* other);

// 0 when the file can be written later, else the system's error number:
// opened for appending (a missing file is created for the test and removed
// again, so a run that never writes it leaves none) and, on POSIX, given a
// write of no bytes, which a device that refuses every write (/dev/full)
// already refuses; a pipe or a socket is left alone, since opening one
// would wait for, or disturb, its reader.
int PlatWritable(const char* path);

// True when a file written beside path may be renamed into its place: no
// entry of the name, or a regular file. A device, a pipe, a folder or a
// link is written in place instead (a rename would put a file where it
// was). Windows: always true (the rename of a device's name fails).
bool PlatReplaceable(const char* path);

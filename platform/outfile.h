// A file that is written from a writer thread and, when the process ends,
// from wherever it ends: an exit routine, a signal's routine, or the DLL's
// detach with every other thread already gone. So no C library buffer or
// lock stands between the caller and the system's own write, and each write
// names its offset (a write cut short by the end of the process is written
// again at the same place).
//
// Created only when no file of the name exists yet: a recording never
// replaces an earlier one (PlatOutFileCreate); the simulated board's own
// files are written anew each run (PlatOutFileReplace).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

using PlatOutFile = void*;

constexpr int32_t kPlatOutCreated = 0; // a new, empty file
constexpr int32_t kPlatOutExists = 1;  // a file of the name exists: nothing done
constexpr int32_t kPlatOutFailed = -1; // cannot be created (no folder, no right)

// Creates path for writing; *file is null unless kPlatOutCreated. On
// kPlatOutFailed *why (when given) is the system's own words for the
// reason ("Read-only file system", "Access is denied").
int32_t PlatOutFileCreate(const char* path, PlatOutFile* file, std::string* why = nullptr);
// Creates path for writing, or empties the file of that name:
// kPlatOutCreated or kPlatOutFailed (with *why as PlatOutFileCreate). A
// pipe or a device takes the bytes in the order they are written, whatever
// the offset.
int32_t PlatOutFileReplace(const char* path, PlatOutFile* file, std::string* why = nullptr);
// Writes all n bytes at offset; false when the system refuses (disk full).
bool PlatOutFileWriteAt(PlatOutFile file, uint64_t offset, const void* data, size_t n);
// Cuts the file to size bytes.
bool PlatOutFileTruncate(PlatOutFile file, uint64_t size);
void PlatOutFileClose(PlatOutFile file);
// How a line of a text file ends on this system ("\r\n" on Windows, as
// its runtime writes a text file).
extern const char kPlatLineEnd[];

// Puts the file from in the place of to, in one step: a reader of to finds
// the file before or the one after, never a part of it. False when the
// system refuses (then from is left as it was).
bool PlatOutFileRename(const char* from, const char* to);

// Whether two names lead to the same place, by the system's own rules for
// names (a relative name from the working folder; on Windows without regard
// to case), whether or not the file exists yet.
bool PlatSamePath(const char* a, const char* b);

// A file read while another process writes it (a recording that grows as
// the run goes): opened so that the writer may go on writing, cut and
// rewrite it (on Windows a writer that shares only reading, as the
// recorder does), each read naming its offset, the size asked anew.
// In outfile_posix.cpp and outfile_win32.cpp, beside the file written while
// it is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

using PlatInFile = void*;

constexpr int32_t kPlatInOpened = 0;
constexpr int32_t kPlatInMissing = 1; // no file of the name (yet)
constexpr int32_t kPlatInFailed = -1; // there, and cannot be read (*why says why)

int32_t PlatInFileOpen(const char* path, PlatInFile* file, std::string* why);
// Up to n bytes at offset: the bytes read (0 at the end), -1 on an error.
int64_t PlatInFileReadAt(PlatInFile file, uint64_t offset, void* data, size_t n);
// The file's size now; -1 on an error.
int64_t PlatInFileSize(PlatInFile file);
void PlatInFileClose(PlatInFile file);

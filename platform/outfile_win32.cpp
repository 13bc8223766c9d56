// The output file on Windows: CreateFile with CREATE_NEW (or
// CREATE_ALWAYS), WriteFile at an offset, SetEndOfFile, MoveFileEx (retried
// while another process holds the old file, as a browser reading the page
// does a moment); the file read as it grows (infile.h): CreateFile sharing
// reading, writing and deletion (its writer goes on, cuts and rewrites),
// ReadFile at an offset.
#include "platform/outfile.h"

#include "platform/infile.h"

#include <windows.h>

namespace {

constexpr int kReplaceTries = 50;    // a browser that reads the old page holds it a moment
constexpr DWORD kReplaceWaitMs = 20;

// The system's message for the error e, without its full stop and line
// end ("Access is denied"), or its number where the system has none.
std::string ErrorText(DWORD e)
{
    char buf[512];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, e, 0, buf,
                             sizeof buf, nullptr);
    while (n > 0 && (buf[n - 1] == '\r' || buf[n - 1] == '\n' || buf[n - 1] == ' ' || buf[n - 1] == '.'))
        n--;
    return n ? std::string(buf, n) : "error " + std::to_string(e);
}

} // namespace

namespace {

// Opens path for writing with how (CREATE_NEW, or CREATE_ALWAYS).
int32_t OpenOut(const char* path, DWORD how, PlatOutFile* file, std::string* why)
{
    *file = nullptr;
    HANDLE h = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, how, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        if (e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS)
            return kPlatOutExists;
        if (why)
            *why = ErrorText(e);
        return kPlatOutFailed;
    }
    *file = h;
    return kPlatOutCreated;
}

} // namespace

int32_t PlatOutFileCreate(const char* path, PlatOutFile* file, std::string* why)
{
    return OpenOut(path, CREATE_NEW, file, why);
}

int32_t PlatOutFileReplace(const char* path, PlatOutFile* file, std::string* why)
{
    return OpenOut(path, CREATE_ALWAYS, file, why);
}

bool PlatOutFileWriteAt(PlatOutFile file, uint64_t offset, const void* data, size_t n)
{
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        OVERLAPPED at = {};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        const DWORD want = n > 0x40000000u ? 0x40000000u : static_cast<DWORD>(n);
        DWORD done = 0;
        if (!WriteFile(static_cast<HANDLE>(file), p, want, &done, &at) || done == 0)
            return false;
        p += done;
        n -= done;
        offset += done;
    }
    return true;
}

bool PlatOutFileTruncate(PlatOutFile file, uint64_t size)
{
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(size);
    return SetFilePointerEx(static_cast<HANDLE>(file), at, nullptr, FILE_BEGIN) &&
           SetEndOfFile(static_cast<HANDLE>(file));
}

void PlatOutFileClose(PlatOutFile file)
{
    if (file)
        CloseHandle(static_cast<HANDLE>(file));
}

const char kPlatLineEnd[] = "\r\n";

bool PlatOutFileRename(const char* from, const char* to)
{
    for (int i = 0; i < kReplaceTries; i++) {
        if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING))
            return true;
        const DWORD e = GetLastError();
        if (e != ERROR_ACCESS_DENIED && e != ERROR_SHARING_VIOLATION && e != ERROR_LOCK_VIOLATION)
            return false;
        Sleep(kReplaceWaitMs);
    }
    return false;
}

bool PlatSamePath(const char* a, const char* b)
{
    char fa[MAX_PATH];
    char fb[MAX_PATH];
    const DWORD na = GetFullPathNameA(a, sizeof fa, fa, nullptr);
    const DWORD nb = GetFullPathNameA(b, sizeof fb, fb, nullptr);
    if (na == 0 || na >= sizeof fa || nb == 0 || nb >= sizeof fb)
        return lstrcmpiA(a, b) == 0;
    return lstrcmpiA(fa, fb) == 0;
}

int32_t PlatInFileOpen(const char* path, PlatInFile* file, std::string* why)
{
    *file = nullptr;
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND)
            return kPlatInMissing;
        *why = ErrorText(e);
        return kPlatInFailed;
    }
    *file = h;
    return kPlatInOpened;
}

int64_t PlatInFileReadAt(PlatInFile file, uint64_t offset, void* data, size_t n)
{
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD want = n > 0x40000000u ? 0x40000000u : static_cast<DWORD>(n);
    DWORD done = 0;
    if (!ReadFile(static_cast<HANDLE>(file), data, want, &done, &at))
        return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    return done;
}

int64_t PlatInFileSize(PlatInFile file)
{
    LARGE_INTEGER size;
    return GetFileSizeEx(static_cast<HANDLE>(file), &size) ? size.QuadPart : -1;
}

void PlatInFileClose(PlatInFile file)
{
    if (file)
        CloseHandle(static_cast<HANDLE>(file));
}

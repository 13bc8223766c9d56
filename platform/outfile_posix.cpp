// The output file on POSIX: open with O_EXCL (or O_TRUNC), pwrite (write
// where the file has no offsets), ftruncate, rename; the file read as it
// grows (infile.h): open, pread, fstat.
#include "platform/outfile.h"

#include "platform/infile.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The handle is the descriptor itself, plus one so that null stays "no
// file": nothing is allocated for it, and closing it frees nothing, as at
// the end of the process, where a thread ended inside the heap may hold
// the heap's lock.
PlatOutFile Handle(int fd)
{
    return reinterpret_cast<PlatOutFile>(static_cast<intptr_t>(fd) + 1); // NOLINT(performance-no-int-to-ptr)
}

int Fd(PlatOutFile file) { return static_cast<int>(reinterpret_cast<intptr_t>(file) - 1); }

// The name as a path from the root with "." and ".." taken out, by the
// name's text alone (the file need not exist).
std::string Absolute(const char* path)
{
    std::string in;
    if (path[0] != '/') {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd))
            in = cwd;
        in += '/';
    }
    in += path;
    std::string out;
    size_t i = 0;
    while (i < in.size()) {
        size_t j = in.find('/', i);
        if (j == std::string::npos)
            j = in.size();
        const std::string part = in.substr(i, j - i);
        i = j + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            const size_t slash = out.rfind('/');
            out.erase(slash == std::string::npos ? 0 : slash);
            continue;
        }
        out += '/';
        out += part;
    }
    return out.empty() ? "/" : out;
}

} // namespace

namespace {

// Opens path for writing with how (O_EXCL, or O_TRUNC).
int32_t OpenOut(const char* path, int how, PlatOutFile* file, std::string* why)
{
    *file = nullptr;
    const int fd = open(path, O_WRONLY | O_CREAT | how | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int err = errno;
        if (err == EEXIST)
            return kPlatOutExists;
        if (why)
            *why = std::strerror(err);
        return kPlatOutFailed;
    }
    *file = Handle(fd);
    return kPlatOutCreated;
}

} // namespace

int32_t PlatOutFileCreate(const char* path, PlatOutFile* file, std::string* why)
{
    return OpenOut(path, O_EXCL, file, why);
}

int32_t PlatOutFileReplace(const char* path, PlatOutFile* file, std::string* why)
{
    return OpenOut(path, O_TRUNC, file, why);
}

bool PlatOutFileWriteAt(PlatOutFile file, uint64_t offset, const void* data, size_t n)
{
    const char* p = static_cast<const char*>(data);
    bool inOrder = false; // a pipe: no offsets
    while (n > 0) {
        const ssize_t w = inOrder ? write(Fd(file), p, n) : pwrite(Fd(file), p, n, static_cast<off_t>(offset));
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0 && errno == ESPIPE && !inOrder) {
            inOrder = true;
            continue;
        }
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<size_t>(w);
        offset += static_cast<uint64_t>(w);
    }
    return true;
}

bool PlatOutFileTruncate(PlatOutFile file, uint64_t size)
{
    return ftruncate(Fd(file), static_cast<off_t>(size)) == 0;
}

void PlatOutFileClose(PlatOutFile file)
{
    if (!file)
        return;
    close(Fd(file));
}

const char kPlatLineEnd[] = "\n";

bool PlatOutFileRename(const char* from, const char* to)
{
    return rename(from, to) == 0;
}

bool PlatSamePath(const char* a, const char* b)
{
    char ra[PATH_MAX];
    char rb[PATH_MAX];
    // Both there: the same file whatever links lead to it.
    if (realpath(a, ra) && realpath(b, rb))
        return std::strcmp(ra, rb) == 0;
    return Absolute(a) == Absolute(b);
}

int32_t PlatInFileOpen(const char* path, PlatInFile* file, std::string* why)
{
    *file = nullptr;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return kPlatInMissing;
        *why = std::strerror(errno);
        return kPlatInFailed;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        *why = S_ISDIR(st.st_mode) ? "Is a directory" : std::strerror(errno);
        close(fd);
        return kPlatInFailed;
    }
    *file = Handle(fd);
    return kPlatInOpened;
}

int64_t PlatInFileReadAt(PlatInFile file, uint64_t offset, void* data, size_t n)
{
    for (;;) {
        const ssize_t got = pread(Fd(file), data, n, static_cast<off_t>(offset));
        if (got >= 0)
            return got;
        if (errno != EINTR)
            return -1;
    }
}

int64_t PlatInFileSize(PlatInFile file)
{
    struct stat st;
    return fstat(Fd(file), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

void PlatInFileClose(PlatInFile file)
{
    if (file)
        close(Fd(file));
}

// The file checks of files.h on Windows: the C runtime's _stat, _fullpath
// and _open.
#include "platform/files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

bool PlatNameThere(const char*)
{
    return false;
}

bool PlatSameFile(const char* path, const char* other)
{
    char a[_MAX_PATH];
    char b[_MAX_PATH];
    struct _stat sa;
    struct _stat sb;
    // _stat gives no usable inode on Windows, so the full names are compared, without regard to
    // case. _fullpath works on the text alone; the two _stat calls are what require both files to
    // exist.
    return _stat(path, &sa) == 0 && _stat(other, &sb) == 0 && _fullpath(a, path, sizeof a) &&
           _fullpath(b, other, sizeof b) && _stricmp(a, b) == 0;
}

int PlatWritable(const char* path)
{
    struct _stat st;
    // Must come before _open, whose _O_CREAT makes a missing file; only a file made by this test
    // is removed again.
    const bool there = _stat(path, &st) == 0;
    int fd = _open(path, _O_WRONLY | _O_APPEND | _O_CREAT, _S_IREAD | _S_IWRITE);
    if (fd < 0)
        return errno;
    _close(fd);
    if (!there)
        _unlink(path);
    return 0;
}

bool PlatReplaceable(const char*)
{
    return true;
}

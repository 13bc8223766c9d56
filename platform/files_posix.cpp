// The file checks of files.h on POSIX: lstat, stat and open.
#include "platform/files.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool PlatNameThere(const char* path)
{
    struct stat st;
    // lstat looks at the link itself, so a link to nothing still counts as an entry.
    return lstat(path, &st) == 0;
}

bool PlatSameFile(const char* path, const char* other)
{
    struct stat sa;
    struct stat sb;
    // An inode number is unique only within one file system, so the device must match too; stat
    // follows links, so a link equals its target.
    return stat(path, &sa) == 0 && stat(other, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

int PlatWritable(const char* path)
{
    struct stat st;
    if (stat(path, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)))
        return 0;
    // Asked before the open, since O_CREAT would make a missing name exist and the test file would
    // then be left behind.
    const bool there = PlatNameThere(path);
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    int err = 0;
    // errno is saved here because close and unlink below may overwrite it.
    if (fd < 0 || write(fd, "", 0) < 0)
        err = errno;
    if (fd >= 0) {
        close(fd);
        if (!there)
            unlink(path);
    }
    return err;
}

bool PlatReplaceable(const char* path)
{
    struct stat st;
    return lstat(path, &st) != 0 || S_ISREG(st.st_mode);
}

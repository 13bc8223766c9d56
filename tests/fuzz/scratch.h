// The file a fuzz target writes every input to, for a reader that opens a
// path: memory-backed where the system has it, one of this process's own,
// and removed when the fuzzer ends (a crash leaves it for a look).
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

inline const std::string& FuzzScratchFile(const char* name)
{
    static std::string path;
    if (!path.empty())
        return path;
    const std::string dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm/" : "/tmp/";
    const std::string pattern = dir + name + "-XXXXXX";
    std::vector<char> tmpl(pattern.begin(), pattern.end());
    tmpl.push_back('\0');
    const int fd = mkstemp(tmpl.data());
    if (fd < 0)
        std::abort();
    close(fd);
    path = tmpl.data();
    std::atexit([] { std::remove(path.c_str()); });
    return path;
}

// A library loaded with dlopen, its functions found with dlsym.
#include "platform/library.h"

#include <climits>
#include <dlfcn.h>
#include <unistd.h>

std::string PlatLibraryPath(const char* name)
{
    if (name[0] == '/')
        return name;
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd))
        return name;
    return std::string(cwd) + "/" + name;
}

PlatLibrary PlatLibraryLoad(const char* path, std::string* why)
{
    dlerror();
    void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char* e = dlerror();
        *why = e ? e : "cannot be loaded";
    }
    return lib;
}

PlatAnyFn PlatLibraryFind(PlatLibrary lib, const char* name)
{
    // POSIX guarantees that a dlsym result converts to a function pointer.
    return reinterpret_cast<PlatAnyFn>(dlsym(lib, name));
}

void PlatLibraryFree(PlatLibrary lib) { dlclose(lib); }

bool PlatLibraryHolds(PlatLibrary lib, const void* address)
{
    // The object that holds address, asked for without loading it again.
    Dl_info info;
    if (!dladdr(address, &info) || !info.dli_fname)
        return false;
    void* h = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    const bool same = h && h == lib;
    if (h)
        dlclose(h);
    return same;
}

std::string PlatLibraryFolder(const void* address)
{
    Dl_info info;
    if (!dladdr(address, &info) || !info.dli_fname)
        return std::string();
    std::string s = info.dli_fname;
    size_t slash = s.find_last_of('/');
    return slash == std::string::npos ? std::string() : s.substr(0, slash + 1);
}

namespace {
void* g_Pinned = nullptr; // the last library pinned: never closed
} // namespace

void PlatLibraryPin(const void* address)
{
    Dl_info info;
    if (dladdr(address, &info) && info.dli_fname)
        g_Pinned = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

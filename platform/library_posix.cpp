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

namespace {

// The handle of the loaded object that holds address (its count of loads
// left as it was), or null.
void* HandleOf(const void* address)
{
    Dl_info info;
    if (!dladdr(address, &info) || !info.dli_fname)
        return nullptr;
    void* h = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    if (h)
        dlclose(h);
    return h;
}

} // namespace

bool PlatLibraryHolds(PlatLibrary lib, const void* address)
{
    void* h = HandleOf(address);
    return h && h == lib;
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

void PlatLibraryPin(const void* address)
{
    Dl_info info;
    if (dladdr(address, &info) && info.dli_fname)
        dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

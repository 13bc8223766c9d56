// A library loaded with LoadLibraryA, its functions found with GetProcAddress.
#include "platform/library.h"

#include <windows.h>

namespace {

// The module whose code or data holds address, or null. The reference count is left unchanged, so
// callers owe no FreeLibrary, and the handle holds good only while something else keeps the module
// loaded.
HMODULE ModuleOf(const void* address)
{
    HMODULE m = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCSTR>(address), &m))
        return nullptr;
    return m;
}

} // namespace

std::string PlatLibraryPath(const char* name)
{
    char full[MAX_PATH];
    DWORD n = GetFullPathNameA(name, sizeof full, full, nullptr);
    // On success n leaves out the closing null; when the buffer is too small it is the size
    // needed, so n >= sizeof full means nothing usable was written and the name goes back as
    // given.
    return n == 0 || n >= sizeof full ? std::string(name) : std::string(full, n);
}

PlatLibrary PlatLibraryLoad(const char* path, std::string* why)
{
    HMODULE lib = LoadLibraryA(path);
    if (!lib)
        *why = "error " + std::to_string(GetLastError());
    return reinterpret_cast<PlatLibrary>(lib);
}

PlatAnyFn PlatLibraryFind(PlatLibrary lib, const char* name)
{
    return reinterpret_cast<PlatAnyFn>(GetProcAddress(static_cast<HMODULE>(lib), name));
}

void PlatLibraryFree(PlatLibrary lib) { FreeLibrary(static_cast<HMODULE>(lib)); }

bool PlatLibraryHolds(PlatLibrary lib, const void* address)
{
    HMODULE m = ModuleOf(address);
    // Without the test of m, a null lib would match an address that lies in no module.
    return m && m == static_cast<HMODULE>(lib);
}

std::string PlatLibraryFolder(const void* address)
{
    HMODULE m = ModuleOf(address);
    char path[MAX_PATH];
    DWORD n = m ? GetModuleFileNameA(m, path, sizeof path) : 0;
    // A path that does not fit is cut and n equals the buffer size, so that case counts as
    // unknown.
    if (n == 0 || n >= sizeof path)
        return std::string();
    std::string s(path, n);
    size_t slash = s.find_last_of("\\/");
    // The separator is kept: "C:\app\x.dll" gives "C:\app\".
    return slash == std::string::npos ? std::string() : s.substr(0, slash + 1);
}

void PlatLibraryPin(const void* address)
{
    HMODULE pinned;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                       static_cast<LPCSTR>(address), &pinned);
}

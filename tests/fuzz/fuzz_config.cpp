// Fuzz target of the settings reader: every input is written to a temporary
// file and read with ReadConfigFile, as the utility reads
// "quelvintinout.ini". The echo goes to /dev/null.
//
// Beyond the sanitizers it checks what must hold for any file: the reader
// accepts every file that exists, and a setting whose key begins no piece of
// the file (as the 80-character line buffer cuts it) keeps its value.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/config.h"
#include "app/term.h"
#include "scratch.h"

namespace {

std::string g_Path; // the file every input is written to

void Init()
{
    // The reader opens the file anew for every input.
    g_Path = FuzzScratchFile("qv-fuzz-config");
    g_ConOut = std::fopen("/dev/null", "w");
    if (!g_ConOut)
        std::abort();
}

// True when some piece of at most 79 characters, as fgets cuts the text,
// begins with key.
bool KeyBeginsAPiece(const uint8_t* data, size_t size, const char* key)
{
    const size_t n = std::strlen(key);
    size_t start = 0;
    while (start < size) {
        size_t end = start;
        while (end < size && end - start < static_cast<size_t>(kConfigLine - 1)) {
            if (data[end++] == '\n')
                break;
        }
        if (end - start >= n && std::memcmp(data + start, key, n) == 0)
            return true;
        start = end;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (g_Path.empty())
        Init();
    FILE* f = std::fopen(g_Path.c_str(), "wb");
    if (!f)
        std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size)
        std::abort();
    std::fclose(f);

    // Every integer setting starts marked; one whose key matched nowhere
    // must still hold the mark afterwards.
    constexpr int32_t kMark = 0x5A5A5A5A;
    for (const ConfigKey* row = g_ConfigKeys; row->target; ++row) {
        if (row->kind == 0)
            *static_cast<int32_t*>(row->target) = kMark;
    }

    if (ReadConfigFile(g_Path.c_str()) != 0)
        std::abort(); // the file exists: the reader must take it

    for (const ConfigKey* row = g_ConfigKeys; row->target; ++row) {
        if (row->kind == 0 && !KeyBeginsAPiece(data, size, row->key) &&
            *static_cast<int32_t*>(row->target) != kMark)
            std::abort(); // a setting changed without its key
    }
    return 0;
}

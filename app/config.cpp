#include "app/config.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/term.h"
#include "devmgr/device.h"

int32_t ADR_PKG = 0x10;
int32_t ADR_FIFO = 0x40;
int32_t PKG_ENABLE = 1;
int32_t FIFO_ENABLE = 1;
int32_t CHN = 0;
int32_t g_linkMode = kLinkUp;

// Every line is tested against every row; the table ends with its null row.
const ConfigKey g_ConfigKeys[] = {
    {0, &ADR_PKG, "ADR_PKG="},         /* packet address */
    {0, &ADR_FIFO, "ADR_FIFO="},       /* FIFO address */
    {0, &PKG_ENABLE, "PKG_ENABLE="},   /* packets on or off */
    {0, &FIFO_ENABLE, "FIFO_ENABLE="}, /* FIFO blocks on or off */
    {0, &CHN, "CHN="},                 /* FIFO direction */
    {0, nullptr, ""},                  /* end */
};

namespace {
// The value as strtoul gives it with a 32-bit unsigned long, by the C
// standard's rule: a magnitude above 0xFFFFFFFF gives 0xFFFFFFFF (for a
// negative value too), and a negative number within 32 bits wraps modulo
// 2^32. On a host with a wider long the result is brought to the same 32
// bits. The Windows C runtime differs for a negative value beyond 32 bits
// (it gives 1); the program keeps the standard's 0xFFFFFFFF on every build.
uint32_t ConvertValue(const char* text, int base)
{
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    const bool negative = (*p == '-');

    errno = 0;
    const unsigned long value = std::strtoul(text, nullptr, base);
    if (errno == ERANGE)
        return 0xFFFFFFFFu;
    const unsigned long magnitude = negative ? 0ul - value : value;
    if (magnitude > 0xFFFFFFFFul)
        return 0xFFFFFFFFu;
    return static_cast<uint32_t>(value);
}

// Base 16 when the value's first non-blank characters are "0x" or "0X";
// otherwise 10 (a leading zero does not make it octal).
int ValueBase(const char* text)
{
    while (std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    return (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) ? 16 : 10;
}

void ApplyKey(const ConfigKey* row, const char* value)
{
    if (row->kind == 0) {
        const uint32_t v = ConvertValue(value, ValueBase(value));
        *static_cast<int32_t*>(row->target) = static_cast<int32_t>(v);
        // The formats take a long, as the 32-bit target passes it.
        ConPrintf("%11s %-#8lx (%ld)\n", row->key, static_cast<unsigned long>(v),
                  static_cast<long>(static_cast<int32_t>(v)));
    } else {
        const float v = static_cast<float>(std::strtod(value, nullptr));
        *static_cast<float*>(row->target) = v;
        ConPrintf("%11s %.1f\n", row->key, static_cast<double>(v));
    }
}
} // namespace

// Reads the file in pieces of at most 79 characters (a line that fits keeps
// its newline) and applies every row whose key begins the piece. A file that
// opens but fails at its first read (a directory does so on POSIX) cannot be
// read at all, and is reported as one that cannot be opened.
int32_t ReadConfigFile(const char* path)
{
    FILE* file = std::fopen(path, "rt");
    char line[kConfigLine];
    bool got = file && std::fgets(line, sizeof(line), file);
    if (!file || (!got && std::ferror(file))) {
        if (file)
            std::fclose(file);
        ConPrintf("*** Can't find file \"%s\"\n", path);
        return DEVERR_NOTFOUND;
    }
    for (; got; got = std::fgets(line, sizeof(line), file)) {
        for (const ConfigKey* row = g_ConfigKeys; row->target; ++row) {
            const size_t n = std::strlen(row->key);
            if (std::strncmp(line, row->key, n) == 0)
                ApplyKey(row, line + n);
        }
    }
    std::fclose(file);
    return 0;
}

void ReadConfig()
{
    if (ReadConfigFile(kConfigFile) != 0)
        std::exit(-1);
}

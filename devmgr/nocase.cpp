#include "devmgr/devtypes.h"

namespace {
constexpr long kCompareLimit = 1000000; // equal positions after which texts count as equal

// The one fold of names in the device manager and the drivers: the ASCII
// letters a-z to upper case, nothing else.
char FoldUpper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
} // namespace

// Compares two texts, folding only the ASCII letters a-z. A difference is
// returned as the unfolded characters' difference (signed 8-bit), so callers
// may rely on zero and nothing else.
int32_t CompareNoCase(const char* a, const char* b)
{
    for (long i = 0; i < kCompareLimit; ++i) {
        char ca = a[i];
        char cb = b[i];
        if (FoldUpper(ca) != FoldUpper(cb))
            return static_cast<int32_t>(static_cast<signed char>(ca)) -
                   static_cast<int32_t>(static_cast<signed char>(cb));
        if (ca == 0)
            return 0;
    }
    return 0;
}

// True when name begins with prefix, letters folded to upper case; a name
// that ends before the prefix does not.
bool HasPrefixNoCase(const char* name, const char* prefix)
{
    for (; *prefix; ++prefix, ++name) {
        if (*name == 0 || FoldUpper(*name) != FoldUpper(*prefix))
            return false;
    }
    return true;
}

/*
 * Sends console text to a selectable stream and fetches keys through the replaceable g_Keys table.
 */
#include "app/term.h"

#include <cstdarg>

#include "platform/console.h"

FILE* g_ConOut = nullptr;

const KeySource g_ConsoleKeys = {
    PlatKeyWaiting, /* waiting */
    PlatReadKey,    /* read */
};
const KeySource* g_Keys = &g_ConsoleKeys;

void ConPrintf(const char* format, ...)
{
    // Chosen anew at each call, so changing g_ConOut affects the next print.
    FILE* out = g_ConOut ? g_ConOut : stdout;
    va_list args;
    va_start(args, format);
    std::vfprintf(out, format, args);
    va_end(args);
    std::fflush(out);
}

bool ConKeyWaiting() { return g_Keys->waiting(); }

int ConReadKey() { return g_Keys->read(); }

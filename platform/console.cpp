// The console keys: the bytes of the system's console (console_os.h) made
// into keys by the one key decoder, with one byte held back between a test
// for a key and its read.
#include "platform/console.h"

#include "platform/console_os.h"

namespace {
int g_ConAhead = -1; // a byte read ahead, -1 when none

int ConPeek(void*)
{
    if (g_ConAhead < 0)
        g_ConAhead = ConOsByte(false);
    return g_ConAhead;
}

void ConTake(void*) { g_ConAhead = -1; }

const PlatByteSource g_ConBytes = {ConPeek, ConTake, nullptr};
} // namespace

bool PlatKeyWaiting()
{
    ConOsCoding();
    return ConPeek(nullptr) >= 0;
}

int PlatReadKey()
{
    // On a terminal a read without a waiting key waits for one, as a console
    // read does; a pipe or file is never waited for.
    const PlatKeyCoding coding = ConOsCoding();
    if (g_ConAhead < 0)
        g_ConAhead = ConOsByte(true);
    return PlatDecodeKey(g_ConBytes, coding);
}

// The one key decoder of the consoles.
//
// An escape sequence of a terminal is ESC, then "[" (a control sequence) or
// "O" (a single shift, as F1 to F4 send it), then parameter and intermediate
// bytes (0x20 to 0x3F) and one final byte (0x40 to 0x7E). The Linux console
// sends F1 to F5 as ESC "[" "[" and a letter, so a second "[" is taken as
// part of the introducer. A byte outside 0x20 to 0x7E ends a sequence
// without being part of it, so a key typed right after an unfinished burst
// keeps its meaning. ESC followed in the same burst by any other printable
// byte is what an Alt key sends (Alt and a letter): one key, none of the
// commands. ESC with nothing after it in the burst, or followed by a control
// byte (a second ESC among them), is ESC, and that byte is the next key.
#include "platform/keys.h"

namespace {
constexpr int kEsc = 27;

// Takes the rest of an escape sequence after ESC and its introducer.
void DropSequenceTail(const PlatByteSource& src)
{
    for (;;) {
        const int c = src.peek(src.ctx);
        if (c < 0x20 || c > 0x7E)
            return;
        src.take(src.ctx);
        if (c >= 0x40)
            return; // the final byte
    }
}
} // namespace

int PlatDecodeKey(const PlatByteSource& src, PlatKeyCoding coding)
{
    const int first = src.peek(src.ctx);
    if (first < 0)
        return -1;
    src.take(src.ctx);
    if (coding == kPlatKeysPrefix && (first == 0 || first == 0xE0)) {
        if (src.peek(src.ctx) >= 0)
            src.take(src.ctx); // the code of the extended key
        return kPlatKeyOther;
    }
    if (coding == kPlatKeysEscape && first == kEsc) {
        const int intro = src.peek(src.ctx);
        if (intro < 0x20 || intro > 0x7E)
            return kEsc;
        src.take(src.ctx);
        if (intro != '[' && intro != 'O')
            return kPlatKeyOther; // an Alt key
        if (intro == '[' && src.peek(src.ctx) == '[')
            src.take(src.ctx);
        DropSequenceTail(src);
        return kPlatKeyOther;
    }
    return first;
}

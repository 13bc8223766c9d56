// Keys from the bytes that a console gives.
//
// A terminal sends an arrow, a function key, Home and the like as a burst of
// bytes that begins with ESC, and a Windows console hands such a key to its
// reads as two, 0 or 0xE0 and then a code. The test reads one key per pass
// and acts on ESC, P, F, K and I, so such a key must come out as one key, and
// as one that none of those commands answers to. Bytes from a pipe or a file
// are keys one by one.
#pragma once

// A key that has no byte of its own (an arrow, a function key): no command.
constexpr int kPlatKeyOther = 0x100;

// How a source's bytes make keys.
enum PlatKeyCoding {
    kPlatKeysPlain,  // every byte is a key: a pipe, a file, a device
    kPlatKeysEscape, // a terminal: ESC followed in the same burst by "[" or "O"
                     // begins an escape sequence, which is one key; by another
                     // printable byte, it is an Alt key, one key too
    kPlatKeysPrefix, // a Windows console: 0 or 0xE0 and the code after it are one key
};

// Where the bytes come from. peek gives the next byte if one is there now,
// without taking it, and -1 if none is; take takes the byte peek gave.
struct PlatByteSource {
    int (*peek)(void* ctx);
    void (*take)(void* ctx);
    void* ctx;
};

// The next key of the source: a byte (0 to 255), kPlatKeyOther, or -1 when
// no byte is there now. Never waits: a sequence is read as far as its bytes
// are there, and what is there of it is dropped with it.
int PlatDecodeKey(const PlatByteSource& src, PlatKeyCoding coding);

// The key decoder over a table of byte sequences, each giving the keys that
// the link wait and the traffic loop act on.
#include "platform/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Bytes that come in bursts: a burst is all there at once; the next one is
// there only once every byte of the one before has been taken.
struct Bursts {
    std::vector<std::string> bursts;
    size_t burst = 0;
    size_t at = 0;
};

int BurstPeek(void* ctx)
{
    Bursts* b = static_cast<Bursts*>(ctx);
    if (b->burst >= b->bursts.size() || b->at >= b->bursts[b->burst].size())
        return -1;
    return static_cast<unsigned char>(b->bursts[b->burst][b->at]);
}

void BurstTake(void* ctx) { static_cast<Bursts*>(ctx)->at++; }

// Every key the bursts give, in order.
std::vector<int> Decode(const std::vector<std::string>& bursts, PlatKeyCoding coding)
{
    Bursts b{bursts};
    const PlatByteSource src = {BurstPeek, BurstTake, &b};
    std::vector<int> keys;
    while (b.burst < b.bursts.size()) {
        const int key = PlatDecodeKey(src, coding);
        if (key < 0) {
            EXPECT_EQ(b.at, b.bursts[b.burst].size()) << "no key while bytes are there";
            b.burst++;
            b.at = 0;
        } else {
            keys.push_back(key);
        }
    }
    return keys;
}

constexpr int kOther = kPlatKeyOther;
constexpr int kEsc = 27;
const std::string kNul(1, '\0');

struct KeyCase {
    const char* what;
    PlatKeyCoding coding;
    std::vector<std::string> bursts;
    std::vector<int> keys;
};

const KeyCase kCases[] = {
    // A Windows console: an extended key is one key, no command.
    {"left arrow, then k", kPlatKeysPrefix, {"\xE0\x4B", "k"}, {kOther, 'k'}},
    {"down arrow, then k", kPlatKeysPrefix, {"\xE0\x50", "k"}, {kOther, 'k'}},
    {"page up, then k", kPlatKeysPrefix, {"\xE0\x49", "k"}, {kOther, 'k'}},
    {"F1, then k", kPlatKeysPrefix, {kNul + "\x3B", "k"}, {kOther, 'k'}},
    {"console: ESC and letters", kPlatKeysPrefix, {"\x1b" "PfKi[A"},
     {kEsc, 'P', 'f', 'K', 'i', '[', 'A'}},
    // A POSIX terminal: an escape sequence in one burst is one key.
    {"up arrow", kPlatKeysEscape, {"\x1b[A"}, {kOther}},
    {"F1 (single shift)", kPlatKeysEscape, {"\x1bOP"}, {kOther}},
    {"ctrl right arrow", kPlatKeysEscape, {"\x1b[1;5C"}, {kOther}},
    {"F1 of the Linux console", kPlatKeysEscape, {"\x1b[[A"}, {kOther}},
    {"arrow with a key behind it", kPlatKeysEscape, {"\x1b[Bk"}, {kOther, 'k'}},
    {"lone ESC", kPlatKeysEscape, {"\x1b"}, {kEsc}},
    {"ESC, then k later", kPlatKeysEscape, {"\x1b", "k"}, {kEsc, 'k'}},
    {"Alt and a letter", kPlatKeysEscape, {"\x1bk"}, {kOther}},
    {"Alt and P, then P later", kPlatKeysEscape, {"\x1bP", "P"}, {kOther, 'P'}},
    {"ESC twice at once", kPlatKeysEscape, {"\x1b\x1b"}, {kEsc, kEsc}},
    {"cut-off sequence, then k", kPlatKeysEscape, {"\x1b[1;", "k"}, {kOther, 'k'}},
    {"sequence ended by a control byte", kPlatKeysEscape, {"\x1b[1\x1b"}, {kOther, kEsc}},
    {"terminal: letters and 0xE0", kPlatKeysEscape, {"pFkI\xE0" + kNul},
     {'p', 'F', 'k', 'I', 0xE0, 0}},
    // A pipe or a file: every byte is a key.
    {"file: arrow bytes", kPlatKeysPlain, {"\x1b[A"}, {kEsc, '[', 'A'}},
    {"file: prefix bytes", kPlatKeysPlain, {kNul + "K\xE0I"}, {0, 'K', 0xE0, 'I'}},
    {"file: letters", kPlatKeysPlain, {"Pf", "kI"}, {'P', 'f', 'k', 'I'}},
};

TEST(KeyDecoder, EachSequenceGivesTheKeysTheRunActsOn)
{
    for (const KeyCase& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Decode(c.bursts, c.coding), c.keys);
    }
}

} // namespace

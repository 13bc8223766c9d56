/*
 * Builds and checks test blocks whose content follows from a sequence number, and holds the
 * buffers, counters and logs of the streams. FillBlock and CheckBlock step the same Pattern
 * generator from the same start, so the receiver can derive the words it expects; a change to
 * PatternStart or PatternStep alters both sides at once. CheckBlock records what differs through
 * LogMismatch.
 */
#include "app/blocks.h"

#include <cstring>

// Each row is 2048 words, or 8192 bytes, so aligning the array also puts row 1 on a 4096-byte
// boundary.
alignas(4096) uint32_t g_FifoTx[2][kFifoBufWords];
alignas(4096) uint32_t g_FifoRx[2][kFifoBufWords];
uint32_t g_PkgTx[2][kPkgBufWords];
uint32_t g_PkgRx[2][kPkgBufWords];
StreamStats g_PkgStats[2];
StreamStats g_FifoStats[2];
ErrLog g_PkgLog[2];
ErrLog g_FifoLog[2];

namespace {
// The three patterns, chosen by seq AND 7.
enum PatternKind { kWalkingOne, kRunOfZeros, kCounter };

constexpr PatternKind kPatternOf[8] = {
    kWalkingOne, /* 0 */
    kWalkingOne, /* 1 */
    kRunOfZeros, /* 2 */
    kRunOfZeros, /* 3 */
    kCounter,    /* 4 */
    kCounter,    /* 5 */
    kCounter,    /* 6 */
    kCounter,    /* 7 */
};

// A pattern generator: the current word, stepped one word at a time.
struct Pattern {
    PatternKind kind;
    uint32_t value;
};

Pattern PatternStart(uint32_t seq)
{
    const PatternKind kind = kPatternOf[seq & 7];
    switch (kind) {
    case kWalkingOne:
        return {kind, 1u};
    case kRunOfZeros:
        return {kind, 0xFFFFFFFEu};
    case kCounter:
        break;
    }
    // Seq 5 gives 0x00050000, 0x00050001 and so on; bits of seq above the low 16 are shifted out.
    return {kind, seq << 16};
}

void PatternStep(Pattern* p)
{
    switch (p->kind) {
    case kWalkingOne:
        // The wrap from bit 31 to bit 0 is explicit, since a shift alone would leave zero for
        // good.
        p->value = (p->value & 0x80000000u) ? 1u : p->value << 1;
        break;
    case kRunOfZeros:
        // Zeros grow from the right: 0xFFFFFFFE, 0xFFFFFFFC, down to 0x80000000, then 0. Zero has
        // its top bit clear, which restarts the run, so it repeats after 32 words.
        p->value = (p->value & 0x80000000u) ? p->value << 1 : 0xFFFFFFFEu;
        break;
    case kCounter:
        p->value += 1;
        break;
    }
}

void LogMismatch(ErrLog* log, uint32_t seq, uint32_t word, uint32_t expected, uint32_t read)
{
    // With 40 mismatches, logged stops at 32 while total reaches 40.
    if (log->logged < kErrLogEntries) {
        const int32_t k = log->logged;
        log->block[k] = seq;
        log->word[k] = word;
        log->expected[k] = expected;
        log->read[k] = read;
        log->logged = k + 1;
    }
    log->total += 1;
}
} // namespace

uint32_t PatternWord(uint32_t seq, uint32_t i)
{
    Pattern p = PatternStart(seq);
    for (uint32_t k = 0; k < i; ++k)
        PatternStep(&p);
    return p.value;
}

void FillBlock(uint32_t* block, uint32_t header, uint32_t seq, int32_t patternWords)
{
    block[0] = header;
    block[1] = seq;
    Pattern p = PatternStart(seq);
    for (int32_t i = 0; i < patternWords; ++i) {
        block[2 + i] = p.value;
        PatternStep(&p);
    }
}

// The pattern is the one the expected sequence number selects, never the
// one of the number the block carries.
int32_t CheckBlock(ErrLog* log, uint32_t header, uint32_t seq, const uint32_t* buf, int32_t words)
{
    int32_t mismatches = 0;
    if (buf[0] != header) {
        LogMismatch(log, seq, 0, header, buf[0]);
        ++mismatches;
    }
    if (buf[1] != seq) {
        LogMismatch(log, seq, 1, seq, buf[1]);
        ++mismatches;
    }
    Pattern p = PatternStart(seq);
    for (int32_t j = 2; j < words; ++j) {
        if (buf[j] != p.value) {
            LogMismatch(log, seq, static_cast<uint32_t>(j), p.value, buf[j]);
            ++mismatches;
        }
        PatternStep(&p);
    }
    return mismatches;
}

void ClearErrLog(ErrLog* log) { std::memset(log, 0, sizeof(*log)); }

// Test blocks: the three patterns as the sequence number chooses them, the
// checker's mismatch counts, and the error log's limit.
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "app/blocks.h"

namespace {

// Pattern word i of sequence s, written from the closed forms of the three
// patterns rather than from the generators the code steps.
uint32_t Expected(uint32_t s, uint32_t i)
{
    switch (s & 7) {
    case 0:
    case 1:
        return 1u << (i % 32);
    case 2:
    case 3:
        return static_cast<uint32_t>(0xFFFFFFFEull << (i % 32));
    default:
        return (s << 16) + i;
    }
}

TEST(Blocks, FillBlockWritesHeaderSequenceAndPattern)
{
    const uint32_t seqs[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 0x10004, 0xFFFFFFFF};
    for (uint32_t s : seqs) {
        SCOPED_TRACE(s);
        uint32_t pkg[kPkgBufWords];
        std::memset(pkg, 0x5A, sizeof(pkg));
        FillBlock(pkg, kPkgHeader, s, kPkgPatternWords);
        EXPECT_EQ(pkg[0], kPkgHeader);
        EXPECT_EQ(pkg[1], s);
        for (uint32_t i = 0; i < 62; ++i)
            ASSERT_EQ(pkg[2 + i], Expected(s, i)) << "pattern word " << i;
        EXPECT_EQ(pkg[64], 0x5A5A5A5Au) << "FillBlock wrote beyond the block";

        uint32_t fifo[kFifoBlockWords + 1];
        std::memset(fifo, 0x5A, sizeof(fifo));
        FillBlock(fifo, kFifoHeader, s, kFifoPatternWords);
        EXPECT_EQ(fifo[0], kFifoHeader);
        EXPECT_EQ(fifo[1], s);
        for (uint32_t i = 0; i < 30; ++i)
            ASSERT_EQ(fifo[2 + i], Expected(s, i)) << "pattern word " << i;
        EXPECT_EQ(fifo[32], 0x5A5A5A5Au);
    }
}

TEST(Blocks, PatternLiterals)
{
    uint32_t b[kPkgBlockWords];
    // Sequence 0: walking one, again from 1 after 0x80000000.
    FillBlock(b, kPkgHeader, 0, kPkgPatternWords);
    EXPECT_EQ(b[2], 1u);
    EXPECT_EQ(b[3], 2u);
    EXPECT_EQ(b[33], 0x80000000u);
    EXPECT_EQ(b[34], 1u);
    EXPECT_EQ(b[63], 0x20000000u);
    // Sequence 2: the run of zeros grows to a zero word, then starts over.
    FillBlock(b, kPkgHeader, 2, kPkgPatternWords);
    EXPECT_EQ(b[2], 0xFFFFFFFEu);
    EXPECT_EQ(b[3], 0xFFFFFFFCu);
    EXPECT_EQ(b[32], 0x80000000u);
    EXPECT_EQ(b[33], 0x00000000u);
    EXPECT_EQ(b[34], 0xFFFFFFFEu);
    // Sequence 5: counter from 5 << 16.
    FillBlock(b, kPkgHeader, 5, kPkgPatternWords);
    EXPECT_EQ(b[2], 0x00050000u);
    EXPECT_EQ(b[63], 0x0005003Du);
    FillBlock(b, kFifoHeader, 5, kFifoPatternWords);
    EXPECT_EQ(b[31], 0x0005001Du);
    // Sequence 0x10004: the shifted sequence number is cut to 32 bits.
    FillBlock(b, kPkgHeader, 0x10004, kPkgPatternWords);
    EXPECT_EQ(b[1], 0x10004u);
    EXPECT_EQ(b[2], 0x00040000u);
    EXPECT_EQ(b[63], 0x0004003Du);
    EXPECT_EQ(PatternWord(0x10004, 7), PatternWord(4, 7));
}

TEST(Blocks, CorrectBlockLeavesTheLogUntouched)
{
    ErrLog log;
    std::memset(&log, 0, sizeof(log));
    log.logged = 3;
    log.total = 7;
    log.block[2] = 99;
    const ErrLog before = log;
    uint32_t b[kPkgBlockWords];
    for (uint32_t s : {0u, 2u, 5u, 0x10004u}) {
        FillBlock(b, kPkgHeader, s, kPkgPatternWords);
        EXPECT_EQ(CheckBlock(&log, kPkgHeader, s, b, kPkgBlockWords), 0);
        FillBlock(b, kFifoHeader, s, kFifoPatternWords);
        EXPECT_EQ(CheckBlock(&log, kFifoHeader, s, b, kFifoBlockWords), 0);
    }
    EXPECT_EQ(std::memcmp(&log, &before, sizeof(log)), 0);
}

struct MismatchCase {
    const char* name;
    uint32_t header, carried; // what the block carries
    int32_t patternWords;
    uint32_t checkHeader, expectedSeq; // what the receiver expects
    int32_t words;
    int32_t mismatches;
};

TEST(Blocks, MismatchCounts)
{
    const MismatchCase cases[] = {
        {"9 where 8 expected", kPkgHeader, 9, 62, kPkgHeader, 8, 64, 1},
        {"4 where 3 expected (PKG)", kPkgHeader, 4, 62, kPkgHeader, 3, 64, 63},
        {"1 where 0 expected", kFifoHeader, 1, 30, kFifoHeader, 0, 32, 1},
        {"6 where 5 expected (FIFO)", kFifoHeader, 6, 30, kFifoHeader, 5, 32, 31},
        {"wrong header", kFifoHeader, 3, 30, kPkgHeader, 3, 32, 1},
        {"only header and sequence checked", kPkgHeader, 4, 62, kPkgHeader, 3, 2, 1},
        {"header wrong, two words", kPkgHeader, 4, 62, kFifoHeader, 3, 2, 2},
    };
    for (const MismatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t b[kPkgBlockWords];
        FillBlock(b, c.header, c.carried, c.patternWords);
        ErrLog log;
        ClearErrLog(&log);
        EXPECT_EQ(CheckBlock(&log, c.checkHeader, c.expectedSeq, b, c.words), c.mismatches);
        EXPECT_EQ(log.total, c.mismatches);
        EXPECT_EQ(log.logged, c.mismatches < 32 ? c.mismatches : 32);
        for (int32_t k = 0; k < log.logged; ++k) {
            EXPECT_EQ(log.block[k], c.expectedSeq);
            EXPECT_EQ(log.read[k], b[log.word[k]]);
        }
    }
}

// The checker takes the pattern from the number it expects: the entry of a
// wrong sequence word names the expected number, and the pattern words are
// compared with the expected number's pattern.
TEST(Blocks, EntriesOfAShiftedBlock)
{
    uint32_t b[kPkgBlockWords];
    FillBlock(b, kPkgHeader, 4, kPkgPatternWords);
    ErrLog log;
    ClearErrLog(&log);
    ASSERT_EQ(CheckBlock(&log, kPkgHeader, 3, b, kPkgBlockWords), 63);
    EXPECT_EQ(log.word[0], 1u);
    EXPECT_EQ(log.expected[0], 3u);
    EXPECT_EQ(log.read[0], 4u);
    EXPECT_EQ(log.word[1], 2u);
    EXPECT_EQ(log.expected[1], 0xFFFFFFFEu);
    EXPECT_EQ(log.read[1], 0x00040000u);
    EXPECT_EQ(log.word[31], 32u);
    EXPECT_EQ(log.expected[31], 0x80000000u);
}

TEST(Blocks, InjectedWordIsLoggedWithThePatternValue)
{
    uint32_t pkg[kPkgBlockWords];
    FillBlock(pkg, kPkgHeader, 6, kPkgPatternWords);
    pkg[kPkgInjectWord] = kPkgInjectValue;
    uint32_t fifo[kFifoBlockWords];
    FillBlock(fifo, kFifoHeader, 2, kFifoPatternWords);
    fifo[kFifoInjectWord] = kFifoInjectValue;

    ErrLog log;
    ClearErrLog(&log);
    EXPECT_EQ(CheckBlock(&log, kPkgHeader, 6, pkg, kPkgBlockWords), 1);
    EXPECT_EQ(CheckBlock(&log, kFifoHeader, 2, fifo, kFifoBlockWords), 1);
    ASSERT_EQ(log.logged, 2);
    EXPECT_EQ(log.block[0], 6u);
    EXPECT_EQ(log.word[0], 4u);
    EXPECT_EQ(log.expected[0], 0x00060002u);
    EXPECT_EQ(log.read[0], 0xAA55AA55u);
    EXPECT_EQ(log.block[1], 2u);
    EXPECT_EQ(log.word[1], 10u);
    EXPECT_EQ(log.expected[1], 0xFFFFFE00u); // pattern index 8 of the run of zeros
    EXPECT_EQ(log.read[1], 0x01234567u);
}

// After a lost block every later one is off by one: the log keeps the first
// 32 entries in the order they were found and the total keeps counting.
TEST(Blocks, LogKeepsTheFirst32WhileTheTotalCounts)
{
    ErrLog log;
    ClearErrLog(&log);
    std::vector<uint32_t> words; // word index of each mismatch, in order
    std::vector<uint32_t> blocks;
    int32_t total = 0;
    for (uint32_t expected = 0; expected < 20; ++expected) {
        uint32_t b[kFifoBlockWords];
        FillBlock(b, kFifoHeader, expected + 1, kFifoPatternWords);
        const int32_t n = CheckBlock(&log, kFifoHeader, expected, b, kFifoBlockWords);
        EXPECT_GT(n, 0);
        total += n;
        for (uint32_t j = 0; j < 32; ++j) {
            const uint32_t want = j == 0 ? kFifoHeader : j == 1 ? expected : PatternWord(expected, j - 2);
            if (b[j] != want) {
                words.push_back(j);
                blocks.push_back(expected);
            }
        }
    }
    EXPECT_EQ(log.total, total);
    EXPECT_GT(total, 32);
    ASSERT_EQ(log.logged, 32);
    for (int k = 0; k < 32; ++k) {
        EXPECT_EQ(log.word[k], words[k]) << k;
        EXPECT_EQ(log.block[k], blocks[k]) << k;
    }

    ClearErrLog(&log);
    EXPECT_EQ(log.logged, 0);
    EXPECT_EQ(log.total, 0);
    EXPECT_EQ(log.read[31], 0u);
}

} // namespace

// Test blocks: a header word, a sequence number and a pattern that follows
// from the sequence number alone; the checker and the counters of a stream.
// A word of a block is named by its index, as the report prints it: index 0
// the header, 1 the sequence number, 2 onwards the pattern.
#pragma once

#include <cstdint>

constexpr uint32_t kPkgHeader = 0xAA112233;  // index 0 of every packet block
constexpr uint32_t kFifoHeader = 0x44556677; // index 0 of every FIFO block
constexpr int32_t kPkgBlockWords = 64;       // words of a packet block (checked words)
constexpr int32_t kPkgPatternWords = 62;
constexpr int32_t kFifoBlockWords = 32;      // words of a FIFO block (128 bytes)
constexpr int32_t kFifoPatternWords = 30;
constexpr int32_t kPkgBufWords = 128;
constexpr int32_t kFifoBufWords = 2048;
constexpr int32_t kErrLogEntries = 32;

// Injected errors: the word a sender overwrites and the value it writes.
constexpr int32_t kPkgInjectWord = 4;
constexpr uint32_t kPkgInjectValue = 0xAA55AA55;
constexpr int32_t kFifoInjectWord = 10;
constexpr uint32_t kFifoInjectValue = 0x01234567;

// Counters of one stream; they start at 0 and only grow.
struct StreamStats {
    int32_t out;   // blocks sent; also the sequence number of the block that goes next
    int32_t in;    // blocks received and checked; the sequence number expected next
    int32_t ok;    // received blocks without a mismatch
    int32_t error; // received blocks with at least one mismatch
};

// The first mismatching words of one stream, and the count of all of them.
struct ErrLog {
    int32_t logged;                      // entries in use, 0 to 32
    int32_t total;                       // every mismatching word, without limit
    uint32_t block[kErrLogEntries];      // sequence number the receiver expected
    uint32_t word[kErrLogEntries];       // index of the word in the block
    uint32_t expected[kErrLogEntries];   // value the word should have had
    uint32_t read[kErrLogEntries];       // value received
};

// Per channel (0 and 1): the blocks, counters and logs of the four streams.
extern uint32_t g_PkgTx[2][kPkgBufWords];   // indices 64 to 127 stay zero
extern uint32_t g_PkgRx[2][kPkgBufWords];
extern uint32_t g_FifoTx[2][kFifoBufWords]; // channel 0 goes out on diovout, 1 on diovout1
extern uint32_t g_FifoRx[2][kFifoBufWords]; // channel 0 comes from diovin, 1 from diovin1
extern StreamStats g_PkgStats[2];
extern StreamStats g_FifoStats[2];
extern ErrLog g_PkgLog[2];
extern ErrLog g_FifoLog[2];

// Pattern word i of the block with sequence number seq.
uint32_t PatternWord(uint32_t seq, uint32_t i);
// Writes header, sequence number and patternWords pattern words.
void FillBlock(uint32_t* block, uint32_t header, uint32_t seq, int32_t patternWords);
// Compares words of buf with the block that header and seq define, logs
// every mismatch and returns their number (0: the block is correct).
int32_t CheckBlock(ErrLog* log, uint32_t header, uint32_t seq, const uint32_t* buf, int32_t words);
// Sets logged, total and every entry of the log to 0.
void ClearErrLog(ErrLog* log);

// The read and write fronts and the register FIFO path, asserted on the
// register accesses the simulated board saw.
#include <cstring>

#include "fixture.h"

namespace {

// Runs BoardRead and BoardWrite on opened units and holds the result and the simulator's trace
// against each case. In register FIFO mode a transfer sets the unit's run bit, then polls status
// register 0 before each block it moves through register 1. The FIFO geometry is read from the
// board slot, so a test can change it there between the open and the transfer. Tracing starts
// after the open, which keeps the open's own accesses out of the comparison.
class XferPio : public XferTest {};

// One bit serves both directions in opposite senses: output goes ahead while it is set, input
// while it is clear.
constexpr uint32_t kFifoFlag = 0x10;

struct PioCase {
    const char* name;
    int32_t dir;
    int32_t width;
    int32_t fifoSize;
    int32_t size;
    bool flagSet;                // what every status read answers
    int32_t expect;              // result
    int polls;                   // status reads
    std::vector<uint32_t> blocks;// bytes of each block command, in order
    bool started;                // the unit's run bit set first
};

TEST_F(XferPio, TransfersAsTheFifoGeometryAndStatusSay)
{
    // A chunk is half of fifoSize in 32-bit words at width 32 and fifoSize words at width 64: 1024
    // / 2 * 4 = 2048 bytes, 100 * 4 = 400 bytes. Only whole words move, yet the result is the size
    // asked for: 6 bytes give one block of 4 and the answer 6. A chunk of no words is refused
    // before the run bit is touched.
    const PioCase cases[] = {
        {"4096 bytes, width 32, size 1024", kDirOut, 32, 1024, 4096, true, 4096, 2, {2048, 2048}, true},
        {"input, width 32", kDirIn, 32, 1024, 4096, false, 4096, 2, {2048, 2048}, true},
        {"1000 bytes, width 64", kDirOut, 64, 1024, 1000, true, 1000, 1, {1000}, true},
        {"width 64: chunks of fifoSize words", kDirIn, 64, 100, 1000, false, 1000, 3,
         {400, 400, 200}, true},
        {"chunk cut to the rest", kDirIn, 32, 100, 440, false, 440, 3, {200, 200, 40}, true},
        {"6 bytes move one word", kDirIn, 32, 1024, 6, false, 6, 1, {4}, true},
        {"0 bytes", kDirOut, 32, 1024, 0, true, 0, 0, {}, true},
        {"3 bytes", kDirIn, 32, 1024, 3, false, 3, 0, {}, true},
        {"width 16 moves nothing", kDirOut, 16, 1024, 4096, true, 4096, 0, {}, true},
        {"input waits while the flag is set", kDirIn, 32, 1024, 8, true, DEVERR_TIMEOUT,
         kPioPollLimit, {}, true},
        {"output waits while the flag is clear", kDirOut, 64, 16, 8, false, DEVERR_TIMEOUT,
         kPioPollLimit, {}, true},
        {"negative size", kDirOut, 32, 1024, -4, true, DEVERR_PARAM, 0, {}, false},
        {"FIFO size 0", kDirOut, 32, 0, 64, true, DEVERR_PARAM, 0, {}, false},
        {"half of FIFO size 1 is no word", kDirIn, 32, 1, 64, false, DEVERR_PARAM, 0, {}, false},
        {"FIFO size 0, width 64", kDirIn, 64, 0, 64, false, DEVERR_PARAM, 0, {}, false},
    };
    std::vector<uint8_t> data(8192);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = static_cast<uint8_t>(i * 7);
    for (const PioCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Reset();
        g_BoardFirstUse = 1;
        int32_t idx = Open(kTrdPio, c.dir, XFER_REGFIFO);
        g_BoardSlots[idx].fifoWidth = c.width;
        g_BoardSlots[idx].fifoSize = c.fifoSize;
        // Either force pins bit 0x10 alone. It cannot change during a case, so a wait for the
        // other value ends only at kPioPollLimit.
        if (c.flagSet)
            sim::ForceDir(kTrdPio, 0, ~0u, kFifoFlag);
        else
            sim::ForceDir(kTrdPio, 0, ~kFifoFlag, 0);
        sim::TraceOn(true);
        void* p = data.data();
        int32_t r = c.dir == kDirIn ? BoardRead(idx, &p, c.size, 0) : BoardWrite(idx, &p, c.size, 7);
        EXPECT_EQ(r, c.expect);
        // The pointer goes in by address because a read in thread mode swaps buffers through it;
        // the FIFO path must leave it as it was.
        EXPECT_EQ(p, static_cast<void*>(data.data()));

        std::vector<sim::Access> tr = sim::RegTrace();
        size_t at = 0;
        // The run bit is set by reading register 0 and writing it back, ahead of any poll. In a
        // refused case the index stays 0, so the loop below reports whatever access was made.
        if (c.started) {
            ASSERT_GE(tr.size(), 2u);
            EXPECT_EQ(tr[0].code, REG_READ_IND);
            EXPECT_EQ(tr[1].code, REG_WRITE_IND);
            EXPECT_EQ(tr[1].reg, 0u);
            EXPECT_TRUE(tr[1].val & 0x20);
            at = 2;
        }
        int polls = 0;
        std::vector<uint32_t> blocks;
        uint32_t blockCode = c.dir == kDirIn ? REG_READ_DIR_BLOCK : REG_WRITE_DIR_BLOCK;
        // A block uses up the poll before it: two blocks in a row without a fresh status read
        // fail, while several polls ahead of one block pass.
        bool polledBeforeEach = true;
        bool lastWasPoll = false;
        for (; at < tr.size(); at++) {
            EXPECT_EQ(tr[at].trd, kTrdPio);
            if (tr[at].code == REG_READ_DIR && tr[at].reg == 0) {
                polls++;
                lastWasPoll = true;
            } else if (tr[at].code == blockCode && tr[at].reg == 1) {
                blocks.push_back(tr[at].val);
                polledBeforeEach = polledBeforeEach && lastWasPoll;
                lastWasPoll = false;
            } else {
                ADD_FAILURE() << "unexpected access " << std::hex << tr[at].code;
            }
        }
        EXPECT_EQ(polls, c.polls);
        EXPECT_EQ(blocks, c.blocks);
        EXPECT_TRUE(polledBeforeEach);
        sim::ClearForces();
        BoardClose(idx);
    }
}

// A transfer of several chunks lands each chunk after the one before: 4096
// bytes with a FIFO of 1024 entries of 32 bits are two chunks of 512 words,
// written through channel 1's output unit, carried over the fibre into
// channel 0's input unit and read back from it; every word arrives where
// the writer had it.
TEST_F(XferPio, SeveralChunksLandEachAfterTheOneBefore)
{
    FibreUp();
    int32_t out = Open(kTrdOut1, kDirOut, XFER_REGFIFO);
    int32_t in = Open(kTrdIn0, kDirIn, XFER_REGFIFO);
    // The chunk lengths expected below follow from this geometry, so a different one stops the
    // test here.
    ASSERT_EQ(g_BoardSlots[out].fifoSize, 1024);
    ASSERT_EQ(g_BoardSlots[out].fifoWidth, 32);
    ASSERT_EQ(g_BoardSlots[in].fifoSize, 1024);
    constexpr int32_t kBytes = 4096;
    constexpr size_t kWords = kBytes / 4;
    // No sent word equals the fill, so a word that never arrived stands out. If the second chunk
    // landed on the first, rx[0] would hold word 512, 0x5A000200.
    std::vector<uint32_t> tx(kWords), rx(kWords, 0xEEEEEEEEu);
    for (size_t i = 0; i < kWords; i++)
        tx[i] = 0x5A000000u | static_cast<uint32_t>(i);
    void* txp = tx.data();
    void* rxp = rx.data();
    sim::TraceOn(true);
    ASSERT_EQ(BoardWrite(out, &txp, kBytes, 0), kBytes);
    ASSERT_EQ(BoardRead(in, &rxp, kBytes, 0), kBytes);
    std::vector<uint32_t> chunks;
    for (const sim::Access& a : sim::RegTrace())
        if (a.code == REG_WRITE_DIR_BLOCK || a.code == REG_READ_DIR_BLOCK)
            chunks.push_back(a.val);
    EXPECT_EQ(chunks, (std::vector<uint32_t>{2048, 2048, 2048, 2048}));
    for (size_t i = 0; i < kWords; i++)
        ASSERT_EQ(rx[i], tx[i]) << "word " << i;
}

// The direction is tested before the mode, and nothing is called for it.
TEST_F(XferPio, FrontsTestTheDirectionFirst)
{
    struct Case {
        const char* name;
        int trd;
        int32_t dir;
        int32_t mode;
        bool read;
        int32_t expect;
        bool calls;
    };
    // A wrong direction answers 0, a missing mode DEVERR_FAIL. The first row has both wrong, and
    // its 0 shows which test comes first.
    const Case cases[] = {
        {"write on an input unit, mode 8", kTrdIn0, kDirIn, XFER_NONE, false, 0, false},
        {"read on an output unit", kTrdOut0, kDirOut, XFER_DMA, true, 0, false},
        {"read on a unit of direction 0", kTrdPio, kDirNone, XFER_REGFIFO, true, 0, false},
        {"write on a unit of direction 0", kTrdPio, kDirNone, XFER_REGFIFO, false, 0, false},
        {"read, mode 8", kTrdIn0, kDirIn, XFER_NONE, true, DEVERR_FAIL, false},
        {"write, mode 8", kTrdOut0, kDirOut, XFER_NONE, false, DEVERR_FAIL, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Reset();
        g_BoardFirstUse = 1;
        int32_t idx = Open(c.trd, c.dir, c.mode);
        sim::TraceOn(true);
        uint32_t buf[32] = {};
        void* p = buf;
        int32_t r = c.read ? BoardRead(idx, &p, 128, 0) : BoardWrite(idx, &p, 128, 0);
        EXPECT_EQ(r, c.expect);
        EXPECT_EQ(sim::Trace().empty(), !c.calls);
        BoardClose(idx);
    }
}

} // namespace

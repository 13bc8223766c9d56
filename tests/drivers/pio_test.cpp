// The base PIO driver on the simulated board: opening, the configuration
// commands and the word handshakes.
#include "drv_fixture.h"
#include "board/pioregs.h"

#include <functional>

using namespace drvtest;

namespace {

constexpr int32_t kPio = sim::kDefaultPio; // the PIO unit on the default board

// Open hands a test a made-up slot for PIO_ctrl, so the accesses it checks come from the driver
// alone. Tests about opening itself call PIO_open directly, because Open clears the trace they
// examine.
class PioTest : public DrvTest {
protected:
    // Opens "basepiostd" on the default board; the reset has cleared 9 and 10.
    void Open()
    {
        ASSERT_EQ(PIO_open("basepiostd", XFER_DMA, nullptr), 0x100);
        ASSERT_EQ(g_PioUnits[0].trd, kPio);
        // SlotFor keeps the low five bits of the result, so 0x100 becomes unit 0.
        slot = SlotFor(0x100, &g_PioOps);
        sim::ClearTrace();
    }
    DeviceSlot slot{};
};

// Case is ignored and extra characters are allowed, as in "basepiostd7", but "basepio" is too
// short to match. Fresh empties the tables before each open, so the answer is 0x100 each time.
TEST_F(PioTest, NamesMatchByPrefix)
{
    for (const char* name : {"basepiostd", "BASEPIOSTD", "basepiostd7"}) {
        SCOPED_TRACE(name);
        Fresh(sim::BoardDesc{});
        ASSERT_EQ(PIO_open(name, XFER_DMA, nullptr), 0x100);
        EXPECT_EQ(g_PioUnits[0].trd, kPio);
        const BoardSlot& b = g_BoardSlots[g_PioUnits[0].board];
        EXPECT_EQ(b.trd, kPio);
        EXPECT_EQ(b.dir, kDirNone);
    }
    Fresh(sim::BoardDesc{});
    EXPECT_EQ(PIO_open("basepio", XFER_DMA, nullptr), DEVERR_NOTFOUND);
    EXPECT_TRUE(sim::Trace().empty());
}

// The search reads only the type register, then the unit is reset.
TEST_F(PioTest, OpenReadsTypesThenResets)
{
    ASSERT_EQ(PIO_open("basepiostd", XFER_DMA, nullptr), 0x100);
    std::vector<RegAcc> want;
    for (int32_t k = 1; k <= kPio; ++k)
        want.push_back(RI(k, kIndType));
    for (const RegAcc& r : ResetWrites(kPio))
        want.push_back(r);
    want.push_back(RI(kPio, kIndFifoSize));
    want.push_back(RI(kPio, kIndFifoWidth));
    ExpectRegTrace(want);
}

// The fifth open is refused before any board is opened.
TEST_F(PioTest, FifthOpenOpensNoBoard)
{
    for (int i = 0; i < kPioUnits; ++i)
        ASSERT_EQ(PIO_open("basepiostd", XFER_DMA, nullptr), 0x100 + i);
    sim::ClearTrace();
    EXPECT_EQ(PIO_open("basepiostd", XFER_DMA, nullptr), DEVERR_NOSLOT);
    EXPECT_TRUE(sim::Trace().empty());
    EXPECT_EQ(g_BoardSlots[kPioUnits].inUse, 0);
}

TEST_F(PioTest, NoPioUnitIsCaptureError)
{
    // The middle number is the unit type. No unit here has type 3, the one the driver looks for,
    // so the search reads all fifteen type registers before it gives up.
    Fresh(BoardWith({{1, 0x34, 1}, {2, 0x35, 1}, {3, 0x2E, 1}}));
    EXPECT_EQ(PIO_open("basepiostd", XFER_DMA, nullptr), DEVERR_CAPTURE);
    std::vector<RegAcc> want;
    for (int32_t k = 1; k <= 15; ++k)
        want.push_back(RI(k, kIndType));
    ExpectRegTrace(want);
    EXPECT_FALSE(AnyBoardSlotInUse());
    // -1 marks a free unit. The failed open gives back both its unit and the board it opened for
    // the search, hence the Close as the last traced call.
    EXPECT_EQ(g_PioUnits[0].board, -1);
    EXPECT_EQ(sim::Trace().back().fn, sim::Fn::Close);
}

TEST_F(PioTest, FirstUnitOfTypeWins)
{
    // The type 3 unit at 4 has instance 9 and the one at 9 has instance 1. Expecting 4 shows that
    // position decides; a choice by lowest instance would give 9.
    Fresh(BoardWith({{1, 0x34, 1}, {4, 3, 9}, {9, 3, 1}}));
    ASSERT_EQ(PIO_open("basepiostd", XFER_DMA, nullptr), 0x100);
    EXPECT_EQ(g_PioUnits[0].trd, 4);
    for (const sim::Access& a : sim::RegTrace())
        EXPECT_NE(a.reg, 0x107u) << "instance register read";
}

// PIOCMD_CONFIG cases on indirect 9 = 0x12345678 and 10 = 0x9ABCDEF0.
struct ConfigCase {
    const char* name;
    PioConfig in;
    uint32_t want9;
    uint32_t want10;
    // The caller's struct afterwards: fields passed as -1 hold what the register held, the others
    // come back as passed, even where just their low bits were written.
    PioConfig out;
};

constexpr uint32_t k9 = 0x12345678;  // mode 0xE, bits6to9 0x9, bit10 1, 11 0, 12 1, 13 0
constexpr uint32_t k10 = 0x9ABCDEF0; // low 0xF0, high 0xDE

// Mode1 clears bits 2 to 5 of k9 (0x12345640) and puts in 1, giving 0x12345644. Mode 0x13 is cut
// to four bits, 3, giving 0x1234564C. In EveryField 0x15 becomes 5, bit10's 2 becomes 0 and
// bit11's 3 becomes 1, so register 9 ends as 0x12344940. In register 10, 0x1AB is cut to 0xAB and
// the upper half 0x9ABC stays.
const ConfigCase kConfigCases[] = {
    {"AllKeep", {-1, -1, -1, -1, -1, -1, -1, -1}, k9, k10, {0xE, 0x9, 1, 0, 1, 0, 0xF0, 0xDE}},
    {"Mode1", {1, -1, -1, -1, -1, -1, -1, -1}, (k9 & ~0x3Cu) | (1u << 2), k10, {1, 0x9, 1, 0, 1, 0, 0xF0, 0xDE}},
    {"Mode0x13", {0x13, -1, -1, -1, -1, -1, -1, -1}, (k9 & ~0x3Cu) | (3u << 2), k10,
     {0x13, 0x9, 1, 0, 1, 0, 0xF0, 0xDE}},
    {"EveryField", {0, 0x15, 2, 3, 0, 0, 0x1AB, 0x7}, (k9 & 0xFFFFC003u) | (0x5u << 6) | (1u << 11), 0x9ABC07AB,
     {0, 0x15, 2, 3, 0, 0, 0x1AB, 0x7}},
};

// A field added to PioConfig must be added here too, or ConfigTable will not notice a wrong value
// in it.
bool SameConfig(const PioConfig& a, const PioConfig& b)
{
    return a.mode == b.mode && a.bits6to9 == b.bits6to9 && a.bit10 == b.bit10 && a.bit11 == b.bit11 &&
           a.bit12 == b.bit12 && a.bit13 == b.bit13 && a.reg10Low == b.reg10Low && a.reg10High == b.reg10High;
}

TEST_F(PioTest, ConfigTable)
{
    for (const ConfigCase& c : kConfigCases) {
        SCOPED_TRACE(c.name);
        Fresh(sim::BoardDesc{});
        Open();
        // The values go in after Open because its reset would clear them. Pokes leave no entry in
        // the register trace.
        sim::PokeInd(kPio, 9, k9);
        sim::PokeInd(kPio, 10, k10);
        PioConfig cfg = c.in;
        EXPECT_EQ(PIO_ctrl(&slot, PIOCMD_CONFIG, &cfg), 0);
        ExpectRegTrace({RI(kPio, kPioIndConfig9, k9), RI(kPio, kPioIndConfig10, k10),
                        WI(kPio, kPioIndConfig9, c.want9),
                                     WI(kPio, kPioIndConfig10, c.want10)});
        EXPECT_TRUE(SameConfig(cfg, c.out));
    }
}

TEST_F(PioTest, SetReg9LowKeepsTheRest)
{
    Open();
    sim::PokeInd(kPio, 9, 0xFFFFFFF0);
    // The command owns two bits: 7 is cut to 3, and the mode field from bit 2 up stays. The second
    // call, with 0, shows that old bits are cleared and not just ORed over.
    int32_t v = 7;
    EXPECT_EQ(PIO_ctrl(&slot, PIOCMD_SET_REG9_LOW, &v), 0);
    ExpectRegTrace({RI(kPio, kPioIndConfig9, 0xFFFFFFF0), WI(kPio, kPioIndConfig9, 0xFFFFFFF3)});
    sim::ClearTrace();
    v = 0;
    EXPECT_EQ(PIO_ctrl(&slot, PIOCMD_SET_REG9_LOW, &v), 0);
    ExpectRegTrace({RI(kPio, kPioIndConfig9, 0xFFFFFFF3), WI(kPio, kPioIndConfig9, 0xFFFFFFF0)});
}

// The read handshake of each mode, with both ready bits showing.
struct ReadCase {
    const char* name;
    uint32_t mode;
    std::vector<RegAcc> regs;
};

TEST_F(PioTest, ReadWordOrderByMode)
{
    const RegAcc block = RB(kPio, kDirData, 4);
    // Mode 0 waits, acknowledges and reads the status again before it takes the word; mode 1 waits
    // once; mode 5 does not look at the status. With both ready bits forced on, each wait ends at
    // its first read.
    const ReadCase cases[] = {
        {"Mode0", 0, {RI(kPio, kPioIndConfig9, 0 << 2), RD(kPio, kDirStatus),
                      WI(kPio, kPioIndAck, 0), RD(kPio, kDirStatus), block}},
        {"Mode1", 1, {RI(kPio, kPioIndConfig9, 1 << 2), RD(kPio, kDirStatus), block}},
        {"Mode5", 5, {RI(kPio, kPioIndConfig9, 5 << 2), block}},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh(sim::BoardDesc{});
        Open();
        sim::PokeInd(kPio, 9, c.mode << 2);
        sim::ForceDir(kPio, 0, 0, 0x1001);
        uint32_t word = 0xDEADBEEF;
        EXPECT_EQ(PIO_ctrl(&slot, PIOCMD_READ_WORD, &word), 0);
        ExpectRegTrace(c.regs);
    }
}

// A ready bit that never comes ends the wait with DEVERR_TIMEOUT after the
// limit of status reads, and the data register is left alone.
TEST_F(PioTest, HandshakesAreBounded)
{
    struct Wait {
        const char* name;
        uint32_t cmd;
        uint32_t mode;
        uint32_t status; // what the status register shows
    };
    // Each row shows one ready bit and holds back the one waited for: bit 0 for a mode 0 read and
    // for a write, bit 12 for a mode 1 read. A wait on the wrong bit would succeed and fail the
    // test.
    const Wait waits[] = {
        {"ReadMode0", PIOCMD_READ_WORD, 0, 0x1000},
        {"ReadMode1", PIOCMD_READ_WORD, 1, 0x0001},
        {"Write", PIOCMD_WRITE_WORD, 5, 0x1000},
    };
    for (const Wait& w : waits) {
        SCOPED_TRACE(w.name);
        Fresh(sim::BoardDesc{});
        Open();
        sim::PokeInd(kPio, 9, w.mode << 2);
        sim::ForceDir(kPio, 0, 0, w.status);
        uint32_t word = 0x11223344;
        EXPECT_EQ(PIO_ctrl(&slot, w.cmd, &word), DEVERR_TIMEOUT);
        int32_t statusReads = 0;
        for (const sim::Access& a : sim::RegTrace()) {
            EXPECT_NE(a.reg == 1 || a.reg == 0x201, true) << ShowRegAcc(a.code, a.trd, a.reg, a.val, true);
            if (a.code == REG_READ_DIR && a.reg == 0)
                ++statusReads;
        }
        // The exact count also shows that mode 0 gives up in its first wait and does not start the
        // second.
        EXPECT_EQ(statusReads, kPioHandshakeLimit);
        EXPECT_EQ(word, 0x11223344u);
    }
}

// The write waits for status bit 0 whatever the mode field holds.
TEST_F(PioTest, WriteWordWaitsForBit0)
{
    Open();
    // A mode 1 read needs bit 12, which stays clear here, so a write that followed the mode would
    // time out.
    sim::PokeInd(kPio, 9, 1 << 2);
    sim::ForceDir(kPio, 0, 0, 0x0001);
    uint32_t word = 0xA5A5F00D;
    EXPECT_EQ(PIO_ctrl(&slot, PIOCMD_WRITE_WORD, &word), 0);
    ExpectRegTrace({RD(kPio, kDirStatus, 1), WB(kPio, kDirData, 4)});
}

TEST_F(PioTest, SmallCommands)
{
    Open();
    // The command returns the low 16 bits. 0x8421 has its top bit set, so a sign-extended result
    // would be negative and fail.
    sim::ForceDir(kPio, 0, 0, 0xABCD8421);
    int32_t status = -1;
    EXPECT_EQ(PIO_ctrl(&slot, PIOCMD_GET_STATUS, &status), 0);
    EXPECT_EQ(status, 0x8421);

    uint32_t v200 = 0xFEEDC0DE;
    sim::ClearTrace();
    EXPECT_EQ(PIO_ctrl(&slot, PIOCMD_SET_REG200, &v200), 0);
    ExpectRegTrace({WI(kPio, kIndReg200, 0xFEEDC0DE)});

    // DRVCMD_GET_TRD is accepted and leaves its integer alone.
    int32_t trd = 0x5A5A;
    sim::ClearTrace();
    EXPECT_EQ(PIO_ctrl(&slot, DRVCMD_GET_TRD, &trd), 0);
    EXPECT_EQ(PIO_ctrl(&slot, DRVCMD_GET_TRD, nullptr), 0);
    EXPECT_EQ(trd, 0x5A5A);
    EXPECT_TRUE(sim::RegTrace().empty());

    // The argument is a valid pointer, so the refusal can come from the command code alone.
    EXPECT_EQ(PIO_ctrl(&slot, 0x107, &trd), DEVERR_UNSUPPORTED);
    EXPECT_EQ(PIO_ctrl(&slot, ZARV_LINK_STATE, &trd), DEVERR_UNSUPPORTED);
}

TEST_F(PioTest, DeviceReadAndWriteMoveNothing)
{
    const int32_t h = DEV_open("basepiostd", XFER_DMA);
    ASSERT_EQ(h, 1);
    uint32_t buf[32] = {};
    void* p = buf;
    sim::ClearTrace();
    // The full trace is checked, not just the register accesses, so a block transfer or other
    // board call would show as well.
    EXPECT_EQ(DEV_read(h, &p, 1), 0);
    EXPECT_EQ(DEV_write(h, &p, 1), 0);
    EXPECT_TRUE(sim::Trace().empty());
}

} // namespace

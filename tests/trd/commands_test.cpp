// The common commands that bind, identify, compute and move single
// registers, and the rate of MAIN through two slots.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fixture.h"
#include "tests/support/regtrace.h"

namespace trdtest {
namespace {

// The tests in this suite send single commands to the slot that the fixture has bound to unit 5
// and check what the board sees of them. A test presets registers with PokeInd or ForceDir, runs
// the command through Cmd or its table row, then compares the caller's record and the whole
// register trace with fixed expectations. The presets themselves are not expected in the trace, so
// ClearTrace is needed only where earlier commands or cases have left accesses in it. Clock rates
// also depend on the slot's own clock table, which the rate tests fill by command first.
class CommandTest : public TrdTest {};

// The fixture bound the slot to unit 5 as an output, so attaching unit 3 as an input must change
// both the unit and the direction.
TEST_F(CommandTest, AttachBindsTheSlotAndReadsFifoGeometry)
{
    sim::PokeInd(3, 0x104, 0x800);
    sim::PokeInd(3, 0x105, 0x1240);
    // A marker in the clock table: attaching must leave the slot's clock entries as they are.
    g_BoardSlots[slot].clockTable[0] = 77;
    int32_t rec[2] = {3, kDirIn};
    // Code 2 is held by the stream table only.
    const TrdCmdRow* row = TRD_findCmd(g_TrdStreamCmds, TRDCMD_ATTACH);
    // Stops the test here, since the next line calls through the row.
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->handler(slot, rec), 0);
    const BoardSlot& s = g_BoardSlots[slot];
    EXPECT_EQ(s.trd, 3);
    EXPECT_EQ(s.dir, kDirIn);
    EXPECT_EQ(s.fifoSize, 0x800);
    // The width register holds 0x1240 but the slot keeps 0x40, so the upper bits are dropped; the
    // size 0x800 is kept as read.
    EXPECT_EQ(s.fifoWidth, 0x40);
    EXPECT_EQ(s.clockTable[0], 77u);
    EXPECT_EQ(s.xferMode, XFER_REGFIFO);
    ExpectRegTrace({RI(3, kIndFifoSize, 0x800), RI(3, kIndFifoWidth, 0x1240)});
}

TEST_F(CommandTest, GetInfoFillsEveryField)
{
    // The FIFO size has to be in place before the attach: GET_INFO reports the size stored in the
    // slot and does not read 0x104 again, as the expected trace shows.
    sim::PokeInd(kUnit, 0x104, 0x400);
    int32_t att[2] = {static_cast<int32_t>(kUnit), kDirOut};
    TRD_attach(slot, att);
    // Poked after the attach, so that 0xAB20 can reach the record only by a new read of the width
    // register, this time with no bits dropped.
    sim::PokeInd(kUnit, 0x105, 0xAB20);
    sim::PokeInd(kUnit, 0x100, 0x35);
    sim::PokeInd(kUnit, 0x101, 0x1111);
    sim::PokeInd(kUnit, 0x102, 0x0203);
    sim::PokeInd(0, 0x10A, 0x0105);
    sim::PokeInd(0, 0x10B, 0x2222);
    sim::PokeInd(0, 0x114, 0x3333);
    // Bit 12 set in 0x10, 0x13 and 0x17; every other bit set in the rest.
    const uint32_t flagRegs[8] = {0x1000, 0xEFFF, 0xEFFF, 0xFFFFFFFF,
                                  0xFFFFEFFF, 0, 0x0FFF, 0x1000};
    for (uint32_t i = 0; i < 8; ++i)
        sim::PokeInd(0, 0x10 + i, flagRegs[i]);
    // Drops the two FIFO reads made by the attach.
    sim::ClearTrace();

    TrdInfo info;
    // The filler makes a field that the command leaves unwritten show up as 0x5A bytes, which
    // matters most for the reserved fields expected to be 0 or -1.
    std::memset(&info, 0x5A, sizeof info);
    EXPECT_EQ(Cmd(TRDCMD_GET_INFO, &info), 0);
    EXPECT_EQ(info.trd, static_cast<int32_t>(kUnit));
    EXPECT_EQ(info.dir, kDirOut);
    EXPECT_EQ(info.reserved1, -1);
    EXPECT_EQ(info.reserved2, 0);
    EXPECT_EQ(info.fifoSize, 0x400);
    EXPECT_EQ(info.fifoWidthReg, 0xAB20u);
    EXPECT_EQ(info.reserved3, 0);
    // Bit i of the flags is bit 12 of MAIN's register 0x10 + i. Registers 0x10, 0x13 and 0x17 have
    // it set, giving bits 0, 3 and 7: 0x01 + 0x08 + 0x80 = 0x89.
    EXPECT_EQ(info.mainFlags, 0x89u);
    EXPECT_EQ(info.pldVersion, 0x0105u);
    EXPECT_EQ(info.pldReg10B, 0x2222u);
    EXPECT_EQ(info.pldReg114, 0x3333u);
    EXPECT_EQ(info.trdId, 0x35u);
    EXPECT_EQ(info.trdReg101, 0x1111u);
    EXPECT_EQ(info.trdVersion, 0x0203u);

    // The order counts as well as the values: the unit's width, three MAIN words, three identity
    // words of the unit, then MAIN's eight flag registers upwards.
    std::vector<RegAcc> want = {RI(kUnit, kIndFifoWidth, 0xAB20), RI(0, kMainPldVersion, 0x0105),
                             RI(0, kMainPldWord10B, 0x2222), RI(0, kMainPldWord114, 0x3333),
                             RI(kUnit, kIndType, 0x35), RI(kUnit, kIndIdent, 0x1111),
                             RI(kUnit, kIndVersion, 0x0203)};
    for (uint32_t i = 0; i < 8; ++i)
        want.push_back(RI(0, 0x10 + i, flagRegs[i]));
    ExpectRegTrace(want);
}

// The rate is the clock entry chosen by bits 0-3 of the selection, divided by bits 0-15 of the
// divider as an integer, with a divider of 0 taken as 65536. So 100 / 3 gives 33, 0x50000 / 65536
// gives 5, and selection 0x12 means entry 2, giving 0x50000 / 0x10 = 0x5000.
TEST_F(CommandTest, GetRateDividesTheSelectedClockEntry)
{
    // Only entries 1 and 2 get a clock. With three selection bits, 9 would fall on entry 1 and 10
    // on entry 2 and give a rate above 0, so those cases prove that bit 3 counts.
    uint32_t table[5] = {0, 100, 0x50000, 0, 0};
    ASSERT_EQ(Cmd(TRDCMD_CLOCK_TABLE, table), 0);
    const struct { const char* name; uint32_t sel; uint32_t div; uint32_t rate; } cases[] = {
        {"100 / 3", 0x8001, 3, 33},
        {"divider bits above 15 ignored", 0x1, 0x70003, 33},
        {"divider 0 counts as 65536", 2, 0, 5},
        {"divider bits 0-15 clear", 2, 0x30000, 5},
        {"selection 7 is never set", 7, 1, 0},
        {"selection 9 is never set: bit 3 selects too", 9, 1, 0},
        {"selection 10 with bit 15 is never set", 0x800A, 1, 0},
        {"selection bits above 3 ignored", 0x12, 0x10, 0x5000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::PokeInd(kUnit, 3, c.sel);
        sim::PokeInd(kUnit, 4, c.div);
        sim::ClearTrace();
        // A start value that no case expects, so a rate of 0 must have been written by the
        // command.
        uint32_t rec = 0xDEAD;
        EXPECT_EQ(Cmd(TRDCMD_GET_RATE, &rec), 0);
        EXPECT_EQ(rec, c.rate);
        ExpectRegTrace({RI(kUnit, kIndClockSel, c.sel), RI(kUnit, kIndClockDiv, c.div)});
    }
}

// Both slots read the same MAIN selection 2 and divider 10, so only their clock tables can make
// the results differ: 1000 / 10 = 100 and 3000 / 10 = 300.
TEST_F(CommandTest, MainGetRateUsesTheClockTableOfItsOwnSlot)
{
    int32_t other = OpenBound(1);
    ASSERT_GE(other, 0);
    ASSERT_NE(other, slot);
    uint32_t mine[5] = {0, 0, 1000, 0, 0};
    uint32_t theirs[5] = {0, 0, 3000, 0, 0};
    ASSERT_EQ(CmdOn(slot, TRDCMD_CLOCK_TABLE, mine), 0);
    ASSERT_EQ(CmdOn(other, TRDCMD_CLOCK_TABLE, theirs), 0);
    sim::PokeInd(0, 3, 2);
    sim::PokeInd(0, 4, 10);
    sim::PokeInd(kUnit, 3, 0); // the bound units select nothing useful
    sim::PokeInd(1, 3, 0);

    sim::ClearTrace();
    uint32_t rate = 0;
    EXPECT_EQ(CmdOn(slot, TRDCMD_MAIN_GET_RATE, &rate), 0);
    EXPECT_EQ(rate, 100u);
    ExpectRegTrace({RI(0, kIndClockSel, 2), RI(0, kIndClockDiv, 10)});

    sim::ClearTrace();
    EXPECT_EQ(CmdOn(other, TRDCMD_MAIN_GET_RATE, &rate), 0);
    EXPECT_EQ(rate, 300u);
    ExpectRegTrace({RI(0, kIndClockSel, 2), RI(0, kIndClockDiv, 10)});
}

// Each of the record's five words is handled alone: 0xFFFFFFFF asks for the entry and is replaced
// by it, and another value is stored in the entry.
TEST_F(CommandTest, ClockTableReportsMinusOneWordsAndSetsTheOthers)
{
    uint32_t* t = g_BoardSlots[slot].clockTable;
    for (uint32_t i = 0; i < 16; ++i)
        t[i] = i + 1;

    uint32_t all[5] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    EXPECT_EQ(Cmd(TRDCMD_CLOCK_TABLE, all), 0);
    EXPECT_EQ(std::vector<uint32_t>(all, all + 5), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(std::vector<uint32_t>(t, t + 16),
              (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));

    // Word 3 is 0, which is a value to store and not a request, so entry 3 goes from 4 to 0. Entry
    // 5, beyond the record, stays 6.
    uint32_t mixed[5] = {0xFFFFFFFF, 70, 0xFFFFFFFF, 0, 0xFFFFFFFF};
    EXPECT_EQ(Cmd(TRDCMD_CLOCK_TABLE, mixed), 0);
    EXPECT_EQ(std::vector<uint32_t>(mixed, mixed + 5), (std::vector<uint32_t>{1, 70, 3, 0, 5}));
    EXPECT_EQ(std::vector<uint32_t>(t, t + 6), (std::vector<uint32_t>{1, 70, 3, 0, 5, 6}));
    // The trace has not been cleared since SetUp, so this covers both commands: the table lives in
    // the slot and costs no register access.
    ExpectRegTrace({});
}

// Only the low four bits change places: 0x25 gives its 5 to the register and gets back 3. The
// register's 0xABC stays, and the 0x20 of the record is dropped.
TEST_F(CommandTest, SwapReg9ExchangesBits0To3)
{
    sim::PokeInd(kUnit, 9, 0xABC3);
    uint32_t rec = 0x25;
    EXPECT_EQ(Cmd(TRDCMD_SWAP_REG9, &rec), 0);
    EXPECT_EQ(rec, 3u);
    ExpectRegTrace({RI(kUnit, kIndReg9, 0xABC3), WI(kUnit, kIndReg9, 0xABC5)});
}

// Data moves in pieces of 8 bytes, each after a status read that shows bit 1 set. The count
// returned is the bytes moved plus the tail too short for a piece: of 20 bytes, none moved gives 0
// + 4 = 4, and two pieces give 16 + 4 = 20.
TEST_F(CommandTest, ReadDataTakesPairsWhileDataWaits)
{
    const struct {
        const char* name;
        uint32_t bytes;
        bool data;           // status bit 1 forced set, else forced clear
        uint32_t bytesAfter;
        std::vector<RegAcc> want;
    } cases[] = {
        {"20 bytes, no data at once", 20, false, 4, {RD(kUnit, kDirStatus)}},
        {"20 bytes, both pieces", 20, true, 20,
         {RD(kUnit, kDirStatus), RB(kUnit, kDirData, 8), RD(kUnit, kDirStatus),
          RB(kUnit, kDirData, 8)}},
        {"12 bytes, one piece", 12, true, 12, {RD(kUnit, kDirStatus), RB(kUnit, kDirData, 8)}},
        {"6 bytes read nothing", 6, true, 6, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Forces outlast a case, so the last one goes before the next is set.
        sim::ClearForces();
        if (c.data)
            sim::ForceDir(kUnit, 0, 0xFFFFFFFF, 0x2);
        else
            sim::ForceDir(kUnit, 0, 0xFFFFFFFD, 0);
        sim::ClearTrace();
        uint32_t buf[6] = {};
        TrdReadData rec = {buf, c.bytes};
        EXPECT_EQ(Cmd(TRDCMD_READ_DATA, &rec), 0);
        EXPECT_EQ(rec.bytes, c.bytesAfter);
        EXPECT_EQ(rec.buffer, static_cast<void*>(buf));
        ExpectRegTrace(c.want);
    }
}

// Index 0 to 2 stands for registers 6 to 8, so index 2 reads register 8 and index 1 writes
// register 7. The value read replaces the index in the record.
TEST_F(CommandTest, Reg6To8ByIndex)
{
    sim::PokeInd(kUnit, 8, 0x1234);
    uint32_t get[1] = {2};
    EXPECT_EQ(Cmd(TRDCMD_GET_REG6_8, get), 0);
    EXPECT_EQ(get[0], 0x1234u);
    ExpectRegTrace({RI(kUnit, 8, 0x1234)});

    uint32_t set[2] = {1, 0x77};
    sim::ClearTrace();
    EXPECT_EQ(Cmd(TRDCMD_SET_REG6_8, set), 0);
    ExpectRegTrace({WI(kUnit, 7, 0x77)});

    // 3 is the first index past the range, and 6 + 0xFFFFFFFF would wrap round to register 5. Both
    // must fail with the record unchanged and no register touched.
    for (uint32_t bad : {3u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(bad);
        sim::ClearTrace();
        uint32_t g[1] = {bad};
        EXPECT_EQ(Cmd(TRDCMD_GET_REG6_8, g), DEVERR_PARAM);
        EXPECT_EQ(g[0], bad);
        uint32_t s[2] = {bad, 5};
        EXPECT_EQ(Cmd(TRDCMD_SET_REG6_8, s), DEVERR_PARAM);
        ExpectRegTrace({});
    }
}

TEST_F(CommandTest, PlainRegisterAccess)
{
    sim::PokeInd(kUnit, 0x33, 0xC0DE);
    sim::PokeInd(0, 0x44, 0xBEEF);
    const struct {
        const char* name;
        uint32_t code;
        uint32_t rec[3];
        // All three words are compared; those not listed are 0 and must stay 0.
        uint32_t recAfter[3];
        std::vector<RegAcc> want;
    } cases[] = {
        {"write ind", TRDCMD_WRITE_IND, {0x21, 9}, {0x21, 9}, {WI(kUnit, 0x21, 9)}},
        {"read ind", TRDCMD_READ_IND, {0x33, 0}, {0x33, 0xC0DE}, {RI(kUnit, 0x33, 0xC0DE)}},
        {"main write ind", TRDCMD_MAIN_WRITE_IND, {0x21, 8}, {0x21, 8}, {WI(0, 0x21, 8)}},
        {"main read ind", TRDCMD_MAIN_READ_IND, {0x44, 0}, {0x44, 0xBEEF}, {RI(0, 0x44, 0xBEEF)}},
        {"unit write ind", TRDCMD_UNIT_WRITE_IND, {6, 0x22, 4}, {6, 0x22, 4}, {WI(6, 0x22, 4)}},
        {"set reg 0x200", TRDCMD_SET_REG200, {0x99}, {0x99}, {WI(kUnit, kIndReg200, 0x99)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::ClearTrace();
        // A working copy, because the cases are const and the read commands write into the record.
        uint32_t rec[3] = {c.rec[0], c.rec[1], c.rec[2]};
        EXPECT_EQ(Cmd(c.code, rec), 0);
        EXPECT_EQ(std::vector<uint32_t>(rec, rec + 3),
                  std::vector<uint32_t>(c.recAfter, c.recAfter + 3));
        ExpectRegTrace(c.want);
    }
}

TEST_F(CommandTest, StatusOfTheUnitAndOfMain)
{
    // The first mask keeps bits of the real status and the second sets bits, so 0 with 0x8412
    // fixes the whole word.
    sim::ForceDir(kUnit, 0, 0, 0x8412);
    sim::ForceDir(0, 0, 0, 0x3);
    uint32_t st = 0;
    EXPECT_EQ(Cmd(TRDCMD_GET_STATUS, &st), 0);
    EXPECT_EQ(st, 0x8412u);
    EXPECT_EQ(Cmd(TRDCMD_MAIN_GET_STATUS, &st), 0);
    EXPECT_EQ(st, 0x3u);
    ExpectRegTrace({RD(kUnit, kDirStatus, 0x8412), RD(0, kDirStatus, 0x3)});
}

} // namespace
} // namespace trdtest

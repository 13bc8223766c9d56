// Control register changes, the register 13 switches, the register 5 word
// and the register 14 write on MAIN, as the board's trace shows them.
#include <gtest/gtest.h>

#include <vector>

#include "fixture.h"
#include "tests/support/regtrace.h"

namespace trdtest {
namespace {

// One command on a control register: one read of `init`, then `writes`.
struct CtrlCase {
    const char* name;
    uint32_t code;
    // Passing null also shows that the handler does not touch its argument.
    bool nullRec;     // the command reads no record: pass null
    // Words that a command does not use are left 0.
    uint32_t rec[2];
    uint32_t unit;    // the unit whose control register changes
    uint32_t init;    // control register before the command
    // The expected writes in order; the single read before them is added by the test.
    std::vector<RegAcc> writes;
};

// These tests need nothing beyond the common fixture. The control register is indirect register 0
// of a unit, with unit 0 being MAIN.
class CtrlRegTest : public TrdTest {};

// A command must build all its writes from one read of the control register, and must leave the
// same register of the other unit alone. The initial values mix set and clear bits, so that a lost
// or extra bit shows in the value written.
TEST_F(CtrlRegTest, EachChangeReadsOnceAndChangesOnlyItsBits)
{
    // Start and stop switch bit 5 (0x1 becomes 0x21), and a FIFO reset writes bit 1 set, then
    // clear. Setting the clock first clears bit 6, then writes the selection with bit 15 added
    // (0x11 becomes 0x8011), then the divider. The bit 4 command sets for any value but 0, while
    // the bit 15 command looks at bit 0 only: 2 clears and 3 sets. The bit 13 command clears bits
    // 12 and 13 together before setting bit 13, so 0x1001 becomes 0x2001.
    const CtrlCase cases[] = {
        {"ctrl bit4 with 2 sets", TRDCMD_CTRL_BIT4, false, {2, 0}, kUnit, 0x8001,
         {WI(kUnit, kIndCtrl, 0x8011)}},
        {"ctrl bit4 with 0 clears", TRDCMD_CTRL_BIT4, false, {0, 0}, kUnit, 0xFFFF,
         {WI(kUnit, kIndCtrl, 0xFFEF)}},
        {"start", TRDCMD_START, true, {}, kUnit, 0x1, {WI(kUnit, kIndCtrl, 0x21)}},
        {"stop", TRDCMD_STOP, true, {}, kUnit, 0xFFFF, {WI(kUnit, kIndCtrl, 0xFFDF)}},
        {"fifo reset, bit 1 set before", TRDCMD_FIFO_RESET, true, {}, kUnit, 0x8002,
         {WI(kUnit, kIndCtrl, 0x8002), WI(kUnit, kIndCtrl, 0x8000)}},
        {"fifo reset, bit 1 clear before", TRDCMD_FIFO_RESET, true, {}, kUnit, 0x21,
         {WI(kUnit, kIndCtrl, 0x23), WI(kUnit, kIndCtrl, 0x21)}},
        {"set clock", TRDCMD_SET_CLOCK, false, {0x11, 3}, kUnit, 0xFFFF,
         {WI(kUnit, kIndCtrl, 0xFFBF), WI(kUnit, kIndClockSel, 0x8011), WI(kUnit, kIndClockDiv, 3)}},
        {"ctrl bit13 with 0", TRDCMD_CTRL_BIT13, false, {0, 0}, kUnit, 0xFFFF,
         {WI(kUnit, kIndCtrl, 0xCFFF)}},
        {"ctrl bit13 with 1", TRDCMD_CTRL_BIT13, false, {1, 0}, kUnit, 0x1001,
         {WI(kUnit, kIndCtrl, 0x2001)}},
        {"ctrl bit13 with 7", TRDCMD_CTRL_BIT13, false, {7, 0}, kUnit, 0x3000,
         {WI(kUnit, kIndCtrl, 0x2000)}},
        {"ctrl bit15 with 2 clears", TRDCMD_CTRL_BIT15, false, {2, 0}, kUnit, 0x8001,
         {WI(kUnit, kIndCtrl, 0x0001)}},
        {"ctrl bit15 with 3 sets", TRDCMD_CTRL_BIT15, false, {3, 0}, kUnit, 0x0040,
         {WI(kUnit, kIndCtrl, 0x8040)}},
        // The MAIN twins, issued through the device bound to unit 5.
        {"main ctrl bit4", TRDCMD_MAIN_CTRL_BIT4, false, {9, 0}, 0, 0x1, {WI(0, kIndCtrl, 0x11)}},
        {"main start", TRDCMD_MAIN_START, true, {}, 0, 0x4, {WI(0, kIndCtrl, 0x24)}},
        {"main stop", TRDCMD_MAIN_STOP, true, {}, 0, 0x25, {WI(0, kIndCtrl, 0x5)}},
        {"main fifo reset", TRDCMD_MAIN_FIFO_RESET, true, {}, 0, 0x40,
         {WI(0, kIndCtrl, 0x42), WI(0, kIndCtrl, 0x40)}},
        {"main set clock", TRDCMD_MAIN_SET_CLOCK, false, {2, 0x12345}, 0, 0x40,
         {WI(0, kIndCtrl, 0x0), WI(0, kIndClockSel, 0x8002), WI(0, kIndClockDiv, 0x12345)}},
        {"main ctrl bit13 with 0", TRDCMD_MAIN_CTRL_BIT13, false, {0, 0}, 0, 0x3001,
         {WI(0, kIndCtrl, 0x0001)}},
        {"main ctrl bit13 with 1", TRDCMD_MAIN_CTRL_BIT13, false, {1, 0}, 0, 0x1000,
         {WI(0, kIndCtrl, 0x2000)}},
    };
    // A pattern for the control register of the unit not addressed; a write sent to the wrong unit
    // would replace it.
    const uint32_t untouched = 0xA5A5A5A5;
    for (const CtrlCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim::PokeInd(static_cast<int>(c.unit), 0, c.init);
        // A case on MAIN watches unit 5, and a case on unit 5 watches MAIN.
        uint32_t other = c.unit == 0 ? kUnit : 0;
        sim::PokeInd(static_cast<int>(other), 0, untouched);
        sim::ClearTrace();
        uint32_t rec[2] = {c.rec[0], c.rec[1]};
        EXPECT_EQ(Cmd(c.code, c.nullRec ? nullptr : rec), 0);
        std::vector<RegAcc> want = {RI(c.unit, kIndCtrl, c.init)};
        want.insert(want.end(), c.writes.begin(), c.writes.end());
        ExpectRegTrace(want);
        EXPECT_EQ(sim::PeekInd(static_cast<int>(other), 0), untouched);
    }
}

// The three calls run on one register without a new preset, so each must read what the one before
// it wrote: 0x100, 0x120 after the start, 0x122 and 0x120 during the reset, 0x100 after the stop.
// The reset thus leaves a running unit's bit 5 set.
TEST_F(CtrlRegTest, StartStopFifoResetCalledDirectlyWithNullRecord)
{
    sim::PokeInd(kUnit, 0, 0x100);
    EXPECT_EQ(TRD_start(slot, nullptr), 0);
    EXPECT_EQ(TRD_fifoReset(slot, nullptr), 0);
    EXPECT_EQ(TRD_stop(slot, nullptr), 0);
    ExpectRegTrace({RI(kUnit, kIndCtrl, 0x100), WI(kUnit, kIndCtrl, 0x120),
                    RI(kUnit, kIndCtrl, 0x120), WI(kUnit, kIndCtrl, 0x122), WI(kUnit, kIndCtrl, 0x120),
                    RI(kUnit, kIndCtrl, 0x120), WI(kUnit, kIndCtrl, 0x100)});
}

// Each switch is tried both ways, from a register where its bit is clear and from one with all
// bits set. For bit 4 the writes are 0x00F00010 and 0xFFFFFFEF.
TEST_F(CtrlRegTest, MainReg13SwitchesOneBitEach)
{
    const struct { uint32_t code; uint32_t bit; } rows[] = {
        {TRDCMD_MAIN_REG13_BIT0, 0},  {TRDCMD_MAIN_REG13_BIT1, 1},
        {TRDCMD_MAIN_REG13_BIT4, 4},  {TRDCMD_MAIN_REG13_BIT5, 5},
        {TRDCMD_MAIN_REG13_BIT12, 12}, {TRDCMD_MAIN_REG13_BIT13, 13},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.bit);
        uint32_t m = 1u << r.bit;
        uint32_t on = 2; // any value but 0 sets
        // Bits 20 to 23 belong to none of the switches, so they show that setting a bit keeps the
        // rest.
        sim::PokeInd(0, 13, 0x00F00000);
        sim::ClearTrace();
        EXPECT_EQ(Cmd(r.code, &on), 0);
        ExpectRegTrace({RI(0, kMainReg13, 0x00F00000), WI(0, kMainReg13, 0x00F00000 | m)});

        uint32_t off = 0;
        sim::PokeInd(0, 13, 0xFFFFFFFF);
        sim::ClearTrace();
        EXPECT_EQ(Cmd(r.code, &off), 0);
        ExpectRegTrace({RI(0, kMainReg13, 0xFFFFFFFF), WI(0, kMainReg13, ~m)});
    }
}

// Six words are packed into register 5, and a seventh goes to MAIN's register 15 only when it is
// not 0, even if the command is for the unit. The unit's command also reads back register 5 and
// the control register after its write; the MAIN command does not.
TEST_F(CtrlRegTest, Reg5WordAndMainReg15)
{
    constexpr uint32_t kPacked = 0xC2C1; // bits 0, 6, 7, 9, 14, 15
    struct Reg5Case {
        const char* name;
        uint32_t code;
        uint32_t rec[7];
        std::vector<RegAcc> want;
    };
    // In the spill case the first word is 0x41 and arrives as 0x41: it is not cut to its field, so
    // its bit 6 lands where another field has its place.
    const Reg5Case cases[] = {
        {"unit, word 7 is 0", TRDCMD_SET_REG5, {1, 1, 2, 1, 1, 1, 0},
         {WI(kUnit, kIndReg5, kPacked), RI(kUnit, kIndReg5), RI(kUnit, kIndCtrl)}},
        {"unit, word 7 is 5", TRDCMD_SET_REG5, {1, 1, 2, 1, 1, 1, 5},
         {WI(kUnit, kIndReg5, kPacked), RI(kUnit, kIndReg5), RI(kUnit, kIndCtrl),
          WI(0, kMainReg15, 5)}},
        {"unit, a wide field spills upwards", TRDCMD_SET_REG5, {0x41, 0, 0, 0, 0, 0, 0},
         {WI(kUnit, kIndReg5, 0x41), RI(kUnit, kIndReg5), RI(kUnit, kIndCtrl)}},
        {"main, word 7 is 0", TRDCMD_MAIN_SET_REG5, {1, 1, 2, 1, 1, 1, 0},
         {WI(0, kIndReg5, kPacked)}},
        {"main, word 7 is 5", TRDCMD_MAIN_SET_REG5, {1, 1, 2, 1, 1, 1, 5},
         {WI(0, kIndReg5, kPacked), WI(0, kMainReg15, 5)}},
    };
    for (const Reg5Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::ClearTrace();
        // The command takes a pointer it may write through, so it gets a copy of the const case.
        uint32_t rec[7];
        for (int i = 0; i < 7; ++i)
            rec[i] = c.rec[i];
        EXPECT_EQ(Cmd(c.code, rec), 0);
        ExpectRegTrace(c.want);
    }
}

// MAIN_WRITE_REG14 -----------------------------------------------------------

// The ready wait: 14 announced to MAIN, then `reads` status reads of MAIN
// (or reads that an injected fault answered busy).
std::vector<RegAcc> BusyPolls(int reads, bool faulted = false)
{
    std::vector<RegAcc> v = {WD(0, kDirMainSelect, 14)};
    for (int i = 0; i < reads; ++i)
        v.push_back(faulted ? RDfault() : RD(0, kDirStatus));
    return v;
}

// MAIN reports ready in bit 0 of its status. Ready and Busy fix that bit for as long as the force
// stands, while BusyReads overrides a chosen run of reads, so a test can make the two waits around
// the register 14 write behave differently.
class Reg14Test : public TrdTest {
protected:
    // Keeps every other status bit and sets bit 0.
    void Ready() { sim::ForceDir(0, 0, 0xFFFFFFFF, 1); }
    // Keeps every other status bit and clears bit 0.
    void Busy() { sim::ForceDir(0, 0, 0xFFFFFFFE, 0); }
    // The library answers the next `reads` status reads without the model,
    // leaving the preset 0 (busy) in the request.
    void BusyReads(int skip, int reads)
    {
        sim::Fault f;
        f.fn = sim::Fn::Ctrl;
        f.code = REG_READ_DIR;
        // Status reads let through before the fault starts; 1 covers the single read of a first
        // wait that finds MAIN ready.
        f.skip = skip;
        // The tests pass -1 for a fault that does not run out.
        f.times = reads;
        f.setResult = true;
        f.result = 0;
        sim::InjectFault(f);
    }
};

// Numbers 1 to 8 are accepted, so 0 and 9 are the nearest bad ones. The check comes before the
// ready wait, as not even the announcement of 14 is in the trace.
TEST_F(Reg14Test, NumberOutOfRangeTouchesNothing)
{
    // With MAIN ready, an error cannot come from a wait that ran out.
    Ready();
    for (int32_t number : {0, 9, -1}) {
        SCOPED_TRACE(number);
        int32_t rec[3] = {number, 0x12, 10};
        EXPECT_EQ(Cmd(TRDCMD_MAIN_WRITE_REG14, rec), DEVERR_PARAM);
        ExpectRegTrace({});
    }
}

// The number goes into bits 8 and up and the data is cut to its low byte: 8 and 0x1FF give 0x800 +
// 0xFF = 0x8FF. Uncut, bit 8 of the data would make it 0x9FF.
TEST_F(Reg14Test, WritesNumberAndDataByteBetweenTwoReadyWaits)
{
    Ready();
    int32_t rec[3] = {8, 0x1FF, 10};
    EXPECT_EQ(Cmd(TRDCMD_MAIN_WRITE_REG14, rec), 0);
    ExpectRegTrace({WD(0, kDirMainSelect, 14), RD(0, kDirStatus), WI(0, kMainReg14, 0x8FF),
                    WD(0, kDirMainSelect, 14), RD(0, kDirStatus)});
}

// No force or fault is set here, so the simulated board's own busy time is what the final wait has
// to sit out.
TEST_F(Reg14Test, FinalWaitOutlastsMainBusyAfterTheWrite)
{
    // MAIN itself reads busy for a few polls after register 14 is written.
    int32_t rec[3] = {4, 0x3C, 10};
    EXPECT_EQ(Cmd(TRDCMD_MAIN_WRITE_REG14, rec), 0);
    EXPECT_EQ(sim::PeekInd(0, 14), 0x43Cu);
    std::vector<sim::Access> t = sim::RegTrace();
    // Entries 0 to 3 are the announcement, one ready read, the register 14 write and the second
    // announcement; the polls start at 4. The size must be checked before these entries are used.
    ASSERT_GE(t.size(), 6u); // a busy read at least, then the ready one
    EXPECT_EQ(t[2].code, REG_WRITE_IND);
    EXPECT_EQ(t[3].code, REG_WRITE_DIR);
    for (size_t i = 4; i < t.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(t[i].code, REG_READ_DIR);
        // Only the last read may show ready: the wait neither stops early nor polls again after
        // it.
        EXPECT_EQ(t[i].val & 1u, i + 1 == t.size() ? 1u : 0u); // polled until ready
    }
}

// The wait makes one read more than the larger of the count and 50, so counts 0, 10 and 50 all
// give 51 reads, 51 gives 52 and 100 gives 101.
TEST_F(Reg14Test, BusyMainTimesOutAfterTheBoundedReads)
{
    Busy();
    const struct { int32_t count; int reads; } cases[] = {
        {10, 51}, {0, 51}, {50, 51}, {51, 52}, {100, 101},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        sim::ClearTrace();
        int32_t rec[3] = {1, 0x55, c.count};
        EXPECT_EQ(Cmd(TRDCMD_MAIN_WRITE_REG14, rec), DEVERR_TIMEOUT);
        ExpectRegTrace(BusyPolls(c.reads)); // register 14 never written
    }
}

// 300 busy reads are far more than the 51 a small count allows, so success shows that a negative
// count lifts the bound of the first wait.
TEST_F(Reg14Test, NegativeCountWaitsAsLongAsMainStaysBusy)
{
    Ready();
    BusyReads(0, 300);
    int32_t rec[3] = {3, 0x7, -1};
    EXPECT_EQ(Cmd(TRDCMD_MAIN_WRITE_REG14, rec), 0);
    std::vector<RegAcc> want = BusyPolls(300, true);
    want.push_back(RD(0, kDirStatus)); // ready at last
    want.push_back(WI(0, kMainReg14, 0x307));
    want.push_back(WD(0, kDirMainSelect, 14));
    want.push_back(RD(0, kDirStatus));
    ExpectRegTrace(want);
}

// The count of -1 does not carry over to the wait after the write, which gives up after 51 reads.
// The caller then gets a timeout although register 14 has already been written with 0x200.
TEST_F(Reg14Test, FinalWaitIsBoundedEvenForNegativeCount)
{
    Ready();
    BusyReads(1, -1); // ready for the first wait, busy ever after
    int32_t rec[3] = {2, 0, -1};
    EXPECT_EQ(Cmd(TRDCMD_MAIN_WRITE_REG14, rec), DEVERR_TIMEOUT);
    std::vector<RegAcc> want = {WD(0, kDirMainSelect, 14), RD(0, kDirStatus), WI(0, kMainReg14, 0x200)};
    std::vector<RegAcc> polls = BusyPolls(51, true);
    want.insert(want.end(), polls.begin(), polls.end());
    ExpectRegTrace(want);
}

// A count above 50 does stretch the final wait: 100 allows 101 reads, as in the first wait.
TEST_F(Reg14Test, FinalWaitWithCountTimesOutLikeTheFirst)
{
    Ready();
    BusyReads(1, -1);
    int32_t rec[3] = {2, 0, 100};
    EXPECT_EQ(Cmd(TRDCMD_MAIN_WRITE_REG14, rec), DEVERR_TIMEOUT);
    std::vector<RegAcc> want = {WD(0, kDirMainSelect, 14), RD(0, kDirStatus), WI(0, kMainReg14, 0x200)};
    std::vector<RegAcc> polls = BusyPolls(101, true);
    want.insert(want.end(), polls.begin(), polls.end());
    ExpectRegTrace(want);
}

} // namespace
} // namespace trdtest

// The optical link commands: one table of cases on a forced transceiver,
// then a real link and a packet across the cross fibre.
#include "drv_fixture.h"
#include "board/xcvrregs.h"
#include "tests/support/case_name.h"

#include <functional>

using namespace drvtest;

namespace {

constexpr int32_t kZarv = sim::kDefaultXcvr0;  // "zarv" on the default board
constexpr int32_t kDiovin = sim::kDefaultIn0; // "diovin" on the default board

// Words the cases hand to a command and read back after it.
struct Args {
    int32_t word = 0;
    // Longer than the 128 words the receive cases allow, so a write past that limit can be seen.
    uint32_t packet[200] = {};
    PkgRequest req{};
};

// One command on one forced unit. The rows of kCases are positional, so a new member in the middle
// shifts the values in each of them. regs and check run after the command and see the argument as
// the command left it.
struct LinkCase {
    const char* name;
    const char* device;                         // opened on the default board
    std::function<void(int32_t trd)> board;     // forces the unit's registers
    uint32_t cmd;
    std::function<void(Args&)> in;              // fills the argument
    bool record;                                // the argument is req, not word
    int32_t result;
    std::function<std::vector<RegAcc>(int32_t trd, const Args&)> regs;
    // Null when the result, the registers and the pauses say enough.
    std::function<void(const Args&, const std::vector<sim::Access>&)> check;
    // The expected g_ZarvPauses: two for each lock attempt, one for taking the link down, none for
    // the other commands.
    uint32_t pauses;
};

void Status(int32_t trd, uint32_t v) { sim::ForceDir(trd, 0, 0, v); }
// The cases give the register as a number: 0x210 is what a read of kIndLinkState returns, 0x214 is
// kIndRxLength and 0x216 is kIndLinkErrors.
void Ind(int32_t trd, uint32_t reg, uint32_t v) { sim::ForceInd(trd, reg, 0, v); }

// For commands that must return without touching a register.
std::vector<RegAcc> None(int32_t, const Args&) { return {}; }

std::vector<RegAcc> FinalConfig(int32_t t)
{
    // Register 10 is written twice, with a different constant before and after register 9. The
    // order is part of what the cases check.
    return {WI(t, kIndLinkCfg10, kCfg10FinalFirst), WI(t, kIndLinkCfg9, kCfg9Final),
            WI(t, kIndLinkCfg10, kCfg10Final), WI(t, kIndLinkCfg11, kCfg11Final)};
}

// The bring-up that never sees status bit 15: 102 attempts, then no more.
std::vector<RegAcc> NeverLocks(int32_t t, const Args&)
{
    // The first status read finds bit 15 clear, so 9 and 11 are zeroed once before the attempts.
    // Each attempt switches the reset on and off and reads the status, which makes 3 + 102 * 3 =
    // 309 accesses. With two pauses an attempt, the case expects 204 pauses.
    std::vector<RegAcc> v{RD(t, kDirStatus, 0), WI(t, kIndLinkCfg9, 0), WI(t, kIndLinkCfg11, 0)};
    for (int n = 0; n < 102; ++n) {
        v.push_back(WI(t, kIndLinkCfg10, kCfg10ResetOn));
        v.push_back(WI(t, kIndLinkCfg10, kCfg10ResetOff));
        v.push_back(RD(t, kDirStatus, 0));
    }
    return v;
}

std::vector<RegAcc> NeverConnects(int32_t t, const Args&)
{
    // Bit 15 shows at the first read, so there is no reset pulse: one status read, four
    // configuration writes and 8194 reads of the link state, 8199 accesses in all. Nothing is
    // written after the last read, so a timeout here leaves the final configuration in place.
    std::vector<RegAcc> v{RD(t, kDirStatus, 0x8000)};
    for (const RegAcc& r : FinalConfig(t))
        v.push_back(r);
    for (int m = 0; m < 8194; ++m)
        v.push_back(RI(t, kIndLinkState, 0));
    return v;
}

void Pkg(Args& a, uint32_t words, uint32_t tries)
{
    // The whole array is filled, not just the words asked for, so that a check can tell untouched
    // words from written ones.
    for (uint32_t j = 0; j < 200; ++j)
        a.packet[j] = 0xC0DE0000u + j;
    // The request points into the same Args, so a copy made after this would still refer to the
    // first one's packet. 0xEEEE in received is a mark that shows whether the command wrote the
    // count.
    a.req = PkgRequest{a.packet, words, 0xEEEE, tries};
}

// A receive of n words: status, length, then n data reads whose values
// must land in the buffer in order.
std::vector<RegAcc> Receives(int32_t t, uint32_t length, uint32_t n)
{
    // length is the raw register value and n the number of words the driver should fetch for it:
    // 0x105 goes with 5, and 129 with 0 because it exceeds the request. The data reads name no
    // value here; DataLandsInBuffer compares those.
    std::vector<RegAcc> v{RD(t, kDirStatus, 0x10), RI(t, kIndRxLength, length)};
    for (uint32_t j = 0; j < n; ++j)
        v.push_back(RD(t, kDirData));
    return v;
}

void DataLandsInBuffer(const Args& a, const std::vector<sim::Access>& regs)
{
    size_t j = 0;
    for (const sim::Access& x : regs) {
        // Direct register 1 is the data register, so the first such read belongs in word 0, the
        // next in word 1 and so on. The ASSERT_LT stops the walk before it compares past the words
        // requested.
        if (x.code == REG_READ_DIR && x.reg == 1) {
            ASSERT_LT(j, a.req.words);
            EXPECT_EQ(a.packet[j], x.val) << "word " << j;
            ++j;
        }
    }
    EXPECT_EQ(j, a.req.received);
    // From the first word not received, the pattern from Pkg must still stand. After a packet of 5
    // that is words 5 to 199.
    for (; j < 200; ++j)
        ASSERT_EQ(a.packet[j], 0xC0DE0000u + j) << "word " << j << " beyond the packet";
}

void Received(const Args& a, uint32_t n) { EXPECT_EQ(a.req.received, n); }

// ZARV_LINK with 2 or -1 answers 0 and touches nothing. Addresses are split into 16-bit halves,
// low half first: 0xFFFE1234 is written as 0x1234 and 0xFFFE. tries limits the status reads: 10
// gives ten before DEVERR_TIMEOUT, and 0 gives none, even with the ready bit showing. Bit 8 of a
// received length is not counted, so 0x105 means 5 and 0x100 an empty packet, which still
// succeeds. The link state follows status bit 10, so 0x400 gives 1 and 0x8000 gives 0.
const LinkCase kCases[] = {
    {"LinkWith2DoesNothing", "zarv", [](int32_t) {}, ZARV_LINK, [](Args& a) { a.word = 2; }, false, 0, None,
     nullptr, 0},
    {"LinkWithMinus1DoesNothing", "zarv", [](int32_t) {}, ZARV_LINK, [](Args& a) { a.word = -1; }, false, 0,
     None, nullptr, 0},
    {"LinkDown", "zarv", [](int32_t) {}, ZARV_LINK, [](Args& a) { a.word = 0; }, false, 0,
     [](int32_t t, const Args&) { return std::vector<RegAcc>{WI(t, kIndLinkCfg9, 0),
                                                             WI(t, kIndLinkCfg10, 0), WI(t, kIndLinkCfg11, 0)}; },
     [](const Args&, const std::vector<sim::Access>&) { EXPECT_EQ(g_ZarvPauseCounter, kZarvPauseCount); }, 1},
    {"BringUpWhileLocked", "zarv",
     [](int32_t t) {
         // Bit 15 shows from the first read, so the reset pulses and their pauses are skipped.
         Status(t, 0x8000);
         Ind(t, 0x210, 1);
     },
     ZARV_LINK, [](Args& a) { a.word = 1; }, false, 0,
     [](int32_t t, const Args&) {
         std::vector<RegAcc> v{RD(t, kDirStatus, 0x8000)};
         for (const RegAcc& r : FinalConfig(t))
             v.push_back(r);
         // The forced 1 ends the polling at its first read; compare the 8194 reads in
         // NeverConnects.
         v.push_back(RI(t, kIndLinkState, 1));
         return v;
     },
     nullptr, 0},
    {"BringUpNeverConnects", "zarv", [](int32_t t) { Status(t, 0x8000); Ind(t, 0x210, 0); }, ZARV_LINK,
     [](Args& a) { a.word = 1; }, false, DEVERR_TIMEOUT, NeverConnects, nullptr, 0},
    {"BringUpNeverLocks", "zarv", [](int32_t t) { Status(t, 0); }, ZARV_LINK, [](Args& a) { a.word = 1; },
     false, DEVERR_TIMEOUT, NeverLocks, nullptr, 204},
    {"PkgAddr16", "zarv", [](int32_t) {}, ZARV_SET_PKG_ADDR, [](Args& a) { a.word = 16; }, false, 0,
     [](int32_t t, const Args&) { return std::vector<RegAcc>{WI(t, kIndPkgAddrLow, 16),
                                                             WI(t, kIndPkgAddrHigh, 0)}; }, nullptr, 0},
    {"FifoAddr64", "zarv", [](int32_t) {}, ZARV_SET_FIFO_ADDR, [](Args& a) { a.word = 64; }, false, 0,
     [](int32_t t, const Args&) { return std::vector<RegAcc>{WI(t, kIndFifoAddrLow, 64),
                                                             WI(t, kIndFifoAddrHigh, 0)}; }, nullptr, 0},
    {"PkgAddrAbove16Bits", "zarv", [](int32_t) {}, ZARV_SET_PKG_ADDR,
     [](Args& a) { a.word = static_cast<int32_t>(0xFFFE1234u); }, false, 0,
     [](int32_t t, const Args&) { return std::vector<RegAcc>{WI(t, kIndPkgAddrLow, 0x1234),
                                                             WI(t, kIndPkgAddrHigh, 0xFFFE)}; },
     nullptr, 0},
    {"FifoAddrAbove16Bits", "zarv", [](int32_t) {}, ZARV_SET_FIFO_ADDR,
     [](Args& a) { a.word = 0x00070040; }, false, 0,
     [](int32_t t, const Args&) { return std::vector<RegAcc>{WI(t, kIndFifoAddrLow, 0x40),
                                                             WI(t, kIndFifoAddrHigh, 7)}; }, nullptr, 0},
    {"SendNothingWithTries0", "zarv", [](int32_t t) { Status(t, 0x2); }, ZARV_SEND_PKG,
     [](Args& a) { Pkg(a, 100, 0); }, true, DEVERR_TIMEOUT, None, nullptr, 0},
    {"SendTxNeverReady", "zarv", [](int32_t t) { Status(t, ~0x2u); }, ZARV_SEND_PKG,
     [](Args& a) { Pkg(a, 100, 10); }, true, DEVERR_TIMEOUT,
     [](int32_t t, const Args&) { return std::vector<RegAcc>(10, RD(t, kDirStatus, ~0x2u)); }, nullptr, 0},
    {"Send0Words", "zarv", [](int32_t t) { Status(t, 0x2); }, ZARV_SEND_PKG, [](Args& a) { Pkg(a, 0, 10); },
     true, 0, [](int32_t t, const Args&) { return std::vector<RegAcc>{RD(t, kDirStatus, 2),
                                                                      WI(t, kIndPkgLength, 0)}; }, nullptr,
     0},
    {"Send100Words", "zarv", [](int32_t t) { Status(t, 0x2); }, ZARV_SEND_PKG, [](Args& a) { Pkg(a, 100, 10); },
     true, 0,
     [](int32_t t, const Args& a) {
         // One status read is enough although ten tries are allowed, and the length is written
         // before any data.
         std::vector<RegAcc> v{RD(t, kDirStatus, 2), WI(t, kIndPkgLength, 100)};
         for (uint32_t j = 0; j < 100; ++j)
             v.push_back(WD(t, kDirData, a.packet[j]));
         return v;
     },
     [](const Args& a, const std::vector<sim::Access>&) { EXPECT_EQ(a.req.received, 0xEEEEu); }, 0},
    {"ReceiveWithTries0", "zarv", [](int32_t t) { Status(t, 0x10); }, ZARV_RECV_PKG,
     [](Args& a) { Pkg(a, 128, 0); }, true, DEVERR_TIMEOUT, None,
     [](const Args& a, const std::vector<sim::Access>&) { Received(a, 0xEEEE); }, 0},
    {"ReceiveNothingWaits", "zarv", [](int32_t t) { Status(t, ~0x10u); }, ZARV_RECV_PKG,
     [](Args& a) { Pkg(a, 128, 10); }, true, DEVERR_TIMEOUT,
     [](int32_t t, const Args&) { return std::vector<RegAcc>(10, RD(t, kDirStatus, ~0x10u)); },
     [](const Args& a, const std::vector<sim::Access>&) { Received(a, 0xEEEE); }, 0},
    {"ReceiveLength0x105", "zarv", [](int32_t t) { Status(t, 0x10); Ind(t, 0x214, 0x105); }, ZARV_RECV_PKG,
     [](Args& a) { Pkg(a, 128, 10); }, true, 0, [](int32_t t, const Args&) { return Receives(t, 0x105, 5); },
     DataLandsInBuffer, 0},
    {"Receive128", "zarv", [](int32_t t) { Status(t, 0x10); Ind(t, 0x214, 128); }, ZARV_RECV_PKG,
     [](Args& a) { Pkg(a, 128, 10); }, true, 0, [](int32_t t, const Args&) { return Receives(t, 128, 128); },
     DataLandsInBuffer, 0},
    {"Receive129TooLong", "zarv", [](int32_t t) { Status(t, 0x10); Ind(t, 0x214, 129); }, ZARV_RECV_PKG,
     [](Args& a) { Pkg(a, 128, 10); }, true, DEVERR_SIZE,
     [](int32_t t, const Args&) { return Receives(t, 129, 0); },
     [](const Args& a, const std::vector<sim::Access>& r) {
         // The refused packet still reports its length, so the caller can learn the size it needs.
         // No data word is read and the buffer keeps its pattern.
         Received(a, 129);
         for (uint32_t j = 0; j < 200; ++j)
             ASSERT_EQ(a.packet[j], 0xC0DE0000u + j);
         (void)r;
     },
     0},
    {"ReceiveLength0", "zarv", [](int32_t t) { Status(t, 0x10); Ind(t, 0x214, 0x100); }, ZARV_RECV_PKG,
     [](Args& a) { Pkg(a, 128, 10); }, true, 0, [](int32_t t, const Args&) { return Receives(t, 0x100, 0); },
     DataLandsInBuffer, 0},
    {"LinkState0x400", "zarv", [](int32_t t) { Status(t, 0x400); }, ZARV_LINK_STATE,
     [](Args& a) { a.word = 77; }, false, 0,
     [](int32_t t, const Args&) { return std::vector<RegAcc>{RD(t, kDirStatus)}; },
     [](const Args& a, const std::vector<sim::Access>&) { EXPECT_EQ(a.word, 1); }, 0},
    {"LinkState0x8000", "zarv", [](int32_t t) { Status(t, 0x8000); }, ZARV_LINK_STATE,
     [](Args& a) { a.word = 77; }, false, 0,
     [](int32_t t, const Args&) { return std::vector<RegAcc>{RD(t, kDirStatus)}; },
     [](const Args& a, const std::vector<sim::Access>&) { EXPECT_EQ(a.word, 0); }, 0},
    {"LinkErrorsKeep16Bits", "zarv", [](int32_t t) { Ind(t, 0x216, 0xABCDF00Du); }, ZARV_LINK_ERRORS,
     [](Args& a) { a.word = -1; }, false, 0,
     [](int32_t t, const Args&) { return std::vector<RegAcc>{RI(t, kIndLinkErrors, 0xABCDF00Du)}; },
     [](const Args& a, const std::vector<sim::Access>&) { EXPECT_EQ(a.word, 0xF00D); }, 0},
    {"LinkStateOnDiovin", "diovin", [](int32_t t) { Status(t, 0x400); }, ZARV_LINK_STATE,
     [](Args& a) { a.word = 77; }, false, 0,
     [](int32_t t, const Args&) {
         // The test body checks the unit number for "zarv" alone, so this row checks its own.
         EXPECT_EQ(t, kDiovin);
         return std::vector<RegAcc>{RD(t, kDirStatus, 0x400)};
     },
     [](const Args& a, const std::vector<sim::Access>&) { EXPECT_EQ(a.word, 1); }, 0},
};

// gtest finds this overload when it prints a parameter; without it a failure would show the raw
// bytes of the struct.
void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

// DrvTest is a plain fixture, so the parameter comes in through WithParamInterface. SetUp still
// runs for each row, which gives each case a fresh board.
class LinkCommands : public DrvTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinkCommands, RegistersAsTheBoardSawThem)
{
    const LinkCase& c = GetParam();
    const int32_t unit = DIO_open(c.device, XFER_REGFIFO, nullptr);
    ASSERT_EQ(unit, 0x100);
    const int32_t trd = g_DioUnits[0].trd;
    if (std::string(c.device) == "zarv") {
        ASSERT_EQ(trd, kZarv);
    }
    DeviceSlot slot = SlotFor(unit, &g_DioOps);

    static Args a; // big enough to keep off the stack
    // The static object outlives a case, so it is cleared here to keep one row's words from
    // reaching the next.
    a = Args{};
    c.in(a);
    // The registers are forced after the open because the unit number is known only then. Clearing
    // the trace next leaves just the command's own accesses to compare.
    c.board(trd);
    sim::ClearTrace();
    g_ZarvPauses = 0;
    // LinkDown checks this counter for kZarvPauseCount, so it must not hold a value from earlier.
    g_ZarvPauseCounter = 0;

    // The command takes an untyped pointer, so record has to agree with cmd: the packet commands
    // read a PkgRequest, the others one word.
    void* arg = c.record ? static_cast<void*>(&a.req) : static_cast<void*>(&a.word);
    EXPECT_EQ(DIO_ctrl(&slot, c.cmd, arg), c.result);
    const std::vector<sim::Access> regs = sim::RegTrace();
    // regs is evaluated after the command, which lets Send100Words build its expected writes from
    // the packet itself.
    ExpectRegs(regs, c.regs(trd, a));
    EXPECT_EQ(g_ZarvPauses, c.pauses);
    if (c.check)
        c.check(a, regs);
}

INSTANTIATE_TEST_SUITE_P(Zarv, LinkCommands, ::testing::ValuesIn(kCases), CaseName<LinkCase>);

// The failed lock leaves the state the link sequence was in: 9 and 11 at 0,
// 10 at 0x301, and none of the final configuration.
class ZarvLink : public DrvTest {};

TEST_F(ZarvLink, FailedLockLeavesResetPulseState)
{
    ASSERT_EQ(DIO_open("zarv", XFER_REGFIFO, nullptr), 0x100);
    DeviceSlot slot = SlotFor(0x100, &g_DioOps);
    // Values other than 0 go in first, so the zeros found below must come from the command and not
    // from the reset at open.
    sim::PokeInd(kZarv, 9, 0x55);
    sim::PokeInd(kZarv, 11, 0x55);
    sim::ForceDir(kZarv, 0, 0, 0);
    int32_t up = 1;
    EXPECT_EQ(DIO_ctrl(&slot, ZARV_LINK, &up), DEVERR_TIMEOUT);
    EXPECT_EQ(sim::PeekInd(kZarv, 9), 0u);
    // Each attempt ends by writing kCfg10ResetOff, so that value is what stays when the attempts
    // run out.
    EXPECT_EQ(sim::PeekInd(kZarv, 10), 0x301u);
    EXPECT_EQ(sim::PeekInd(kZarv, 11), 0u);
}

// Both links through the device manager: down, up, connected, and a packet
// that "zarv" sends arrives at "zarv1" over the cross fibre.
TEST_F(ZarvLink, RealLinkCarriesAPacket)
{
    const int32_t h0 = DEV_open("zarv", XFER_REGFIFO);
    const int32_t h1 = DEV_open("zarv1", XFER_REGFIFO);
    ASSERT_EQ(h0, 1);
    ASSERT_EQ(h1, 2);
    int32_t v = 0;
    // Both ends start down, so that the results below depend only on the order of the calls that
    // follow.
    ASSERT_EQ(DEV_ctrl(h0, ZARV_LINK, &v), 0);
    ASSERT_EQ(DEV_ctrl(h1, ZARV_LINK, &v), 0);
    v = 1;
    // The far end is not enabled yet when "zarv" comes up first.
    EXPECT_EQ(DEV_ctrl(h0, ZARV_LINK, &v), DEVERR_TIMEOUT);
    // The order matters: "zarv" fails while its partner is down, "zarv1" then comes up, and "zarv"
    // needs a second ZARV_LINK to finish.
    ASSERT_EQ(DEV_ctrl(h1, ZARV_LINK, &v), 0);
    ASSERT_EQ(DEV_ctrl(h0, ZARV_LINK, &v), 0); // locked already: final configuration only
    // Starting at -1 makes sure that a state the command did not write cannot pass as connected.
    int32_t state0 = -1, state1 = -1;
    ASSERT_EQ(DEV_ctrl(h0, ZARV_LINK_STATE, &state0), 0);
    ASSERT_EQ(DEV_ctrl(h1, ZARV_LINK_STATE, &state1), 0);
    EXPECT_EQ(state0, 1);
    EXPECT_EQ(state1, 1);

    uint32_t addr = 16;
    ASSERT_EQ(DEV_ctrl(h0, ZARV_SET_PKG_ADDR, &addr), 0);
    ASSERT_EQ(DEV_ctrl(h1, ZARV_SET_PKG_ADDR, &addr), 0);

    uint32_t out[100];
    // Each word is different and none is 0, from 7 up to 0x63007, so a lost, shifted or unwritten
    // word shows.
    for (uint32_t j = 0; j < 100; ++j)
        out[j] = 0x1000u * j + 7;
    PkgRequest send{out, 100, 0, 10};
    ASSERT_EQ(DEV_ctrl(h0, ZARV_SEND_PKG, &send), 0);

    uint32_t in[128] = {};
    PkgRequest recv{in, 128, 0, 10};
    ASSERT_EQ(DEV_ctrl(h1, ZARV_RECV_PKG, &recv), 0);
    // The receiver offers 128 words and must report the 100 sent, not the size of its buffer.
    ASSERT_EQ(recv.received, 100u);
    for (uint32_t j = 0; j < 100; ++j)
        ASSERT_EQ(in[j], out[j]) << "word " << j;
    int32_t errors = -1;
    ASSERT_EQ(DEV_ctrl(h1, ZARV_LINK_ERRORS, &errors), 0);
    EXPECT_EQ(errors, 0);

    // Nothing else waits at "zarv1"; nothing came back to "zarv".
    recv = PkgRequest{in, 128, 0, 10};
    // An empty receiver answers with a timeout after its ten tries. That leaves the request as it
    // was, so the next call can use it again.
    EXPECT_EQ(DEV_ctrl(h1, ZARV_RECV_PKG, &recv), DEVERR_TIMEOUT);
    EXPECT_EQ(DEV_ctrl(h0, ZARV_RECV_PKG, &recv), DEVERR_TIMEOUT);
}

} // namespace

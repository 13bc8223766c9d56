// Registers, handles, services and faults of the simulated library.
#include "simtest.h"

#include <cstring>

using namespace simtest;

namespace {

// Checks the simulated library from its registers up: reads and writes through Dev, then the
// board, service and capture calls, then injected faults and the clock. Each test resets the board
// before it opens a handle, and the handles, captures and faults it makes build on one another, so
// the order of calls within a test matters. Output variables are often preset to a value other
// than the expected one, which shows that the call really wrote them.
struct RegCase {
    uint32_t trd;
    uint32_t reg;
    uint32_t want;
};

TEST(Regs, IdentificationOfMainAndUnits)
{
    sim::Reset();
    Dev d;
    d.Open();
    // Two units can share the value of register 0x100, as TRDs 3 and 6 do with 0x2E; 0x107 then
    // tells them apart. TRDs 8, 9 and 15 have no unit and read 0.
    const RegCase cases[] = {
        {0, 0x10A, 0x0203}, {0, 0x10B, 0x1A52}, {0, 0x114, 0x0C17}, {0, 0x10, 0x1000},
        {1, 0x100, 0x34},   {1, 0x107, 1},      {2, 0x100, 0x35},   {3, 0x100, 0x2E},
        {4, 0x107, 2},      {6, 0x100, 0x2E},   {6, 0x107, 2},      {7, 0x100, 3},
        {1, 0x104, 1024},   {3, 0x105, 32},     {3, 0x102, 0x0201}, {8, 0x100, 0},
        {15, 0x107, 0},     {9, 0x104, 0},
    };
    for (const RegCase& c : cases) {
        // std::hex comes after the TRD, so the TRD prints in decimal and the register in
        // hexadecimal.
        SCOPED_TRACE(testing::Message() << c.trd << ":" << std::hex << c.reg);
        EXPECT_EQ(d.Ri(c.trd, c.reg), c.want);
    }
}

TEST(Regs, UnitWithoutTrdReadsZeroAndIgnoresWrites)
{
    sim::Reset();
    Dev d;
    d.Open();
    // Written with a value other than 0 first, so that the zeros read below show the writes were
    // dropped.
    d.Wi(9, 5, 77);
    d.Wd(9, 3, 77);
    EXPECT_EQ(d.Ri(9, 5), 0u);
    EXPECT_EQ(d.Rd(9, 3), 0u);
    EXPECT_EQ(d.Rd(9, 0), 0u);
}

TEST(Regs, BadAccessesAreTracedAndAnswered)
{
    sim::Reset();
    Dev d;
    d.Open();
    sim::TraceOn(true);
    EXPECT_EQ(d.Ri(16, 0x100), 0u);   // no such TRD
    EXPECT_EQ(d.Rd(3, 7), 0u);        // no such direct register
    d.Wi(3, 0x100, 5);                // read-only
    EXPECT_EQ(d.Ri(3, 0x100), 0x2Eu);
    EXPECT_EQ(d.Rd(1, 1), 0u);        // empty input FIFO
    RegRequest q{3, 1, 0, nullptr, 8}; // block without a buffer
    VOK_ctrl(d.reg, 0, REG_READ_DIR_BLOCK, &q);
    std::vector<sim::Access> t = sim::RegTrace();
    ASSERT_EQ(t.size(), 6u);
    // One flag for each access above, in order. Only the fourth is good: the plain read that shows
    // the refused write changed nothing.
    const bool bad[] = {true, true, true, false, true, true};
    for (size_t i = 0; i < t.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(t[i].bad, bad[i]);
    }
    // Made after the trace was copied, so it is not among the six.
    EXPECT_LT(VOK_ctrl(d.reg, 0, REG_READ_DIR, nullptr), 0);
}

TEST(Regs, MainIsBusyForThreeStatusReadsAfterRegister14)
{
    sim::Reset();
    Dev d;
    d.Open();
    EXPECT_EQ(d.Rd(0, 0) & 1, 1u);
    d.Wd(0, 2, 14);
    d.Wi(0, 14, 0x8FF);
    // An indirect read, so it uses up none of the three busy status reads counted below.
    EXPECT_EQ(d.Ri(0, 14), 0x8FFu);
    int busy = 0;
    // Bit 0 clear means busy: three reads find it clear and the fourth ends the loop. The limit of
    // 100 turns a board that stays busy into a failure instead of a hang.
    while (!(d.Rd(0, 0) & 1) && busy < 100)
        busy++;
    EXPECT_EQ(busy, 3);
}

TEST(Regs, ControlBitOneEmptiesTheFifo)
{
    sim::Reset();
    Dev d;
    d.Open();
    uint32_t words[4] = {1, 2, 3, 4};
    RegRequest q{kOut0, 1, 0, words, 16};
    VOK_ctrl(d.reg, 0, REG_WRITE_DIR_BLOCK, &q);
    EXPECT_EQ(d.Rd(kOut0, 0) & 0x2, 0x2u); // the words wait: the unit does not run
    // Bit 1 is set and then cleared again, so the unit is not left with the bit on when its status
    // is read.
    d.Wi(kOut0, 0, 2);
    d.Wi(kOut0, 0, 0);
    EXPECT_EQ(d.Rd(kOut0, 0) & 0x12, 0x10u);
}

TEST(Regs, PeekPokeAndForce)
{
    sim::Reset();
    Dev d;
    d.Open();
    sim::PokeInd(kX0, 0x216, 0x12345);
    EXPECT_EQ(d.Ri(kX0, 0x216), 0x12345u);
    EXPECT_EQ(sim::PeekInd(kX0, 0x216), 0x12345u);
    sim::PokeInd(kIn0, 0x104, 8);
    EXPECT_EQ(d.Ri(kIn0, 0x104), 8u);
    sim::ForceDir(kX0, 0, 0xFFFFFFFF, 0x8000);
    EXPECT_EQ(d.Rd(kX0, 0) & 0x8000, 0x8000u);
    EXPECT_EQ(sim::PeekDir(kX0, 0) & 0x8000, 0u); // Peek shows the model
    // A poke changes the model, while a force changes only what a read returns. Here the mask 0
    // drops the model's 0x0203 and the last argument supplies 0x0305; ClearForces brings 0x0203
    // back.
    sim::ForceInd(0, 0x10A, 0, 0x0305);
    EXPECT_EQ(d.Ri(0, 0x10A), 0x0305u);
    sim::ClearForces();
    EXPECT_EQ(d.Rd(kX0, 0) & 0x8000, 0u);
    EXPECT_EQ(d.Ri(0, 0x10A), 0x0203u);
}

TEST(Board, InformationListsAndLoadedLogic)
{
    sim::BoardDesc desc;
    desc.boards = 2;
    desc.boardNumber = 7;
    sim::Reset(desc);
    int32_t lids[32] = {};
    int32_t count = -1;
    EXPECT_EQ(VOK_lidList(lids, 32, &count), 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(lids[0], 1);
    EXPECT_EQ(lids[1], 2);
    uint8_t info[kVokInfoBytes];
    ASSERT_EQ(VOK_getInfo(2, info), 0);
    uint32_t number;
    // Copied bytewise, as the number lies in a byte buffer that need not be aligned for a
    // uint32_t. Boards number upwards from boardNumber, so the second one has 7 + 1 = 8.
    std::memcpy(&number, info + kVokInfoBoardNumberOffset, 4);
    EXPECT_EQ(number, 8u);
    EXPECT_LT(VOK_getInfo(3, info), 0);
    int32_t b = VOK_open(1, 1, 0);
    int32_t state = 0;
    EXPECT_EQ(VOK_puState(b, kVokPuLogic, &state), 0);
    EXPECT_EQ(state, kVokPuLoaded);

    desc.fpgaLoaded = false;
    sim::Reset(desc);
    b = VOK_open(1, 1, 0);
    // Neither of the two expected answers, so a call that wrote nothing would show.
    state = 5;
    VOK_puState(b, kVokPuLogic, &state);
    EXPECT_EQ(state, 0);

    desc.boards = 0;
    sim::Reset(desc);
    count = -1;
    VOK_lidList(lids, 32, &count);
    EXPECT_EQ(count, 0);
    EXPECT_LT(VOK_open(1, 1, 0), 0);
}

TEST(Board, EveryOpenIsANewHandle)
{
    sim::Reset();
    std::vector<int32_t> handles;
    for (int i = 0; i < 64; i++) {
        int32_t h = VOK_open(1, 1, 0);
        ASSERT_GT(h, 0);
        // All earlier handles are still open here, so the check covers handles in use at the same
        // time.
        for (int32_t o : handles)
            ASSERT_NE(o, h);
        handles.push_back(h);
    }
    EXPECT_EQ(VOK_close(handles[3]), 0);
    EXPECT_LT(VOK_close(handles[3]), 0);
    int32_t word = 1;
    EXPECT_LT(VOK_capture(handles[3], 0, &word, "REG0", 10), 0);
}

// A positive handle does not prove ownership: the capture's word does, 0 for the owner and
// anything else when the stream is already taken. The second handle must still be released, and
// doing so leaves the owner's capture alone.
TEST(Board, ServiceListAndStreamCaptureRules)
{
    sim::Reset();
    int32_t a = VOK_open(1, 1, 0);
    int32_t b = VOK_open(1, 1, 0);
    ServiceEntry list[32];
    int32_t count = 0;
    ASSERT_EQ(VOK_serviceList(a, 1, list, 32, &count), 0);
    ASSERT_EQ(count, 5);
    EXPECT_STREQ(list[0].name, "REG0");
    EXPECT_EQ(list[0].attributes, 0x1u);
    for (int i = 1; i < 5; i++) {
        EXPECT_EQ(std::string(list[i].name), "STREAM" + std::to_string(i - 1));
        EXPECT_EQ(list[i].attributes, 0x10Cu);
    }
    int32_t word = 0;
    int32_t own = VOK_capture(a, 1, &word, "STREAM0", 0);
    ASSERT_GT(own, 0);
    EXPECT_EQ(word, 0);
    word = 0;
    int32_t other = VOK_capture(b, 1, &word, "STREAM0", 0);
    ASSERT_GT(other, 0);
    EXPECT_NE(word, 0);
    VokStreamState st{};
    EXPECT_LT(VOK_ctrl(other, 0, STREAM_STATE, &st), 0); // unusable
    EXPECT_EQ(VOK_release(other, 0), 0);
    EXPECT_EQ(VOK_ctrl(own, 0, STREAM_STATE, &st), 0); // the owner keeps it
    word = 0;
    int32_t again = VOK_capture(b, 1, &word, "STREAM0", 0);
    EXPECT_NE(word, 0);
    VOK_release(again, 0);
    EXPECT_EQ(VOK_close(a), 0); // closing the owner's board frees the capture
    word = 0;
    EXPECT_GT(VOK_capture(b, 1, &word, "STREAM0", 0), 0);
    EXPECT_EQ(word, 0);
    EXPECT_LT(VOK_capture(b, 1, &word, "NOSUCH", 0), 0);
}

struct FaultCase {
    const char* name;
    sim::Fault fault;
    int calls;           // calls made
    int32_t wantLast;    // result of the last call
};

// Builds a fault that lets skip matching calls pass, then strikes times calls, or every further
// one when times is -1. The model does not act on a struck call, because skipModel keeps its
// default.
sim::Fault MakeFault(sim::Fn fn, uint32_t code, int skip, int times, int32_t result)
{
    sim::Fault f;
    f.fn = fn;
    f.code = code;
    f.skip = skip;
    f.times = times;
    f.setResult = true;
    f.result = result;
    return f;
}

TEST(Faults, CountdownPicksTheNthCall)
{
    sim::Reset();
    // The 33rd open fails.
    sim::InjectFault(MakeFault(sim::Fn::Open, 0, 32, 1, -1));
    // With skip 32 these opens pass untouched, and the next one is the 33rd.
    for (int i = 0; i < 32; i++)
        ASSERT_GT(VOK_open(1, 1, 0), 0);
    EXPECT_EQ(VOK_open(1, 1, 0), -1);
    EXPECT_GT(VOK_open(1, 1, 0), 0); // times 1: only the one

    sim::Reset();
    int32_t b = VOK_open(1, 1, 0);
    sim::Fault cap = MakeFault(sim::Fn::Capture, 0, 0, 1, 0);
    cap.setWord = true;
    cap.word = 3;
    sim::InjectFault(cap);
    int32_t word = 0;
    EXPECT_EQ(VOK_capture(b, 1, &word, "STREAM0", 0), 0);
    EXPECT_EQ(word, 3);
    word = 0;
    int32_t s = VOK_capture(b, 1, &word, "STREAM0", 0);
    EXPECT_GT(s, 0); // the faulted call did not capture
    EXPECT_EQ(word, 0);

    // WAIT_END answering bit 16 only, every time; other codes untouched.
    sim::InjectFault(MakeFault(sim::Fn::Ctrl, STREAM_WAIT_END, 0, -1, 0x10000));
    VokStreamWait w{5};
    EXPECT_EQ(VOK_ctrl(s, 0, STREAM_WAIT_END, &w), 0x10000);
    EXPECT_EQ(VOK_ctrl(s, 0, STREAM_WAIT_END, &w), 0x10000);
    VokStreamState st{};
    EXPECT_EQ(VOK_ctrl(s, 0, STREAM_STATE, &st), 0);

    // A reported state, the model acting as well.
    sim::Fault state;
    // Only the code is set here, and times keeps its default, which strikes once: the first call
    // reports the ended state, the second the model's 0.
    state.code = STREAM_STATE;
    state.setState = true;
    state.state = kVokStreamEnded;
    state.skipModel = false;
    sim::InjectFault(state);
    EXPECT_EQ(VOK_ctrl(s, 0, STREAM_STATE, &st), 0);
    EXPECT_EQ(st.state, kVokStreamEnded);
    EXPECT_EQ(VOK_ctrl(s, 0, STREAM_STATE, &st), 0);
    EXPECT_EQ(st.state, 0u);

    sim::Fault pu;
    pu.fn = sim::Fn::PuState;
    pu.setLoaded = true;
    pu.loaded = 0;
    pu.skipModel = false;
    sim::InjectFault(pu);
    int32_t loaded = 1;
    EXPECT_EQ(VOK_puState(b, kVokPuLogic, &loaded), 0);
    EXPECT_EQ(loaded, 0);

    sim::Fault cnt;
    cnt.fn = sim::Fn::ServiceList;
    cnt.setCount = true;
    cnt.count = 0;
    // The model fills in its list and count first, then the fault puts 0 over the count; the next
    // call gives the model's 5 again.
    cnt.skipModel = false;
    sim::InjectFault(cnt);
    ServiceEntry list[32];
    int32_t count = -1;
    VOK_serviceList(b, 1, list, 32, &count);
    EXPECT_EQ(count, 0);
    VOK_serviceList(b, 1, list, 32, &count);
    EXPECT_EQ(count, 5);
    // The WAIT_END fault has no end of its own and would go on answering 0x10000; without it the
    // model's answer comes through.
    sim::ClearFaults();
    EXPECT_EQ(VOK_ctrl(s, 0, STREAM_WAIT_END, &w), -1); // never started
}

TEST(Clock, EveryCallCostsBusTime)
{
    sim::Reset();
    Dev d;
    d.Open();
    uint64_t t0 = sim::Now();
    for (int i = 0; i < 10; i++)
        d.Ri(3, 0x100);
    // Ten reads at 1000 ns each.
    EXPECT_EQ(sim::Now() - t0, 10000u);
    sim::Step(5000);
    EXPECT_EQ(sim::Now() - t0, 15000u);
    sim::TraceOn(true);
    d.Rd(3, 0);
    // A call is stamped with the clock before its own cost is added: 10000 for the reads and 5000
    // for the step.
    EXPECT_EQ(sim::Trace().at(0).timeNs, t0 + 15000);
}

} // namespace

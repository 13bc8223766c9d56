// Packets and FIFO blocks across the fibre, DMA streams and interrupts.
#include "simtest.h"

#include "platform/event.h"

#include <atomic>
#include <thread>

using namespace simtest;

namespace {

struct PathCase {
    const char* name;
    sim::Topology topology;
    uint32_t fromX, toX;     // transceivers (packets)
    uint32_t fromOut, toIn;  // stream units (blocks)
    // Index into the ledger's pkg and block counters. It has to be 0 or 1, because the packet test
    // takes 1 - fromChannel as the other direction.
    int fromChannel;
};

// The channel follows the sending side: kX0 and kOut0 count on 0, kX1 and kOut1 on 1. With the
// self topology a transceiver receives its own packets, so from and to name the same end.
const PathCase kPaths[] = {
    {"cross 0 to 1", sim::Topology::Cross, kX0, kX1, kOut0, kIn1, 0},
    {"cross 1 to 0", sim::Topology::Cross, kX1, kX0, kOut1, kIn0, 1},
    {"self 0", sim::Topology::Self, kX0, kX0, kOut0, kIn0, 0},
    {"self 1", sim::Topology::Self, kX1, kX1, kOut1, kIn1, 1},
};

class Path : public ::testing::TestWithParam<PathCase> {
protected:
    // Both links are taken down and brought up again. The first two LinkUp results are not
    // checked, since the first runs while the other end is still down; the sender's link must be
    // up once both have been tried.
    void SetUp() override
    {
        sim::BoardDesc desc;
        desc.topology = GetParam().topology;
        sim::Reset(desc);
        d.Open();
        LinkDown(d, kX0);
        LinkDown(d, kX1);
        LinkUp(d, kX0);
        LinkUp(d, kX1);
        ASSERT_EQ(LinkUp(d, GetParam().fromX), 0);
        for (uint32_t x : {kX0, kX1}) {
            // Both ends get the same address. With different ones the packet is not kept, as
            // PacketWithAnotherAddressIsNotKept shows.
            d.Wi(x, 0x10, 16);
            d.Wi(x, 0x11, 0);
            d.Wi(x, 0x15, 64);
            d.Wi(x, 0x16, 0);
        }
    }
    Dev d;
};

TEST_P(Path, PacketsArriveInOrderAtTheFarEnd)
{
    const PathCase& c = GetParam();
    // All three are sent before the first is read, so the far end has to queue them and keep their
    // order.
    for (uint32_t seq = 0; seq < 3; seq++)
        ASSERT_TRUE(d.Send(c.fromX, Block(seq, 100)));
    for (uint32_t seq = 0; seq < 3; seq++) {
        SCOPED_TRACE(seq);
        // The low byte is the length in words of the packet at the front. Reading it does not take
        // away a packet that has words: Recv still gets all 100.
        EXPECT_EQ(d.Ri(c.toX, 0x214) & 0xFF, 100u);
        std::vector<uint32_t> got;
        ASSERT_TRUE(d.Recv(c.toX, &got));
        EXPECT_EQ(got, Block(seq, 100));
    }
    std::vector<uint32_t> none;
    EXPECT_FALSE(d.Recv(c.toX, &none));
    sim::Ledger l = sim::GetLedger();
    EXPECT_EQ(l.pkg[c.fromChannel].sent, 3u);
    EXPECT_EQ(l.pkg[c.fromChannel].delivered, 3u);
    EXPECT_EQ(l.pkg[1 - c.fromChannel].sent, 0u);
}

// Sends one user block of 32 words, 128 bytes, from memory through the output unit, over the fibre
// and the far input unit into memory again.
TEST_P(Path, DmaBlockFromOutputUnitToFarInputUnit)
{
    const PathCase& c = GetParam();
    Dev in, out; // one board handle each, as two devices
    in.Open();
    out.Open();
    int32_t word = 0;
    int32_t sIn = VOK_capture(in.board, 1, &word, "STREAM0", 0);
    ASSERT_EQ(word, 0);
    int32_t sOut = VOK_capture(out.board, 1, &word, "STREAM1", 0);
    ASSERT_EQ(word, 0);

    std::vector<uint32_t> rx(32, 0), tx = Block(7, 32);
    void* rxArr[1] = {rx.data()};
    void* txArr[1] = {tx.data()};
    VokStreamAlloc aIn{kVokDirIn, kVokKindUserBlocks, 1, 128, rxArr, nullptr};
    VokStreamAlloc aOut{kVokDirOut, kVokKindUserBlocks, 1, 128, txArr, nullptr};
    VokStreamSource srcIn{c.toIn}, srcOut{c.fromOut};
    VokStreamStart once{0};
    ASSERT_EQ(VOK_ctrl(sIn, 0, STREAM_ALLOC, &aIn), 0);
    ASSERT_EQ(VOK_ctrl(sIn, 0, STREAM_SET_SOURCE, &srcIn), 0);
    // The receiving stream and its unit run before the sending side is set up, so the block finds
    // a receiver when it arrives.
    ASSERT_EQ(VOK_ctrl(sIn, 0, STREAM_START, &once), 0);
    d.Start(c.toIn);
    ASSERT_EQ(VOK_ctrl(sOut, 0, STREAM_ALLOC, &aOut), 0);
    ASSERT_EQ(VOK_ctrl(sOut, 0, STREAM_SET_SOURCE, &srcOut), 0);
    ASSERT_EQ(VOK_ctrl(sOut, 0, STREAM_START, &once), 0);
    // Was passed in as nullptr; the allocation fills in the address of the status words read
    // below.
    ASSERT_NE(aOut.status, nullptr);
    d.Start(c.fromOut);

    VokStreamState st{};
    // There is no wait on the sending side: one state query after the unit's start already finds
    // the block done. Status words 0 and 3 must agree with blocksDone and state.
    VOK_ctrl(sOut, 0, STREAM_STATE, &st);
    EXPECT_EQ(st.state, kVokStreamEnded);
    EXPECT_EQ(st.blocksDone, 1u);
    EXPECT_EQ(aOut.status[0], 1u);
    EXPECT_EQ(aOut.status[3], kVokStreamEnded);
    VokStreamWait w{10};
    EXPECT_EQ(VOK_ctrl(sIn, 0, STREAM_WAIT_END, &w), 0);
    EXPECT_EQ(rx, tx);
    sim::Ledger l = sim::GetLedger();
    EXPECT_EQ(l.block[c.fromChannel].sent, 1u);
    EXPECT_EQ(l.block[c.fromChannel].delivered, 1u);
    VOK_ctrl(sOut, 0, STREAM_STOP, nullptr);
    EXPECT_EQ(VOK_ctrl(sOut, 0, STREAM_FREE, nullptr), 0);
}

INSTANTIATE_TEST_SUITE_P(Topologies, Path, ::testing::ValuesIn(kPaths), CaseName<PathCase>);

class Cross : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim::Reset();
        d.Open();
        BothLinksUp(d, kX0, d, kX1);
    }
    Dev d;
};

TEST_F(Cross, PacketWithAnotherAddressIsNotKept)
{
    d.Wi(kX0, 0x10, 16);
    // The sender has address 16 and the receiver 17. The ledger counts the packet as sent and as
    // lost.
    d.Wi(kX1, 0x10, 17);
    ASSERT_TRUE(d.Send(kX0, Block(0, 100)));
    std::vector<uint32_t> got;
    EXPECT_FALSE(d.Recv(kX1, &got));
    sim::Ledger l = sim::GetLedger();
    EXPECT_EQ(l.pkg[0].sent, 1u);
    EXPECT_EQ(l.pkg[0].lost, 1u);
}

TEST_F(Cross, ReceiveQueueHoldsSixteenPackets)
{
    // Two more than the queue holds. Packets 0 to 15 are kept and the newest, 16 and 17, are lost,
    // so a full queue drops arrivals and not what it already has.
    for (uint32_t seq = 0; seq < 18; seq++)
        ASSERT_TRUE(d.Send(kX0, Block(seq, 10)));
    std::vector<uint32_t> got;
    for (uint32_t seq = 0; seq < 16; seq++) {
        ASSERT_TRUE(d.Recv(kX1, &got));
        EXPECT_EQ(got[1], seq);
    }
    EXPECT_FALSE(d.Recv(kX1, &got));
    sim::Ledger l = sim::GetLedger();
    EXPECT_EQ(l.pkg[0].delivered, 16u);
    EXPECT_EQ(l.pkg[0].lost, 2u);
}

// Writing register 0x12 announces a packet's length in words. Length 0 completes it at once;
// length 2 keeps bit 0x2 of the sender's register 0 clear until two words have gone into register
// 1.
TEST_F(Cross, EmptyPacketAndTransmitterBusyWhileAssembling)
{
    d.Wi(kX0, 0x12, 0); // leaves at once
    EXPECT_EQ(d.Rd(kX1, 0) & 0x10, 0x10u);
    EXPECT_EQ(d.Ri(kX1, 0x214), 0u); // length 0: taken away
    EXPECT_EQ(d.Rd(kX1, 0) & 0x10, 0u);
    d.Wi(kX0, 0x12, 2);
    EXPECT_EQ(d.Rd(kX0, 0) & 0x2, 0u);
    d.Wd(kX0, 1, 5);
    d.Wd(kX0, 1, 6);
    EXPECT_EQ(d.Rd(kX0, 0) & 0x2, 0x2u);
    std::vector<uint32_t> got;
    ASSERT_TRUE(d.Recv(kX1, &got));
    EXPECT_EQ(got, (std::vector<uint32_t>{5, 6}));
}

TEST_F(Cross, StoppedInputUnitMovesNothingAndTheWaitTimesOut)
{
    OneBlockIn in;
    d.StartOneBlockIn(&in, "STREAM0", kIn0);
    const int32_t s = in.handle;
    // 32 words wait in the input unit's FIFO, but the unit is not started.
    uint32_t words[32];
    for (uint32_t i = 0; i < 32; i++)
        words[i] = i;
    d.Wi(kX0, 0x15, 0);
    d.Wi(kX1, 0x15, 0);
    d.Start(kOut1);
    // 128 bytes are the 32 words above, exactly the one block the stream waits for.
    RegRequest q{kOut1, 1, 0, words, 128};
    VOK_ctrl(d.reg, 0, REG_WRITE_DIR_BLOCK, &q);
    d.Rd(kIn0, 0);
    EXPECT_EQ(d.Rd(kIn0, 0) & 0x2, 0x2u);
    // Simulated time in nanoseconds: 5 ms are 5000000, and the call itself adds 2000.
    uint64_t t0 = sim::Now();
    VokStreamWait w{5};
    EXPECT_EQ(static_cast<uint32_t>(VOK_ctrl(s, 0, STREAM_WAIT_END, &w)), 0x80000102u);
    EXPECT_EQ(sim::Now() - t0, 5000000u + 2000u); // the wait and the call's cost
    // The timeout did not end the stream. Once the unit runs, the words waiting in its FIFO move,
    // and the same stream finishes without a new STREAM_START.
    d.Start(kIn0);
    w.timeoutMs = 1;
    EXPECT_EQ(VOK_ctrl(s, 0, STREAM_WAIT_END, &w), 0);
    EXPECT_EQ(in.rx[31], 31u);
}

TEST_F(Cross, CyclicLibraryBlocksRaiseTheInterrupt)
{
    int32_t word = 0;
    int32_t s = VOK_capture(d.board, 1, &word, "STREAM2", 0);
    void* arr[4] = {};
    // Four blocks of 16 bytes, so each holds the four words of one write below. The library
    // supplies the memory and puts its addresses into arr.
    VokStreamAlloc a{kVokDirIn, kVokKindLibraryBlocks, 4, 16, arr, nullptr};
    ASSERT_EQ(VOK_ctrl(s, 1, STREAM_ALLOC, &a), 0);
    for (void* p : arr)
        ASSERT_NE(p, nullptr);
    VokStreamSource src{kIn1};
    VokStreamStart cyc{1};
    VOK_ctrl(s, 0, STREAM_SET_SOURCE, &src);
    VOK_ctrl(s, 1, STREAM_START, &cyc);
    PlatEvent ev = PlatEventCreate();
    VokIrqRequest irq{kIn1, 0, 0, ev};
    EXPECT_GT(VOK_ctrl(d.reg, 0, REG_IRQ_ENABLE, &irq), 0);
    d.Start(kIn1);
    d.Start(kOut0);
    // Enabling the interrupt and starting both units must not signal the event; a timeout of 0
    // only looks.
    EXPECT_EQ(PlatEventWait(ev, 0), kPlatWaitTimeout);
    // Six blocks go into a ring of four, block b into ring block b % 4: 4 overwrites 0 and 5
    // overwrites 1, while 2 and 3 stay. blocksDone goes on counting to 6 and does not wrap.
    for (uint32_t b = 0; b < 6; b++) {
        uint32_t words[4] = {0x44556677, b, 100 + b, 200 + b};
        RegRequest q{kOut0, 1, 0, words, 16};
        VOK_ctrl(d.reg, 0, REG_WRITE_DIR_BLOCK, &q);
    }
    VokStreamState st{};
    st.worker = 1; // polled as the worker polls it
    VOK_ctrl(s, 1, STREAM_STATE, &st);
    EXPECT_EQ(st.blocksDone, 6u);
    EXPECT_EQ(st.state, kVokStreamRunning);
    EXPECT_EQ(static_cast<uint32_t*>(arr[1])[1], 5u); // block 5 went into ring block 1
    EXPECT_EQ(static_cast<uint32_t*>(arr[2])[1], 2u);
    EXPECT_EQ(PlatEventWait(ev, 0), kPlatWaitSignalled);
    // Disabled before the event is closed, because the enabled interrupt was given this event to
    // signal.
    VOK_ctrl(d.reg, 0, REG_IRQ_DISABLE, &irq);
    PlatEventClose(ev);
    VOK_ctrl(s, 1, STREAM_STOP, nullptr);
    VOK_ctrl(s, 1, STREAM_STATE, &st);
    EXPECT_EQ(st.state, kVokStreamEnded);
}

} // namespace

namespace {

// A worker thread polls a stream while the main thread drives registers.
TEST(Threads, WorkerPollsWhileTheMainThreadWorks)
{
    sim::Reset();
    Dev d;
    d.Open();
    BothLinksUp(d, kX0, d, kX1);
    int32_t word = 0;
    int32_t s = VOK_capture(d.board, 1, &word, "STREAM0", 0);
    void* arr[16] = {};
    VokStreamAlloc a{kVokDirIn, kVokKindLibraryBlocks, 16, 16, arr, nullptr};
    VOK_ctrl(s, 1, STREAM_ALLOC, &a);
    VokStreamSource src{kIn1};
    VokStreamStart cyc{1};
    VOK_ctrl(s, 0, STREAM_SET_SOURCE, &src);
    VOK_ctrl(s, 1, STREAM_START, &cyc);
    d.Start(kIn1);
    d.Start(kOut0);
    std::atomic<uint32_t> seen{0};
    // Starts after STREAM_START, since the loop ends at the first poll that does not find the
    // stream running.
    std::thread worker([&] {
        VokStreamState st{};
        do {
            st.worker = 1;
            VOK_ctrl(s, 1, STREAM_STATE, &st);
            // Stored after every poll, including the last one that finds the stream stopped, so
            // the final value covers all blocks.
            seen = st.blocksDone;
        } while (st.state == kVokStreamRunning);
    });
    // 40 blocks pass through a ring of 16, and the register read after each write makes both
    // threads call the library at the same time.
    for (uint32_t b = 0; b < 40; b++) {
        uint32_t words[4] = {1, b, 2, 3};
        RegRequest q{kOut0, 1, 0, words, 16};
        VOK_ctrl(d.reg, 0, REG_WRITE_DIR_BLOCK, &q);
        d.Rd(kX0, 0);
    }
    // Has to come before join: the worker leaves its loop only when the stream is no longer
    // running.
    VOK_ctrl(s, 1, STREAM_STOP, nullptr);
    worker.join();
    EXPECT_EQ(seen.load(), 40u);
}

} // namespace

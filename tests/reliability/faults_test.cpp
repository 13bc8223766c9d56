// Faults at every step of the run, and units that never answer, as one table
// of scenarios on the simulated board. Each scenario runs the utility's own
// run sequence in-process and checks how it ended: the error line, "break",
// or the traffic going on with the counts the fault leaves.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "board/board.h"
#include "board/vok.h"
#include "boardsim/sim.h"
#include "runner.h"

namespace {

constexpr int kTrdZarv0 = sim::kDefaultXcvr0; // channel 0 transceiver
constexpr int kTrdZarv1 = sim::kDefaultXcvr1; // channel 1 transceiver
constexpr uint32_t kStatusTxReady = 0x2;
constexpr uint32_t kStatusRxWaiting = 0x10;
constexpr uint32_t kStatusLocked = 0x8000;
constexpr uint32_t kIndConnected = 0x210;
constexpr uint32_t kIndRxLength = 0x214;
constexpr int kCycles = 21;      // cycles of one traffic pass
constexpr int kRxQueue = 16;     // packets a transceiver holds
constexpr int kLockAttempts = 102; // reset pulses of one bring-up that never locks
constexpr int kConnectReads = 8194; // reads of 0x210 of one bring-up that never connects

int CountRegAccess(uint32_t code, int trd, uint32_t reg, bool anyVal, uint32_t val = 0)
{
    int n = 0;
    for (const sim::Access& a : sim::RegTrace())
        if (a.code == code && a.trd == trd && a.reg == reg && (anyVal || a.val == val))
            ++n;
    return n;
}

int CountFn(sim::Fn fn)
{
    int n = 0;
    for (const sim::Access& a : sim::Trace())
        if (a.fn == fn)
            ++n;
    return n;
}

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The traffic moved on every stream but the ones a check names.
void ExpectPacketsFlow(const RunResult& r)
{
    for (int ch = 0; ch < 2; ++ch) {
        SCOPED_TRACE(ch);
        EXPECT_EQ(r.last[ch].pkgOut, kCycles * r.passes);
        EXPECT_EQ(r.last[ch].pkgOk, kCycles * r.passes);
        EXPECT_EQ(r.last[ch].pkgError, 0);
    }
}
void ExpectFifoFlows(const RunResult& r)
{
    EXPECT_EQ(r.last[1].fifoOut, kCycles * r.passes);
    EXPECT_EQ(r.last[0].fifoOk, kCycles * r.passes);
    EXPECT_EQ(r.last[0].fifoError, 0);
}
void ExpectNoFifo(const RunResult& r)
{
    for (int ch = 0; ch < 2; ++ch) {
        SCOPED_TRACE(ch);
        EXPECT_EQ(r.last[ch].fifoOut, 0);
        EXPECT_EQ(r.last[ch].fifoOk, 0);
        EXPECT_EQ(r.last[ch].fifoError, 0);
    }
    sim::Ledger l = sim::GetLedger();
    EXPECT_EQ(l.block[0].sent + l.block[1].sent, 0u) << "no FIFO block crossed the fibre";
}

struct FaultCase {
    const char* name;
    void (*board)(sim::BoardDesc& desc); // the board of the scenario (null: default)
    void (*arm)();                       // faults and forces after the reset (null: none)
    PollHook hook;                       // per-pass action (null: none)
    int escAt;                           // key poll that finds ESC (-1: none)
    RunEnd end;
    const char* tail;                    // the output ends with this text (null: any)
    void (*check)(const RunResult& r);   // what the fault leaves (null: nothing more)
};

const FaultCase kFaults[] = {
    // --- the opens ---------------------------------------------------------
    {"VOK_open fails",
     nullptr,
     [] {
         sim::Fault f;
         f.fn = sim::Fn::Open;
         f.times = -1;
         f.setResult = true;
         f.result = -1;
         sim::InjectFault(f);
     },
     nullptr, -1, RunEnd::OpenError, "*** ERROR open device \"diovout\".\n",
     [](const RunResult& r) {
         EXPECT_EQ(r.text, "*** ERROR open device \"diovout\".\n");
     }},
    {"VOK_open fails for the fifth device",
     nullptr,
     [] {
         sim::Fault f;
         f.fn = sim::Fn::Open;
         f.skip = 4;
         f.setResult = true;
         f.result = -1;
         sim::InjectFault(f);
     },
     nullptr, -1, RunEnd::OpenError, "*** ERROR open device \"zarv\".\n",
     [](const RunResult& r) {
         EXPECT_EQ(r.text, "*** ERROR open device \"zarv\".\n");
         int open = 0;
         for (const BoardSlot& s : g_BoardSlots)
             open += s.inUse;
         EXPECT_EQ(open, 4) << "the four devices opened before stay open";
     }},
    {"REG0 not captured",
     nullptr,
     [] {
         sim::Fault f;
         f.fn = sim::Fn::Capture;
         f.times = -1;
         f.setResult = true;
         f.result = -1;
         sim::InjectFault(f);
         sim::TraceOn(true);
     },
     nullptr, -1, RunEnd::OpenError, "*** ERROR open device \"diovout\".\n",
     [](const RunResult& r) {
         EXPECT_EQ(r.text, "*** ERROR open device \"diovout\".\n");
         EXPECT_EQ(CountFn(sim::Fn::Open), 1);
         EXPECT_EQ(CountFn(sim::Fn::Close), 1) << "the board is closed again";
         for (const BoardSlot& s : g_BoardSlots) {
             EXPECT_EQ(s.inUse, 0);
         }
     }},
    {"REG0 refused to the third device only",
     nullptr,
     [] {
         sim::Fault f;
         f.fn = sim::Fn::Capture;
         f.skip = 2;
         f.setResult = true;
         f.result = -1;
         sim::InjectFault(f);
     },
     nullptr, -1, RunEnd::OpenError, "*** ERROR open device \"diovout1\".\n", nullptr},

    // --- the stream path ---------------------------------------------------
    // Without a stream service every DMA collect answers -1, which the loop
    // takes as an ended transfer: one FIFO block out and one in per cycle,
    // each received "block" (the untouched buffer) an error. Nothing crosses
    // the fibre, and the report shows the failure.
    {"no stream service",
     [](sim::BoardDesc& desc) { desc.services = {{"REG0", 0x1}}; },
     nullptr, nullptr, 3, RunEnd::Esc, nullptr,
     [](const RunResult& r) {
         ExpectPacketsFlow(r);
         EXPECT_EQ(r.last[1].fifoOut, 3 * kCycles);
         EXPECT_EQ(r.last[0].fifoOk, 0);
         EXPECT_EQ(r.last[0].fifoError, 3 * kCycles);
         sim::Ledger l = sim::GetLedger();
         EXPECT_EQ(l.block[0].sent + l.block[1].sent, 0u);
         EXPECT_TRUE(Has(r.text, "\nFIFO BLOCK ERROR: 63\nFIFO WORD  ERROR: "));
     }},
    // The library reports every stream running and every wait run out: the
    // start behind the "running" transfer gives up within its bound, the
    // collects return 0, and the packets go on.
    {"a stream that never ends",
     nullptr,
     [] {
         sim::Fault st = CtrlFaultAlways(STREAM_STATE);
         st.setState = true;
         st.state = 1;
         st.skipModel = false;
         sim::InjectFault(st);
         sim::Fault we = CtrlFaultAlways(STREAM_WAIT_END);
         we.setResult = true;
         we.result = static_cast<int32_t>(0x80000102u);
         sim::InjectFault(we);
     },
     nullptr, 3, RunEnd::Esc, "\n\nPKG SUCSESS\n\nFIFO SUCSESS\n",
     [](const RunResult& r) {
         EXPECT_EQ(r.passes, 3);
         ExpectPacketsFlow(r);
         ExpectNoFifo(r);
     }},
    {"DMA start refused",
     nullptr,
     [] {
         sim::Fault f = CtrlFaultAlways(STREAM_START);
         f.setResult = true;
         f.result = -1;
         sim::InjectFault(f);
     },
     nullptr, 3, RunEnd::Esc, "\n\nPKG SUCSESS\n\nFIFO SUCSESS\n",
     [](const RunResult& r) {
         EXPECT_EQ(r.passes, 3);
         ExpectPacketsFlow(r);
         ExpectNoFifo(r);
     }},

    // --- the link ----------------------------------------------------------
    {"a link that connects and then drops",
     [](sim::BoardDesc& desc) { desc.linkDropAfter = 300; },
     nullptr, nullptr, 500, RunEnd::Disconnect, nullptr, // ESC only should it never drop
     [](const RunResult& r) {
         EXPECT_TRUE(Has(r.text, "\n\nDisconnect\n\n\nPKG SUCSESS\n\nFIFO SUCSESS\n"));
         sim::Ledger l = sim::GetLedger();
         EXPECT_TRUE(l.dark);
         // What was counted had crossed; the checker found nothing wrong.
         EXPECT_LE(static_cast<uint64_t>(r.last[0].pkgOk), l.pkg[1].delivered);
         EXPECT_LE(static_cast<uint64_t>(r.last[1].pkgOk), l.pkg[0].delivered);
         EXPECT_LE(static_cast<uint64_t>(r.last[0].fifoOk), l.block[1].delivered);
         // 300 frames crossed: a packet each way and a FIFO block in every
         // cycle, so 100 blocks
         EXPECT_EQ(r.last[0].fifoOk, 100);
     }},
    // Channel 0 never locks: every bring-up gives up after its 102 reset
    // pulses, the wait goes on pass after pass, ESC ends it.
    {"channel 0 never locks",
     nullptr,
     [] {
         sim::ForceDir(kTrdZarv0, 0, ~kStatusLocked, 0);
         sim::TraceOn(true);
     },
     nullptr, 2, RunEnd::Break,
     "\rWait for connecting ... 0\rWait for connecting ... 1\nbreak\n",
     [](const RunResult&) {
         // the bring-up before the wait and one in each of the two passes
         EXPECT_EQ(CountRegAccess(REG_WRITE_IND, kTrdZarv0, 10, false, 0x301), 3 * kLockAttempts);
         EXPECT_EQ(CountRegAccess(REG_WRITE_IND, kTrdZarv0, 10, false, 0x3C1), 0);
     }},
    // Channel 0 locks but never reports the connection: each bring-up reads
    // 0x210 its 8,194 times and gives up.
    {"channel 0 never connects",
     nullptr,
     [] {
         sim::ForceInd(kTrdZarv0, kIndConnected, ~1u, 0);
         sim::TraceOn(true);
     },
     nullptr, 2, RunEnd::Break,
     "\rWait for connecting ... 0\rWait for connecting ... 1\nbreak\n",
     [](const RunResult&) {
         EXPECT_EQ(CountRegAccess(REG_READ_IND, kTrdZarv0, kIndConnected, true),
                   3 * kConnectReads);
     }},

    // --- packets -----------------------------------------------------------
    // zarv's transmitter is never ready: each send gives up after its 10
    // status reads, the same block waits, and the rest of the traffic goes on.
    {"transmitter of channel 0 never ready",
     nullptr,
     [] { sim::ForceDir(kTrdZarv0, 0, ~kStatusTxReady, 0); },
     nullptr, 3, RunEnd::Esc, "\n\nPKG SUCSESS\n\nFIFO SUCSESS\n",
     [](const RunResult& r) {
         EXPECT_EQ(r.last[0].pkgOut, 0);
         EXPECT_EQ(r.last[1].pkgOk + r.last[1].pkgError, 0) << "nothing reached zarv1";
         EXPECT_EQ(r.last[1].pkgOut, kCycles * r.passes);
         EXPECT_EQ(r.last[0].pkgOk, kCycles * r.passes);
         EXPECT_EQ(r.last[0].pkgError, 0);
         ExpectFifoFlows(r);
         EXPECT_EQ(sim::GetLedger().pkg[0].sent, 0u);
     }},
    // zarv1 does not look at its queue for two passes: the queue keeps 16
    // packets and drops the rest. Afterwards zarv1 reads the 16 in order,
    // and every later packet is one of those after the gap: an error each.
    {"a receive queue that overflows",
     nullptr,
     [] { sim::ForceDir(kTrdZarv1, 0, ~kStatusRxWaiting, 0); },
     [](int poll) {
         if (poll == 2)
             sim::ClearForces();
     },
     5, RunEnd::Esc, nullptr,
     [](const RunResult& r) {
         sim::Ledger l = sim::GetLedger();
         const int32_t in = r.last[1].pkgOk + r.last[1].pkgError;
         EXPECT_GE(l.pkg[0].lost, 2u * kCycles - kRxQueue - 1);
         EXPECT_EQ(r.last[1].pkgOk, kRxQueue);
         EXPECT_EQ(r.last[1].pkgError, in - kRxQueue);
         EXPECT_EQ(in, (r.passes - 2) * kCycles) << "one per cycle once the queue is read again";
         EXPECT_LE(static_cast<uint64_t>(in), l.pkg[0].delivered);
         EXPECT_LE(l.pkg[0].delivered + l.pkg[0].lost, l.pkg[0].sent);
         // channel 0's own receive is untouched
         EXPECT_EQ(r.last[0].pkgOk, kCycles * r.passes);
         EXPECT_EQ(r.last[0].pkgError, 0);
     }},
    // zarv1 reports a waiting packet of 129 words for its 128-word buffer:
    // each receive refuses it without reading a word, zarv1 counts nothing,
    // and everything else goes on.
    {"a packet longer than the buffer",
     nullptr,
     [] {
         sim::ForceInd(kTrdZarv1, kIndRxLength, ~0xFFu, 129);
         sim::TraceOn(true);
     },
     nullptr, 3, RunEnd::Esc, "\n\nPKG SUCSESS\n\nFIFO SUCSESS\n",
     [](const RunResult& r) {
         EXPECT_EQ(r.last[1].pkgOk + r.last[1].pkgError, 0);
         EXPECT_EQ(r.last[1].pkgOut, kCycles * r.passes);
         EXPECT_EQ(r.last[0].pkgOk, kCycles * r.passes);
         EXPECT_EQ(r.last[0].pkgError, 0);
         ExpectFifoFlows(r);
         EXPECT_EQ(CountRegAccess(REG_READ_IND, kTrdZarv1, kIndRxLength, true),
                   kCycles * r.passes) << "one length read per receive";
         EXPECT_EQ(CountRegAccess(REG_READ_DIR, kTrdZarv1, 1, true), 0) << "no word read";
     }},
};

class FaultTable : public ReliabilityTest {};

TEST_F(FaultTable, EveryFaultEndsTheWayItShould)
{
    for (const FaultCase& c : kFaults) {
        SCOPED_TRACE(c.name);
        sim::BoardDesc desc;
        if (c.board)
            c.board(desc);
        Fresh(desc);
        if (c.arm)
            c.arm();
        RunResult r = Run(c.escAt, c.hook);
        EXPECT_EQ(static_cast<int>(r.end), static_cast<int>(c.end)) << r.text.substr(0, 2000);
        if (c.tail) {
            const std::string tail = c.tail;
            const bool ends = r.text.size() >= tail.size() &&
                              r.text.compare(r.text.size() - tail.size(), tail.size(), tail) == 0;
            EXPECT_TRUE(ends) << "output ends "
                              << r.text.substr(r.text.size() > 400 ? r.text.size() - 400 : 0);
        }
        if (c.end == RunEnd::Esc || c.end == RunEnd::Disconnect) {
            EXPECT_GT(r.passes, 0);
        }
        if (c.check)
            c.check(r);
        sim::ClearFaults();
        sim::ClearForces();
        sim::TraceOn(false);
    }
}

} // namespace

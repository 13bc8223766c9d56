// The decoder of a recording's transactions, on lines made by hand: units
// learnt from their type and instance, packets sent, received and refused,
// a packet's words taken only from its own access of its port, the link
// commands, a FIFO block in with its words; and the checker that
// finds every word in error of a block, past the 32 the program logs; the
// report fed call by call against the one read from its file.
#include "app/blocks.h"
#include "board/unitregs.h"
#include "board/vok.h"
#include "board/xcvrregs.h"
#include "recording/recfile.h"
#include "tools/qvtrace/decode.h"
#include "tools/qvtrace/output.h"
#include "tools/qvtrace/report.h"

#include <gtest/gtest.h>

namespace {

using sim::rec::Line;
using sim::rec::Txn;
using sim::rec::TxnKind;

constexpr int kXcvr = 3;   // zarv
constexpr int kIn = 4;     // diovin1
constexpr int32_t kStreamService = 4100;

Line Reg(uint32_t code, int trd, uint32_t reg, uint32_t value)
{
    Line l;
    l.fn = sim::Fn::Ctrl;
    l.code = code;
    l.trd = trd;
    l.reg = reg;
    l.h = 4096;
    if (code == REG_WRITE_DIR || code == REG_WRITE_IND)
        l.wr = {value};
    else
        l.out = {value};
    return l;
}

Line Stream(uint32_t code, std::vector<uint32_t> in = {}, std::vector<uint32_t> out = {})
{
    Line l;
    l.fn = sim::Fn::Ctrl;
    l.code = code;
    l.h = kStreamService;
    l.in = std::move(in);
    l.out = std::move(out);
    return l;
}

class DecodeTest : public testing::Test {
protected:
    void SetUp() override
    {
        Feed(Reg(REG_READ_IND, kXcvr, kIndType, kTypeXcvr));
        Feed(Reg(REG_READ_IND, kXcvr, kIndInstance, 1));
        Feed(Reg(REG_READ_IND, kIn, kIndType, kTypeInStream));
        Feed(Reg(REG_READ_IND, kIn, kIndInstance, 2));
    }
    std::vector<Txn> Feed(const Line& l)
    {
        std::vector<Txn> out;
        dec.Feed(l, ++line, &out);
        all.insert(all.end(), out.begin(), out.end());
        return out;
    }
    std::vector<TxnKind> Kinds(const std::vector<Txn>& t)
    {
        std::vector<TxnKind> k;
        k.reserve(t.size());
        for (const Txn& x : t)
            k.push_back(x.kind);
        return k;
    }
    sim::rec::Decoder dec;
    std::vector<Txn> all;
    uint64_t line = 0;
};

TEST_F(DecodeTest, UnitsAreNamedByTypeAndInstance)
{
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].kind, TxnKind::Unit);
    EXPECT_EQ(dec.UnitName(kXcvr), "zarv");
    EXPECT_EQ(dec.UnitName(kIn), "diovin1");
    EXPECT_EQ(dec.ChannelOf(kIn), 1);
    EXPECT_EQ(dec.UnitName(7), "unit 7");
}

TEST_F(DecodeTest, APacketIsSentWhenEveryWordHasBeenWritten)
{
    Feed(Reg(REG_WRITE_IND, kXcvr, kIndPkgLength, 3));
    EXPECT_TRUE(Feed(Reg(REG_WRITE_DIR, kXcvr, kDirData, 0xA)).empty());
    EXPECT_EQ(dec.Where(Reg(REG_WRITE_DIR, kXcvr, kDirData, 0xB)), "packet 0 sent on zarv (channel 0), word 1");
    Feed(Reg(REG_WRITE_DIR, kXcvr, kDirData, 0xB));
    const std::vector<Txn> t = Feed(Reg(REG_WRITE_DIR, kXcvr, kDirData, 0xC));
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].kind, TxnKind::PacketSent);
    EXPECT_EQ(t[0].channel, 0);
    EXPECT_EQ(t[0].words, (std::vector<uint32_t>{0xA, 0xB, 0xC}));
    EXPECT_EQ(t[0].line, line);

    // One whose words stop coming was not sent.
    Feed(Reg(REG_WRITE_IND, kXcvr, kIndPkgLength, 3));
    Feed(Reg(REG_WRITE_DIR, kXcvr, kDirData, 0xA));
    EXPECT_EQ(Kinds(Feed(Reg(REG_READ_DIR, kXcvr, kDirStatus, 0))), (std::vector<TxnKind>{TxnKind::LinkRead}));
    std::vector<Txn> rest;
    dec.Finish(&rest);
    EXPECT_TRUE(rest.empty());
}

TEST_F(DecodeTest, PacketsReceivedAndRefused)
{
    Feed(Reg(REG_READ_IND, kXcvr, kIndRxLength, 0x102)); // bits 0-7: 2 words
    Feed(Reg(REG_READ_DIR, kXcvr, kDirData, 7));
    const std::vector<Txn> t = Feed(Reg(REG_READ_DIR, kXcvr, kDirData, 8));
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].kind, TxnKind::PacketReceived);
    EXPECT_EQ(t[0].words, (std::vector<uint32_t>{7, 8}));

    // A length no word read follows: refused (too long for the buffer).
    Feed(Reg(REG_READ_IND, kXcvr, kIndRxLength, 200));
    const std::vector<Txn> r = Feed(Reg(REG_READ_DIR, kXcvr, kDirStatus, kStatusConnected));
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].kind, TxnKind::PacketRefused);
    EXPECT_EQ(r[0].value, 200u);
    EXPECT_EQ(r[1].kind, TxnKind::LinkRead);
    EXPECT_TRUE(r[1].up);

    // An empty packet is received at once.
    EXPECT_EQ(Kinds(Feed(Reg(REG_READ_IND, kXcvr, kIndRxLength, 0))),
              (std::vector<TxnKind>{TxnKind::PacketReceived}));
}

TEST_F(DecodeTest, LinkCommands)
{
    // The bring-up of an unlocked receiver writes 9 and 11 with 0: not a
    // link down.
    Feed(Reg(REG_WRITE_IND, kXcvr, kIndLinkCfg9, 0));
    EXPECT_TRUE(Feed(Reg(REG_WRITE_IND, kXcvr, kIndLinkCfg11, 0)).empty());
    EXPECT_EQ(Kinds(Feed(Reg(REG_WRITE_IND, kXcvr, kIndLinkCfg10, kCfg10ResetOn))),
              (std::vector<TxnKind>{TxnKind::LinkReset}));
    Feed(Reg(REG_WRITE_IND, kXcvr, kIndLinkCfg10, kCfg10FinalFirst));
    Feed(Reg(REG_WRITE_IND, kXcvr, kIndLinkCfg9, kCfg9Final));
    Feed(Reg(REG_WRITE_IND, kXcvr, kIndLinkCfg10, kCfg10Final));
    EXPECT_EQ(Kinds(Feed(Reg(REG_WRITE_IND, kXcvr, kIndLinkCfg11, kCfg11Final))),
              (std::vector<TxnKind>{TxnKind::LinkConfig}));
    const std::vector<Txn> up = Feed(Reg(REG_READ_IND, kXcvr, kIndLinkState, kLinkStateConnected));
    ASSERT_EQ(up.size(), 1u);
    EXPECT_TRUE(up[0].up);
    EXPECT_EQ(up[0].reg, kIndLinkState);
    // The link taken down: 9, 10, 11 written 0 in a row.
    Feed(Reg(REG_WRITE_IND, kXcvr, kIndLinkCfg9, 0));
    Feed(Reg(REG_WRITE_IND, kXcvr, kIndLinkCfg10, 0));
    EXPECT_EQ(Kinds(Feed(Reg(REG_WRITE_IND, kXcvr, kIndLinkCfg11, 0))), (std::vector<TxnKind>{TxnKind::LinkDown}));
}

// The link goes down where 9, 10 and 11 are written 0 in that order, one
// after the other: the same zeros in another order, or with another access
// to the unit between them, take no link down.
TEST_F(DecodeTest, LinkDownIsTheZerosInTheirOrder)
{
    const struct {
        const char* name;
        std::vector<uint32_t> regs; // written 0, in order; 0x10: the packet address
        bool down;
    } cases[] = {
        {"9, 10, 11", {kIndLinkCfg9, kIndLinkCfg10, kIndLinkCfg11}, true},
        {"9 twice, 10, 11", {kIndLinkCfg9, kIndLinkCfg9, kIndLinkCfg10, kIndLinkCfg11}, true},
        {"10, 9, 11", {kIndLinkCfg10, kIndLinkCfg9, kIndLinkCfg11}, false},
        {"9, 11, 10", {kIndLinkCfg9, kIndLinkCfg11, kIndLinkCfg10}, false},
        {"11, 10, 9", {kIndLinkCfg11, kIndLinkCfg10, kIndLinkCfg9}, false},
        {"9, 10, 10, 11", {kIndLinkCfg9, kIndLinkCfg10, kIndLinkCfg10, kIndLinkCfg11}, false},
        {"9, 10, another register, 11", {kIndLinkCfg9, kIndLinkCfg10, kIndPkgAddrLow, kIndLinkCfg11}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Feed(Reg(REG_WRITE_IND, kXcvr, kIndPkgAddrLow, 0)); // what came before is no part of it
        std::vector<TxnKind> got;
        for (uint32_t reg : c.regs)
            for (TxnKind k : Kinds(Feed(Reg(REG_WRITE_IND, kXcvr, reg, 0))))
                got.push_back(k);
        EXPECT_EQ(got, c.down ? std::vector<TxnKind>{TxnKind::LinkDown} : std::vector<TxnKind>{});
    }
    // A read between the zeros breaks them too.
    Feed(Reg(REG_WRITE_IND, kXcvr, kIndLinkCfg9, 0));
    Feed(Reg(REG_WRITE_IND, kXcvr, kIndLinkCfg10, 0));
    Feed(Reg(REG_READ_DIR, kXcvr, kDirStatus, 0));
    EXPECT_TRUE(Feed(Reg(REG_WRITE_IND, kXcvr, kIndLinkCfg11, 0)).empty());
}

// A receive whose words stop after some of them (another access to the
// unit, or the end of the recording) is neither a packet received nor one
// refused: the program took it and its words were cut.
TEST_F(DecodeTest, AReceiveCutAfterSomeWordsIsNoPacket)
{
    Feed(Reg(REG_READ_IND, kXcvr, kIndRxLength, 3));
    EXPECT_TRUE(Feed(Reg(REG_READ_DIR, kXcvr, kDirData, 7)).empty());
    EXPECT_EQ(Kinds(Feed(Reg(REG_READ_DIR, kXcvr, kDirStatus, 0))), (std::vector<TxnKind>{TxnKind::LinkRead}));

    Feed(Reg(REG_READ_IND, kXcvr, kIndRxLength, 3));
    Feed(Reg(REG_READ_DIR, kXcvr, kDirData, 7));
    Feed(Reg(REG_READ_DIR, kXcvr, kDirData, 8));
    std::vector<Txn> rest;
    dec.Finish(&rest);
    EXPECT_EQ(Kinds(rest), std::vector<TxnKind>{});
}

// A packet's words come through the data port of its own unit, by the
// access of its direction (written while it is sent, read while it is
// received), one a call or several in one: the other direction on its port
// ends it unsent, another unit's port passes it by, and words past its
// length are none of it.
TEST(DecodeWords, OnlyThePacketsOwnAccessBringsItsWords)
{
    constexpr int kOther = 5;
    const auto words = [](uint32_t code, int trd, std::vector<uint32_t> w) {
        Line l = Reg(code, trd, kDirData, 0);
        (code == REG_WRITE_DIR || code == REG_WRITE_DIR_BLOCK ? l.wr : l.out) = std::move(w);
        return l;
    };
    const Line send3 = Reg(REG_WRITE_IND, kXcvr, kIndPkgLength, 3);
    const Line recv3 = Reg(REG_READ_IND, kXcvr, kIndRxLength, 3);
    const Line wA = words(REG_WRITE_DIR, kXcvr, {0xA});
    const Line wB = words(REG_WRITE_DIR, kXcvr, {0xB});
    const Line wC = words(REG_WRITE_DIR, kXcvr, {0xC});
    const Line r7 = words(REG_READ_DIR, kXcvr, {7});
    const Line r8 = words(REG_READ_DIR, kXcvr, {8});
    const Line r9 = words(REG_READ_DIR, kXcvr, {9});
    struct Case {
        const char* name;
        std::vector<Line> lines;
        std::vector<std::vector<uint32_t>> packets; // the words of each packet sent or received
    };
    const Case cases[] = {
        {"sent a word a call", {send3, wA, wB, wC}, {{0xA, 0xB, 0xC}}},
        {"received a word a call", {recv3, r7, r8, r9}, {{7, 8, 9}}},
        {"the rest in one block write", {send3, wA, words(REG_WRITE_DIR_BLOCK, kXcvr, {0xB, 0xC})}, {{0xA, 0xB, 0xC}}},
        {"two words in one write", {send3, words(REG_WRITE_DIR, kXcvr, {0xA, 0xB}), wC}, {{0xA, 0xB, 0xC}}},
        {"the rest in one block read", {recv3, r7, words(REG_READ_DIR_BLOCK, kXcvr, {8, 9})}, {{7, 8, 9}}},
        {"a read of the port ends a send", {send3, wA, r8, wB, wC}, {}},
        {"a write of the port ends a receive", {recv3, r7, wB, r8, r9}, {}},
        {"another unit's port between the words", {send3, wA, words(REG_WRITE_DIR, kOther, {0xD}), wB, wC},
         {{0xA, 0xB, 0xC}}},
        {"words past the length", {Reg(REG_WRITE_IND, kXcvr, kIndPkgLength, 2), wA, wB, wC}, {{0xA, 0xB}}},
        {"a packet after a packet", {Reg(REG_READ_IND, kXcvr, kIndRxLength, 1), r7, recv3, r8, r9, r7}, {{7}, {8, 9, 7}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::rec::Decoder dec;
        std::vector<Txn> t;
        uint64_t n = 0;
        dec.Feed(Reg(REG_READ_IND, kXcvr, kIndType, kTypeXcvr), ++n, &t);
        dec.Feed(Reg(REG_READ_IND, kXcvr, kIndInstance, 1), ++n, &t);
        for (const Line& l : c.lines)
            dec.Feed(l, ++n, &t);
        dec.Finish(&t);
        std::vector<std::vector<uint32_t>> packets;
        for (const Txn& x : t)
            if (x.kind == TxnKind::PacketSent || x.kind == TxnKind::PacketReceived)
                packets.push_back(x.words);
        EXPECT_EQ(packets, c.packets);
    }
}

// STREAM_WAIT_END ends a stream's transfer only when the wait succeeded: a
// wait that timed out or was refused leaves it running, and its free is no
// collect.
TEST_F(DecodeTest, OnlyAWaitThatSucceededEndsATransfer)
{
    const struct {
        const char* name;
        int32_t result;
        bool ended;
    } cases[] = {
        {"ended", 0, true},
        {"timed out", static_cast<int32_t>(0x80000102u), false},
        {"refused", -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Feed(Stream(STREAM_ALLOC, {kVokDirIn, kVokKindUserBlocks, 1, 8, 0}));
        Line src = Stream(STREAM_SET_SOURCE);
        src.trd = kIn;
        Feed(src);
        Feed(Stream(STREAM_START, {0}));
        Line wait = Stream(STREAM_WAIT_END, {3});
        wait.result = c.result;
        Feed(wait);
        Feed(Stream(STREAM_STOP));
        const std::vector<Txn> end = Feed(Stream(STREAM_FREE));
        ASSERT_EQ(Kinds(end), std::vector<TxnKind>{TxnKind::StreamEnd});
        EXPECT_EQ(end[0].ended, c.ended);
    }
}

TEST_F(DecodeTest, AnInputBlockShownAtItsStartIsCollectedAtTheFree)
{
    Feed(Stream(STREAM_ALLOC, {kVokDirIn, kVokKindUserBlocks, 1, 8, 0}));
    Line src = Stream(STREAM_SET_SOURCE);
    src.trd = kIn;
    Feed(src);
    Line start = Stream(STREAM_START, {0});
    start.din = {sim::rec::Block{0, {0x67, 0x66, 0x55, 0x44, 1, 0, 0, 0}}};
    const std::vector<Txn> t = Feed(start);
    ASSERT_EQ(Kinds(t), (std::vector<TxnKind>{TxnKind::StreamStart, TxnKind::BlockIn}));
    EXPECT_EQ(t[1].words, (std::vector<uint32_t>{0x44556667, 1}));
    EXPECT_EQ(t[1].channel, 1);
    EXPECT_EQ(dec.Where(Stream(STREAM_STATE)), "FIFO block 1 in on diovin1 (channel 1)");
    Feed(Stream(STREAM_STATE, {0}, {0, 1, 0, kVokStreamEnded}));
    Feed(Stream(STREAM_STOP));
    const std::vector<Txn> end = Feed(Stream(STREAM_FREE));
    ASSERT_EQ(end.size(), 1u);
    EXPECT_EQ(end[0].kind, TxnKind::StreamEnd);
    EXPECT_TRUE(end[0].ended);
    EXPECT_EQ(end[0].dir, kVokDirIn);

    // Freed while it ran: not collected.
    Feed(Stream(STREAM_ALLOC, {kVokDirIn, kVokKindUserBlocks, 1, 8, 0}));
    Feed(Stream(STREAM_START, {0}));
    const std::vector<Txn> abort = Feed(Stream(STREAM_FREE));
    ASSERT_EQ(abort.size(), 1u);
    EXPECT_FALSE(abort[0].ended);
}

TEST(CheckWords, EveryWordInErrorPastTheLogsThirtyTwo)
{
    uint32_t block[kPkgBufWords] = {};
    FillBlock(block, kPkgHeader, 9, kPkgPatternWords);
    for (int i = 0; i < kPkgBlockWords; i++)
        block[i] = ~block[i];
    std::vector<qvtrace::WordError> e;
    qvtrace::CheckWords(kPkgHeader, 9, block, kPkgBlockWords, &e);
    ASSERT_EQ(e.size(), static_cast<size_t>(kPkgBlockWords));
    for (int i = 0; i < kPkgBlockWords; i++) {
        EXPECT_EQ(e[i].word, static_cast<uint32_t>(i));
        EXPECT_EQ(e[i].item, 9u);
        EXPECT_EQ(e[i].read, ~e[i].expected);
    }
    // A right block has none.
    FillBlock(block, kPkgHeader, 9, kPkgPatternWords);
    e.clear();
    qvtrace::CheckWords(kPkgHeader, 9, block, kPkgBlockWords, &e);
    EXPECT_TRUE(e.empty());
}

// A drop is a read that shows the link down after it was up, unless the
// program took the link down itself (at its end); a bring-up after that
// makes the next fall a drop again, and zeros in another order take nothing
// down.
TEST(ReportLinks, TheProgramsOwnLinkDownIsNoDrop)
{
    const Line up = Reg(REG_READ_IND, kXcvr, kIndLinkState, kLinkStateConnected);
    const Line down = Reg(REG_READ_IND, kXcvr, kIndLinkState, 0);
    const Line cfg9 = Reg(REG_WRITE_IND, kXcvr, kIndLinkCfg9, 0);
    const Line cfg10 = Reg(REG_WRITE_IND, kXcvr, kIndLinkCfg10, 0);
    const Line cfg11 = Reg(REG_WRITE_IND, kXcvr, kIndLinkCfg11, 0);
    const Line reset = Reg(REG_WRITE_IND, kXcvr, kIndLinkCfg10, kCfg10ResetOn);
    const struct {
        const char* name;
        std::vector<Line> calls; // after the unit's type and instance
        size_t drops;
        bool takenDown;
    } cases[] = {
        {"fell", {up, down}, 1, false},
        {"taken down by the program", {up, cfg9, cfg10, cfg11, down}, 0, true},
        {"taken down, brought up, fell", {up, cfg9, cfg10, cfg11, down, reset, up, down}, 1, false},
        {"zeros in another order", {up, cfg10, cfg9, cfg11, down}, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qvtrace::Report r;
        qvtrace::ReportMaker m(&r, "rec.txt");
        std::vector<Line> calls = {Reg(REG_READ_IND, kXcvr, kIndType, kTypeXcvr),
                                   Reg(REG_READ_IND, kXcvr, kIndInstance, 1)};
        calls.insert(calls.end(), c.calls.begin(), c.calls.end());
        for (size_t i = 0; i < calls.size(); i++) {
            calls[i].timeNs = 1000 * i;
            m.Feed(calls[i], i + 1);
        }
        m.Finish();
        EXPECT_TRUE(r.link[0].cameUp);
        EXPECT_EQ(r.link[0].dropsNs.size(), c.drops);
        EXPECT_EQ(r.link[0].takenDown, c.takenDown);
    }
}

} // namespace

// The report of a whole run with a word in error (an injected one, found),
// fed call by call with every line number, is the one read from its file
// (where a packet's words pass without theirs).
TEST(ReportMaker, CallByCallIsTheReportOfTheFile)
{
    std::vector<qvtrace::Report> file(1), calls(1);
    std::string err;
    ASSERT_TRUE(qvtrace::BuildReport(QV_TEST_RECORDING, false, &file[0], &err)) << err;
    sim::rec::FileReader f;
    ASSERT_TRUE(f.Open(QV_TEST_RECORDING, &err)) << err;
    qvtrace::ReportMaker m(&calls[0], QV_TEST_RECORDING);
    while (f.Next() == 1)
        m.Feed(f.Current(), f.LineNo());
    m.Finish();
    EXPECT_TRUE(file[0].pass);
    EXPECT_GT(file[0].stream[2].wordsInError, 0u);
    ASSERT_EQ(file[0].stream[2].link.injectedErrors.size(), 1u);
    EXPECT_EQ(file[0].stream[2].link.injectedErrors[0].fate, qvtrace::InjectedFate::Found);
    EXPECT_EQ(qvtrace::JsonReport(calls), qvtrace::JsonReport(file));
}

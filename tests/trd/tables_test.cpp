// The two shared command tables: their rows in order, what a lookup finds,
// and a shared code giving the same result through either table.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fixture.h"
#include "tests/support/regtrace.h"

namespace trdtest {
namespace {

// The tests compare the common and the stream command table with literal code lists, then look up
// codes that are in both, one or neither of them. Codes copies a table's code column, without the
// end row, so that a failure prints the whole list. The tables are constant data and need no board
// for this; only the last test opens a slot, to run one shared command through both tables and
// compare the records and register traces.
std::vector<uint32_t> Codes(const TrdCmdRow* table, int rows)
{
    std::vector<uint32_t> v;
    v.reserve(static_cast<size_t>(rows));
    for (int i = 0; i < rows; ++i)
        v.push_back(table[i].code);
    return v;
}

// The codes are written as numbers and not by their names, so a changed constant fails here as
// well as a moved row.
TEST(TrdTables, EveryCodeOnceInOrderThenTheEndRow)
{
    const std::vector<uint32_t> common = {
        0x100, 0x101, 0x102, 0x103, 0x104, 0x105, 0x106, 0x108, 0x109, 0x10A,
        0x10B, 0x10C, 0x10D, 0x10F, 0x110, 0x111, 0x112, 0x113, 0x114, 0x115,
        0x116, 0x118, 0x124, 0x140, 0x141, 0x142, 0x143, 0x144, 0x145, 0x146,
        0x147, 0x148, 0x149, 0x14A, 0x14B, 0x14C, 0x14D, 0x14E};
    const std::vector<uint32_t> stream = {
        0x100, 0x101, 0x102, 0x103, 0x104, 0x105, 0x106, 0x108, 0x109, 0x10A,
        0x10B, 0x10C, 0x10F, 0x110, 0x10E, 0x120, 0x121, 0x122, 0x123, 2,
        0x10001, 0x10002, 0x10003, 0x10004, 0x10005, 0x10006, 0x10007, 0x10008};
    EXPECT_EQ(Codes(g_TrdCommonCmds, kTrdCommonRows), common);
    EXPECT_EQ(Codes(g_TrdStreamCmds, kTrdStreamRows), stream);
    // The row counts leave out the end row, so the count is also its index; its code 0 and null
    // handler mark the end.
    EXPECT_EQ(g_TrdCommonCmds[kTrdCommonRows].code, 0u);
    EXPECT_EQ(g_TrdCommonCmds[kTrdCommonRows].handler, nullptr);
    EXPECT_EQ(g_TrdStreamCmds[kTrdStreamRows].code, 0u);
    EXPECT_EQ(g_TrdStreamCmds[kTrdStreamRows].handler, nullptr);

    for (int i = 0; i < kTrdCommonRows; ++i) {
        SCOPED_TRACE(g_TrdCommonCmds[i].code);
        EXPECT_NE(g_TrdCommonCmds[i].handler, nullptr);
        // The lookup must give back this very row, so a code held twice would fail for one of its
        // two rows.
        EXPECT_EQ(TRD_findCmd(g_TrdCommonCmds, g_TrdCommonCmds[i].code), &g_TrdCommonCmds[i]);
    }
    for (int i = 0; i < kTrdStreamRows; ++i) {
        SCOPED_TRACE(g_TrdStreamCmds[i].code);
        EXPECT_NE(g_TrdStreamCmds[i].handler, nullptr);
        EXPECT_EQ(TRD_findCmd(g_TrdStreamCmds, g_TrdStreamCmds[i].code), &g_TrdStreamCmds[i]);
    }
    // The fourteen shared rows carry the common table's very handlers.
    for (int i = 0; i < 14; ++i) {
        SCOPED_TRACE(g_TrdStreamCmds[i].code);
        const TrdCmdRow* c = TRD_findCmd(g_TrdCommonCmds, g_TrdStreamCmds[i].code);
        // Stops before the handler is read through a null row.
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->handler, g_TrdStreamCmds[i].handler);
    }
}

// Code 0 is the end row's own code and must still count as not found. The other misses lie in gaps
// of the number ranges or, like 0x14F, just past the last common code.
TEST(TrdTables, LookupsThatFindNothingOrOnlyOneTable)
{
    const struct { uint32_t code; bool inStream; bool inCommon; } cases[] = {
        {0, false, false},     {0x107, false, false}, {0x117, false, false},
        {0x119, false, false}, {0x125, false, false}, {0x13F, false, false},
        {0x14F, false, false}, {0x10D, false, true},  {0x124, false, true},
        {0x10E, true, false},  {2, true, false},      {0x10008, true, false},
        {0x100, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(TRD_findCmd(g_TrdStreamCmds, c.code) != nullptr, c.inStream);
        EXPECT_EQ(TRD_findCmd(g_TrdCommonCmds, c.code) != nullptr, c.inCommon);
    }
    const TrdCmdRow* swap = TRD_findCmd(g_TrdCommonCmds, TRDCMD_SWAP_REG9);
    ASSERT_NE(swap, nullptr);
    EXPECT_EQ(swap->handler, &TRD_swapReg9);
}

// This suite needs an open, bound slot, unlike the plain table tests above.
class TrdTableTest : public TrdTest {};

TEST_F(TrdTableTest, GetInfoGivesTheSameThroughBothTables)
{
    // Bit 12 is set in register 0x12 alone, so the flags must come out as 1 << 2 = 4.
    for (uint32_t i = 0; i < 8; ++i)
        sim::PokeInd(0, 0x10 + i, i == 2 ? 0x1000 : 0);
    sim::PokeInd(kUnit, 0x101, 0x4321);
    TrdInfo viaStream, viaCommon;
    // The two fillers differ, so a byte that the command leaves unwritten makes the memcmp fail.
    std::memset(&viaStream, 0x11, sizeof viaStream);
    std::memset(&viaCommon, 0x22, sizeof viaCommon);

    EXPECT_EQ(TRD_findCmd(g_TrdStreamCmds, TRDCMD_GET_INFO)->handler(slot, &viaStream), 0);
    // Saved before ClearTrace empties the trace for the second run.
    std::vector<sim::Access> first = sim::RegTrace();
    sim::ClearTrace();
    EXPECT_EQ(TRD_findCmd(g_TrdCommonCmds, TRDCMD_GET_INFO)->handler(slot, &viaCommon), 0);
    std::vector<sim::Access> second = sim::RegTrace();

    EXPECT_EQ(std::memcmp(&viaStream, &viaCommon, sizeof viaStream), 0);
    EXPECT_EQ(viaStream.mainFlags, 0x4u);
    EXPECT_EQ(viaStream.trdReg101, 0x4321u);
    // The loop indexes both traces by the first one's size, so unequal lengths must end the test
    // here.
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i].code, second[i].code);
        EXPECT_EQ(first[i].trd, second[i].trd);
        EXPECT_EQ(first[i].reg, second[i].reg);
        EXPECT_EQ(first[i].val, second[i].val);
    }
}

} // namespace
} // namespace trdtest

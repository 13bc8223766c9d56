// Opening, dispatch and the transfer fronts of the optical and digital I/O
// driver, on the simulated board.
#include "drv_fixture.h"

#include "trd/trd.h"

using namespace drvtest;

namespace {

class DioOpen : public DrvTest {};

// Register accesses of the unit search that stops at found (0: no unit).
std::vector<RegAcc> SearchReads(int32_t found)
{
    std::vector<RegAcc> v;
    for (int32_t k = 1; k <= (found ? found : 15); ++k) {
        v.push_back(RI(k, kIndType));
        v.push_back(RI(k, kIndInstance));
    }
    return v;
}

TEST_F(DioOpen, NamesIgnoreLetterCase)
{
    for (const char* name : {"diovin", "DIOVIN", "DioVin"}) {
        SCOPED_TRACE(name);
        Fresh(sim::BoardDesc{});
        ASSERT_EQ(DIO_open(name, XFER_DMA, nullptr), 0x100);
        EXPECT_EQ(g_DioUnits[0].trd, 1);
        const int32_t b = g_DioUnits[0].board;
        ASSERT_GE(b, 0);
        EXPECT_EQ(g_BoardSlots[b].trd, 1);
        EXPECT_EQ(g_BoardSlots[b].dir, kDirIn);
        EXPECT_EQ(g_BoardSlots[b].xferMode, XFER_DMA);
    }
}

// The search reads type then instance of each unit and stops at the match;
// the reset's seventeen writes follow in order, then the attach's reads.
TEST_F(DioOpen, SearchThenResetInOrder)
{
    ASSERT_EQ(DIO_open("zarv1", XFER_REGFIFO, nullptr), 0x100);
    EXPECT_EQ(g_DioUnits[0].trd, 6);
    std::vector<RegAcc> want = SearchReads(6);
    for (const RegAcc& r : ResetWrites(6))
        want.push_back(r);
    want.push_back(RI(6, kIndFifoSize)); // the attach takes the FIFO's size and width
    want.push_back(RI(6, kIndFifoWidth));
    ExpectRegTrace(want);
    EXPECT_EQ(g_BoardSlots[g_DioUnits[0].board].dir, kDirOut);
}

// Each device's unit is bound with its direction, the transceivers as
// output units like the output streams, and the device's information record
// says so.
TEST_F(DioOpen, EachDeviceIsBoundWithItsDirection)
{
    const struct {
        const char* name;
        int32_t trd;
        int32_t dir;
    } cases[] = {
        {"diovin", 1, kDirIn},  {"diovout", 2, kDirOut},  {"zarv", 3, kDirOut},
        {"diovin1", 4, kDirIn}, {"diovout1", 5, kDirOut}, {"zarv1", 6, kDirOut},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh(sim::BoardDesc{});
        const int32_t opened = DIO_open(c.name, XFER_DMA, nullptr);
        ASSERT_EQ(opened, 0x100);
        EXPECT_EQ(g_DioUnits[0].trd, c.trd);
        EXPECT_EQ(g_BoardSlots[g_DioUnits[0].board].dir, c.dir);
        DeviceSlot s = SlotFor(opened, &g_DioOps);
        TrdInfo info{};
        EXPECT_EQ(DIO_ctrl(&s, TRDCMD_GET_INFO, &info), 0);
        EXPECT_EQ(info.trd, c.trd);
        EXPECT_EQ(info.dir, c.dir);
        CloseOpenBoards();
    }
}

// Names that only the registry's prefix match leads here open nothing.
TEST_F(DioOpen, UnknownNamesOpenNoBoard)
{
    for (const char* name : {"zarv2", "diovoutX"}) {
        SCOPED_TRACE(name);
        Fresh(sim::BoardDesc{});
        EXPECT_EQ(DEV_open(name, XFER_DMA), DEVERR_NOTFOUND);
        EXPECT_EQ(DIO_open(name, XFER_DMA, nullptr), DEVERR_NOTFOUND);
        EXPECT_TRUE(sim::Trace().empty());
        EXPECT_EQ(g_BoardFirstUse, 1);
        EXPECT_EQ(g_DioUnits[0].board, -1);
    }
}

// The search matches type and instance, not position.
TEST_F(DioOpen, TransceiversFoundByInstance)
{
    Fresh(BoardWith({{1, 0x34, 1}, {2, 0x35, 1}, {3, 0x2E, 2}, {4, 0x34, 2}, {5, 0x2E, 1}}));
    const int32_t z0 = DIO_open("zarv", XFER_REGFIFO, nullptr);
    const int32_t z1 = DIO_open("zarv1", XFER_REGFIFO, nullptr);
    ASSERT_EQ(z0, 0x100);
    ASSERT_EQ(z1, 0x101);
    EXPECT_EQ(g_DioUnits[0].trd, 5);
    EXPECT_EQ(g_DioUnits[1].trd, 3);

    DeviceSlot s0 = SlotFor(z0, &g_DioOps);
    DeviceSlot s1 = SlotFor(z1, &g_DioOps);
    sim::ClearTrace();
    int32_t trd0 = 0, trd1 = 0;
    EXPECT_EQ(DIO_ctrl(&s0, DRVCMD_GET_TRD, &trd0), 0);
    EXPECT_EQ(DIO_ctrl(&s1, DRVCMD_GET_TRD, &trd1), 0);
    EXPECT_EQ(trd0, 5);
    EXPECT_EQ(trd1, 3);
    EXPECT_TRUE(sim::RegTrace().empty());
}

TEST_F(DioOpen, MissingUnitClosesBoardAgain)
{
    Fresh(BoardWith({{1, 0x34, 1}, {2, 0x35, 1}, {3, 0x2E, 1}, {4, 0x34, 2}, {5, 0x35, 2}, {7, 3, 1}}));
    EXPECT_EQ(DIO_open("zarv1", XFER_REGFIFO, nullptr), DEVERR_NOTFOUND);
    ExpectRegTrace(SearchReads(0));
    EXPECT_FALSE(AnyBoardSlotInUse());
    EXPECT_EQ(g_DioUnits[0].board, -1);
    const std::vector<sim::Access> all = sim::Trace();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back().fn, sim::Fn::Close);
}

TEST_F(DioOpen, BoardOpenFailureComesBack)
{
    sim::BoardDesc desc;
    desc.fpgaLoaded = false;
    Fresh(desc);
    EXPECT_EQ(DIO_open("diovout", XFER_DMA, nullptr), DEVERR_FAIL);
    EXPECT_TRUE(sim::RegTrace().empty());
    EXPECT_EQ(g_DioUnits[0].board, -1);
    EXPECT_EQ(DIO_open("diovout", 3, nullptr), DEVERR_PARAM);
}

// Unit numbers follow the opens; the ninth open finds its unit, then finds
// no unit slot and closes its board again without touching the unit.
TEST_F(DioOpen, NinthOpenHasNoUnitSlot)
{
    for (int i = 0; i < kDioUnits; ++i)
        ASSERT_EQ(DIO_open("diovin", XFER_DMA, nullptr), 0x100 + i);
    for (int i = 0; i < kDioUnits; ++i) {
        EXPECT_EQ(g_DioUnits[i].board, i);
        EXPECT_EQ(g_DioUnits[i].trd, 1);
    }
    sim::ClearTrace();
    EXPECT_EQ(DIO_open("diovin", XFER_DMA, nullptr), DEVERR_NOSLOT);
    ExpectRegTrace(SearchReads(1));
    EXPECT_EQ(sim::Trace().back().fn, sim::Fn::Close);
    EXPECT_EQ(g_BoardSlots[kDioUnits].inUse, 0);
}

// A second open of one name resets and binds the unit again, with a board
// slot and a unit slot of its own.
TEST_F(DioOpen, SecondOpenOfOneName)
{
    ASSERT_EQ(DIO_open("zarv", XFER_REGFIFO, nullptr), 0x100);
    sim::ClearTrace();
    ASSERT_EQ(DIO_open("ZARV", XFER_REGFIFO, nullptr), 0x101);
    EXPECT_EQ(g_DioUnits[1].trd, 3);
    EXPECT_NE(g_DioUnits[1].board, g_DioUnits[0].board);
    std::vector<RegAcc> want = SearchReads(3);
    for (const RegAcc& r : ResetWrites(3))
        want.push_back(r);
    want.push_back(RI(3, kIndFifoSize));
    want.push_back(RI(3, kIndFifoWidth));
    ExpectRegTrace(want);
}

TEST_F(DioOpen, CloseFreesBothSlots)
{
    ASSERT_EQ(DIO_open("diovout1", XFER_DMA, nullptr), 0x100);
    DeviceSlot s = SlotFor(0x100, &g_DioOps);
    const int32_t b = g_DioUnits[0].board;
    EXPECT_EQ(DIO_close(&s), 0);
    EXPECT_EQ(g_DioUnits[0].board, -1);
    EXPECT_EQ(g_BoardSlots[b].inUse, 0);
    ASSERT_EQ(DIO_open("diovin1", XFER_DMA, nullptr), 0x100);
    EXPECT_EQ(g_DioUnits[0].board, b);
}

class DioCtrl : public DrvTest {};

TEST_F(DioCtrl, UnknownCodesAreUnsupported)
{
    ASSERT_EQ(DIO_open("diovin", XFER_DMA, nullptr), 0x100);
    DeviceSlot s = SlotFor(0x100, &g_DioOps);
    int32_t word = 0x5A5A;
    sim::ClearTrace();
    EXPECT_EQ(DIO_ctrl(&s, 0x107, &word), DEVERR_UNSUPPORTED);
    EXPECT_EQ(DIO_ctrl(&s, 0, &word), DEVERR_UNSUPPORTED);
    EXPECT_EQ(word, 0x5A5A);
    EXPECT_TRUE(sim::RegTrace().empty());
}

// A code outside the private table reaches the shared tables with the
// device's own board slot.
TEST_F(DioCtrl, SharedCommandsReachTheDevicesSlot)
{
    ASSERT_EQ(DIO_open("diovin", XFER_DMA, nullptr), 0x100);
    ASSERT_EQ(DIO_open("diovout1", XFER_DMA, nullptr), 0x101);
    DeviceSlot s = SlotFor(0x101, &g_DioOps);
    TrdInfo info{};
    EXPECT_EQ(DIO_ctrl(&s, TRDCMD_GET_INFO, &info), 0);
    EXPECT_EQ(info.trd, 5);
    EXPECT_EQ(info.dir, kDirOut);
    EXPECT_EQ(info.trdId, 0x35u);
}

// The transfer fronts refuse the wrong direction without moving anything.
TEST_F(DioCtrl, WrongDirectionMovesNothing)
{
    const int32_t hOut = DEV_open("diovout", XFER_DMA);
    const int32_t hIn = DEV_open("diovin", XFER_DMA);
    ASSERT_EQ(hOut, 1);
    ASSERT_EQ(hIn, 2);
    uint32_t buf[32] = {};
    void* p = buf;
    sim::ClearTrace();
    EXPECT_EQ(DEV_read(hOut, &p, 1), 0);
    EXPECT_EQ(DEV_write(hIn, &p, 1), 0);
    EXPECT_TRUE(sim::Trace().empty());
}

} // namespace

// The board layer's one wait: BoardPollDir and BoardPollInd read one
// register of one unit until the bits show as asked, and make exactly the
// reads that the limit and the register allow.
#include <gtest/gtest.h>

#include <vector>

#include "board/board.h"
#include "board/unitregs.h"
#include "board/vok.h"
#include "boardsim/sim.h"

namespace {

constexpr int kPlainUnit = 7;        // a unit of a type the board gives no behaviour
constexpr uint32_t kPlainType = 0x77;
constexpr uint32_t kPolledReg = 3;

class BoardPollTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim::BoardDesc desc;
        desc.units.push_back({kPlainUnit, kPlainType, 1});
        g_BoardFirstUse = 1;
        sim::Reset(desc);
        board_ = BoardOpen(nullptr, XFER_DMA);
        ASSERT_GE(board_, 0);
        sim::TraceOn(true);
        sim::ClearTrace();
    }

    void TearDown() override
    {
        if (board_ >= 0)
            BoardClose(board_);
    }

    int32_t board_ = -1;
};

struct PollCase {
    const char* name;
    bool indirect;  // BoardPollInd, else BoardPollDir
    uint32_t value; // what the register holds
    uint32_t mask;
    bool set;
    uint32_t limit;
    int32_t result;
    size_t reads;   // register reads the poll makes
};

TEST_F(BoardPollTest, ReadsUntilTheBitsShowOrTheLimit)
{
    const PollCase cases[] = {
        {"set, there at once", false, 0x10, 0x10, true, 5, 0, 1},
        {"set, never comes", false, 0x0, 0x10, true, 5, DEVERR_TIMEOUT, 5},
        {"set, other bits do not count", false, 0xEF, 0x10, true, 4, DEVERR_TIMEOUT, 4},
        {"set, any bit of the mask", false, 0x4, 0x14, true, 3, 0, 1},
        {"clear, there at once", false, 0xEF, 0x10, false, 5, 0, 1},
        {"clear, stays set", false, 0x10, 0x10, false, 7, DEVERR_TIMEOUT, 7},
        {"clear, one bit of the mask set", false, 0x4, 0x14, false, 2, DEVERR_TIMEOUT, 2},
        {"limit 0 reads nothing", false, 0x10, 0x10, true, 0, DEVERR_TIMEOUT, 0},
        {"indirect, there at once", true, 0x1, 0x1, true, 4, 0, 1},
        {"indirect, never comes", true, 0x0, 0x1, true, 4, DEVERR_TIMEOUT, 4},
        {"indirect, clear", true, 0x0, 0x1, false, 4, 0, 1},
    };
    for (const PollCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim::ClearTrace();
        if (c.indirect) {
            sim::PokeInd(kPlainUnit, kPolledReg, c.value);
            EXPECT_EQ(BoardPollInd(board_, kPlainUnit, kPolledReg, c.mask, c.set, c.limit), c.result);
        } else {
            sim::PokeDir(kPlainUnit, kPolledReg, c.value);
            EXPECT_EQ(BoardPollDir(board_, kPlainUnit, kPolledReg, c.mask, c.set, c.limit), c.result);
        }
        const std::vector<sim::Access> t = sim::RegTrace();
        ASSERT_EQ(t.size(), c.reads);
        for (const sim::Access& a : t) {
            EXPECT_EQ(a.code, c.indirect ? REG_READ_IND : REG_READ_DIR);
            EXPECT_EQ(a.trd, kPlainUnit);
            EXPECT_EQ(a.reg, kPolledReg);
            EXPECT_EQ(a.handle, g_BoardSlots[board_].hReg);
        }
    }
}

// MAIN is busy for a few status reads after a write of register 14: the
// poll goes on reading through them and stops at the first ready read.
TEST_F(BoardPollTest, StopsAtTheFirstReadThatShowsTheBit)
{
    BoardWriteInd(board_, kMainUnit, kMainReg14, 0x100);
    sim::ClearTrace();
    ASSERT_EQ(BoardPollDir(board_, kMainUnit, kDirStatus, kStatusReady, true, 100), 0);
    const std::vector<sim::Access> t = sim::RegTrace();
    ASSERT_GT(t.size(), 1u);
    EXPECT_LT(t.size(), 100u);
    for (size_t i = 0; i + 1 < t.size(); ++i)
        EXPECT_EQ(t[i].val & kStatusReady, 0u) << "read " << i;
    EXPECT_NE(t.back().val & kStatusReady, 0u);

    // One read short of it: the time-out, after exactly that many reads.
    const size_t busy = t.size() - 1;
    BoardWriteInd(board_, kMainUnit, kMainReg14, 0x100);
    sim::ClearTrace();
    EXPECT_EQ(BoardPollDir(board_, kMainUnit, kDirStatus, kStatusReady, true,
                           static_cast<uint32_t>(busy)),
              DEVERR_TIMEOUT);
    EXPECT_EQ(sim::RegTrace().size(), busy);
}

} // namespace

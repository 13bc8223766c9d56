// Link bring-up of the transceivers as the link driver drives it.
#include "simtest.h"
#include "board/xcvrregs.h"
#include "tests/support/regtrace.h"

using namespace simtest;

namespace {

// Brings up transceiver links on simulated boards and checks both the outcome and the effort it
// took. Each row of the bring-up table builds one board, and its steps run in order on that board,
// so a later step starts from the lock and connection the earlier ones left. Two further tests
// begin with both links up: one repeats the bring-up on a connected end, the other takes one end
// down and looks at both.
struct Step {
    uint32_t xcvr;
    int result; // 0 connected, -1 time-out
    int pulses; // reset pulses the bring-up made
    int reads;  // reads of indirect 0x210 (0: the configuration was not written)
};

struct BringUpCase {
    const char* name;
    sim::Topology topology;
    int lockAttempts;
    int connectReads;
    std::vector<sim::UnitDesc> units;
    std::vector<Step> steps;
};

// Has to stand before kBringUps: objects of one file are initialised in the order of their
// definition, and the table copies these units.
const std::vector<sim::UnitDesc> kDefault = sim::BoardDesc::DefaultUnits();

// In the last row X0's first 8194 reads count for nothing, as X1 is still down. X1's own 8194 do
// count, so X0 then needs only 6 more: 8194 + 6 = 8200.
const BringUpCase kBringUps[] = {
    {"self loop connects alone", sim::Topology::Self, 2, 20, kDefault, {{kX0, 0, 2, 20}}},
    {"lock after five pulses", sim::Topology::Self, 5, 3, kDefault, {{kX0, 0, 5, 3}}},
    {"lock without pulses", sim::Topology::Self, 0, 1, kDefault, {{kX0, 0, 0, 1}}},
    {"open fibre never locks", sim::Topology::Open, 2, 20, kDefault, {{kX0, -1, 102, 0}}},
    {"cross: far end not enabled, then both, then again",
     sim::Topology::Cross,
     2,
     20,
     kDefault,
     {{kX0, -1, 2, 8194}, {kX1, 0, 2, 20}, {kX0, 0, 0, 1}, {kX1, 0, 0, 1}}},
    {"cross without the far transceiver has no light",
     sim::Topology::Cross,
     2,
     20,
     {{3, 0x2E, 1}},
     {{kX0, -1, 102, 0}}},
    {"connect reads of both ends add up",
     sim::Topology::Cross,
     1,
     8200,
     kDefault,
     {{kX0, -1, 1, 8194}, {kX1, -1, 1, 8194}, {kX0, 0, 0, 6}}},
};

class BringUp : public ::testing::TestWithParam<BringUpCase> {};

TEST_P(BringUp, LocksAndConnectsAsTheBoardSays)
{
    const BringUpCase& c = GetParam();
    sim::BoardDesc desc;
    desc.topology = c.topology;
    desc.lockAttempts = c.lockAttempts;
    desc.connectReads = c.connectReads;
    desc.units = c.units;
    sim::Reset(desc);
    Dev d;
    d.Open();
    LinkDown(d, kX0);
    LinkDown(d, kX1);
    for (size_t i = 0; i < c.steps.size(); i++) {
        SCOPED_TRACE(i);
        const Step& s = c.steps[i];
        // No step expects -1, so a count that LinkUp leaves unset fails the comparison.
        int pulses = -1, reads = -1;
        EXPECT_EQ(LinkUp(d, s.xcvr, &pulses, &reads), s.result);
        EXPECT_EQ(pulses, s.pulses);
        EXPECT_EQ(reads, s.reads);
        EXPECT_EQ((d.Rd(s.xcvr, 0) & 0x400) != 0, s.result == 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BringUp, ::testing::ValuesIn(kBringUps),
                         CaseName<BringUpCase>);

TEST(Link, RewritingTheFinalConfigurationKeepsTheConnection)
{
    sim::Reset();
    Dev d;
    d.Open();
    BothLinksUp(d, kX0, d, kX1);
    // Switched on only now, so that the trace holds the second bring-up of X0 alone.
    sim::TraceOn(true);
    ASSERT_EQ(LinkUp(d, kX0), 0);
    // A locked end: only the final configuration and one 0x210 read.
    const int32_t x = static_cast<int32_t>(kX0);
    ExpectRegTrace({RD(x, kDirStatus), WI(x, kIndLinkCfg10, kCfg10FinalFirst),
                    WI(x, kIndLinkCfg9, kCfg9Final), WI(x, kIndLinkCfg10, kCfg10Final),
                    WI(x, kIndLinkCfg11, kCfg11Final),
                    RI(x, kIndLinkState, 1)});
    ASSERT_FALSE(sim::RegTrace().empty());
    EXPECT_TRUE(sim::RegTrace()[0].val & 0x8000) << "the status read shows the lock";
    EXPECT_TRUE(d.Rd(kX1, 0) & 0x400);
}

TEST(Link, TakingOneEndDownDisconnectsBothEnds)
{
    sim::Reset();
    Dev d;
    d.Open();
    BothLinksUp(d, kX0, d, kX1);
    LinkDown(d, kX1);
    EXPECT_EQ(d.Rd(kX0, 0) & 0x8400, 0x8000u); // still locked, no longer connected
    EXPECT_EQ(d.Rd(kX1, 0) & 0x8400, 0u);
    EXPECT_EQ(d.Ri(kX0, 0x210) & 1, 0u);
    EXPECT_EQ(d.Rd(kX0, 0) & 0x2, 0x2u); // X0 still enabled: it can take a packet
}

} // namespace

// Shared set-up of the driver tests: a fresh simulated board, fresh driver,
// board and device tables, and the register accesses every open makes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/vok.h"
#include "boardsim/sim.h"
#include "devmgr/devmgr.h"
#include "drivers/drvint.h"
#include "harness/stack.h"
#include "tests/support/regtrace.h"

namespace drvtest {

// The seventeen writes of the unit reset.
inline std::vector<RegAcc> ResetWrites(int32_t trd)
{
    std::vector<RegAcc> v{WI(trd, kIndCtrl, 1)};
    for (uint32_t r = 1; r <= 15; ++r)
        v.push_back(WI(trd, r, 0));
    v.push_back(WI(trd, kIndCtrl, 0));
    return v;
}

inline sim::BoardDesc BoardWith(std::vector<sim::UnitDesc> units)
{
    sim::BoardDesc s;
    s.units = std::move(units);
    return s;
}

inline bool AnyBoardSlotInUse()
{
    for (const BoardSlot& s : g_BoardSlots)
        if (s.inUse)
            return true;
    return false;
}

// Every test starts as a new process would: nothing initialised, nothing open.
class DrvTest : public ::testing::Test {
protected:
    void SetUp() override { Fresh(sim::BoardDesc{}); }

    // Closes what a test left open, so no slot keeps its lock across tests.
    void TearDown() override
    {
        CloseOpenBoards();
    }

    void Fresh(const sim::BoardDesc& desc)
    {
        FreshStack(desc);
        g_ZarvPauses = 0;
        sim::TraceOn(true);
    }

    // A device slot as the device manager fills it for an open's result.
    static DeviceSlot SlotFor(int32_t openResult, const DriverOps* ops)
    {
        return DeviceSlot{0, static_cast<uint32_t>(openResult) & 0x1F, nullptr, ops};
    }
};

} // namespace drvtest

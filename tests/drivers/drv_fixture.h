// Shared set-up of the driver tests: a fresh simulated board, fresh driver,
// board and device tables, and helpers to compare register traces.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/vok.h"
#include "boardsim/sim.h"
#include "tests/support/stack.h"
#include "devmgr/devmgr.h"
#include "drivers/drvint.h"

namespace drvtest {

constexpr uint32_t kAny = 0xFFFFFFFF; // an expected value that is not checked

// One register access as a test expects it.
struct Reg {
    uint32_t code; // REG_READ_DIR ... REG_WRITE_IND
    int32_t trd;
    uint32_t reg;
    uint32_t val;  // value read or written (bytes for blocks), or kAny
};

inline Reg RDir(int32_t trd, uint32_t reg, uint32_t val = kAny) { return {REG_READ_DIR, trd, reg, val}; }
inline Reg RInd(int32_t trd, uint32_t reg, uint32_t val = kAny) { return {REG_READ_IND, trd, reg, val}; }
inline Reg WDir(int32_t trd, uint32_t reg, uint32_t val) { return {REG_WRITE_DIR, trd, reg, val}; }
inline Reg WInd(int32_t trd, uint32_t reg, uint32_t val) { return {REG_WRITE_IND, trd, reg, val}; }

inline std::string Show(uint32_t code, int32_t trd, uint32_t reg, uint32_t val)
{
    char b[80];
    snprintf(b, sizeof b, "code 0x%x trd %d reg 0x%x val 0x%x", code, trd, reg, val);
    return b;
}

// Asserts that the board saw exactly these register accesses, in order.
inline void ExpectRegs(const std::vector<sim::Access>& got, const std::vector<Reg>& want)
{
    ASSERT_EQ(got.size(), want.size()) << "register accesses";
    for (size_t i = 0; i < want.size(); ++i) {
        const sim::Access& a = got[i];
        const Reg& w = want[i];
        const bool same = a.code == w.code && a.trd == w.trd && a.reg == w.reg &&
                          (w.val == kAny || a.val == w.val);
        ASSERT_TRUE(same) << "access " << i << ": got " << Show(a.code, a.trd, a.reg, a.val)
                          << ", want " << Show(w.code, w.trd, w.reg, w.val);
    }
}

// The seventeen writes of the unit reset.
inline std::vector<Reg> ResetWrites(int32_t trd)
{
    std::vector<Reg> v{WInd(trd, 0, 1)};
    for (uint32_t r = 1; r <= 15; ++r)
        v.push_back(WInd(trd, r, 0));
    v.push_back(WInd(trd, 0, 0));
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

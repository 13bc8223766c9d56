// The device manager: handles in the order of the opens, the registry's
// prefix matching, the slot of a failed open, the handle checks of the
// dispatch, and the case-insensitive comparison.
#include <climits>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "devmgr/devmgr.h"
#include "drivers/drivers.h"
#include "fake_drivers.h"

namespace {

// The device table and the call log are globals that outlive a test, so each test starts by
// resetting them. The flag only arms the clearing: old slots stay in g_DevSlots until the first
// DEV_open. Tests that loop over cases call SetUp again for the same fresh start.
class DevMgrTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FakeReset();
        g_DevFirstUse = 1; // the next open clears the table, as at program start
    }
};

TEST_F(DevMgrTest, HandlesFollowTheOrderOfTheOpens)
{
    // Repeated names and a case variant are included on purpose: each open takes a slot of its
    // own, even for a device that is already open.
    const char* names[] = {"diovout", "diovin", "diovout1", "diovin1", "zarv", "zarv1",
                           "basepiostd", "zarv", "diovin", "DIOVOUT"};
    // The loop index doubles as the mode, so the second loop can tell which open filled which
    // slot: handle i + 1 belongs to slot i.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(DEV_open(names[i], i), i + 1) << names[i];
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(g_DevSlots[i].mode, i);

    // With ten slots taken even a name of no row gives NOSLOT, and no
    // driver is asked.
    const size_t calls = g_FakeCalls.size();
    EXPECT_EQ(DEV_open("zarv", 1), DEVERR_NOSLOT);
    EXPECT_EQ(DEV_open("nosuchdevice", 0), DEVERR_NOSLOT);
    EXPECT_EQ(g_FakeCalls.size(), calls);
}

TEST_F(DevMgrTest, FirstOpenClearsTheTableOnce)
{
    // A non-null ops marks a slot as taken. With all slots filled this way, the open below can
    // return 1 only if the table was cleared first.
    static const DriverOps junk = {nullptr, nullptr, nullptr, nullptr, nullptr};
    static int junkParam;
    for (DeviceSlot& s : g_DevSlots)
        s = {7, 7, &junkParam, &junk};
    EXPECT_EQ(DEV_open("zarv", 1), 1);
    EXPECT_EQ(g_DevFirstUse, 0);
    EXPECT_EQ(g_DevSlots[1].ops, nullptr);
    EXPECT_EQ(g_DevSlots[1].mode, 0);
    // Afterwards the table is left alone.
    g_DevSlots[1] = {0, 0, nullptr, &g_DioOps};
    // Slot 1 was marked taken by its ops alone. Handle 3 shows that it was skipped; a second
    // clearing would have given 1 again.
    EXPECT_EQ(DEV_open("zarv", 1), 3);
}

struct OpenCase {
    const char* name;
    int32_t openResult;         // what the fake driver answers
    int32_t handle;             // DEV_open's result
    FakeDriver driver;          // the driver asked
    uint32_t unitIndex;         // the slot's unitIndex afterwards
};

// With an open result of 0 the unit index comes from the digits after the matched name: ZARV12
// gives 12, zarv2x gives 2 and diovoutX gives 0. A positive result replaces it with its low five
// bits: 0x106 gives 6, 0x13F gives 0x1F and 0x7FFFFFE2 gives 2, whatever number the name carries.
TEST_F(DevMgrTest, PrefixMatchingAndInstanceNumbers)
{
    const OpenCase cases[] = {
        {"diovout", 0, 1, FakeDriver::Dio, 0},
        {"DIOVOUT", 0, 1, FakeDriver::Dio, 0},
        {"DiovOut", 0, 1, FakeDriver::Dio, 0},
        {"diovin1", 0, 1, FakeDriver::Dio, 1},
        {"diovout1", 0, 1, FakeDriver::Dio, 1},
        {"zarv1", 0, 1, FakeDriver::Dio, 1},
        {"ZARV12", 0, 1, FakeDriver::Dio, 12},
        {"zarv2x", 0, 1, FakeDriver::Dio, 2},
        {"diovoutX", 0, 1, FakeDriver::Dio, 0},
        {"basepiostd", 0, 1, FakeDriver::Pio, 0},
        {"BasePioStd3", 0, 1, FakeDriver::Pio, 3},
        {"zarv1", 0x100 + 6, 1, FakeDriver::Dio, 6},
        {"diovin", 0x13F, 1, FakeDriver::Dio, 0x1F},
        {"diovin1", 0x7FFFFFE2, 1, FakeDriver::Dio, 2},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Must come before the open result is set, because it resets that to 0. It also empties
        // the table, so every case lands in slot 0.
        SetUp();
        g_FakeOpenResult = c.openResult;
        ASSERT_EQ(DEV_open(c.name, 5), c.handle);
        ASSERT_EQ(g_FakeCalls.size(), 1u);
        EXPECT_EQ(g_FakeCalls[0].driver, c.driver);
        EXPECT_EQ(g_FakeCalls[0].name, c.name) << "the driver gets the name as given";
        EXPECT_EQ(g_FakeCalls[0].mode, 5);
        EXPECT_EQ(g_FakeCalls[0].param, nullptr);
        EXPECT_EQ(g_DevSlots[0].unitIndex, c.unitIndex);
        EXPECT_EQ(g_DevSlots[0].mode, 5);
        EXPECT_EQ(g_DevSlots[0].ops, c.driver == FakeDriver::Dio ? &g_DioOps : &g_PioOps);
    }
}

TEST_F(DevMgrTest, NamesOfNoRow)
{
    // A name must begin with a complete row name: dio and zar are too short, and xzarv and the one
    // with a leading space start wrongly. The plain zarv is the counter-check that does open.
    for (const char* name : {"dio", "", "zar", "xzarv", "diov", "base", " zarv", "zarv"}) {
        SCOPED_TRACE(name);
        SetUp();
        const int32_t want = std::strcmp(name, "zarv") == 0 ? 1 : DEVERR_NOTFOUND;
        EXPECT_EQ(DEV_open(name, 0), want);
        // The fake would accept any open, so an empty log shows that the refusal came from the
        // registry lookup.
        EXPECT_EQ(g_FakeCalls.size(), want == 1 ? 1u : 0u);
    }
}

TEST_F(DevMgrTest, FailingOpenFreesItsSlot)
{
    ASSERT_EQ(DEV_open("diovout", 0), 1);
    g_FakeOpenResult = DEVERR_NOTFOUND;
    // The prefix match leads this name to the driver, which then refuses it. Slot 0 is already
    // taken, so the attempt uses slot 1 and its handle would have been 2.
    EXPECT_EQ(DEV_open("diovoutX", 3), DEVERR_NOTFOUND);
    EXPECT_EQ(g_DevSlots[1].ops, nullptr);
    EXPECT_EQ(g_DevSlots[1].mode, 0);
    EXPECT_EQ(g_DevSlots[1].unitIndex, 0u);
    EXPECT_EQ(g_DevSlots[1].param, nullptr);
    EXPECT_EQ(DEV_ctrl(2, 0x100, nullptr), DEVERR_HANDLE);

    g_FakeOpenResult = DEVERR_CAPTURE;
    EXPECT_EQ(DEV_open("zarv1", 1), DEVERR_CAPTURE) << "the driver's status comes back unchanged";
    g_FakeOpenResult = 0;
    EXPECT_EQ(DEV_open("zarv1", 1), 2) << "the freed slot is the next one given out";
}

TEST_F(DevMgrTest, BadHandles)
{
    ASSERT_EQ(DEV_open("zarv", 1), 1);
    g_FakeCalls.clear();
    void* buf = nullptr;
    // Handles run from 1 to 10. The values 2 and 10 are in range but not open, the others lie
    // outside, and INT32_MIN is the one from which subtracting 1 would overflow.
    for (int32_t h : {0, 11, -5, 2, 10, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(h);
        EXPECT_EQ(DEV_ctrl(h, 0x8002, nullptr), DEVERR_HANDLE);
        EXPECT_EQ(DEV_read(h, &buf, 0), DEVERR_HANDLE);
        EXPECT_EQ(DEV_write(h, &buf, 1), DEVERR_HANDLE);
    }
    EXPECT_TRUE(g_FakeCalls.empty());
}

TEST_F(DevMgrTest, DispatchReachesTheDriverOfTheHandle)
{
    ASSERT_EQ(DEV_open("diovout", 0), 1);
    ASSERT_EQ(DEV_open("zarv1", 1), 2);
    g_FakeCalls.clear();
    g_FakeResult = 0x1234;
    int32_t arg = 0;
    void* buf = &arg;
    EXPECT_EQ(DEV_ctrl(2, 0x8005, &arg), 0x1234);
    EXPECT_EQ(DEV_read(1, &buf, 1), 0x1234);
    EXPECT_EQ(DEV_write(2, &buf, 0), 0x1234);
    ASSERT_EQ(g_FakeCalls.size(), 3u);
    EXPECT_EQ(g_FakeCalls[0].op, "ctrl");
    EXPECT_EQ(g_FakeCalls[0].slot, &g_DevSlots[1]);
    EXPECT_EQ(g_FakeCalls[0].cmd, 0x8005u);
    EXPECT_EQ(g_FakeCalls[0].arg, &arg);
    EXPECT_EQ(g_FakeCalls[1].op, "read");
    EXPECT_EQ(g_FakeCalls[1].slot, &g_DevSlots[0]);
    EXPECT_EQ(g_FakeCalls[1].data, &buf);
    // DEV_read and DEV_write take no size, so the 128 the driver sees is supplied by the manager.
    EXPECT_EQ(g_FakeCalls[1].size, 128);
    EXPECT_EQ(g_FakeCalls[1].wait, 1);
    EXPECT_EQ(g_FakeCalls[2].op, "write");
    EXPECT_EQ(g_FakeCalls[2].slot, &g_DevSlots[1]);
    EXPECT_EQ(g_FakeCalls[2].size, 128);
    EXPECT_EQ(g_FakeCalls[2].wait, 0);
}

// The slot is open but its driver has null entries for these calls, which must be told apart from
// a bad handle: NOOP, not HANDLE.
TEST_F(DevMgrTest, MissingOperationIsNoop)
{
    ASSERT_EQ(DEV_open("basepiostd", 0), 1);
    void* buf = nullptr;
    EXPECT_EQ(DEV_ctrl(1, 0x210, nullptr), DEVERR_NOOP);
    EXPECT_EQ(DEV_read(1, &buf, 0), DEVERR_NOOP);
    EXPECT_EQ(DEV_write(1, &buf, 0), DEVERR_NOOP);
}

TEST_F(DevMgrTest, RegistryInItsOrder)
{
    const char* names[] = {"basepiostd", "diovin", "diovout", "zarv", "diovin1", "diovout1", "zarv1"};
    int rows = 0;
    // The row with null ops ends the table. The row count is asserted before names is indexed, so
    // a longer registry fails the test instead of reading past the array.
    for (const DriverEntry* r = g_DevRegistry; r->ops; ++r, ++rows) {
        ASSERT_LT(rows, 7);
        EXPECT_STREQ(r->name, names[rows]);
        EXPECT_EQ(r->ops, rows == 0 ? &g_PioOps : &g_DioOps);
        EXPECT_EQ(r->param, nullptr);
    }
    EXPECT_EQ(rows, 7);
}

// The result is the difference of the first differing characters as they stand, not folded: a
// against B gives 97 - 66 = 31, not -1. A string that ends early contributes its terminator, so
// zarv against zarv1 gives 0 - 49.
TEST(CompareNoCase, Values)
{
    struct Case {
        const char* a;
        const char* b;
        int32_t want;
    };
    const Case cases[] = {
        {"zarv", "ZARV", 0},
        {"DiovIn1", "dIOVin1", 0},
        {"", "", 0},
        {"zarv", "zarv1", -49},
        {"zarv1", "zarv", 49},
        {"a", "B", 31},
        {"[", "{", '[' - '{'},    // only a to z fold
        {"@", "`", '@' - '`'},
        {"\xE9", "a", -23 - 97},  // signed 8-bit characters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(CompareNoCase(c.a, c.b), c.want);
    }
}

TEST(CompareNoCase, StopsAfterAMillionEqualPositions)
{
    std::string a(1000000, 'q');
    std::string b(1000000, 'Q');
    // The strings differ only at index 1000000, one past the last position compared, so they count
    // as equal; in the next check even the different length goes unnoticed.
    EXPECT_EQ(CompareNoCase((a + "x").c_str(), (b + "y").c_str()), 0);
    EXPECT_EQ(CompareNoCase((a + "x").c_str(), b.c_str()), 0);
    std::string c(999999, 'q');
    // Here the difference sits at index 999999, the last position still compared.
    EXPECT_EQ(CompareNoCase((c + "x").c_str(), (c + "y").c_str()), 'x' - 'y');
}

} // namespace

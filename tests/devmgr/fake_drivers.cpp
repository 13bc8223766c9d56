/*
 * Records what the device manager passes to a driver and answers with values the test chose. The
 * functions in the two operation tables append one FakeCall to g_FakeCalls, in call order, then
 * return g_FakeOpenResult for an open or g_FakeResult for the rest. These globals link a test to
 * the fakes and keep their contents until FakeReset or the test changes them.
 */
#include "fake_drivers.h"

#include "drivers/drivers.h"

std::vector<FakeCall> g_FakeCalls;
int32_t g_FakeOpenResult = 0;
int32_t g_FakeResult = 0;

void FakeReset()
{
    g_FakeCalls.clear();
    g_FakeOpenResult = 0;
    g_FakeResult = 0;
}

namespace {
int32_t Open(FakeDriver d, const char* name, int32_t mode, void* param)
{
    FakeCall c;
    c.driver = d;
    c.op = "open";
    c.name = name;
    c.mode = mode;
    c.param = param;
    // Logged before the answer, so an open told to fail is still counted.
    g_FakeCalls.push_back(c);
    return g_FakeOpenResult;
}

int32_t PioOpen(const char* name, int32_t mode, void* param) { return Open(FakeDriver::Pio, name, mode, param); }
int32_t DioOpen(const char* name, int32_t mode, void* param) { return Open(FakeDriver::Dio, name, mode, param); }

int32_t DioCtrl(DeviceSlot* slot, uint32_t cmd, void* arg)
{
    FakeCall c;
    c.driver = FakeDriver::Dio;
    c.op = "ctrl";
    c.slot = slot;
    c.cmd = cmd;
    c.arg = arg;
    g_FakeCalls.push_back(c);
    return g_FakeResult;
}

// Only the arguments are logged; the buffer is not touched, so it may be null.
int32_t Transfer(const char* op, DeviceSlot* slot, void** data, int32_t size, int32_t wait)
{
    FakeCall c;
    c.driver = FakeDriver::Dio;
    c.op = op;
    c.slot = slot;
    c.data = data;
    c.size = size;
    c.wait = wait;
    g_FakeCalls.push_back(c);
    return g_FakeResult;
}

int32_t DioRead(DeviceSlot* slot, void** data, int32_t size, int32_t wait) { return Transfer("read", slot, data, size, wait); }
int32_t DioWrite(DeviceSlot* slot, void** data, int32_t size, int32_t wait) { return Transfer("write", slot, data, size, wait); }
} // namespace

// The PIO fake has only an open, so its devices answer every other call
// with the manager's own status.
const DriverOps g_PioOps = {
    PioOpen, /* open */
    nullptr, /* close */
    nullptr, /* ctrl */
    nullptr, /* read */
    nullptr, /* write */
};

const DriverOps g_DioOps = {
    DioOpen,  /* open */
    nullptr,  /* close */
    DioCtrl,  /* ctrl */
    DioRead,  /* read */
    DioWrite, /* write */
};

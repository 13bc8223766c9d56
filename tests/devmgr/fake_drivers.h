// Fake drivers standing in for the base PIO and the optical I/O driver: each
// open answers what the test sets and every call is recorded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "devmgr/devtypes.h"

enum class FakeDriver { Pio, Dio };

struct FakeCall {
    FakeDriver driver;
    std::string op;   // "open", "ctrl", "read", "write"
    std::string name; // open: the name as given
    int32_t mode = 0; // open
    void* param = nullptr;
    DeviceSlot* slot = nullptr;
    uint32_t cmd = 0;
    void* arg = nullptr;
    void** data = nullptr;
    int32_t size = 0;
    int32_t wait = 0;
};

extern std::vector<FakeCall> g_FakeCalls;
extern int32_t g_FakeOpenResult;   // every open answers this
extern int32_t g_FakeResult;       // every ctrl, read and write answers this
void FakeReset();

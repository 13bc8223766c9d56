// The device manager: the only door from the test to the hardware.
#pragma once

#include <cstdint>

#include "devmgr/devtypes.h"

constexpr int kDevSlots = 10;

extern const DriverEntry g_DevRegistry[];
extern DeviceSlot g_DevSlots[kDevSlots];
extern int32_t g_DevFirstUse;

// Handle 1..10, or a negative status.
int32_t DEV_open(const char* name, int32_t mode);
int32_t DEV_ctrl(int32_t handle, uint32_t cmd, void* arg);
// data: address of the word that holds the buffer's address; 128 bytes move.
int32_t DEV_read(int32_t handle, void** data, int32_t wait);
int32_t DEV_write(int32_t handle, void** data, int32_t wait);

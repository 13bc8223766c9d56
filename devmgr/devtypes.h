// The driver interface of the device manager, shared with the drivers.
#pragma once

#include <cstdint>

#include "devmgr/status.h"

struct DeviceSlot;

// A driver's table of operations. Any entry but open may be null.
struct DriverOps {
    // Negative: status; positive: opened, low five bits the driver's index
    // of the device (unitIndex); 0: opened, keep the instance number parsed
    // from the name.
    int32_t (*open)(const char* name, int32_t mode, void* param);
    int32_t (*close)(DeviceSlot* slot);
    int32_t (*ctrl)(DeviceSlot* slot, uint32_t cmd, void* arg);
    // data: address of the caller's word that holds the buffer's address.
    int32_t (*read)(DeviceSlot* slot, void** data, int32_t size, int32_t wait);
    int32_t (*write)(DeviceSlot* slot, void** data, int32_t size, int32_t wait);
};

// One row of the device registry.
struct DriverEntry {
    char name[32];        // zero-padded
    const DriverOps* ops; // null ends the registry
    void* param;          // handed unchanged to open: a BoardSelector, or null
};

// One open device.
struct DeviceSlot {
    int32_t mode;         // the mode given to DEV_open
    uint32_t unitIndex;   // the driver's index of this device: its UnitSlot's
    void* param;          // copied from the registry row
    const DriverOps* ops; // null: the slot is free
};

// Case-insensitive comparison of ASCII letters; only "is zero" is meaningful.
int32_t CompareNoCase(const char* a, const char* b);
// True when name begins with prefix, compared as CompareNoCase does.
bool HasPrefixNoCase(const char* name, const char* prefix);

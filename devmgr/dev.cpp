#include <cstdlib>
#include <cstring>

#include "devmgr/devmgr.h"

DeviceSlot g_DevSlots[kDevSlots];
int32_t g_DevFirstUse = 1;

namespace {
// The slot of a handle, or null when the handle is out of range or free.
DeviceSlot* SlotOf(int32_t handle)
{
    // Unsigned arithmetic: handle - 1 would overflow for the lowest int32_t.
    if (static_cast<uint32_t>(handle) - 1u >= static_cast<uint32_t>(kDevSlots))
        return nullptr;
    DeviceSlot* slot = &g_DevSlots[handle - 1];
    return slot->ops ? slot : nullptr;
}
} // namespace

// Opens a device by name: the first registry row whose name begins the
// requested name chooses the driver, and the rest of the name gives the
// instance number. Returns the handle (slot index + 1) or a status.
int32_t DEV_open(const char* name, int32_t mode)
{
    if (g_DevFirstUse) {
        std::memset(g_DevSlots, 0, sizeof(g_DevSlots));
        g_DevFirstUse = 0;
    }
    int free = -1;
    for (int i = 0; i < kDevSlots; ++i) {
        if (!g_DevSlots[i].ops) {
            free = i;
            break;
        }
    }
    if (free < 0)
        return DEVERR_NOSLOT;

    const DriverEntry* row = nullptr;
    size_t n = 0;
    for (const DriverEntry* r = g_DevRegistry; r->ops; ++r) {
        if (HasPrefixNoCase(name, r->name)) {
            n = std::strlen(r->name);
            row = r;
            break;
        }
    }
    if (!row)
        return DEVERR_NOTFOUND;

    DeviceSlot* slot = &g_DevSlots[free];
    slot->mode = mode;
    slot->unitIndex = static_cast<uint32_t>(name[n] ? std::atoi(name + n) : 0);
    slot->param = row->param;
    slot->ops = row->ops;

    int32_t r = row->ops->open(name, mode, row->param);
    if (r < 0) {
        std::memset(slot, 0, sizeof(*slot));
        return r;
    }
    if (r > 0)
        slot->unitIndex = static_cast<uint32_t>(r) & 0x1F;
    return free + 1;
}

int32_t DEV_ctrl(int32_t handle, uint32_t cmd, void* arg)
{
    DeviceSlot* slot = SlotOf(handle);
    if (!slot)
        return DEVERR_HANDLE;
    if (!slot->ops->ctrl)
        return DEVERR_NOOP;
    return slot->ops->ctrl(slot, cmd, arg);
}

int32_t DEV_read(int32_t handle, void** data, int32_t wait)
{
    DeviceSlot* slot = SlotOf(handle);
    if (!slot)
        return DEVERR_HANDLE;
    if (!slot->ops->read)
        return DEVERR_NOOP;
    return slot->ops->read(slot, data, 128, wait);
}

int32_t DEV_write(int32_t handle, void** data, int32_t wait)
{
    DeviceSlot* slot = SlotOf(handle);
    if (!slot)
        return DEVERR_HANDLE;
    if (!slot->ops->write)
        return DEVERR_NOOP;
    return slot->ops->write(slot, data, 128, wait);
}

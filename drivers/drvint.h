// Inside the drivers: the unit slots, the private command tables, the name
// tables and the routines that the optical and digital I/O driver, its
// link commands and the base PIO driver share.
#pragma once

#include <cstdint>

#include "board/board.h"
#include "board/unitregs.h"
#include "devmgr/devtypes.h"
#include "drivers/drivers.h"
#include "drivers/drvcodes.h"

// One opened device of a driver.
struct UnitSlot {
    int32_t board; // board slot index; -1: free
    int32_t trd;   // TRD number of the bound unit
};

using DrvCmdHandler = int32_t (*)(DeviceSlot* slot, void* arg);

struct DrvCmdRow {
    uint32_t code;         // 0 ends a table that has an end row
    DrvCmdHandler handler;
};

struct DioNameRow {
    char name[12];     // zero-padded
    int32_t trdType;   // indirect 0x100 of the unit
    int32_t direction; // handed to TRDCMD_ATTACH
    int32_t instance;  // indirect 0x107 of the unit
};

struct PioNameRow {
    char name[12];
    int32_t trdType;
    int32_t direction;
};

constexpr int kDioUnits = 8;
constexpr int kPioUnits = 4;

extern const DioNameRow g_DioNames[7];
extern UnitSlot g_DioUnits[kDioUnits];
extern const DrvCmdRow g_DioCmds[9];

extern const PioNameRow g_PioName;
extern UnitSlot g_PioUnits[kPioUnits];
extern const DrvCmdRow g_PioCmds[7];

// Status reads of one PIO handshake (PIOCMD_WRITE_WORD, PIOCMD_READ_WORD)
// before it ends with DEVERR_TIMEOUT: the base unit answers within a few
// reads, and 100,000 reads (50 to 200 ms over the bus) end the command on a
// unit that never answers instead of hanging the caller.
constexpr int32_t kPioHandshakeLimit = 100000;

// The TRD number of the unit a device is bound to: the register target of
// its accesses.
inline uint32_t DRV_trdNumber(const UnitSlot& u)
{
    return static_cast<uint32_t>(u.trd);
}

// The handshake waits of the link commands and the PIO words: reads the
// status register of the device's unit until a bit of mask is set, at most
// limit reads; false when it never came.
inline bool DRV_statusComes(const UnitSlot& u, uint32_t mask, uint32_t limit)
{
    return BoardPollDir(u.board, DRV_trdNumber(u), kDirStatus, mask, true, limit) == 0;
}

int32_t DRV_sharedCtrl(int32_t board, uint32_t cmd, void* arg);
void DRV_resetUnit(int32_t board, int32_t trd);

// The pieces of both opens. DRV_findUnit: the first unit of the board, from
// 1 to 15, of the type and, unless instance is kAnyInstance, of that
// instance, or -1; a search by instance reads both registers of every unit
// it passes. DRV_freeUnit: the lowest free slot of units, or -1.
// DRV_bindUnit: reset the unit, bind it to the board slot with
// TRDCMD_ATTACH and fill units[unitIndex]; the open's result (0x100 plus the
// unit slot's index), or the refused attach's status after the board slot
// is closed again.
constexpr int32_t kAnyInstance = -1;
int32_t DRV_findUnit(int32_t board, uint32_t type, int32_t instance);
int DRV_freeUnit(const UnitSlot* units, int count);
int32_t DRV_bindUnit(int32_t board, int32_t trd, int32_t dir, UnitSlot* units, int unitIndex);

// The close, read and write of both drivers, over a driver's own unit
// slots: the close closes the device's board slot and frees its unit slot;
// reads and writes go to the board layer's fronts with the device's board
// slot, data, size and wait unchanged.
int32_t DRV_closeUnit(UnitSlot* unit);
int32_t DRV_readUnit(const UnitSlot& unit, void** data, int32_t size, int32_t wait);
int32_t DRV_writeUnit(const UnitSlot& unit, void** data, int32_t size, int32_t wait);

template <auto& Units>
int32_t DRV_close(DeviceSlot* slot)
{
    return DRV_closeUnit(&Units[slot->unitIndex]);
}

template <auto& Units>
int32_t DRV_read(DeviceSlot* slot, void** data, int32_t size, int32_t wait)
{
    return DRV_readUnit(Units[slot->unitIndex], data, size, wait);
}

template <auto& Units>
int32_t DRV_write(DeviceSlot* slot, void** data, int32_t size, int32_t wait)
{
    return DRV_writeUnit(Units[slot->unitIndex], data, size, wait);
}

// The dispatch rule of both drivers: the first row of the driver's private
// table whose code is the command's takes it, unless its handler declines
// with DEVERR_UNSUPPORTED; the rest goes to the shared TRD tables. An end
// row (code 0, no handler) matches nothing. Inline, so each driver's ctrl
// scans its own table with no call between the device manager and the row.
template <int N>
inline int32_t DRV_ctrl(const DrvCmdRow (&table)[N], const UnitSlot* units, DeviceSlot* slot,
                        uint32_t cmd, void* arg)
{
    for (const DrvCmdRow& row : table) {
        if (row.code != cmd || !row.handler)
            continue;
        const int32_t r = row.handler(slot, arg);
        if (r != DEVERR_UNSUPPORTED)
            return r;
        break;
    }
    return DRV_sharedCtrl(units[slot->unitIndex].board, cmd, arg);
}

// The operations of the two drivers (g_DioOps, g_PioOps). Close, read and
// write are the shared bodies over each driver's unit slots.
int32_t DIO_open(const char* name, int32_t mode, void* param);
int32_t DIO_ctrl(DeviceSlot* slot, uint32_t cmd, void* arg);
inline constexpr auto& DIO_close = DRV_close<g_DioUnits>;
inline constexpr auto& DIO_read = DRV_read<g_DioUnits>;
inline constexpr auto& DIO_write = DRV_write<g_DioUnits>;

int32_t PIO_open(const char* name, int32_t mode, void* param);
int32_t PIO_ctrl(DeviceSlot* slot, uint32_t cmd, void* arg);
inline constexpr auto& PIO_close = DRV_close<g_PioUnits>;
inline constexpr auto& PIO_read = DRV_read<g_PioUnits>;
inline constexpr auto& PIO_write = DRV_write<g_PioUnits>;

int32_t ZARV_linkDown(int32_t board, int32_t trd);
int32_t ZARV_linkUp(int32_t board, int32_t trd);

// The link sequences' pause counts g_ZarvPauseCounter from 0 to 65,536 (in
// memory, so the loop stays); g_ZarvPauses counts the pauses made.
constexpr uint32_t kZarvPauseCount = 65536;
extern volatile uint32_t g_ZarvPauseCounter;
extern uint32_t g_ZarvPauses;

// The link commands of g_DioCmds (DrvCmdHandler form).
int32_t ZARV_link(DeviceSlot* slot, void* arg);        // ZARV_LINK
int32_t ZARV_setPkgAddr(DeviceSlot* slot, void* arg);  // ZARV_SET_PKG_ADDR
int32_t ZARV_setFifoAddr(DeviceSlot* slot, void* arg); // ZARV_SET_FIFO_ADDR
int32_t ZARV_sendPkg(DeviceSlot* slot, void* arg);     // ZARV_SEND_PKG
int32_t ZARV_recvPkg(DeviceSlot* slot, void* arg);     // ZARV_RECV_PKG
int32_t ZARV_linkState(DeviceSlot* slot, void* arg);   // ZARV_LINK_STATE
int32_t ZARV_linkErrors(DeviceSlot* slot, void* arg);  // ZARV_LINK_ERRORS

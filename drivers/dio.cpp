// The optical and digital I/O driver: the four stream units "diovin",
// "diovout", "diovin1", "diovout1" and the two transceivers "zarv", "zarv1".
//
// Every open takes a board slot of its own, finds its unit on the board by
// type and instance, resets it and binds it to the slot. Commands go to the
// private table (the link commands live in zarv.cpp), then to the shared TRD
// tables; reads and writes go to the board layer's transfer fronts.
#include "board/board.h"
#include "board/unitregs.h"
#include "drivers/drvint.h"
#include "trd/trd.h"

namespace {
int32_t DIO_getTrd(DeviceSlot* slot, void* arg)
{
    *static_cast<int32_t*>(arg) = g_DioUnits[slot->unitIndex].trd;
    return 0;
}
} // namespace

// Device names with their unit's type, direction and instance. The table
// ends with its empty-name row.
const DioNameRow g_DioNames[7] = {
    {"diovin", kTypeInStream, kDirIn, 1},    /* channel 0 input stream */
    {"diovout", kTypeOutStream, kDirOut, 1},   /* channel 0 output stream */
    {"zarv", kTypeXcvr, kDirOut, 1},     /* channel 0 transceiver */
    {"diovin1", kTypeInStream, kDirIn, 2},   /* channel 1 input stream */
    {"diovout1", kTypeOutStream, kDirOut, 2}, /* channel 1 output stream */
    {"zarv1", kTypeXcvr, kDirOut, 2},    /* channel 1 transceiver */
    {"", 0xAAAAAA, -1, 0},          /* end */
};

UnitSlot g_DioUnits[kDioUnits] = {
    {-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}, {-1, 0},
};

// The private commands, the same for all six devices. The table ends with
// its zero row.
const DrvCmdRow g_DioCmds[9] = {
    {DRVCMD_GET_TRD, DIO_getTrd},            /* TRD number of the unit */
    {ZARV_SEND_PKG, ZARV_sendPkg},           /* packet out */
    {ZARV_RECV_PKG, ZARV_recvPkg},           /* packet in */
    {ZARV_LINK_STATE, ZARV_linkState},       /* connected? */
    {ZARV_LINK_ERRORS, ZARV_linkErrors},     /* link error counter */
    {ZARV_LINK, ZARV_link},                  /* link down or up */
    {ZARV_SET_PKG_ADDR, ZARV_setPkgAddr},    /* packet address */
    {ZARV_SET_FIFO_ADDR, ZARV_setFifoAddr},  /* FIFO address */
    {0, nullptr},                            /* end */
};

const DriverOps g_DioOps = {
    DIO_open,  /* open */
    DIO_close, /* close */
    DIO_ctrl,  /* ctrl */
    DIO_read,  /* read */
    DIO_write, /* write */
};

// Opens a device: name row, board slot, unit search, unit slot, reset and
// attach. Returns 0x100 plus the unit slot's index, or a status; a failure
// after BoardOpen closes the board slot again.
int32_t DIO_open(const char* name, int32_t mode, void* param)
{
    const DioNameRow* row = nullptr;
    for (const DioNameRow* r = g_DioNames; r->name[0]; ++r) {
        if (CompareNoCase(name, r->name) == 0) {
            row = r;
            break;
        }
    }
    if (!row)
        return DEVERR_NOTFOUND;

    const int32_t b = BoardOpen(static_cast<const BoardSelector*>(param), mode);
    if (b < 0)
        return b;

    // From here a failure closes the board slot again, at close_board.
    int32_t status = DEVERR_NOTFOUND;
    int unitIndex = -1;
    const int32_t trd = DRV_findUnit(b, static_cast<uint32_t>(row->trdType), row->instance);
    if (trd < 0)
        goto close_board;
    unitIndex = DRV_freeUnit(g_DioUnits, kDioUnits);
    if (unitIndex < 0) {
        status = DEVERR_NOSLOT;
        goto close_board;
    }
    return DRV_bindUnit(b, trd, row->direction, g_DioUnits, unitIndex);

close_board:
    BoardClose(b);
    return status;
}

// The dispatch rule: the private table, then the shared TRD tables.
int32_t DIO_ctrl(DeviceSlot* slot, uint32_t cmd, void* arg)
{
    return DRV_ctrl(g_DioCmds, g_DioUnits, slot, cmd, arg);
}

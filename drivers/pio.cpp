// The base PIO driver of the device "basepiostd": a unit that moves single
// 32-bit words through its data register with a handshake, configured in
// its indirect registers 9 and 10.
//
// Built like the optical and digital I/O driver (same unit slots, dispatch
// rule, shared tables and reset), but the name matches by prefix, the unit
// is found by type alone, the unit slot is taken before the board is opened
// and a missing unit reports DEVERR_CAPTURE.
#include "board/board.h"
#include "board/pioregs.h"
#include "board/unitregs.h"
#include "drivers/drvint.h"
#include "trd/trd.h"

namespace {

constexpr uint32_t kWordBytes = 4;
constexpr int32_t kKeep = -1;     // PioConfig: report the current setting

// One field of PioConfig in its register.
struct PioField {
    int32_t PioConfig::*field; // the record's field
    uint32_t reg;              // indirect 9 or 10
    RegField bits;             // its place in the register (board/pioregs.h)
};

// The eight PioConfig fields in record order.
constexpr PioField kPioFields[8] = {
    {&PioConfig::mode, kPioIndConfig9, kPioMode},            /* mode */
    {&PioConfig::bits6to9, kPioIndConfig9, kPioBits6to9},    /* bits6to9 */
    {&PioConfig::bit10, kPioIndConfig9, kPioBit10},          /* bit10 */
    {&PioConfig::bit11, kPioIndConfig9, kPioBit11},          /* bit11 */
    {&PioConfig::bit12, kPioIndConfig9, kPioBit12},          /* bit12 */
    {&PioConfig::bit13, kPioIndConfig9, kPioBit13},          /* bit13 */
    {&PioConfig::reg10Low, kPioIndConfig10, kPioReg10Low},   /* reg10Low */
    {&PioConfig::reg10High, kPioIndConfig10, kPioReg10High}, /* reg10High */
};

const UnitSlot& UnitOf(const DeviceSlot* slot) { return g_PioUnits[slot->unitIndex]; }

// The handshake: the status register until mask shows, at most
// kPioHandshakeLimit reads.
bool HandshakeComes(const UnitSlot& u, uint32_t mask)
{
    return DRV_statusComes(u, mask, static_cast<uint32_t>(kPioHandshakeLimit));
}

// Accepted and left doing nothing: the argument is neither read nor
// written, so callers may pass anything, null included.
int32_t PIO_getTrd(DeviceSlot*, void*) { return 0; }

int32_t PIO_setReg9Low(DeviceSlot* slot, void* arg)
{
    const UnitSlot& u = UnitOf(slot);
    const uint32_t r = BoardReadInd(u.board, DRV_trdNumber(u), kPioIndConfig9);
    const uint32_t v = static_cast<uint32_t>(*static_cast<const int32_t*>(arg));
    BoardWriteInd(u.board, DRV_trdNumber(u), kPioIndConfig9, (r & ~FieldMask(kPioReg9Low)) | FieldPrep(kPioReg9Low, v));
    return 0;
}

// Sets the configuration fields; a field of -1 keeps (and reports) the
// current setting. Both registers are rewritten, indirect 9 first.
int32_t PIO_config(DeviceSlot* slot, void* arg)
{
    const UnitSlot& u = UnitOf(slot);
    PioConfig* cfg = static_cast<PioConfig*>(arg);
    const uint32_t r9 = BoardReadInd(u.board, DRV_trdNumber(u), kPioIndConfig9);
    const uint32_t r10 = BoardReadInd(u.board, DRV_trdNumber(u), kPioIndConfig10);
    uint32_t w9 = r9 & kPioReg9KeepMask;
    uint32_t w10 = r10 & kPioReg10KeepMask;
    for (const PioField& f : kPioFields) {
        int32_t& value = cfg->*f.field;
        const uint32_t current = f.reg == kPioIndConfig9 ? r9 : r10;
        if (value == kKeep)
            value = static_cast<int32_t>(FieldGet(f.bits, current));
        const uint32_t bits = FieldPrep(f.bits, static_cast<uint32_t>(value));
        if (f.reg == kPioIndConfig9)
            w9 |= bits;
        else
            w10 |= bits;
    }
    BoardWriteInd(u.board, DRV_trdNumber(u), kPioIndConfig9, w9);
    BoardWriteInd(u.board, DRV_trdNumber(u), kPioIndConfig10, w10);
    return 0;
}

// Sends one word once the unit is ready (status bit 0), whatever the mode.
int32_t PIO_writeWord(DeviceSlot* slot, void* arg)
{
    const UnitSlot& u = UnitOf(slot);
    if (!HandshakeComes(u, kPioStatusReady))
        return DEVERR_TIMEOUT;
    BoardWriteDirBlock(u.board, DRV_trdNumber(u), kDirData, arg, kWordBytes);
    return 0;
}

// Receives one word with the handshake that the mode field selects.
int32_t PIO_readWord(DeviceSlot* slot, void* arg)
{
    const UnitSlot& u = UnitOf(slot);
    const uint32_t r9 = BoardReadInd(u.board, DRV_trdNumber(u), kPioIndConfig9);
    const int32_t mode = static_cast<int32_t>(FieldGet(kPioMode, r9));
    if (mode == kPioModeAck) {
        if (!HandshakeComes(u, kPioStatusReady))
            return DEVERR_TIMEOUT;
        BoardWriteInd(u.board, DRV_trdNumber(u), kPioIndAck, 0);
        if (!HandshakeComes(u, kPioStatusReady))
            return DEVERR_TIMEOUT;
    } else if (mode == kPioModeData) {
        if (!HandshakeComes(u, kPioStatusData))
            return DEVERR_TIMEOUT;
    }
    BoardReadDirBlock(u.board, DRV_trdNumber(u), kDirData, arg, kWordBytes);
    return 0;
}

int32_t PIO_getStatus(DeviceSlot* slot, void* arg)
{
    const UnitSlot& u = UnitOf(slot);
    const uint32_t status = BoardReadDir(u.board, DRV_trdNumber(u), kDirStatus);
    *static_cast<int32_t*>(arg) = static_cast<int32_t>(FieldGet(kPioStatusLow, status));
    return 0;
}

int32_t PIO_setReg200(DeviceSlot* slot, void* arg)
{
    const UnitSlot& u = UnitOf(slot);
    BoardWriteInd(u.board, DRV_trdNumber(u), kIndReg200, *static_cast<const uint32_t*>(arg));
    return 0;
}
} // namespace

const PioNameRow g_PioName = {"basepiostd", kTypePio, kDirNone};

UnitSlot g_PioUnits[kPioUnits] = {{-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}};

// The private commands. The table has no end row: all seven are searched.
const DrvCmdRow g_PioCmds[7] = {
    {DRVCMD_GET_TRD, PIO_getTrd},          /* accepted, does nothing */
    {PIOCMD_SET_REG9_LOW, PIO_setReg9Low}, /* indirect 9 bits 0-1 */
    {PIOCMD_CONFIG, PIO_config},           /* indirect 9 and 10 fields */
    {PIOCMD_WRITE_WORD, PIO_writeWord},    /* one word out */
    {PIOCMD_READ_WORD, PIO_readWord},      /* one word in */
    {PIOCMD_GET_STATUS, PIO_getStatus},    /* status bits 0-15 */
    {PIOCMD_SET_REG200, PIO_setReg200},    /* indirect 0x200 */
};

// The unit is bound with direction 0, so its reads and writes move nothing.
const DriverOps g_PioOps = {
    PIO_open,  /* open */
    PIO_close, /* close */
    PIO_ctrl,  /* ctrl */
    PIO_read,  /* read */
    PIO_write, /* write */
};

// Opens "basepiostd": name, unit slot, board slot, the first unit of type 3,
// reset and attach. Returns 0x100 plus the unit slot's index, or a status; a
// failure after BoardOpen closes the board slot again.
int32_t PIO_open(const char* name, int32_t mode, void* param)
{
    if (!HasPrefixNoCase(name, g_PioName.name))
        return DEVERR_NOTFOUND;

    const int unitIndex = DRV_freeUnit(g_PioUnits, kPioUnits);
    if (unitIndex < 0)
        return DEVERR_NOSLOT;

    const int32_t b = BoardOpen(static_cast<const BoardSelector*>(param), mode);
    if (b < 0)
        return b;

    const int32_t trd = DRV_findUnit(b, static_cast<uint32_t>(g_PioName.trdType), kAnyInstance);
    if (trd < 0) {
        BoardClose(b);
        return DEVERR_CAPTURE;
    }
    return DRV_bindUnit(b, trd, g_PioName.direction, g_PioUnits, unitIndex);
}

// The dispatch rule with this driver's table, then the shared TRD tables.
int32_t PIO_ctrl(DeviceSlot* slot, uint32_t cmd, void* arg)
{
    return DRV_ctrl(g_PioCmds, g_PioUnits, slot, cmd, arg);
}

// The optical link commands of the optical and digital I/O driver: link down
// and up, the packet and FIFO addresses, packets word by word through the
// data register, the link state and the link error counter.
//
// The commands keep no state: everything lives in the transceiver's
// registers. Every wait is a poll bounded by a count, or the counting pause.
#include "board/board.h"
#include "board/unitregs.h"
#include "board/xcvrregs.h"
#include "drivers/drvint.h"

volatile uint32_t g_ZarvPauseCounter = 0;
uint32_t g_ZarvPauses = 0;

namespace {
constexpr int32_t kLockAttemptsMax = kLinkLockPulses - 2; // n of the last pulse before giving up is one more

// The short pause of the link sequences: a count in memory, never a sleep.
void Pause()
{
    for (g_ZarvPauseCounter = 0; g_ZarvPauseCounter < kZarvPauseCount;)
        g_ZarvPauseCounter = g_ZarvPauseCounter + 1;
    ++g_ZarvPauses;
}

const UnitSlot& UnitOf(const DeviceSlot* slot) { return g_DioUnits[slot->unitIndex]; }

// Writes a 32-bit address as two 16-bit halves, low half first.
void WriteAddress(const UnitSlot& u, uint32_t low, uint32_t high, uint32_t v)
{
    const uint32_t trd = DRV_trdNumber(u);
    BoardWriteInd(u.board, trd, low, FieldGet(kAddrLowHalf, v));
    BoardWriteInd(u.board, trd, high, FieldGet(kAddrHighHalf, v));
}
} // namespace

// Takes the link down: the three configuration words to 0, then the pause.
int32_t ZARV_linkDown(int32_t board, int32_t trd)
{
    const uint32_t unit = static_cast<uint32_t>(trd);
    BoardWriteInd(board, unit, kIndLinkCfg9, 0);
    BoardWriteInd(board, unit, kIndLinkCfg10, 0);
    BoardWriteInd(board, unit, kIndLinkCfg11, 0);
    Pause();
    return 0;
}

// Brings the link up: unless the receiver is locked already, reset pulses
// until it locks; then the final configuration, and the poll for the
// connection. DEVERR_TIMEOUT when the lock or the connection does not come.
int32_t ZARV_linkUp(int32_t board, int32_t trd)
{
    const uint32_t unit = static_cast<uint32_t>(trd);
    if (!(BoardReadDir(board, unit, kDirStatus) & kStatusLocked)) {
        BoardWriteInd(board, unit, kIndLinkCfg9, 0);
        BoardWriteInd(board, unit, kIndLinkCfg11, 0);
        for (int32_t n = 0;; ++n) {
            BoardWriteInd(board, unit, kIndLinkCfg10, kCfg10ResetOn);
            Pause();
            BoardWriteInd(board, unit, kIndLinkCfg10, kCfg10ResetOff);
            Pause();
            if (BoardReadDir(board, unit, kDirStatus) & kStatusLocked)
                break;
            if (n > kLockAttemptsMax)
                return DEVERR_TIMEOUT;
        }
    }

    BoardWriteInd(board, unit, kIndLinkCfg10, kCfg10FinalFirst);
    BoardWriteInd(board, unit, kIndLinkCfg9, kCfg9Final);
    BoardWriteInd(board, unit, kIndLinkCfg10, kCfg10Final);
    BoardWriteInd(board, unit, kIndLinkCfg11, kCfg11Final);

    return BoardPollInd(board, unit, kIndLinkState, kLinkStateConnected, true, kLinkConnectReads);
}

// ZARV_LINK: 0 takes the link down, 1 brings it up, anything else is ignored.
int32_t ZARV_link(DeviceSlot* slot, void* arg)
{
    const UnitSlot& u = UnitOf(slot);
    switch (*static_cast<const int32_t*>(arg)) {
    case kLinkDown:
        ZARV_linkDown(u.board, u.trd);
        return 0;
    case kLinkUp:
        return ZARV_linkUp(u.board, u.trd);
    default:
        return 0;
    }
}

int32_t ZARV_setPkgAddr(DeviceSlot* slot, void* arg)
{
    WriteAddress(UnitOf(slot), kIndPkgAddrLow, kIndPkgAddrHigh, *static_cast<const uint32_t*>(arg));
    return 0;
}

int32_t ZARV_setFifoAddr(DeviceSlot* slot, void* arg)
{
    WriteAddress(UnitOf(slot), kIndFifoAddrLow, kIndFifoAddrHigh, *static_cast<const uint32_t*>(arg));
    return 0;
}

// Sends one packet: waits for the transmitter, writes the length, then the
// words in buffer order.
int32_t ZARV_sendPkg(DeviceSlot* slot, void* arg)
{
    const UnitSlot& u = UnitOf(slot);
    const PkgRequest* req = static_cast<const PkgRequest*>(arg);
    if (!DRV_statusComes(u, kStatusTxReady, req->tries))
        return DEVERR_TIMEOUT;
    const uint32_t trd = DRV_trdNumber(u);
    BoardWriteInd(u.board, trd, kIndPkgLength, req->words);
    BoardWriteDirWords(u.board, trd, kDirData, req->buffer, req->words);
    return 0;
}

// Receives one packet: waits for it, takes its length, refuses a packet
// longer than the buffer (DEVERR_SIZE, no word read), else reads its words.
int32_t ZARV_recvPkg(DeviceSlot* slot, void* arg)
{
    const UnitSlot& u = UnitOf(slot);
    PkgRequest* req = static_cast<PkgRequest*>(arg);
    if (!DRV_statusComes(u, kStatusRxReady, req->tries))
        return DEVERR_TIMEOUT;
    const uint32_t trd = DRV_trdNumber(u);
    const uint32_t n = FieldGet(kRxLengthField, BoardReadInd(u.board, trd, kIndRxLength));
    req->received = n;
    if (n > req->words)
        return DEVERR_SIZE;
    for (uint32_t j = 0; j < n; ++j)
        req->buffer[j] = BoardReadDir(u.board, trd, kDirData);
    return 0;
}

// Stores 1 while the status register shows the connection, else 0.
int32_t ZARV_linkState(DeviceSlot* slot, void* arg)
{
    const UnitSlot& u = UnitOf(slot);
    const uint32_t status = BoardReadDir(u.board, DRV_trdNumber(u), kDirStatus);
    *static_cast<int32_t*>(arg) = static_cast<int32_t>(FieldGet(kStatusConnectedField, status));
    return 0;
}

// Stores the link error counter, 0 to 65535.
int32_t ZARV_linkErrors(DeviceSlot* slot, void* arg)
{
    const UnitSlot& u = UnitOf(slot);
    const uint32_t errors = BoardReadInd(u.board, DRV_trdNumber(u), kIndLinkErrors);
    *static_cast<int32_t*>(arg) = static_cast<int32_t>(FieldGet(kLinkErrorsField, errors));
    return 0;
}

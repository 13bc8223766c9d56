// The optical link commands of the optical and digital I/O driver: link down
// and up, the packet and FIFO addresses, packets word by word through the
// data register, the link state and the link error counter.
//
// The commands keep no state: everything lives in the transceiver's
// registers. Every wait is a poll bounded by a count, or the counting pause.
#include "board/board.h"
#include "drivers/drivers.h"

volatile uint32_t g_ZarvPauseCounter = 0;
uint32_t g_ZarvPauses = 0;

namespace {
// Direct registers of the transceiver.
constexpr uint32_t kRegStatus = 0;
constexpr uint32_t kRegData = 1;
constexpr uint32_t kStatusTxReady = 0x2;      // the transmitter takes a packet
constexpr uint32_t kStatusRxReady = 0x10;     // a received packet waits
constexpr uint32_t kStatusConnected = 0x400;  // the link is connected
constexpr uint32_t kStatusConnectedBit = 10;
constexpr uint32_t kStatusLocked = 0x8000;    // the receiver is locked

// Indirect registers of the transceiver.
constexpr uint32_t kIndLink9 = 9;             // link configuration words
constexpr uint32_t kIndLink10 = 10;
constexpr uint32_t kIndLink11 = 11;
constexpr uint32_t kIndPkgAddrLow = 0x10;
constexpr uint32_t kIndPkgAddrHigh = 0x11;
constexpr uint32_t kIndPkgLength = 0x12;      // words of the packet that follows
constexpr uint32_t kIndFifoAddrLow = 0x15;
constexpr uint32_t kIndFifoAddrHigh = 0x16;
constexpr uint32_t kIndLinkState = 0x210;     // bit 0: connected
constexpr uint32_t kIndRxLength = 0x214;      // bits 0-7: words of the waiting packet
constexpr uint32_t kIndLinkErrors = 0x216;    // bits 0-15: link error counter

constexpr uint32_t kLinkStateConnected = 0x1;
constexpr uint32_t kRxLengthMask = 0xFF;
constexpr uint32_t kLinkErrorsMask = 0xFFFF;

// Values of the link sequences.
constexpr uint32_t kResetPulseOn = 0x1;       // indirect 10 during a lock attempt
constexpr uint32_t kResetPulseOff = 0x301;
constexpr uint32_t kFinal10First = 0x3C1;     // the final configuration
constexpr uint32_t kFinal9 = 3;
constexpr uint32_t kFinal10 = 0x3F1;
constexpr uint32_t kFinal11 = 1;
constexpr int32_t kLockAttemptsMax = 100;     // attempts after the first: 102 in all
constexpr int32_t kConnectPollsMax = 8192;    // polls after the first: 8,194 reads in all

// The short pause of the link sequences: a count in memory, never a sleep.
void Pause()
{
    for (g_ZarvPauseCounter = 0; g_ZarvPauseCounter < kZarvPauseCount;)
        g_ZarvPauseCounter = g_ZarvPauseCounter + 1;
    ++g_ZarvPauses;
}

const UnitSlot& UnitOf(const DeviceSlot* slot) { return g_DioUnits[slot->unit]; }

// Reads the status register up to tries times; true once mask shows.
bool StatusComes(const UnitSlot& u, uint32_t mask, uint32_t tries)
{
    for (uint32_t i = 0; i < tries; ++i) {
        if (BoardReadDir(u.board, static_cast<uint32_t>(u.trd), kRegStatus) & mask)
            return true;
    }
    return false;
}

// Writes a 32-bit address as two 16-bit halves, low half first.
void WriteAddress(const UnitSlot& u, uint32_t low, uint32_t high, uint32_t v)
{
    const uint32_t trd = static_cast<uint32_t>(u.trd);
    BoardWriteInd(u.board, trd, low, v & 0xFFFF);
    BoardWriteInd(u.board, trd, high, v >> 16);
}
} // namespace

// Takes the link down: the three configuration words to 0, then the pause.
int32_t ZARV_linkDown(int32_t board, int32_t trd)
{
    const uint32_t unit = static_cast<uint32_t>(trd);
    BoardWriteInd(board, unit, kIndLink9, 0);
    BoardWriteInd(board, unit, kIndLink10, 0);
    BoardWriteInd(board, unit, kIndLink11, 0);
    Pause();
    return 0;
}

// Brings the link up: unless the receiver is locked already, reset pulses
// until it locks; then the final configuration, and the poll for the
// connection. DEVERR_TIMEOUT when the lock or the connection does not come.
int32_t ZARV_linkUp(int32_t board, int32_t trd)
{
    const uint32_t unit = static_cast<uint32_t>(trd);
    if (!(BoardReadDir(board, unit, kRegStatus) & kStatusLocked)) {
        BoardWriteInd(board, unit, kIndLink9, 0);
        BoardWriteInd(board, unit, kIndLink11, 0);
        for (int32_t n = 0;; ++n) {
            BoardWriteInd(board, unit, kIndLink10, kResetPulseOn);
            Pause();
            BoardWriteInd(board, unit, kIndLink10, kResetPulseOff);
            Pause();
            if (BoardReadDir(board, unit, kRegStatus) & kStatusLocked)
                break;
            if (n > kLockAttemptsMax)
                return DEVERR_TIMEOUT;
        }
    }

    BoardWriteInd(board, unit, kIndLink10, kFinal10First);
    BoardWriteInd(board, unit, kIndLink9, kFinal9);
    BoardWriteInd(board, unit, kIndLink10, kFinal10);
    BoardWriteInd(board, unit, kIndLink11, kFinal11);

    if (BoardReadInd(board, unit, kIndLinkState) & kLinkStateConnected)
        return 0;
    for (int32_t m = 0;; ++m) {
        if (m > kConnectPollsMax)
            return DEVERR_TIMEOUT;
        if (BoardReadInd(board, unit, kIndLinkState) & kLinkStateConnected)
            return 0;
    }
}

// ZARV_LINK: 0 takes the link down, 1 brings it up, anything else is ignored.
int32_t ZARV_link(DeviceSlot* slot, void* arg)
{
    const UnitSlot& u = UnitOf(slot);
    switch (*static_cast<const int32_t*>(arg)) {
    case 0:
        ZARV_linkDown(u.board, u.trd);
        return 0;
    case 1:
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
    if (!StatusComes(u, kStatusTxReady, req->tries))
        return DEVERR_TIMEOUT;
    const uint32_t trd = static_cast<uint32_t>(u.trd);
    BoardWriteInd(u.board, trd, kIndPkgLength, req->words);
    BoardWriteDirWords(u.board, trd, kRegData, req->buffer, req->words);
    return 0;
}

// Receives one packet: waits for it, takes its length, refuses a packet
// longer than the buffer (DEVERR_SIZE, no word read), else reads its words.
int32_t ZARV_recvPkg(DeviceSlot* slot, void* arg)
{
    const UnitSlot& u = UnitOf(slot);
    PkgRequest* req = static_cast<PkgRequest*>(arg);
    if (!StatusComes(u, kStatusRxReady, req->tries))
        return DEVERR_TIMEOUT;
    const uint32_t trd = static_cast<uint32_t>(u.trd);
    const uint32_t n = BoardReadInd(u.board, trd, kIndRxLength) & kRxLengthMask;
    req->received = n;
    if (n > req->words)
        return DEVERR_SIZE;
    for (uint32_t j = 0; j < n; ++j)
        req->buffer[j] = BoardReadDir(u.board, trd, kRegData);
    return 0;
}

// Stores 1 while the status register shows the connection, else 0.
int32_t ZARV_linkState(DeviceSlot* slot, void* arg)
{
    const UnitSlot& u = UnitOf(slot);
    const uint32_t status = BoardReadDir(u.board, static_cast<uint32_t>(u.trd), kRegStatus);
    *static_cast<int32_t*>(arg) = static_cast<int32_t>((status & kStatusConnected) >> kStatusConnectedBit);
    return 0;
}

// Stores the link error counter, 0 to 65535.
int32_t ZARV_linkErrors(DeviceSlot* slot, void* arg)
{
    const UnitSlot& u = UnitOf(slot);
    const uint32_t errors = BoardReadInd(u.board, static_cast<uint32_t>(u.trd), kIndLinkErrors);
    *static_cast<int32_t*>(arg) = static_cast<int32_t>(errors & kLinkErrorsMask);
    return 0;
}

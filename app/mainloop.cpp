/*
 * Runs the loopback traffic and reports on it. MainLoop repeats TrafficPass, which cycles the send
 * and receive functions, prints the counters, takes a key and looks at the links, until the result
 * is no longer kPassGoOn. Senders and receivers share the per-channel buffers and counters, and
 * the injection flags carry a key press to the next block built. The first blocks must be built
 * and the first FIFO transfers started before the first pass, because a sender refills its buffer
 * only after the previous block has gone.
 */
#include "app/blocks.h"
#include "app/config.h"
#include "app/loopback.h"
#include "app/term.h"
#include "devmgr/device.h"

int32_t PKG_OUT0;
int32_t FIFO_OUT0;
int32_t PKG_OUT1;
int32_t FIFO_OUT1;

namespace {
constexpr uint32_t kPkgSendWords = 100; // 64 block words and 36 zero words
constexpr uint32_t kPkgTries = 10;

int32_t* const kPkgInject[2] = {&PKG_OUT0, &PKG_OUT1};
int32_t* const kFifoInject[2] = {&FIFO_OUT0, &FIFO_OUT1};

int32_t Zarv(int channel) { return channel == 0 ? g_hZarv0 : g_hZarv1; }

// Offers the channel's current packet; once it is sent, builds the next one.
void SendPkgOn(int channel)
{
    PkgRequest req = {g_PkgTx[channel], kPkgSendWords, 0, kPkgTries};
    // On a nonzero result the counter and the buffer stay as they are, so the same packet is
    // offered again in the next cycle.
    if (DEV_ctrl(Zarv(channel), ZARV_SEND_PKG, &req) != 0)
        return;
    StreamStats* st = &g_PkgStats[channel];
    st->out += 1;
    FillBlock(g_PkgTx[channel], kPkgHeader, static_cast<uint32_t>(st->out), kPkgPatternWords);
    // This has to follow FillBlock, which would otherwise overwrite the injected word. In packet
    // 1, word 4 should be 0x00000004, so the receiver would log that value against 0xAA55AA55.
    // Clearing the flag limits the injection to one packet.
    if (*kPkgInject[channel] == 1) {
        g_PkgTx[channel][kPkgInjectWord] = kPkgInjectValue;
        *kPkgInject[channel] = 0;
    }
}

void RecvPkgOn(int channel)
{
    PkgRequest req = {g_PkgRx[channel], kPkgBufWords, 0, kPkgTries};
    if (DEV_ctrl(Zarv(channel), ZARV_RECV_PKG, &req) != 0)
        return;
    StreamStats* st = &g_PkgStats[channel];
    // The expected number is the receiver's own count, which moves on by one per received packet,
    // whatever number the packet carries.
    if (CheckBlock(&g_PkgLog[channel], kPkgHeader, static_cast<uint32_t>(st->in), g_PkgRx[channel],
                   kPkgBlockWords) != 0)
        st->error += 1;
    else
        st->ok += 1;
    st->in += 1;
}

// Collects the transfer under way on the output unit; once it has ended,
// builds the next block and starts it.
void SendFifoOn(int channel, int32_t handle)
{
    // Zero means the transfer has not ended; its buffer must stay untouched until then, so nothing
    // is rebuilt here.
    if (DEV_write(handle, FifoTxWord(channel), kWaitCollect) == 0)
        return;
    StreamStats* st = &g_FifoStats[channel];
    st->out += 1;
    FillBlock(g_FifoTx[channel], kFifoHeader, static_cast<uint32_t>(st->out), kFifoPatternWords);
    if (*kFifoInject[channel] == 1) {
        g_FifoTx[channel][kFifoInjectWord] = kFifoInjectValue;
        *kFifoInject[channel] = 0;
    }
    DEV_write(handle, FifoTxWord(channel), kWaitStart);
}

// The block is checked before the next read is started, because that read fills the same buffer.
void RecvFifoOn(int channel, int32_t handle)
{
    if (DEV_read(handle, FifoRxWord(channel), kWaitCollect) == 0)
        return;
    StreamStats* st = &g_FifoStats[channel];
    if (CheckBlock(&g_FifoLog[channel], kFifoHeader, static_cast<uint32_t>(st->in),
                   g_FifoRx[channel], kFifoBlockWords) != 0)
        st->error += 1;
    else
        st->ok += 1;
    st->in += 1;
    DEV_read(handle, FifoRxWord(channel), kWaitStart);
}

// The format must take seven ints in the order passed here: link errors, then out, ok and error
// for packets and again for FIFO blocks.
void PrintStats(const char* format, int32_t linkErrors, int channel)
{
    ConPrintf(format, linkErrors, g_PkgStats[channel].out, g_PkgStats[channel].ok,
              g_PkgStats[channel].error, g_FifoStats[channel].out, g_FifoStats[channel].ok,
              g_FifoStats[channel].error);
}

void PrintLogEntries(const ErrLog* log)
{
    for (int32_t k = 0; k < log->logged; ++k)
        ConPrintf("  %2d Block: %-5d  Word: %-4d  Exp: %.8X  Read: %.8X\n", k,
                  static_cast<int>(log->block[k]), static_cast<int>(log->word[k]),
                  log->expected[k], log->read[k]);
}
} // namespace

void SendPkg()
{
    if (PKG_ENABLE == 0)
        return;
    SendPkgOn(0);
    SendPkgOn(1);
}

// PKG_ENABLE is not consulted here, so packets that arrive are still checked when sending is off.
void RecvPkg()
{
    RecvPkgOn(0);
    RecvPkgOn(1);
}

void SendFifo()
{
    if (FIFO_ENABLE == 0)
        return;
    const FifoPlan plan = FifoPlanFor(CHN, false);
    if (plan.send >= 0)
        SendFifoOn(plan.send, FifoOutHandle(plan.send));
}

void RecvFifo()
{
    // A CHN other than 0 or 1 gives -1 here, and no FIFO input unit is polled.
    const FifoPlan plan = FifoPlanFor(CHN, false);
    if (plan.recv >= 0)
        RecvFifoOn(plan.recv, FifoInHandle(plan.recv));
}

void ApplyTrafficKey(int key)
{
    const int upper = (key >= 'a' && key <= 'z') ? key - 'a' + 'A' : key;
    switch (upper) {
    case 'P':
        PKG_OUT0 = 1;
        break;
    case 'F':
        FIFO_OUT0 = 1;
        break;
    case 'K':
        PKG_OUT1 = 1;
        break;
    case 'I':
        FIFO_OUT1 = 1;
        break;
    default:
        break;
    }
}

// One half of the report, after the blank lines of lead: "NAME SUCSESS",
// or the stream's block errors, its word errors and their log.
void PrintReportHalf(const char* lead, const char* name, const StreamStats& st, const ErrLog& log)
{
    if (st.error == 0) {
        ConPrintf("%s%s SUCSESS\n", lead, name);
        return;
    }
    ConPrintf("%s%s BLOCK ERROR: %d\n", lead, name, st.error);
    ConPrintf("%s WORD  ERROR: %d\n", name, log.total);
    PrintLogEntries(&log);
    ConPrintf("\n");
}

void PrintReport()
{
    PrintReportHalf("\n\n", "PKG", g_PkgStats[0], g_PkgLog[0]);
    PrintReportHalf("\n", "FIFO", g_FifoStats[0], g_FifoLog[0]);
}

// One pass of the traffic: 21 cycles, then the statistics lines, one key
// and the link check.
int32_t TrafficPass()
{
    for (int c = 0; c < kCyclesPerPass; ++c) {
        SendPkg();
        RecvPkg();
        SendFifo();
        RecvFifo();
    }
    int32_t linkErrors[2] = {0, 0};
    DEV_ctrl(g_hZarv0, ZARV_LINK_ERRORS, &linkErrors[0]);
    DEV_ctrl(g_hZarv1, ZARV_LINK_ERRORS, &linkErrors[1]);
    PrintStats("Chan0:  %-5d PKG: %-5d %-5d %-5d FIFO: %-5d %-5d %-5d\n", linkErrors[0], 0);
    PrintStats("Chan1:  %-5d PKG: %-5d %-5d %-5d FIFO: %-5d %-5d %-5d\n", linkErrors[1], 1);

    if (ConKeyWaiting()) {
        const int key = ConReadKey();
        // ESC returns before the link check, so it wins over a link lost in the same pass, and
        // MainLoop then prints no "Disconnect".
        if (key == kEsc)
            return kPassEsc;
        ApplyTrafficKey(key);
    }
    // Starting from 0 makes a link count as lost if the call leaves its word unwritten.
    int32_t state[2] = {0, 0};
    DEV_ctrl(g_hZarv0, ZARV_LINK_STATE, &state[0]);
    DEV_ctrl(g_hZarv1, ZARV_LINK_STATE, &state[1]);
    return (state[0] == 0 || state[1] == 0) ? kPassLinkLost : kPassGoOn;
}

// Passes until ESC or a lost link; then the links go down, the stream units
// are reset and the report follows.
void MainLoop()
{
    ConPrintf("MainLoop  \n  ESC - exit\n  P   - set error in PKG_OUT0\n"
              "  F   - set error in FIFO_OUT0\n  K   - set error in PKG_OUT1\n"
              "  I   - set error in FIFO_OUT1\n\n"
              "        LiError    Out   Ok    Error       Out   Ok    Error\n");
    int32_t end = kPassGoOn;
    while (end == kPassGoOn)
        end = TrafficPass();
    if (end == kPassLinkLost)
        ConPrintf("\n\nDisconnect\n");

    LinksDown();
    PrintReport();
}

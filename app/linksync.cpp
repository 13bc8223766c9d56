#include <cstdlib>

#include "app/blocks.h"
#include "app/config.h"
#include "app/loopback.h"
#include "app/term.h"
#include "devmgr/device.h"

namespace {
int32_t g_LinkOff = kLinkDown; // argument of the link shut-down

// The address words of the FIFO transfers: each holds its buffer's address.
void* g_FifoTxAddr[2] = {g_FifoTx[0], g_FifoTx[1]};
void* g_FifoRxAddr[2] = {g_FifoRx[0], g_FifoRx[1]};
} // namespace

void** FifoTxWord(int channel) { return &g_FifoTxAddr[channel]; }
void** FifoRxWord(int channel) { return &g_FifoRxAddr[channel]; }

// Both links down, then the four stream units' FIFOs reset: the known state
// before the bring-up, and the shut-down after the traffic.
void LinksDown()
{
    DEV_ctrl(g_hZarv0, ZARV_LINK, &g_LinkOff);
    DEV_ctrl(g_hZarv1, ZARV_LINK, &g_LinkOff);
    DEV_ctrl(g_hDiovout, TRDCMD_FIFO_RESET, nullptr);
    DEV_ctrl(g_hDiovin, TRDCMD_FIFO_RESET, nullptr);
    DEV_ctrl(g_hDiovout1, TRDCMD_FIFO_RESET, nullptr);
    DEV_ctrl(g_hDiovin1, TRDCMD_FIFO_RESET, nullptr);
}

// The links go down, the stream FIFOs are reset, and the bring-up is
// repeated on both transceivers until both answer connected in one pass.
// One waiting key is read per pass; only ESC counts.
int32_t LinkConnect()
{
    LinksDown();

    ConPrintf("\nSyncronization \n");
    DEV_ctrl(g_hZarv0, ZARV_LINK, &g_linkMode);
    DEV_ctrl(g_hZarv1, ZARV_LINK, &g_linkMode);

    for (int32_t count = 0;; ++count) {
        if (ConKeyWaiting() && ConReadKey() == kEsc) {
            ConPrintf("\nbreak\n");
            return DEVERR_FAIL;
        }
        ConPrintf("\rWait for connecting ... %d", count);
        const int32_t r0 = DEV_ctrl(g_hZarv0, ZARV_LINK, &g_linkMode);
        const int32_t r1 = DEV_ctrl(g_hZarv1, ZARV_LINK, &g_linkMode);
        if (r0 == 0 && r1 == 0)
            break;
    }
    ConPrintf("\n");
    ConPrintf("Connect\n\n");
    return 0;
}

FifoPlan FifoPlanFor(int32_t chn, bool atStart)
{
    if (chn == 1)
        return {0, 1};
    if (chn == 0)
        return {1, 0};
    return atStart ? FifoPlan{1, 1} : FifoPlan{-1, -1};
}

int32_t FifoOutHandle(int channel)
{
    return channel == 0 ? g_hDiovout : g_hDiovout1;
}

int32_t FifoInHandle(int channel)
{
    return channel == 0 ? g_hDiovin : g_hDiovin1;
}

// The first FIFO transfers on the units of FifoPlanFor's start plan. Each
// transfer is set up before its unit is started.
void TrafficStart()
{
    DEV_ctrl(g_hZarv0, ZARV_SET_PKG_ADDR, &ADR_PKG);
    DEV_ctrl(g_hZarv1, ZARV_SET_PKG_ADDR, &ADR_PKG);
    DEV_ctrl(g_hZarv0, ZARV_SET_FIFO_ADDR, &ADR_FIFO);
    DEV_ctrl(g_hZarv1, ZARV_SET_FIFO_ADDR, &ADR_FIFO);

    ClearErrLog(&g_PkgLog[0]);
    ClearErrLog(&g_FifoLog[0]);
    ClearErrLog(&g_PkgLog[1]);
    ClearErrLog(&g_FifoLog[1]);

    FillBlock(g_PkgTx[0], kPkgHeader, static_cast<uint32_t>(g_PkgStats[0].out), kPkgPatternWords);
    FillBlock(g_FifoTx[0], kFifoHeader, static_cast<uint32_t>(g_FifoStats[0].out), kFifoPatternWords);
    FillBlock(g_PkgTx[1], kPkgHeader, static_cast<uint32_t>(g_PkgStats[1].out), kPkgPatternWords);
    FillBlock(g_FifoTx[1], kFifoHeader, static_cast<uint32_t>(g_FifoStats[1].out), kFifoPatternWords);

    const FifoPlan plan = FifoPlanFor(CHN, true);
    if (FIFO_ENABLE != 0) {
        DEV_write(FifoOutHandle(plan.send), FifoTxWord(plan.send), kWaitStart);
        DEV_ctrl(FifoOutHandle(plan.send), TRDCMD_START, nullptr);
    }
    DEV_read(FifoInHandle(plan.recv), FifoRxWord(plan.recv), kWaitStart);
    DEV_ctrl(FifoInHandle(plan.recv), TRDCMD_START, nullptr);
}

void LinkSync()
{
    if (LinkConnect() != 0)
        std::exit(-1);
    TrafficStart();
}

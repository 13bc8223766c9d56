#include <cstring>

#include "app/loopback.h"
#include "app/term.h"
#include "devmgr/device.h"

int32_t g_hDiovout;
int32_t g_hDiovin;
int32_t g_hDiovout1;
int32_t g_hDiovin1;
int32_t g_hZarv0;
int32_t g_hZarv1;

namespace {
struct DeviceOpen {
    const char* name; // device name, also the one in the error line
    int32_t mode;     // transfer mode: XFER_DMA or XFER_REGFIFO
    int32_t* handle;  // receives DEV_open's result
};

// The six opens, in the order they are made.
const DeviceOpen kDeviceOpens[] = {
    {"diovout", XFER_DMA, &g_hDiovout},   /* channel 0 output stream */
    {"diovin", XFER_DMA, &g_hDiovin},     /* channel 0 input stream */
    {"diovout1", XFER_DMA, &g_hDiovout1}, /* channel 1 output stream */
    {"diovin1", XFER_DMA, &g_hDiovin1},   /* channel 1 input stream */
    {"zarv", XFER_REGFIFO, &g_hZarv0},    /* channel 0 transceiver */
    {"zarv1", XFER_REGFIFO, &g_hZarv1},   /* channel 1 transceiver */
};
} // namespace

int32_t OpenDevices()
{
    for (const DeviceOpen& d : kDeviceOpens) {
        *d.handle = DEV_open(d.name, d.mode);
        if (*d.handle == DEVERR_CONVENTION) {
            ConPrintf("*** VOK.DLL is built with another calling convention (stdcall): "
                      "use it behind the adapter record\\VOK.DLL, see docs\\windows.txt\n");
            return *d.handle;
        }
        if (*d.handle <= 0) {
            ConPrintf("*** ERROR open device \"%s\".\n", d.name);
            return *d.handle < 0 ? *d.handle : DEVERR_FAIL;
        }
    }
    return 0;
}

void PrintHandles() { ConPrintf("g_hZarv0= %d g_hZarv1= %d\n", g_hZarv0, g_hZarv1); }

// The versions print as major (value >> 8) and minor (low byte) parts.
void PrintIdentification()
{
    TrdInfo info;
    std::memset(&info, 0, sizeof(info));
    DEV_ctrl(g_hDiovout, TRDCMD_GET_INFO, &info);
    ConPrintf("PLDINFO: %d.%d %X %X , TRDINFO: %X %X %d.%d\n",
              static_cast<int>(info.pldVersion >> 8), static_cast<int>(info.pldVersion & 0xFF),
              info.pldReg10B, info.pldReg114, info.trdId, info.trdReg101,
              static_cast<int>(info.trdVersion >> 8), static_cast<int>(info.trdVersion & 0xFF));
}

#include "devmgr/devmgr.h"
#include "drivers/drivers.h"

// The device registry. DEV_open takes the first row whose name is a prefix
// of the requested name, so the rows ending in 1 are never selected: they
// lead to the same driver, which looks the full name up itself.
// The table ends with its null row.
const DriverEntry g_DevRegistry[] = {
    {"basepiostd", &g_PioOps, nullptr}, /* base PIO unit */
    {"diovin", &g_DioOps, nullptr},     /* channel 0 input stream */
    {"diovout", &g_DioOps, nullptr},    /* channel 0 output stream */
    {"zarv", &g_DioOps, nullptr},       /* channel 0 transceiver */
    {"diovin1", &g_DioOps, nullptr},    /* channel 1 input stream */
    {"diovout1", &g_DioOps, nullptr},   /* channel 1 output stream */
    {"zarv1", &g_DioOps, nullptr},      /* channel 1 transceiver */
    {"", nullptr, nullptr},             /* end */
};

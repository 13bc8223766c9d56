// The device drivers as the device manager sees them: the operation tables
// of the optical and digital I/O driver and of the base PIO driver. What
// the drivers share among themselves is in drivers/drvint.h.
#pragma once

#include "devmgr/devtypes.h"

extern const DriverOps g_DioOps;
extern const DriverOps g_PioOps;

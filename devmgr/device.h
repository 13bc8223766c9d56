// The device interface: all that a program above the device manager uses
// to reach the board. The DEV_ calls and the status codes, the command
// codes and argument records of the shared TRD tables and of the drivers,
// the transfer modes of an open and the wait values of a read or write.
#pragma once

#include "board/xfer.h"
#include "devmgr/devmgr.h"
#include "devmgr/status.h"
#include "drivers/drvcodes.h"
#include "trd/trdcodes.h"

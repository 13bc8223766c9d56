// Puts the whole stack back to the state of a new process between tests:
// the tables as new (tables.h) and the simulated board reset to the given
// board.
#pragma once

#include "boardsim/sim.h"
#include "harness/tables.h"

inline void FreshStack(const sim::BoardDesc& desc)
{
    FreshTables();
    sim::Reset(desc);
}

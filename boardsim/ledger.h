// The ledger of what crossed the fibre (ledger.cpp): the fibre's model
// (link.cpp) tells it each packet and block sent, delivered, lost and
// corrupted and the first darkness; the ledger keeps the counts and every
// corrupted word in crossing order, apart from the model's state, and writes
// its file. Every function is called with the board's lock held.
#pragma once

#include "boardsim/sim.h"

#include <cstdint>
#include <string>

namespace sim::detail {

// The counts of the packets (packet) or blocks sent by channel c.
LedgerStream& LedgerOf(bool packet, int c);
// A word corrupted on its way from channel from, as it crossed.
void LedgerCorrupt(int from, bool packet, const CorruptWord& word);
// The fibre went dark at t (the first time counts).
void LedgerDark(uint64_t t);
// Cleared at a reset.
void LedgerClear();
const Ledger& LedgerNow();
// The ledger file: four "stream" lines, one "corrupt" line per corrupted
// word in the order the words crossed, and one "dark" line; written
// beside its place (its name and ".part") and renamed into it, so that it
// is never read half-written (a device, a pipe or a link is written in
// place). False when it could not be written.
bool WriteLedgerLocked(const char* path);
// A reset: the ledger of path ("" none) is written at the process's end,
// and until then there is none (one an earlier run left is removed).
void LedgerStart(const std::string& path);
// The process's end: the ledger of LedgerStart written, without the heap,
// so that also the end with every other thread gone writes it.
void WriteLedgerAtEnd();

} // namespace sim::detail

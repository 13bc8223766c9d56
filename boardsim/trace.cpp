// The board's record of what it did: the trace of library calls and the
// ledger of what crossed the fibre.
//
// Every library call is traced at one point: into the in-memory trace while
// sim::TraceOn is set (TraceCall, where "bad" marks an access the board
// refused or ignored), and into the trace file of the board file's trace=
// key (TraceLine), one recording line per call as docs/recording.md gives
// it (in the compact form, compressed), so that every run on the simulated
// board is a recording too. The ledger file is written when the process ends (and by sim::WriteLedger) in the format the
// test tools read: four "stream" lines, one "corrupt" line per corrupted
// word in the order the words crossed, and one "dark" line.
//
// Does not model: the vendor library's own diagnostics.
//
// Decided: with nothing to write to (trace off, no trace file) a call costs
// one test and no formatting. The trace file is compressed in pieces and
// flushed at process end only; it is complete once the process has ended
// normally, or by SIGINT, SIGTERM or SIGHUP, where the ledger is written and the trace file
// closed on the way out as at a normal end (a call made after that is in
// neither).
#include "boardsim/model.h"

#include <cinttypes>
#include <cstdlib>

#include "platform/ending.h"

namespace sim::detail {

namespace {

// The end of the process: at exit, or when a signal ends it; once only.
void AtExit()
{
    static bool done = false;
    PlatLockEnter(&g_Lock);
    if (!done) { // the other end may have come first, and the exit gone on
        done = true;
        if (!g_Board.desc.ledger.empty())
            WriteLedgerLocked(g_Board.desc.ledger.c_str());
        CloseTraceFile();
        if (g_Backend->close)
            g_Backend->close(true);
    }
    PlatLockLeave(&g_Lock);
}

} // namespace

void TraceCall(Fn fn, uint32_t code, int32_t trd, uint32_t reg, uint32_t val, int32_t result,
               int32_t handle, uint64_t t, bool bad)
{
    Board& b = g_Board;
    if (b.traceOn)
        b.trace.push_back(Access{t, fn, code, trd, reg, val, result, handle, bad});
}

void TraceLine(const rec::Line& line)
{
    if (g_Board.traceFile)
        g_Board.traceFile->Write(line);
}

void OpenTraceFile()
{
    Board& b = g_Board;
    if (b.desc.trace.empty())
        return;
    b.traceFile = std::make_unique<rec::FileWriter>();
    if (!b.traceFile->Open(b.desc.trace.c_str()))
        b.traceFile.reset();
}

void CloseTraceFile()
{
    Board& b = g_Board;
    if (b.traceFile) {
        b.traceFile->Close();
        b.traceFile.reset();
    }
}

void WriteLedgerLocked(const char* path)
{
    if (!path)
        return;
    FILE* f = std::fopen(path, "w");
    if (!f)
        return;
    const Ledger& l = g_Board.ledger;
    for (int c = 0; c < kChannels; c++) {
        const LedgerStream* rows[2] = {&l.pkg[c], &l.block[c]};
        const char* kinds[2] = {"packet", "block"};
        for (int k = 0; k < 2; k++)
            std::fprintf(f,
                         "stream channel=%d kind=%s sent=%" PRIu64 " delivered=%" PRIu64
                         " lost=%" PRIu64 " corrupted=%" PRIu64 "\n",
                         c, kinds[k], rows[k]->sent, rows[k]->delivered, rows[k]->lost,
                         rows[k]->corrupted);
    }
    for (const CorruptLine& cl : g_Board.corruptLog)
        std::fprintf(f, "corrupt channel=%d kind=%s seq=%u word=%u sent=0x%08x received=0x%08x\n",
                     cl.channel, cl.packet ? "packet" : "block", cl.word.seq, cl.word.index,
                     cl.word.sent, cl.word.received);
    if (l.dark)
        std::fprintf(f, "dark at_ns=%" PRIu64 "\n", l.darkAtNs);
    else
        std::fprintf(f, "dark never\n");
    std::fclose(f);
}

void ArmLedgerAtExit()
{
    Board& b = g_Board;
    if (!b.atExitArmed) {
        b.atExitArmed = true;
        std::atexit(AtExit);
    }
    // SIGINT, SIGTERM and SIGHUP write the ledger and close the trace file
    // as the exit does; a board with neither file leaves the signals alone.
    static bool signalArmed = false;
    if (!signalArmed && (!g_Board.desc.ledger.empty() || !g_Board.desc.trace.empty())) {
        signalArmed = true;
        PlatOnSignalEnd(AtExit, false);
    }
}

} // namespace sim::detail

// The board's trace of library calls.
//
// Every library call is traced at one point: into the in-memory trace while
// sim::TraceOn is set (TraceCall, where "bad" marks an access the board
// refused or ignored), and into the trace file of the board file's trace=
// key (TraceLine), one recording line per call as docs/recording.md gives
// it (in the compact form, compressed), so that every run on the simulated
// board is a recording too.
//
// Does not model: the vendor library's own diagnostics.
//
// Decided: with nothing to write to (trace off, no trace file) a call costs
// one test and no formatting. The trace file is compressed in pieces and
// flushed at process end only; it is complete once the process has ended
// normally, or by SIGINT, SIGTERM or SIGHUP, where the trace file is closed
// on the way out as at a normal end (board.cpp; a call made after that is
// not in it).
#include "boardsim/trace.h"

namespace sim::detail {

Trace g_Trace;

void TraceCall(Fn fn, uint32_t code, int32_t trd, uint32_t reg, uint32_t val, int32_t result,
               int32_t handle, uint64_t t, bool bad)
{
    if (g_Trace.on)
        g_Trace.calls.push_back(Access{t, fn, code, trd, reg, val, result, handle, bad});
}

void TraceLine(const rec::Line& line)
{
    if (g_Trace.file)
        g_Trace.file->Write(line);
}

void OpenTrace(const std::string& path)
{
    Trace& t = g_Trace;
    t.on = false;
    t.calls.clear();
    t.book.Clear();
    if (path.empty())
        return;
    t.file = std::make_unique<rec::FileWriter>();
    if (!t.file->Open(path.c_str()))
        t.file.reset();
}

void CloseTraceFile()
{
    Trace& t = g_Trace;
    if (t.file) {
        t.file->Close();
        t.file.reset();
    }
}

} // namespace sim::detail

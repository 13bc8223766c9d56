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
// Decided:
//  - With nothing to write to (trace off, no trace file) a call costs one
//    test and no formatting.
//  - The trace file is written by the recording writer (recording/
//    recwriter.h), as whole gzip members while the run goes: in free pacing
//    by the count of its text and calls, so that a run made twice gives the
//    same file; at the board's own pace at least every 50 ms. A reader can
//    follow it, and a process killed outright leaves it whole up to its
//    last member (and perhaps a member cut short).
//  - It is whole to its last call however else the process ends: at exit
//    and SIGINT, SIGTERM and SIGHUP it is closed on the way out as at a
//    normal end (board.cpp; a call made after that is not in it); as a
//    Windows DLL at the detach, where every other thread is gone and may
//    have held a lock or the heap's, the writer writes the rest alone.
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
        g_Trace.file->Put(line);
}

void OpenTrace(const std::string& path, bool byCount)
{
    Trace& t = g_Trace;
    t.on = false;
    t.calls.clear();
    t.book.Clear();
    if (path.empty())
        return;
    rec::WriterMode mode;
    mode.replace = true;
    mode.byCount = byCount;
    mode.writer = rec::kTraceWriter;
    t.file = std::make_unique<rec::Writer>();
    if (t.file->Open(path.c_str(), nullptr, mode) != kPlatOutCreated)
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

void CloseTraceFileAlone()
{
    if (g_Trace.file)
        g_Trace.file->CloseAlone();
}

} // namespace sim::detail

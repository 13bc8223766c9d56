// The trace of the library's calls (trace.cpp): it observes the calls that
// the board's backend answers, in memory while sim::TraceOn is set, and in
// the trace file of the board file's trace=. Its state is its own, apart
// from the model's; every function is called with the board's lock held.
#pragma once

#include "recording/callrec.h"
#include "recording/recwriter.h"
#include "boardsim/sim.h"

#include <memory>
#include <string>
#include <vector>

namespace sim::detail {

struct Trace {
    bool on = false;                       // sim::TraceOn
    std::vector<Access> calls;             // the in-memory trace
    std::unique_ptr<rec::Writer> file;     // the trace file of trace=; null none
    rec::StreamBook book;                  // streams as the trace file sees them
    rec::Line line;                        // the model's call being written down
};

extern Trace g_Trace;

void TraceCall(Fn fn, uint32_t code, int32_t trd, uint32_t reg, uint32_t val, int32_t result,
               int32_t handle, uint64_t t, bool bad);
void TraceLine(const rec::Line& line); // one line of the trace file
// The trace of a reset: off and empty, and the trace file of path ("" none),
// its members by the count of its calls (free pacing) or by the clock.
void OpenTrace(const std::string& path, bool byCount);
void CloseTraceFile();
// The end of the process with every other thread gone (a Windows DLL's
// detach): the trace file written to its last call without a lock or the
// heap, and closed.
void CloseTraceFileAlone();

} // namespace sim::detail

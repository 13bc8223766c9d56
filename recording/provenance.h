// Where, when and by what a recording was made: the fields of its header
// line after the form (docs/recording.md), written by every writer when it
// opens the file and read back by every reader. A recording of an older
// writer has none of them.
#pragma once

#include <string>

namespace sim::rec {

struct Provenance {
    std::string began;   // the wall-clock date and time the recording began: "20261219T092408+0100"
    std::string host;    // the name of the host it was made on
    std::string writer;  // what wrote it: "boardsim" (the simulated board's trace) or "vokrec" (the recorder)
    std::string version; // the writer's version as built: "1.0.0+g0e4c128"
};

// The writers' names.
constexpr const char* kTraceWriter = "boardsim";
constexpr const char* kRecorderWriter = "vokrec";

// The version this build carries (VERSION of the release packages).
const char* BuiltVersion();
// The provenance of a recording that writer begins now, on this host.
Provenance ProvenanceNow(const char* writer);

} // namespace sim::rec

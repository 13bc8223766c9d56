// Where a recording goes: the name asked for, or, when a file of that name
// exists, the first free numbered name after it, so that a recording never
// replaces an earlier one (the recording of a failing run survives the next
// try); and never a file that the bench needs or that another writer
// writes.
#pragma once

#include "recording/recwriter.h"

#include <string>
#include <vector>

namespace sim::rec {

// A file a recording must not be written to, and the words that say why
// after "the recording NAME".
struct RefusedFile {
    std::string path;
    std::string why; // "would overwrite a settings file"
};

constexpr int kMaxNumbered = 9999;

// The n-th numbered name of path: "-n" before the last component's
// extension ("bench.rec" -> "bench-1.rec", "rec" -> "rec-1",
// "runs.d/rec" -> "runs.d/rec-1").
std::string NumberedName(const std::string& path, int n);

// Opens w on wanted, or on its first numbered name no file has yet. True
// with *used the name taken; false with *why, one sentence without the
// recorder's prefix. A name in refused is never taken.
bool OpenRecording(Writer* w, const std::string& wanted, const std::vector<RefusedFile>& refused,
                   std::string* used, std::string* why);

} // namespace sim::rec

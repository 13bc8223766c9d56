// Writes a recording while the calls are made: each call's line is begun
// before the call (its time and what was passed in) and finished after it
// (the answers), then written and flushed, so that a crash of the caller
// loses at most the call it was in. Safe to use from any thread; the lines
// are in the order the calls returned.
#pragma once

#include "recording/callrec.h"

#include <chrono>
#include <cstdio>
#include <mutex>

namespace sim::rec {

class Writer {
public:
    Writer() = default;
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    ~Writer() { Close(); }

    // Starts a new recording in path (its times count from here).
    bool Open(const char* path);
    void Close();

    void Begin(const CallArgs& a, Line* line);
    void End(const CallArgs& a, int32_t result, Line* line);

private:
    std::mutex lock_;
    FILE* out_ = nullptr;
    StreamBook book_;
    std::chrono::steady_clock::time_point t0_;
    std::string text_;
};

} // namespace sim::rec

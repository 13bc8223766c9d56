// qvtrace watch: the report of each recording while its run goes on, from
// the same code that reports it after (report.h: the maker fed as the file
// grows, its report so far once a second), in place on the terminal and,
// for a screen on the line and for scripts, as a page and a JSON file put
// in place whole.
#pragma once

#include "tools/qvtrace/report.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qvtrace {

constexpr uint32_t kWatchPollMs = 100;     // the files are read this often
constexpr uint32_t kWatchDrawMs = 1000;    // the view, the page and the JSON at most this often
constexpr uint32_t kWatchSettleMs = 1000;  // a run that ended through the program: its writer's last write
constexpr uint32_t kWatchQuietMs = 10000;  // a run not ended that long without growing: taken as it is
constexpr uint64_t kWatchCalls = 1u << 20; // calls read of a file a pass at most: a long one read while the view goes on

struct WatchArgs {
    std::vector<std::string> files;
    std::vector<std::string> serials; // each file's, "" none given
    std::string html;                 // the page, rewritten whole; "" none
    std::string json;
    double target = 1e-12;
    bool fromEnd = false;             // the view's counts from the watch's start
};

// Watches until every run has ended (or Ctrl-C): *reports the final report
// of each ended run, the report so far (running) of each other. Answers
// true when every run ended. The live page and JSON are written as it goes;
// the caller writes the final ones and the text.
bool Watch(const WatchArgs& args, std::vector<Report>* reports);

// The page that reloads itself every few seconds: the report's page with
// its refresh.
std::string LivePage(const std::vector<Report>& reports);

// Writes text to path whole: beside it first, then renamed in place, so a
// reader (a browser reloading) finds the old file or the new one, never a
// part. False with one line on stderr.
bool PutInPlace(const std::string& path, const std::string& text);

} // namespace qvtrace

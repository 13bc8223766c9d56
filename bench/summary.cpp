/*
 * Passes benchmark results on to the console and keeps, by benchmark name, the fastest repetition
 * and the median counters. ReportRuns fills both maps, so Ns and CounterOf answer -1 until a run
 * of that name has been reported. PrintTarget takes a negative value as not measured, which fits
 * that -1.
 */
#include "bench/summary.h"

#include <unistd.h>

#include <cstdio>

namespace {
// The benchmark's name without the repetitions part that Repetitions() adds.
std::string KeyOf(const benchmark::BenchmarkReporter::Run& r)
{
    const auto& n = r.run_name;
    return n.args.empty() ? n.function_name : n.function_name + "/" + n.args;
}
} // namespace

// Colours only on a terminal, as the library's own reporter does.
SummaryReporter::SummaryReporter()
    : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular)
{
}

void SummaryReporter::ReportRuns(const std::vector<Run>& runs)
{
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
        if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median" && !r.error_occurred) {
            for (const auto& c : r.counters)
                medians_[KeyOf(r)][c.first] = c.second.value;
            continue;
        }
        // Aggregates other than the median end here too, so a mean or deviation is never taken for
        // a run; the zero check guards the division below.
        if (r.run_type != Run::RT_Iteration || r.error_occurred || r.iterations == 0)
            continue;
        // The accumulated time is in seconds over all iterations: 0.002 s over 1000 iterations
        // gives 2000 ns.
        const double ns = r.real_accumulated_time * 1e9 / static_cast<double>(r.iterations);
        const std::string key = KeyOf(r);
        auto it = seen_.find(key);
        if (it != seen_.end() && it->second.ns <= ns)
            continue;
        Seen s{ns, {}};
        for (const auto& c : r.counters)
            s.counters[c.first] = c.second.value;
        // Time and counters are replaced together, so they stem from one repetition.
        seen_[key] = s;
    }
}

double SummaryReporter::Ns(const std::string& name) const
{
    auto it = seen_.find(name);
    return it == seen_.end() ? -1 : it->second.ns;
}

double SummaryReporter::CounterOf(const std::string& name, const std::string& counter) const
{
    // A name or counter without a median falls through to the fastest repetition.
    auto m = medians_.find(name);
    if (m != medians_.end()) {
        auto c = m->second.find(counter);
        if (c != m->second.end())
            return c->second;
    }
    auto it = seen_.find(name);
    if (it == seen_.end())
        return -1;
    auto c = it->second.counters.find(counter);
    return c == it->second.counters.end() ? -1 : c->second;
}

void PrintTargetsHead(const char* title)
{
    std::printf("\n%s\n", title);
    std::printf("%-4s %-52s %12s %14s  %s\n", "item", "measured", "value", "target", "verdict");
}

bool PrintTarget(const char* item, const char* what, double value, bool atMost, double target)
{
    char goal[32];
    std::snprintf(goal, sizeof goal, "%s %.6g", atMost ? "<=" : ">=", target);
    // Must precede the comparison: -1 would otherwise meet every "<=" target of 0 or more.
    if (value < 0) {
        std::printf("%-4s %-52s %12s %14s  %s\n", item, what, "-", goal, "not measured");
        return false;
    }
    const bool met = atMost ? value <= target : value >= target;
    std::printf("%-4s %-52s %12.3f %14s  %s\n", item, what, value, goal, met ? "met" : "MISSED");
    std::fflush(stdout);
    return met;
}

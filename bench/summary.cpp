#include "bench/summary.h"

#include <cstdio>

void SummaryReporter::ReportRuns(const std::vector<Run>& runs)
{
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
        if (r.run_type != Run::RT_Iteration || r.error_occurred || r.iterations == 0)
            continue;
        const double ns = r.real_accumulated_time * 1e9 / static_cast<double>(r.iterations);
        auto it = seen_.find(r.benchmark_name());
        if (it != seen_.end() && it->second.ns <= ns)
            continue;
        Seen s{ns, {}};
        for (const auto& c : r.counters)
            s.counters[c.first] = c.second.value;
        seen_[r.benchmark_name()] = s;
    }
}

double SummaryReporter::Ns(const std::string& name) const
{
    auto it = seen_.find(name);
    return it == seen_.end() ? -1 : it->second.ns;
}

double SummaryReporter::CounterOf(const std::string& name, const std::string& counter) const
{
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
    if (value < 0) {
        std::printf("%-4s %-52s %12s %14s  %s\n", item, what, "-", goal, "not measured");
        return false;
    }
    const bool met = atMost ? value <= target : value >= target;
    std::printf("%-4s %-52s %12.3f %14s  %s\n", item, what, value, goal, met ? "met" : "MISSED");
    std::fflush(stdout);
    return met;
}

// The benchmarks' own console output, plus what the targets table needs:
// every run's time per iteration and counters, kept by benchmark name.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class SummaryReporter : public benchmark::ConsoleReporter {
public:
    SummaryReporter();
    void ReportRuns(const std::vector<Run>& runs) override;
    // Wall time of one iteration of the named benchmark in ns (the least of
    // its repetitions), or -1 when it did not run.
    double Ns(const std::string& name) const;
    // A counter: its median over the repetitions when there were several,
    // else its value in that same repetition; -1 when there is none.
    double CounterOf(const std::string& name, const std::string& counter) const;

private:
    struct Seen {
        double ns;
        std::map<std::string, double> counters;
    };
    std::map<std::string, Seen> seen_;
    std::map<std::string, std::map<std::string, double>> medians_;
};

// The targets table: a heading, then one row per target with its verdict.
void PrintTargetsHead(const char* title);
// atMost: the value must not exceed the target, else not fall below it.
// Returns true when the target is met; a value below 0 is "not measured".
bool PrintTarget(const char* item, const char* what, double value, bool atMost, double target);

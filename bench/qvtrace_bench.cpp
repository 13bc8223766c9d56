// qvtrace's rate: calls of a recording read, decoded into the board's
// transactions and checked, per second (items_per_second), over the
// compact recording of a whole run (tests/fuzz/qvtrace/compact-run.txt,
// 52938 calls), read from the file each time as qvtrace report reads it.
// BM_Read is the reader alone, for how much of the time is the file's.
#include <benchmark/benchmark.h>

#include "recording/recfile.h"
#include "tools/qvtrace/report.h"

namespace {

void BM_Report(benchmark::State& state)
{
    uint64_t calls = 0;
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores)
        qvtrace::Report r;
        std::string err;
        if (!qvtrace::BuildReport(QV_BENCH_RECORDING, false, &r, &err)) {
            state.SkipWithError(err.c_str());
            return;
        }
        calls += r.calls;
        benchmark::DoNotOptimize(r.total.bits);
    }
    state.SetItemsProcessed(static_cast<int64_t>(calls));
}
BENCHMARK(BM_Report)->Unit(benchmark::kMillisecond);

void BM_Read(benchmark::State& state)
{
    uint64_t calls = 0;
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores)
        sim::rec::FileReader f;
        std::string why;
        if (!f.Open(QV_BENCH_RECORDING, &why)) {
            state.SkipWithError(why.c_str());
            return;
        }
        while (f.Next() == 1)
            calls++;
    }
    state.SetItemsProcessed(static_cast<int64_t>(calls));
}
BENCHMARK(BM_Read)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

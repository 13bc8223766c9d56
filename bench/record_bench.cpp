// The recorder's cost per call: a library call made directly, beside the
// same call made as the recording VOK.DLL makes it (the passed-in part
// described before it, the answers after it, the line handed to the
// writer's thread), both over the empty stand-in of the board library
// (vok_stub.cpp), so that only the recording's own work is measured.
//
// BM_Recorded is the calling thread's cost while the writer keeps up: the
// calls come in runs of half the writer's ring, and between two runs,
// outside the timing, the writer writes what waits (on the bench a call
// takes a bus access or more, far longer than the writer's work per line).
// BM_RecordedSustained makes the calls without a pause, so the writer's
// own rate (formatting and the write) sets the time: the fastest the
// recorder can record for as long as it runs, past which a caller waits
// for room (recording/recwriter.h).
//
// The recording goes to a file in the temporary folder. The DLL's own
// indirection (one more call through a function pointer) is not in the
// figures.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "board/vok.h"
#include "recording/callargs.h"
#include "recording/recwriter.h"

namespace {

using sim::rec::CallArgs;
using sim::rec::Line;

constexpr int32_t kService = 0x1000;

std::string RecordingPath()
{
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/qv_bench_record.txt";
}

int32_t Recorded(sim::rec::Writer& w, const CallArgs& a)
{
    Line line;
    w.Begin(a, &line);
    int32_t r = VOK_ctrl(a.h, a.n, a.code, a.p);
    w.End(a, r, &line);
    return r;
}

// Case 0: an indirect register read; 1: a register write; 2: a 32-word
// block write, as the FIFO path writes a block.
void Prepare(int which, RegRequest* rq, uint32_t* words, uint32_t* code)
{
    *rq = RegRequest{3, 0x100, 0, nullptr, 4};
    *code = REG_READ_IND;
    if (which == 1) {
        *code = REG_WRITE_DIR;
        rq->reg = 1;
        rq->val = 0xAA55AA55;
    } else if (which == 2) {
        *code = REG_WRITE_DIR_BLOCK;
        rq->reg = 1;
        rq->buf = words;
        rq->bytes = 32 * 4;
        for (uint32_t i = 0; i < 32; i++)
            words[i] = 0x44556677u + i;
    }
}

void BM_Unrecorded(benchmark::State& state)
{
    RegRequest rq;
    uint32_t words[32];
    uint32_t code;
    Prepare(static_cast<int>(state.range(0)), &rq, words, &code);
    for (auto _ : state) // NOLINT(clang-analyzer-deadcode.DeadStores)
        benchmark::DoNotOptimize(VOK_ctrl(kService, 0, code, &rq));
}

// Runs the case's calls through a writer: with the writer's work outside
// the timing (paused) or inside it.
void RunRecorded(benchmark::State& state, bool paused)
{
    RegRequest rq;
    uint32_t words[32];
    uint32_t code;
    Prepare(static_cast<int>(state.range(0)), &rq, words, &code);
    sim::rec::Writer w;
    const std::string path = RecordingPath();
    std::remove(path.c_str());
    if (w.Open(path.c_str()) != kPlatOutCreated) {
        state.SkipWithError("cannot write the recording");
        return;
    }
    const CallArgs a = sim::rec::CtrlArgs(kService, 0, code, &rq);
    constexpr uint64_t kRun = sim::rec::kMaxRun; // calls between the waits for the writer
    uint64_t n = 0;
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores)
        benchmark::DoNotOptimize(Recorded(w, a));
        if (paused && ++n == kRun) {
            state.PauseTiming();
            w.WaitWritten();
            n = 0;
            state.ResumeTiming();
        }
    }
    w.Close();
    std::remove(path.c_str());
}

void BM_Recorded(benchmark::State& state) { RunRecorded(state, true); }
void BM_RecordedSustained(benchmark::State& state) { RunRecorded(state, false); }

// 0 read, 1 write, 2 block write of 32 words.
BENCHMARK(BM_Unrecorded)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_Recorded)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_RecordedSustained)->Arg(0)->Arg(1)->Arg(2)->UseRealTime();

} // namespace

BENCHMARK_MAIN();

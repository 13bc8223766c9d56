// The recorder's cost per call: a library call made directly, beside the
// same call made as the recording VOK.DLL makes it (the passed-in part
// described before it, the answers after it, the line written and flushed
// to the recording), both over the empty stand-in of the board library
// (vok_stub.cpp), so that only the recording's own work is measured.
//
// The recording goes to a file in the temporary folder; every line is
// flushed, as on the bench. The DLL's own indirection (one more call
// through a function pointer) is not in the figure.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "board/vok.h"
#include "recording/recwriter.h"

namespace {

using sim::Fn;
using sim::rec::CallArgs;
using sim::rec::Line;

constexpr int32_t kService = 0x1000;

std::string RecordingPath()
{
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/qv_bench_record.txt";
}

CallArgs CtrlArgs(uint32_t code, void* record)
{
    CallArgs a;
    a.fn = Fn::Ctrl;
    a.h = kService;
    a.code = code;
    a.p = record;
    return a;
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

void BM_Recorded(benchmark::State& state)
{
    RegRequest rq;
    uint32_t words[32];
    uint32_t code;
    Prepare(static_cast<int>(state.range(0)), &rq, words, &code);
    sim::rec::Writer w;
    const std::string path = RecordingPath();
    if (!w.Open(path.c_str())) {
        state.SkipWithError("cannot write the recording");
        return;
    }
    const CallArgs a = CtrlArgs(code, &rq);
    for (auto _ : state) // NOLINT(clang-analyzer-deadcode.DeadStores)
        benchmark::DoNotOptimize(Recorded(w, a));
    w.Close();
    std::remove(path.c_str());
}

// 0 read, 1 write, 2 block write of 32 words.
BENCHMARK(BM_Unrecorded)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_Recorded)->Arg(0)->Arg(1)->Arg(2);

} // namespace

BENCHMARK_MAIN();

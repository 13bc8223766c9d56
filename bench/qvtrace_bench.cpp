// qvtrace's rate: calls of a recording read, decoded into the board's
// transactions and checked, per second (items_per_second).
//
// BM_Report and BM_Read: the compact recording of a whole run
// (tests/fuzz/qvtrace/compact-run.txt, 52938 calls, a sixth of them the
// bring-up), read from the file each time as qvtrace report reads it;
// BM_Read is the reader alone, for how much of the time is the file's.
//
// BM_ReportLong, BM_ReadLong: a long run made in the set-up, as the board's
// steady traffic records it (both links up, a packet of 100 words each way
// and a FIFO block per round, a call a microsecond), written by the
// recording's own writer: most of its calls are data-port words.
// BM_DecodeLong: the first rounds of the same run, held in memory, decoded
// and checked only: what the report adds to the reader, per call.
#include <benchmark/benchmark.h>

#include "app/blocks.h"
#include "board/unitregs.h"
#include "board/vok.h"
#include "board/xcvrregs.h"
#include "recording/recwriter.h"
#include "tools/qvtrace/report.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr int kXcvr[2] = {3, 6};            // zarv, zarv1
constexpr int32_t kBoard[2] = {4100, 4101}; // their handles
constexpr int32_t kFifoOut = 4102;          // the stream services
constexpr int32_t kFifoIn = 4103;
constexpr uint32_t kPacketWords = 100;      // as the program writes them
constexpr int kLongRounds = 20000;          // some 8.6 million calls
constexpr int kMemoryRounds = 20;           // some 8,600 calls held in memory

// The calls of a run of rounds rounds, one by one, to put.
template <typename Put>
void MakeRun(int rounds, Put put)
{
    sim::rec::Line l;
    uint64_t t = 0;
    auto call = [&](uint32_t code, int32_t h, uint64_t step) {
        l.Clear();
        t += step;
        l.timeNs = t;
        l.fn = sim::Fn::Ctrl;
        l.code = code;
        l.h = h;
    };
    auto reg = [&](uint32_t code, int32_t h, int trd, uint32_t r, uint32_t value) {
        call(code, h, 1000);
        l.trd = trd;
        l.reg = r;
        if (code == REG_WRITE_DIR || code == REG_WRITE_IND)
            l.wr.push_back(value);
        else
            l.out.push_back(value);
        put(l);
    };
    auto stream = [&](uint32_t code, int32_t h, std::vector<uint32_t> in, std::vector<uint32_t> out) {
        call(code, h, 2000);
        l.in = std::move(in);
        l.out = std::move(out);
    };
    const uint32_t types[6] = {kTypeInStream, kTypeOutStream, kTypeXcvr, kTypeInStream, kTypeOutStream, kTypeXcvr};
    for (int u = 0; u < 6; u++) {
        reg(REG_READ_IND, kBoard[u / 3], u + 1, kIndType, types[u]);
        reg(REG_READ_IND, kBoard[u / 3], u + 1, kIndInstance, static_cast<uint32_t>(u / 3 + 1));
    }
    for (int c = 0; c < 2; c++) {
        reg(REG_WRITE_IND, kBoard[c], kXcvr[c], kIndLinkCfg10, kCfg10ResetOn);
        reg(REG_WRITE_IND, kBoard[c], kXcvr[c], kIndLinkCfg10, kCfg10FinalFirst);
        reg(REG_WRITE_IND, kBoard[c], kXcvr[c], kIndLinkCfg9, kCfg9Final);
        reg(REG_WRITE_IND, kBoard[c], kXcvr[c], kIndLinkCfg10, kCfg10Final);
        reg(REG_WRITE_IND, kBoard[c], kXcvr[c], kIndLinkCfg11, kCfg11Final);
        reg(REG_READ_IND, kBoard[c], kXcvr[c], kIndLinkState, kLinkStateConnected);
    }
    uint32_t pkg[kPacketWords] = {};
    uint32_t fifo[kFifoBlockWords];
    for (int seq = 0; seq < rounds; seq++) {
        FillBlock(pkg, kPkgHeader, static_cast<uint32_t>(seq), kPkgPatternWords);
        for (int c = 0; c < 2; c++) {
            reg(REG_READ_DIR, kBoard[c], kXcvr[c], kDirStatus, kStatusConnected | kStatusTxReady);
            reg(REG_WRITE_IND, kBoard[c], kXcvr[c], kIndPkgLength, kPacketWords);
            for (uint32_t w : pkg)
                reg(REG_WRITE_DIR, kBoard[c], kXcvr[c], kDirData, w);
        }
        for (int c = 0; c < 2; c++) {
            reg(REG_READ_DIR, kBoard[c], kXcvr[c], kDirStatus, kStatusConnected | kStatusRxReady);
            reg(REG_READ_IND, kBoard[c], kXcvr[c], kIndRxLength, kPacketWords);
            for (uint32_t w : pkg)
                reg(REG_READ_DIR, kBoard[c], kXcvr[c], kDirData, w);
        }
        // A FIFO block out on diovout1 and in on diovin.
        FillBlock(fifo, kFifoHeader, static_cast<uint32_t>(seq), kFifoPatternWords);
        sim::rec::Block block;
        block.bytes.resize(sizeof fifo);
        for (size_t i = 0; i < sizeof fifo; i++)
            block.bytes[i] = static_cast<uint8_t>(fifo[i / 4] >> (8 * (i % 4)));
        for (int k = 0; k < 2; k++) {
            const int32_t h = k == 0 ? kFifoOut : kFifoIn;
            stream(STREAM_ALLOC, h, {k == 0 ? kVokDirOut : kVokDirIn, kVokKindUserBlocks, 1, 0x80, 0}, {});
            put(l);
            stream(STREAM_SET_SOURCE, h, {}, {});
            l.trd = k == 0 ? 5 : 1;
            put(l);
            stream(STREAM_START, h, {0}, {});
            (k == 0 ? l.dout : l.din).push_back(block);
            put(l);
            stream(STREAM_STATE, h, {0}, {0, 1, 0, kVokStreamEnded});
            put(l);
            stream(STREAM_STOP, h, {}, {});
            put(l);
            stream(STREAM_FREE, h, {}, {});
            put(l);
        }
    }
    for (int c = 0; c < 2; c++)
        for (uint32_t r : {kIndLinkCfg9, kIndLinkCfg10, kIndLinkCfg11})
            reg(REG_WRITE_IND, kBoard[c], kXcvr[c], r, 0);
}

// The long run's file, written once.
const std::string& LongRun()
{
    static std::string path;
    if (path.empty()) {
        path = (std::filesystem::temp_directory_path() / ("qv_bench_qvtrace_" + std::to_string(::getpid()) + ".txt")).string();
        // Written as the simulated board writes its trace in free pacing.
        sim::rec::Writer w;
        if (w.Open(path.c_str(), nullptr, sim::rec::WriterMode{true, true}) != kPlatOutCreated)
            return path;
        MakeRun(kLongRounds, [&](const sim::rec::Line& l) { w.Put(l); });
        w.Close();
        std::atexit([] { std::remove(LongRun().c_str()); });
    }
    return path;
}

void Report(benchmark::State& state, const std::string& path)
{
    uint64_t calls = 0;
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores)
        qvtrace::Report r;
        std::string err;
        if (!qvtrace::BuildReport(path, false, &r, &err)) {
            state.SkipWithError(err.c_str());
            return;
        }
        calls += r.calls;
        benchmark::DoNotOptimize(r.total.bits);
    }
    state.SetItemsProcessed(static_cast<int64_t>(calls));
}

void Read(benchmark::State& state, const std::string& path)
{
    uint64_t calls = 0;
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores)
        sim::rec::FileReader f;
        std::string why;
        if (!f.Open(path.c_str(), &why)) {
            state.SkipWithError(why.c_str());
            return;
        }
        while (f.Next() == 1)
            calls++;
    }
    state.SetItemsProcessed(static_cast<int64_t>(calls));
}

void BM_Report(benchmark::State& state) { Report(state, QV_BENCH_RECORDING); }
BENCHMARK(BM_Report)->Unit(benchmark::kMillisecond);

void BM_Read(benchmark::State& state) { Read(state, QV_BENCH_RECORDING); }
BENCHMARK(BM_Read)->Unit(benchmark::kMillisecond);

void BM_ReportLong(benchmark::State& state)
{
    qvtrace::Report r;
    std::string err;
    if (!qvtrace::BuildReport(LongRun(), false, &r, &err) || !r.pass) {
        state.SkipWithError(("the long run is not a clean run: " + err).c_str());
        return;
    }
    Report(state, LongRun());
}
BENCHMARK(BM_ReportLong)->Unit(benchmark::kMillisecond);

void BM_ReadLong(benchmark::State& state) { Read(state, LongRun()); }
BENCHMARK(BM_ReadLong)->Unit(benchmark::kMillisecond);

void BM_DecodeLong(benchmark::State& state)
{
    static std::vector<sim::rec::Line> lines;
    if (lines.empty())
        MakeRun(kMemoryRounds, [&](const sim::rec::Line& l) { lines.push_back(l); });
    uint64_t calls = 0;
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores)
        qvtrace::Report r;
        qvtrace::ReportMaker m(&r, "run");
        uint64_t number = 0;
        for (const sim::rec::Line& l : lines)
            m.Feed(l, ++number);
        m.Finish();
        calls += r.calls;
        if (!r.pass) {
            state.SkipWithError("the run in memory is not a clean run");
            return;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(calls));
}
BENCHMARK(BM_DecodeLong)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

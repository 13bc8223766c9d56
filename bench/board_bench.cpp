// What the stack costs beside the board, on the simulated board in free
// pacing, with the targets table at the end of the run:
//  1. a one-register device command through the whole stack against a
//     direct VOK_ctrl read of the same register;
//  2. the stack alone: instructions per command by callgrind, counted by
//     running qv_bench_stack (the stack over the empty stand-in of the
//     library) under valgrind, and the cost of a code by its table row;
//  3. ZARV_SEND_PKG of the test's 100-word packet against the 101 register
//     writes it comes down to;
//  4. the traffic loop: board time per wall time, packets and FIFO blocks
//     per second, heap allocations per pass.
//
//   qv_bench [--no_callgrind] [benchmark flags]
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/blocks.h"
#include "app/config.h"
#include "app/loopback.h"
#include "app/term.h"
#include "bench/allocs.h"
#include "bench/stack_cases.h"
#include "bench/summary.h"
#include "board/board.h"
#include "board/vok.h"
#include "boardsim/sim.h"
#include "devmgr/devmgr.h"
#include "drivers/drvint.h"
#include "harness/app_state.h"
#include "harness/stack.h"
#include "trd/trd.h"
#include "trd/trdcodes.h"

namespace {

constexpr uint32_t kPkgWords = 100;   // the test's packet
constexpr uint32_t kPkgTries = 10;    // the test's status reads before giving up
constexpr uint32_t kRegPkgLength = 0x12;
constexpr uint32_t kRegData = 1;
constexpr uint32_t kRegStatus = 0;
constexpr int kWarmPasses = 8;        // passes before the loop is measured
constexpr int kBlockCalls = 64;       // calls of each side in one block
constexpr int kBlockPackets = 2;      // packets of each side in one block
constexpr int kRepetitions = 5;       // the best repetition counts (a busy machine slows some)

constexpr double kMaxStackOverRead = 1.5;
constexpr double kMaxSendOverWrites = 1.05;
constexpr double kMinBoardPerWall = 10;
constexpr double kMaxAllocsPerPass = 0;
constexpr double kMaxScanOverLinear = 1.1;

bool NoKeyWaiting() { return false; }
int NoKey() { return 0; }
const KeySource kNoKeys = {NoKeyWaiting, NoKey};

// zarv's unit on the board, as its board slot holds it.
int32_t g_ZarvReg = 0;
uint32_t g_ZarvTrd = 0;

// A new process's start: new tables, the default board in free pacing,
// the six devices open, the links connected and the first transfers under
// way. The console text goes to /dev/null.
bool Fresh()
{
    FreshStack(sim::BoardDesc{});
    FreshAppState();
    if (!g_ConOut)
        g_ConOut = std::fopen("/dev/null", "w");
    g_Keys = &kNoKeys;
    if (OpenDevices() != 0 || LinkConnect() != 0)
        return false;
    TrafficStart();
    const UnitSlot& u = g_DioUnits[g_DevSlots[g_hZarv0 - 1].unitIndex];
    g_ZarvReg = g_BoardSlots[u.board].hReg;
    g_ZarvTrd = static_cast<uint32_t>(u.trd);
    return true;
}

bool FreshOrSkip(benchmark::State& state)
{
    if (Fresh())
        return true;
    state.SkipWithError("the devices do not open or the links do not connect");
    return false;
}

// --- 1 and 3: the stack against the direct library calls ---------------------

// Times `direct` and `stack` side by side: every iteration runs a block of
// `calls` of each, in alternating order, so that both see the machine
// alike. The counters give each one's time per call and their ratio.
template <class Direct, class Stack>
void SideBySide(benchmark::State& state, int calls, Direct direct, Stack stack)
{
    using Clock = std::chrono::steady_clock;
    Clock::duration tDirect{};
    Clock::duration tStack{};
    bool directFirst = true;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int i = 0; i < calls; ++i)
            directFirst ? direct() : stack();
        const auto t1 = Clock::now();
        for (int i = 0; i < calls; ++i)
            directFirst ? stack() : direct();
        const auto t2 = Clock::now();
        tDirect += directFirst ? t1 - t0 : t2 - t1;
        tStack += directFirst ? t2 - t1 : t1 - t0;
        directFirst = !directFirst;
    }
    const double n = static_cast<double>(state.iterations()) * calls;
    const double d = static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(tDirect).count());
    const double st = static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(tStack).count());
    state.counters["direct_ns"] = d / n;
    state.counters["stack_ns"] = st / n;
    state.counters["ratio"] = d > 0 ? st / d : -1;
}

// The direct read: VOK_ctrl on zarv's "REG0" service, its status register.
void DirectStatusRead()
{
    RegRequest rq = {g_ZarvTrd, kRegStatus, 0, nullptr, 4};
    VOK_ctrl(g_ZarvReg, 0, REG_READ_DIR, &rq);
    benchmark::DoNotOptimize(rq.val);
}

// The 101 writes that the test's packet comes down to: its length, then
// its words into the data register.
void DirectPacketWrites()
{
    const uint32_t* words = g_PkgTx[0];
    RegRequest len = {g_ZarvTrd, kRegPkgLength, kPkgWords, nullptr, 4};
    VOK_ctrl(g_ZarvReg, 0, REG_WRITE_IND, &len);
    for (uint32_t j = 0; j < kPkgWords; ++j) {
        RegRequest rq = {g_ZarvTrd, kRegData, words[j], nullptr, 4};
        VOK_ctrl(g_ZarvReg, 0, REG_WRITE_DIR, &rq);
    }
}

void BM_GetStatusVsRead(benchmark::State& state)
{
    if (!FreshOrSkip(state))
        return;
    uint32_t status = 0;
    SideBySide(state, kBlockCalls, DirectStatusRead, [&status] {
        DEV_ctrl(g_hZarv0, TRDCMD_GET_STATUS, &status);
        benchmark::DoNotOptimize(status);
    });
}
BENCHMARK(BM_GetStatusVsRead)->Repetitions(kRepetitions);

void BM_LinkStateVsRead(benchmark::State& state)
{
    if (!FreshOrSkip(state))
        return;
    int32_t connected = 0;
    SideBySide(state, kBlockCalls, DirectStatusRead, [&connected] {
        DEV_ctrl(g_hZarv0, ZARV_LINK_STATE, &connected);
        benchmark::DoNotOptimize(connected);
    });
    if (connected != 1)
        state.SkipWithError("the link is not connected");
}
BENCHMARK(BM_LinkStateVsRead)->Repetitions(kRepetitions);

void BM_SendPkgVsWrites(benchmark::State& state)
{
    if (!FreshOrSkip(state))
        return;
    int32_t failed = 0;
    SideBySide(state, kBlockPackets, DirectPacketWrites, [&failed] {
        PkgRequest req = {g_PkgTx[0], kPkgWords, 0, kPkgTries};
        failed |= DEV_ctrl(g_hZarv0, ZARV_SEND_PKG, &req);
    });
    if (failed)
        state.SkipWithError("ZARV_SEND_PKG failed");
}
BENCHMARK(BM_SendPkgVsWrites)->Repetitions(kRepetitions);

// --- 4. the traffic loop -----------------------------------------------------

// One pass of the traffic loop as the test runs it (no key ever waits);
// false when the link was lost.
bool PassKeepsLink() { return TrafficPass() == kPassGoOn; }

int64_t PkgReceived() { return g_PkgStats[0].in + g_PkgStats[1].in; }
int64_t FifoReceived() { return g_FifoStats[0].in + g_FifoStats[1].in; }
int64_t Errors()
{
    return g_PkgStats[0].error + g_PkgStats[1].error + g_FifoStats[0].error + g_FifoStats[1].error;
}

void BM_TrafficPass(benchmark::State& state)
{
    if (!FreshOrSkip(state))
        return;
    bool up = true;
    for (int i = 0; i < kWarmPasses && up; ++i)
        up = PassKeepsLink();
    const uint64_t board0 = sim::Now();
    const int64_t pkg0 = PkgReceived();
    const int64_t fifo0 = FifoReceived();
    const uint64_t allocs0 = BenchAllocCount();
    const auto wall0 = std::chrono::steady_clock::now();
    for (auto _ : state) // NOLINT(clang-analyzer-deadcode.DeadStores)
        up = PassKeepsLink() && up;
    const auto wall1 = std::chrono::steady_clock::now();
    const uint64_t allocs = BenchAllocCount() - allocs0;
    const double wallNs = static_cast<double>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(wall1 - wall0).count());
    const double passes = static_cast<double>(state.iterations());
    state.counters["board_per_wall"] = static_cast<double>(sim::Now() - board0) / wallNs;
    state.counters["allocs_per_pass"] = static_cast<double>(allocs) / passes;
    state.counters["pkg_per_s"] = static_cast<double>(PkgReceived() - pkg0) * 1e9 / wallNs;
    state.counters["fifo_per_s"] = static_cast<double>(FifoReceived() - fifo0) * 1e9 / wallNs;
    if (!up)
        state.SkipWithError("the link was lost");
    else if (PkgReceived() == pkg0 || FifoReceived() == fifo0)
        state.SkipWithError("no traffic arrived");
    else if (Errors() != 0)
        state.SkipWithError("blocks arrived with mismatching words");
}
BENCHMARK(BM_TrafficPass)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);

// --- 2. instructions of the stack alone, by callgrind ---------------------------

// Instructions of one call of a case of qv_bench_stack, or -1 when valgrind
// or the binary is not there.
double CallgrindCount(const char* name)
{
    const std::string out = std::string(P_tmpdir) + "/qv_callgrind." +
                            std::to_string(static_cast<long>(getpid())) + "." + name;
    const std::string cmd = std::string("valgrind --tool=callgrind --instr-atstart=no "
                                        "--collect-atstart=no --callgrind-out-file=") +
                            out + " " + QV_BENCH_STACK + " --callgrind " + name + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) {
        std::remove(out.c_str());
        return -1;
    }
    double total = -1;
    if (FILE* f = std::fopen(out.c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            unsigned long long n = 0;
            if (std::sscanf(line, "totals: %llu", &n) == 1 || std::sscanf(line, "summary: %llu", &n) == 1)
                total = static_cast<double>(n);
        }
        std::fclose(f);
    }
    std::remove(out.c_str());
    return total < 0 ? -1 : total / kCallgrindCalls;
}

double Ratio(double a, double b) { return a > 0 && b > 0 ? a / b : -1; }

void PrintSummary(const SummaryReporter& rep, bool callgrind)
{
    double ir[kStackCaseCount];
    for (double& x : ir)
        x = -1;
    if (callgrind) {
        std::printf("\nInstructions per call by callgrind (qv_bench_stack over the empty "
                    "stand-in, %d calls each)\n",
                    kCallgrindCalls);
        for (int c = 0; c < kStackCaseCount; ++c) {
            ir[c] = CallgrindCount(kStackCases[c].name);
            if (ir[c] < 0)
                std::printf("  %-14s %-56s %s\n", kStackCases[c].name, kStackCases[c].what,
                            "not counted (valgrind missing?)");
            else
                std::printf("  %-14s %-56s %8.1f\n", kStackCases[c].name, kStackCases[c].what,
                            ir[c]);
        }
    }
    auto net = [&ir](int c) { return ir[c] < 0 || ir[kCaseLoop] < 0 ? -1 : ir[c] - ir[kCaseLoop]; };

    PrintTargetsHead("Targets (simulated board in free pacing unless said)");
    PrintTarget("1", "DEV_ctrl TRDCMD_GET_STATUS / VOK_ctrl read",
                rep.CounterOf("BM_GetStatusVsRead", "ratio"), true, kMaxStackOverRead);
    PrintTarget("1", "DEV_ctrl ZARV_LINK_STATE / VOK_ctrl read",
                rep.CounterOf("BM_LinkStateVsRead", "ratio"), true, kMaxStackOverRead);
    PrintTarget("2", "GET_STATUS instructions, stand-in (callgrind)", net(kCaseGetStatus), true,
                kMaxInstructionsPerCommand);
    PrintTarget("2", "LINK_STATE instructions, stand-in (callgrind)", net(kCaseLinkState), true,
                kMaxInstructionsPerCommand);
    // A code in no row against the straight line through the first and the
    // last row of the common table: 1 when the scan grows linearly.
    double scan = -1;
    const double first = net(kCaseLookupFirst);
    const double last = net(kCaseLookupLast);
    const double none = net(kCaseLookupNone);
    if (first >= 0 && last >= 0 && none >= 0) {
        const double perRow = (last - first) / (kTrdCommonRows - 1);
        scan = Ratio(none, first + perRow * kTrdCommonRows);
        std::printf("\ntable scan: first row %.1f, last row %.1f, no row %.1f instructions "
                    "(%.2f per row)\n",
                    first, last, none, perRow);
    }
    PrintTarget("2", "scan of a code in no row / linear (rows 1, 38)", scan, true,
                kMaxScanOverLinear);
    PrintTarget("3", "ZARV_SEND_PKG 100 words / 101 VOK_ctrl writes",
                rep.CounterOf("BM_SendPkgVsWrites", "ratio"), true, kMaxSendOverWrites);
    PrintTarget("4", "traffic loop: board time / wall time",
                rep.CounterOf("BM_TrafficPass", "board_per_wall"), false, kMinBoardPerWall);
    const double allocs = rep.CounterOf("BM_TrafficPass", "allocs_per_pass");
    PrintTarget("4", "traffic loop: heap allocations per pass", allocs, true, kMaxAllocsPerPass);
    const double pkg = rep.CounterOf("BM_TrafficPass", "pkg_per_s");
    const double fifo = rep.CounterOf("BM_TrafficPass", "fifo_per_s");
    if (pkg >= 0 && fifo >= 0)
        std::printf("traffic loop: %.0f packets/s and %.0f FIFO blocks/s received and checked\n",
                    pkg, fifo);
}

} // namespace

int main(int argc, char** argv)
{
    bool callgrind = true;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no_callgrind") == 0)
            callgrind = false;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    SummaryReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    PrintSummary(rep, callgrind);
    benchmark::Shutdown();
    return 0;
}

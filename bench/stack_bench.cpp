// The stack alone: the device manager, the driver, the TRD tables and the
// board layer over the empty stand-in of the board library (vok_stub.cpp),
// so that what is measured is the software between the caller and the
// library call, never a board.
//
//   qv_bench_stack [benchmark flags]   times every case of stack_cases.h
//   qv_bench_stack --callgrind CASE    runs CASE kCallgrindCalls times with
//                                      callgrind's collection on around
//                                      that loop only; run it as
//   valgrind --tool=callgrind --instr-atstart=no --collect-atstart=no
//            qv_bench_stack --callgrind get_status
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#define CALLGRIND_TOGGLE_COLLECT
#endif

#include "bench/stack_cases.h"
#include "bench/summary.h"
#include "board/board.h"
#include "board/vok.h"
#include "devmgr/devmgr.h"
#include "drivers/drvint.h"
#include "harness/tables.h"
#include "trd/trd.h"

namespace {

constexpr uint32_t kCodeInNoTable = 0x7777;
constexpr double kPcieReadNs = 500; // the fastest register read over the bus
constexpr double kMaxShareOfRead = 0.1;

int32_t g_hZarv = 0;
int32_t g_hReg = 0;     // "REG0" handle of zarv's board slot
uint32_t g_ZarvTrd = 0;
uint32_t g_Word = 0;

// Opens "zarv" as the program does, on fresh tables.
bool OpenZarv()
{
    FreshTables();
    g_hZarv = DEV_open("zarv", XFER_REGFIFO);
    if (g_hZarv <= 0)
        return false;
    const UnitSlot& u = g_DioUnits[g_DevSlots[g_hZarv - 1].unitIndex];
    g_hReg = g_BoardSlots[u.board].hReg;
    g_ZarvTrd = static_cast<uint32_t>(u.trd);
    return true;
}

void CallLoop() {}

void CallVokCtrl()
{
    RegRequest rq = {g_ZarvTrd, 0, 0, nullptr, 4};
    VOK_ctrl(g_hReg, 0, REG_READ_DIR, &rq);
    g_Word = rq.val;
}

void CallGetStatus() { DEV_ctrl(g_hZarv, TRDCMD_GET_STATUS, &g_Word); }
void CallLinkState() { DEV_ctrl(g_hZarv, ZARV_LINK_STATE, &g_Word); }

const TrdCmdRow* volatile g_Row = nullptr;

void CallLookupFirst() { g_Row = TRD_findCmd(g_TrdCommonCmds, g_TrdCommonCmds[0].code); }
void CallLookupLast()
{
    g_Row = TRD_findCmd(g_TrdCommonCmds, g_TrdCommonCmds[kTrdCommonRows - 1].code);
}
void CallLookupNone() { g_Row = TRD_findCmd(g_TrdCommonCmds, kCodeInNoTable); }
void CallDevNone() { DEV_ctrl(g_hZarv, kCodeInNoTable, &g_Word); }

// One call of each case, in the order of kStackCases.
void (*const g_CaseCalls[kStackCaseCount])() = {
    CallLoop,        /* kCaseLoop */
    CallVokCtrl,     /* kCaseVokCtrl */
    CallGetStatus,   /* kCaseGetStatus */
    CallLinkState,   /* kCaseLinkState */
    CallLookupFirst, /* kCaseLookupFirst */
    CallLookupLast,  /* kCaseLookupLast */
    CallLookupNone,  /* kCaseLookupNone */
    CallDevNone,     /* kCaseDevNone */
};

void BM_Stack(benchmark::State& state, int c)
{
    void (*call)() = g_CaseCalls[c];
    for (auto _ : state) // NOLINT(clang-analyzer-deadcode.DeadStores)
        call();
    benchmark::DoNotOptimize(g_Word);
}

// The loop that callgrind counts: a warm-up outside the collection, then
// kCallgrindCalls calls with the collection on.
int RunUnderCallgrind(const char* name)
{
    int c = 0;
    while (c < kStackCaseCount && std::strcmp(kStackCases[c].name, name) != 0)
        ++c;
    if (c == kStackCaseCount) {
        std::fprintf(stderr, "qv_bench_stack: no case \"%s\"\n", name);
        return 2;
    }
    void (*call)() = g_CaseCalls[c];
    CALLGRIND_START_INSTRUMENTATION;
    for (int i = 0; i < 1000; ++i)
        call();
    CALLGRIND_TOGGLE_COLLECT;
    for (int32_t i = 0; i < kCallgrindCalls; ++i)
        call();
    CALLGRIND_TOGGLE_COLLECT;
    CALLGRIND_STOP_INSTRUMENTATION;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (!OpenZarv()) {
        std::fprintf(stderr, "qv_bench_stack: \"zarv\" does not open on the stand-in\n");
        return 1;
    }
    if (argc == 3 && std::strcmp(argv[1], "--callgrind") == 0)
        return RunUnderCallgrind(argv[2]);

    for (int c = 0; c < kStackCaseCount; ++c)
        benchmark::RegisterBenchmark((std::string("BM_Stack/") + kStackCases[c].name).c_str(),
                                     BM_Stack, c);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    SummaryReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);

    // Time of a command over the stand-in, as a share of one register read
    // over the bus. The instruction counts are qv_bench's (callgrind).
    PrintTargetsHead("Stack alone over the empty stand-in (share of a 500 ns bus read)");
    const double loop = rep.Ns("BM_Stack/loop");
    const int commands[] = {kCaseGetStatus, kCaseLinkState};
    for (int c : commands) {
        const double ns = rep.Ns(std::string("BM_Stack/") + kStackCases[c].name);
        PrintTarget("2", kStackCases[c].what, ns < 0 ? -1 : (ns - loop) / kPcieReadNs, true,
                    kMaxShareOfRead);
    }
    const double first = rep.Ns("BM_Stack/lookup_first");
    const double last = rep.Ns("BM_Stack/lookup_last");
    const double none = rep.Ns("BM_Stack/lookup_none");
    if (first > 0 && last > 0 && none > 0)
        std::printf("table scan ns: first row %.2f, last row %.2f, no row %.2f\n", first, last,
                    none);
    benchmark::Shutdown();
    return 0;
}

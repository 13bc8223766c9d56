// The cases of the stack alone: qv_bench_stack runs them over the empty
// stand-in of the board library (timed, or counted under callgrind), and
// qv_bench reads their instruction counts into its targets table.
#pragma once

#include <cstdint>

struct StackCase {
    const char* name; // argument of --callgrind and the benchmark's name
    const char* what; // one line of the tables
};

// Positions in kStackCases.
enum StackCaseIndex : int {
    kCaseLoop,
    kCaseVokCtrl,
    kCaseGetStatus,
    kCaseLinkState,
    kCaseLookupFirst,
    kCaseLookupLast,
    kCaseLookupNone,
    kCaseDevNone,
    kStackCaseCount,
};

constexpr StackCase kStackCases[kStackCaseCount] = {
    {"loop", "the measuring loop itself (subtracted)"},                  /* kCaseLoop */
    {"vok_ctrl", "VOK_ctrl register read, stand-in alone"},              /* kCaseVokCtrl */
    {"get_status", "DEV_ctrl TRDCMD_GET_STATUS"},                        /* kCaseGetStatus */
    {"link_state", "DEV_ctrl ZARV_LINK_STATE"},                          /* kCaseLinkState */
    {"lookup_first", "table scan: first row of the common table"},       /* kCaseLookupFirst */
    {"lookup_last", "table scan: last row of the common table"},         /* kCaseLookupLast */
    {"lookup_none", "table scan: a code in no row"},                     /* kCaseLookupNone */
    {"dev_none", "DEV_ctrl of a code in no table (every table scanned)"}, /* kCaseDevNone */
};

// Calls of one case counted under callgrind.
constexpr int32_t kCallgrindCalls = 100000;

// Most instructions a one-register command may cost (the stand-in's own
// share included).
constexpr double kMaxInstructionsPerCommand = 250;

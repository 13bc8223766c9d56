// The run of the utility in-process on the simulated board, for the fault
// scenarios: main's pieces in main's order (the settings at their defaults),
// with the keys and the per-pass actions of a scenario, and the console text
// captured.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "boardsim/sim.h"
#include "tests/support/stats.h"

// How a run ended.
enum class RunEnd {
    OpenError,  // a device did not open: its error line, then exit
    Break,      // ESC during the link wait: "break", then exit
    Esc,        // ESC in the traffic loop: shut-down and report
    Disconnect, // a link reported down: "Disconnect", shut-down and report
};

struct RunResult {
    std::string text;   // everything the utility printed
    RunEnd end = RunEnd::OpenError;
    int passes = 0;     // statistics pairs printed
    StatLine last[2];   // the last statistics line of each channel
};

// Called at every key poll (link wait and traffic loop, one per pass),
// numbered from 0, before the poll is answered.
using PollHook = void (*)(int poll);

class ReliabilityTest : public ::testing::Test {
protected:
    void SetUp() override { Fresh(sim::BoardDesc{}); }
    void TearDown() override;

    // Defaults, nothing open, the board as new: as the process starts.
    void Fresh(const sim::BoardDesc& desc);

    // Runs open, identification, link wait, traffic start and the traffic
    // loop. ESC is typed at key poll escAt (-1: never; the run must then end
    // by itself); no other key is typed.
    RunResult Run(int escAt, PollHook hook = nullptr);
};

// A fault on VOK_ctrl of code for every call.
sim::Fault CtrlFaultAlways(uint32_t code);

// Board-layer fixture of the transfer tests: a fresh simulated board and
// board table for every test, slots opened and bound as the drivers do.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "board/board.h"
#include "board/vok.h"
#include "boardsim/sim.h"
#include "platform/clock.h"

// The default board's units (boardsim/sim.h).
constexpr int kTrdIn0 = sim::kDefaultIn0, kTrdOut0 = sim::kDefaultOut0, kTrdLink0 = sim::kDefaultXcvr0;
constexpr int kTrdIn1 = sim::kDefaultIn1, kTrdOut1 = sim::kDefaultOut1, kTrdLink1 = sim::kDefaultXcvr1;
constexpr int kTrdPio = sim::kDefaultPio;

class XferTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Resets to this board instead of the default one (call first).
    void ResetBoard(const sim::BoardDesc& desc);

    // BoardOpen with mode, then bound to trd with dir as TRDCMD_ATTACH does.
    int32_t Open(int trd, int32_t dir, int32_t mode = XFER_DMA);
    // Opens a slot on each transceiver and brings the fibre between them up
    // to connected.
    void FibreUp();
    // FibreUp, then channel 1's output unit sends for ever over it into
    // channel 0's input unit: a cyclic stream of four blocks of blockBytes
    // and no worker, so that only the library's calls move the board. No
    // byte of its words is 0xEE. Returns the sending slot.
    int32_t FarEndSends(int32_t blockBytes);

    // Lets the running worker end by itself: its polls find the stream
    // ended (the model still acting on them), so that no copy of the
    // worker's runs while the test's next library calls move the board.
    // False when the worker was not seen to end.
    static bool EndWorker();

    // The trace's VOK_ctrl codes, in order.
    static std::vector<uint32_t> CtrlCodes();
    static int CountCode(uint32_t code);
};

// A fault on VOK_ctrl of code.
sim::Fault CtrlFault(uint32_t code, int times = 1, int skip = 0);
// STREAM_STATE answered with the stream in this state (times and skip as
// for CtrlFault).
sim::Fault StreamStateFault(int32_t state, int times = 1, int skip = 0);
// VOK_ctrl of code answered with result.
sim::Fault CtrlResult(uint32_t code, int32_t result, int times = 1);

// Two kinds of wait, by what the awaited thing follows:
//  PollBoard: pred calls the library itself, and each call moves the
//    simulated board's clock, so polls is a bound in board time and gives
//    the same answer on any machine.
//  WaitOnHost: pred waits for what another thread (a worker) does, which a
//    busy machine delays; the bound is a hang detector of kHostHangNs of the
//    host's time, far beyond any working run, with a yield every 256 reads
//    and then a nap so that the other thread gets the processor.
constexpr uint64_t kHostHangNs = 60ull * 1000000000ull;

template <typename Pred>
bool PollBoard(Pred pred, long polls)
{
    for (long i = 0; i < polls; i++)
        if (pred())
            return true;
    return pred();
}

template <typename Pred>
bool WaitOnHost(Pred pred)
{
    const uint64_t since = PlatClockNs();
    for (uint32_t i = 1;; i++) {
        if (pred())
            return true;
        if ((i & 0xFF) != 0)
            continue;
        if (i < 64 * 256)
            std::this_thread::yield();
        else
            PlatSleepNs(100000);
        if (PlatClockNs() - since >= kHostHangNs)
            return pred();
    }
}

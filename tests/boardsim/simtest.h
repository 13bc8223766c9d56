// Helpers of the board tests: the library driven as the board layer and the
// drivers drive it, without those layers.
#pragma once

#include "board/vok.h"
#include "boardsim/sim.h"
#include "tests/support/case_name.h"
#include "tests/support/link.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace simtest {

// The default board's units (boardsim/sim.h), unsigned as the library's
// records take a TRD number.
constexpr uint32_t kIn0 = sim::kDefaultIn0, kOut0 = sim::kDefaultOut0, kX0 = sim::kDefaultXcvr0;
constexpr uint32_t kIn1 = sim::kDefaultIn1, kOut1 = sim::kDefaultOut1, kX1 = sim::kDefaultXcvr1;

// A stream of one block from an input unit: the block and its address
// array, which the library keeps using while the stream lives, and the
// stream's handle.
struct OneBlockIn {
    std::vector<uint32_t> rx = std::vector<uint32_t>(32, 0);
    void* blocks[1] = {nullptr};
    int32_t handle = -1;

    OneBlockIn() = default;
    OneBlockIn(const OneBlockIn&) = delete; // the library holds blocks' address
    OneBlockIn& operator=(const OneBlockIn&) = delete;
};

// One board handle with its "REG0" capture.
struct Dev {
    int32_t board = -1;
    int32_t reg = -1;

    void Open()
    {
        board = VOK_open(1, 1, 0);
        ASSERT_GT(board, 0);
        int32_t word = 1;
        reg = VOK_capture(board, 0, &word, "REG0", 10);
        ASSERT_GT(reg, 0);
    }
    uint32_t Rd(uint32_t trd, uint32_t r) const
    {
        RegRequest q{trd, r, 0, nullptr, 4};
        VOK_ctrl(reg, 0, REG_READ_DIR, &q);
        return q.val;
    }
    uint32_t Ri(uint32_t trd, uint32_t r) const
    {
        RegRequest q{trd, r, 0, nullptr, 4};
        VOK_ctrl(reg, 0, REG_READ_IND, &q);
        return q.val;
    }
    void Wd(uint32_t trd, uint32_t r, uint32_t v) const
    {
        RegRequest q{trd, r, v, nullptr, 4};
        VOK_ctrl(reg, 0, REG_WRITE_DIR, &q);
    }
    void Wi(uint32_t trd, uint32_t r, uint32_t v) const
    {
        RegRequest q{trd, r, v, nullptr, 4};
        VOK_ctrl(reg, 0, REG_WRITE_IND, &q);
    }
    // The packet send of the link driver (tries status reads for bit 1).
    bool Send(uint32_t x, const std::vector<uint32_t>& w, int tries = 10) const
    {
        bool ready = false;
        for (int i = 0; i < tries && !ready; i++)
            ready = (Rd(x, 0) & 0x2) != 0;
        if (!ready)
            return false;
        Wi(x, 0x12, static_cast<uint32_t>(w.size()));
        for (uint32_t v : w)
            Wd(x, 1, v);
        return true;
    }
    // The packet receive: false when none waits.
    bool Recv(uint32_t x, std::vector<uint32_t>* w, int tries = 10) const
    {
        bool waiting = false;
        for (int i = 0; i < tries && !waiting; i++)
            waiting = (Rd(x, 0) & 0x10) != 0;
        if (!waiting)
            return false;
        uint32_t n = Ri(x, 0x214) & 0xFF;
        w->clear();
        for (uint32_t j = 0; j < n; j++)
            w->push_back(Rd(x, 1));
        return true;
    }
    void Start(uint32_t trd) const { Wi(trd, 0, Ri(trd, 0) | 0x20); }
    // Starts in as a stream of one 128-byte block from the input unit trd,
    // captured as service and started once.
    void StartOneBlockIn(OneBlockIn* in, const char* service, uint32_t trd) const;
};

inline void Dev::StartOneBlockIn(OneBlockIn* in, const char* service, uint32_t trd) const
{
    int32_t word = 0;
    in->handle = VOK_capture(board, 1, &word, service, 0);
    in->blocks[0] = in->rx.data();
    VokStreamAlloc a{kVokDirIn, kVokKindUserBlocks, 1, 128, in->blocks, nullptr};
    VokStreamSource src{trd};
    VokStreamStart once{0};
    VOK_ctrl(in->handle, 0, STREAM_ALLOC, &a);
    VOK_ctrl(in->handle, 0, STREAM_SET_SOURCE, &src);
    VOK_ctrl(in->handle, 0, STREAM_START, &once);
}

// A file of the temporary folder for this process alone: the name and the
// process number, so that the suites of two build trees that run at once on
// one machine never write each other's files.
inline std::string TempPath(const char* name)
{
    return (std::filesystem::temp_directory_path() / (std::to_string(getpid()) + "_" + name)).string();
}

// A test packet or block: header, sequence number, then a counter.
inline std::vector<uint32_t> Block(uint32_t seq, size_t words)
{
    std::vector<uint32_t> w(words);
    for (size_t i = 0; i < words; i++)
        w[i] = i == 0 ? 0xAA112233u : i == 1 ? seq : (seq << 16) + static_cast<uint32_t>(i);
    return w;
}

} // namespace simtest

// The replay board through the library's own interface: what a recording
// made by the trace file answers, and the replay's messages.
#include "simtest.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace simtest;

std::string TempPath(const char* name)
{
    return (std::filesystem::temp_directory_path() / name).string();
}

void Record(const std::string& path)
{
    sim::BoardDesc desc;
    desc.trace = path;
    sim::Reset(desc);
}

void Replay(const std::string& path)
{
    sim::BoardDesc desc;
    desc.replay = path;
    sim::Reset(desc);
}

// A 1 MiB block write whose words differ in the middle: one written-data
// line naming wr; a block write of another length: a divergence line
// naming in. Each at most 200 characters.
TEST(Replay, MessagesOfAMegabyteWriteStayShort)
{
    const std::string path = TempPath("boardsim_replay_megabyte.txt");
    std::vector<uint32_t> words((1u << 20) / 4, 0x11223344);
    Record(path);
    {
        Dev d;
        d.Open();
        RegRequest q{kOut0, 1, 0, words.data(), 1u << 20};
        VOK_ctrl(d.reg, 0, REG_WRITE_DIR_BLOCK, &q);
        VOK_ctrl(d.reg, 0, REG_WRITE_DIR_BLOCK, &q);
    }
    Replay(path);
    Dev d;
    d.Open();
    words[200000] = 0x55;
    RegRequest q{kOut0, 1, 0, words.data(), 1u << 20};
    testing::internal::CaptureStderr();
    EXPECT_EQ(VOK_ctrl(d.reg, 0, REG_WRITE_DIR_BLOCK, &q), 0);
    q.bytes = 1u << 19;
    VOK_ctrl(d.reg, 0, REG_WRITE_DIR_BLOCK, &q);
    const std::string err = testing::internal::GetCapturedStderr();
    const size_t nl = err.find('\n');
    ASSERT_NE(nl, std::string::npos);
    const std::string data = err.substr(0, nl);
    const std::string diverges = err.substr(nl + 1, err.find('\n', nl + 1) - nl - 1);
    EXPECT_LE(data.size(), 200u) << data;
    EXPECT_LE(diverges.size(), 200u) << diverges;
    EXPECT_EQ(data, "replay " + path + ":4: written data differs: wr: recorded "
                    "...44,11223344,11223344,112..., came ...44,11223344,55,11223344,...");
    EXPECT_EQ(diverges, "replay " + path + ":5: diverges: in: recorded 100000, came 80000");
    sim::Reset();
    std::remove(path.c_str());
}

// STREAM_ALLOC hands back the address of four status words, as the
// simulated board does, holding the recorded words after each call.
TEST(Replay, StreamAllocHandsBackTheRecordedStatusWords)
{
    const std::string path = TempPath("boardsim_replay_status.txt");
    std::vector<std::vector<uint32_t>> seen;
    auto run = [&seen](bool keep) {
        Dev d;
        d.Open();
        BothLinksUp(d, kX0, d, kX1);
        OneBlockIn in;
        int32_t word = 0;
        in.handle = VOK_capture(d.board, 1, &word, "STREAM1", 0);
        in.blocks[0] = in.rx.data();
        VokStreamAlloc a{kVokDirIn, kVokKindUserBlocks, 1, 128, in.blocks, nullptr};
        VokStreamSource src{kIn1};
        VokStreamStart once{0};
        ASSERT_EQ(VOK_ctrl(in.handle, 0, STREAM_ALLOC, &a), 0);
        ASSERT_NE(a.status, nullptr);
        VOK_ctrl(in.handle, 0, STREAM_SET_SOURCE, &src);
        VOK_ctrl(in.handle, 0, STREAM_START, &once);
        VokStreamWait w{3};
        VOK_ctrl(in.handle, 0, STREAM_WAIT_END, &w);
        VokStreamState st{0, 0, 0, 0, 0};
        VOK_ctrl(in.handle, 0, STREAM_STATE, &st);
        std::vector<uint32_t> words(a.status, a.status + 4);
        if (keep)
            seen.push_back(words);
        else
            EXPECT_EQ(words, seen.at(0));
    };
    Record(path);
    run(true);
    Replay(path);
    testing::internal::CaptureStderr();
    run(false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    sim::Reset();
    std::remove(path.c_str());
}

} // namespace

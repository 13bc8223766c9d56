// The file checks that the simulated board relies on, on the
// real file system: the corners that decide whether the board comes up
// (a board file that is a link to nothing, trace= naming a file it must
// not overwrite, or one it cannot write).
#include "platform/files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class PlatFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/qv_files_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }
    std::string Path(const char* name) const { return dir_ + "/" + name; }
    void Make(const char* name) const
    {
        FILE* f = std::fopen(Path(name).c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    std::string dir_;
};

TEST_F(PlatFiles, NameThereCountsALinkToNothing)
{
    Make("file");
    ASSERT_EQ(symlink(Path("none").c_str(), Path("dangling").c_str()), 0);
    EXPECT_TRUE(PlatNameThere(Path("file").c_str()));
    EXPECT_TRUE(PlatNameThere(Path("dangling").c_str()));
    EXPECT_FALSE(PlatNameThere(Path("none").c_str()));
}

TEST_F(PlatFiles, SameFileThroughAnotherName)
{
    Make("a");
    Make("b");
    ASSERT_EQ(link(Path("a").c_str(), Path("hard").c_str()), 0);
    ASSERT_EQ(symlink(Path("a").c_str(), Path("soft").c_str()), 0);
    EXPECT_TRUE(PlatSameFile(Path("a").c_str(), Path("hard").c_str()));
    EXPECT_TRUE(PlatSameFile(Path("soft").c_str(), Path("a").c_str()));
    EXPECT_FALSE(PlatSameFile(Path("a").c_str(), Path("b").c_str()));
    EXPECT_FALSE(PlatSameFile(Path("a").c_str(), Path("none").c_str()));
    EXPECT_FALSE(PlatSameFile(Path("none").c_str(), Path("none").c_str()));
}

TEST_F(PlatFiles, Writable)
{
    Make("old");
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
    EXPECT_EQ(PlatWritable(Path("old").c_str()), 0);
    EXPECT_EQ(PlatWritable(Path("new").c_str()), 0);
    EXPECT_TRUE(PlatNameThere(Path("old").c_str()));
    EXPECT_FALSE(PlatNameThere(Path("new").c_str())); // made for the check alone: a run that never writes it leaves none
    EXPECT_EQ(PlatWritable(Path("fifo").c_str()), 0); // not opened: no reader waits
    EXPECT_EQ(PlatWritable(dir_.c_str()), EISDIR);
    EXPECT_EQ(PlatWritable(Path("no/such").c_str()), ENOENT);
    if (access("/dev/full", W_OK) == 0) {
        EXPECT_EQ(PlatWritable("/dev/full"), ENOSPC); // refuses even a write of no bytes
    }
}

// A file written beside another and renamed into its place: only over a
// regular file or nothing, never over a device, a pipe, a folder or a link.
TEST_F(PlatFiles, Replaceable)
{
    Make("a");
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink(Path("a").c_str(), Path("soft").c_str()), 0);
    EXPECT_TRUE(PlatReplaceable(Path("a").c_str()));
    EXPECT_TRUE(PlatReplaceable(Path("none").c_str()));
    EXPECT_FALSE(PlatReplaceable(Path("fifo").c_str()));
    EXPECT_FALSE(PlatReplaceable(Path("soft").c_str()));
    EXPECT_FALSE(PlatReplaceable(dir_.c_str()));
    EXPECT_FALSE(PlatReplaceable("/dev/null"));
}

} // namespace

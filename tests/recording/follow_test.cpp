// A recording followed while it is written: every call comes out once, in
// order, whatever the pieces the file grows by (whole gzip members, a part
// of one, a line without its end), a file that is not there yet is waited
// for, and where the recorder's end writes the file again from one of its
// last whole members and cuts it there, the calls handed out are not
// handed out again.
#include "recording/recfile.h"
#include "recording/recline.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using sim::rec::FileReader;
using sim::rec::Line;

// Passes of a bench: a status poll (a run of reads), a packet's words
// written one by one (a run with wr=), a stream state with its status.
std::vector<Line> Calls(size_t n)
{
    std::vector<Line> calls;
    uint64_t t = 1000;
    Line l;
    l.fn = sim::Fn::Ctrl;
    l.h = 4096;
    l.trd = 3;
    for (uint32_t pass = 0; calls.size() < n; pass++) {
        l.code = 0x900;
        l.reg = 0;
        l.wr.clear();
        for (uint32_t i = 0; i < 2 + pass % 4; i++) {
            l.out = {i < 1 ? 0x8402u : 0x8412u};
            l.timeNs = t += 1000 + pass % 7;
            calls.push_back(l);
        }
        l.code = 0x906;
        l.reg = 1;
        l.out.clear();
        for (uint32_t w = 0; w < 20; w++) {
            l.wr = {w == 1 ? pass : w * 0x01010101u};
            l.timeNs = t += 900 + w % 3;
            calls.push_back(l);
        }
        Line s;
        s.fn = sim::Fn::Ctrl;
        s.code = 0xe05;
        s.h = 4099;
        s.in = {0};
        s.out = {pass & 1, pass, 0, 2};
        s.st = {1, pass, 0, 2};
        s.timeNs = t += 3000;
        calls.push_back(s);
    }
    calls.resize(n);
    return calls;
}

// The text of calls [from, to), as the recorder's write of them: whole
// lines after the call before from, its runs ended (the header first when
// from is 0). alone: each call a line of its own, as its end writes them.
std::string Text(const std::vector<Line>& calls, size_t from, size_t to, bool alone = false)
{
    std::string text;
    sim::rec::LineEncoder enc;
    if (from == 0)
        sim::rec::LineEncoder::Header(&text);
    else
        enc.After(calls[from - 1]);
    for (size_t i = from; i < to; i++) {
        if (alone)
            sim::rec::AppendCompact(calls[i], i ? &calls[i - 1] : nullptr, &text);
        else
            enc.Put(calls[i], &text);
    }
    enc.End(&text);
    return text;
}

std::string Member(const std::string& text)
{
    sim::rec::GzipMembers gz;
    std::string out;
    gz.Member(text.data(), text.size(), &out);
    return out;
}

class FollowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& ch : name)
            if (ch == '/')
                ch = '_';
        path_ = ::testing::TempDir() + "follow_" + std::to_string(getpid()) + "_" + name + ".rec";
        std::remove(path_.c_str());
        reader_.Follow(path_.c_str());
    }
    void TearDown() override
    {
        reader_.Close();
        std::remove(path_.c_str());
    }

    // The file made to hold bytes, as a writer leaves it.
    void Put(const std::string& bytes)
    {
        FILE* f = std::fopen(path_.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        std::fclose(f);
    }

    // The calls the reader hands out until it has nothing more for now
    // (or the end): their text, one line each.
    int Drain(std::vector<std::string>* got)
    {
        for (;;) {
            const int r = reader_.Next();
            if (r != 1)
                return r;
            got->push_back(sim::rec::FormatLine(reader_.Current()));
        }
    }

    // The calls of the file as it is, read by Open: cut short there too.
    std::vector<std::string> ReadWhole()
    {
        FileReader whole;
        std::string why;
        std::vector<std::string> all;
        EXPECT_TRUE(whole.Open(path_.c_str(), &why)) << why;
        while (whole.Next() == 1)
            all.push_back(sim::rec::FormatLine(whole.Current()));
        EXPECT_TRUE(whole.Cut());
        return all;
    }

    static std::vector<std::string> Texts(const std::vector<Line>& calls, size_t n)
    {
        std::vector<std::string> t;
        for (size_t i = 0; i < n; i++)
            t.push_back(sim::rec::FormatLine(calls[i]));
        return t;
    }

    std::string path_;
    FileReader reader_;
};

// Grown piece by piece: what is whole comes out, a part member or a line
// without its end waits, and nothing comes twice.
TEST_F(FollowTest, GrowingFileHandsOutEachCallOnceInOrder)
{
    const std::vector<Line> calls = Calls(3000);
    std::vector<std::string> got;
    EXPECT_EQ(Drain(&got), FileReader::kNotYet) << "a file not there yet is waited for";
    const std::string m1 = Member(Text(calls, 0, 1000));
    const std::string m2 = Member(Text(calls, 1000, 2000));
    const std::string m3 = Member(Text(calls, 2000, 3000));
    Put(m1.substr(0, 1));
    EXPECT_EQ(Drain(&got), FileReader::kNotYet);
    Put(m1);
    EXPECT_EQ(Drain(&got), FileReader::kNotYet);
    EXPECT_EQ(got, Texts(calls, 1000));
    // A part of the next member: some of its calls at most, never a cut.
    std::string file = m1 + m2.substr(0, m2.size() / 2);
    Put(file);
    EXPECT_EQ(Drain(&got), FileReader::kNotYet);
    EXPECT_LT(got.size(), 2000u);
    EXPECT_FALSE(reader_.Cut());
    // Byte by byte through the rest of it: the same calls once each.
    for (size_t i = m2.size() / 2; i < m2.size(); i += 97) {
        file = m1 + m2.substr(0, i);
        Put(file);
        EXPECT_EQ(Drain(&got), FileReader::kNotYet);
    }
    Put(m1 + m2 + m3);
    EXPECT_EQ(Drain(&got), FileReader::kNotYet);
    EXPECT_EQ(got, Texts(calls, 3000));
    reader_.StopFollowing();
    EXPECT_EQ(Drain(&got), 0);
    EXPECT_FALSE(reader_.Cut());
    EXPECT_EQ(got.size(), 3000u);
}

// Plain text grows by lines and parts of lines; stopped on a part line, the
// recording is cut short there, as a reader of the finished file says.
TEST_F(FollowTest, PlainTextPartLineWaitsThenStopIsCut)
{
    const std::vector<Line> calls = Calls(50);
    const std::string text = Text(calls, 0, 50);
    std::vector<std::string> got;
    const size_t half = text.size() / 2;
    Put(text.substr(0, half));
    EXPECT_EQ(Drain(&got), FileReader::kNotYet);
    const size_t some = got.size();
    EXPECT_GT(some, 0u);
    Put(text.substr(0, half + 1));
    EXPECT_EQ(Drain(&got), FileReader::kNotYet);
    Put(text.substr(0, text.size() - 1)); // the last line without its end
    EXPECT_EQ(Drain(&got), FileReader::kNotYet);
    reader_.StopFollowing();
    EXPECT_EQ(Drain(&got), 0);
    EXPECT_TRUE(reader_.Cut());
    EXPECT_EQ(got, ReadWhole());
    EXPECT_LT(got.size(), 50u);
    EXPECT_EQ(got, Texts(calls, got.size()));
}

// A member whose end is not there when the writer is killed: stopped, the
// recording is cut short after its last whole call, as Open reads it.
TEST_F(FollowTest, StoppedInsideAMemberIsCutAsTheFileIs)
{
    const std::vector<Line> calls = Calls(600);
    const std::string part = Member(Text(calls, 300, 600));
    const std::string file = Member(Text(calls, 0, 300)) + part.substr(0, part.size() / 2);
    Put(file);
    std::vector<std::string> got;
    EXPECT_EQ(Drain(&got), FileReader::kNotYet);
    reader_.StopFollowing();
    EXPECT_EQ(Drain(&got), 0);
    EXPECT_TRUE(reader_.Cut());
    EXPECT_EQ(got, ReadWhole());
}

// The recorder's end writes the file again from its last whole write, each
// call a line of its own, and cuts it where it stops: from the last member
// read (a part member read after it), or from the one before (whose write
// was whole on the disk but not yet marked), the file longer or shorter
// than before. The calls read from what was written over come once.
struct Rewrite {
    const char* name;
    bool fromOlder;     // written again from the member before the last whole one read
    size_t partPerMille; // of the write under way, read before the end
    bool partAlone;     // that write's calls each a line of its own
    size_t ends;        // the calls the file holds in the end
};

class RewriteTest : public FollowTest, public ::testing::WithParamInterface<Rewrite> {};

TEST_P(RewriteTest, CallsHandedOutOnceAcrossTheRewrite)
{
    const Rewrite& c = GetParam();
    const std::vector<Line> calls = Calls(4000);
    // Members of calls [0,1000) and [1000,2000), and a write of
    // [2000,3000) under way.
    const std::string m0 = Member(Text(calls, 0, 1000));
    const std::string m1 = Member(Text(calls, 1000, 2000));
    const std::string m2 = Member(Text(calls, 2000, 3000, c.partAlone));
    std::vector<std::string> got;
    Put(m0 + m1 + m2.substr(0, m2.size() * c.partPerMille / 1000));
    EXPECT_EQ(Drain(&got), FileReader::kNotYet);
    EXPECT_GE(got.size(), 2000u);
    EXPECT_LE(got.size(), c.ends);
    const size_t fromCall = c.fromOlder ? 1000 : 2000;
    std::string tail;
    for (size_t i = fromCall; i < c.ends; i += 250)
        tail += Member(Text(calls, i, std::min(i + 250, c.ends), !c.partAlone));
    const std::string file = (c.fromOlder ? m0 : m0 + m1) + tail;
    Put(file);
    EXPECT_EQ(Drain(&got), FileReader::kNotYet);
    reader_.StopFollowing();
    EXPECT_EQ(Drain(&got), 0) << reader_.Why();
    EXPECT_FALSE(reader_.Cut());
    EXPECT_EQ(got, Texts(calls, c.ends));
}

INSTANTIATE_TEST_SUITE_P(Ends, RewriteTest,
                         ::testing::Values(Rewrite{"PartWriteLonger", false, 500, false, 4000},
                                           Rewrite{"PartWriteShorter", false, 900, true, 3000},
                                           Rewrite{"WholeWriteNotMarked", false, 1000, false, 3500},
                                           Rewrite{"FromTheOlderMark", true, 300, false, 3500},
                                           Rewrite{"FromTheOlderMarkNoPart", true, 0, false, 2500}),
                         [](const ::testing::TestParamInfo<Rewrite>& i) { return i.param.name; });

// Written again before what the marks cover: not the recorder's end, an
// error, never calls made up.
TEST_F(FollowTest, CutBackBeforeTheMarksIsAnError)
{
    const std::vector<Line> calls = Calls(3000);
    const std::string m0 = Member(Text(calls, 0, 1000));
    const std::string m1 = Member(Text(calls, 1000, 2000));
    const std::string m2 = Member(Text(calls, 2000, 3000));
    std::vector<std::string> got;
    Put(m0 + m1 + m2);
    EXPECT_EQ(Drain(&got), FileReader::kNotYet);
    Put(m0.substr(0, m0.size() / 2));
    EXPECT_EQ(Drain(&got), -1);
    EXPECT_NE(reader_.Why().find("written again"), std::string::npos) << reader_.Why();
    EXPECT_EQ(got, Texts(calls, 3000));
}

} // namespace

// The recording writer: every call that returned is in the recording, in
// order and once, however the process ends (its exit routines, a signal,
// the end by ExitProcess with every other thread gone), and at most the
// last writer pass is lost when it is killed outright. Each ending runs in
// a child process of its own (a death test). And the recording's file:
// never an existing one, never a refused one.
#include "recording/recfile.h"
#include "recording/recname.h"
#include "recording/recwriter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using sim::rec::CallArgs;
using sim::rec::Line;
using sim::rec::Writer;

// A register write of value i, as the recorder records it.
void Call(Writer* w, uint32_t i)
{
    RegRequest rq{3, 0x100, i, nullptr, 4};
    CallArgs a;
    a.fn = sim::Fn::Ctrl;
    a.h = 0x1000;
    a.code = REG_WRITE_DIR;
    a.p = &rq;
    Line line;
    w->Begin(a, &line);
    w->End(a, 0, &line);
}

std::string ReadFile(const std::string& path)
{
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            text.append(buf, n);
        std::fclose(f);
    }
    return text;
}

// The recording's calls as whole lines without their times; *tail is
// "cut" when the recording ends cut short, else "".
std::vector<std::string> Calls(const std::string& path, std::string* tail)
{
    std::vector<std::string> lines;
    sim::rec::FileReader r;
    std::string why;
    tail->clear();
    if (!r.Open(path.c_str(), &why))
        return lines;
    int got;
    while ((got = r.Next()) == 1) {
        const std::string l = sim::rec::FormatLine(r.Current());
        lines.push_back(l.substr(l.find(' ') + 1));
    }
    if (got < 0 || r.Cut())
        *tail = got < 0 ? r.Why() : "cut";
    return lines;
}

std::string Expected(uint32_t i)
{
    char buf[128];
    std::snprintf(buf, sizeof buf, "VOK_ctrl code=0x%x n=0 h=4096 trd=3 reg=0x100 in= wr=%x result=0 out=",
                  REG_WRITE_DIR, i);
    return buf;
}

// Lines 0 .. n-1 in order, and nothing cut.
void ExpectCalls(const std::string& path, uint32_t n)
{
    std::string tail;
    const std::vector<std::string> lines = Calls(path, &tail);
    ASSERT_EQ(lines.size(), n) << tail;
    for (uint32_t i = 0; i < n; i++)
        ASSERT_EQ(lines[i], Expected(i)) << "line " << i + 1;
    EXPECT_EQ(tail, "");
}

class RecordingWriter : public testing::Test {
protected:
    void SetUp() override
    {
        // A death test's child runs the test binary anew: this process has
        // threads (the writer's, the one that waits for signals), and a
        // copy of it made by fork alone could not start any.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // The child takes its parent's file from the environment.
        if (const char* inherited = std::getenv("QV_TEST_RECORDING")) {
            path_ = inherited;
            return;
        }
        path_ = testing::TempDir() + "qv_recwriter_" + std::to_string(getpid()) + ".txt";
        setenv("QV_TEST_RECORDING", path_.c_str(), 1);
        std::remove(path_.c_str());
    }
    void TearDown() override
    {
        std::remove(path_.c_str());
        unsetenv("QV_TEST_RECORDING");
    }
    std::string path_;
};

constexpr uint32_t kCalls = 3000;

// More lines than the ring holds, from two threads: the callers wait for
// room, and nothing is lost.
TEST_F(RecordingWriter, WritesEveryLineInOrder)
{
    Writer w;
    ASSERT_EQ(w.Open(path_.c_str()), kPlatOutCreated);
    const uint32_t n = static_cast<uint32_t>(Writer::kLines) * 3;
    for (uint32_t i = 0; i < n; i++)
        Call(&w, i);
    EXPECT_TRUE(w.Close());
    ExpectCalls(path_, n);

    // Two threads at once: each line whole, each call once.
    std::remove(path_.c_str());
    ASSERT_EQ(w.Open(path_.c_str()), kPlatOutCreated);
    std::thread other([&w] {
        for (uint32_t i = 0; i < kCalls; i++)
            Call(&w, 0x10000 + i);
    });
    for (uint32_t i = 0; i < kCalls; i++)
        Call(&w, i);
    other.join();
    EXPECT_TRUE(w.Close());
    std::string tail;
    const std::vector<std::string> lines = Calls(path_, &tail);
    EXPECT_EQ(lines.size(), 2 * kCalls);
    uint32_t mine = 0;
    uint32_t theirs = 0;
    for (const std::string& l : lines) {
        if (l == Expected(mine))
            mine++;
        else if (l == Expected(0x10000 + theirs))
            theirs++;
    }
    EXPECT_EQ(mine, kCalls);
    EXPECT_EQ(theirs, kCalls);
}

TEST_F(RecordingWriter, NeverReplacesAFile)
{
    FILE* f = std::fopen(path_.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("an earlier recording\n", f);
    std::fclose(f);
    Writer w;
    EXPECT_EQ(w.Open(path_.c_str()), kPlatOutExists);
    Call(&w, 1);
    w.Close();
    EXPECT_EQ(ReadFile(path_), "an earlier recording\n");
    EXPECT_EQ(w.Open((testing::TempDir() + "no-such-folder/rec.txt").c_str()), kPlatOutFailed);
}

// How the process ends, and what the recording then holds.
enum class Ending { Exit0, ExitMinus1, Sigint, Sigterm, Sighup, Abort, AloneAfterThreadsGone };

struct EndCase {
    const char* name;
    Ending ending;
    int status; // the exit status, without a signal
    int signal; // the signal that ends it, or 0
};

[[noreturn]] void MakeCallsAndEnd(const std::string& path, Ending ending)
{
    alarm(20);
    static Writer w; // as the DLL's: never destroyed before the end
    if (w.Open(path.c_str()) != kPlatOutCreated)
        _exit(7);
    for (uint32_t i = 0; i < kCalls; i++)
        Call(&w, i);
    switch (ending) {
    case Ending::Exit0:
        std::exit(0);
    case Ending::ExitMinus1:
        std::exit(-1);
    case Ending::Sigint:
        raise(SIGINT);
        break;
    case Ending::Sigterm:
        raise(SIGTERM);
        break;
    case Ending::Sighup:
        raise(SIGHUP);
        break;
    case Ending::Abort:
        std::abort();
    case Ending::AloneAfterThreadsGone: {
        // A copy made by fork has this thread alone, as ExitProcess leaves
        // the DLL's detach: the writer thread is gone wherever it was. The
        // copy starts once this process, whose writer thread still runs,
        // is killed; whatever that thread wrote meanwhile, and a write cut
        // short, are past the copy's last whole write. The process is gone,
        // every thread of it, when the last of them has let go of the write
        // end of a pipe: the copy waits for that end, not for a new parent,
        // which depends on who takes orphans in. The copy marks how far it
        // came in path + ".done", so a copy that stops says where.
        int gone[2];
        if (pipe(gone) != 0)
            _exit(8);
        const pid_t child = fork();
        if (child == 0) {
            alarm(20);
            close(gone[1]);
            const std::string done = path + ".done";
            const auto mark = [&done](const char* stage) {
                if (FILE* f = std::fopen(done.c_str(), "ab")) {
                    std::fputs(stage, f);
                    std::fclose(f);
                }
            };
            mark("forked ");
            char byte;
            while (read(gone[0], &byte, 1) != 0 && errno == EINTR) {
            }
            mark("waited ");
            if (FILE* f = std::fopen(path.c_str(), "ab")) {
                std::fputs("12 VOK_ctrl code=0x9", f);
                std::fclose(f);
            }
            mark("cut ");
            w.CloseAlone();
            mark("closed");
            _exit(0);
        }
        raise(SIGKILL);
        break;
    }
    }
    for (;;)
        pause();
}

TEST_F(RecordingWriter, IsCompleteHoweverTheProcessEnds)
{
    const EndCase cases[] = {
        {"exit(0)", Ending::Exit0, 0, 0},
        {"exit(-1)", Ending::ExitMinus1, 255, 0},
        {"SIGINT", Ending::Sigint, 0, SIGINT},
        {"SIGTERM", Ending::Sigterm, 0, SIGTERM},
        {"SIGHUP", Ending::Sighup, 0, SIGHUP},
        {"abort", Ending::Abort, 0, SIGABRT},
        {"alone", Ending::AloneAfterThreadsGone, 0, SIGKILL},
    };
    const std::string done = path_ + ".done";
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(path_.c_str());
        std::remove(done.c_str());
        // The process's own status: the exit code, or the signal that ended it.
        const auto ended = [&c](int status) {
            return c.signal ? WIFSIGNALED(status) && WTERMSIG(status) == c.signal
                            : WIFEXITED(status) && WEXITSTATUS(status) == c.status;
        };
        EXPECT_EXIT(MakeCallsAndEnd(path_, c.ending), ended, "");
        if (c.ending == Ending::AloneAfterThreadsGone) {
            // The copy goes on after the process: wait for its last mark.
            const std::string last = "forked waited cut closed";
            std::string marks;
            for (int ms = 0; ms < 20000 && (marks = ReadFile(done)) != last; ms++)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::remove(done.c_str());
            ASSERT_EQ(marks, last) << "how far the copy came";
        }
        ExpectCalls(path_, kCalls);
    }
}

// Killed outright: the calls made more than a few writer passes before are
// all written; of the last ones, at most the last writer pass is missing,
// and a line the kill cut is the only line not whole.
TEST_F(RecordingWriter, KilledOutrightLosesOnlyTheLastPass)
{
    EXPECT_EXIT(
        {
            alarm(20);
            static Writer w;
            if (w.Open(path_.c_str()) != kPlatOutCreated)
                _exit(7);
            for (uint32_t i = 0; i < kCalls; i++)
                Call(&w, i);
            std::this_thread::sleep_for(std::chrono::milliseconds(10 * Writer::kPassMs));
            for (uint32_t i = kCalls; i < 2 * kCalls; i++)
                Call(&w, i);
            raise(SIGKILL);
        },
        testing::KilledBySignal(SIGKILL), "");
    std::string tail;
    const std::vector<std::string> lines = Calls(path_, &tail);
    ASSERT_GE(lines.size(), kCalls);
    ASSERT_LE(lines.size(), 2 * kCalls);
    for (uint32_t i = 0; i < lines.size(); i++)
        ASSERT_EQ(lines[i], Expected(i)) << "line " << i + 1;
}

TEST(RecordingName, NumberedNames)
{
    const struct {
        const char* path;
        int n;
        const char* numbered;
    } cases[] = {
        {"bench.rec", 1, "bench-1.rec"},   {"bench.rec", 12, "bench-12.rec"},
        {"rec", 2, "rec-2"},               {"runs.d/rec", 1, "runs.d/rec-1"},
        {"C:\\a.b\\rec.txt", 3, "C:\\a.b\\rec-3.txt"}, {".rec", 1, ".rec-1"},
        {"a.tar.gz", 1, "a.tar-1.gz"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sim::rec::NumberedName(c.path, c.n), c.numbered) << c.path;
}

class RecordingFile : public testing::Test {
protected:
    void SetUp() override
    {
        dir_ = testing::TempDir() + "qv_recname_" + std::to_string(getpid());
        ASSERT_EQ(system(("rm -rf " + dir_ + " && mkdir -p " + dir_).c_str()), 0);
        ASSERT_EQ(chdir(dir_.c_str()), 0);
    }
    void TearDown() override
    {
        EXPECT_EQ(chdir(testing::TempDir().c_str()), 0);
        EXPECT_EQ(system(("rm -rf " + dir_).c_str()), 0);
    }
    std::string dir_;
};

// Each run after the first takes the next free name, and the earlier
// recordings stay as they were.
TEST_F(RecordingFile, TakesTheNextFreeName)
{
    const std::vector<sim::rec::RefusedFile> none;
    for (const char* want : {"bench.rec", "bench-1.rec", "bench-2.rec"}) {
        Writer w;
        std::string used;
        std::string why;
        ASSERT_TRUE(sim::rec::OpenRecording(&w, "bench.rec", none, &used, &why)) << why;
        EXPECT_EQ(used, want);
        Call(&w, 0);
        EXPECT_TRUE(w.Close());
    }
    for (const char* name : {"bench.rec", "bench-1.rec", "bench-2.rec"}) {
        SCOPED_TRACE(name);
        ExpectCalls(name, 1);
    }
}

TEST_F(RecordingFile, RefusesTheBenchsFiles)
{
    const std::vector<sim::rec::RefusedFile> refused = {
        {"vokrec.ini", "would overwrite a settings file"},
        {"boardsim.ini", "is the board file"},
        {"out/trace.txt", "is the board's trace file"},
    };
    const struct {
        const char* record;
        const char* why;
    } cases[] = {
        {"vokrec.ini", "the recording vokrec.ini would overwrite a settings file"},
        {"./boardsim.ini", "the recording ./boardsim.ini is the board file"},
        {"out/../out/trace.txt", "the recording out/../out/trace.txt is the board's trace file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        Writer w;
        std::string used;
        std::string why;
        EXPECT_FALSE(sim::rec::OpenRecording(&w, c.record, refused, &used, &why));
        EXPECT_EQ(why, c.why);
    }
    FILE* f = std::fopen("boardsim.ini", "r");
    EXPECT_EQ(f, nullptr) << "a refused name was created";
    if (f)
        std::fclose(f);
}

} // namespace

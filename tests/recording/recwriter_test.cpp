// The recording writer: every call that returned is in the recording, in
// order and once, however the process ends (its exit routines, a signal,
// the end by ExitProcess with every other thread gone), and at most the
// last writer pass is lost when it is killed outright. Each ending runs in
// a child process of its own (a death test). And the recording's file:
// never an existing one, never a refused one.
#include "recording/recfile.h"
#include "recording/recname.h"
#include "recording/callargs.h"
#include "recording/recwriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Every allocation through new, counted: CloseAlone must make none.
std::atomic<uint64_t> g_News{0};

void* operator new(size_t n)
{
    g_News.fetch_add(1, std::memory_order_relaxed);
    void* p = std::malloc(n ? n : 1);
    if (!p)
        std::abort(); // a test's memory: nothing to go on with
    return p;
}

void* operator new(size_t n, const std::nothrow_t&) noexcept
{
    g_News.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n ? n : 1);
}

// gcc takes the free below for one of memory from new: it is from malloc.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

using sim::rec::CallArgs;
using sim::rec::Line;
using sim::rec::Writer;

// A register access of the given code, as the recorder records it: the
// time the writer gave its line.
uint64_t CtrlCall(Writer* w, uint32_t code, RegRequest rq)
{
    const CallArgs a = sim::rec::CtrlArgs(0x1000, 0, code, &rq);
    Line line;
    w->Begin(a, &line);
    const uint64_t t = line.timeNs;
    w->End(a, 0, &line);
    return t;
}

// A register write of value i.
uint64_t Call(Writer* w, uint32_t i)
{
    return CtrlCall(w, REG_WRITE_DIR, RegRequest{3, 0x100, i, nullptr, 4});
}

// A register block write of 64 words that follow no pattern: a long line.
void BlockCall(Writer* w, uint32_t i)
{
    uint32_t words[64];
    for (uint32_t k = 0; k < 64; k++)
        words[k] = (i * 64 + k) * 2654435761u;
    CtrlCall(w, REG_WRITE_DIR_BLOCK, RegRequest{3, 0x100, 0, words, sizeof words});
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
// Each child's alarm: a hang detector only. A child takes well under a
// second on a quiet machine and no working one comes near this on a busy
// one; a child that hangs ends by SIGALRM, which its test does not expect.
constexpr unsigned kHangS = 120;

// More lines than the writer holds, from two threads: the callers wait for
// room, and nothing is lost.
TEST_F(RecordingWriter, WritesEveryLineInOrder)
{
    Writer w;
    ASSERT_EQ(w.Open(path_.c_str()), kPlatOutCreated);
    // Three times the text its members hold (a line is 8 bytes or more),
    // and far more lines than its ring.
    const uint32_t n = static_cast<uint32_t>(3 * Writer::kMembers * Writer::kTextRoom / 2 / 8);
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

// The threads StopOtherThreads stopped: each stays in the handler for good.
std::atomic<int> g_Stopped{0};

void StayStopped(int)
{
    g_Stopped.fetch_add(1);
    for (;;)
        pause();
}

// What thread tid's status says: the signals it blocks (SigBlk: bit n - 1
// for signal n) and whether it sleeps; a gone thread blocks none. Read
// without the heap: a thread already stopped may hold its lock.
struct TaskStatus {
    uint64_t blocked = 0;
    bool sleeping = false;
};

TaskStatus StatusOf(const char* tid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%s/status", tid);
    char text[4096];
    ssize_t n = 0;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        n = read(fd, text, sizeof text - 1);
        close(fd);
    }
    text[n > 0 ? n : 0] = '\0';
    TaskStatus st;
    if (const char* at = std::strstr(text, "SigBlk:"))
        st.blocked = std::strtoull(at + 7, nullptr, 16);
    st.sleeping = std::strstr(text, "State:\tS") != nullptr;
    return st;
}

// Stops every other thread of the process wherever it is, as ExitProcess
// does before the DLL's detach: a thread stopped in the middle of a pass
// keeps what it holds (the heap's lock too), and what it had not written
// stays unwritten. A thread that blocks the signal (the one that waits for
// the ending signals, in a read) is left as it is. A thread still starting
// blocks every signal, the C library's own first one too (32, which a
// program cannot block): it is stopped once it runs. With idle, a thread
// is stopped only while it sleeps (the writer thread waiting for work,
// holding no lock). False when no thread was stopped, or not all within
// some 60 s (a hang detector: a busy machine may delay a thread, not hold
// it back that long).
bool StopOtherThreads(bool idle)
{
    const int sig = SIGRTMIN;
    const uint64_t mine = 1ull << (sig - 1);
    const uint64_t starting = 1ull << 31;
    struct sigaction sa = {};
    sa.sa_handler = StayStopped;
    sigfillset(&sa.sa_mask);
    if (sigaction(sig, &sa, nullptr) != 0)
        return false;
    const std::string self = std::to_string(syscall(SYS_gettid));
    std::vector<std::string> others;
    if (DIR* d = opendir("/proc/self/task")) {
        // cppcheck-suppress readdirCalled ; this thread alone reads the folder
        while (const dirent* e = readdir(d))
            if (e->d_name[0] != '.' && self != e->d_name)
                others.emplace_back(e->d_name);
        closedir(d);
    }
    // From the first thread stopped on, nothing here takes the heap.
    size_t left = others.size();
    std::vector<bool> done(left);
    int asked = 0;
    for (int ms = 0; ms < 60000 && (left > 0 || g_Stopped.load() < asked); ms++) {
        for (size_t i = 0; i < others.size(); i++) {
            if (done[i])
                continue;
            const TaskStatus st = StatusOf(others[i].c_str());
            const uint64_t blocked = st.blocked;
            if (blocked & mine && blocked & starting)
                continue; // not yet running
            if (!(blocked & mine) && idle && !st.sleeping)
                continue;
            if (!(blocked & mine) &&
                syscall(SYS_tgkill, getpid(), std::atoi(others[i].c_str()), sig) == 0)
                asked++;
            done[i] = true;
            left--;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return asked > 0 && left == 0 && g_Stopped.load() == asked;
}

[[noreturn]] void MakeCallsAndEnd(const std::string& path, Ending ending)
{
    alarm(kHangS);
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
        // The writer thread stops wherever it is; a write it made and had
        // not yet counted, and a write cut short (the line below, longer
        // than what CloseAlone writes), are past the last whole write, from
        // which CloseAlone writes again.
        const std::string cut = "12 VOK_ctrl code=0x9 wr=" + std::string(1 << 16, '7');
        if (!StopOtherThreads(false))
            _exit(8);
        const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0 || write(fd, cut.data(), cut.size()) != static_cast<ssize_t>(cut.size()))
            _exit(9);
        close(fd);
        const uint64_t news = g_News.load();
        w.CloseAlone();
        _exit(g_News.load() == news ? 0 : 10);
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
        {"alone", Ending::AloneAfterThreadsGone, 0, 0},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(path_.c_str());
        // The process's own status: the exit code, or the signal that ended it.
        const auto ended = [&c](int status) {
            return c.signal ? WIFSIGNALED(status) && WTERMSIG(status) == c.signal
                            : WIFEXITED(status) && WEXITSTATUS(status) == c.status;
        };
        EXPECT_EXIT(MakeCallsAndEnd(path_, c.ending), ended, "");
        ExpectCalls(path_, kCalls);
    }
}

// The writer thread stopped, waiting for work, before any call: CloseAlone
// writes every call, more than half its buffer of long lines, in several
// writes, and allocates nothing. The same calls through Close are the
// recording it must equal.
TEST_F(RecordingWriter, AloneWritesAllThatWaitsInParts)
{
    constexpr uint32_t kLong = 2000; // some 1.2 MB of text
    EXPECT_EXIT(
        {
            alarm(kHangS);
            static Writer w;
            if (w.Open(path_.c_str()) != kPlatOutCreated)
                _exit(7);
            if (!StopOtherThreads(true))
                _exit(8);
            for (uint32_t i = 0; i < kLong; i++)
                BlockCall(&w, i);
            const uint64_t news = g_News.load();
            w.CloseAlone();
            _exit(g_News.load() == news ? 0 : 10);
        },
        testing::ExitedWithCode(0), "");
    const std::string ref = path_ + ".ref";
    std::remove(ref.c_str());
    {
        Writer w;
        ASSERT_EQ(w.Open(ref.c_str()), kPlatOutCreated);
        for (uint32_t i = 0; i < kLong; i++)
            BlockCall(&w, i);
        EXPECT_TRUE(w.Close());
    }
    std::string tail;
    std::string refTail;
    const std::vector<std::string> got = Calls(path_, &tail);
    const std::vector<std::string> want = Calls(ref, &refTail);
    std::remove(ref.c_str());
    EXPECT_EQ(tail, "");
    EXPECT_EQ(refTail, "");
    ASSERT_EQ(want.size(), kLong);
    EXPECT_EQ(got, want);
}

// The lines CloseAlone writes after those the writer thread wrote carry
// their calls' times: every call of the recording at the time it was given.
TEST_F(RecordingWriter, AloneWritesEveryCallAtItsTime)
{
    constexpr uint32_t kHalf = 100;
    const std::string timesPath = path_ + ".times";
    std::remove(timesPath.c_str());
    EXPECT_EXIT(
        {
            alarm(20);
            static Writer w;
            static uint64_t times[2 * kHalf];
            if (w.Open(path_.c_str()) != kPlatOutCreated)
                _exit(7);
            for (uint32_t i = 0; i < kHalf; i++)
                times[i] = Call(&w, i);
            w.WaitWritten();
            if (!StopOtherThreads(true))
                _exit(8);
            std::this_thread::sleep_for(std::chrono::milliseconds(2)); // a gap in the times
            for (uint32_t i = kHalf; i < 2 * kHalf; i++)
                times[i] = Call(&w, i);
            const int fd = open(timesPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd < 0 || write(fd, times, sizeof times) != static_cast<ssize_t>(sizeof times))
                _exit(9);
            close(fd);
            w.CloseAlone();
            _exit(0);
        },
        testing::ExitedWithCode(0), "");
    ExpectCalls(path_, 2 * kHalf);
    std::vector<uint64_t> want(2 * kHalf);
    FILE* f = std::fopen(timesPath.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::fread(want.data(), sizeof want[0], want.size(), f), want.size());
    std::fclose(f);
    std::remove(timesPath.c_str());
    std::vector<uint64_t> got;
    sim::rec::FileReader r;
    std::string why;
    ASSERT_TRUE(r.Open(path_.c_str(), &why)) << why;
    while (r.Next() == 1)
        got.push_back(r.Current().timeNs);
    EXPECT_EQ(got, want);
}

// A caller stopped in the middle of its calls, as ExitProcess stops a thread
// inside the library (the writer's thread stopped too): CloseAlone writes
// every call that had returned, the run the encoder held among them, and at
// most the one the caller was in besides; each line whole, and nothing
// allocated.
TEST_F(RecordingWriter, AloneWritesEveryCallAStoppedCallerMade)
{
    const std::string count = path_ + ".n";
    std::remove(count.c_str());
    EXPECT_EXIT(
        {
            alarm(20);
            static Writer w;
            static std::atomic<uint32_t> returned{0};
            if (w.Open(path_.c_str()) != kPlatOutCreated)
                _exit(7);
            std::thread([] {
                for (uint32_t i = 0;; i++) {
                    Call(&w, i);
                    returned.store(i + 1);
                }
            }).detach();
            while (returned.load() < kCalls)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (!StopOtherThreads(false))
                _exit(8);
            // The count for the parent, without the heap: the caller may hold its lock.
            char text[16];
            const int n = std::snprintf(text, sizeof text, "%u", returned.load());
            const int fd = open(count.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd < 0 || write(fd, text, static_cast<size_t>(n)) != n)
                _exit(9);
            close(fd);
            const uint64_t news = g_News.load();
            w.CloseAlone();
            _exit(g_News.load() == news ? 0 : 10);
        },
        testing::ExitedWithCode(0), "");
    const uint32_t returned = static_cast<uint32_t>(std::strtoul(ReadFile(count).c_str(), nullptr, 10));
    std::remove(count.c_str());
    std::string tail;
    const std::vector<std::string> lines = Calls(path_, &tail);
    EXPECT_EQ(tail, "");
    ASSERT_GE(returned, kCalls);
    ASSERT_GE(lines.size(), returned);
    ASSERT_LE(lines.size(), returned + 1);
    for (uint32_t i = 0; i < lines.size(); i++)
        ASSERT_EQ(lines[i], Expected(i)) << "line " << i + 1;
}

// Killed outright: the calls made more than a few writer passes before are
// all written; of the last ones, at most the last writer pass is missing,
// and a line the kill cut is the only line not whole.
TEST_F(RecordingWriter, KilledOutrightLosesOnlyTheLastPass)
{
    EXPECT_EXIT(
        {
            alarm(kHangS);
            static Writer w;
            if (w.Open(path_.c_str()) != kPlatOutCreated)
                _exit(7);
            for (uint32_t i = 0; i < kCalls; i++)
                Call(&w, i);
            // The writer's own passes write them, unasked: the file is read
            // until it holds them, bounded by the alarm's hang detector, not
            // by a number of passes that a busy machine may not run in time.
            std::string tail;
            while (Calls(path_, &tail).size() < kCalls)
                std::this_thread::sleep_for(std::chrono::milliseconds(Writer::kPassMs));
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

// A recording that cannot be made says why in the system's own words: the
// bench's operator sees a missing folder or a read-only stick at once.
TEST_F(RecordingFile, SaysWhyItCannotWrite)
{
    FILE* plain = std::fopen("plain", "w");
    ASSERT_NE(plain, nullptr);
    std::fclose(plain);
    const struct {
        const char* record;
        int err;
    } cases[] = {
        {"no-such-folder/bench.rec", ENOENT},
        {"plain/bench.rec", ENOTDIR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        Writer w;
        std::string used;
        std::string why;
        EXPECT_FALSE(sim::rec::OpenRecording(&w, c.record, {}, &used, &why));
        EXPECT_EQ(why, std::string("cannot write the recording ") + c.record + ": " + std::strerror(c.err));
    }
}

} // namespace

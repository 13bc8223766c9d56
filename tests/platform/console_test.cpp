// The console keys read from a pipe, a file, no input at all, and a terminal.
//
// The console looks at standard input once, at its first call, so every case
// runs in a child process of its own (a death test) with standard input set up
// before that first call. A child ends with status 0 when every check held, or
// prints what went wrong and ends with 1; an alarm turns a blocking call into a
// failure.
#include "platform/console.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Each child's alarm: a hang detector only (a child's checks take
// microseconds; a busy machine delays them, it does not make them take a
// minute).
constexpr unsigned kHangS = 60;

int g_Faults = 0;

void Check(bool ok, const char* what)
{
    if (!ok) {
        fprintf(stderr, "failed: %s\n", what);
        ++g_Faults;
    }
}

[[noreturn]] void Finish()
{
    _exit(g_Faults == 0 ? 0 : 1);
}

void UseAsStdin(int fd)
{
    dup2(fd, STDIN_FILENO);
    close(fd);
    alarm(kHangS);
}

// Standard input reads from a temporary file holding the given bytes.
void StdinFromFile(const char* bytes, size_t n)
{
    FILE* f = tmpfile();
    fwrite(bytes, 1, n, f);
    fflush(f);
    int fd = dup(fileno(f));
    lseek(fd, 0, SEEK_SET);
    UseAsStdin(fd);
}

void ReadsFileThenEnds()
{
    StdinFromFile("\033a\0P", 4);
    Check(PlatKeyWaiting(), "first byte waiting");
    Check(PlatKeyWaiting(), "a second test does not take the key");
    Check(PlatReadKey() == 27, "ESC");
    Check(PlatReadKey() == 'a', "a");
    Check(PlatKeyWaiting(), "a zero byte is a key");
    Check(PlatReadKey() == 0, "zero");
    Check(PlatReadKey() == 'P', "P");
    for (int i = 0; i < 3; ++i)
        Check(!PlatKeyWaiting(), "nothing waiting at the end of the file");
    Check(PlatReadKey() == -1, "a read at the end does not wait");
    Finish();
}

void EmptyFileHasNoKey()
{
    StdinFromFile("", 0);
    Check(!PlatKeyWaiting(), "empty file");
    Check(PlatReadKey() == -1, "read of an empty file");
    Finish();
}

void ClosedStdinHasNoKey()
{
    close(STDIN_FILENO);
    alarm(kHangS);
    Check(!PlatKeyWaiting(), "closed input");
    Check(PlatReadKey() == -1, "read of closed input");
    Finish();
}

// A pipe whose writer is still there but silent has no key waiting; bytes
// written later arrive one by one; once the writer has gone, no key again.
void PipeKeysArriveWithoutBlocking()
{
    int p[2];
    if (pipe(p) != 0)
        _exit(2);
    UseAsStdin(p[0]);
    Check(!PlatKeyWaiting(), "silent pipe");
    Check(PlatReadKey() == -1, "a read of a silent pipe does not wait");
    Check(write(p[1], "kI", 2) == 2, "write");
    Check(PlatKeyWaiting(), "written key waiting");
    Check(PlatReadKey() == 'k', "k");
    Check(PlatReadKey() == 'I', "I");
    Check(!PlatKeyWaiting(), "pipe drained, writer still open");
    Check(write(p[1], "\033", 1) == 1, "write");
    close(p[1]);
    Check(PlatKeyWaiting(), "last key before the end");
    Check(PlatReadKey() == 27, "ESC");
    for (int i = 0; i < 3; ++i)
        Check(!PlatKeyWaiting(), "nothing after the writer closed");
    Finish();
}

TEST(ConsoleStream, FileBytesAreTheKeysAndItsEndHasNone)
{
    EXPECT_EXIT(ReadsFileThenEnds(), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(EmptyFileHasNoKey(), testing::ExitedWithCode(0), "");
}

TEST(ConsoleStream, NoStandardInputHasNoKey)
{
    EXPECT_EXIT(ClosedStdinHasNoKey(), testing::ExitedWithCode(0), "");
}

TEST(ConsoleStream, PipeNeverBlocks)
{
    EXPECT_EXIT(PipeKeysArriveWithoutBlocking(), testing::ExitedWithCode(0), "");
}

// A pseudo terminal stands for the operator's terminal: the test holds its
// master side and looks at the settings of its slave side.
class ConsoleTerminal : public testing::Test {
protected:
    void SetUp() override
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            GTEST_SKIP() << "no pseudo terminals here";
        slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave_, 0);
        ASSERT_EQ(tcgetattr(slave_, &before_), 0);
        ASSERT_TRUE(before_.c_lflag & ICANON);
        ASSERT_TRUE(before_.c_lflag & ECHO);
    }
    void TearDown() override
    {
        if (slave_ >= 0)
            close(slave_);
        if (master_ >= 0)
            close(master_);
    }
    // The terminal's settings are the ones it had before the child ran.
    void ExpectRestored()
    {
        struct termios now;
        ASSERT_EQ(tcgetattr(slave_, &now), 0);
        EXPECT_EQ(now.c_lflag, before_.c_lflag);
        EXPECT_EQ(now.c_cc[VMIN], before_.c_cc[VMIN]);
        EXPECT_EQ(now.c_cc[VTIME], before_.c_cc[VTIME]);
    }

    int master_ = -1;
    int slave_ = -1;
    struct termios before_;
};

// In the child: the terminal is in key mode after the first call, and a key
// typed without Enter is there at once and is not echoed.
void TypeOneKey(int master, int slave)
{
    UseAsStdin(dup(slave));
    Check(!PlatKeyWaiting(), "nothing typed yet");
    struct termios t;
    Check(tcgetattr(STDIN_FILENO, &t) == 0, "tcgetattr");
    Check(!(t.c_lflag & ICANON), "no line buffering");
    Check(!(t.c_lflag & ECHO), "no echo");
    Check(t.c_lflag & ISIG, "Ctrl-C still interrupts");
    Check(write(master, "f", 1) == 1, "type f");
    tcdrain(master);
    // The terminal hands the key over when the kernel gets to it: up to
    // some 30 s, a hang detector within the alarm's, not a measure.
    for (int i = 0; i < 30000 && !PlatKeyWaiting(); ++i)
        usleep(1000);
    Check(PlatReadKey() == 'f', "f without Enter");
    int fl = fcntl(master, F_GETFL);
    fcntl(master, F_SETFL, fl | O_NONBLOCK);
    char echo = 0;
    Check(read(master, &echo, 1) != 1, "the key was not echoed");
}

TEST_F(ConsoleTerminal, KeysWithoutEnterAndSettingsBackAtExit)
{
    int m = master_, s = slave_;
    EXPECT_EXIT((TypeOneKey(m, s), exit(g_Faults ? 1 : 0)), testing::ExitedWithCode(0), "");
    ExpectRestored();
}

TEST_F(ConsoleTerminal, SettingsBackWhenASignalEndsTheProcess)
{
    int s = slave_;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGABRT, SIGSEGV, SIGBUS, SIGFPE,
                    SIGILL, SIGALRM, SIGUSR1, SIGUSR2}) {
        SCOPED_TRACE(sig);
        struct sigaction old = {};
        sigaction(sig, nullptr, &old);
        if (old.sa_handler != SIG_DFL)
            continue; // a sanitizer's: the console leaves it so
        EXPECT_EXIT(
            {
                UseAsStdin(dup(s));
                PlatKeyWaiting();
                raise(sig);
                _exit(3); // the signal must end the process
            },
            testing::KilledBySignal(sig), "");
        ExpectRestored();
    }
}

} // namespace

// conkeys: the program on a Windows console of its own, with keys written
// into the console's input as a keyboard gives them (test code of the
// win32 build, run by .ci/steps/40-win32.sh under xvfb-run and wine).
//
//   conkeys.exe [--silent | --skip=KEY] PROGRAM OUT STEP...
//
// The launcher makes a console (AllocConsole; under wine this needs a
// display), starts PROGRAM on it with standard input the console and
// standard output and standard error the file OUT, then takes the steps in
// order:
//   wait=TEXT  waits until OUT holds TEXT after the place where the previous
//              wait found its text (so "wait=Chan1:" three times waits for
//              three more traffic passes); up to kWaitMs;
//   KEY        writes the key's events: a key name of the table below.
// Keys of consecutive steps reach the console at once, as keys typed in a
// burst. --silent takes the same steps but writes no key, and --skip=KEY
// writes every key but KEY, so that a test can show that its check fails
// when no key, or not that key, comes. After the last step the
// program has kEndMs to end; then it is ended (status 124). A run that
// leaves keys out waits kWaitWithoutMs and kEndWithoutMs instead. The launcher
// ends with the program's status; a wait that runs out is said on its own
// standard error, and the rest of the steps are still taken.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Hang detectors: a run under wine takes a second or two for a step and
// for its end, some ten times that on a busy machine; none comes near these.
constexpr DWORD kWaitMs = 60000;
constexpr DWORD kEndMs = 30000;
// The bounds of a run that leaves keys out: it is there to show that its
// check fails, and a text that a missing key would have brought never comes
// (a busy machine only makes that surer).
constexpr DWORD kWaitWithoutMs = 3000;
constexpr DWORD kEndWithoutMs = 1000;
constexpr DWORD kPollMs = 20;
constexpr int kKilled = 124;

// A key as the keyboard driver reports it.
struct KeyRow {
    const char* name;
    WORD vk;       // virtual-key code
    WORD scan;     // scan code of the key's make code
    wchar_t ch;    // the character it types, 0 for none
    DWORD state;   // control-key state: ENHANCED_KEY for the grey keys
    bool shift;    // typed with Shift held (its own events around the key)
};

// The keys a step can name; the table ends with its zero row.
const KeyRow kKeys[] = {
    {"ESC", VK_ESCAPE, 0x01, 0x1B, 0, false},
    {"P", 'P', 0x19, L'P', SHIFT_PRESSED, true},
    {"p", 'P', 0x19, L'p', 0, false},
    {"K", 'K', 0x25, L'K', SHIFT_PRESSED, true},
    {"k", 'K', 0x25, L'k', 0, false},
    {"I", 'I', 0x17, L'I', SHIFT_PRESSED, true},
    {"i", 'I', 0x17, L'i', 0, false},
    {"X", 'X', 0x2D, L'X', SHIFT_PRESSED, true},
    {"x", 'X', 0x2D, L'x', 0, false},
    {"LEFT", VK_LEFT, 0x4B, 0, ENHANCED_KEY, false},
    {"DOWN", VK_DOWN, 0x50, 0, ENHANCED_KEY, false},
    {"HOME", VK_HOME, 0x47, 0, ENHANCED_KEY, false},
    {"F1", VK_F1, 0x3B, 0, 0, false},
    {nullptr, 0, 0, 0, 0, false},
};

INPUT_RECORD KeyEvent(WORD vk, WORD scan, wchar_t ch, DWORD state, BOOL down)
{
    INPUT_RECORD r;
    std::memset(&r, 0, sizeof r);
    r.EventType = KEY_EVENT;
    r.Event.KeyEvent.bKeyDown = down;
    r.Event.KeyEvent.wRepeatCount = 1;
    r.Event.KeyEvent.wVirtualKeyCode = vk;
    r.Event.KeyEvent.wVirtualScanCode = scan;
    r.Event.KeyEvent.uChar.UnicodeChar = ch;
    r.Event.KeyEvent.dwControlKeyState = state;
    return r;
}

// The events of one key: press and release, inside Shift's when it is held.
void AddKey(const KeyRow& k, std::vector<INPUT_RECORD>* events)
{
    if (k.shift)
        events->push_back(KeyEvent(VK_SHIFT, 0x2A, 0, SHIFT_PRESSED, TRUE));
    events->push_back(KeyEvent(k.vk, k.scan, k.ch, k.state, TRUE));
    events->push_back(KeyEvent(k.vk, k.scan, k.ch, k.state, FALSE));
    if (k.shift)
        events->push_back(KeyEvent(VK_SHIFT, 0x2A, 0, 0, FALSE));
}

const KeyRow* FindKey(const char* name)
{
    for (const KeyRow* k = kKeys; k->name; ++k) {
        if (std::strcmp(k->name, name) == 0)
            return k;
    }
    return nullptr;
}

// The whole of the file as it is now.
std::string ReadAll(const char* path)
{
    std::string s;
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return s;
    char buf[65536];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0)
        s.append(buf, got);
    CloseHandle(h);
    return s;
}

// Waits until text is in the file at or after *from; moves *from past it.
bool WaitFor(const char* path, const std::string& text, size_t* from, HANDLE process, DWORD bound)
{
    for (DWORD waited = 0; waited < bound; waited += kPollMs) {
        const std::string s = ReadAll(path);
        const size_t at = s.find(text, *from);
        if (at != std::string::npos) {
            *from = at + text.size();
            return true;
        }
        if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0)
            return false;
        Sleep(kPollMs);
    }
    return false;
}

int Usage()
{
    std::fprintf(stderr, "usage: conkeys [--silent | --skip=KEY] PROGRAM OUT STEP...\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    int i = 1;
    bool silent = false;
    const char* skip = "";
    if (i < argc && std::strcmp(argv[i], "--silent") == 0) {
        silent = true;
        ++i;
    } else if (i < argc && std::strncmp(argv[i], "--skip=", 7) == 0) {
        skip = argv[i] + 7;
        ++i;
    }
    if (argc - i < 2)
        return Usage();
    const bool leavesOut = silent || skip[0] != '\0';
    const char* program = argv[i];
    const char* out = argv[i + 1];
    for (int s = i + 2; s < argc; ++s) {
        if (std::strncmp(argv[s], "wait=", 5) != 0 && !FindKey(argv[s])) {
            std::fprintf(stderr, "conkeys: unknown step %s\n", argv[s]);
            return 2;
        }
    }

    FreeConsole();
    if (!AllocConsole()) {
        std::fprintf(stderr, "conkeys: no console (error %lu)\n", GetLastError());
        return 2;
    }
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE conIn = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               &inherit, OPEN_EXISTING, 0, nullptr);
    HANDLE file = CreateFileA(out, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (conIn == INVALID_HANDLE_VALUE || file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "conkeys: cannot open the console input or %s\n", out);
        return 2;
    }
    FlushConsoleInputBuffer(conIn);

    STARTUPINFOA si;
    std::memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = conIn;
    si.hStdOutput = file;
    si.hStdError = file;
    PROCESS_INFORMATION pi;
    std::string cmd = std::string("\"") + program + "\"";
    if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        std::fprintf(stderr, "conkeys: cannot start %s (error %lu)\n", program, GetLastError());
        return 2;
    }
    CloseHandle(file);

    size_t from = 0;
    std::vector<INPUT_RECORD> events;
    // Every event of the keys goes in, however many writes the console takes
    // for them; one that cannot go in within kWaitMs is said, with the
    // system's error, rather than left for a run that never sees its key.
    auto flush = [&]() {
        size_t done = silent ? events.size() : 0;
        for (DWORD waited = 0; done < events.size(); waited += kPollMs) {
            DWORD written = 0;
            if (WriteConsoleInputW(conIn, events.data() + done, static_cast<DWORD>(events.size() - done), &written))
                done += written;
            if (done == events.size())
                break;
            if (waited >= kWaitMs) {
                std::fprintf(stderr, "conkeys: %u of %u key events written (error %lu)\n",
                             static_cast<unsigned>(done), static_cast<unsigned>(events.size()), GetLastError());
                break;
            }
            Sleep(kPollMs);
        }
        events.clear();
    };
    for (int s = i + 2; s < argc; ++s) {
        if (std::strncmp(argv[s], "wait=", 5) == 0) {
            flush();
            const std::string text = argv[s] + 5;
            if (!WaitFor(out, text, &from, pi.hProcess, leavesOut ? kWaitWithoutMs : kWaitMs))
                std::fprintf(stderr, "conkeys: \"%s\" not seen\n", text.c_str());
        } else if (std::strcmp(argv[s], skip) != 0) {
            AddKey(*FindKey(argv[s]), &events);
        }
    }
    flush();

    DWORD status = kKilled;
    if (WaitForSingleObject(pi.hProcess, leavesOut ? kEndWithoutMs : kEndMs) == WAIT_OBJECT_0) {
        GetExitCodeProcess(pi.hProcess, &status);
    } else {
        std::fprintf(stderr, "conkeys: the program did not end; ended it\n");
        TerminateProcess(pi.hProcess, kKilled);
        WaitForSingleObject(pi.hProcess, kEndMs);
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return static_cast<int>(status);
}

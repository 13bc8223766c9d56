// The recording VOK.DLL: stands in front of the vendor's board library on
// the bench, forwards every call to it unchanged and writes each call, as
// the caller made it and as the library answered it, to a recording
// (docs/recording.md, docs/bench.md).
//
// It is also the adapter to a vendor's library built otherwise than the
// program (__cdecl, plain names): it takes each function under its plain
// name or decorated as __stdcall names are ("_VOK_open@12", or
// "VOK_open@12" as mingw exports them; the @N is the bytes of the
// arguments, four per argument of board/vok.h on the 32-bit target), and
// calls it through PlatCallWords (platform/callwords.h), which is right for
// either convention. The program itself calls __cdecl and stops at its
// first call when the library is not (board/slots.cpp).
//
// Settings: vokrec.ini in the working directory, key=value lines, "#"
// comments, a UTF-8 byte order mark at its start skipped (as Notepad may
// save one):
//   library=FILE  the vendor's library (default: VOKVENDOR.DLL in the
//                 recorder's own folder)
//   record=FILE   the recording (default: vokrec.txt in the working folder);
//   record=       left empty: no recording, only the adapter
//
// Decided:
//  - A settings file that cannot be read, a library that cannot be loaded
//    (or lacks one of the eleven functions, or is this recorder itself) and
//    a recording that cannot be written (or is a file named below) each
//    give one line on stderr, once; then every call fails (-1) without
//    reaching the board, so the program ends on its own open error.
//    Nothing runs on the bench unrecorded unless record= says so.
//  - The recording is never vokrec.ini, quelvintinout.ini, the simulated
//    board's boardsim.ini or the file its trace= names (refused as above),
//    and never replaces a file: when the name is taken the next free
//    numbered name is (vokrec-1.txt, vokrec-2.txt, ...; recording/recname.h)
//    and one line on stderr says which.
//  - Each line goes to the writer's thread when its call returns, which
//    writes the lines at least every 50 ms (recording/recwriter.h); the end
//    of the process writes the rest. The time is the time since the first
//    call, at the call's start.
//  - Calls are forwarded without a lock held, as the program makes them
//    (a worker thread's call is not held up behind a wait); what the
//    recorder keeps between calls is under the writer's lock
//    (recording/recwriter.h). The lines are in the order the calls
//    returned.
//  - What the system differs in (the recorder's lock, the vendor's library
//    and its functions, the recorder's own folder, its end with the
//    process) is platform/'s; each call is described by the maker of its
//    function (recording/callargs.h), as the simulated board describes it.
#include "board/vok.h"
#include "recording/callargs.h"
#include "boardsim/keyline.h"
#include "recording/recname.h"
#include "recording/recwriter.h"
#include "platform/callwords.h"
#include "platform/library.h"
#include "platform/lock.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using sim::Fn;
using sim::rec::CallArgs;
using sim::rec::Line;

namespace {

constexpr int32_t kFail = -1;
constexpr const char* kSettingsFile = "vokrec.ini";
constexpr const char* kDefaultLibrary = "VOKVENDOR.DLL";
constexpr const char* kDefaultRecord = "vokrec.txt";
constexpr const char* kProgramSettings = "quelvintinout.ini";
constexpr const char* kBoardFile = "boardsim.ini"; // the simulated board's, on a dry run

static_assert(sizeof(void*) == 4, "the recorder is built for the 32-bit target");

constexpr int kFns = 11; // the functions of board/vok.h, in the order of sim::Fn

// The 32-bit words that a function of board/vok.h takes as arguments.
template <typename R, typename... A>
constexpr int32_t ArgWords(R (*)(A...))
{
    return static_cast<int32_t>((0 + ... + ((sizeof(A) + 3) / 4)));
}

// The argument words of each function, in the order of sim::Fn.
constexpr int32_t kArgWords[kFns] = {
    ArgWords(&VOK_displayMode), /* DisplayMode */
    ArgWords(&VOK_init),        /* Init */
    ArgWords(&VOK_lidList),     /* LidList */
    ArgWords(&VOK_getInfo),     /* GetInfo */
    ArgWords(&VOK_open),        /* Open */
    ArgWords(&VOK_puState),     /* PuState */
    ArgWords(&VOK_serviceList), /* ServiceList */
    ArgWords(&VOK_capture),     /* Capture */
    ArgWords(&VOK_ctrl),        /* Ctrl */
    ArgWords(&VOK_release),     /* Release */
    ArgWords(&VOK_close),       /* Close */
};
static_assert(kArgWords[static_cast<int>(Fn::Capture)] == 5 && kArgWords[static_cast<int>(Fn::Open)] == 3,
              "one word per argument");

// The vendor's functions, in the order of sim::Fn, each called with
// PlatCallWords.
struct Vendor {
    PlatAnyFn fn[kFns];
};

struct Recorder {
    PlatLock lock;
    bool started = false;  // the settings were read (or found missing)
    bool ready = false;    // the library is loaded and the recording open
    bool recording = true; // false: record= empty, the recorder is an adapter only
    Vendor vendor = {};
    sim::rec::Writer writer;
};

Recorder g_Rec;

// The process ends (its end, exit(-1), Ctrl-C: ExitProcess): every other
// thread, the writer's too, is gone, and a lock one of them held stays
// held, the heap's too. The writer writes the rest without a lock and
// without the heap.
void AtProcessEnd() { g_Rec.writer.CloseAlone(); }

// Made when the DLL is loaded, before any call.
struct LoadTime {
    LoadTime()
    {
        PlatLockInit(&g_Rec.lock);
        PlatOnLibraryEnd(AtProcessEnd);
    }
} g_LoadTime;

// Reads vokrec.ini; false with the reason in why.
bool ReadSettings(std::string* library, std::string* record, std::string* why)
{
    FILE* f = std::fopen(kSettingsFile, "rb");
    if (!f) {
        *why = std::string("cannot read ") + kSettingsFile + " in the working folder";
        return false;
    }
    char buf[1024];
    int lineNo = 0;
    bool ok = true;
    while (ok && std::fgets(buf, sizeof buf, f)) {
        lineNo++;
        const size_t mark = std::strlen(sim::kByteOrderMark);
        const char* line = lineNo == 1 && std::strncmp(buf, sim::kByteOrderMark, mark) == 0 ? buf + mark : buf;
        std::string key;
        std::string value;
        bool hasValue;
        if (!sim::KeyLine(line, &key, &value, &hasValue))
            continue;
        if (key == "library" && !value.empty()) {
            *library = value;
        } else if (key == "record" && hasValue) {
            *record = value;
        } else {
            *why = std::string(kSettingsFile) + ":" + std::to_string(lineNo) + ": unknown key or empty value";
            ok = false;
        }
    }
    std::fclose(f);
    return ok;
}

bool LoadVendor(const std::string& path, std::string* why)
{
    std::string reason;
    PlatLibrary lib = PlatLibraryLoad(path.c_str(), &reason);
    if (!lib) {
        *why = "cannot load the board library " + path + " (" + reason + ")";
        return false;
    }
    if (PlatLibraryHolds(lib, &g_Rec)) {
        *why = "the board library " + path + " is this recorder itself";
        return false;
    }
    // Each function under its plain name, else under a __stdcall name.
    for (int i = 0; i < kFns; ++i) {
        const std::string name = sim::FnName(static_cast<Fn>(i));
        std::string bytes = "@"; // appended, not "@" + ...: gcc 12 at -O3 warns falsely on that
        bytes += std::to_string(4 * kArgWords[i]);
        PlatAnyFn p = PlatLibraryFind(lib, name.c_str());
        if (!p)
            p = PlatLibraryFind(lib, ("_" + name + bytes).c_str());
        if (!p)
            p = PlatLibraryFind(lib, (name + bytes).c_str());
        if (!p) {
            *why = "the board library " + path + " lacks " + name;
            PlatLibraryFree(lib);
            return false;
        }
        g_Rec.vendor.fn[i] = p;
    }
    return true;
}

// A 32-bit argument word of a forwarded call.
uint32_t Word(int32_t v) { return static_cast<uint32_t>(v); }
uint32_t Word(uint32_t v) { return v; }
uint32_t Word(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// The vendor's function fn called with args, whatever its convention.
template <typename... A>
int32_t Forward(Fn fn, A... args)
{
    const uint32_t words[] = {Word(args)...};
    return PlatCallWords(g_Rec.vendor.fn[static_cast<int>(fn)], words, sizeof...(A), nullptr);
}

// The file that the simulated board's trace= names in boardsim.ini in the
// working folder (its last such line), or "" without one.
std::string BoardTrace()
{
    std::string trace;
    FILE* f = std::fopen(kBoardFile, "rb");
    if (!f)
        return trace;
    char buf[1024];
    while (std::fgets(buf, sizeof buf, f)) {
        std::string key;
        std::string value;
        bool hasValue;
        if (sim::KeyLine(buf, &key, &value, &hasValue) && hasValue && key == "trace")
            trace = value;
    }
    std::fclose(f);
    return trace;
}

// At the first call: the settings, the library and the recording, or the
// one line that says why every call fails. A recording that exists is
// kept: the next free numbered name is taken, and one line says which.
void Start()
{
    Recorder& r = g_Rec;
    r.started = true;
    // Never unloaded before the process ends: the writer's thread runs its
    // code.
    PlatLibraryPin(&g_Rec);
    std::string library = PlatLibraryFolder(&g_Rec) + kDefaultLibrary;
    std::string record = kDefaultRecord;
    std::string why;
    if (ReadSettings(&library, &record, &why) && LoadVendor(PlatLibraryPath(library.c_str()), &why)) {
        if (record.empty()) {
            r.recording = false;
            r.ready = true;
            return;
        }
        std::vector<sim::rec::RefusedFile> refused = {
            {kSettingsFile, "would overwrite a settings file"},
            {kProgramSettings, "would overwrite a settings file"},
            {kBoardFile, "is the board file"},
        };
        const std::string trace = BoardTrace();
        if (!trace.empty())
            refused.push_back({trace, "is the board's trace file"});
        std::string used;
        if (sim::rec::OpenRecording(&r.writer, record, refused, &used, &why)) {
            r.ready = true;
            if (used != record) {
                std::fprintf(stderr, "vokrec: the recording %s exists: this run records to %s\n", record.c_str(),
                             used.c_str());
                std::fflush(stderr);
            }
            return;
        }
    }
    std::fprintf(stderr, "vokrec: %s: every call of the board library fails\n", why.c_str());
    std::fflush(stderr);
}

// One recorded call: the passed-in part before it, the answers after it.
class Recorded {
public:
    explicit Recorded(const CallArgs& a) : a_(a)
    {
        PlatLockEnter(&g_Rec.lock);
        if (!g_Rec.started)
            Start();
        ok_ = g_Rec.ready;
        PlatLockLeave(&g_Rec.lock);
        if (ok_ && g_Rec.recording)
            g_Rec.writer.Begin(a_, &line_);
    }
    bool Ready() const { return ok_; }
    int32_t Done(int32_t result)
    {
        if (g_Rec.recording)
            g_Rec.writer.End(a_, result, &line_);
        return result;
    }

private:
    const CallArgs& a_;
    Line line_;
    bool ok_ = false;
};

// One call: described by its function's maker, recorded, and forwarded
// to the vendor's function, whatever its convention.
template <typename... A>
int32_t Record(CallArgs (*describe)(A...), A... args)
{
    const CallArgs a = describe(args...);
    Recorded r(a);
    return r.Ready() ? r.Done(Forward(a.fn, args...)) : kFail;
}

} // namespace

extern "C" {

VOK_API int32_t VOK_CALL VOK_displayMode(int32_t mode)
{
    return Record(sim::rec::DisplayModeArgs, mode);
}

VOK_API int32_t VOK_CALL VOK_init(int32_t x, int32_t y)
{
    return Record(sim::rec::InitArgs, x, y);
}

VOK_API int32_t VOK_CALL VOK_lidList(int32_t* list, int32_t max, int32_t* count)
{
    return Record(sim::rec::LidListArgs, list, max, count);
}

VOK_API int32_t VOK_CALL VOK_getInfo(int32_t lid, void* info)
{
    return Record(sim::rec::GetInfoArgs, lid, info);
}

VOK_API int32_t VOK_CALL VOK_open(int32_t lid, int32_t x, int32_t y)
{
    return Record(sim::rec::OpenArgs, lid, x, y);
}

VOK_API int32_t VOK_CALL VOK_puState(int32_t board, int32_t what, int32_t* state)
{
    return Record(sim::rec::PuStateArgs, board, what, state);
}

VOK_API int32_t VOK_CALL VOK_serviceList(int32_t board, int32_t n, ServiceEntry* list, int32_t max,
                                         int32_t* count)
{
    return Record(sim::rec::ServiceListArgs, board, n, list, max, count);
}

VOK_API int32_t VOK_CALL VOK_capture(int32_t board, int32_t n, int32_t* word, const char* name, int32_t t)
{
    return Record(sim::rec::CaptureArgs, board, n, word, name, t);
}

VOK_API int32_t VOK_CALL VOK_ctrl(int32_t service, int32_t n, uint32_t code, void* record)
{
    return Record(sim::rec::CtrlArgs, service, n, code, record);
}

VOK_API int32_t VOK_CALL VOK_release(int32_t service, int32_t n)
{
    return Record(sim::rec::ReleaseArgs, service, n);
}

VOK_API int32_t VOK_CALL VOK_close(int32_t board)
{
    return Record(sim::rec::CloseArgs, board);
}

} // extern "C"

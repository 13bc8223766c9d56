// The one simulated board of the process: its lock, clock, reset, and the
// test interface of sim.h.
//
// Models: the virtual clock (nanoseconds, moved only by the library's calls
// and by sim::Step), free and real-time pacing, the seeded random sequence
// of the faults, and the reset of everything to a board layout.
//
// Does not model: more than one board. Every LID that boards= lists opens
// the same board model; LID n reports board_number + n - 1.
//
// Decided where the board's documents leave it open:
//  - Real-time pacing lets the virtual clock run at most 2 ms ahead of the
//    wall clock; a call that would take it further sleeps, after it has left
//    the board's lock, until the wall clock has caught up. The clock never
//    jumps forward to catch up with the wall clock.
//  - Without sim::Reset, the first library call (normally VOK_init) reads
//    boardsim.ini; a bad file, or one that exists and cannot be read,
//    leaves the board down for the whole process. No file is the default
//    board.
#include "boardsim/ledger.h"
#include "boardsim/model.h"
#include "boardsim/trace.h"
#include "platform/clock.h"
#include "platform/ending.h"
#include "platform/files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace sim::detail {

Board g_Board;
PlatLock g_Lock;
const Backend* g_Backend = &g_ModelBackend;

namespace {

struct LockInit {
    LockInit() { PlatLockInit(&g_Lock); }
} g_LockInit;

constexpr const char* kBoardFile = "boardsim.ini";
constexpr uint64_t kPaceSlackNs = 2000000;

// Whether boardsim.ini is there to be read: a missing file means the
// default board, while one that exists and cannot be read (no permission,
// a directory, a loop of links, a link to nothing) is the board file's
// error, which ParseBoardFile then reports.
bool BoardFileThere()
{
    if (FILE* f = std::fopen(kBoardFile, "r")) {
        std::fclose(f);
        return true;
    }
    if (errno != ENOENT)
        return true;
    return PlatNameThere(kBoardFile);
}

// The end of the process: at exit, or when a signal ends it; once only.
// The ledger is written, the trace file closed, and the backend closed (a
// replay says how it ended). Under the board's lock, so the ledger and the
// trace end at the same call; but where the exit routines run with every
// other thread gone (a Windows DLL's detach at ExitProcess), one of them
// may have been stopped inside a call, holding the lock: there the lock is
// not taken, and the trace and the ledger are written without the heap.
void AtExit()
{
    static std::atomic<bool> done{false};
    if (PlatLibraryEndsAlone()) {
        if (done.exchange(true))
            return;
        // The trace first: it asks nothing of the system but its writes.
        CloseTraceFileAlone();
        WriteLedgerAtEnd();
        if (g_Backend->close)
            g_Backend->close(true);
        return;
    }
    PlatLockEnter(&g_Lock);
    if (!done.exchange(true)) { // the other end may have come first, and the exit gone on
        WriteLedgerAtEnd();
        CloseTraceFile();
        if (g_Backend->close)
            g_Backend->close(true);
    }
    PlatLockLeave(&g_Lock);
}

void ArmAtExit()
{
    static bool exitArmed = false; // kept by resets
    if (!exitArmed) {
        exitArmed = true;
        std::atexit(AtExit);
    }
    // SIGINT, SIGTERM and SIGHUP write the ledger and close the trace file
    // as the exit does; a board with neither file leaves the signals alone.
    static bool signalArmed = false;
    if (!signalArmed && (!g_Board.desc.ledger.empty() || !g_Board.desc.trace.empty())) {
        signalArmed = true;
        PlatOnSignalEnd(AtExit, false);
    }
}

} // namespace

uint64_t NextRandom()
{
    // splitmix64: any seed, 0 included, gives a full sequence.
    uint64_t z = (g_Board.rng += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

void ResetLocked(const BoardDesc& desc)
{
    Board& b = g_Board;
    CloseTraceFile();
    if (g_Backend->close)
        g_Backend->close(false);
    b.desc = desc;
    if (b.desc.services.size() > static_cast<size_t>(kMaxServices))
        b.desc.services.resize(kMaxServices);
    b.initialised = true;
    b.up = true;
    b.now = 0;
    SetupUnits();
    SetupLink();
    for (Stream& s : b.stream)
        s = Stream{};
    b.runningStreams = 0;
    b.unitsQuiet = false;
    std::fill(std::begin(b.boardOpen), std::end(b.boardOpen), false);
    for (ServiceHandle& h : b.svc)
        h = ServiceHandle{};
    std::fill(std::begin(b.owner), std::end(b.owner), 0);
    b.mainBusy = 0;
    b.rng = desc.seed;
    b.faults.clear();
    b.callHook = nullptr;
    b.forces.clear();
    LedgerClear();
    b.wallStartNs = PlatClockNs();
    OpenTrace(b.desc.trace, b.desc.pace == Pace::Free);
    LedgerStart(b.desc.ledger);
    // The library starts: the model answers, or the recording of replay=.
    g_Backend = b.desc.replay.empty() ? &g_ModelBackend : &g_ReplayBackend;
    if (g_Backend->open)
        g_Backend->open();
    ArmAtExit();
}

void LoadDefaultBoard()
{
    BoardDesc desc;
    desc.pace = Pace::Realtime;
    std::string err;
    bool ok = true;
    if (BoardFileThere())
        ok = ParseBoardFile(kBoardFile, &desc, &err);
    if (!ok) {
        // The open errors that follow would read as a fault of the board:
        // say that the board file keeps it down.
        std::fprintf(stderr, "%s\nboardsim: the simulated board stays down because of %s: every device open fails\n",
                     err.c_str(), kBoardFile);
        BoardDesc none;
        none.pace = Pace::Realtime;
        ResetLocked(none);
        g_Board.up = false;
        return;
    }
    ResetLocked(desc);
}

void Advance()
{
    LinkAdvance(g_Board.now);
    MoveUnits();
}

// Output streams into their units, closed frames onto the fibre, input
// units into their streams. One pass leaves nothing to move unless an
// output stream still runs (its unit's FIFO was full), so without one the
// units stay quiet until a frame arrives or something else changes:
// everything that changes the board outside VOK_ctrl clears unitsQuiet.
void MoveUnits()
{
    StreamsOutput();
    DrainOutputs(g_Board.now);
    StreamsInput();
    g_Board.unitsQuiet = !OutputStreamRunning();
}

// Advance when only the clock has moved since the last library call: the
// units are looked at when the fibre brought something or they are not
// quiet.
void AdvanceClock()
{
    if (LinkAdvance(g_Board.now) || !g_Board.unitsQuiet)
        MoveUnits();
}

uint64_t NextEventTime() { return LinkNextEvent(); }

} // namespace sim::detail

namespace sim {

using namespace detail;

namespace {

// Holds the board's lock for one call of the test interface.
struct Locked {
    Locked()
    {
        PlatLockEnter(&g_Lock);
        g_Board.unitsQuiet = false; // the test may change anything
    }
    ~Locked() { PlatLockLeave(&g_Lock); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
};

void EnsureInit()
{
    if (!g_Board.initialised)
        LoadDefaultBoard();
}

} // namespace

std::vector<UnitDesc> BoardDesc::DefaultUnits()
{
    return {
        {kDefaultIn0, kTypeInStream, 1},   /* diovin */
        {kDefaultOut0, kTypeOutStream, 1}, /* diovout */
        {kDefaultXcvr0, kTypeXcvr, 1},     /* zarv */
        {kDefaultIn1, kTypeInStream, 2},   /* diovin1 */
        {kDefaultOut1, kTypeOutStream, 2}, /* diovout1 */
        {kDefaultXcvr1, kTypeXcvr, 2},     /* zarv1 */
        {kDefaultPio, kTypePio, 1},        /* base PIO */
    };
}

std::vector<ServiceDesc> BoardDesc::DefaultServices()
{
    return {
        {"REG0", 0x1},
        {"STREAM0", 0x10C},
        {"STREAM1", 0x10C},
        {"STREAM2", 0x10C},
        {"STREAM3", 0x10C},
    };
}

void Reset(const BoardDesc& desc)
{
    Locked l;
    ResetLocked(desc);
    g_Board.resetDone = true;
}

void Reset() { Reset(BoardDesc{}); }

uint32_t PeekDir(int trd, uint32_t reg)
{
    Locked l;
    EnsureInit();
    bool bad = false;
    return ReadDir(trd, reg, true, &bad);
}

uint32_t PeekInd(int trd, uint32_t reg)
{
    Locked l;
    EnsureInit();
    bool bad = false;
    return ReadInd(trd, reg, true, &bad);
}

void PokeDir(int trd, uint32_t reg, uint32_t value)
{
    Locked l;
    EnsureInit();
    if (trd >= 0 && trd < kUnits && reg < kDirRegs)
        g_Board.unit[trd].dir[reg] = value;
}

void PokeInd(int trd, uint32_t reg, uint32_t value)
{
    Locked l;
    EnsureInit();
    if (trd >= 0 && trd < kUnits && reg < kIndRegs)
        g_Board.unit[trd].ind[reg] = value;
}

void ForceDir(int trd, uint32_t reg, uint32_t andMask, uint32_t orMask)
{
    Locked l;
    g_Board.forces.push_back(ForceRow{trd, true, reg, andMask, orMask});
}

void ForceInd(int trd, uint32_t reg, uint32_t andMask, uint32_t orMask)
{
    Locked l;
    g_Board.forces.push_back(ForceRow{trd, false, reg, andMask, orMask});
}

void ClearForces()
{
    Locked l;
    g_Board.forces.clear();
}

void TraceOn(bool on)
{
    Locked l;
    g_Trace.on = on;
}

std::vector<Access> Trace()
{
    Locked l;
    return g_Trace.calls;
}

void ClearTrace()
{
    Locked l;
    g_Trace.calls.clear();
}

std::vector<Access> RegTrace()
{
    Locked l;
    std::vector<Access> out;
    for (const Access& a : g_Trace.calls)
        if (a.fn == Fn::Ctrl && a.code >= REG_READ_DIR && a.code <= REG_WRITE_IND)
            out.push_back(a);
    return out;
}

uint64_t Now()
{
    Locked l;
    return g_Board.now;
}

void Step(uint64_t ns)
{
    Locked l;
    EnsureInit();
    g_Board.now += ns;
    Advance();
}

void InjectFault(const Fault& fault)
{
    Locked l;
    g_Board.faults.push_back(fault);
}

void ClearFaults()
{
    Locked l;
    g_Board.faults.clear();
}

void SetCallHook(CallHook hook)
{
    Locked l;
    g_Board.callHook = hook;
}

Ledger GetLedger()
{
    Locked l;
    return LedgerNow();
}

void WriteLedger(const char* path)
{
    Locked l;
    WriteLedgerLocked(path);
}

} // namespace sim

namespace sim::detail {

// How long the caller must sleep so that the virtual clock does not run
// ahead of the wall clock; 0 in free pacing.
uint64_t PaceDueNs()
{
    Board& b = g_Board;
    if (b.desc.pace != Pace::Realtime)
        return 0;
    const uint64_t w = PlatClockNs() - b.wallStartNs;
    return b.now > w + kPaceSlackNs ? b.now - w : 0;
}

void SleepNs(uint64_t ns)
{
    PlatSleepNs(ns);
}

} // namespace sim::detail

// Test interface of the simulated board.
//
// Tests call these directly, beside the vendor interface of board/vok.h that
// the program uses. Everything here acts on the one simulated library of the
// process and is safe to call from any thread.
#pragma once

#include "recording/fn.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct UnitDesc {
    int trd;           // 1 to 15
    uint32_t type;     // indirect 0x100: 0x34 input stream, 0x35 output stream, 0x2E transceiver, 3 PIO
    uint32_t instance; // indirect 0x107
};

struct ServiceDesc {
    std::string name;    // at most 15 characters
    uint32_t attributes; // 0x100 stream, 4 input, 8 output
};

// In the order of the board file's words ("cross, self, open", "free, realtime").
enum class Topology { Cross, Self, Open };
enum class Pace { Free, Realtime };

// The TRD numbers of the default board's units (BoardDesc::DefaultUnits),
// as the tests name them: per channel its input stream unit ("diovin",
// "diovin1"), its output stream unit ("diovout", "diovout1") and its
// transceiver ("zarv", "zarv1"), then the base PIO unit.
constexpr int32_t kDefaultIn0 = 1;
constexpr int32_t kDefaultOut0 = 2;
constexpr int32_t kDefaultXcvr0 = 3;
constexpr int32_t kDefaultIn1 = 4;
constexpr int32_t kDefaultOut1 = 5;
constexpr int32_t kDefaultXcvr1 = 6;
constexpr int32_t kDefaultPio = 7;

// A board as boardsim.ini describes it (see docs/boardsim.md for the keys).
struct BoardDesc {
    int boards = 1;
    uint32_t boardNumber = 1;
    bool fpgaLoaded = true;
    std::vector<UnitDesc> units = DefaultUnits();
    std::vector<ServiceDesc> services = DefaultServices();
    Topology topology = Topology::Cross;
    int lockAttempts = 2;
    int connectReads = 20;
    uint64_t linkDropAfter = 0; // packets and blocks across the fibre before it goes dark; 0 never
    uint64_t corruptEvery = 0;  // one bit of every Nth word on the fibre flipped; 0 never
    uint64_t loseEvery = 0;     // every Nth packet or block on the fibre lost; 0 never
    double corruptRate = 0;     // chance that a word on the fibre has one bit flipped, 0 to 1
    double loseRate = 0;        // chance that a packet or block on the fibre is lost, 0 to 1
    Pace pace = Pace::Free;     // the file's default is realtime; tests default to free
    std::string trace;          // file of one line per library call; empty none
    std::string ledger;         // file written at process end; empty none
    std::string replay;         // recording that answers every call instead of the model; empty none
    uint32_t seed = 1;

    static std::vector<UnitDesc> DefaultUnits();
    static std::vector<ServiceDesc> DefaultServices();
};

// Reads a board file. Returns true and fills desc, or false with one line
// (naming the file, the line number and the key) in err.
bool ParseBoardFile(const char* path, BoardDesc* desc, std::string* err);
// The same over text already in memory; name is used in the error line.
bool ParseBoardText(const std::string& text, const char* name, BoardDesc* desc, std::string* err);

// Makes the library as new, with this board: forgets every handle, capture,
// stream, register value, fault and the trace, and sets the clock to 0.
// After Reset, VOK_init does not read boardsim.ini.
void Reset(const BoardDesc& desc);
void Reset(); // the default board, free pacing

// Registers of the one board. Peek and Poke have no side effects and are
// not traced: Poke sets the stored value as if the board had it.
uint32_t PeekDir(int trd, uint32_t reg);
uint32_t PeekInd(int trd, uint32_t reg);
void PokeDir(int trd, uint32_t reg, uint32_t value);
void PokeInd(int trd, uint32_t reg, uint32_t value);
// Until ClearForces, every read of the register through the library answers
// (modelled value & andMask) | orMask: a unit that never sets a bit, or a
// bit that is always set.
void ForceDir(int trd, uint32_t reg, uint32_t andMask, uint32_t orMask);
void ForceInd(int trd, uint32_t reg, uint32_t andMask, uint32_t orMask);
void ClearForces();

// One library call as the board saw it.
struct Access {
    uint64_t timeNs; // virtual clock when the call was made
    Fn fn;
    uint32_t code;   // VOK_ctrl: the code; others 0
    int32_t trd;     // register and IRQ codes: the unit; STREAM_SET_SOURCE: the unit; else -1
    uint32_t reg;    // register codes: the register; else 0
    uint32_t val;    // register reads: value read; writes: value written; blocks: bytes
    int32_t result;  // what the call returned
    int32_t handle;  // first argument (board, service or LID)
    bool bad = false; // the board refused or ignored the access (traced " bad")
};

// The in-memory trace is off until TraceOn(true); Reset clears it.
void TraceOn(bool on);
std::vector<Access> Trace();
void ClearTrace();
// Only the register accesses (codes 0x900 to 0x908) of the trace.
std::vector<Access> RegTrace();

// Virtual clock in nanoseconds; Step moves it (and everything on it) on.
uint64_t Now();
void Step(uint64_t ns);

// A fault: calls of fn (and, for VOK_ctrl, of code, 0 meaning any code)
// pass untouched skip times, then the next `times` calls (-1: all) answer
// as set here instead of the model. Faults are checked in the order added.
struct Fault {
    Fn fn = Fn::Ctrl;
    uint32_t code = 0;
    int skip = 0;
    int times = 1;
    bool setResult = false; int32_t result = 0;   // the call's result
    bool setWord = false;   int32_t word = 0;     // VOK_capture: the caller's word
    bool setState = false;  uint32_t state = 0;   // STREAM_STATE: word 4
    bool setCount = false;  int32_t count = 0;    // VOK_lidList, VOK_serviceList: the count
    bool setLoaded = false; int32_t loaded = 0;   // VOK_puState: the state
    bool skipModel = true;  // true: the model does not act on a faulted call
};
void InjectFault(const Fault& fault);
void ClearFaults();

// Test hook: called in every library call that the model acts on (not one
// refused for its arguments, a faulted one that skips the model, or a
// replayed one), under the board's lock, just before the model acts, with
// the function, the VOK_ctrl code (others 0) and the record (VOK_ctrl) or
// null. It stands for what a library may do inside a call, such as freeing
// the blocks a new allocation replaces; it must not call the library.
// Null: none; Reset clears it.
using CallHook = void (*)(Fn fn, uint32_t code, void* record);
void SetCallHook(CallHook hook);

// What crossed the fibre, per sending channel and kind.
struct CorruptWord {
    uint32_t seq;      // the packet's or block's sequence number (index 1)
    uint32_t index;    // word index within it
    uint32_t sent;
    uint32_t received;
};
struct LedgerStream {
    uint64_t sent = 0;
    uint64_t delivered = 0;
    uint64_t lost = 0;
    uint64_t corrupted = 0; // packets or blocks with at least one corrupted word
    std::vector<CorruptWord> words;
};
struct Ledger {
    LedgerStream pkg[2];   // by sending channel
    LedgerStream block[2]; // by sending channel
    bool dark = false;
    uint64_t darkAtNs = 0;
};
Ledger GetLedger();
// Writes the ledger file now (it is also written when the process ends).
void WriteLedger(const char* path);

} // namespace sim

// The simulated board's state, shared by the model files of this folder.
//
// One Board record holds the model: the units and their registers, the two
// transceiver ends and the fibre between them, the streams of the stream
// services, the handles of the library, the clock and the faults. The replay
// of a recording is a backend of its own beside the model (Backend,
// replay.cpp); the trace (trace.h) and the ledger (ledger.h) observe what
// the board does; each keeps its own state.
// Every entry point takes g_Lock once and calls the functions declared here
// with the lock held; none of them takes it again.
#pragma once

#include "board/pioregs.h"
#include "board/unitregs.h"
#include "board/vok.h"
#include "board/xcvrregs.h"
#include "recording/callrec.h"
#include "boardsim/sim.h"
#include "platform/lock.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace sim::detail {

constexpr int kUnits = 16;           // MAIN and units 1 to 15
constexpr uint32_t kDirRegs = 4;     // direct registers 0 to 3
constexpr uint32_t kIndRegs = 0x400; // indirect registers 0 to 0x3FF
constexpr int kChannels = 2;         // instance 1 is channel 0, instance 2 channel 1
constexpr int kMaxBoardHandles = 256;
constexpr int kMaxServiceHandles = 1024;
constexpr int kMaxServices = 32;   // one bit each in Board::runningStreams
constexpr int32_t kBoardHandleBase = 1;       // board handles 1 to 256
constexpr int32_t kServiceHandleBase = 0x1000; // service handles 0x1000 up

// Cost of the calls on the virtual clock, in nanoseconds.
constexpr uint64_t kCostRegister = 1000;   // one register access over the bus
constexpr uint64_t kCostBlockWord = 8;     // each word of a block access beyond the first
constexpr uint64_t kCostStream = 2000;     // a stream command
constexpr uint64_t kCostBoardCall = 20000; // open, close, lists, capture, release

enum class Kind { None, Main, InStream, OutStream, Xcvr, Pio, Other };

// A ring of 32-bit words with a fixed capacity, allocated at reset only.
struct WordRing {
    std::vector<uint32_t> buf;
    uint32_t head = 0;
    uint32_t count = 0;

    void Init(uint32_t cap);
    void Clear() { head = 0; count = 0; }
    uint32_t Room() const { return static_cast<uint32_t>(buf.size()) - count; }
    // Inline: the FIFO path moves every word through here.
    bool Push(uint32_t w)
    {
        const uint32_t cap = static_cast<uint32_t>(buf.size());
        if (count >= cap)
            return false;
        uint32_t at = head + count;
        if (at >= cap)
            at -= cap;
        buf[at] = w;
        count++;
        return true;
    }
    uint32_t Pop() // 0 when empty
    {
        if (!count)
            return 0;
        const uint32_t w = buf[head];
        if (++head == buf.size())
            head = 0;
        count--;
        return w;
    }
    uint32_t At(uint32_t i) const // i-th word from the front
    {
        if (i >= count)
            return 0;
        uint32_t at = head + i;
        const uint32_t cap = static_cast<uint32_t>(buf.size());
        if (at >= cap)
            at -= cap;
        return buf[at];
    }
};

// What a kind of unit does when the library reads or writes one of its
// registers, as the unit's hardware would (QEMU's MemoryRegionOps). The
// fronts in units.cpp check the unit and register numbers and call through
// the unit's table; a null slot means the unit's plain storage: the stored
// word is read, a write stores it (an indirect one through StoreInd, which
// refuses the read-only registers), a block is written word by word, and a
// control write does nothing more.
struct UnitOps {
    uint32_t (*readDir)(int trd, uint32_t reg, bool peek, bool* bad);
    void (*writeDir)(int trd, uint32_t reg, uint32_t value, bool* bad);
    void (*writeDirBlock)(int trd, uint32_t reg, const uint8_t* p, uint32_t bytes, bool* bad);
    uint32_t (*readInd)(int trd, uint32_t reg, bool peek, bool* bad);
    void (*writeInd)(int trd, uint32_t reg, uint32_t value, bool* bad);
    void (*ctrlWritten)(int trd, uint32_t value); // after the control register was stored
};

struct Unit {
    Kind kind = Kind::None;
    const UnitOps* ops = nullptr; // what its registers do; set up with the layout
    int channel = -1;           // 0 or 1 when the instance makes it part of a channel
    uint32_t dir[kDirRegs] = {};
    uint32_t ind[kIndRegs] = {};
    WordRing fifo;              // stream units: the unit's FIFO
    WordRing frames;            // output units: lengths of the closed frames in fifo
    uint32_t openFrame = 0;     // output units: words of the frame being filled
    void* irqEvent = nullptr;   // event tied by REG_IRQ_ENABLE
};

// A packet or a FIFO block on its way over the fibre.
struct Frame {
    bool packet = false;
    int from = 0;               // sending channel
    uint64_t at = 0;            // arrival time
    uint32_t addr = 0;          // packet or FIFO address of the sender
    uint32_t seq = 0;           // sequence number (index 1) as sent
    std::vector<uint32_t> w;    // the words as they arrive
    std::vector<CorruptWord> bad; // the words flipped on the way
};

struct RxPacket {
    std::vector<uint32_t> w;
};

constexpr int kRxQueue = 16;   // packets a receiver holds
constexpr int kInFlight = 64;  // frames on the fibre towards one end

// One transceiver end (the transceiver unit of a channel).
struct End {
    int xcvr = -1;          // TRD of the channel's transceiver, -1 none
    int in = -1;            // TRD of the channel's input stream unit
    int out = -1;           // TRD of the channel's output stream unit
    bool locked = false;
    bool enabled = false;
    bool inReset = false;   // 10 := 1 written, waiting for 0x301
    int pulses = 0;         // reset pulses with light since the end went down
    // transmitter
    bool assembling = false;
    uint32_t txLen = 0;
    std::vector<uint32_t> tx;
    uint64_t txFreeAt = 0;
    uint64_t txLastDep = 0;     // departure of the last frame: the transmit buffer is free from then on
    // receiver
    RxPacket rx[kRxQueue];
    int rxHead = 0;
    int rxCount = 0;
    uint32_t rxPos = 0;     // words of the front packet already read
    // frames in flight towards this end, in arrival order
    Frame fl[kInFlight];
    int flHead = 0;
    int flCount = 0;
};

struct Fibre {
    bool exists = false;
    bool dark = false;
    bool darkPending = false;
    uint64_t darkAt = 0;
    bool connected = false;
    uint64_t reads = 0;     // reads of 0x210 since both ends were enabled
    uint64_t units = 0;     // packets and blocks offered to the fibre
    uint64_t crossed = 0;   // packets and blocks that crossed
    uint64_t words = 0;     // words that crossed
};

enum StreamState : uint32_t { kStreamIdle = 0, kStreamRunning = 1, kStreamEnded = 2 };

struct Stream {
    bool allocated = false;
    uint32_t dir = 0;
    uint32_t kind = 0;
    uint32_t blocks = 0;
    uint32_t blockBytes = 0;
    std::vector<uint8_t*> addr;               // block addresses
    std::vector<std::vector<uint32_t>> own;   // kind 0: the library's blocks
    uint32_t status[4] = {};                  // blocks done, block, bytes in block, state
    int src = -1;
    bool cycle = false;
    uint32_t state = kStreamIdle;
    uint32_t cur = 0;                         // block in progress
    uint32_t pos = 0;                         // bytes of it moved
};

struct ServiceHandle {
    bool used = false;
    int32_t board = 0;      // board handle it was captured through
    int service = -1;       // index into desc.services
    bool usable = false;
};

struct ForceRow {
    int trd;
    bool direct;
    uint32_t reg;
    uint32_t andMask;
    uint32_t orMask;
};

struct Board {
    BoardDesc desc;
    bool resetDone = false;     // sim::Reset was called: VOK_init reads no file
    bool initialised = false;
    bool up = false;            // false: no board listed, every open fails
    uint64_t now = 0;
    Unit unit[kUnits];
    End end[kChannels];
    Fibre fibre[kChannels];
    Stream stream[kMaxServices];
    uint32_t runningStreams = 0;       // bit i: stream[i] is running (dma.cpp keeps it)
    bool unitsQuiet = false;           // MoveUnits would move nothing until something changes
    bool boardOpen[kMaxBoardHandles] = {};
    ServiceHandle svc[kMaxServiceHandles];
    int32_t owner[kMaxServices] = {};  // service handle holding the capture, 0 none
    int mainBusy = 0;                  // reads of MAIN status that still show busy
    uint64_t rng = 0;
    std::vector<Fault> faults;
    CallHook callHook = nullptr;    // sim::SetCallHook
    std::vector<ForceRow> forces;
    uint64_t wallStartNs = 0;          // PlatClockNs() at the reset
    // No frame arrives and no fibre goes dark before this time (UINT64_MAX:
    // nothing is pending), so LinkAdvance has nothing to do before it.
    // link.cpp's Depart lowers it; LinkAdvance sets it again after its work.
    uint64_t linkDue = UINT64_MAX;
    std::vector<uint32_t> scratch;     // words of a block leaving an output unit
};

extern Board g_Board;
extern PlatLock g_Lock;

// One library call on its way through the board: its arguments as the
// caller passed them, its handle (the first argument, as the trace names
// it), its cost on the bus, and what the model and a fault answered.
struct Call {
    Call(const rec::CallArgs& a, int32_t h, uint64_t ns, int32_t r) : args(a), handle(h), cost(ns), result(r) {}
    rec::CallArgs args; // for the model, the trace file and the replay
    int32_t handle;     // first argument
    uint64_t cost;      // on the virtual clock (VOK_ctrl: by its code and record, CtrlCost)
    int32_t result;     // the answer when the model does not act
    int32_t trd = -1;
    uint32_t reg = 0;
    uint32_t val = 0;
    bool bad = false;
    const Fault* fault = nullptr; // the fault that answers this call; null none
};

// What answers the library's calls: the model of this folder, or the replay
// of a recording (the board file's replay=). The reset chooses one when the
// library starts (at its first call, or sim::Reset), and every call goes to
// it through Carry (vok.cpp) with the board's lock held. Each backend keeps
// its own state; a null slot has nothing to do.
struct Backend {
    void (*open)();            // the library starts: the backend's state made anew
    void (*close)(bool atEnd); // a reset, or the process's end (atEnd: say how a replay ended)
    int32_t (*call)(Call& c);  // answers one call and sets c.result
};

extern const Backend g_ModelBackend;  // vok.cpp
extern const Backend g_ReplayBackend; // replay.cpp
extern const Backend* g_Backend;      // board.cpp: the one the last reset chose

// board.cpp
void LoadDefaultBoard();           // VOK_init without Reset: the file or the default
void ResetLocked(const BoardDesc& desc);
uint64_t NextRandom();
void Advance();                    // moves the model up to g_Board.now
void AdvanceClock();               // the same after only the clock moved (VOK_ctrl's start)
void MoveUnits();                  // streams and output units: what moves without the clock
uint64_t NextEventTime();          // earliest pending event, UINT64_MAX none
uint64_t PaceDueNs();              // realtime: how long the caller must sleep
void SleepNs(uint64_t ns);         // called without the lock

// units.cpp: register access; bad is set on an access the board refuses.
// The fronts below serve the library; StoreInd is an indirect write to
// plain storage, and ClearFifo what a FIFO reset does to a stream unit.
uint32_t ReadDir(int trd, uint32_t reg, bool peek, bool* bad);
void WriteDir(int trd, uint32_t reg, uint32_t value, bool* bad);
uint32_t ReadInd(int trd, uint32_t reg, bool peek, bool* bad);
void WriteInd(int trd, uint32_t reg, uint32_t value, bool* bad);
void ReadDirBlock(int trd, uint32_t reg, void* buf, uint32_t bytes, bool* bad);
void WriteDirBlock(int trd, uint32_t reg, const void* buf, uint32_t bytes, bool* bad);
uint32_t ApplyForce(int trd, bool direct, uint32_t reg, uint32_t value);
void SetupUnits();
void StoreInd(int trd, uint32_t reg, uint32_t value, bool* bad);
void ClearFifo(Unit& u);

// link.cpp: transceivers and fibre.
void SetupLink();
extern const UnitOps g_XcvrOps;    // the transceiver's registers
bool LinkAdvance(uint64_t t);      // arrivals and darkness up to t; true when any came
void DrainOutputs(uint64_t t);     // closed frames of output units onto the fibre
uint64_t LinkNextEvent();

// dma.cpp: streams of the stream services.
void StreamsOutput();              // memory into output units
void StreamsInput();               // input units into memory
int32_t StreamCtrl(int service, uint32_t code, void* record, uint32_t* traceVal, int32_t* traceTrd);
void StreamFree(int service);
bool OutputStreamRunning();

// replay.cpp: the board of replay=, which answers from a recording
// (g_ReplayBackend); the board file's check of its recording.
bool ReplayCheckFile(const std::string& path, std::string* why);

} // namespace sim::detail

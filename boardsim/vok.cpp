// The vendor library's functions on the simulated board.
//
// Models: initialisation, the list of LIDs and their information records,
// board handles (every VOK_open a new one, up to 256 at a time), the state
// of the programmable logic, the service list, the capture and release of
// services, the register and interrupt commands of "REG0" and the stream
// commands of the stream services, with the bus cost of every call on the
// virtual clock, the faults of sim::InjectFault and the trace: the model's
// backend (g_ModelBackend). With the board file's replay=, the library
// starts with the replay's backend instead, and every call is answered from
// a recording (replay.cpp).
//
// Does not model: display modes, the meaning of VOK_open's and
// VOK_capture's other arguments, services other than "REG0" and the stream
// services (another listed service can be captured but refuses every
// command).
//
// Decided where the library's documents leave it open:
//  - Results: 0 for success, -1 for a bad handle, a missing record or a
//    refused command; register commands answer 0 even when the board
//    ignores the access (the trace marks it "bad").
//  - A stream service captured while another capture holds it gives a new,
//    unusable handle and sets the caller's word to 1; its release frees only
//    that handle. The holder's release or VOK_close frees the capture and
//    the stream's blocks. "REG0" can be captured any number of times and
//    leaves the word alone.
//  - VOK_serviceList and VOK_lidList report the rows they wrote in count.
//  - REG_IRQ_ENABLE answers 1 when the unit exists and the event is not
//    null; one event per unit, the last enable wins.
//  - A call made before VOK_init initialises the library as VOK_init would.
//  - The arguments the program passes as fixed values (VOK_displayMode(0),
//    VOK_init(0, 0), VOK_open(lid, 1, 0), VOK_puState's 256, the lists'
//    n 1 and 32 rows, each capture's n, word and t, every command's n, a
//    register record's 4 bytes, VOK_release's 0) are checked before the
//    call acts: a call that differs answers -1 and prints one line on
//    stderr, "boardsim: <call>: <argument> is <value>, should be <value>".
#include "boardsim/model.h"
#include "boardsim/trace.h"
#include "recording/callargs.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

using namespace sim;
using namespace sim::detail;

namespace {

constexpr int32_t kFail = -1;
constexpr uint32_t kAttrStreamService = kVokAttrStream;

// Holds the board's lock for one library call, and keeps real-time pacing
// after the lock is left.
struct CallScope {
    CallScope()
    {
        PlatLockEnter(&g_Lock);
        if (!g_Board.initialised)
            LoadDefaultBoard();
    }
    ~CallScope()
    {
        // Free pacing (every replay that runs at speed) asks no clock.
        uint64_t due = g_Board.desc.pace == Pace::Realtime ? PaceDueNs() : 0;
        PlatLockLeave(&g_Lock);
        if (due)
            SleepNs(due);
    }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;
};

// The call's start on the clock; moves the clock by its cost.
uint64_t Spend(uint64_t cost)
{
    Board& b = g_Board;
    uint64_t t0 = b.now;
    b.now += cost;
    Advance();
    b.unitsQuiet = false; // the call's own action follows
    return t0;
}

// Spend for VOK_ctrl, which moves the units itself after its access.
uint64_t SpendCtrl(uint64_t cost)
{
    Board& b = g_Board;
    uint64_t t0 = b.now;
    b.now += cost;
    AdvanceClock();
    return t0;
}

// A register access. A read starts nothing (it may take a word or a packet
// out of a unit, which starts no transfer); a write that starts something
// (a control register, an output unit's data, a transceiver's link
// configuration) clears unitsQuiet; the frames it puts on the fibre
// arrive later than now.
bool IsRegAccess(uint32_t code)
{
    return code >= REG_READ_DIR && code <= REG_WRITE_IND;
}

// The fault that answers this call, if any (a copy: the list may change).
bool TakeFault(Fn fn, uint32_t code, Fault* out)
{
    for (Fault& f : g_Board.faults) {
        if (f.fn != fn || (fn == Fn::Ctrl && f.code != 0 && f.code != code) || f.times == 0)
            continue;
        if (f.skip > 0) {
            f.skip--;
            continue;
        }
        if (f.times > 0)
            f.times--;
        *out = f;
        return true;
    }
    return false;
}

bool BoardValid(int32_t board)
{
    int i = board - kBoardHandleBase;
    return i >= 0 && i < kMaxBoardHandles && g_Board.boardOpen[i];
}

ServiceHandle* ServiceOf(int32_t service)
{
    int i = service - kServiceHandleBase;
    if (i < 0 || i >= kMaxServiceHandles || !g_Board.svc[i].used)
        return nullptr;
    return &g_Board.svc[i];
}

bool LidValid(int32_t lid) { return g_Board.up && lid >= 1 && lid <= g_Board.desc.boards; }

bool IsStreamService(int service)
{
    return (g_Board.desc.services[service].attributes & kAttrStreamService) != 0;
}

// Every register access asks, so the four characters are compared in place
// (a fixed-length memcmp the compiler inlines).
bool IsRegService(int service)
{
    const std::string& name = g_Board.desc.services[service].name;
    return name.size() == 4 && std::memcmp(name.data(), "REG0", 4) == 0;
}

// Frees one service handle; the holder of a stream capture frees it too.
void ReleaseHandle(int32_t service)
{
    Board& b = g_Board;
    ServiceHandle* h = ServiceOf(service);
    if (h->service >= 0 && b.owner[h->service] == service) {
        b.owner[h->service] = 0;
        StreamFree(h->service);
    }
    *h = ServiceHandle{};
}

// Captures the named service on the board: a new service handle, or -1.
// The caller's word tells a stream capture's holder (0) from a later one (1).
int32_t CaptureService(int32_t board, int32_t* word, const char* name)
{
    Board& bd = g_Board;
    int service = -1;
    if (name && BoardValid(board))
        for (size_t i = 0; i < bd.desc.services.size(); i++)
            if (std::strncmp(bd.desc.services[i].name.c_str(), name, 16) == 0) {
                service = static_cast<int>(i);
                break;
            }
    int slot = -1;
    if (service >= 0)
        for (int i = 0; i < kMaxServiceHandles; i++)
            if (!bd.svc[i].used) {
                slot = i;
                break;
            }
    if (slot < 0)
        return kFail;
    ServiceHandle& h = bd.svc[slot];
    h.used = true;
    h.board = board;
    h.service = service;
    h.usable = true;
    int32_t r = kServiceHandleBase + slot;
    if (IsStreamService(service)) {
        if (bd.owner[service] == 0) {
            bd.owner[service] = r;
            if (word)
                *word = 0;
        } else {
            h.usable = false;
            if (word)
                *word = 1;
        }
    }
    return r;
}

uint64_t CtrlCost(uint32_t code, const void* record)
{
    if (code == REG_READ_DIR_BLOCK || code == REG_WRITE_DIR_BLOCK) {
        const RegRequest* r = static_cast<const RegRequest*>(record);
        uint64_t words = r ? r->bytes / 4 : 0;
        return kCostRegister + (words > 1 ? (words - 1) * kCostBlockWord : 0);
    }
    if (code >= REG_READ_DIR && code <= REG_IRQ_DISABLE)
        return kCostRegister;
    return kCostStream;
}

int32_t RegCtrl(uint32_t code, void* record, int32_t* trd, uint32_t* reg, uint32_t* val, bool* bad)
{
    if (!record) {
        *bad = true;
        return kFail;
    }
    Board& b = g_Board;
    if (code == REG_IRQ_ENABLE || code == REG_IRQ_DISABLE) {
        VokIrqRequest* q = static_cast<VokIrqRequest*>(record);
        *trd = static_cast<int32_t>(q->trd);
        *val = q->param1;
        if (q->trd >= static_cast<uint32_t>(kUnits) || b.unit[q->trd].kind == Kind::None) {
            *bad = true;
            return 0;
        }
        if (code == REG_IRQ_DISABLE) {
            b.unit[q->trd].irqEvent = nullptr;
            return 0;
        }
        if (!q->event) {
            *bad = true;
            return 0;
        }
        b.unit[q->trd].irqEvent = q->event;
        return 1;
    }
    RegRequest* r = static_cast<RegRequest*>(record);
    *trd = static_cast<int32_t>(r->trd);
    *reg = r->reg;
    int t = r->trd < static_cast<uint32_t>(kUnits) ? static_cast<int>(r->trd) : kUnits;
    bool forced = !b.forces.empty();
    switch (code) {
    case REG_READ_DIR:
        r->val = ReadDir(t, r->reg, false, bad);
        if (forced)
            r->val = ApplyForce(t, true, r->reg, r->val);
        *val = r->val;
        break;
    case REG_READ_IND:
        r->val = ReadInd(t, r->reg, false, bad);
        if (forced)
            r->val = ApplyForce(t, false, r->reg, r->val);
        *val = r->val;
        break;
    case REG_WRITE_DIR:
        WriteDir(t, r->reg, r->val, bad);
        *val = r->val;
        break;
    case REG_WRITE_IND:
        WriteInd(t, r->reg, r->val, bad);
        *val = r->val;
        break;
    case REG_READ_DIR_BLOCK:
        ReadDirBlock(t, r->reg, r->buf, r->bytes, bad);
        *val = r->bytes;
        break;
    case REG_WRITE_DIR_BLOCK:
        WriteDirBlock(t, r->reg, r->buf, r->bytes, bad);
        *val = r->bytes;
        break;
    default:
        *bad = true;
        return kFail;
    }
    if (t >= kUnits)
        return kFail;
    return 0;
}

// The values the program passes where a call has a fixed argument, checked
// as a library that depends on them would: a call that differs is refused
// (-1) with one line on stderr that names the call, the argument, its value
// and what it should be. The n of a stream command tells the library how
// the stream is run: a stream of library blocks (STREAM_ALLOC kind 0) is
// allocated, started and stopped with n 1, a one-pass stream over the
// caller's buffer (kind 2) with n 0; STREAM_STATE's n is its in-word (1
// from the worker, else 0); every other command has n 0.
class AsMade {
public:
    explicit AsMade(const rec::CallArgs& a) : a_(a) {}

    // False (and the line on stderr) when an argument differs.
    bool Check();

private:
    bool Want(const char* arg, int64_t got, int64_t want)
    {
        if (got == want)
            return true;
        std::fprintf(stderr, "boardsim: %s: %s is %" PRId64 ", should be %" PRId64 "\n", Call().c_str(), arg,
                     got, want);
        return false;
    }
    std::string Call() const;
    bool Ctrl();
    bool StreamN(const ServiceHandle* h);

    const rec::CallArgs& a_;
};

std::string AsMade::Call() const
{
    std::string call = FnName(a_.fn);
    if (a_.fn != Fn::Ctrl)
        return call;
    static const struct {
        uint32_t code;
        const char* name;
    } kCodes[] = {
        {REG_READ_DIR, "REG_READ_DIR"},       {REG_READ_DIR_BLOCK, "REG_READ_DIR_BLOCK"},
        {REG_READ_IND, "REG_READ_IND"},       {REG_WRITE_DIR, "REG_WRITE_DIR"},
        {REG_WRITE_DIR_BLOCK, "REG_WRITE_DIR_BLOCK"}, {REG_WRITE_IND, "REG_WRITE_IND"},
        {REG_IRQ_ENABLE, "REG_IRQ_ENABLE"},   {REG_IRQ_DISABLE, "REG_IRQ_DISABLE"},
        {STREAM_ALLOC, "STREAM_ALLOC"},       {STREAM_FREE, "STREAM_FREE"},
        {STREAM_START, "STREAM_START"},       {STREAM_STOP, "STREAM_STOP"},
        {STREAM_STATE, "STREAM_STATE"},       {STREAM_WAIT_END, "STREAM_WAIT_END"},
        {STREAM_SET_SOURCE, "STREAM_SET_SOURCE"},
    };
    for (const auto& c : kCodes)
        if (c.code == a_.code)
            return call + " " + c.name;
    char hex[16];
    std::snprintf(hex, sizeof hex, " 0x%" PRIx32, a_.code);
    return call + hex;
}

bool AsMade::Check()
{
    switch (a_.fn) {
    case Fn::DisplayMode:
        return Want("mode", a_.a, 0);
    case Fn::Init:
        return Want("argument 1", a_.a, 0) && Want("argument 2", a_.b, 0);
    case Fn::LidList:
        return Want("max", a_.a, 32);
    case Fn::Open:
        return Want("argument 2", a_.a, 1) && Want("argument 3", a_.b, 0);
    case Fn::PuState:
        return Want("what", a_.a, kVokPuLogic);
    case Fn::ServiceList:
        return Want("n", a_.n, 1) && Want("max", a_.a, 32);
    case Fn::Capture: {
        // "REG0" and the stream services each have their n, word and t; a
        // name the board does not list fails in the capture itself.
        const int32_t* word = static_cast<const int32_t*>(a_.p);
        const bool reg = a_.name && std::strncmp(a_.name, "REG0", sizeof "REG0") == 0;
        if (!reg && !(a_.name && BoardValid(a_.h)))
            return true;
        bool stream = false;
        for (const ServiceDesc& d : g_Board.desc.services)
            if (!reg && std::strncmp(d.name.c_str(), a_.name, 16) == 0)
                stream = (d.attributes & kAttrStreamService) != 0;
        if (!reg && !stream)
            return true;
        return Want("n", a_.n, reg ? 0 : 1) && Want("word", word ? *word : -1, reg ? 1 : 0) &&
               Want("t", a_.a, reg ? 10 : 0);
    }
    case Fn::Ctrl:
        return Ctrl();
    case Fn::Release:
        return Want("n", a_.n, 0);
    default:
        return true;
    }
}

bool AsMade::Ctrl()
{
    const uint32_t code = a_.code;
    if (code >= REG_READ_DIR && code <= REG_IRQ_DISABLE) {
        if (!Want("n", a_.n, 0))
            return false;
        // One register is a record of 4 bytes.
        const RegRequest* r = static_cast<const RegRequest*>(a_.p);
        if (r && (code == REG_READ_DIR || code == REG_READ_IND || code == REG_WRITE_DIR || code == REG_WRITE_IND))
            return Want("bytes", r->bytes, 4);
        return true;
    }
    const ServiceHandle* h = ServiceOf(a_.h);
    if (!h || !IsStreamService(h->service) || !h->usable)
        return true;
    return StreamN(h);
}

bool AsMade::StreamN(const ServiceHandle* h)
{
    const Stream& s = g_Board.stream[h->service];
    switch (a_.code) {
    case STREAM_ALLOC: {
        const VokStreamAlloc* r = static_cast<const VokStreamAlloc*>(a_.p);
        if (!r)
            return true;
        if (r->kind == kVokKindLibraryBlocks)
            return Want("n", a_.n, 1);
        if (r->kind == kVokKindUserBlocks)
            return Want("n", a_.n, 0) && Want("blocks", r->blocks, 1);
        return Want("kind", r->kind, kVokKindUserBlocks);
    }
    case STREAM_START:
    case STREAM_STOP:
        // n 1 may start or stop any stream; n 0 only one over the caller's
        // buffer.
        if (a_.n == 1 || (a_.n == 0 && !(s.allocated && s.kind == kVokKindLibraryBlocks)))
            return true;
        return Want("n", a_.n, 1);
    case STREAM_STATE: {
        const VokStreamState* r = static_cast<const VokStreamState*>(a_.p);
        if (!r)
            return true;
        if (r->worker > 1)
            return Want("in-word", r->worker, 0);
        return Want("n", a_.n, r->worker);
    }
    default:
        return Want("n", a_.n, 0);
    }
}

// What the model does for each function (act), and what it answers after
// the act and a fault (answer): each reads the call's arguments from
// c.args. A call that the model refuses sets bad and the result kFail.
void Refuse(Call& k)
{
    k.bad = true;
    k.result = kFail;
}

// VOK_init: the library is up or not whether or not a fault stands in.
void InitAnswer(Call& k) { k.result = g_Board.up ? 0 : kFail; }

void LidListAct(Call& k)
{
    int32_t* list = static_cast<int32_t*>(k.args.p);
    const int32_t max = k.args.a;
    if (!k.args.count || (max > 0 && !list))
        return Refuse(k);
    int n = g_Board.up ? g_Board.desc.boards : 0;
    if (n > max)
        n = max > 0 ? max : 0;
    for (int i = 0; i < n; i++)
        list[i] = i + 1;
    *k.args.count = n;
}

// The list calls: a fault's count, and the count traced.
void CountAnswer(Call& k)
{
    int32_t* count = k.args.count;
    if (k.fault && k.fault->setCount && count)
        *count = k.fault->count;
    k.val = count ? static_cast<uint32_t>(*count) : 0;
}

void GetInfoAct(Call& k)
{
    const int32_t lid = k.args.h;
    void* info = k.args.p;
    if (!info || !LidValid(lid))
        return Refuse(k);
    uint32_t number = g_Board.desc.boardNumber + static_cast<uint32_t>(lid - 1);
    std::memset(info, 0, kVokInfoBytes);
    std::memcpy(static_cast<uint8_t*>(info) + kVokInfoBoardNumberOffset, &number, 4);
    k.val = number;
}

void OpenAct(Call& k)
{
    if (LidValid(k.args.h)) {
        for (int i = 0; i < kMaxBoardHandles; i++) {
            if (!g_Board.boardOpen[i]) {
                g_Board.boardOpen[i] = true;
                k.result = kBoardHandleBase + i;
                break;
            }
        }
    }
    k.bad = k.result < 0;
}

void PuStateAct(Call& k)
{
    int32_t* state = static_cast<int32_t*>(k.args.p);
    if (!state || !BoardValid(k.args.h))
        return Refuse(k);
    *state = k.args.a == kVokPuLogic && g_Board.desc.fpgaLoaded ? kVokPuLoaded : 0;
}

void PuStateAnswer(Call& k)
{
    int32_t* state = static_cast<int32_t*>(k.args.p);
    if (k.fault && k.fault->setLoaded && state)
        *state = k.fault->loaded;
    k.val = state ? static_cast<uint32_t>(*state) : 0;
}

void ServiceListAct(Call& k)
{
    const Board& bd = g_Board;
    ServiceEntry* list = static_cast<ServiceEntry*>(k.args.p);
    const int32_t max = k.args.a;
    if (!k.args.count || !BoardValid(k.args.h) || (max > 0 && !list))
        return Refuse(k);
    int rows = static_cast<int>(bd.desc.services.size());
    if (rows > max)
        rows = max > 0 ? max : 0;
    for (int i = 0; i < rows; i++) {
        std::memset(list[i].name, 0, sizeof list[i].name);
        std::strncpy(list[i].name, bd.desc.services[i].name.c_str(), sizeof list[i].name - 1);
        list[i].attributes = bd.desc.services[i].attributes;
    }
    *k.args.count = rows;
}

void CaptureAct(Call& k)
{
    k.result = CaptureService(k.args.h, static_cast<int32_t*>(k.args.p), k.args.name);
    k.bad = k.result < 0;
}

void CaptureAnswer(Call& k)
{
    int32_t* word = static_cast<int32_t*>(k.args.p);
    if (k.fault && k.fault->setWord && word)
        *word = k.fault->word;
    k.val = word ? static_cast<uint32_t>(*word) : 0;
}

// A bad handle and a code its service does not serve answer alike.
void CtrlAct(Call& k)
{
    const uint32_t code = k.args.code;
    ServiceHandle* h = ServiceOf(k.args.h);
    if (!h)
        return Refuse(k);
    if (code >= REG_READ_DIR && code <= REG_IRQ_DISABLE) {
        if (!IsRegService(h->service))
            return Refuse(k);
        k.result = RegCtrl(code, k.args.p, &k.trd, &k.reg, &k.val, &k.bad);
    } else if (IsStreamService(h->service) && h->usable) {
        k.result = StreamCtrl(h->service, code, k.args.p, &k.val, &k.trd);
        k.bad = k.result == kFail;
    } else {
        Refuse(k);
    }
}

void CtrlAnswer(Call& k)
{
    if (k.fault && k.fault->setState && k.args.code == STREAM_STATE && k.args.p)
        static_cast<VokStreamState*>(k.args.p)->state = k.fault->state;
}

void ReleaseAct(Call& k)
{
    if (!ServiceOf(k.args.h))
        return Refuse(k);
    ReleaseHandle(k.args.h);
}

void CloseAct(Call& k)
{
    Board& bd = g_Board;
    const int32_t board = k.args.h;
    if (!BoardValid(board))
        return Refuse(k);
    for (int i = 0; i < kMaxServiceHandles; i++)
        if (bd.svc[i].used && bd.svc[i].board == board)
            ReleaseHandle(kServiceHandleBase + i);
    bd.boardOpen[board - kBoardHandleBase] = false;
}

struct ModelFn {
    void (*act)(Call& k);    // null: the model does nothing
    void (*answer)(Call& k); // null: nothing answered beyond the act
};

// The model's act and answer of each function, in the order of sim::Fn.
const ModelFn g_ModelFns[] = {
    {nullptr, nullptr},              /* DisplayMode */
    {nullptr, InitAnswer},           /* Init */
    {LidListAct, CountAnswer},       /* LidList */
    {GetInfoAct, nullptr},           /* GetInfo */
    {OpenAct, nullptr},              /* Open */
    {PuStateAct, PuStateAnswer},     /* PuState */
    {ServiceListAct, CountAnswer},   /* ServiceList */
    {CaptureAct, CaptureAnswer},     /* Capture */
    {CtrlAct, CtrlAnswer},           /* Ctrl */
    {ReleaseAct, nullptr},           /* Release */
    {CloseAct, nullptr},             /* Close */
};
static_assert(sizeof g_ModelFns / sizeof g_ModelFns[0] == static_cast<size_t>(Fn::Close) + 1, "one row per function");

// Carries a call through the model, in this order: the bus cost on the
// clock, the check of the fixed arguments (a call that differs is refused
// and goes no further than the trace), the fault countdown, the model's act
// (unless the fault stands in for it), what a register access started, the
// answer (which lays a fault's words over what the act filled in and sets
// the traced value), the fault's result, and the trace.
int32_t ModelCall(Call& c)
{
    Board& b = g_Board;
    const Fn fn = c.args.fn;
    const uint32_t code = c.args.code;
    uint64_t t0 = fn == Fn::Ctrl ? SpendCtrl(CtrlCost(code, c.args.p)) : Spend(c.cost);
    // The trace file's line of the call, made in the trace's own (its
    // lists keep their room from call to call); null without a trace file.
    rec::Line* line = g_Trace.file ? &g_Trace.line : nullptr;
    if (line) {
        line->Clear();
        rec::DescribeIn(c.args, g_Trace.book, line);
    }
    if (AsMade(c.args).Check()) {
        const ModelFn& m = g_ModelFns[static_cast<int>(fn)];
        Fault fault;
        if (!b.faults.empty() && TakeFault(fn, code, &fault))
            c.fault = &fault;
        if (!c.fault || !c.fault->skipModel) {
            if (b.callHook)
                b.callHook(fn, code, fn == Fn::Ctrl ? c.args.p : nullptr);
            if (m.act)
                m.act(c);
        }
        // What the access started (a frame written, a stream started) moves
        // now; with the units still quiet after a register access nothing can.
        if (fn == Fn::Ctrl && (!IsRegAccess(code) || !b.unitsQuiet))
            Advance();
        if (m.answer)
            m.answer(c);
        if (c.fault && c.fault->setResult)
            c.result = c.fault->result;
    } else {
        c.bad = true;
        c.result = kFail;
    }
    if (g_Trace.on)
        TraceCall(fn, code, c.trd, c.reg, c.val, c.result, c.handle, t0, c.bad);
    if (line) {
        line->timeNs = t0;
        rec::DescribeOut(c.args, c.result, &g_Trace.book, line);
        TraceLine(*line);
    }
    return c.result;
}

// Every library call passes here: the board's lock (and real-time pacing
// after it), then the backend that the library's start chose.
int32_t Carry(Call& c)
{
    CallScope cs;
    return g_Backend->call(c);
}

} // namespace

namespace sim::detail {

const Backend g_ModelBackend = {
    nullptr,   /* open: the reset sets the model up */
    nullptr,   /* close */
    ModelCall, /* call */
};

} // namespace sim::detail

extern "C" {

VOK_API int32_t VOK_CALL VOK_displayMode(int32_t mode)
{
    Call c(rec::DisplayModeArgs(mode), mode, kCostRegister, 0);
    c.val = static_cast<uint32_t>(mode);
    return Carry(c);
}

VOK_API int32_t VOK_CALL VOK_init(int32_t a, int32_t b)
{
    Call c(rec::InitArgs(a, b), a, kCostBoardCall, 0);
    return Carry(c);
}

VOK_API int32_t VOK_CALL VOK_lidList(int32_t* list, int32_t max, int32_t* count)
{
    Call c(rec::LidListArgs(list, max, count), max, kCostBoardCall, 0);
    return Carry(c);
}

VOK_API int32_t VOK_CALL VOK_getInfo(int32_t lid, void* info)
{
    Call c(rec::GetInfoArgs(lid, info), lid, kCostBoardCall, 0);
    return Carry(c);
}

VOK_API int32_t VOK_CALL VOK_open(int32_t lid, int32_t a, int32_t b)
{
    Call c(rec::OpenArgs(lid, a, b), lid, kCostBoardCall, kFail);
    return Carry(c);
}

VOK_API int32_t VOK_CALL VOK_puState(int32_t board, int32_t what, int32_t* state)
{
    Call c(rec::PuStateArgs(board, what, state), board, kCostRegister, 0);
    c.reg = static_cast<uint32_t>(what);
    return Carry(c);
}

VOK_API int32_t VOK_CALL VOK_serviceList(int32_t board, int32_t n, ServiceEntry* list, int32_t max,
                                         int32_t* count)
{
    Call c(rec::ServiceListArgs(board, n, list, max, count), board, kCostBoardCall, 0);
    return Carry(c);
}

VOK_API int32_t VOK_CALL VOK_capture(int32_t board, int32_t n, int32_t* word, const char* name, int32_t t)
{
    // A fault that stands in for the model answers 0 unless it sets a result.
    Call c(rec::CaptureArgs(board, n, word, name, t), board, kCostBoardCall, 0);
    return Carry(c);
}

VOK_API int32_t VOK_CALL VOK_ctrl(int32_t service, int32_t n, uint32_t code, void* record)
{
    Call c(rec::CtrlArgs(service, n, code, record), service, 0, 0);
    return Carry(c);
}

VOK_API int32_t VOK_CALL VOK_release(int32_t service, int32_t n)
{
    Call c(rec::ReleaseArgs(service, n), service, kCostBoardCall, 0);
    return Carry(c);
}

VOK_API int32_t VOK_CALL VOK_close(int32_t board)
{
    Call c(rec::CloseArgs(board), board, kCostBoardCall, 0);
    return Carry(c);
}

} // extern "C"

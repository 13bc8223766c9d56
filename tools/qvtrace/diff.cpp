// qvtrace diff (diff.h).
//
// Two recordings (a bench recording and one of the same test on the
// simulated board, or any two runs) are compared call for call, ignoring
// the times and the handle numbers (the handles passed in, and those that
// VOK_open and VOK_capture return). The first difference is printed with
// both line numbers and the transaction it falls in (the packet, the FIFO
// block, the link command, with the word where it is one), then a summary
// of the registers whose accesses differ (unit, register, how many calls on
// each side, the first values that differ), and the total time of each
// recording.
#include "tools/qvtrace/diff.h"

#include "board/vok.h"
#include "platform/handover.h"
#include "platform/thread.h"
#include "tools/qvtrace/decode.h"
#include "tools/qvtrace/source.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <system_error>
#include <type_traits>
#include <deque>
#include <map>
#include <tuple>

namespace qvtrace {

namespace {

using RegKey = std::tuple<int32_t, uint32_t, uint32_t>; // unit, register, code

bool IsRegCode(uint32_t code)
{
    return code == REG_READ_DIR || code == REG_READ_DIR_BLOCK || code == REG_READ_IND || code == REG_WRITE_DIR ||
           code == REG_WRITE_DIR_BLOCK || code == REG_WRITE_IND;
}

bool IsWrite(uint32_t code) { return code == REG_WRITE_DIR || code == REG_WRITE_DIR_BLOCK || code == REG_WRITE_IND; }

const char* CodeName(uint32_t code)
{
    switch (code) {
    case REG_READ_DIR:
        return "read";
    case REG_READ_DIR_BLOCK:
        return "block read";
    case REG_READ_IND:
        return "indirect read";
    case REG_WRITE_DIR:
        return "write";
    case REG_WRITE_DIR_BLOCK:
        return "block write";
    default:
        return "indirect write";
    }
}

// A list of words as a line writes it: lower-case hexadecimal, comma
// separated ("-" stands for an empty one where it is printed).
std::string WordsText(const std::vector<uint32_t>& words)
{
    std::string s;
    char b[12];
    for (size_t i = 0; i < words.size(); i++) {
        std::snprintf(b, sizeof b, i ? ",%x" : "%x", static_cast<unsigned>(words[i]));
        s += b;
    }
    return s;
}

// Whether the result is a handle, compared as "*": a board that VOK_open or
// a service that VOK_capture handed back.
bool ResultIsHandle(const sim::rec::Line& l)
{
    return (l.fn == sim::Fn::Open || l.fn == sim::Fn::Capture) && l.result > 0;
}

// Whether two lists of words are the same: most are one word or none.
bool SameWords(std::span<const uint32_t> a, std::span<const uint32_t> b)
{
    const size_t n = a.size();
    if (n != b.size())
        return false;
    if (n == 1)
        return a[0] == b[0];
    return n == 0 || std::memcmp(a.data(), b.data(), n * sizeof(uint32_t)) == 0;
}

// Whether two calls are the same call: every field but the time and the
// handles (h, and a result that is a handle).
bool SameCall(const sim::rec::Line& a, const sim::rec::Line& b)
{
    if (a.fn != b.fn || a.code != b.code || a.n != b.n || a.trd != b.trd || a.reg != b.reg)
        return false;
    const bool ha = ResultIsHandle(a);
    if (ha != ResultIsHandle(b) || (!ha && a.result != b.result))
        return false;
    return SameWords(a.wr, b.wr) && SameWords(a.out, b.out) && SameWords(a.in, b.in) && SameWords(a.st, b.st) &&
           a.name == b.name &&
           a.dout == b.dout && a.din == b.din && a.rows == b.rows;
}

using Words = std::span<const uint32_t>;

// The values of one register's accesses on both sides, compared in order
// as they come; only the values one side is ahead by are kept.
struct Register {
    uint64_t count[2] = {0, 0};
    std::deque<std::vector<uint32_t>> ahead[2];
    bool differs = false;
    uint64_t firstAt = 0;
    std::vector<uint32_t> firstA, firstB;

    void Compare(Words a, Words b, uint64_t at)
    {
        if (!differs && !SameWords(a, b)) {
            differs = true;
            firstAt = at;
            firstA.assign(a.begin(), a.end());
            firstB.assign(b.begin(), b.end());
        }
    }
    void Add(int side, Words value)
    {
        count[side]++;
        std::deque<std::vector<uint32_t>>& other = ahead[1 - side];
        if (!other.empty()) {
            const std::vector<uint32_t> v = std::move(other.front());
            other.pop_front();
            Compare(side == 0 ? value : Words(v), side == 0 ? Words(v) : value, count[side]);
        } else {
            ahead[side].emplace_back(value.begin(), value.end());
        }
    }
    // An access on each side, A's first: as Add(0, a) and then Add(1, b),
    // without keeping a when neither side is ahead.
    void Pair(Words a, Words b)
    {
        if (!ahead[0].empty() || !ahead[1].empty()) {
            Add(0, a);
            Add(1, b);
            return;
        }
        count[0]++;
        count[1]++;
        Compare(a, b, count[1]);
    }
    // An access of a side whose other side's recording has ended: paired
    // with what the other was ahead by while it was, else only counted
    // once the side is ahead (of the values it is ahead by only the first
    // is printed, and nothing comes to compare the rest with).
    void Tail(int side, Words value)
    {
        if (ahead[1 - side].empty() && !ahead[side].empty())
            count[side]++;
        else
            Add(side, value);
    }
    bool Differs() const { return differs || count[0] != count[1]; }
};

// The registers by unit, register and code; the one a side named last is
// found again without a search (most calls go on with the register before).
class Registers {
public:
    Register& Of(int side, int32_t trd, uint32_t reg, uint32_t code)
    {
        const RegKey& k = lastKey_[side];
        if (!last_[side] || std::get<0>(k) != trd || std::get<1>(k) != reg || std::get<2>(k) != code) {
            lastKey_[side] = RegKey{trd, reg, code};
            last_[side] = &regs_[lastKey_[side]];
        }
        return *last_[side];
    }
    const std::map<RegKey, Register>& All() const { return regs_; }

private:
    std::map<RegKey, Register> regs_;
    Register* last_[2] = {nullptr, nullptr};
    RegKey lastKey_[2];
};

// Takes the transactions and drops them: the decoder is fed only for where
// the first difference falls.
class Drop final : public sim::rec::TxnSink {
public:
    void Take(const sim::rec::Txn&) override {}
};

// A call as far as two calls are compared: every field of a call that
// passes no list but one word written or read (most calls), its result as
// 0 where it is a handle, and the word that varies from call to call of a
// stretch (below) as 0. Any other call is kept whole beside it. Compared
// as bytes: it has no padding.
struct Call {
    uint32_t code = 0;
    uint32_t reg = 0;
    int32_t n = 0;
    int32_t trd = -1;
    int32_t result = 0;
    uint32_t wr = 0;      // the word written, when wrN is 1
    uint32_t out = 0;     // the word read, when outN is 1
    uint8_t fn = 0;       // the function (sim::Fn)
    uint8_t wrN = 0;
    uint8_t outN = 0;
    uint8_t flags = 0;    // kWhole, kHandle, kVaryWr, kVaryOut
};
static_assert(sizeof(Call) == 32 && std::has_unique_object_representations_v<Call>);
constexpr uint8_t kWhole = 1;   // the call is kept whole: its words are there
constexpr uint8_t kHandle = 2;  // the result is a handle
constexpr uint8_t kVaryWr = 4;  // writes one word and reads none: the word written varies
constexpr uint8_t kVaryOut = 8; // reads one word and writes none: the word read varies

bool SameKey(const Call& a, const Call& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Calls one after the other on one line of a file that are the same call
// but for the word that varies (a packet's words through the data port, a
// poll of a status register), at one step of time: handed on as the call
// once, each call's word, and the first call's time and the step.
struct Stretch {
    Call key;
    uint32_t first = 0;   // Batch::word[first]: of its first call
    uint32_t count = 0;   // its calls
    uint64_t timeNs = 0;  // of its first call
    uint64_t stepNs = 0;  // from each call to the next
    uint32_t fed = 0;     // its first calls the side's decoder has taken
    uint64_t line = 0;    // the file's line that holds them
    int32_t h = 0;
    int32_t result = 0;   // as the calls returned it (a handle too)
    uint32_t whole = 0;   // kWhole: the call in Batch::whole (a stretch of one call)
};

// Whether call l, on line `line` of the file and dt after the call before,
// goes on stretch st: the same call but for the word that varies, at the
// stretch's step of time (field by field: most calls of a recording do).
bool Goes(const Stretch& st, const sim::rec::Line& l, uint64_t line, uint64_t dt)
{
    const Call& k = st.key;
    if (st.line != line || (st.count > 1 && dt != st.stepNs) || (k.flags & kWhole) ||
        st.h != l.h || st.result != l.result || k.code != l.code || k.reg != l.reg || k.n != l.n || k.trd != l.trd ||
        k.fn != static_cast<uint8_t>(l.fn) || l.wr.size() != k.wrN || l.out.size() != k.outN || !l.in.empty() ||
        !l.name.empty() || !l.dout.empty() || !l.rows.empty() || !l.st.empty() || !l.din.empty())
        return false;
    // Both words are the stretch's where neither varies.
    return (k.flags & (kVaryWr | kVaryOut)) || ((!k.wrN || l.wr[0] == k.wr) && (!k.outN || l.out[0] == k.out));
}

// Where a side stands in its batch: call j of stretch s.
struct Pos {
    size_t s = 0;
    uint32_t j = 0;
};

constexpr size_t kBatchCalls = 65536;
constexpr size_t kBatches = 4;   // in the ring of each side

// The calls of a side from its thread to the comparing one, a batch at a
// time: the side's decoder as it stood before the batch's first call (so
// that where a difference falls can be said), the batch's calls as
// stretches, and after the last one how the recording ended. The storage
// is kept from batch to batch.
struct Batch {
    sim::rec::Decoder before;
    std::vector<Stretch> stretches;
    size_t count = 0;    // stretches filled
    std::vector<uint32_t> word = std::vector<uint32_t>(kBatchCalls); // each call's word that varies
    size_t calls = 0;
    std::vector<sim::rec::Line> whole;
    size_t wholeCount = 0;
    bool last = false;   // the recording ends after this batch: got says how
    int got = 0;         // 0 the end, -1 an error (the error line in error)
};

// Call j of stretch st, as compared.
Call CallOf(const Batch& b, const Stretch& st, uint32_t j)
{
    Call c = st.key;
    if (c.flags & kVaryWr)
        c.wr = b.word[st.first + j];
    else if (c.flags & kVaryOut)
        c.out = b.word[st.first + j];
    return c;
}

// The call at p of batch b as a line: its whole copy, or made in *scratch.
const sim::rec::Line& LineOf(const Batch& b, Pos p, sim::rec::Line* scratch)
{
    const Stretch& st = b.stretches[p.s];
    if (st.key.flags & kWhole)
        return b.whole[st.whole];
    const Call c = CallOf(b, st, p.j);
    sim::rec::Line& l = *scratch;
    l.Clear();
    l.timeNs = st.timeNs + st.stepNs * p.j;
    l.fn = static_cast<sim::Fn>(c.fn);
    l.code = c.code;
    l.reg = c.reg;
    l.n = c.n;
    l.h = st.h;
    l.trd = c.trd;
    l.result = st.result;
    if (c.wrN)
        l.wr.assign(1, c.wr);
    if (c.outN)
        l.out.assign(1, c.out);
    return l;
}

// *l, a call of stretch st made by LineOf, made its call j: its time and
// its word are all that differ.
void MoveTo(const Batch& b, const Stretch& st, uint32_t j, sim::rec::Line* l)
{
    l->timeNs = st.timeNs + st.stepNs * j;
    if (st.key.flags & kVaryWr)
        l->wr[0] = b.word[st.first + j];
    else if (st.key.flags & kVaryOut)
        l->out[0] = b.word[st.first + j];
}

// Feeds dec the calls of stretch s of batch b from call j on, up to call
// `to` (not included): the further words of a packet at once.
void FeedStretch(const Batch& b, size_t s, uint32_t j, uint32_t to, sim::rec::Decoder* dec, sim::rec::TxnSink* sink)
{
    if (j >= to)
        return;
    const Stretch& st = b.stretches[s];
    sim::rec::Line scratch;
    const sim::rec::Line* l = &LineOf(b, Pos{s, j}, &scratch);
    for (;;) {
        uint32_t next = j + 1;
        if (dec->Word(*l))
            next += static_cast<uint32_t>(dec->Words(*l, &b.word[st.first + next], to - next));
        else
            dec->Feed(*l, st.line, sink);
        if (next >= to)
            return;
        // A stretch of more than one call is never kept whole: scratch is its line.
        j = next;
        MoveTo(b, st, j, &scratch);
    }
}

// One recording read, decoded and handed on by a thread of its own.
struct Side {
    Source src;
    sim::rec::Decoder dec;
    Drop drop;
    Batch ring[kBatches];
    PlatHandover handover{kBatches};
    PlatThread thread = nullptr;
    uint64_t filled = 0;           // batches filled where there is no thread
    // The thread's own, read once it has handed on its last batch.
    uint64_t calls = 0;
    uint64_t t0 = 0, t1 = 0;
    static constexpr size_t kTake = 4096;
    uint64_t times[kTake] = {};    // of the calls taken at once
    std::string error;
    bool cut = false;
    uint64_t cutAfter = 0;

    Side() = default;
    ~Side() { Stop(); }
    Side(const Side&) = delete;
    Side& operator=(const Side&) = delete;

    static void Main(void* arg) { static_cast<Side*>(arg)->Read(); }
    // Starts the thread; false when it cannot be made (then the comparing
    // thread fills each batch as it takes it).
    bool Start()
    {
        if (handover.Open())
            thread = PlatThreadCreate(Main, this);
        return thread != nullptr;
    }
    void Stop()
    {
        handover.Stop();
        PlatThreadJoin(thread);
        thread = nullptr;
    }
    // The thread: every call into the batches, in order.
    void Read()
    {
        for (;;) {
            const int64_t at = handover.Free();
            if (at < 0)
                return;
            const bool more = Fill(&ring[at]);
            handover.Fed();
            if (!more)
                return;
        }
    }
    // Fills the next batch; false after the last.
    bool Fill(Batch* b)
    {
        b->before = dec;
        b->count = 0;
        b->calls = 0;
        b->wholeCount = 0;
        b->last = false;
        const sim::rec::Line* l = nullptr;
        uint64_t last = 0; // the time of the call before
        while (b->calls < kBatchCalls) {
            const int got = src.Next(&l);
            if (got != 1 || !l) { // a call comes with its line
                b->last = true;
                b->got = got;
                error = src.Error();
                cut = src.Cut();
                cutAfter = src.CutAfter();
                break;
            }
            const uint64_t line = src.Number();
            if (calls++ == 0)
                t0 = l->timeNs;
            t1 = l->timeNs;
            const uint64_t dt = l->timeNs - last;
            last = l->timeNs;
            if (b->count && Goes(b->stretches[b->count - 1], *l, line, dt)) {
                // On the stretch: the decoder takes it with the stretch's others.
                Stretch& st = b->stretches[b->count - 1];
                const size_t i = b->calls++;
                b->word[i] = st.key.flags & kVaryWr ? l->wr[0] : st.key.flags & kVaryOut ? l->out[0] : 0;
                st.stepNs = dt;
                st.count++;
                Repeats(b, line, &last);
                continue;
            }
            Call c;
            c.fn = static_cast<uint8_t>(l->fn);
            c.code = l->code;
            c.reg = l->reg;
            c.n = l->n;
            c.trd = l->trd;
            const bool handle = (l->fn == sim::Fn::Open || l->fn == sim::Fn::Capture) && l->result > 0;
            c.result = handle ? 0 : l->result;
            c.flags = handle ? kHandle : 0;
            uint32_t word = 0;
            const bool whole = l->wr.size() > 1 || l->out.size() > 1 || !l->in.empty() || !l->name.empty() ||
                               !l->dout.empty() || !l->rows.empty() || !l->st.empty() || !l->din.empty();
            if (whole) {
                c.flags |= kWhole;
            } else {
                c.wrN = static_cast<uint8_t>(l->wr.size());
                c.outN = static_cast<uint8_t>(l->out.size());
                if (c.wrN && c.outN) {
                    c.wr = l->wr[0];
                    c.out = l->out[0];
                } else if (c.wrN) {
                    c.flags |= kVaryWr;
                    word = l->wr[0];
                } else if (c.outN) {
                    c.flags |= kVaryOut;
                    word = l->out[0];
                }
            }
            const size_t i = b->calls++;
            b->word[i] = word;
            // A stretch of its own: the calls of the one before go to the
            // decoder first.
            Close(b);
            if (b->count == b->stretches.size())
                b->stretches.emplace_back();
            Stretch& st = b->stretches[b->count++];
            st.key = c;
            st.first = static_cast<uint32_t>(i);
            st.count = 1;
            st.timeNs = l->timeNs;
            st.stepNs = 0;
            st.fed = 1;
            st.line = line;
            st.h = l->h;
            st.result = l->result;
            if (whole) {
                if (b->whole.size() <= b->wholeCount)
                    b->whole.resize(b->wholeCount + 1);
                b->whole[b->wholeCount] = *l;
                st.whole = static_cast<uint32_t>(b->wholeCount++);
            }
            if (!dec.Word(*l))
                dec.Feed(*l, line, &drop);
            if (!whole)
                Repeats(b, line, &last);
        }
        Close(b);
        return !b->last;
    }
    // The batch's last stretch is done: its calls the decoder has not taken
    // go to it.
    void Close(Batch* b)
    {
        if (!b->count)
            return;
        Stretch& st = b->stretches[b->count - 1];
        FeedStretch(*b, b->count - 1, st.fed, st.count, &dec, &drop);
        st.fed = st.count;
    }
    // The calls after the one just put that the reader hands out at once as
    // the same call but for its time and word: on the batch's last stretch
    // while they keep its step of time, else on stretches of their own.
    void Repeats(Batch* b, uint64_t line, uint64_t* last)
    {
        Stretch* st = &b->stretches[b->count - 1];
        if (!(st->key.flags & (kVaryWr | kVaryOut)))
            return;
        const size_t at = b->calls;
        const size_t k = src.Repeats(std::min(kBatchCalls - at, kTake), &b->word[at], times);
        for (size_t i = 0; i < k; i++) {
            const uint64_t dt = times[i] - *last;
            *last = times[i];
            if (st->count == 1 || dt == st->stepNs) {
                st->stepNs = dt;
                st->count++;
                continue;
            }
            Close(b);
            const Stretch like = *st;
            if (b->count == b->stretches.size())
                b->stretches.emplace_back();
            st = &b->stretches[b->count++];
            *st = like;
            st->first = static_cast<uint32_t>(at + i);
            st->count = 1;
            st->timeNs = times[i];
            st->stepNs = 0;
            st->fed = 0;
            st->line = line;
        }
        b->calls += k;
        calls += k;
        if (k)
            t1 = *last;
    }
    // The next batch in order, for the comparing thread; null once stopped.
    Batch* Take()
    {
        if (!thread) {
            Batch* b = &ring[filled++ % kBatches];
            Fill(b);
            return b;
        }
        const int64_t at = handover.Next();
        return at < 0 ? nullptr : &ring[at];
    }
    // The batch Take gave is compared.
    void Give()
    {
        if (thread)
            handover.Done();
    }
};

// The first word where two lists of blocks differ, or -1.
long FirstBlockWord(const std::vector<sim::rec::Block>& a, const std::vector<sim::rec::Block>& b)
{
    for (size_t i = 0; i < a.size() && i < b.size(); i++) {
        const std::vector<uint32_t> wa = sim::rec::BlockWords(a[i]);
        const std::vector<uint32_t> wb = sim::rec::BlockWords(b[i]);
        for (size_t k = 0; k < wa.size() && k < wb.size(); k++)
            if (wa[k] != wb[k])
                return static_cast<long>(k);
        if (wa.size() != wb.size())
            return static_cast<long>(std::min(wa.size(), wb.size()));
    }
    return -1;
}

// The transaction the first difference falls in, on each side.
std::string Transaction(const sim::rec::Decoder* dec, const sim::rec::Line* const* line)
{
    std::string wa = dec[0].Where(*line[0]);
    std::string wb = dec[1].Where(*line[1]);
    const sim::rec::Line& a = *line[0];
    const sim::rec::Line& b = *line[1];
    long w = -1;
    if (!a.dout.empty() || !b.dout.empty())
        w = FirstBlockWord(a.dout, b.dout);
    else if (!a.din.empty() || !b.din.empty())
        w = FirstBlockWord(a.din, b.din);
    if (w >= 0) {
        wa += ", word " + std::to_string(w);
        wb += ", word " + std::to_string(w);
    }
    if (wa == wb)
        return "  transaction: " + wa + "\n";
    return "  transaction: " + wa + " and " + wb + "\n";
}

bool IsRegCall(const Call& c) { return c.fn == static_cast<uint8_t>(sim::Fn::Ctrl) && IsRegCode(c.code); }

// The words a register access moved, written or read: of the whole call,
// or of *c, the call as compared.
Words ValueOf(const Batch& b, const Stretch& st, const Call& c)
{
    const bool w = IsWrite(c.code);
    if (c.flags & kWhole) {
        const sim::rec::Line& l = b.whole[st.whole];
        return w ? Words(l.wr) : Words(l.out);
    }
    return w ? Words(&c.wr, c.wrN) : Words(&c.out, c.outN);
}

// The first difference, at the calls side[k] is at (null: its recording has
// ended there): where each is, as the file's lines, and the transaction.
std::string FirstDifference(Side* const* side, const Batch* const* bt, const Pos* at, const bool* has,
                            const std::string* names)
{
    sim::rec::Decoder dec[2];
    sim::rec::Line lines[2];
    const sim::rec::Line* line[2] = {nullptr, nullptr};
    uint64_t number[2] = {0, 0};
    for (int k = 0; k < 2; k++) {
        if (!has[k])
            continue;
        // The side's decoder up to the call: from before its batch on.
        const Batch& b = *bt[k];
        dec[k] = b.before;
        Drop drop;
        for (size_t s = 0; s < at[k].s; s++)
            FeedStretch(b, s, 0, b.stretches[s].count, &dec[k], &drop);
        FeedStretch(b, at[k].s, 0, at[k].j, &dec[k], &drop);
        line[k] = &LineOf(b, at[k], &lines[k]);
        number[k] = b.stretches[at[k].s].line;
    }
    // Each file's own line: a run line holds several calls, so the same
    // call can stand on other lines of two recordings.
    std::string first = "first difference: ";
    for (int k = 0; k < 2; k++)
        first.append(k ? " and " : "").append(names[k]).append(":")
            .append(std::to_string(has[k] ? number[k] : number[1 - k]));
    first += "\n";
    for (int k = 0; k < 2; k++)
        first.append("  ").append(names[k]).append(": ")
            .append(has[k] ? sim::rec::FormatLine(*line[k])
                    : side[k]->cut ? std::string("(the recording is cut short here)")
                                   : std::string("(the recording has ended)"))
            .append("\n");
    if (has[0] && has[1])
        first += Transaction(dec, line);
    else
        first += "  transaction: " + dec[has[0] ? 0 : 1].Where(*line[has[0] ? 0 : 1]) + "\n";
    return first;
}

// Moves p on by n calls of its stretch.
void Advance(const Batch& b, Pos* p, uint32_t n)
{
    p->j += n;
    if (p->j == b.stretches[p->s].count)
        *p = Pos{p->s + 1, 0};
}

} // namespace

int Diff(const std::string& a, const std::string& b, std::string* out, std::string* err)
{
    const std::string names[2] = {a, b};
    const std::unique_ptr<Side> own[2] = {std::make_unique<Side>(), std::make_unique<Side>()};
    Side* const side[2] = {own[0].get(), own[1].get()};
    for (int k = 0; k < 2; k++)
        if (!side[k]->src.Open(names[k], false)) {
            *err = side[k]->src.Error();
            return 2;
        }
    // Each file read, inflated and decoded on a thread of its own; a file
    // that is not a plain one (a pipe, whose reads can wait for ever) is
    // read here, batch by batch.
    std::error_code ec;
    for (int k = 0; k < 2; k++)
        if (std::filesystem::is_regular_file(names[k], ec))
            side[k]->Start();
    Registers regs;
    bool found = false;
    std::string first;
    Batch* bt[2] = {side[0]->Take(), side[1]->Take()};
    Pos at[2];
    bool ended[2] = {false, false};
    for (;;) {
        // The next call of each side, in order: a side's error ends the
        // comparison where it comes.
        for (int k = 0; k < 2; k++) {
            while (!ended[k] && bt[k] && at[k].s == bt[k]->count) {
                if (bt[k]->last) {
                    if (bt[k]->got < 0) {
                        *err = side[k]->error;
                        return 2;
                    }
                    ended[k] = true;
                } else {
                    side[k]->Give();
                    bt[k] = side[k]->Take();
                    at[k] = Pos();
                }
            }
            if (!bt[k])
                return 2; // stopped: cannot happen while this thread compares
        }
        if (ended[0] && ended[1])
            break;
        if (ended[0] || ended[1]) {
            // The rest of the longer recording: its register accesses
            // counted, and compared with what the other was ahead by.
            const int k = ended[0] ? 1 : 0;
            const Batch& rest = *bt[k];
            const Stretch& st = rest.stretches[at[k].s];
            if (!found) {
                const bool has[2] = {k == 0, k == 1};
                first = FirstDifference(side, bt, at, has, names);
                found = true;
            }
            if (IsRegCall(st.key)) {
                Register& r = regs.Of(k, st.key.trd, st.key.reg, st.key.code);
                for (uint32_t j = at[k].j; j < st.count; j++) {
                    const Call c = CallOf(rest, st, j);
                    r.Tail(k, ValueOf(rest, st, c));
                }
            }
            at[k] = Pos{at[k].s + 1, 0};
            continue;
        }
        const Batch& b0 = *bt[0];
        const Batch& b1 = *bt[1];
        const Stretch& s0 = b0.stretches[at[0].s];
        const Stretch& s1 = b1.stretches[at[1].s];
        if (!((s0.key.flags | s1.key.flags) & kWhole) && SameKey(s0.key, s1.key)) {
            // The calls both stretches still hold are the same call but
            // for their words: compared at once where those are the same.
            const uint32_t m = std::min(s0.count - at[0].j, s1.count - at[1].j);
            const uint32_t* w0 = &b0.word[s0.first + at[0].j];
            const uint32_t* w1 = &b1.word[s1.first + at[1].j];
            uint32_t d = 0;
            if (std::memcmp(w0, w1, m * sizeof(uint32_t)) != 0)
                while (w0[d] == w1[d])
                    d++;
            else
                d = m;
            if (IsRegCall(s0.key)) {
                Register& r = regs.Of(0, s0.key.trd, s0.key.reg, s0.key.code);
                if (d == m && r.ahead[0].empty() && r.ahead[1].empty()) {
                    r.count[0] += m;
                    r.count[1] += m;
                } else {
                    for (uint32_t i = 0; i < m; i++) {
                        const Call c0 = CallOf(b0, s0, at[0].j + i);
                        const Call c1 = CallOf(b1, s1, at[1].j + i);
                        r.Pair(ValueOf(b0, s0, c0), ValueOf(b1, s1, c1));
                    }
                }
            }
            if (!found && d < m) {
                const Pos here[2] = {Pos{at[0].s, at[0].j + d}, Pos{at[1].s, at[1].j + d}};
                const bool has[2] = {true, true};
                first = FirstDifference(side, bt, here, has, names);
                found = true;
            }
            Advance(b0, &at[0], m);
            Advance(b1, &at[1], m);
            continue;
        }
        // Two calls that differ in more than a word, or kept whole: one pair.
        const Call c0 = CallOf(b0, s0, at[0].j);
        const Call c1 = CallOf(b1, s1, at[1].j);
        const bool same = SameKey(c0, c1) && (!(c0.flags & kWhole) || SameCall(b0.whole[s0.whole], b1.whole[s1.whole]));
        const bool r0 = IsRegCall(c0);
        const bool r1 = IsRegCall(c1);
        if (r0 && r1 && c0.trd == c1.trd && c0.reg == c1.reg && c0.code == c1.code) {
            regs.Of(0, c0.trd, c0.reg, c0.code).Pair(ValueOf(b0, s0, c0), ValueOf(b1, s1, c1));
        } else {
            if (r0)
                regs.Of(0, c0.trd, c0.reg, c0.code).Add(0, ValueOf(b0, s0, c0));
            if (r1)
                regs.Of(1, c1.trd, c1.reg, c1.code).Add(1, ValueOf(b1, s1, c1));
        }
        if (!found && !same) {
            const bool has[2] = {true, true};
            first = FirstDifference(side, bt, at, has, names);
            found = true;
        }
        Advance(b0, &at[0], 1);
        Advance(b1, &at[1], 1);
    }
    char b2[512];
    if (!found) {
        std::snprintf(b2, sizeof b2, "no difference: %llu calls\n", static_cast<unsigned long long>(side[0]->calls));
        *out += b2;
    } else {
        *out += first;
    }
    bool header = false;
    for (const auto& [key, reg] : regs.All()) {
        if (!reg.Differs())
            continue;
        if (!header) {
            *out += "registers that differ:\n";
            header = true;
        }
        uint64_t n;
        std::string va, vb;
        if (reg.differs) {
            n = reg.firstAt;
            va = WordsText(reg.firstA);
            vb = WordsText(reg.firstB);
        } else {
            n = std::min(reg.count[0], reg.count[1]) + 1;
            va = reg.ahead[0].empty() ? "none" : WordsText(reg.ahead[0].front());
            vb = reg.ahead[1].empty() ? "none" : WordsText(reg.ahead[1].front());
        }
        std::snprintf(b2, sizeof b2, "  trd=%d reg=0x%x %s: %llu calls and %llu calls; first differing at call %llu: ",
                      std::get<0>(key), static_cast<unsigned>(std::get<1>(key)), CodeName(std::get<2>(key)),
                      static_cast<unsigned long long>(reg.count[0]), static_cast<unsigned long long>(reg.count[1]),
                      static_cast<unsigned long long>(n));
        *out += b2;
        *out += (va.empty() ? "-" : va) + " and " + (vb.empty() ? "-" : vb) + "\n";
    }
    for (int k = 0; k < 2; k++)
        if (side[k]->cut)
            *out += names[k] + ": the recording is cut short after line " + std::to_string(side[k]->cutAfter) +
                    ": compared to there\n";
    for (int k = 0; k < 2; k++) {
        const Side& s = *side[k];
        const double ms = s.calls ? static_cast<double>(s.t1 - s.t0) / 1e6 : 0.0;
        *out += "total time: " + names[k];
        std::snprintf(b2, sizeof b2, " %.3f ms (%llu calls)\n", ms, static_cast<unsigned long long>(s.calls));
        *out += b2;
    }
    return found ? 1 : 0;
}

} // namespace qvtrace

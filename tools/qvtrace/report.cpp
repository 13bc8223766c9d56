// The report of one recorded run (report.h).
//
// The transactions of the recording (tools/qvtrace/decode.h) are replayed
// against the program's own test: each receiver keeps its buffer as the
// program does (a packet's words overwrite the front of the channel's
// receive buffer, a FIFO block the front of its FIFO buffer), and checks it
// with the program's checker against the sequence number it expects next,
// at the point where the program does: a packet once its words are read, a
// FIFO block once its transfer is collected.
//
// Decided:
//  - The streams are named after the program's four output streams; the
//    fibre joins channel 0 and channel 1, so what one channel sends the
//    other receives.
//  - An item is lost when the receiver gets a later one than the next:
//    the sequence number the item carries (word 1) is past the one after
//    the last it got and below the number the sender had sent. Items sent
//    after the last received are pending, not lost: the calls cannot tell.
//  - A link's bring-up starts at its first reset or configuration after the
//    program took it down (or after the start); the reads counted are those
//    of the link state register, indirect kIndLinkState. A drop is a read
//    that shows the link down after it was up, unless the program took it
//    down itself.
//  - A run ended through the program when, once both links came up (the
//    traffic ran), the program took both links down; or, for a run that
//    never reached the traffic, when its last call ends a pass of the link
//    wait: the last call of channel 1's bring-up (its read of the link state
//    that showed it connected or was the last the bring-up makes, or the
//    status read after its last lock attempt). A run that never began a
//    bring-up is taken as ended by the program.
//  - Beside the program's figures each stream has the link's own
//    (tools/qvtrace/link.h); the verdict is the link's.
#include "tools/qvtrace/report.h"

#include "app/blocks.h"
#include "board/unitregs.h"
#include "board/vok.h"
#include "board/xcvrregs.h"
#include "platform/lock.h"
#include "platform/thread.h"
#include "tools/qvtrace/ber.h"
#include "tools/qvtrace/decode.h"
#include "tools/qvtrace/source.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <thread>

namespace qvtrace {

using sim::rec::Txn;
using sim::rec::TxnKind;

// Every mismatching word: the checker logs kErrLogEntries of them at most,
// so the words it logged are put right in a copy, and the copy is checked
// again until the checker has logged every one it counts.
void CheckWords(uint32_t header, uint32_t seq, const uint32_t* buf, int32_t words,
                std::vector<WordError>* out)
{
    uint32_t copy[kPkgBufWords];
    words = std::min(words, kPkgBufWords);
    std::memcpy(copy, buf, static_cast<size_t>(words) * sizeof(uint32_t));
    for (;;) {
        ErrLog log;
        ClearErrLog(&log);
        CheckBlock(&log, header, seq, copy, words);
        for (int32_t i = 0; i < log.logged; i++) {
            WordError e;
            e.item = log.block[i];
            e.word = log.word[i];
            e.expected = log.expected[i];
            e.read = log.read[i];
            out->push_back(e);
            if (e.word < static_cast<uint32_t>(words))
                copy[e.word] = e.expected;
        }
        if (log.total <= log.logged)
            return;
    }
}

Ratio RatioOf(uint64_t errors, uint64_t bits, double seconds)
{
    Ratio r;
    r.bits = bits;
    r.errors = errors;
    r.ratio = bits ? static_cast<double>(errors) / static_cast<double>(bits) : 0;
    r.upper = RatioUpper(errors, bits);
    r.seconds = seconds;
    return r;
}

namespace {

enum { kPkgOut0, kFifoOut0, kPkgOut1, kFifoOut1 };
constexpr size_t kTicksPerSecond = 1000000000u / kTickNs;

// The step of the plots' series that holds ns (from the run's start), the
// series made to reach it. Past kMaxTicks steps the step doubles and each
// two steps become one, so the series stays bounded however long the run.
size_t PlotStep(StreamReport* s, uint64_t ns)
{
    while (ns / s->tickNs >= kMaxTicks) {
        for (std::vector<uint64_t>* v : {&s->itemsPerTick, &s->errorsPerTick}) {
            const size_t half = (v->size() + 1) / 2;
            for (size_t i = 0; i < half; i++)
                (*v)[i] = (*v)[2 * i] + (2 * i + 1 < v->size() ? (*v)[2 * i + 1] : 0);
            v->resize(half);
        }
        s->tickNs *= 2;
    }
    const size_t step = static_cast<size_t>(ns / s->tickNs);
    if (s->itemsPerTick.size() <= step) {
        s->itemsPerTick.resize(step + 1, 0);
        s->errorsPerTick.resize(step + 1, 0);
    }
    return step;
}

int StreamIndex(bool packets, int from) { return from == 0 ? (packets ? kPkgOut0 : kFifoOut0) : (packets ? kPkgOut1 : kFifoOut1); }

// What a receiver keeps between items.
struct Receiver {
    uint32_t buf[kPkgBufWords] = {};   // the front of its receive buffer
    uint32_t expected = 0;             // the program's in count: the sequence number next
    int64_t lastCarried = -1;          // the sequence number the last item carried
    size_t words = 0;                  // FIFO: the words of the last block in
};

struct LinkState {
    bool known = false;
    bool up = false;
    bool bringing = true;
    uint64_t sinceNs = 0;
    uint32_t polls = 0;        // reads of the link state since the final configuration
    uint32_t resets = 0;       // lock attempts since the last configuration or give-up
    bool began = false;        // a bring-up was seen
    uint64_t passEndCall = 0;  // the call that ended the latest bring-up (from 1; 0 none)
};

class Builder final : public sim::rec::TxnSink {
public:
    Builder(Report* r, FILE* errors) : r_(r)
    {
        for (int i = 0; i < 4; i++)
            check_[i].Setup(r_->stream[i].packets, r_->stream[i].name, &r_->file, errors);
    }

    void Take(const Txn& t) override;
    // The call about to be fed: the calls count from 1.
    void At(uint64_t call) { call_ = call; }
    // live: the report so far of a run that goes on (ReportMaker::Snapshot),
    // into a copy of the report.
    void Finish(bool live = false);
    // A copy of the builder finishes into r and writes no CSV.
    void Into(Report* r)
    {
        r_ = r;
        for (int i = 0; i < 4; i++)
            check_[i].Setup(r->stream[i].packets, r->stream[i].name, &r->file, nullptr);
    }

private:
    uint64_t Rel(uint64_t ns) const { return ns >= r_->startNs ? ns - r_->startNs : 0; }
    void Received(int stream, Receiver& rx, uint32_t header, int32_t words, const uint32_t* read, size_t n,
                  const Txn& t);
    void Link(const Txn& t);
    void Reasons();

    Report* r_;
    Receiver pkgRx_[2];
    Receiver fifoRx_[2];
    LinkState link_[2];
    LinkChecker check_[4];
    std::vector<WordError> found_; // the words the receiver's check found in the item read last
    uint64_t call_ = 0;
};

// An item read: checked as the program checks it, and matched by the link's
// checker to the item sent (read: every word as read, n of them).
void Builder::Received(int stream, Receiver& rx, uint32_t header, int32_t words, const uint32_t* read, size_t n,
                       const Txn& t)
{
    StreamReport& s = r_->stream[stream];
    // A skipped sequence number is an item lost on the way.
    const uint32_t carried = rx.buf[1];
    const int64_t next = rx.lastCarried + 1;
    if (carried > next && carried < s.sent) {
        s.lost += carried - static_cast<uint64_t>(next);
        rx.lastCarried = carried;
    } else {
        rx.lastCarried = next;
    }

    found_.clear();
    CheckWords(header, rx.expected, rx.buf, words, &found_);
    const uint64_t bad = found_.size();
    uint64_t flagged = 0;
    for (WordError& e : found_) {
        e.line = t.line;
        e.timeNs = Rel(t.timeNs);
        s.bitsInError += static_cast<uint64_t>(std::popcount(e.expected ^ e.read));
        if (e.word < 64)
            flagged |= uint64_t{1} << e.word;
        if (s.errors.size() < kKeptWords)
            s.errors.push_back(e);
    }
    if (bad)
        s.lastError = found_.back();
    check_[stream].Received(read, n, flagged, t.line, Rel(t.timeNs));
    rx.expected++;
    s.received++;
    s.wordsCompared += static_cast<uint64_t>(words);
    s.wordsInError += bad;
    if (bad)
        s.itemsInError++;
    else
        s.ok++;
    ChannelCounts& c = r_->channel[s.to];
    if (s.packets)
        (bad ? c.pkgError : c.pkgOk)++;
    else
        (bad ? c.fifoError : c.fifoOk)++;

    const size_t tick = PlotStep(&s, Rel(t.timeNs));
    s.itemsPerTick[tick]++;
    s.errorsPerTick[tick] += bad;
    const size_t second = static_cast<size_t>(Rel(t.timeNs) / kTickNs / kTicksPerSecond);
    if (s.itemsPerSecond.size() <= second) {
        s.itemsPerSecond.resize(second + 1, 0);
        s.errorsPerSecond.resize(second + 1, 0);
    }
    s.itemsPerSecond[second]++;
    s.errorsPerSecond[second] += bad;
}

void Builder::Link(const Txn& t)
{
    const int c = t.channel;
    LinkReport& l = r_->link[c];
    LinkState& st = link_[c];
    const uint64_t now = Rel(t.timeNs);
    switch (t.kind) {
    case TxnKind::LinkDown:
        l.takenDown = true;
        st.bringing = false;
        break;
    case TxnKind::LinkReset:
    case TxnKind::LinkConfig:
        if (!st.bringing) {
            st.bringing = true;
            l.takenDown = false;
        }
        st.began = true;
        if (t.kind == TxnKind::LinkReset) {
            st.resets++;
        } else {
            st.resets = 0;
            st.polls = 0;
        }
        break;
    case TxnKind::LinkErrors:
        l.errors = t.value;
        l.errorsRead = true;
        r_->channel[c].linkErrors = t.value;
        break;
    case TxnKind::LinkRead:
        if (t.reg == kIndLinkState && !l.cameUp)
            l.reads++;
        // The reads that end a bring-up: connected, or the last it makes.
        if (t.reg == kIndLinkState) {
            if (t.up || ++st.polls >= kLinkConnectReads) {
                st.passEndCall = call_;
                st.polls = 0;
            }
        } else if (st.resets >= static_cast<uint32_t>(kLinkLockPulses) && !(t.value & kStatusLocked)) {
            st.passEndCall = call_;
            st.resets = 0;
        }
        if (t.up && !l.cameUp) {
            l.cameUp = true;
            l.upNs = now;
            l.upLine = t.line;
        }
        // Down from the start until a read shows otherwise.
        if (!st.known) {
            st.known = true;
            st.up = false;
            st.sinceNs = 0;
        }
        if (st.up != t.up) {
            l.timeline.push_back(LinkSpan{st.sinceNs, now, st.up});
            if (st.up && !l.takenDown) {
                l.dropsNs.push_back(now);
                l.dropLines.push_back(t.line);
            }
            st.up = t.up;
            st.sinceNs = now;
        }
        break;
    default:
        break;
    }
}

void Builder::Take(const Txn& t)
{
    switch (t.kind) {
    case TxnKind::BoardOpen:
        r_->opens++;
        if (std::find(r_->lids.begin(), r_->lids.end(), static_cast<int32_t>(t.value)) == r_->lids.end())
            r_->lids.push_back(static_cast<int32_t>(t.value));
        return;
    case TxnKind::BoardNumber:
        r_->boardNumber = t.value;
        r_->boardNumberKnown = true;
        return;
    case TxnKind::Unit: {
        UnitRow u;
        u.trd = t.trd;
        u.type = t.value;
        u.instance = t.instance;
        u.name = sim::rec::UnitName(t.value, t.instance, t.trd);
        r_->units.push_back(u);
        if (t.value == kTypeXcvr && t.channel >= 0) {
            r_->link[t.channel].found = true;
            r_->link[t.channel].trd = t.trd;
        }
        return;
    }
    default:
        break;
    }
    if (t.channel < 0)
        return;
    const int c = t.channel;
    switch (t.kind) {
    case TxnKind::LinkDown:
    case TxnKind::LinkReset:
    case TxnKind::LinkConfig:
    case TxnKind::LinkErrors:
    case TxnKind::LinkRead:
        Link(t);
        return;
    case TxnKind::PacketSent: {
        const int i = StreamIndex(true, c);
        r_->stream[i].sent++;
        r_->channel[c].pkgOut++;
        check_[i].Sent(t.words.data(), t.words.size(), t.line, Rel(t.timeNs));
        return;
    }
    case TxnKind::PacketReceived: {
        Receiver& rx = pkgRx_[c];
        const size_t n = std::min<size_t>(t.words.size(), kPkgBufWords);
        std::copy(t.words.begin(), t.words.begin() + static_cast<std::ptrdiff_t>(n), rx.buf);
        Received(StreamIndex(true, 1 - c), rx, kPkgHeader, kPkgBlockWords, t.words.data(), t.words.size(), t);
        return;
    }
    case TxnKind::BlockOut:
        if (t.dir == kVokDirOut) {
            const int i = StreamIndex(false, c);
            r_->stream[i].sent++;
            check_[i].Sent(t.words.data(), t.words.size(), t.line, Rel(t.timeNs));
        }
        return;
    case TxnKind::BlockIn:
        if (t.dir == kVokDirIn && t.value == 0) {
            Receiver& rx = fifoRx_[c];
            const size_t n = std::min<size_t>(t.words.size(), kPkgBufWords);
            std::copy(t.words.begin(), t.words.begin() + static_cast<std::ptrdiff_t>(n), rx.buf);
            rx.words = n;
        }
        return;
    case TxnKind::StreamEnd:
        if (!t.ended)
            return;
        if (t.dir == kVokDirOut)
            r_->channel[c].fifoOut++;
        else if (t.dir == kVokDirIn)
            Received(StreamIndex(false, 1 - c), fifoRx_[c], kFifoHeader, kFifoBlockWords, fifoRx_[c].buf,
                     fifoRx_[c].words, t);
        return;
    default:
        return;
    }
}

void Builder::Finish(bool live)
{
    const uint64_t end = Rel(r_->endNs);
    for (int c = 0; c < 2; c++)
        if (link_[c].known)
            r_->link[c].timeline.push_back(LinkSpan{link_[c].sinceNs, end, link_[c].up});

    uint64_t bits = 0, errors = 0, linkBits = 0, linkErrors = 0;
    for (int i = 0; i < 4; i++) {
        StreamReport& s = r_->stream[i];
        const uint64_t done = s.received + s.lost;
        s.pending = s.sent > done ? s.sent - done : 0;
        // Every stream's series covers the whole run, whatever it received.
        PlotStep(&s, end);
        const size_t seconds = (static_cast<size_t>(end / kTickNs) + kTicksPerSecond) / kTicksPerSecond;
        s.itemsPerSecond.resize(seconds, 0);
        s.errorsPerSecond.resize(seconds, 0);
        bits += s.wordsCompared * 32;
        errors += s.bitsInError;
        check_[i].Finish();
        s.link = check_[i].Figures();
        linkBits += s.link.wordsCompared * 32;
        linkErrors += s.link.bitsInError;
    }
    r_->total = RatioOf(errors, bits, r_->Seconds());
    r_->linkTotal = RatioOf(linkErrors, linkBits, r_->Seconds());

    // Ended through the program: see the head of the file.
    const LinkState& wait = link_[1];
    if (r_->link[0].cameUp && r_->link[1].cameUp)
        r_->interrupted = !(r_->link[0].takenDown && r_->link[1].takenDown);
    else
        r_->interrupted = (link_[0].began || wait.began) && wait.passEndCall != r_->calls;
    // A run that goes on is not interrupted: it is running.
    r_->running = live && r_->interrupted;
    if (r_->running)
        r_->interrupted = false;
    Reasons();
}

// "6 items", "1 item".
std::string Count(uint64_t n, const char* what)
{
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

void Builder::Reasons()
{
    std::vector<std::string>& why = r_->reasons;
    // Each reason, and its cause in short once.
    const auto fail = [this, &why](const char* cause, const std::string& reason) {
        why.push_back(reason);
        std::vector<std::string>& c = r_->causes;
        if (std::find(c.begin(), c.end(), cause) == c.end())
            c.push_back(cause);
    };
    char b[160];
    if (r_->cut) {
        std::snprintf(b, sizeof b, "the recording is cut short after line %llu, %.1f s",
                      static_cast<unsigned long long>(r_->cutAfterLine), r_->Seconds());
        fail("cut", b);
    }
    if (r_->interrupted) {
        std::snprintf(b, sizeof b, "the run was interrupted at %.1f s", r_->Seconds());
        fail("interrupted", b);
    }
    bool any = false;
    for (int c = 0; c < 2; c++) {
        const LinkReport& l = r_->link[c];
        if (!l.cameUp) {
            fail("never up", "the link of channel " + std::to_string(c) + " never came up");
        } else if (!l.dropsNs.empty()) {
            std::snprintf(b, sizeof b, "the link of channel %d dropped %llu time%s (first at %.3f s)", c,
                          static_cast<unsigned long long>(l.dropsNs.size()), l.dropsNs.size() == 1 ? "" : "s",
                          static_cast<double>(l.dropsNs[0]) / 1e9);
            fail("drop", b);
        }
    }
    for (const StreamReport& s : r_->stream)
        any = any || s.Enabled();
    if (!any)
        fail("no traffic", "no stream carried traffic");
    for (const StreamReport& s : r_->stream) {
        if (!s.Enabled())
            continue;
        const std::string name = std::string(s.name) + ": ";
        const LinkFigures& k = s.link;
        if (s.received == 0)
            fail("nothing received", name + "nothing received");
        if (k.lost)
            fail("loss", name + Count(k.lost, "item") + " lost");
        if (k.duplicated + k.outOfOrder)
            fail("order", name + Count(k.duplicated + k.outOfOrder, "item") + " duplicated or out of order");
        if (k.wordsInError)
            fail("errors", name + Count(k.wordsInError, "word") + " (" + Count(k.bitsInError, "bit") +
                               ") in error on the link");
        for (const InjectedError& e : k.injectedErrors)
            if (e.fate == InjectedFate::NotFound)
                fail("not found", name + "an injected error at item " + std::to_string(e.item) + " was not found");
        if (k.injectedNotFound > k.injectedErrors.size())
            fail("not found", name + Count(k.injectedNotFound, "injected error") + " not found in all");
        if (k.sentWordsInError > k.injected)
            fail("sender", name + Count(k.sentWordsInError - k.injected, "word") + " sent in error that no key injected");
    }
    r_->pass = why.empty();
}

} // namespace

struct ReportMaker::State {
    State(Report* report, FILE* errors) : r(report), builder(report, errors) {}
    void Feed(const sim::rec::Line& line, uint64_t number)
    {
        if (calls == 0)
            r->startNs = line.timeNs; // the builder's times count from it
        endNs = std::max(endNs, line.timeNs);
        calls++;
        builder.At(calls);
        dec.Feed(line, number, &builder);
    }

    Report* r;
    uint64_t calls = 0;
    uint64_t endNs = 0;
    sim::rec::Decoder dec;
    Builder builder;
    // A packet's further words taken from the reader at once, and their times.
    static constexpr size_t kTake = 256;
    uint32_t words[kTake] = {};
    uint64_t times[kTake] = {};
};

namespace {

// The report emptied and named, its streams too, before the builder fills
// them in.
Report* Fresh(Report* r, const std::string& name)
{
    static const char* const kNames[4] = {"PKG_OUT0", "FIFO_OUT0", "PKG_OUT1", "FIFO_OUT1"};
    *r = Report{};
    r->file = name;
    for (int i = 0; i < 4; i++) {
        StreamReport& s = r->stream[i];
        s.name = kNames[i];
        s.packets = i == kPkgOut0 || i == kPkgOut1;
        s.from = i < 2 ? 0 : 1;
        s.to = 1 - s.from;
    }
    return r;
}

} // namespace

ReportMaker::ReportMaker(Report* r, const std::string& name, FILE* errors)
    : s_(std::make_unique<State>(Fresh(r, name), errors))
{
}

ReportMaker::~ReportMaker() = default;

void ReportMaker::Feed(const sim::rec::Line& line, uint64_t number) { s_->Feed(line, number); }

bool ReportMaker::Read(Source* src, std::string* err, uint64_t most)
{
    State& s = *s_;
    const sim::rec::Line* line = nullptr;
    uint64_t calls = s.calls;
    const uint64_t last = most < UINT64_MAX - calls ? calls + most : UINT64_MAX;
    uint64_t endNs = s.endNs;
    int got = 1;
    while (calls < last && (got = src->Next(&line)) == 1 && line) {
        const uint64_t t = line->timeNs;
        calls++;
        endNs = std::max(endNs, t);
        // Most calls: a word of a packet, kept and nothing more. The first
        // call is never one (no packet is under way before it).
        if (!s.dec.Word(*line)) {
            if (calls == 1)
                s.r->startNs = t; // the builder's times count from it
            s.builder.At(calls);
            s.dec.Feed(*line, src->Number(), &s.builder);
        } else if (const size_t room = std::min<uint64_t>(s.dec.Room(*line), last - calls)) {
            // The packet's further words that come next, at once.
            const size_t k = src->Repeats(std::min(room, State::kTake), s.words, s.times);
            if (k) {
                s.dec.Words(*line, s.words, k);
                calls += k;
                endNs = std::max(endNs, *std::max_element(s.times, s.times + k));
            }
        }
    }
    s.calls = calls;
    s.endNs = endNs;
    s.r->made = src->Made(); // what the header said, whatever follows it
    if (got < 0)
        *err = src->Error();
    if (got == 0 && src->Cut()) {
        s.r->cut = true;
        s.r->cutAfterLine = src->CutAfter();
    }
    return got >= 0; // the end, the calls so far of a followed file, or as many as asked
}

void ReportMaker::Snapshot(Report* out)
{
    State& s = *s_;
    *out = *s.r;
    out->calls = s.calls;
    out->endNs = s.endNs;
    Builder b = s.builder;
    b.Into(out);
    b.Finish(true);
}

void ReportMaker::Finish()
{
    State& s = *s_;
    s.r->calls = s.calls;
    s.r->endNs = s.endNs;
    s.dec.Finish(&s.builder);
    s.builder.Finish();
}

namespace {

// The report of a file that cannot be read: its name and why.
bool Unreadable(Report* r, const std::string& name, const std::string& why)
{
    Fresh(r, name);
    r->readable = false;
    r->error = why;
    r->reasons.push_back("cannot be read: " + why);
    r->causes.push_back("unreadable");
    return false;
}

} // namespace

bool BuildReport(const std::string& path, bool progress, Report* r, std::string* err, FILE* errors)
{
    Source src;
    if (!src.Open(path, progress)) {
        *err = src.Error();
        return Unreadable(r, path, *err);
    }
    return BuildReport(&src, path, r, err, errors);
}

bool BuildReport(Source* src, const std::string& name, Report* r, std::string* err, FILE* errors)
{
    ReportMaker m(r, name, errors);
    const bool read = m.Read(src, err);
    if (read)
        m.Finish();
    else
        Unreadable(r, name, *err);
    r->made = src->Made(); // what the header said, whatever follows it
    return read;
}

namespace {

// The reports of several files, each read on a thread: the workers take the
// files in order, one at a time, as they finish the one before.
struct Reports {
    const std::vector<std::string>* files;
    std::vector<Report>* reports;
    std::vector<std::string>* errors;
    std::vector<FILE*> csv;     // each file's words in error, when asked for
    PlatLock lock;
    size_t next = 0;            // the next file to take

    static void Work(void* arg) { static_cast<Reports*>(arg)->Run(); }
    void Run()
    {
        for (;;) {
            PlatLockEnter(&lock);
            const size_t i = next++;
            PlatLockLeave(&lock);
            if (i >= files->size())
                return;
            // One bar on a terminal is all that can be read: only for a
            // report of one file.
            if (!BuildReport((*files)[i], files->size() == 1, &(*reports)[i], &(*errors)[i], csv[i]))
                continue; // the row and the error line say why
            (*errors)[i].clear();
        }
    }
};

// Appends what from holds (from its start) to to, and closes from.
bool Append(FILE* from, FILE* to)
{
    std::rewind(from);
    char buf[1 << 16];
    bool ok = true;
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, from)) > 0)
        ok = std::fwrite(buf, 1, n, to) == n && ok;
    ok = !std::ferror(from) && ok;
    std::fclose(from);
    return ok;
}

} // namespace

bool BuildReports(const std::vector<std::string>& files, std::vector<Report>* reports,
                  std::vector<std::string>* errors, FILE* csv, const std::string& csvPath)
{
    Reports w;
    w.files = &files;
    w.reports = reports;
    w.errors = errors;
    reports->assign(files.size(), Report{});
    errors->assign(files.size(), std::string());
    // With several files the words in error of each gather in a file of
    // their own beside csv (the system's folder for them is not writable
    // everywhere) and go to csv in the order of the files.
    bool ok = true;
    w.csv.assign(files.size(), files.size() == 1 ? csv : nullptr);
    std::vector<std::string> parts;
    if (csv && files.size() > 1)
        for (size_t i = 0; i < files.size(); i++) {
            parts.push_back(csvPath + "." + std::to_string(i) + ".part");
            ok = (w.csv[i] = std::fopen(parts.back().c_str(), "w+b")) != nullptr && ok;
        }
    PlatLockInit(&w.lock);
    const size_t cores = std::max<size_t>(1, std::thread::hardware_concurrency());
    std::vector<PlatThread> threads;
    for (size_t i = 1; i < std::min(files.size(), cores); i++)
        if (PlatThread t = PlatThreadCreate(Reports::Work, &w))
            threads.push_back(t);
    w.Run(); // this thread is a worker too
    for (PlatThread t : threads)
        PlatThreadJoin(t);
    PlatLockDelete(&w.lock);
    for (size_t i = 0; i < parts.size(); i++) {
        ok = (w.csv[i] && Append(w.csv[i], csv)) && ok;
        std::remove(parts[i].c_str());
    }
    return ok;
}

} // namespace qvtrace

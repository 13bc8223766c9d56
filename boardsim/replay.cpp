// The replay board: a recording answers every library call in its order.
//
// Models: the board of a recording made on a bench (or by the trace file of
// any run): each call the program makes is checked against the recording's
// next call (function, code, n, handle, unit, register, the values passed
// in and the service name), and answered from it (result, values read, the
// records the call fills, the stream's status words and its input blocks).
// The virtual clock takes the recorded time of each call, so real-time
// pacing replays at the recorded speed.
//
// Does not model: anything of the board itself; faults and the in-memory
// trace of the test interface do not act on a replayed call. Interrupt
// events are never signalled: the library signals them between calls,
// where a recording sees nothing.
//
// States of the replay:
//   Following  each call matches its line. A call that differs in anything
//              but its written data -> Diverged; no call left in the
//              recording (its end, a line cut short, a line that is not a
//              recording line) -> Ended.
//   Diverged,  nothing arrives, so the program sees only what the recording
//   Ended      holds: register reads answer 0 (the links read down), a
//              started stream runs and never ends a block (its state reads
//              running with the blocks done as last recorded; a wait for
//              its end times out), every other VOK_ctrl answers 0, and the
//              other functions fail except VOK_release and VOK_close.
//
// Decided where the recording leaves it open:
//  - Written data (register writes, the words of a block write, the blocks
//    of an output stream) that differs is reported on stderr with the line
//    number and the field, and the replay goes on: one side had an error
//    injected.
//  - The file is checked, when the board file is read, up to its first
//    call (it must be a regular file: it is read twice); what comes after
//    is read as the calls come, so a long recording starts at once. A bad
//    line further on ends the replay there.
//  - Messages on stderr, each at most 200 characters (kMaxMessage):
//      "replay <file>:<line>: diverges: <field>: recorded <v>, came <v>[; ...]"
//      "replay <file>:<line>: written data differs: <field>: recorded <v>, came <v>"
//      "replay <file>: <end>: the links are down"
//    and, when the process ends after the replay diverged or ended:
//      "replay <file>: diverged at line <line>: from there on the output is not the bench's"
//      "replay <file>: <end>: from there on the output is not the bench's"
//    where <end> is "the recording ends after line <n>[, the line after it
//    cut short][, replayed to line <k> before a packet it lacks in part]"
//    or "line <n> is not a recording line: <why>".
//  - At the recording's end a packet is received whole or not at all: the
//    replay reads kAhead calls ahead, and when the recording ends within
//    them, it ends before the status read that shows a packet waiting
//    whose length and words the recording does not hold.
//  - STREAM_ALLOC hands back the address of four status words, as the
//    simulated board does, holding the recorded ones after each call.
#include "boardsim/model.h"
#include "boardsim/trace.h"

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>

#include <sys/stat.h>

namespace sim::detail {

namespace {

constexpr int32_t kFail = -1;
constexpr int32_t kWaitTimedOut = static_cast<int32_t>(0x80000102u);
constexpr size_t kMaxMessage = 200;
// Calls read ahead: more than a packet's reads with the other thread's
// calls between them.
constexpr size_t kAhead = 4096;

// Where a replay stands.
enum class ReplayState { Following, Diverged, Ended };

// The recording's calls read ahead of the replay, so that its end is known
// before the program reaches it.
struct ReplayAhead {
    struct Entry {
        rec::Line line;
        uint64_t lineNo = 0;
    };
    std::vector<Entry> ring;
    size_t head = 0;         // the next call to answer
    size_t count = 0;        // calls held from head on
    bool ringMode = false;   // the file is read to its end: calls come through the ring
    bool endKnown = false;   // the reader has ended: no call comes after those held
    bool shortened = false;  // the held calls stop before the recording's last one
    uint64_t lastLine = 0;   // the file's line of the last call through the ring or the whole way
};

// The replay's own state; the board's clock is the one it moves.
struct Replay {
    std::unique_ptr<rec::FileReader> file; // the recording of replay=, read call by call; null once closed
    ReplayAhead ahead;
    ReplayState state = ReplayState::Following;
    rec::Line came;        // the call being replayed, as it came
    rec::StreamBook book;  // streams as the recording sees them
};

Replay g_Replay;

// One line on stderr, cut to kMaxMessage characters with "...".
void Say(std::string text)
{
    if (text.size() > kMaxMessage) {
        text.resize(kMaxMessage - 3);
        text += "...";
    }
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

std::string Where()
{
    Board& b = g_Board;
    return "replay " + b.desc.replay;
}

// Where the replay ended, as the messages name it.
std::string EndText()
{
    rec::FileReader& r = *g_Replay.file;
    std::string s = r.Why();
    if (s.empty()) {
        s = "the recording ends after line " + std::to_string(r.LineNo());
        if (r.Cut())
            s += ", the line after it cut short";
    }
    if (g_Replay.ahead.shortened)
        s += ", replayed to line " + std::to_string(g_Replay.ahead.lastLine) + " before a packet it lacks in part";
    return s;
}

const rec::Line& Held(size_t i)
{
    ReplayAhead& q = g_Replay.ahead;
    return q.ring[(q.head + i) % q.ring.size()].line;
}

bool IsRead(const rec::Line& l, uint32_t code, int32_t trd, uint32_t reg)
{
    return l.fn == Fn::Ctrl && l.code == code && l.trd == trd && l.reg == reg && !l.out.empty();
}

// At the recording's end: a packet is received whole or not at all. The
// calls held end before the first read of a transceiver's status that
// shows a packet waiting, when the recording does not hold the reads of
// the packet's length and of all its words that follow it.
void KeepWholePackets()
{
    ReplayAhead& q = g_Replay.ahead;
    for (size_t i = 0; i < q.count; i++) {
        const rec::Line& st = Held(i);
        if (st.fn != Fn::Ctrl || st.code != REG_READ_DIR || st.reg != kDirStatus || st.out.empty() ||
            !(st.out[0] & kStatusRxReady))
            continue;
        const int32_t trd = st.trd;
        size_t j = i + 1;
        while (j < q.count && !IsRead(Held(j), REG_READ_IND, trd, kIndRxLength) &&
               !IsRead(Held(j), REG_READ_DIR, trd, kDirStatus))
            j++;
        if (j < q.count && Held(j).code == REG_READ_DIR)
            continue; // polled again: no packet taken here
        uint32_t words = j < q.count ? (Held(j).out[0] & kRxLengthMask) : 1;
        for (j++; j < q.count && words; j++)
            if (IsRead(Held(j), REG_READ_DIR, trd, kDirData))
                words--;
        if (words) {
            q.count = i;
            q.shortened = true;
            return;
        }
    }
}

// Keeps the ring full, up to the recording's end.
[[gnu::noinline]] void FillAhead()
{
    ReplayAhead& q = g_Replay.ahead;
    while (!q.endKnown && q.count < q.ring.size()) {
        if (g_Replay.file->Next() != 1) {
            q.endKnown = true;
            KeepWholePackets();
            return;
        }
        ReplayAhead::Entry& e = q.ring[(q.head + q.count) % kAhead];
        e.line = g_Replay.file->Current();
        e.lineNo = g_Replay.file->LineNo();
        q.count++;
    }
}

// The answer of a board where nothing arrives.
int32_t StoppedAnswer(const rec::CallArgs& a, rec::Line* l)
{
    l->result = 0;
    switch (a.fn) {
    case Fn::Ctrl:
        if (a.code == REG_READ_DIR || a.code == REG_READ_IND) {
            l->out = {0};
        } else if (a.code == REG_READ_DIR_BLOCK && a.p) {
            l->out.assign(static_cast<const RegRequest*>(a.p)->bytes / 4, 0);
        } else if (a.code == STREAM_STATE) {
            const rec::StreamEntry* e = g_Replay.book.Find(a.h);
            l->out = {0, e ? e->blocksDone : 0, 0, kVokStreamRunning};
        } else if (a.code == STREAM_WAIT_END) {
            l->result = kWaitTimedOut;
        }
        return l->result;
    case Fn::Release:
    case Fn::Close:
        return 0;
    default:
        l->result = kFail;
        return kFail;
    }
}

[[gnu::cold]] [[gnu::noinline]] void Stop(ReplayState state)
{
    g_Replay.state = state;
    if (state == ReplayState::Ended)
        Say(Where() + ": " + EndText() + ": the links are down");
}

// The virtual clock takes the recorded call's time (it never goes back).
void FollowClock(const rec::Line& recorded)
{
    Board& b = g_Board;
    if (recorded.timeNs > b.now)
        b.now = recorded.timeNs;
}

// The recorded call that answers the next one while the replay follows
// the recording; null when the recording holds none (the replay ends).
// Straight from the reader while the file has more to read; the last
// calls, once all of it is read, through the ring that knows where they
// end (lastLine then holds the call's file line; RecordedLine gives it
// either way).
const rec::Line* TakeRecorded()
{
    ReplayAhead& q = g_Replay.ahead;
    if (!q.ringMode && g_Replay.file->AllRead())
        q.ringMode = true;
    if (q.ringMode) {
        FillAhead();
        if (q.count) {
            const ReplayAhead::Entry& entry = q.ring[q.head];
            q.lastLine = entry.lineNo;
            if (++q.head == q.ring.size())
                q.head = 0;
            q.count--;
            return &entry.line;
        }
    } else if (g_Replay.file->Next() == 1) {
        return &g_Replay.file->Current();
    }
    Stop(ReplayState::Ended);
    return nullptr;
}

// The file line of the call TakeRecorded gave last.
uint64_t RecordedLine()
{
    return g_Replay.ahead.ringMode ? g_Replay.ahead.lastLine : g_Replay.file->LineNo();
}

// Whether a single-register access (most of a run's calls) passed in just
// what the recorded line holds, its written word included: such a call is
// answered from the line without being written down as one. Anything
// else, or any difference, goes the whole way, which names it.
bool IsSameRegAccess(const rec::CallArgs& a, const rec::Line& l)
{
    const bool write = a.code == REG_WRITE_DIR || a.code == REG_WRITE_IND;
    if (a.fn != Fn::Ctrl || !a.p || (!write && a.code != REG_READ_DIR && a.code != REG_READ_IND))
        return false;
    const RegRequest* r = static_cast<const RegRequest*>(a.p);
    if (l.fn != Fn::Ctrl || l.code != a.code || l.n != a.n || l.h != a.h ||
        l.trd != static_cast<int32_t>(r->trd) || l.reg != r->reg || !l.in.empty() || !l.name.empty() ||
        !l.dout.empty())
        return false;
    return write ? l.wr.size() == 1 && l.wr[0] == r->val : l.wr.empty();
}

// The whole way of a call: written down as a line, compared with the
// recorded one (null: none is left), answered from it or as a board where
// nothing arrives, with every message and the trace file's line. Kept out
// of ReplayCall, which most calls leave before it.
[[gnu::noinline]] int32_t AnswerWhole(const rec::CallArgs& a, const rec::Line* recorded)
{
    Board& b = g_Board;
    const uint64_t lineNo = recorded ? RecordedLine() : 0;
    if (recorded)
        g_Replay.ahead.lastLine = lineNo;
    rec::Line& came = g_Replay.came;
    came.Clear();
    rec::DescribeIn(a, g_Replay.book, &came);
    came.timeNs = b.now;
    int32_t result;
    if (recorded) {
        if (!rec::SameIn(*recorded, came, true) && !rec::SameIn(*recorded, came, false)) {
            Say(Where() + ":" + std::to_string(lineNo) + ": diverges: " +
                rec::InDifference(*recorded, came, false));
            Stop(ReplayState::Diverged);
        } else {
            if (!rec::SameIn(*recorded, came, true))
                Say(Where() + ":" + std::to_string(lineNo) + ": written data differs: " +
                    rec::InDifference(*recorded, came, true));
            FollowClock(*recorded);
            result = rec::ApplyOut(a, *recorded, &g_Replay.book);
            if (g_Trace.file) {
                came.timeNs = recorded->timeNs;
                came.result = recorded->result;
                came.out = recorded->out;
                came.rows = recorded->rows;
                came.st = recorded->st;
                came.din = recorded->din;
                TraceLine(came);
            }
            return result;
        }
    }
    result = StoppedAnswer(a, &came);
    rec::ApplyOut(a, came, &g_Replay.book);
    TraceLine(came);
    return result;
}

// The library starts: the recording of replay= opened, to be read as the
// calls come.
void OpenReplay()
{
    g_Replay.state = ReplayState::Following;
    g_Replay.book.Clear();
    g_Replay.file = std::make_unique<rec::FileReader>();
    g_Replay.ahead = ReplayAhead{};
    g_Replay.ahead.ring.resize(kAhead);
    std::string why;
    if (!g_Replay.file->Open(g_Board.desc.replay.c_str(), &why))
        g_Replay.ahead.endKnown = true;
}

// A reset, or the process's end (atEnd), where a replay that diverged or
// ended says so. A call that comes after it (another thread's, while the
// process ends) is answered as a board where nothing arrives.
void CloseReplay(bool atEnd)
{
    if (!g_Replay.file)
        return;
    if (atEnd && g_Replay.state == ReplayState::Diverged)
        Say(Where() + ": diverged at line " + std::to_string(g_Replay.ahead.lastLine) +
            ": from there on the output is not the bench's");
    else if (atEnd && g_Replay.state == ReplayState::Ended)
        Say(Where() + ": " + EndText() + ": from there on the output is not the bench's");
    g_Replay.file.reset();
    if (g_Replay.state == ReplayState::Following)
        g_Replay.state = ReplayState::Ended;
}

// A single-register access that matches its line exactly is answered
// here; every other call, and any that differs, goes the whole way.
int32_t ReplayCall(Call& c)
{
    const rec::CallArgs& a = c.args;
    const rec::Line* recorded = g_Replay.state == ReplayState::Following ? TakeRecorded() : nullptr;
    if (recorded && !g_Trace.file && IsSameRegAccess(a, *recorded)) {
        FollowClock(*recorded);
        if ((a.code == REG_READ_DIR || a.code == REG_READ_IND) && !recorded->out.empty())
            static_cast<RegRequest*>(a.p)->val = recorded->out[0];
        return c.result = recorded->result;
    }
    return c.result = AnswerWhole(a, recorded);
}

} // namespace

bool ReplayCheckFile(const std::string& path, std::string* why)
{
    // The file is read twice, here and by the replay: a pipe or a device
    // would give the replay nothing or something else.
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        *why = "not a regular file";
        return false;
    }
    rec::FileReader reader;
    if (!reader.Open(path.c_str(), why))
        return false;
    int got = reader.Next();
    if (got < 0) {
        *why = reader.Why();
        return false;
    }
    if (got == 0) {
        *why = "holds no recorded call";
        return false;
    }
    return true;
}

const Backend g_ReplayBackend = {
    OpenReplay,  /* open */
    CloseReplay, /* close */
    ReplayCall,  /* call */
};

} // namespace sim::detail

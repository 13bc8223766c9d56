// The replay board: a recording answers every library call in its order.
//
// Models: the board of a recording made on a bench (or by the trace file of
// any run): each call the program makes is checked against the recording's
// next line (function, code, n, handle, unit, register, the values passed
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
//   Following  each call matches its line: a call that differs in anything
//              but its written data -> Diverged; no line left -> Ended.
//   Diverged   every call fails (-1), so the program ends on its own errors.
//   Ended      the links are down: register reads answer 0, a stream's
//              state reads ended, every other VOK_ctrl answers 0; the other
//              functions fail except VOK_release and VOK_close.
//
// Decided where the recording leaves it open:
//  - Written data (register writes, the words of a block write, the blocks
//    of an output stream) that differs is reported on stderr with the line
//    number, and the replay goes on: one side had an error injected.
//  - The file is checked whole when the board file is read, and must be a
//    regular file (it is read twice); a last line without its newline is a
//    recording cut short and ends it there.
//  - Messages on stderr:
//      "replay <file>:<line>: diverges: recorded \"<call>\", came \"<call>\""
//      "replay <file>:<line>: written data differs: recorded \"<call>\", came \"<call>\""
//      "replay <file>: the recording ends after line <line>: the links are down"
#include "boardsim/model.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>

#include <sys/stat.h>

namespace sim::detail {

namespace {

constexpr int32_t kFail = -1;

// The answer of a board whose links are down.
int32_t EndedAnswer(const rec::CallArgs& a, rec::Line* l)
{
    l->result = 0;
    switch (a.fn) {
    case Fn::Ctrl:
        if (a.code == REG_READ_DIR || a.code == REG_READ_IND) {
            l->out = {0};
        } else if (a.code == REG_READ_DIR_BLOCK && a.p) {
            l->out.assign(static_cast<const RegRequest*>(a.p)->bytes / 4, 0);
        } else if (a.code == STREAM_STATE) {
            l->out = {0, 0, 0, kVokStreamEnded};
        }
        return 0;
    case Fn::Release:
    case Fn::Close:
        return 0;
    default:
        l->result = kFail;
        return kFail;
    }
}

// The recording's next line; false past its end.
bool NextLine(rec::Line* line)
{
    Board& b = g_Board;
    if (!b.replayFile || b.replayEnded)
        return false;
    std::string text;
    if (b.replayReader->Next(&text) == 1 && rec::ParseLine(text, line)) {
        b.replayLine++;
        return true;
    }
    b.replayEnded = true;
    std::fprintf(stderr, "replay %s: the recording ends after line %" PRIu64 ": the links are down\n",
                 b.desc.replay.c_str(), b.replayLine);
    return false;
}

void Report(const char* what, const rec::Line& recorded, const rec::Line& came)
{
    Board& b = g_Board;
    std::fprintf(stderr, "replay %s:%" PRIu64 ": %s: recorded \"%s\", came \"%s\"\n", b.desc.replay.c_str(),
                 b.replayLine, what, rec::InText(recorded, true).c_str(), rec::InText(came, true).c_str());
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
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        *why = std::string("cannot read the file: ") + std::strerror(errno);
        return false;
    }
    std::string text;
    rec::Line line;
    uint64_t n = 0;
    int got;
    auto reader = std::make_unique<rec::LineReader>(f);
    while ((got = reader->Next(&text)) == 1) {
        n++;
        if (!rec::ParseLine(text, &line)) {
            std::fclose(f);
            *why = "line " + std::to_string(n) + " is not a recording line";
            return false;
        }
    }
    const bool failed = std::ferror(f) != 0;
    const int readErrno = errno;
    std::fclose(f);
    if (failed) {
        *why = std::string("cannot read the file: ") + std::strerror(readErrno);
        return false;
    }
    if (got < 0) {
        *why = "line " + std::to_string(n + 1) + " is not a recording line";
        return false;
    }
    if (n == 0) {
        *why = "holds no recorded call";
        return false;
    }
    return true;
}

void OpenReplay()
{
    Board& b = g_Board;
    b.replayLine = 0;
    b.replayDiverged = false;
    b.replayEnded = false;
    if (!b.desc.replay.empty())
        b.replayFile = std::fopen(b.desc.replay.c_str(), "rb");
    if (b.replayFile)
        b.replayReader = std::make_unique<rec::LineReader>(b.replayFile);
}

void CloseReplay()
{
    Board& b = g_Board;
    if (b.replayFile) {
        b.replayReader.reset();
        std::fclose(b.replayFile);
        b.replayFile = nullptr;
    }
}

int32_t ReplayCall(const rec::CallArgs& a)
{
    Board& b = g_Board;
    rec::Line came;
    rec::DescribeIn(a, b.book, &came);
    came.timeNs = b.now;
    int32_t result = kFail;
    rec::Line recorded;
    if (b.replayDiverged) {
        came.result = kFail;
    } else if (!NextLine(&recorded)) {
        result = EndedAnswer(a, &came);
        rec::ApplyOut(a, came, &b.book);
    } else if (rec::InText(recorded, false) != rec::InText(came, false)) {
        Report("diverges", recorded, came);
        b.replayDiverged = true;
        came.result = kFail;
    } else {
        if (rec::InText(recorded, true) != rec::InText(came, true))
            Report("written data differs", recorded, came);
        if (recorded.timeNs > b.now)
            b.now = recorded.timeNs;
        came.timeNs = recorded.timeNs;
        result = rec::ApplyOut(a, recorded, &b.book);
        came.result = recorded.result;
        came.out = recorded.out;
        came.rows = recorded.rows;
        came.st = recorded.st;
        came.din = recorded.din;
    }
    TraceLine(came);
    return result;
}

} // namespace sim::detail

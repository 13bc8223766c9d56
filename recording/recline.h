// One line of a recording: a library call as the caller made it and as the
// library answered it (docs/recording.md gives the text forms).
//
// Written by the simulated board's trace file and by the recording VOK.DLL,
// read back by the replay board and the tools. Knows nothing of the model.
#pragma once

#include "recording/fn.h"
#include "recording/provenance.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sim::rec {

// A row of VOK_serviceList as it came back.
struct Row {
    std::string name;
    uint32_t attributes = 0;
    bool operator==(const Row&) const = default;
};

// The bytes of one DMA block.
struct Block {
    uint32_t index = 0;
    std::vector<uint8_t> bytes;
    bool operator==(const Block&) const = default;
};

struct Line {
    uint64_t timeNs = 0;
    Fn fn = Fn::Ctrl;
    uint32_t code = 0;           // VOK_ctrl: the code; others 0
    int32_t n = 0;               // the n argument, where the function has one
    int32_t h = 0;               // board, service or LID handle passed in; 0 none
    int32_t trd = -1;            // unit of a register, IRQ or source record; -1 none
    uint32_t reg = 0;            // register of a register record
    std::vector<uint32_t> in;    // other values passed in
    std::vector<uint32_t> wr;    // data words written to a register
    std::string name;            // VOK_capture: the service asked for
    std::vector<Block> dout;     // STREAM_START of an output stream: its blocks
    int32_t result = 0;
    std::vector<uint32_t> out;   // values handed back, records word by word
    std::vector<Row> rows;       // VOK_serviceList: the rows written
    std::vector<uint32_t> st;    // the stream's four status words after the call
    std::vector<Block> din;      // DMA input blocks the call shows ended

    // Every field but the time and the function as a new line has them
    // (the lists keep their storage).
    void Clear();
};

// The forms of a recording. Form 1, the oldest: every line whole, the
// time absolute. Form 2: a first line naming the form, each time the
// difference from the line before, and a line whose function is '"' (a
// ditto line) writes only the fields that differ from the line before.
// Form 3, the compact one every writer writes: form 2 and the run line, a
// line whose function is '*' and a count, holding that many calls like
// the line before (a packet's words through the data port, a poll).
constexpr int kFormWhole = 1;
constexpr int kFormDitto = 2;
constexpr int kFormCompact = 3;
extern const char kHeader[];     // "# quelvintinout recording, form 3"

// Most calls a run line holds.
constexpr size_t kMaxRun = 4096;
// Longest line a reader accepts: a 16 MiB DMA block in hex, and the rest.
constexpr size_t kMaxLineBytes = (32u << 20) + 4096;
// Latest time a recording holds, in ns (2^63 - 1, some 292 years).
constexpr uint64_t kMaxTimeNs = INT64_MAX;

// The line's text in form 1, without its newline.
std::string FormatLine(const Line& line);
// The same, appended to *text: no allocation once text holds enough room.
void AppendLine(const Line& line, std::string* text);
// The line's text as a ditto or whole line of forms 2 and 3 and its
// newline, appended to *text, after the line before (null: the first line
// after the header).
void AppendCompact(const Line& line, const Line* before, std::string* text);
// Parses one line of form 1 (without its newline). False on anything that
// is not a recording line, with what is wrong (the field) in why.
bool ParseLine(const std::string& text, Line* line, std::string* why = nullptr);

// What the caller passed in, as the line writes it, without the time: with
// or without the data words (wr=, dout=).
std::string InText(const Line& line, bool withData);
// Whether the call passed in the same as the recorded one: every field but
// the time and the answers, and, withData, the written data too.
bool SameIn(const Line& a, const Line& b, bool withData);
// One line (at most about 200 characters) naming each field that differs
// between recorded and came, among what was passed in: "h: recorded 3,
// came 1", values cut with "...".
std::string InDifference(const Line& recorded, const Line& came, bool withData);

// The run an encoder holds, as it stood after a call was put.
struct HeldRun {
    size_t calls = 0; // calls held
    int base = 0;     // the encoder's line before the run
    bool wrSame = true;
    bool outSame = true;
};

// Writes lines in the compact form, one after the other: Put appends the
// line's text and its newline, or holds the line in a run of like calls
// (each of the function, handle, unit, register and every other field of
// the line before the run, but the time, the written word and the word
// read); End writes the run held. The header comes first, by Header(),
// with where, when and by what the recording is made.
class LineEncoder {
public:
    LineEncoder();
    // made empty: the bare header of an older writer.
    static void Header(std::string* out, const Provenance& made = Provenance());
    void Put(const Line& line, std::string* out);
    // Every line put is in out: the run held, if any, is written.
    void End(std::string* out);
    // The next line put is the first after the header.
    void Reset();
    // The next line put follows before, which is written already.
    void After(const Line& before);
    // The lines put whose text is not yet out: the run held.
    HeldRun Held() const;
    // A run held, as Held() gave it after a call was put, as its text, as
    // End would write it: changing nothing, and allocating nothing once out
    // holds the room. It stays readable while the next call is put, even
    // when that call stops anywhere (a thread ended in the middle).
    void WriteHeld(const HeldRun& run, std::string* out) const;

private:
    bool Joins(const Line& line);
    void Restart();

    bool have_ = false;
    // The line before the run (the last written) is bases_[baseAt_]; a new
    // one is made in the next (a call makes two at most), so the one of the
    // run held before the call stays whole.
    static constexpr int kBases = 3;
    Line bases_[kBases];
    int baseAt_ = 0;
    size_t run_ = 0;          // calls held in the run
    uint64_t lastTime_ = 0;   // the time of the last call held
    bool wrSame_ = true;      // every call held writes base_'s wr
    bool wrWord_ = true;      // every call held writes one word
    bool outSame_ = true;
    bool outWord_ = true;
    std::vector<int64_t> dt_; // each call's time difference
    std::vector<uint32_t> wr_;
    std::vector<uint32_t> out_;
};

// Reads lines of every form, one by one, as a file holds them (the header
// of forms 2 and 3 is the first line; Made() is what it says of the
// recording's provenance, empty for form 1 and an older writer's header).
// Take answers 1 with the call in Current(), 0 for a line that holds no
// call (the header), -1 for a line that is not a recording line, with what
// is wrong in why. A line may hold several calls: after Take, each More()
// that answers true puts the next of them in Current().
class LineDecoder {
public:
    int Take(const char* text, size_t len, std::string* why);
    bool More() { return run_.More(&cur_); }
    // The calls of the line taken last that More has not handed out yet.
    size_t Waiting() const { return run_.len - run_.at; }
    // Passes over the next n of them (at most Waiting()): Current() is the
    // last, as after n calls of More.
    void Pass(size_t n) { run_.Skip(n, &cur_); }
    // The calls still to come of the line taken last that are the call
    // handed out last but for their time and the one word each writes or
    // reads (where it writes one word and reads none, or reads one and
    // writes none): up to n of them handed out at once, each one's word
    // into words[i] and its time into times[i]; Current() is the last of
    // them. Answers how many: 0 where no such call comes next.
    size_t Repeats(size_t n, uint32_t* words, uint64_t* times);
    // They are dropped: More answers false until the next Take.
    void Drop() { run_.len = run_.at; }
    const Line& Current() const { return cur_; }
    int Form() const { return form_; }
    const Provenance& Made() const { return made_; }
    uint64_t Lines() const { return lines_; } // lines taken

    // Where the decoder stands between two lines, every call of the last
    // one handed out: to go on from there later, as a reader that goes back
    // in its file does (the memo of ditto lines stays: it depends on the
    // text alone).
    struct Place {
        Line before;     // the line before the next
        bool have = false;
        int form = 0;
        uint64_t lines = 0;
    };
    Place Here() const { return Place{cur_, have_, form_, lines_}; }
    void GoOn(const Place& p)
    {
        cur_ = p.before;
        have_ = p.have;
        form_ = p.form;
        lines_ = p.lines;
        run_.at = run_.len = 0;
    }

private:
    // The calls of a run line after the first, each handed out into the line
    // that holds the call before it (docs/recording.md, "Run lines").
    struct RunCalls {
        size_t at = 0;          // calls of the run handed out so far
        size_t len = 0;         // calls of the run; 0: no run
        bool hasDt = false;
        bool hasWr = false;
        bool hasOut = false;
        uint64_t dt0 = 0;             // each call's difference without dt=
        std::vector<int64_t> dt;      // dt=: the difference before call i + 1
        std::vector<uint32_t> wr;     // wr=: each call's written word
        std::vector<uint32_t> out;    // out=: each call's word read

        size_t Left() const { return len - at; }
        // The next call into *cur; false when the run is all handed out.
        bool More(Line* cur)
        {
            if (at >= len)
                return false;
            cur->timeNs += hasDt ? static_cast<uint64_t>(dt[at - 1]) : dt0;
            if (hasWr)
                cur->wr[0] = wr[at];
            if (hasOut)
                cur->out[0] = out[at];
            at++;
            return true;
        }
        // The next n calls (at most Left()) handed out at once, *cur the last
        // of them.
        void Skip(size_t n, Line* cur);
    };

    int TakeRun(const char* at, const char* end, uint64_t first, int64_t dt0, std::string* why);
    bool Ditto(const char* at, const char* end, std::string* why);

    // Ditto lines read before: their text and the fields they write.
    struct Memo {
        std::string text;
        uint32_t written = 0; // the fields, a bit each; 0: an empty slot
        Line fields;
    };
    static constexpr size_t kMemoSlots = 1024;
    static constexpr size_t kMemoText = 160;
    std::vector<Memo> memo_;

    int form_ = 0;       // 0 until the first line is taken
    Provenance made_;    // of the header
    uint64_t lines_ = 0;
    bool have_ = false;  // cur_ holds a call
    Line cur_;
    RunCalls run_;       // of the run line taken last
};

} // namespace sim::rec

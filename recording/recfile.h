// A recording file, written and read (docs/recording.md).
//
// GzipMembers compresses the text of the one writer (recwriter.h) into
// whole gzip members. FileReader reads every form, compressed or not, line
// by line.
#pragma once

#include "recording/provenance.h"
#include "recording/recline.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace sim::rec {

// Compresses text into whole gzip members, one after the other (a file of
// members one after the other is one gzip file). Its one deflate state is
// made once: no allocation once out holds enough room.
class GzipMembers {
public:
    GzipMembers();
    ~GzipMembers();
    GzipMembers(const GzipMembers&) = delete;
    GzipMembers& operator=(const GzipMembers&) = delete;

    // Appends to *out one whole member holding the n bytes of text.
    void Member(const char* text, size_t n, std::string* out);

private:
    struct State;
    std::unique_ptr<State> s_;
};

// Reads a recording of any form, compressed or not, call by call.
class FileReader {
public:
    FileReader();
    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // Files opened from here on are read and inflated ahead by a thread
    // of their own while the caller parses what was read: the calls, their
    // line numbers and every message are the same as without it (and when
    // no thread can be made). Close waits for the thread's read under way:
    // for a file whose reads return (not a pipe whose writer may wait).
    void SetReadAhead(bool on) { readAhead_ = on; }

    // What Next answers while a followed file holds no further call yet.
    static constexpr int kNotYet = 2;

    // Opens path; false with why ("cannot read the file: ...").
    bool Open(const char* path, std::string* why);
    // Follows path, a recording that may still be written, from its start
    // (not read ahead): Next answers kNotYet where the file holds nothing
    // more for now (a file not there yet, a line or a gzip member not yet
    // whole: data still to come) and goes on once it has grown. Where the
    // writer writes the file again from one of its last two whole gzip
    // members on, and cuts it where it stops (the recorder's end does), the
    // reading goes back to that member and on past the calls it handed out
    // already: every call comes out once, in order. A file cut back before
    // them, or rewritten before, is an error.
    void Follow(const char* path);
    // The followed file is taken as it is now, as Open reads a file: a line
    // or a gzip member not whole at its end is a recording cut short, a
    // file not there cannot be read.
    void StopFollowing();
    bool Following() const;
    // Reads from f, which the reader closes when own is set.
    void Open(FILE* f, bool own = true);
    void Close();

    // 1: the next call in Current(). kNotYet: see Follow. 0: the recording has ended (Cut()
    // says whether it was cut short). -1: a line that is not a recording
    // line, or the file cannot be read: Why() says what (the line number
    // is LineNo()).
    int Next() { return dec_.More() ? 1 : NextLine(); }
    const Line& Current() const { return dec_.Current(); }
    // The calls that follow Current() on its line of the file and are the
    // same call but for their time and the one word each writes or reads
    // (a packet's words through a data port, a status polled): up to n of
    // them at once, as LineDecoder::Repeats; answers how many.
    size_t Repeats(size_t n, uint32_t* words, uint64_t* times) { return dec_.Repeats(n, words, times); }
    // The file's line of the last call read or of the bad line (the
    // header counts as line 1 of a file of form 2 or 3; the calls of a run
    // line share its number).
    uint64_t LineNo() const { return lineNo_; }
    // The recording ended in the middle of a line, or its compressed
    // stream without its end.
    bool Cut() const;
    const std::string& Why() const;
    int Form() const { return dec_.Form(); }
    // What the header says of where, when and by what the recording was
    // made, once the first call is read (empty for an older writer's).
    const Provenance& Made() const { return dec_.Made(); }
    // Of the file read so far.
    uint64_t BytesRead() const;
    // The file is read to its end: the calls still to come are in memory.
    bool AllRead() const { return allRead_; }

private:
    // The next line's calls (Next once a run line's calls are all handed out).
    int NextLine();
    // One line of the file: 1 it holds a call, 0 none, -1 it is wrong.
    int TakeLine(const char* text, size_t n);
    // NextLine when a thread reads the file ahead.
    int NextAhead();
    // Of a followed file: its start once it holds enough to tell its form;
    // a mark at a gzip member's end; the file read again where it was
    // written again since (true: the reading went back).
    struct State;
    State& Anew();
    int FollowBegin();
    void Mark();
    bool Rewound();
    // A call taken from a followed file: false while it is one handed out
    // before the reading went back, to be passed over.
    bool Fresh();

    struct Ahead;
    std::unique_ptr<State> s_;
    // Here, not in State, so that the calls of a line that holds several
    // come without a call.
    LineDecoder dec_;
    uint64_t lineNo_ = 0;
    bool allRead_ = true; // no file, or its end read
    bool readAhead_ = false;
};

} // namespace sim::rec

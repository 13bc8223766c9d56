// What of each library call goes into a recording line, and how a line's
// answers go back into the caller's arguments.
//
// The one description of the eleven functions' arguments and records, used
// by the simulated board's trace file, by the replay board and by the
// recording VOK.DLL, so that all three read and write a call alike.
#pragma once

#include "board/vok.h"
#include "recording/recline.h"

#include <memory>
#include <vector>

namespace sim::rec {

// One call's arguments as the caller passed them.
struct CallArgs {
    Fn fn = Fn::Ctrl;
    int32_t h = 0;              // board, service or LID handle
    int32_t n = 0;
    uint32_t code = 0;          // VOK_ctrl
    int32_t a = 0;              // VOK_displayMode mode, VOK_init and VOK_open first word,
                                // VOK_puState what, VOK_capture t, list calls' max
    int32_t b = 0;              // VOK_init and VOK_open second word
    void* p = nullptr;          // the LID list, info record, state, word, rows or ctrl record
    int32_t* count = nullptr;   // the list calls' count
    const char* name = nullptr; // VOK_capture
};

// What a recording keeps of an allocated stream between calls: where its
// blocks and status words are, and how many of its input blocks are
// already written down.
struct StreamEntry {
    int32_t service = 0;
    int32_t board = 0;
    bool allocated = false;
    uint32_t dir = 0;
    uint32_t kind = 0;
    uint32_t blocks = 0;
    uint32_t blockBytes = 0;
    bool cycle = false;
    void** blockArray = nullptr;
    uint32_t* status = nullptr;
    uint64_t seen = 0;          // input blocks done and written down since the start
    uint32_t blocksDone = 0;    // replay: word 2 of the last STREAM_STATE since the start
    std::vector<std::unique_ptr<uint8_t[]>> own; // replay: blocks of kind 0
    std::unique_ptr<uint32_t[]> ownStatus;       // replay: the four status words handed back
};

class StreamBook {
public:
    StreamEntry* Find(int32_t service);
    const StreamEntry* Find(int32_t service) const;
    StreamEntry& Get(int32_t service);
    void Captured(int32_t board, int32_t service);
    void Released(int32_t service);
    void Closed(int32_t board);
    void Clear() { entries_.clear(); }

private:
    std::vector<StreamEntry> entries_;
};

// Fills the line's passed-in part (code, n, handle, unit, register, in,
// wr, name, dout) from the arguments, before the call.
void DescribeIn(const CallArgs& a, const StreamBook& book, Line* line);
// Fills the answered part (result, out, rows, st, din) after the call, and
// keeps the book up to date.
void DescribeOut(const CallArgs& a, int32_t result, StreamBook* book, Line* line);
// Replay: writes the line's answers into the caller's arguments (bounded
// by what the caller's records hold), keeps the book up to date, and
// returns the result. A STREAM_ALLOC that succeeds hands back the address
// of four status words of the replay's own, which hold the line's st.
int32_t ApplyOut(const CallArgs& a, const Line& line, StreamBook* book);

// The number of words of the information record.
constexpr int kInfoWords = kVokInfoBytes / 4;

} // namespace sim::rec

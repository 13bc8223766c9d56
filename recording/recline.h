// One line of a recording: a library call as the caller made it and as the
// library answered it (docs/recording.md gives the text form).
//
// Written by the simulated board's trace file and by the recording VOK.DLL,
// read back by the replay board. Knows nothing of the model.
#pragma once

#include "recording/fn.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace sim::rec {

// A row of VOK_serviceList as it came back.
struct Row {
    std::string name;
    uint32_t attributes = 0;
};

// The bytes of one DMA block.
struct Block {
    uint32_t index = 0;
    std::vector<uint8_t> bytes;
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
};

// The line's text without its newline.
std::string FormatLine(const Line& line);
// The same, appended to *text: no allocation once text holds enough room.
void AppendLine(const Line& line, std::string* text);
// Parses one line (without its newline). False on anything that is not a
// recording line.
bool ParseLine(const std::string& text, Line* line);

// What the caller passed in, as the line writes it, without the time: with
// or without the data words (wr=, dout=).
std::string InText(const Line& line, bool withData);

// Longest line a reader accepts: a 16 MiB DMA block in hex, and the rest.
constexpr size_t kMaxLineBytes = (32u << 20) + 4096;

// Reads a recording line by line, whatever bytes the file holds.
class LineReader {
public:
    explicit LineReader(FILE* f) : f_(f) {}
    // One line into text (without the newline): 1 for a whole line, 0 at
    // the end of the file (or a last line without its newline: a recording
    // cut short), -1 for a line longer than kMaxLineBytes.
    int Next(std::string* text);

private:
    FILE* f_;
    char buf_[65536] = {};
    size_t pos_ = 0;
    size_t len_ = 0;
};

} // namespace sim::rec

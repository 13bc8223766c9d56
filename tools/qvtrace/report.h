// The report of one recorded run, from the calls alone: the board and its
// units, each link's bring-up and drops, the four streams' traffic and the
// words in error (found by the program's own checker), the bit error ratio
// with its confidence bound, and the verdict.
#pragma once

#include "recording/provenance.h"
#include "tools/qvtrace/link.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace sim::rec {
struct Line;
}

namespace qvtrace {

constexpr uint64_t kTickNs = 10000000; // 10 ms: the plots' finest step
constexpr size_t kMaxTicks = 4096;      // the plots' steps at most: a run past 40.96 s has coarser ones

// One word in error, as the program's report names it.
struct WordError {
    uint64_t line = 0;     // the recording's line that completed the item
    uint64_t timeNs = 0;
    uint32_t item = 0;     // the sequence number the receiver expected ("Block")
    uint32_t word = 0;     // the word's index in the block
    uint32_t expected = 0;
    uint32_t read = 0;
};

struct LinkSpan {
    uint64_t fromNs = 0;   // from the run's start
    uint64_t toNs = 0;
    bool up = false;
};

struct LinkReport {
    bool found = false;        // the channel's transceiver was found
    int trd = -1;
    bool cameUp = false;
    uint64_t upNs = 0;         // when it showed connected first, from the run's start
    uint64_t upLine = 0;
    uint64_t reads = 0;        // reads of the link state from the bring-up until then
    std::vector<uint64_t> dropsNs;   // every drop, from the run's start
    std::vector<uint64_t> dropLines;
    bool takenDown = false;    // the program took it down (at its end)
    uint32_t errors = 0;       // the link error counter at its last read
    bool errorsRead = false;   // the counter was read
    std::vector<LinkSpan> timeline;
};

// One of the four output streams and what its receiver made of it.
struct StreamReport {
    const char* name = "";     // PKG_OUT0, FIFO_OUT0, PKG_OUT1, FIFO_OUT1
    bool packets = true;
    int from = 0;              // the sending channel
    int to = 1;                // the receiving channel (the fibre joins 0 and 1)
    uint64_t sent = 0;         // items handed to the board
    uint64_t received = 0;     // items read and checked
    uint64_t lost = 0;         // items the receiver's sequence numbers skipped
    uint64_t pending = 0;      // sent, neither received nor lost by the end
    uint64_t ok = 0;
    uint64_t itemsInError = 0;
    uint64_t wordsCompared = 0;
    uint64_t wordsInError = 0;
    uint64_t bitsInError = 0;
    std::vector<WordError> errors;         // the first kKeptWords, in order
    WordError lastError;                   // the last one, when wordsInError > 0
    std::vector<uint64_t> itemsPerSecond;  // received, per second of the run
    std::vector<uint64_t> errorsPerSecond; // words in error, per second
    std::vector<uint64_t> itemsPerTick;    // the same per tickNs, for the plots
    std::vector<uint64_t> errorsPerTick;
    uint64_t tickNs = kTickNs;             // kTickNs doubled until the run is at most kMaxTicks of them
    LinkFigures link;                      // the link's own figures, beside the program's

    bool Enabled() const { return sent > 0; }
};

// A channel's figures as the program's statistics line prints them.
struct ChannelCounts {
    uint32_t linkErrors = 0;
    uint64_t pkgOut = 0, pkgOk = 0, pkgError = 0;
    uint64_t fifoOut = 0, fifoOk = 0, fifoError = 0;
};

struct UnitRow {
    int trd = 0;
    uint32_t type = 0;
    uint32_t instance = 0;
    std::string name;
};

struct Ratio {
    uint64_t bits = 0;
    uint64_t errors = 0;
    double ratio = 0;
    double upper = 1;          // 95 % upper confidence bound
    double seconds = 0;        // the run's length, for its rate
};

struct Report {
    std::string file;
    sim::rec::Provenance made;     // from the header: "" where it says nothing (an older writer's)
    std::string serial;            // the board's serial as the operator gave it; "" not given
    uint64_t calls = 0;
    uint64_t startNs = 0;
    uint64_t endNs = 0;
    std::vector<int32_t> lids;     // boards opened
    uint32_t boardNumber = 0;
    bool boardNumberKnown = false;
    uint64_t opens = 0;
    std::vector<UnitRow> units;
    LinkReport link[2];
    StreamReport stream[4];
    ChannelCounts channel[2];
    Ratio total;
    Ratio linkTotal;               // the link's bit errors over the bits received, all streams
    bool cut = false;              // the recording ends inside a line: reported to its last whole call
    uint64_t cutAfterLine = 0;     // the last whole line
    bool interrupted = false;      // the run did not end through the program
    bool running = false;          // the report so far of a run that goes on (qvtrace watch)
    bool readable = true;          // false: the file cannot be read at all (error says why)
    std::string error;
    bool pass = false;
    std::vector<std::string> reasons;
    std::vector<std::string> causes; // the reasons in short, each once: "never up", "drop", "errors"...
    double target = 1e-12;           // the ratio the run is to show (qvtrace report --target)

    double Seconds() const { return static_cast<double>(endNs - startNs) / 1e9; }
};

class Source;

// A report built call by call: Feed each call of the recording in order,
// then Finish. BuildReport feeds it from the file.
class ReportMaker {
public:
    // *r starts empty, named name; it is whole after Finish. Every word in
    // error of the link and of the senders also goes to errors, when given,
    // as rows of kErrorsCsvHeader.
    ReportMaker(Report* r, const std::string& name, FILE* errors = nullptr);
    ~ReportMaker();
    ReportMaker(const ReportMaker&) = delete;
    ReportMaker& operator=(const ReportMaker&) = delete;

    void Feed(const sim::rec::Line& line, uint64_t number);
    // Feeds every call of src; false with the error line in err. A
    // recording cut short is read to its last whole call and marked cut. Of
    // a followed recording (Source::Follow), the calls it holds so far;
    // at most about most calls (a run line's words may go past it).
    bool Read(Source* src, std::string* err, uint64_t most = UINT64_MAX);
    // The report so far into *out, as Finish would make it were the
    // recording to end here, but for the run's end: one that has not ended
    // through the program is running, not interrupted. The maker goes on.
    void Snapshot(Report* out);
    void Finish();

private:
    struct State;
    std::unique_ptr<State> s_;
};

// Reads path and builds its report; false with the error line in err (the
// report then says the file cannot be read, and why).
bool BuildReport(const std::string& path, bool progress, Report* r, std::string* err, FILE* errors = nullptr);
// The reports of files, in their order, each read on a core of its own
// where there are as many (the same as BuildReport of each, one after the
// other): errors[i] is the error line of a file that cannot be read, empty
// for one that can. Every word in error goes to csv, when given (the file
// csvPath), file after file, each file's gathered beside it as it is read.
// False when csv cannot be written.
bool BuildReports(const std::vector<std::string>& files, std::vector<Report>* reports,
                  std::vector<std::string>* errors, FILE* csv, const std::string& csvPath);
// The same from a recording open for reading (named as src names it).
bool BuildReport(Source* src, const std::string& name, Report* r, std::string* err, FILE* errors = nullptr);

// Every mismatching word of a received block, by the program's checker.
void CheckWords(uint32_t header, uint32_t seq, const uint32_t* buf, int32_t words,
                std::vector<WordError>* out);

// The ratio of errors in bits, with its bound, over a run of seconds.
Ratio RatioOf(uint64_t errors, uint64_t bits, double seconds);

} // namespace qvtrace

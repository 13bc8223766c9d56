// A recording read call by call, for the tool's subcommands: whatever form
// the file is in, with the one line that says what is wrong when it is not a
// recording from its first line to its last, and a progress bar on stderr
// while a large file is read (only when stderr is a terminal).
#pragma once

#include "recording/recfile.h"
#include "recording/recline.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace qvtrace {

class Source {
public:
    Source() = default;
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;
    ~Source();

    // Opens path; false with the error line in Error().
    bool Open(const std::string& path, bool progress);
    // Follows path, a recording still being written or not there yet
    // (sim::rec::FileReader::Follow): Next answers kNotYet while it holds
    // no further call for now. StopFollowing takes it as it is from then on.
    static constexpr int kNotYet = sim::rec::FileReader::kNotYet;
    void Follow(const std::string& path);
    void StopFollowing() { reader_.StopFollowing(); }
    bool Following() const { return reader_.Following(); }
    // The last Next answered kNotYet: the reading has caught up with the file.
    bool Waiting() const { return waiting_; }
    // Bytes of the file read so far.
    uint64_t BytesRead() const { return reader_.BytesRead(); }
    // Reads an open file (on this thread alone), named name in the error
    // lines; the caller closes it.
    void Attach(FILE* f, const std::string& name);
    // The next call: 1 with *line pointing at it (until the next call of
    // Next) and its line number, kNotYet (Follow), 0 at the end of the recording (Cut() says
    // whether it is cut short: it ends after its last whole call), -1 on a
    // line that is not a recording's (Error()).
    int Next(const sim::rec::Line** line, uint64_t* number);
    // The same, the line number left to Number() (until the next call of
    // Next): the report asks it only of the calls it needs it for.
    int Next(const sim::rec::Line** line)
    {
        const int r = reader_.Next();
        if (r != 1)
            return Ended(r);
        Took();
        *line = &reader_.Current();
        return 1;
    }
    uint64_t Number() const { return reader_.LineNo(); }
    // The calls that follow the last one on its line of the file and are
    // the same call but for their time and the one word each writes or
    // reads: up to n of them taken at once, each one's word into words[i]
    // and its time into times[i], the last of them now the call read.
    // Answers how many (0: the next call is not such a call).
    size_t Repeats(size_t n, uint32_t* words, uint64_t* times)
    {
        const size_t k = reader_.Repeats(n, words, times);
        if (k)
            Took(k);
        return k;
    }
    // What the header says of where, when and by what the recording was
    // made (empty for an older writer's), once the first call is read.
    const sim::rec::Provenance& Made() const { return reader_.Made(); }
    // The error line: "FILE:LINE: what is wrong".
    const std::string& Error() const { return error_; }
    // The recording ended inside a line (or its compressed stream before
    // its end): what it holds up to CutAfter(), its last whole line, was
    // read, and Error() says where it is cut.
    bool Cut() const { return cut_; }
    uint64_t CutAfter() const { return cutAfter_; }
    // The last call read as a whole line (form 1), made when asked for.
    const std::string& Text();

private:
    static bool ReadAhead();
    // n calls more read: counted, the bar moved on, the text made anew.
    void Took(uint64_t n = 1)
    {
        number_ += n;
        if (progress_)
            Progressed();
        textMade_ = false;
    }
    void Progress(bool last);
    void Progressed();
    int Ended(int r);

    std::string path_;
    sim::rec::FileReader reader_;
    std::string text_;
    bool textMade_ = false;   // text_ is the last call's
    std::string error_;
    uint64_t number_ = 0;
    bool cut_ = false;
    bool waiting_ = false;
    uint64_t cutAfter_ = 0;
    uint64_t size_ = 0;       // bytes of the file, 0 not known
    uint64_t done_ = 0;       // bytes read so far, about
    uint64_t shownAt_ = 0;
    bool progress_ = false;
    bool shown_ = false;
};

} // namespace qvtrace

// Fuzz target of the recording reader and the transaction decoder, through
// qvtrace's report: every input is read as a recording file and, when it
// is one, decoded, checked and reported in all three forms.
//
// Beyond the sanitizers it checks the tool's promises: a refused input
// comes back with one line that names the file and a line; an accepted one
// gives a report whose figures agree with each other.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/qvtrace/output.h"
#include "tools/qvtrace/report.h"
#include "tools/qvtrace/source.h"

namespace {
constexpr const char* kName = "fuzz-rec.txt";
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FILE* f = size ? fmemopen(const_cast<uint8_t*>(data), size, "rb") : std::tmpfile();
    if (!f)
        return 0;
    qvtrace::Source src;
    src.Attach(f, kName);
    std::vector<qvtrace::Report> r(1);
    std::string err;
    const bool ok = qvtrace::BuildReport(&src, kName, &r[0], &err);
    std::fclose(f);
    if (!ok) {
        if (!err.starts_with(std::string(kName) + ":") || err.find('\n') != std::string::npos)
            std::abort(); // one line, naming the file and the line
        return 0;
    }
    const qvtrace::Report& rep = r[0];
    if (rep.calls == 0)
        std::abort(); // an empty file is no recording
    for (const qvtrace::StreamReport& s : rep.stream) {
        if (s.ok + s.itemsInError != s.received || s.errors.size() != s.wordsInError ||
            s.wordsInError > s.wordsCompared || s.bitsInError > 32 * s.wordsInError ||
            s.bitsInError < s.wordsInError)
            std::abort(); // the counts of a stream agree
    }
    for (int c = 0; c < 2; c++) {
        const qvtrace::ChannelCounts& k = rep.channel[c];
        const qvtrace::StreamReport& pkg = rep.stream[c == 0 ? 2 : 0];  // received on channel c
        const qvtrace::StreamReport& fifo = rep.stream[c == 0 ? 3 : 1];
        if (k.pkgOk + k.pkgError != pkg.received || k.fifoOk + k.fifoError != fifo.received)
            std::abort(); // the program's counts are the streams'
    }
    if (rep.pass != rep.reasons.empty())
        std::abort();
    if (qvtrace::TextReport(r).empty() || qvtrace::JsonReport(r).empty() || qvtrace::HtmlReport(r).empty())
        std::abort();
    return 0;
}

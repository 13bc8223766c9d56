// qvtrace watch (watch.h).
//
// Decided:
//  - Each recording is followed from its start (sim::rec::FileReader::
//    Follow): the report needs its every call (the units found, the links'
//    bring-up, the line before each ditto line). --from-end only makes the
//    view's counts start where the file was when the watch began; the
//    verdict and the final report are of the whole run.
//  - A run has ended when its report so far says the program ended it (the
//    report's own rule) and the file has then not grown for kWatchSettleMs,
//    so the calls of the program's end and the writer's last write are in.
//    A run not ended whose file has not grown for kWatchQuietMs (its writer
//    killed, or the program stopped where it makes no calls) is taken as it
//    is: reported to its last whole call, cut short or interrupted, and a
//    line on stderr says so. A file not there yet is waited for without a
//    bound.
//  - The final report of an ended run is the maker's Finish after the file
//    was read to its end as qvtrace report reads it, so the two are the
//    same; a run still going at Ctrl-C is reported so far, running.
//  - A file is read kWatchCalls calls a pass at most, so that the view,
//    the other files and Ctrl-C go on while a long recording is caught up.
//  - The terminal view is drawn only where stdout is a terminal (a Windows
//    console with its escapes switched on), in place
//    (the cursor taken back up over the rows drawn before), at most once
//    every kWatchDrawMs; the page and the JSON go whole into their place at
//    the same pace.
#include "tools/qvtrace/watch.h"

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/ending.h"
#include "platform/outfile.h"
#include "tools/qvtrace/figures.h"
#include "tools/qvtrace/output.h"
#include "tools/qvtrace/source.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace qvtrace {

namespace {

constexpr uint64_t kMs = 1000000;

// One recording watched.
struct Watched {
    std::string file;
    Source src;
    Report report;                       // the maker's; whole once done
    std::unique_ptr<ReportMaker> maker;
    Report live;                         // the report so far
    bool done = false;
    bool dry = false;                    // the reader has caught up with the file once
    uint64_t bytes = 0;                  // read so far
    uint64_t grewNs = 0;                 // when the file last grew (the host's clock)
    // The view's rates: the items received at the last drawing, and when
    // (the recording's time).
    uint64_t drawnItems[4] = {};
    uint64_t drawnNs = 0;
    double rate[4] = {};
    // --from-end: the counts where the watch began.
    uint64_t baseWords[2] = {}, baseBits[2] = {};
    uint64_t baseNs = 0;
    bool based = false;
};

// The words and bits in error so far: [0] the link's, [1] the program's.
void Errors(const Report& r, uint64_t words[2], uint64_t bits[2])
{
    words[0] = words[1] = bits[0] = bits[1] = 0;
    for (const StreamReport& s : r.stream) {
        words[0] += s.link.wordsInError;
        bits[0] += s.link.bitsInError;
        words[1] += s.wordsInError;
        bits[1] += s.bitsInError;
    }
}

// Reads what the file holds now into the maker; ends the watch of the file
// where it cannot be read.
void Take(Watched& w, uint64_t now, bool fromEnd)
{
    std::string err;
    if (!w.maker->Read(&w.src, &err, kWatchCalls)) {
        std::fprintf(stderr, "%s\n", err.c_str());
        BuildReport(&w.src, w.file, &w.report, &err); // reads nothing more: the file's row says why
        w.live = w.report;
        w.done = true;
        return;
    }
    if (w.src.BytesRead() != w.bytes) {
        w.bytes = w.src.BytesRead();
        w.grewNs = now;
    }
    if (!w.dry && w.src.Waiting()) {
        w.dry = true;
        if (fromEnd) {
            w.maker->Snapshot(&w.live);
            Errors(w.live, w.baseWords, w.baseBits);
            w.baseNs = w.live.endNs - w.live.startNs;
            w.based = true;
        }
    }
}

// The file taken as it is: read to its end as qvtrace report reads it,
// and the report finished.
void End(Watched& w)
{
    w.src.StopFollowing();
    std::string err;
    if (!w.maker->Read(&w.src, &err)) {
        std::fprintf(stderr, "%s\n", err.c_str());
        BuildReport(&w.src, w.file, &w.report, &err);
    } else {
        w.maker->Finish();
    }
    w.live = w.report;
    w.done = true;
}

// A cell of the view: a figure of the report tables, as people read it.
std::string Cell(const Figure* table, const char* key, const At& a)
{
    const Figure* f = FindFigure(table, key);
    return f ? PeopleValue(*f, f->get(a)) : "";
}

std::string Num(uint64_t n) { return std::to_string(n); }

std::string Rate(double r)
{
    char b[32];
    std::snprintf(b, sizeof b, "%.0f", r);
    return b;
}

// The view's rows: a head, then one row per recording, columns two blanks
// apart.
std::vector<std::string> ViewRows(std::vector<Watched>& ws, const WatchArgs& args)
{
    std::vector<std::vector<std::string>> cells;
    cells.push_back({"recording", "age (s)", "link 0", "link 1", "PKG_OUT0/s", "FIFO_OUT0/s", "PKG_OUT1/s",
                     "FIFO_OUT1/s", "link: bad words/bits", "program: bad words/bits", "bound (95 %)",
                     "target " + Sci(args.target), "verdict so far"});
    for (Watched& w : ws) {
        const Report& r = w.live;
        std::vector<std::string> row;
        row.push_back(w.file);
        if (!w.done && r.calls == 0) {
            row.push_back(w.bytes ? "no call yet" : "waiting for the file");
            cells.push_back(row);
            continue;
        }
        uint64_t words[2], bits[2];
        Errors(r, words, bits);
        uint64_t ageNs = r.endNs - r.startNs;
        if (w.based) {
            for (int k = 0; k < 2; k++) {
                words[k] -= w.baseWords[k];
                bits[k] -= w.baseBits[k];
            }
            ageNs -= w.baseNs;
        }
        char age[32];
        std::snprintf(age, sizeof age, "%.1f", static_cast<double>(ageNs) / 1e9);
        row.push_back(age);
        for (int c = 0; c < 2; c++) {
            const LinkReport& l = r.link[c];
            const bool up = !l.timeline.empty() && l.timeline.back().up;
            row.push_back(std::string(!l.cameUp ? "never up" : up ? "up" : "down") + ", " +
                          Num(l.dropsNs.size()) + (l.dropsNs.size() == 1 ? " drop" : " drops"));
        }
        for (int i = 0; i < 4; i++)
            row.push_back(r.stream[i].Enabled() ? Rate(w.rate[i]) : "-");
        for (int k = 0; k < 2; k++)
            row.push_back(Num(words[k]) + "/" + Num(bits[k]));
        const At a{&r, 0, &r.linkTotal};
        row.push_back(r.linkTotal.bits ? Sci(r.linkTotal.upper) : "-");
        row.push_back(Cell(g_RatioFigures, "shown", a));
        std::string verdict = Cell(g_RunFigures, "verdict", a);
        if (!r.causes.empty()) {
            verdict += " (";
            for (size_t k = 0; k < r.causes.size(); k++)
                verdict += (k ? ", " : "") + r.causes[k];
            verdict += ")";
        }
        row.push_back(w.done ? "ended: " + verdict : verdict);
        cells.push_back(row);
    }
    std::vector<size_t> width;
    for (const auto& row : cells)
        for (size_t k = 0; k < row.size(); k++) {
            if (width.size() <= k)
                width.push_back(0);
            width[k] = std::max(width[k], row[k].size());
        }
    std::vector<std::string> lines;
    for (const auto& row : cells) {
        std::string line;
        for (size_t k = 0; k < row.size(); k++) {
            line += row[k];
            if (k + 1 < row.size())
                line.append(width[k] - row[k].size() + 2, ' ');
        }
        lines.push_back(line);
    }
    return lines;
}

// The rows drawn over the ones before: the cursor up over them, each line
// cleared as it is written.
void Draw(const std::vector<std::string>& lines, size_t* drawn)
{
    std::string out;
    if (*drawn)
        out += "\x1b[" + std::to_string(*drawn) + "A";
    for (const std::string& l : lines)
        out += "\r\x1b[2K" + l + "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    *drawn = lines.size();
}

// The reports as they are now, each with the target and serial given.
std::vector<Report> Reports(const std::vector<Watched>& ws, const WatchArgs& args)
{
    std::vector<Report> reports;
    for (size_t i = 0; i < ws.size(); i++) {
        reports.push_back(ws[i].live);
        reports.back().target = args.target;
        reports.back().serial = args.serials[i];
    }
    return reports;
}

} // namespace

std::string LivePage(const std::vector<Report>& reports)
{
    std::string page = HtmlReport(reports);
    const size_t head = page.find("<head>\n");
    if (head != std::string::npos)
        page.insert(head + 7, "<meta http-equiv=\"refresh\" content=\"2\">\n");
    return page;
}

bool PutInPlace(const std::string& path, const std::string& text)
{
    const std::string tmp = path + ".new";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "%s: cannot write the file: %s\n", tmp.c_str(), std::strerror(errno));
        return false;
    }
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (std::fclose(f) != 0 || !ok || !PlatOutFileRename(tmp.c_str(), path.c_str())) {
        std::fprintf(stderr, "%s: cannot write the file\n", path.c_str());
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

bool Watch(const WatchArgs& args, std::vector<Report>* reports)
{
    PlatCatchInterrupt();
    std::vector<Watched> ws(args.files.size());
    const uint64_t start = PlatClockNs();
    for (size_t i = 0; i < ws.size(); i++) {
        Watched& w = ws[i];
        w.file = args.files[i];
        w.src.Follow(w.file);
        w.maker = std::make_unique<ReportMaker>(&w.report, w.file);
        w.grewNs = start;
    }
    const bool view = PlatOutputDrawsInPlace();
    size_t drawn = 0;
    uint64_t drawnAt = 0;
    bool first = true;
    for (;;) {
        const uint64_t now = PlatClockNs();
        const bool interrupted = PlatInterrupted();
        const bool draw = first || interrupted || now - drawnAt >= kWatchDrawMs * kMs;
        bool all = true;
        for (Watched& w : ws) {
            if (w.done)
                continue;
            Take(w, now, args.fromEnd);
            if (w.done)
                continue;
            const uint64_t quiet = now - w.grewNs;
            // Whether the program ended the run: the report so far says.
            if (draw || quiet >= kWatchSettleMs * kMs) {
                w.maker->Snapshot(&w.live);
                if (w.dry && w.live.calls && !w.live.running && quiet >= kWatchSettleMs * kMs) {
                    End(w);
                } else if (w.dry && w.live.calls && quiet >= kWatchQuietMs * kMs) {
                    std::fprintf(stderr, "%s: has not grown for %u s: taken as it is\n", w.file.c_str(),
                                 kWatchQuietMs / 1000);
                    End(w);
                }
            }
            all = all && w.done;
        }
        if (draw) {
            first = false;
            drawnAt = now;
            for (Watched& w : ws) {
                const uint64_t at = w.live.endNs - w.live.startNs;
                for (int i = 0; i < 4; i++) {
                    const uint64_t items = w.live.stream[i].received;
                    if (at > w.drawnNs)
                        w.rate[i] = static_cast<double>(items - w.drawnItems[i]) * 1e9 /
                                    static_cast<double>(at - w.drawnNs);
                    w.drawnItems[i] = items;
                }
                if (at > w.drawnNs)
                    w.drawnNs = at;
            }
            if (view)
                Draw(ViewRows(ws, args), &drawn);
            if (!all && !interrupted) {
                const std::vector<Report> now_ = Reports(ws, args);
                if (!args.html.empty())
                    PutInPlace(args.html, LivePage(now_));
                if (!args.json.empty())
                    PutInPlace(args.json, JsonReport(now_));
            }
        }
        if (all || interrupted) {
            // A file that never came cannot be read: its row says so.
            for (Watched& w : ws)
                if (!w.done && w.bytes == 0)
                    End(w);
            *reports = Reports(ws, args);
            return all;
        }
        PlatSleepNs(kWatchPollMs * kMs);
    }
}

} // namespace qvtrace

// qvtrace: the reader of the board library's recordings (docs/recording.md).
//
//   qvtrace dump FILE                         the recording as plain lines
//   qvtrace diff A B                          two recordings compared call for call
//   qvtrace report [--serial S] FILE... [--html OUT] [--json OUT] [--errors CSV] [--target R]
//                                             the run's report, from the calls alone
//                                             (--serial: the board's, for the file after it)
//   qvtrace watch FILE... [--from-end] [--html OUT] [--json OUT] [--target R]
//                                             the same while the runs go on
//
// Exit status: 0 (agree, pass), 1 (differ, fail), 2 (could not read its
// input, could not write its results, or a wrong command line). Errors are
// one line on stderr, "FILE:LINE: what is wrong"; results go to stdout.
#include "platform/outfile.h"
#include "recording/recline.h"
#include "tools/qvtrace/ber.h"
#include "tools/qvtrace/diff.h"
#include "tools/qvtrace/output.h"
#include "tools/qvtrace/report.h"
#include "tools/qvtrace/source.h"
#include "tools/qvtrace/watch.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char kUsage[] =
    "usage: qvtrace dump FILE\n"
    "       qvtrace diff A B\n"
    "       qvtrace report [--serial S] FILE... [--html OUT] [--json OUT] [--errors CSV] [--target R]\n"
    "       qvtrace watch FILE... [--from-end] [--html OUT] [--json OUT] [--target R]\n"
    "       qvtrace COMMAND --help\n";

const char kDumpHelp[] =
    "usage: qvtrace dump FILE\n"
    "Writes the recording FILE to stdout as plain recording lines, one per\n"
    "library call, whatever form the file is in. A recording cut short (its\n"
    "last line without its end) is written to its last whole call, and a line\n"
    "on stderr says where it is cut.\n"
    "Exit status: 0, 1 for a recording cut short, 2 when FILE cannot be read or\n"
    "is not a recording.\n";

const char kDiffHelp[] =
    "usage: qvtrace diff A B\n"
    "Compares two recordings call for call, ignoring the times and the handle\n"
    "numbers. Prints the first difference with both line numbers and the\n"
    "transaction it falls in, the registers whose accesses differ, and the\n"
    "total time of each recording. A recording cut short is compared to its\n"
    "last whole call, and the output says so.\n"
    "Exit status: 0 no difference, 1 differences, 2 a file that cannot be read\n"
    "or is not a recording.\n";

const char kReportHelp[] =
    "usage: qvtrace report [--serial S] FILE... [--html OUT] [--json OUT] [--errors CSV]\n"
    "                      [--target R]\n"
    "Reports each recorded run from its calls alone: the board and its units,\n"
    "each link's bring-up and drops, the traffic and the words in error of the\n"
    "four streams as the program counts them and as the link carried them, the\n"
    "bit error ratio with its 95 % upper confidence bound and whether it shows\n"
    "the target ratio R (default 1e-12), and a verdict, with when, where and by\n"
    "what the recording was made. Several files give one row each; --serial S\n"
    "names the board of the file after it (--serial A17 a.rec --serial B02\n"
    "b.rec); a recording cut short is reported to its last whole call. --html\n"
    "writes a self-contained page, --json the same for scripts, --errors every\n"
    "word in error of the link as CSV (docs/report.md).\n"
    "Exit status: 0 every run PASS, 1 a run FAIL, 2 a file that cannot be read\n"
    "at all or is not a recording (the others are reported all the same).\n";

const char kWatchHelp[] =
    "usage: qvtrace watch FILE... [--from-end] [--html OUT] [--json OUT] [--target R]\n"
    "Follows each recording while its run goes on (a file not there yet is\n"
    "waited for) and shows, redrawn in place at most once a second where stdout\n"
    "is a terminal, one row per recording: the run's age, each link's state and\n"
    "drops, the items received per second on each stream, the words and bits in\n"
    "error as the link and as the program count them, the bound of the link's\n"
    "ratio, the time still needed for the target R (default 1e-12) and the\n"
    "verdict so far. --html and --json write the report so far as qvtrace\n"
    "report does, each put in place whole once a second (the page reloads\n"
    "itself); --from-end counts the row's figures from the watch's start. When\n"
    "every run has ended through the program, or its file has not grown for 10 s,\n"
    "prints each final report as qvtrace report does and exits as it does; on\n"
    "Ctrl-C prints the report so far, each run still going marked running.\n"
    "Exit status: as qvtrace report; 1 after Ctrl-C unless every run ended and\n"
    "passed.\n";

bool IsHelp(const char* a) { return std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0; }

int Usage(const char* what)
{
    std::fprintf(stderr, "qvtrace: %s\n%s", what, kUsage);
    return 2;
}

int g_OutErrno = 0; // the reason of the first write to stdout that failed; 0 none

void Print(const std::string& s)
{
    if (std::fwrite(s.data(), 1, s.size(), stdout) != s.size() && !g_OutErrno)
        g_OutErrno = errno ? errno : EIO;
}

bool WriteFile(const std::string& path, const std::string& text)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "%s: cannot write the file: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (std::fclose(f) != 0 || !ok) {
        std::fprintf(stderr, "%s: cannot write the file\n", path.c_str());
        return false;
    }
    return true;
}

// A command of fixed arguments: its --help (status 0), a wrong count
// (status 2), or -1 to go on.
int Arguments(int argc, char** argv, int want, const char* help, const char* what)
{
    if (argc == 1 && IsHelp(argv[0])) {
        Print(help);
        return 0;
    }
    return argc == want ? -1 : Usage(what);
}

int Dump(int argc, char** argv)
{
    if (const int rc = Arguments(argc, argv, 1, kDumpHelp, "dump takes one FILE"); rc >= 0)
        return rc;
    qvtrace::Source src;
    if (!src.Open(argv[0], true)) {
        std::fprintf(stderr, "%s\n", src.Error().c_str());
        return 2;
    }
    const sim::rec::Line* line = nullptr;
    uint64_t number = 0;
    std::string text;
    for (;;) {
        const int got = src.Next(&line, &number);
        if (got < 0) {
            std::fflush(stdout);
            std::fprintf(stderr, "%s\n", src.Error().c_str());
            return 2;
        }
        if (got == 0)
            break;
        text = sim::rec::FormatLine(*line);
        text += '\n';
        Print(text);
        if (g_OutErrno)
            return 2; // main says why
    }
    if (src.Cut()) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s; written to line %llu\n", src.Error().c_str(),
                     static_cast<unsigned long long>(src.CutAfter()));
        return 1;
    }
    return 0;
}

int DiffCmd(int argc, char** argv)
{
    if (const int rc = Arguments(argc, argv, 2, kDiffHelp, "diff takes two files, A and B"); rc >= 0)
        return rc;
    std::string out, err;
    const int rc = qvtrace::Diff(argv[0], argv[1], &out, &err);
    if (rc == 2) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 2;
    }
    Print(out);
    return rc;
}

// The command line of report and watch.
struct Args {
    std::vector<std::string> files;
    std::vector<std::string> serials; // each file's, "" none given
    std::string html, json, csv;
    double target = qvtrace::kTargetRatio;
    bool fromEnd = false;
};

// Reads report's or watch's command line into *a: -1 to go on, or the
// status (its --help, a wrong command line).
int ReportArgs(int argc, char** argv, bool watch, Args* a)
{
    const char* serial = nullptr; // given for the next file
    for (int i = 0; i < argc; i++) {
        const char* o = argv[i];
        if (IsHelp(o)) {
            Print(watch ? kWatchHelp : kReportHelp);
            return 0;
        }
        if (std::strcmp(o, "--serial") == 0) {
            // The board's serial, for the recording that comes next.
            if (i + 1 >= argc || !*argv[i + 1])
                return Usage("--serial needs the board's serial");
            if (serial)
                return Usage((std::string("--serial ") + serial + " is for the recording after it").c_str());
            serial = argv[++i];
        } else if (std::strcmp(o, "--html") == 0 || std::strcmp(o, "--json") == 0 ||
                   (!watch && std::strcmp(o, "--errors") == 0)) {
            if (i + 1 >= argc)
                return Usage((std::string(o) + " needs a file name").c_str());
            (o[2] == 'h' ? a->html : o[2] == 'j' ? a->json : a->csv) = argv[++i];
        } else if (std::strcmp(o, "--target") == 0) {
            char* end = nullptr;
            const char* v = i + 1 < argc ? argv[++i] : "";
            a->target = std::strtod(v, &end);
            if (!*v || *end || !(a->target > 0 && a->target < 1))
                return Usage("--target takes a ratio above 0 and below 1, as 1e-12");
        } else if (watch && std::strcmp(o, "--from-end") == 0) {
            a->fromEnd = true;
        } else if (o[0] == '-' && o[1] != '\0') {
            return Usage((std::string("unknown option ") + o).c_str());
        } else {
            a->files.push_back(o);
            a->serials.push_back(serial ? serial : "");
            serial = nullptr;
        }
    }
    if (serial)
        return Usage((std::string("--serial ") + serial + " is for the recording after it").c_str());
    if (a->files.empty())
        return Usage(watch ? "watch takes at least one FILE" : "report takes at least one FILE");
    // A report written over a recording it reads would be all that is left
    // of the run: refused before anything is read, by whatever name.
    for (const std::string* out : {&a->html, &a->json, &a->csv}) {
        if (out->empty())
            continue;
        for (const std::string& file : a->files) {
            if (PlatSamePath(out->c_str(), file.c_str())) {
                std::fprintf(stderr, "%s: cannot write the file: it is a recording the report reads\n",
                             out->c_str());
                return 2;
            }
        }
    }
    const std::pair<const std::string*, const char*> outs[] = {
        {&a->html, "--html"}, {&a->json, "--json"}, {&a->csv, "--errors"}};
    for (size_t i = 0; i < 3; i++)
        for (size_t k = i + 1; k < 3; k++)
            if (!outs[i].first->empty() && !outs[k].first->empty() &&
                PlatSamePath(outs[i].first->c_str(), outs[k].first->c_str())) {
                std::fprintf(stderr, "%s: cannot write the file: %s and %s both name it\n", outs[k].first->c_str(),
                             outs[i].second, outs[k].second);
                return 2;
            }
    return -1;
}

// The reports written: the page and the JSON (whole into their place,
// put), the text to stdout; the status of report.
int Output(const std::vector<qvtrace::Report>& reports, const Args& a, bool unreadable,
           bool (*put)(const std::string&, const std::string&))
{
    bool any = false;
    for (const qvtrace::Report& r : reports)
        any = any || r.readable;
    if (!any)
        return 2; // nothing to report: the lines on stderr say why
    if (!a.html.empty() && !put(a.html, qvtrace::HtmlReport(reports)))
        return 2;
    if (!a.json.empty() && !put(a.json, qvtrace::JsonReport(reports)))
        return 2;
    Print(qvtrace::TextReport(reports));
    if (unreadable)
        return 2;
    for (const qvtrace::Report& r : reports)
        if (!r.pass)
            return 1;
    return 0;
}

int ReportCmd(int argc, char** argv)
{
    Args a;
    if (const int rc = ReportArgs(argc, argv, false, &a); rc >= 0)
        return rc;
    // Every word in error goes to the CSV as it is found: a long run's
    // errors are never all in memory.
    FILE* errors = nullptr;
    if (!a.csv.empty()) {
        errors = std::fopen(a.csv.c_str(), "wb");
        if (!errors) {
            std::fprintf(stderr, "%s: cannot write the file: %s\n", a.csv.c_str(), std::strerror(errno));
            return 2;
        }
        std::fputs(qvtrace::kErrorsCsvHeader, errors);
    }
    // A file that cannot be read is said on stderr and in its row; the
    // others are reported all the same.
    std::vector<qvtrace::Report> reports;
    std::vector<std::string> why;
    const bool written = qvtrace::BuildReports(a.files, &reports, &why, errors, a.csv);
    bool unreadable = false;
    for (size_t i = 0; i < a.files.size(); i++) {
        if (!why[i].empty()) {
            std::fprintf(stderr, "%s\n", why[i].c_str());
            unreadable = true;
        }
        reports[i].target = a.target;
        reports[i].serial = a.serials[i];
    }
    // A write that failed on the way (a full disk) leaves the stream's error
    // set even where the close then succeeds.
    const bool failedOnTheWay = errors && std::ferror(errors) != 0;
    if (errors && (std::fclose(errors) != 0 || failedOnTheWay || !written)) {
        std::fprintf(stderr, "%s: cannot write the file\n", a.csv.c_str());
        return 2;
    }
    return Output(reports, a, unreadable, WriteFile);
}

int WatchCmd(int argc, char** argv)
{
    Args a;
    if (const int rc = ReportArgs(argc, argv, true, &a); rc >= 0)
        return rc;
    qvtrace::WatchArgs w;
    w.files = a.files;
    w.serials = a.serials;
    w.html = a.html;
    w.json = a.json;
    w.target = a.target;
    w.fromEnd = a.fromEnd;
    std::vector<qvtrace::Report> reports;
    const bool ended = qvtrace::Watch(w, &reports);
    bool unreadable = false;
    for (const qvtrace::Report& r : reports)
        unreadable = unreadable || !r.readable;
    const int rc = Output(reports, a, unreadable, qvtrace::PutInPlace);
    // Stopped with a run still going: never a pass.
    return !ended && rc == 0 ? 1 : rc;
}

int Command(int argc, char** argv)
{
    if (argc < 2)
        return Usage("name a command");
    const std::string cmd = argv[1];
    if (IsHelp(argv[1])) {
        Print(kUsage);
        return 0;
    }
    if (cmd == "dump")
        return Dump(argc - 2, argv + 2);
    if (cmd == "diff")
        return DiffCmd(argc - 2, argv + 2);
    if (cmd == "report")
        return ReportCmd(argc - 2, argv + 2);
    if (cmd == "watch")
        return WatchCmd(argc - 2, argv + 2);
    return Usage(("unknown command " + cmd).c_str());
}

} // namespace

// A result that did not reach stdout whole (a full disk, a device that
// refuses writes) is no result: status 2, whatever the command found.
int main(int argc, char** argv)
{
    const int rc = Command(argc, argv);
    if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && !g_OutErrno)
        g_OutErrno = errno ? errno : EIO;
    if (g_OutErrno) {
        std::fprintf(stderr, "qvtrace: cannot write the output: %s\n", std::strerror(g_OutErrno));
        return 2;
    }
    return rc;
}

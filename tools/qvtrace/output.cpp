// The reports of qvtrace report (output.h).
#include "tools/qvtrace/output.h"

#include "tools/qvtrace/ber.h"
#include "tools/qvtrace/figures.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace qvtrace {

namespace {

void Add(std::string* s, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Appends the formatted text, however long (a file name may be).
void Add(std::string* s, const char* fmt, ...)
{
    char b[1024];
    va_list ap;
    va_list again;
    va_start(ap, fmt);
    va_copy(again, ap);
    const int n = std::vsnprintf(b, sizeof b, fmt, ap); // NOLINT(clang-analyzer-valist.Uninitialized): va_start above
    va_end(ap);
    if (n > 0 && static_cast<size_t>(n) < sizeof b) {
        s->append(b, static_cast<size_t>(n));
    } else if (n > 0) {
        const size_t at = s->size();
        s->resize(at + static_cast<size_t>(n) + 1);
        std::vsnprintf(&(*s)[at], static_cast<size_t>(n) + 1, fmt, again);
        s->resize(at + static_cast<size_t>(n));
    }
    va_end(again);
}

unsigned long long U(uint64_t v) { return static_cast<unsigned long long>(v); }

std::string Seconds(uint64_t ns)
{
    char b[40];
    std::snprintf(b, sizeof b, "%.3f", static_cast<double>(ns) / 1e9);
    return b;
}

// The position of a word in error as the program's report prints it.
std::string Position(const WordError& e)
{
    char b[120];
    std::snprintf(b, sizeof b, "Block: %-5u  Word: %-4u  Exp: %.8X  Read: %.8X", e.item, e.word, e.expected,
                  e.read);
    return b;
}

std::string Verdict(const Report& r) { return r.pass ? "PASS" : "FAIL"; }

std::string LinkShort(const LinkReport& l)
{
    if (!l.cameUp)
        return "never up";
    std::string s = "up " + Seconds(l.upNs);
    if (!l.dropsNs.empty())
        s.append(" ").append(std::to_string(l.dropsNs.size())).append("dr");
    return s;
}

std::string Seconds2Show(const Ratio& t)
{
    if (t.secondsToShow < 0)
        return "no rate to go by";
    if (t.secondsToShow == 0)
        return "shown";
    return Sci(t.secondsToShow) + " s more";
}

// ---- the tables' walkers

// The text columns of a table's figures shown in text, at a: each row's
// value in its width, a space between.
void TextColumns(std::string* s, const Figure* table, const At& a, bool heads)
{
    for (const Figure* f = table; f->key; f++) {
        if (!(f->shows & kShowText))
            continue;
        const std::string v = heads ? f->abbr : PeopleValue(*f, f->get(a));
        Add(s, " %*s", f->width, v.c_str());
    }
}

// ---- HTML

std::string Html(const std::string& v)
{
    std::string s;
    for (char c : v) {
        if (c == '<')
            s += "&lt;";
        else if (c == '>')
            s += "&gt;";
        else if (c == '&')
            s += "&amp;";
        else if (c == '"')
            s += "&quot;";
        else
            s += c;
    }
    return s;
}

// A table cell holding figure f of recording k at a, its data-key the
// figure's path in the recording's JSON object (path, then its key), its
// data-value the JSON's value there, its text the value for people.
std::string Cell(size_t k, const std::string& path, const Figure& f, const At& a, const std::string& cls = "")
{
    const Value v = f.get(a);
    const std::string c = !cls.empty() ? cls : f.format == Format::kText ? "l" : "";
    return std::string("<td") + (c.empty() ? "" : " class=\"" + c + "\"") + " data-rec=\"" +
           std::to_string(k) + "\" data-key=\"" + path + f.key + "\" data-value=\"" + Html(JsonValue(f, v)) +
           "\">" + Html(PeopleValue(f, v)) + "</td>";
}

// The head of figure f for people: its label and unit.
std::string Head(const Figure& f)
{
    std::string h = f.label;
    if (*f.unit)
        h.append(" (").append(f.unit).append(")");
    return "<th" + std::string(f.format == Format::kText ? " class=\"l\"" : "") + ">" + Html(h) + "</th>";
}

// The heads, or the cells at a, of the figures of table shown on the page.
std::string HtmlRow(const Figure* table, size_t k, const std::string& path, const At& a, bool heads)
{
    std::string s;
    for (const Figure* f = table; f->key; f++)
        if (f->shows & kShowHtml)
            s += heads ? Head(*f) : Cell(k, path, *f, a);
    return s;
}

// The summary's columns, one row per recording: a figure of the run, of
// each link or of each stream, or of the run's ratio.
enum class Of { kRun, kLink, kStream, kTotal };
struct Column {
    Of of;
    const char* key;
};
const Column g_SummaryColumns[] = {
    {Of::kRun, "file"},           {Of::kRun, "seconds"},   {Of::kLink, "up_ns"},
    {Of::kStream, "received"},    {Of::kStream, "words_in_error"},
    {Of::kTotal, "ratio"},        {Of::kTotal, "upper_95"}, {Of::kRun, "verdict"},
    {Of::kRun, nullptr}, // the end
};

// The summary's heads, or the row of recording k, rk. The columns of
// streams next to each other go stream by stream.
std::string SummaryRow(const Report& rk, size_t k, bool heads)
{
    std::string s;
    for (const Column* c = g_SummaryColumns; c->key;) {
        const Column* end = c + 1;
        while (c->of == Of::kStream && end->key && end->of == Of::kStream)
            end++;
        const int n = c->of == Of::kLink ? 2 : c->of == Of::kStream ? 4 : 1;
        for (int i = 0; i < n; i++) {
            for (const Column* col = c; col != end; col++) {
                const Figure* table = col->of == Of::kRun    ? g_RunFigures
                                      : col->of == Of::kLink ? g_LinkFigures
                                      : col->of == Of::kStream ? g_StreamFigures
                                                               : g_RatioFigures;
                const Figure& f = *FindFigure(table, col->key);
                const std::string name = col->of == Of::kLink     ? "link " + std::to_string(i)
                                         : col->of == Of::kStream ? std::string(rk.stream[i].name)
                                                                  : std::string();
                if (heads) {
                    const std::string h = Head(f);
                    const size_t at = h.find('>') + 1;
                    s += name.empty() ? h : h.substr(0, at) + Html(name) + "<br>" + h.substr(at);
                    continue;
                }
                const std::string path = col->of == Of::kLink     ? "links." + std::to_string(i) + "."
                                         : col->of == Of::kStream ? "streams." + name + "."
                                         : col->of == Of::kTotal  ? std::string("ber.")
                                                                  : std::string();
                const At a{&rk, i, &rk.total};
                const bool verdict = col->of == Of::kRun && std::strcmp(col->key, "verdict") == 0;
                s += Cell(k, path, f, a, verdict ? f.get(a).text : std::string());
            }
        }
        c = end;
    }
    return s;
}

std::string Num(uint64_t v) { return std::to_string(v); }

constexpr int kPlotW = 640;
constexpr int kPlotH = 120;

// A link's state over the run, as a band: up green, down red.
void HtmlTimeline(std::string* s, const Report& r, int c)
{
    const LinkReport& l = r.link[c];
    const double total = static_cast<double>(r.endNs - r.startNs);
    Add(s, "<svg class=\"timeline\" width=\"%d\" height=\"28\" viewBox=\"0 0 %d 28\" role=\"img\" "
           "aria-label=\"link of channel %d\">",
        kPlotW, kPlotW, c);
    Add(s, "<rect x=\"0\" y=\"4\" width=\"%d\" height=\"16\" fill=\"#ddd\"/>", kPlotW);
    for (const LinkSpan& sp : l.timeline) {
        const double x0 = total > 0 ? static_cast<double>(sp.fromNs) / total * kPlotW : 0;
        const double x1 = total > 0 ? static_cast<double>(sp.toNs) / total * kPlotW : kPlotW;
        Add(s, "<rect class=\"%s\" x=\"%.1f\" y=\"4\" width=\"%.1f\" height=\"16\" fill=\"%s\"/>",
            sp.up ? "up" : "down", x0, std::max(x1 - x0, 0.5), sp.up ? "#2a8a2a" : "#c62828");
    }
    for (uint64_t d : l.dropsNs)
        Add(s, "<line x1=\"%.1f\" x2=\"%.1f\" y1=\"0\" y2=\"28\" stroke=\"#000\"/>",
            total > 0 ? static_cast<double>(d) / total * kPlotW : 0,
            total > 0 ? static_cast<double>(d) / total * kPlotW : 0);
    *s += "</svg>";
}

// Items and errors per second of one stream, as bars: each bar a step of
// whole ticks, so that a long run gives at most kPlotBars of them.
constexpr size_t kPlotBars = 320;

void HtmlPlot(std::string* s, const StreamReport& t, uint64_t runNs)
{
    const size_t ticks = std::max<size_t>(t.itemsPerTick.size(), static_cast<size_t>(runNs / kTickNs) + 1);
    const size_t per = (ticks + kPlotBars - 1) / kPlotBars;
    const size_t bars = (ticks + per - 1) / per;
    const double stepS = static_cast<double>(per * kTickNs) / 1e9;
    std::vector<double> rate[2] = {std::vector<double>(bars, 0), std::vector<double>(bars, 0)};
    const std::vector<uint64_t>* series[2] = {&t.itemsPerTick, &t.errorsPerTick};
    double top = 1;
    for (int k = 0; k < 2; k++)
        for (size_t i = 0; i < series[k]->size(); i++) {
            rate[k][i / per] += static_cast<double>((*series[k])[i]) / stepS;
            top = std::max(top, rate[k][i / per]);
        }
    Add(s, "<svg class=\"plot\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\" role=\"img\" aria-label=\"%s per "
           "second\">",
        kPlotW, kPlotH + 16, kPlotW, kPlotH + 16, t.name);
    Add(s, "<rect x=\"0\" y=\"0\" width=\"%d\" height=\"%d\" fill=\"none\" stroke=\"#888\"/>", kPlotW, kPlotH);
    const double w = static_cast<double>(kPlotW) / static_cast<double>(bars);
    const char* colour[2] = {"#1f5fbf", "#c62828"};
    const char* cls[2] = {"items", "errors"};
    for (int k = 0; k < 2; k++) {
        Add(s, "<g class=\"%s\" fill=\"%s\">", cls[k], colour[k]);
        for (size_t i = 0; i < bars; i++) {
            if (rate[k][i] <= 0)
                continue;
            const double h = rate[k][i] / top * (kPlotH - 4);
            Add(s, "<rect x=\"%.2f\" y=\"%.1f\" width=\"%.2f\" height=\"%.1f\"/>", static_cast<double>(i) * w,
                kPlotH - h, k ? std::max(w * 0.5, 1.0) : w, h);
        }
        *s += "</g>";
    }
    Add(s, "<text x=\"2\" y=\"%d\" font-size=\"11\">0 s</text><text x=\"%d\" y=\"%d\" font-size=\"11\" "
           "text-anchor=\"end\">%s s; top %s per second, steps of %s s</text>",
        kPlotH + 13, kPlotW - 2, kPlotH + 13, Seconds(runNs).c_str(), Sci(top).c_str(), Sci(stepS).c_str());
    *s += "</svg>";
}

constexpr size_t kHtmlErrors = 1000; // errors listed on the page per stream (the JSON has all)

} // namespace

std::string TextReport(const std::vector<Report>& reports)
{
    std::string s;
    // One row per recording, side by side.
    Add(&s, "%-20s %8s %-11s %-11s %-11s %-11s %-11s %-11s %-9s %s\n", "recording", "seconds", "link 0",
        "link 1", "PKG_OUT0", "FIFO_OUT0", "PKG_OUT1", "FIFO_OUT1", "BER<=", "verdict");
    for (const Report& r : reports) {
        std::string cols[4];
        for (int i = 0; i < 4; i++) {
            const StreamReport& t = r.stream[i];
            cols[i] = t.Enabled() ? Num(t.received) + "/" + Num(t.wordsInError) : "-";
        }
        Add(&s, "%-20s %8s %-11s %-11s %-11s %-11s %-11s %-11s %-9s %s\n", r.file.c_str(),
            Seconds(r.endNs - r.startNs).c_str(), LinkShort(r.link[0]).c_str(), LinkShort(r.link[1]).c_str(),
            cols[0].c_str(), cols[1].c_str(), cols[2].c_str(), cols[3].c_str(), Sci(r.total.upper).c_str(),
            Verdict(r).c_str());
    }
    s += "(links: up at second, drops; streams: items received/words in error)\n";

    for (const Report& r : reports) {
        Add(&s, "\n== %s\n", r.file.c_str());
        Add(&s, "run: %s s, %llu calls\n", Seconds(r.endNs - r.startNs).c_str(), U(r.calls));
        s += "board: LID";
        for (int32_t lid : r.lids)
            Add(&s, " %d", lid);
        if (r.lids.empty())
            s += " none";
        if (r.boardNumberKnown)
            Add(&s, ", board number %u", r.boardNumber);
        Add(&s, ", opened %llu times\n", U(r.opens));
        s += "units (unit name type/instance):";
        for (size_t i = 0; i < r.units.size(); i++)
            Add(&s, "%s %d %s 0x%X/%u", i ? "," : "", r.units[i].trd, r.units[i].name.c_str(), r.units[i].type,
                r.units[i].instance);
        if (r.units.empty())
            s += " none found";
        s += "\n";
        for (int c = 0; c < 2; c++) {
            const LinkReport& l = r.link[c];
            Add(&s, "link %d: ", c);
            if (!l.found)
                s += "transceiver not found; ";
            else
                Add(&s, "zarv%s (unit %d); ", c ? "1" : "", l.trd);
            if (l.cameUp)
                Add(&s, "came up at %s s (line %llu) after %llu reads of the link state", Seconds(l.upNs).c_str(),
                    U(l.upLine), U(l.reads));
            else
                Add(&s, "never came up (%llu reads of the link state)", U(l.reads));
            if (l.dropsNs.empty() && l.cameUp)
                s += "; no drop";
            for (size_t i = 0; i < l.dropsNs.size(); i++)
                Add(&s, "; dropped at %s s (line %llu)", Seconds(l.dropsNs[i]).c_str(), U(l.dropLines[i]));
            if (l.takenDown)
                s += "; taken down by the program at its end";
            Add(&s, "; link errors %u\n", l.errors);
        }
        Add(&s, "%-10s %-5s", "stream", "path");
        TextColumns(&s, g_StreamFigures, At{}, true);
        TextColumns(&s, g_RatioFigures, At{}, true);
        s += "\n";
        for (int i = 0; i < 4; i++) {
            const StreamReport& t = r.stream[i];
            const Ratio q = StreamRatio(r, i);
            Add(&s, "%-10s %d>%d  ", t.name, t.from, t.to);
            TextColumns(&s, g_StreamFigures, At{&r, i, nullptr}, false);
            TextColumns(&s, g_RatioFigures, At{&r, i, &q}, false);
            s += "\n";
        }
        s += "as the program counts them:\n";
        for (int c = 0; c < 2; c++) {
            const ChannelCounts& k = r.channel[c];
            Add(&s, "Chan%d:  %-5u PKG: %-5llu %-5llu %-5llu FIFO: %-5llu %-5llu %-5llu\n", c, k.linkErrors,
                U(k.pkgOut), U(k.pkgOk), U(k.pkgError), U(k.fifoOut), U(k.fifoOk), U(k.fifoError));
        }
        for (const StreamReport& t : r.stream) {
            if (t.errors.empty())
                continue;
            Add(&s, "%s first error: %s (line %llu)\n", t.name, Position(t.errors.front()).c_str(),
                U(t.errors.front().line));
            Add(&s, "%s last error:  %s (line %llu)\n", t.name, Position(t.errors.back()).c_str(),
                U(t.errors.back().line));
        }
        Add(&s, "bit error ratio: %llu in %llu bits, %s; below %s at 95 %%; to show below 1e-12: %s\n",
            U(r.total.errors), U(r.total.bits), Sci(r.total.ratio).c_str(), Sci(r.total.upper).c_str(),
            Seconds2Show(r.total).c_str());
        Add(&s, "verdict: %s\n", Verdict(r).c_str());
        for (const std::string& why : r.reasons)
            Add(&s, "  %s\n", why.c_str());
        bool any = false;
        for (const StreamReport& t : r.stream)
            any = any || !t.errors.empty();
        if (any) {
            s += "errors:\n";
            for (const StreamReport& t : r.stream)
                for (const WordError& e : t.errors)
                    Add(&s, "  %-9s %s  line %llu, %s s\n", t.name, Position(e).c_str(), U(e.line),
                        Seconds(e.timeNs).c_str());
        }
    }
    return s;
}

std::string JsonReport(const std::vector<Report>& reports)
{
    std::string s = "{\n  \"tool\": \"qvtrace\",\n  \"schema\": 1,\n  \"recordings\": [\n";
    for (size_t i = 0; i < reports.size(); i++) {
        s += "    {\n      ";
        JsonFields(&s, g_RunFigures, At{&reports[i], 0, nullptr}, "\n      ");
        s += "\n    }";
        s += i + 1 < reports.size() ? ",\n" : "\n";
    }
    s += "  ]\n}\n";
    return s;
}

std::string HtmlReport(const std::vector<Report>& reports)
{
    std::string s =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>qvtrace report</title>\n<style>\n"
        "body{font-family:sans-serif;margin:1.5em;color:#111;background:#fff}\n"
        "table{border-collapse:collapse;margin:.5em 0 1em}\n"
        "th,td{border:1px solid #999;padding:.2em .4em;text-align:right;font-size:85%}\n"
        "#summary th{font-size:75%}\n"
        "th{background:#eee}td.l,th.l{text-align:left}\n"
        ".PASS{color:#1b5e20;font-weight:bold}.FAIL{color:#b71c1c;font-weight:bold}\n"
        "section{margin-top:2em}\n"
        "code{font-family:monospace}\n"
        "@media print{body{margin:0;font-size:10pt}section{page-break-inside:avoid}"
        "section.errors{page-break-inside:auto}th{background:#eee !important;"
        "-webkit-print-color-adjust:exact;print-color-adjust:exact}"
        "svg *{-webkit-print-color-adjust:exact;print-color-adjust:exact}}\n"
        "</style>\n</head>\n<body>\n<h1>qvtrace report</h1>\n";
    s += "<h2>Summary</h2>\n<table id=\"summary\">\n<tr>" + SummaryRow(reports.front(), 0, true) + "</tr>\n";
    for (size_t k = 0; k < reports.size(); k++)
        s += "<tr>" + SummaryRow(reports[k], k, false) + "</tr>\n";
    s += "</table>\n<p>Link times are in nanoseconds from the run's start.</p>\n";

    for (size_t k = 0; k < reports.size(); k++) {
        const Report& r = reports[k];
        s += "<section>\n<h2>" + Html(r.file) + " &mdash; <span class=\"" + Verdict(r) + "\">" + Verdict(r) +
             "</span></h2>\n";
        if (!r.reasons.empty()) {
            s += "<ul class=\"reasons\">";
            for (const std::string& why : r.reasons)
                s += "<li>" + Html(why) + "</li>";
            s += "</ul>\n";
        }
        const At run{&r, 0, nullptr};
        s += "<table><tr>" + HtmlRow(g_RunFigures, k, "", run, true) + HtmlRow(g_BoardFigures, k, "", run, true) +
             "</tr><tr>" + HtmlRow(g_RunFigures, k, "", run, false) +
             HtmlRow(g_BoardFigures, k, "board.", run, false) + "</tr></table>\n";
        s += "<h3>Links</h3>\n<table><tr><th>channel</th><th>unit</th>" +
             HtmlRow(g_LinkFigures, k, "", run, true) + "</tr>\n";
        for (int c = 0; c < 2; c++) {
            const LinkReport& l = r.link[c];
            s += "<tr><td>" + std::to_string(c) + "</td><td>" + (l.found ? std::to_string(l.trd) : "-") + "</td>" +
                 HtmlRow(g_LinkFigures, k, "links." + std::to_string(c) + ".", At{&r, c, nullptr}, false) +
                 "</tr>\n";
        }
        s += "</table>\n";
        for (int c = 0; c < 2; c++) {
            Add(&s, "<p>Link of channel %d (green up, red down):<br>", c);
            HtmlTimeline(&s, r, c);
            s += "</p>\n";
        }
        s += "<h3>Streams</h3>\n<table><tr><th class=\"l\">stream</th><th>path</th>" +
             HtmlRow(g_StreamFigures, k, "", run, true) + HtmlRow(g_RatioFigures, k, "", run, true) + "</tr>\n";
        for (int i = 0; i < 4; i++) {
            const StreamReport& t = r.stream[i];
            const std::string p = std::string("streams.") + t.name + ".";
            const Ratio q = StreamRatio(r, i);
            s += std::string("<tr><td class=\"l\">") + t.name + "</td><td>" + std::to_string(t.from) + "&rarr;" +
                 std::to_string(t.to) + "</td>" + HtmlRow(g_StreamFigures, k, p, At{&r, i, nullptr}, false) +
                 HtmlRow(g_RatioFigures, k, p + "ber.", At{&r, i, &q}, false) + "</tr>\n";
        }
        s += "</table>\n";
        Add(&s, "<p>Bit error ratio: %llu in %llu bits, %s; below %s at 95 %%; to show below 10<sup>-12</sup>: %s.</p>\n",
            U(r.total.errors), U(r.total.bits), Sci(r.total.ratio).c_str(), Sci(r.total.upper).c_str(),
            Html(Seconds2Show(r.total)).c_str());
        s += "<h3>Items and errors per second</h3>\n";
        for (const StreamReport& t : r.stream) {
            if (!t.Enabled())
                continue;
            s += std::string("<p>") + t.name + " (blue items received, red words in error):<br>";
            HtmlPlot(&s, t, r.endNs - r.startNs);
            s += "</p>\n";
        }
        s += "</section>\n<section class=\"errors\">\n<h3>Errors</h3>\n";
        bool any = false;
        for (const StreamReport& t : r.stream) {
            if (t.errors.empty())
                continue;
            any = true;
            Add(&s, "<h4>%s: %llu words in error</h4>\n<table><tr><th>block</th><th>word</th><th>expected</th>"
                    "<th>read</th><th>line</th><th>second</th></tr>\n",
                t.name, U(t.errors.size()));
            for (size_t i = 0; i < t.errors.size() && i < kHtmlErrors; i++) {
                const WordError& e = t.errors[i];
                Add(&s, "<tr><td>%u</td><td>%u</td><td><code>%.8X</code></td><td><code>%.8X</code></td><td>%llu</td>"
                        "<td>%s</td></tr>\n",
                    e.item, e.word, e.expected, e.read, U(e.line), Seconds(e.timeNs).c_str());
            }
            s += "</table>\n";
            if (t.errors.size() > kHtmlErrors)
                Add(&s, "<p>and %llu more (the JSON report lists every one).</p>\n", U(t.errors.size() - kHtmlErrors));
        }
        if (!any)
            s += "<p>No word in error.</p>\n";
        s += "</section>\n";
    }
    s += "</body>\n</html>\n";
    return s;
}

} // namespace qvtrace

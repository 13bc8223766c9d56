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

// The attribute sits on a separate declaration because GCC does not accept it on a definition. It
// makes the compiler check every call's arguments against the format: fmt is parameter 2 and the
// values start at 3.
void Add(std::string* s, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Appends the formatted text, however long (a file name may be).
void Add(std::string* s, const char* fmt, ...)
{
    // Most pieces fit here and cost one formatting pass. Only a longer text is formatted again,
    // straight into the string.
    char b[1024];
    va_list ap;
    va_list again;
    va_start(ap, fmt);
    // The first vsnprintf uses up ap, so the second pass needs a copy taken before it.
    va_copy(again, ap);
    const int n = std::vsnprintf(b, sizeof b, fmt, ap); // NOLINT(clang-analyzer-valist.Uninitialized): va_start above
    va_end(ap);
    // n does not count the closing zero, so a text of 1023 characters fits in b and one of 1024
    // has been cut and takes the other branch. With n zero or negative nothing is appended.
    if (n > 0 && static_cast<size_t>(n) < sizeof b) {
        s->append(b, static_cast<size_t>(n));
    } else if (n > 0) {
        // vsnprintf writes a closing zero too, so the string grows by n + 1 for the call and is
        // then cut back by one. The old end is kept as an index, since resize may move the
        // characters.
        const size_t at = s->size();
        s->resize(at + static_cast<size_t>(n) + 1);
        std::vsnprintf(&(*s)[at], static_cast<size_t>(n) + 1, fmt, again);
        s->resize(at + static_cast<size_t>(n));
    }
    // The copy needs its own va_end whether or not the second pass ran.
    va_end(again);
}

// uint64_t is unsigned long on some platforms, while %llu takes exactly unsigned long long. 64-bit
// counts go through here before they are handed to Add or snprintf.
unsigned long long U(uint64_t v) { return static_cast<unsigned long long>(v); }

// Nanoseconds as seconds with three decimals: 1500000000 gives "1.500". The unit is left to the
// caller, and times under half a millisecond read "0.000".
std::string Seconds(uint64_t ns)
{
    char b[40];
    std::snprintf(b, sizeof b, "%.3f", static_cast<double>(ns) / 1e9);
    return b;
}

// The position of a word in error as the program's report prints it.
std::string Position(const WordError& e)
{
    // Block and word are padded on the right, so that lines stay aligned up to block 99999 and
    // word 9999. The two values are always eight hex digits, which lets them be compared digit by
    // digit.
    char b[120];
    std::snprintf(b, sizeof b, "Block: %-5u  Word: %-4u  Exp: %.8X  Read: %.8X", e.item, e.word, e.expected,
                  e.read);
    return b;
}

// On the page this word also serves as the CSS class that colours the verdict, so a changed
// spelling needs the style sheet in HtmlReport changed with it.
std::string Verdict(const Report& r) { return r.pass ? "PASS" : "FAIL"; }

// Escapes text for element content and for attribute values in double quotes. A single quote
// passes unchanged, so an attribute written with single quotes must not take this text. Each
// character is looked at once, so the & of an entity just written is not escaped again; text that
// is already escaped would be.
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

// ---- grids of figures, for the text and the page alike

// One figure of one object: the figure, what it is taken from, its path
// in the recording's JSON object, and the group its column heads under
// ("link 0", "PKG_OUT1"; "" none).
struct Slot {
    // A slot holds pointers and no values: the figure is read only when the grid is written. The
    // report and the ratio that a points to must therefore outlive the row.
    const Figure* f = nullptr;
    At a;
    std::string path;
    std::string group;
};
using Row = std::vector<Slot>;

// The figures of table shown where mask says, at a.
void Append(Row* row, const Figure* table, unsigned mask, const At& a, const std::string& path,
            const std::string& group = "")
{
    // A table ends at the entry whose key is null. One bit in common with mask is enough for a
    // figure to be taken, so a mask may join several outputs.
    for (const Figure* f = table; f->key; f++)
        if (f->shows & mask)
            row->push_back(Slot{f, a, path, group});
}

// The summary's columns: a figure of the run, of each link, of each
// stream, or of the run's ratio. Neighbouring columns of links or streams
// go link by link, stream by stream.
enum class Of { kRun, kLink, kStream, kTotal };
// A column is named by key and not by pointer; SummaryRow looks the key up in the figure table
// that belongs to its Of.
struct Column {
    Of of;
    const char* key;
};
// The order here is the order on the text and on the page. Columns of one link must stand next to
// each other to be repeated together: up_ns and drops give "link 0" both, then "link 1" both. The
// twelve entries thus become fourteen columns.
const Column g_SummaryColumns[] = {
    {Of::kRun, "file"},      {Of::kRun, "serial"},       {Of::kRun, "verdict"},  {Of::kRun, "causes"},
    {Of::kRun, "seconds"},
    {Of::kLink, "up_ns"},    {Of::kLink, "drops"},       {Of::kTotal, "bits"},   {Of::kTotal, "errors"},
    {Of::kTotal, "ratio"},   {Of::kTotal, "upper_95"},   {Of::kTotal, "shown"},
    {Of::kRun, nullptr}, // the end
};

// Builds one report's row by walking the columns in blocks. Every report yields the same figures
// in the same order, readable or not, which the grids need because they take their heads from the
// first row alone.
Row SummaryRow(const Report& r)
{
    Row row;
    for (const Column* c = g_SummaryColumns; c->key;) {
        const Column* end = c + 1;
        // Only link and stream columns are gathered into a block, since only they are repeated.
        // Run and total columns are blocks of one, passed once.
        while (c->of != Of::kRun && c->of != Of::kTotal && end->key && end->of == c->of)
            end++;
        // How often the block is repeated: once for each of the 2 links or 4 streams, else once.
        // The number i goes into the slot as the link or stream to read.
        const int n = c->of == Of::kLink ? 2 : c->of == Of::kStream ? 4 : 1;
        for (int i = 0; i < n; i++) {
            for (const Column* col = c; col != end; col++) {
                Slot x;
                // A starting value for all kinds of column; the total's case below puts another
                // ratio in its place.
                x.a = At{&r, i, &r.total};
                switch (col->of) {
                case Of::kRun:
                    x.f = FindFigure(g_RunFigures, col->key);
                    break;
                case Of::kLink:
                    x.f = FindFigure(g_LinkFigures, col->key);
                    x.path = "links." + std::to_string(i) + ".";
                    x.group = "link " + std::to_string(i);
                    break;
                case Of::kStream:
                    x.f = FindFigure(g_StreamFigures, col->key);
                    x.path = std::string("streams.") + r.stream[i].name + ".";
                    x.group = r.stream[i].name;
                    break;
                case Of::kTotal: // the link's: the verdict's
                    x.f = FindFigure(g_RatioFigures, col->key);
                    // The summary takes the link's total and not r.total, which holds the ratio as
                    // the program counts it. The path "link_ber." must name the same object in the
                    // JSON.
                    x.a.ratio = &r.linkTotal;
                    x.path = "link_ber.";
                    x.group = "the link, all streams";
                    break;
                }
                row.push_back(x);
            }
        }
        c = end;
    }
    return row;
}

// The detail of a run's streams, one row each.
std::vector<Row> StreamRows(const Report& r, unsigned mask, std::vector<Ratio>* ratios)
{
    // Sized once before any address is taken: the slots keep pointers into this vector. The caller
    // owns it, and must neither resize nor drop it while the rows are in use.
    ratios->resize(4);
    std::vector<Row> rows(4);
    for (int i = 0; i < 4; i++) {
        (*ratios)[i] = StreamRatio(r, i);
        const std::string p = std::string("streams.") + r.stream[i].name + ".";
        // The stream's own figures get no ratio, so none of them may read one. The ratio's figures
        // follow in the same row, with the stream's entry in ratios.
        Append(&rows[i], g_StreamFigures, mask, At{&r, i, nullptr}, p);
        Append(&rows[i], g_RatioFigures, mask, At{&r, i, &(*ratios)[i]}, p + "ber.");
    }
    return rows;
}

std::string People(const Slot& x) { return PeopleValue(*x.f, x.f->get(x.a)); }

// The bit error ratio of a total in a sentence, with its bound and the
// target: "17 in 537600 bits, 3.162e-05; below 4.743e-05 at 95 %; target
// 1.000e-12: ...". Where no bit was compared there is neither ratio nor
// bound: "0 in 0 bits, -; no bound; target 1.000e-12: -".
std::string RatioSentence(const Report& r, const Ratio& q, const char* bits)
{
    // The sentence takes its ratio and its closing words from the same figures as the grids, so
    // both read alike. The 0 only fills the place of the link or stream.
    const At at{&r, 0, &q};
    const Slot ratio{FindFigure(g_RatioFigures, "ratio"), at, "", ""};
    const Slot shown{FindFigure(g_RatioFigures, "shown"), at, "", ""};
    std::string s;
    Add(&s, "%llu in %llu %s, %s; ", U(q.errors), U(q.bits), bits, People(ratio).c_str());
    // With no bits compared q.upper is not printed at all. The ratio itself comes out as "-" from
    // its figure.
    s += q.bits ? "below " + Sci(q.upper) + " at 95 %" : std::string("no bound");
    return s + "; target " + Sci(r.target) + ": " + People(shown);
}

// Text and yes/no values go to the left, all others to the right. Head, Cell and TextGrid all ask
// here, so a head is aligned like the cells under it.
bool LeftAligned(const Figure& f) { return f.format == Format::kText || f.format == Format::kBool; }

// A grid as text: a line of group heads where there are groups, a line of
// short heads, then the rows; columns two spaces apart, each as wide as
// its widest cell, numbers to the right.
void TextGrid(std::string* s, const std::vector<Row>& rows)
{
    // The grid is written in three passes: the cells are made and measured, the columns widened
    // for their group heads, then the lines put out. The first row supplies the heads and the
    // number of columns, so all rows must have the same figures in the same order.
    if (rows.empty())
        return;
    const Row& heads = rows.front();
    const size_t n = heads.size();
    std::vector<std::vector<std::string>> cells(rows.size());
    std::vector<size_t> width(n);
    for (size_t c = 0; c < n; c++)
        width[c] = std::strlen(heads[c].f->abbr);
    for (size_t r = 0; r < rows.size(); r++)
        for (size_t c = 0; c < n; c++) {
            cells[r].push_back(People(rows[r][c]));
            // Width is counted in bytes, which equals characters only for ASCII text.
            width[c] = std::max(width[c], cells[r][c].size());
        }
    // A group as wide as its name at the least: its last column takes the rest.
    bool groups = false;
    // Neighbours with an equal group form one span. Two columns of 5 take 5 + 2 + 5 = 12, but "the
    // link, all streams" needs 21, so the second column grows by 9 to 14. This has to come before
    // any line is written.
    for (size_t c = 0; c < n;) {
        size_t e = c + 1;
        while (e < n && heads[e].group == heads[c].group)
            e++;
        size_t span = 0;
        for (size_t k = c; k < e; k++)
            span += width[k] + (k > c ? 2 : 0);
        if (heads[c].group.size() > span)
            width[e - 1] += heads[c].group.size() - span;
        groups = groups || !heads[c].group.empty();
        c = e;
    }
    std::string line;
    // Adds one cell to the line, with the two spaces between columns before each cell but the
    // first.
    const auto put = [&line](const std::string& v, size_t w, bool left, bool first) {
        if (!first)
            line += "  ";
        // The sizes are unsigned, so a cell wider than its column has to be caught before the
        // subtraction; it then gets no padding.
        const std::string pad(w > v.size() ? w - v.size() : 0, ' ');
        line += left ? v + pad : pad + v;
    };
    // Ends the line without the blanks that a left-aligned last column leaves, and empties it for
    // the next one.
    const auto end = [s, &line]() {
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        *s += line + "\n";
        line.clear();
    };
    if (groups) {
        for (size_t c = 0; c < n;) {
            size_t e = c + 1;
            // The same sum as in the widening above, now over the final widths, so that the next
            // group's head starts exactly over its first column.
            size_t span = width[c];
            while (e < n && heads[e].group == heads[c].group)
                span += 2 + width[e++];
            put(heads[c].group, span, true, c == 0);
            c = e;
        }
        end();
    }
    for (size_t c = 0; c < n; c++)
        put(heads[c].f->abbr, width[c], LeftAligned(*heads[c].f), c == 0);
    end();
    for (size_t r = 0; r < rows.size(); r++) {
        for (size_t c = 0; c < n; c++)
            put(cells[r][c], width[c], LeftAligned(*rows[r][c].f), c == 0);
        end();
    }
}

// The legend of a grid's short heads: each once, with its words and unit.
void TextLegend(std::string* s, const std::vector<const Figure*>& figures)
{
    // A short head that comes again is left out, even if its label differs: the first figure given
    // explains it. Figures of different tables that share a short head should therefore mean the
    // same.
    std::vector<std::string> seen;
    for (const Figure* f : figures) {
        const std::string words = std::string(f->label) + (*f->unit ? std::string(", in ") + f->unit : "");
        // A head that already says everything, with the label equal to it and no unit, needs no
        // legend line.
        if (words == f->abbr || std::find(seen.begin(), seen.end(), f->abbr) != seen.end())
            continue;
        seen.push_back(f->abbr);
        Add(s, "  %-10s %s\n", f->abbr, words.c_str());
    }
}

// A table cell of figure x of recording k: data-key the figure's path in
// the recording's JSON object, data-value the JSON's value there, the
// text the value for people.
std::string Cell(size_t k, const Slot& x, const std::string& cls = "")
{
    // k is the recording's place in the list given to the report. JsonReport writes its recordings
    // in the same order, so data-rec and data-key together find the value in the JSON.
    const Figure& f = *x.f;
    const Value v = f.get(x.a);
    // A class given by the caller replaces the one for left alignment; it is not added to it.
    const std::string c = !cls.empty() ? cls : LeftAligned(f) ? "l" : "";
    std::string td = "<td" + (c.empty() ? std::string() : " class=\"" + c + "\"");
    // A figure made only for people has no counterpart in the JSON, so its cell must not claim a
    // path there.
    if (!(f.shows & kPeopleOnly))
        td += " data-rec=\"" + std::to_string(k) + "\" data-key=\"" + x.path + f.key + "\" data-value=\"" +
              Html(JsonAt(f, x.a)) + "\"";
    return td + ">" + Html(PeopleValue(f, v)) + "</td>";
}

// The head of a figure for people: its label and unit.
std::string Head(const Slot& x)
{
    // The page has room for the full label and unit in each head, where the text uses short heads
    // and a legend.
    std::string h = Html(x.f->label);
    if (*x.f->unit)
        h += " (" + Html(x.f->unit) + ")";
    return "<th" + std::string(LeftAligned(*x.f) ? " class=\"l\"" : "") + ">" + h + "</th>";
}

// A grid as an HTML table: heads, then a row of cells for each row.
void HtmlGrid(std::string* s, const std::vector<Row>& rows, const std::vector<size_t>& recs, const char* id)
{
    // recs gives the recording's number for each row and must be at least as long as rows; a
    // longer one does no harm. Each row of the table is written on a line of its own, which
    // SayUnreadable relies on.
    if (rows.empty())
        return;
    const Row& heads = rows.front();
    *s += std::string("<table") + (*id ? std::string(" id=\"") + id + "\"" : "") + ">\n<tr>";
    // One named group is enough for the extra line of heads. Columns without a group then get an
    // empty head above them, which keeps the colspans adding up to the full width.
    bool groups = false;
    for (const Slot& x : heads)
        groups = groups || !x.group.empty();
    if (groups) {
        // A row of the groups over their columns.
        for (size_t c = 0; c < heads.size();) {
            size_t e = c + 1;
            while (e < heads.size() && heads[e].group == heads[c].group)
                e++;
            Add(s, "<th class=\"g\" colspan=\"%llu\">%s</th>", U(e - c), Html(heads[c].group).c_str());
            c = e;
        }
        *s += "</tr>\n<tr>";
    }
    for (const Slot& x : heads)
        *s += Head(x);
    *s += "</tr>\n";
    for (size_t r = 0; r < rows.size(); r++) {
        *s += "<tr>";
        for (const Slot& x : rows[r]) {
            // The verdict's text becomes the class of its cell, so that the style sheet can colour
            // it.
            const bool verdict = std::strcmp(x.f->key, "verdict") == 0;
            *s += Cell(recs[r], x, verdict ? x.f->get(x.a).text : std::string());
        }
        *s += "</tr>\n";
    }
    *s += "</table>\n";
}

// The streams in words, for the legends.
const char kStreams[] =
    "PKG_OUT0 and PKG_OUT1: the packets that channel 0's and channel 1's transceivers send;\n"
    "FIFO_OUT0 and FIFO_OUT1: the blocks of channel 0's and channel 1's FIFO output units.\n"
    "The fibre joins channel 0 and channel 1: what one sends, the other receives.";

// ---- the plots

constexpr int kPlotW = 640;   // the page's plots, in pixels
// The plotting area starts here and ends 8 pixels before the right edge, which leaves 640 - 64 - 8
// = 568 pixels for the whole run. The same 8 is written out in X and in the frames and bars; all
// must agree.
constexpr int kAxisW = 64;    // the y axis' labels
constexpr int kPanelH = 80;   // one panel of a plot
constexpr int kAxisH = 30;    // the time axis, its ticks and its title

// The position of t ns of a run of total ns on a plot's time axis.
double X(double t, double total) { return kAxisW + (total > 0 ? t / total : 0) * (kPlotW - kAxisW - 8); }

// A time axis in seconds under a plot at y: ticks at a round step.
void TimeAxis(std::string* s, uint64_t runNs, int y)
{
    // The lower limit of 1 ms inside the logarithm keeps a run of no length from asking for the
    // logarithm of zero. Such a run gets a single tick, at 0.
    const double total = static_cast<double>(runNs);
    const double secs = total / 1e9;
    // The least of 1, 2 and 5 times a power of ten that gives at most 8 steps.
    const double decade = std::pow(10.0, std::floor(std::log10(std::max(secs, 1e-3) / 8)));
    // For 41.2 s, a eighth is 5.15 and the decade 1. Steps of 1, 2 and 5 give 41.2, 20.6 and 8.24
    // parts, all above 8; 10 gives 4.12 and is taken, with ticks at 0, 10, 20, 30 and 40. The
    // factor 10 is the last and closes the gap to the next decade.
    double step = decade;
    for (double m : {1.0, 2.0, 5.0, 10.0}) {
        step = decade * m;
        if (secs / step <= 8)
            break;
    }
    Add(s, "<line x1=\"%d\" x2=\"%d\" y1=\"%d\" y2=\"%d\" stroke=\"#444\"/>", kAxisW, kPlotW - 8, y, y);
    // The ticks at 0, step, step + step, ...: the time summed, as it is printed.
    double t = 0;
    // Adding step again and again gathers rounding errors. The small allowance keeps the tick that
    // falls on the very end of the run.
    while (t <= secs * 1.0000001) {
        const double x = X(t * 1e9, total);
        Add(s, "<line x1=\"%.1f\" x2=\"%.1f\" y1=\"%d\" y2=\"%d\" stroke=\"#444\"/>", x, x, y, y + 4);
        Add(s, "<text x=\"%.1f\" y=\"%d\" font-size=\"10\" text-anchor=\"middle\">%g</text>", x, y + 14, t);
        t += step;
    }
    Add(s, "<text x=\"%d\" y=\"%d\" font-size=\"10\" text-anchor=\"middle\">seconds from the run's start</text>",
        (kAxisW + kPlotW) / 2, y + 27);
}

// A link's state over the run, as a band: up green, down red.
void HtmlTimeline(std::string* s, const Report& r, int c)
{
    // Span and drop times count from the run's start, as X expects, not from the recording's
    // clock. The drawing order matters: grey ground, then the spans, then the drops on top.
    const LinkReport& l = r.link[c];
    const double total = static_cast<double>(r.endNs - r.startNs);
    const int h = 20 + kAxisH;
    Add(s, "<svg class=\"timeline\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\" role=\"img\" "
           "aria-label=\"link of channel %d\">",
        kPlotW, h, kPlotW, h, c);
    Add(s, "<text x=\"%d\" y=\"14\" font-size=\"10\" text-anchor=\"end\">link %d</text>", kAxisW - 6, c);
    Add(s, "<rect x=\"%d\" y=\"2\" width=\"%d\" height=\"16\" fill=\"#ddd\"/>", kAxisW, kPlotW - kAxisW - 8);
    for (const LinkSpan& sp : l.timeline) {
        const double x0 = X(static_cast<double>(sp.fromNs), total);
        // X puts every time at the left edge when the run has no length, so the end of a span is
        // set to the right edge by hand and the band still shows its state.
        const double x1 = total > 0 ? X(static_cast<double>(sp.toNs), total) : kPlotW - 8;
        // A span shorter than half a pixel is drawn half a pixel wide, so that a brief drop in a
        // long run remains visible.
        Add(s, "<rect class=\"%s\" x=\"%.1f\" y=\"2\" width=\"%.1f\" height=\"16\" fill=\"%s\"/>",
            sp.up ? "up" : "down", x0, std::max(x1 - x0, 0.5), sp.up ? "#2a8a2a" : "#c62828");
    }
    // The lines reach from 0 to 20, two pixels beyond the band on either side, and so stand out
    // even where the red span is very thin.
    for (uint64_t d : l.dropsNs) {
        const double x = X(static_cast<double>(d), total);
        Add(s, "<line x1=\"%.1f\" x2=\"%.1f\" y1=\"0\" y2=\"20\" stroke=\"#000\"/>", x, x);
    }
    TimeAxis(s, r.endNs - r.startNs, 20);
    *s += "</svg>";
}

// Items and errors per second of one stream, each on a panel and a scale
// of its own, as bars: each bar a step of whole ticks, so that a long run
// gives at most kPlotBars of them.
constexpr size_t kPlotBars = 320;

void HtmlPlot(std::string* s, const StreamReport& t, uint64_t runNs)
{
    // The run's length sets the number of ticks, so a stream that fell silent early shows an empty
    // rest. The + 1 counts the tick begun last and keeps the number above zero. tickNs must not be
    // zero, and errorsPerTick must not be longer than the number found here, as rate is sized from
    // it.
    const size_t ticks = std::max<size_t>(t.itemsPerTick.size(), static_cast<size_t>(runNs / t.tickNs) + 1);
    // Both divisions round up. With 1000 ticks, per is 1319 / 320 = 4 and bars is 1003 / 4 = 250.
    // Up to 320 ticks each has its own bar.
    const size_t per = (ticks + kPlotBars - 1) / kPlotBars;
    const size_t bars = (ticks + per - 1) / per;
    // The seconds one bar stands for. Counts are divided by it, so the scale stays in items per
    // second however many ticks are joined.
    const double stepS = static_cast<double>(per * t.tickNs) / 1e9;
    const std::vector<uint64_t>* series[2] = {&t.itemsPerTick, &t.errorsPerTick};
    const char* colour[2] = {"#1f5fbf", "#c62828"};
    const char* cls[2] = {"items", "errors"};
    const char* title[2] = {"items/s", "bad words/s"};
    const int h = 2 * (kPanelH + 8) + kAxisH;
    Add(s, "<svg class=\"plot\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\" role=\"img\" "
           "aria-label=\"%s: items received and words in error per second\">",
        kPlotW, h, kPlotW, h, t.name);
    const double w = (kPlotW - kAxisW - 8) / static_cast<double>(bars);
    for (int k = 0; k < 2; k++) {
        std::vector<double> rate(bars, 0);
        double top = 0;
        for (size_t i = 0; i < series[k]->size(); i++) {
            // The ticks of a bar are summed as rates: with four ticks of one second to a bar, 8
            // items in them add up to 2 per second. The sums only grow, so the running maximum
            // ends as the highest bar.
            rate[i / per] += static_cast<double>((*series[k])[i]) / stepS;
            top = std::max(top, rate[i / per]);
        }
        // The panels start at 4 and at 92; the axis goes below both, at 176.
        const int y0 = k * (kPanelH + 8) + 4;
        Add(s, "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"none\" stroke=\"#888\"/>", kAxisW, y0,
            kPlotW - kAxisW - 8, kPanelH);
        Add(s, "<text x=\"%d\" y=\"%d\" font-size=\"10\" text-anchor=\"end\">%.0f</text>", kAxisW - 4, y0 + 9,
            std::ceil(top));
        Add(s, "<text x=\"%d\" y=\"%d\" font-size=\"10\" text-anchor=\"end\">0</text>", kAxisW - 4, y0 + kPanelH);
        Add(s, "<text x=\"%d\" y=\"%d\" font-size=\"10\" text-anchor=\"end\" fill=\"%s\">%s</text>", kAxisW - 4,
            y0 + kPanelH / 2 + 4, colour[k], title[k]);
        Add(s, "<g class=\"%s\" fill=\"%s\">", cls[k], colour[k]);
        // A series of zeros draws nothing here, which also avoids dividing by a top of zero. The
        // word "none" is put in the panel instead.
        for (size_t i = 0; i < bars && top > 0; i++) {
            if (rate[i] <= 0)
                continue;
            // The highest bar is 78 pixels, just inside the frame of 80. The least is 1, so that a
            // single bad word is still seen beside a second with thousands.
            const double bh = std::max(rate[i] / top * (kPanelH - 2), 1.0);
            Add(s, "<rect x=\"%.2f\" y=\"%.1f\" width=\"%.2f\" height=\"%.1f\"/>",
                kAxisW + static_cast<double>(i) * w, y0 + kPanelH - bh, std::max(w, 1.0), bh);
        }
        *s += "</g>";
        if (top == 0)
            Add(s, "<text x=\"%d\" y=\"%d\" font-size=\"10\" fill=\"#666\">none</text>", kAxisW + 6,
                y0 + kPanelH / 2 + 4);
    }
    // Both panels share this one axis. The bars divide the width evenly by whole steps, while the
    // axis is scaled by the run's length itself.
    TimeAxis(s, runNs, 2 * (kPanelH + 8));
    *s += "</svg>";
}


// ---- the link's own figures

constexpr size_t kListed = 10; // events and words in error the text and the page list per stream

// Where a recording cut short ends: "cut short after line N, 41.2 s".
std::string CutMark(const Report& r)
{
    // Gives only the words after "the recording is"; the text and the page put their own sentence
    // around it.
    char b[120];
    std::snprintf(b, sizeof b, "cut short after line %llu, %.1f s", U(r.cutAfterLine), r.Seconds());
    return b;
}

// An event for people: "item 812: 3 words in error (4 bits), words 5 to 70".
std::string EventText(const LinkEvent& e)
{
    char b[200];
    // Each kind of event needs its case: b has no starting value and is read after the switch. The
    // line and time are added there once for all kinds.
    switch (e.kind) {
    case EventKind::Burst:
        // A burst of 3 words with 4 wrong bits in item 812 reads "item 812: a burst of 3 words in
        // error (4 bits), words 5 to 70"; with one word the plurals and the second number go. The
        // temporary string behind c_str lives until snprintf has returned.
        std::snprintf(b, sizeof b, "item %u: a burst of %u word%s in error (%u bit%s), word%s %u%s", e.item, e.count,
                      e.count == 1 ? "" : "s", e.bits, e.bits == 1 ? "" : "s", e.count == 1 ? "" : "s", e.firstWord,
                      e.count == 1 ? "" : (" to " + std::to_string(e.lastWord)).c_str());
        break;
    case EventKind::Lost:
        // For several lost items, e.item is the first: item 10 with a count of 3 reads "items 10
        // to 12", hence the - 1.
        if (e.count == 1)
            std::snprintf(b, sizeof b, "item %u: a lost item", e.item);
        else
            std::snprintf(b, sizeof b, "items %u to %u: a slip of %u items, lost", e.item, e.item + e.count - 1,
                          e.count);
        break;
    case EventKind::Slip:
        std::snprintf(b, sizeof b, "item %u: read %u item%s late", e.item, e.count, e.count == 1 ? "" : "s");
        break;
    case EventKind::Duplicate:
        std::snprintf(b, sizeof b, "item %u: read again, or like no item sent", e.item);
        break;
    }
    return std::string(b) + " (line " + std::to_string(e.line) + ", " + Seconds(e.timeNs) + " s)";
}

// "and 12 more burst events (where)" where a list holds fewer than all.
std::string More(uint64_t all, size_t listed, const std::string& what, const char* where)
{
    // An empty result means that nothing was left out, and callers test for that. Comparing first
    // also keeps the unsigned subtraction from wrapping.
    return all > listed ? "and " + std::to_string(all - listed) + " more " + what + " (" + where + ")" : std::string();
}

// The link's own figures of a run's streams, one row each.
std::vector<Row> LinkRows(const Report& r, unsigned mask, std::vector<Ratio>* ratios)
{
    // As in StreamRows, the slots point into ratios, which has to keep its size and outlive the
    // rows. Here the ratio is the one from LinkRatio, found by matching items, and not the
    // program's own count.
    ratios->resize(4);
    std::vector<Row> rows(4);
    for (int i = 0; i < 4; i++) {
        (*ratios)[i] = LinkRatio(r, i);
        const std::string p = std::string("streams.") + r.stream[i].name + ".link.";
        Append(&rows[i], g_StreamLinkFigures, mask, At{&r, i, nullptr}, p);
        // These two are picked by key, whatever mask says, so the other ratio figures stay out of
        // this grid in both outputs.
        for (const char* key : {"ratio", "upper_95"})
            rows[i].push_back(Slot{FindFigure(g_RatioFigures, key), At{&r, i, &(*ratios)[i]}, p + "ber.", ""});
    }
    return rows;
}

// The events of a stream and its injected errors, for people: of each kind
// at most kListedEvents, and how many more, so that a few losses show among
// many bursts.
constexpr size_t kListedEvents = 5;

std::vector<std::string> EventLines(const LinkFigures& k)
{
    std::vector<std::string> v;
    // Going by kind and not by time gives each kind its own allowance of five, at the price of one
    // pass over the events per kind.
    for (int kind = 0; kind < kEventKinds; kind++) {
        size_t listed = 0;
        for (const LinkEvent& e : k.events)
            if (static_cast<int>(e.kind) == kind && listed < kListedEvents) {
                v.push_back(EventText(e));
                listed++;
            }
        // The remainder is taken from eventCount and not from the list, since the list may hold
        // fewer events than occurred. With 17 bursts and 5 shown it says "and 12 more burst
        // events".
        const std::string more = More(k.eventCount[kind], listed,
                                      std::string(EventName(static_cast<EventKind>(kind))) + " events",
                                      "the JSON lists the first 1000 of each kind");
        if (!more.empty())
            v.push_back(more);
    }
    // Injected errors have no limit of their own here: each one held is listed, with what became
    // of it.
    for (const InjectedError& e : k.injectedErrors) {
        char b[160];
        std::snprintf(b, sizeof b, "injected error at item %u, word %u: %s (line %llu, ", e.item, e.word,
                      FateName(e.fate), U(e.line));
        v.push_back(b + Seconds(e.timeNs) + " s)");
    }
    return v;
}

// The link's own figures of each stream, their ratio, events and injected
// errors, in text.
void TextLink(std::string* s, const Report& r)
{
    *s += "the link's own figures (each item read matched to the item sent):\n";
    std::vector<Ratio> ratios;
    // The rows are temporary but ratios is not, so the pointers in the slots hold while the grid
    // is written.
    TextGrid(s, LinkRows(r, kShowText, &ratios));
    *s += "the link's bit error ratio: " + RatioSentence(r, r.linkTotal, "bits received") + "\n";
    for (const StreamReport& t : r.stream) {
        const LinkFigures& k = t.link;
        // A stream with injected errors and no events is still listed, with its counts all 0, so
        // that the fate of those errors is told.
        if (!k.Events() && k.injectedErrors.empty())
            continue;
        Add(s, "%s events:", t.name);
        for (int e = 0; e < kEventKinds; e++)
            Add(s, " %s %llu", EventName(static_cast<EventKind>(e)), U(k.eventCount[e]));
        *s += "\n";
        for (const std::string& line : EventLines(k))
            Add(s, "  %s\n", line.c_str());
    }
}

// The same on the page.
void HtmlLink(std::string* s, const Report& r, size_t k)
{
    *s += "<h3>The link's own figures</h3>\n<p class=\"legend\">Each item read matched to the item sent, its words "
          "read against the words sent; the errors the sender put in counted apart.</p>\n";
    std::vector<Ratio> ratios;
    // One row for each of the four streams, all of the same recording k.
    HtmlGrid(s, LinkRows(r, kShowHtml, &ratios), std::vector<size_t>(4, k), "");
    for (const StreamReport& t : r.stream) {
        const LinkFigures& f = t.link;
        if (!f.Events() && f.injectedErrors.empty())
            continue;
        Add(s, "<h4>%s: %llu events</h4>\n<ul class=\"events\">", t.name, U(f.Events()));
        for (const std::string& line : EventLines(f))
            *s += "<li>" + Html(line) + "</li>";
        *s += "</ul>\n";
    }
}

// The figures of table shown in text, at a, on one line after what:
// "what: label value; label value".
void TextFacts(std::string* s, const char* what, const Figure* table, const At& a)
{
    *s += what;
    *s += ":";
    // The separator changes after the first figure that is really printed, so skipped figures
    // leave no stray semicolon.
    const char* sep = " ";
    for (const Figure* f = table; f->key; f++) {
        if (!(f->shows & kShowText))
            continue;
        Add(s, "%s%s %s", sep, f->label, PeopleValue(*f, f->get(a)).c_str());
        sep = "; ";
    }
    *s += "\n";
}

// The text detail of one run.
void TextRun(std::string* s, const Report& r)
{
    Add(s, "\n== %s\n", r.file.c_str());
    // For an unreadable file only the name and the reason are printed. The code below may thus
    // take it that the recording was evaluated.
    if (!r.readable) {
        Add(s, "cannot be read: %s\n", r.error.c_str());
        return;
    }
    Add(s, "run: %s s, %llu calls%s\n", Seconds(r.endNs - r.startNs).c_str(), U(r.calls),
        r.cut ? ("; the recording is " + CutMark(r)).c_str() : "");
    // Used for the figures that belong to the whole run. They get no ratio, and the 0 stands for
    // no particular link.
    const At run{&r, 0, nullptr};
    TextFacts(s, "recorded", g_MadeFigures, run);
    // Label and value come from the figure table, so this line agrees with the summary's column.
    const Figure& serial = *FindFigure(g_RunFigures, "serial");
    Add(s, "%s: %s\n", serial.label, PeopleValue(serial, serial.get(run)).c_str());
    *s += "board: LID";
    for (int32_t lid : r.lids)
        Add(s, " %d", lid);
    if (r.lids.empty())
        *s += " none";
    if (r.boardNumberKnown)
        Add(s, ", board number %u", r.boardNumber);
    Add(s, ", opened %llu times\n", U(r.opens));
    *s += "units (unit name type/instance):";
    for (size_t i = 0; i < r.units.size(); i++)
        Add(s, "%s %d %s 0x%X/%u", i ? "," : "", r.units[i].trd, r.units[i].name.c_str(), r.units[i].type,
            r.units[i].instance);
    if (r.units.empty())
        *s += " none found";
    *s += "\n";
    for (int c = 0; c < 2; c++) {
        const LinkReport& l = r.link[c];
        Add(s, "link %d: ", c);
        if (!l.found)
            *s += "transceiver not found; ";
        else
            Add(s, "zarv%s (unit %d); ", c ? "1" : "", l.trd);
        if (l.cameUp)
            Add(s, "came up at %s s (line %llu) after %llu reads of the link state", Seconds(l.upNs).c_str(),
                U(l.upLine), U(l.reads));
        else
            Add(s, "never came up (%llu reads of the link state)", U(l.reads));
        // The words "no drop" are kept for a link that came up; for one that never did they would
        // read like praise.
        if (l.dropsNs.empty() && l.cameUp)
            *s += "; no drop";
        // dropsNs and dropLines run in parallel: entry i of both is the same drop, and they must
        // have the same length.
        for (size_t i = 0; i < l.dropsNs.size(); i++)
            Add(s, "; dropped at %s s (line %llu)", Seconds(l.dropsNs[i]).c_str(), U(l.dropLines[i]));
        if (l.takenDown)
            *s += "; taken down by the program at its end";
        // Both branches end the line, so whatever is added about a link has to come before this.
        if (l.errorsRead)
            Add(s, "; link errors %u\n", l.errors);
        else
            *s += "; link errors not read\n";
    }
    std::vector<Ratio> ratios;
    TextGrid(s, StreamRows(r, kShowText, &ratios));
    *s += "as the program counts them:\n";
    for (int c = 0; c < 2; c++) {
        const ChannelCounts& k = r.channel[c];
        // The order is link errors, then sent, good and bad for the packets, and the same three
        // for the FIFO. These are the program's own counts, printed beside the link's figures so
        // that the two can be compared.
        Add(s, "Chan%d:  %-5u PKG: %-5llu %-5llu %-5llu FIFO: %-5llu %-5llu %-5llu\n", c, k.linkErrors,
            U(k.pkgOut), U(k.pkgOk), U(k.pkgError), U(k.fifoOut), U(k.fifoOk), U(k.fifoError));
    }
    for (const StreamReport& t : r.stream) {
        if (t.errors.empty())
            continue;
        Add(s, "%s first error: %s (line %llu)\n", t.name, Position(t.errors.front()).c_str(),
            U(t.errors.front().line));
        // The last error is a field of its own and not errors.back(), because the list may hold
        // fewer words than were found in error.
        Add(s, "%s last error:  %s (line %llu)\n", t.name, Position(t.lastError).c_str(), U(t.lastError.line));
    }
    *s += "bit error ratio as the program counts it: " + RatioSentence(r, r.total, "bits") + "\n";
    TextLink(s, r);
    Add(s, "verdict: %s\n", Verdict(r).c_str());
    for (const std::string& why : r.reasons)
        Add(s, "  %s\n", why.c_str());
    // Looks ahead through all streams so that the heading appears only when a line will follow it.
    bool any = false;
    for (const StreamReport& t : r.stream)
        any = any || !t.errors.empty();
    if (any) {
        *s += "errors, as the program's check finds them:\n";
        for (const StreamReport& t : r.stream) {
            for (size_t i = 0; i < t.errors.size() && i < kListed; i++)
                Add(s, "  %-9s %s  line %llu, %s s\n", t.name, Position(t.errors[i]).c_str(), U(t.errors[i].line),
                    Seconds(t.errors[i].timeNs).c_str());
            // At most ten are shown, or fewer if the list is shorter. With 1500 words in error and
            // 1000 of them held, ten are printed and 1490 are named as left out.
            const std::string more =
                More(t.wordsInError, std::min(t.errors.size(), kListed), "words in error", "the JSON lists the first 1000");
            if (!more.empty())
                Add(s, "  %-9s %s\n", t.name, more.c_str());
        }
    }
}

// A summary grid whose rows (its last lines, one per report, but for the
// page's closing line) of the files that cannot be read say why instead.
template <class Say>
std::string SayUnreadable(const std::string& grid, const std::vector<Report>& reports, Say say)
{
    // Works on the finished grid as lines, so that the columns are already laid out. say gets the
    // report and its number and returns the whole line without its line break, which is added
    // below.
    std::vector<std::string> lines;
    for (size_t at = 0; at < grid.size();) {
        // The grid has to end with a line break, as both grids do. Without one, find would return
        // npos, at would go back to 0 and the loop would not end.
        const size_t nl = grid.find('\n', at);
        lines.push_back(grid.substr(at, nl - at));
        at = nl + 1;
    }
    // The page's grid has one more line after its rows, the text's has none.
    const size_t closing = !lines.empty() && lines.back() == "</table>" ? 1 : 0;
    std::string s;
    for (size_t i = 0; i < lines.size(); i++) {
        // Rows are counted from the end, so the number of head lines does not matter. A text grid
        // of two reports has 2 heads and 2 rows, and first is 4 - 0 - 2 = 2; on the page there are
        // 6 lines, and first is 6 - 1 - 2 = 3. This holds only while each report fills exactly one
        // line.
        const size_t first = lines.size() - closing - reports.size();
        const bool row = i >= first && i < first + reports.size();
        s += (row && !reports[i - first].readable ? say(reports[i - first], i - first) : lines[i]) + "\n";
    }
    return s;
}

// The figures a grid's heads name, for its legend.
std::vector<const Figure*> FiguresOf(const Row& row)
{
    // Only the figures are taken, not the values, so one row speaks for the whole grid.
    std::vector<const Figure*> v;
    for (const Slot& x : row)
        v.push_back(x.f);
    return v;
}

} // namespace

// Needs at least one report: the legend and the target are taken from the first. The summary comes
// first, then the legend for all grids at once, then the detail of each run.
std::string TextReport(const std::vector<Report>& reports)
{
    std::string s;
    // One row per recording, side by side.
    std::vector<Row> rows;
    rows.reserve(reports.size());
    for (const Report& r : reports)
        rows.push_back(SummaryRow(r));
    std::string grid;
    TextGrid(&grid, rows);
    // Unreadable files have their row too, so that row and report numbers match; only afterwards
    // is its line replaced by the reason.
    s += SayUnreadable(grid, reports,
                       [](const Report& r, size_t) { return r.file + "  cannot be read: " + r.error; });
    std::vector<const Figure*> legend = FiguresOf(rows.front());
    // Shared by the two calls below. LinkRows overwrites the ratios that the slots of detail point
    // to, which does no harm because only the figures of detail are used.
    std::vector<Ratio> ratios;
    // The first report serves even if it cannot be read, as the columns depend on the mask and not
    // on the run.
    const std::vector<Row> detail = StreamRows(reports.front(), kShowText, &ratios);
    for (const Figure* f : FiguresOf(detail.front()))
        legend.push_back(f);
    for (const Figure* f : FiguresOf(LinkRows(reports.front(), kShowText, &ratios).front()))
        legend.push_back(f);
    Add(&s, "legend (the target is a bit error ratio of %s):\n", Sci(reports.front().target).c_str());
    TextLegend(&s, legend);
    s += kStreams;
    s += "\n";
    for (const Report& r : reports)
        TextRun(&s, r);
    return s;
}

// Unlike the other two reports this one accepts an empty list and then writes an empty array. The
// order of the recordings is the one that the page's data-rec refers to.
std::string JsonReport(const std::vector<Report>& reports)
{
    std::string s = "{\n  \"tool\": \"qvtrace\",\n  \"schema\": 2,\n  \"recordings\": [\n";
    for (size_t i = 0; i < reports.size(); i++) {
        s += "    {\n      ";
        // A file that cannot be read has just these two fields; a reader of the JSON can tell it
        // by "error" standing where the figures would be.
        if (!reports[i].readable)
            s += "\"file\": " + JsonString(reports[i].file) + ",\n      \"error\": " + JsonString(reports[i].error);
        else
            JsonFields(&s, g_RunFigures, At{&reports[i], 0, nullptr}, "\n      ");
        s += "\n    }";
        // JSON allows no comma after the last element, so it depends on whether another report
        // follows.
        s += i + 1 < reports.size() ? ",\n" : "\n";
    }
    s += "  ]\n}\n";
    return s;
}

// Needs at least one report, as the target comes from the first. Text from files and errors goes
// through Html before it enters the page; the figures do so in Cell and Head.
std::string HtmlReport(const std::vector<Report>& reports)
{
    // The style is part of the page, so the report is a single file that needs nothing else. This
    // text is not a format, so its percent signs stand single, unlike those in calls of Add.
    std::string s =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>qvtrace report</title>\n<style>\n"
        "body{font-family:sans-serif;margin:1.5em;color:#111;background:#fff;max-width:60em}\n"
        "table{border-collapse:collapse;margin:.5em 0 1em}\n"
        "th,td{border:1px solid #999;padding:.2em .4em;text-align:right;font-size:85%}\n"
        "th{background:#eee;font-weight:normal;font-size:75%}td.l,th.l{text-align:left}\n"
        "td{white-space:nowrap}td.l{white-space:normal}td[data-key=file]{overflow-wrap:anywhere;min-width:8em}th.g{text-align:center}\n"
        ".PASS{color:#1b5e20;font-weight:bold}.FAIL{color:#b71c1c;font-weight:bold}\n"
        "section{margin-top:2em}p.legend{font-size:80%;color:#333}\n"
        "code{font-family:monospace}svg{max-width:100%;height:auto}\n"
        "@page{margin:12mm}\n"
        "@media print{body{margin:0;font-size:9pt;max-width:none}table{width:100%}"
        "th,td{font-size:7.5pt;padding:.1em .2em}"
        "section.run{break-before:page}section.plots,section.errors{break-before:page}"
        "tr,svg{break-inside:avoid}th{background:#eee !important;"
        "-webkit-print-color-adjust:exact;print-color-adjust:exact}"
        "svg *{-webkit-print-color-adjust:exact;print-color-adjust:exact}}\n"
        "</style>\n</head>\n<body>\n<h1>qvtrace report</h1>\n";
    // The first page: every board's verdict, its reasons and key figures.
    std::vector<Row> rows;
    // In the summary row k is recording k; in the grids further down all rows belong to one
    // recording.
    std::vector<size_t> recs;
    for (size_t k = 0; k < reports.size(); k++) {
        rows.push_back(SummaryRow(reports[k]));
        recs.push_back(k);
    }
    s += "<h2>Summary</h2>\n";
    std::string grid;
    HtmlGrid(&grid, rows, recs, "summary");
    // The replacement fills the full width: the name takes one cell and the reason spans the rest,
    // 13 of the 14 columns. It must stay on one line, like the row it replaces.
    s += SayUnreadable(grid, reports, [&rows](const Report& r, size_t k) {
        return "<tr><td class=\"l\">" + Html(r.file) + "</td><td class=\"l\" colspan=\"" +
               std::to_string(rows[k].size() - 1) + "\">cannot be read: " + Html(r.error) + "</td></tr>";
    });
    // This goes through Add as a format, so the percent sign after 95 is doubled.
    Add(&s, "<p class=\"legend\">Times in seconds from the run's start. The bound is the bit error ratio's upper "
            "bound at 95 %% confidence; the target is %s. ",
        Sci(reports.front().target).c_str());
    s += Html(kStreams) + "</p>\n";
    // The list of reasons is left out altogether when every report passed.
    bool failed = false;
    for (const Report& r : reports)
        failed = failed || !r.pass;
    if (failed) {
        s += "<h2>Why</h2>\n<ul class=\"reasons\">\n";
        for (const Report& r : reports) {
            if (r.pass)
                continue;
            s += "<li>" + Html(r.file) + ": <span class=\"FAIL\">FAIL</span><ul>";
            for (const std::string& why : r.reasons)
                s += "<li>" + Html(why) + "</li>";
            s += "</ul></li>\n";
        }
        s += "</ul>\n";
    }

    for (size_t k = 0; k < reports.size(); k++) {
        const Report& r = reports[k];
        // The grids of a run have one, two or four rows, and four copies of k serve them all.
        const std::vector<size_t> one{k, k, k, k};
        if (!r.readable) {
            s += "<section class=\"run\">\n<h2>" + Html(r.file) + "</h2>\n<p>cannot be read: " + Html(r.error) +
                 "</p>\n</section>\n";
            // The sections for links, streams, plots and errors have nothing to show for such a
            // file.
            continue;
        }
        s += "<section class=\"run\">\n<h2>" + Html(r.file) + " &mdash; <span class=\"" + Verdict(r) + "\">" +
             Verdict(r) + "</span></h2>\n";
        if (r.cut)
            s += "<p class=\"cut\">The recording is " + Html(CutMark(r)) + ": reported to there.</p>\n";
        if (!r.reasons.empty()) {
            s += "<ul class=\"reasons\">";
            for (const std::string& why : r.reasons)
                s += "<li>" + Html(why) + "</li>";
            s += "</ul>\n";
        }
        Row run;
        // Run and board figures share one row. Those of the run lie at the top level of the
        // recording's JSON object and so have an empty path; those of the board lie under
        // "board.".
        Append(&run, g_RunFigures, kShowHtml, At{&r, 0, nullptr}, "");
        Append(&run, g_BoardFigures, kShowHtml, At{&r, 0, nullptr}, "board.");
        HtmlGrid(&s, {run}, one, "");
        Row made;
        Append(&made, g_MadeFigures, kShowHtml, At{&r, 0, nullptr}, "made.");
        HtmlGrid(&s, {made}, one, "");
        s += "<h3>Links</h3>\n";
        std::vector<Row> links(2);
        for (int c = 0; c < 2; c++) {
            // The mask lets in the figures meant only for the JSON as well, since the channel and
            // trd are wanted on the page to tell the two rows apart. The step below drops the
            // others again.
            Append(&links[c], g_LinkFigures, kShowHtml | kJsonOnly, At{&r, c, nullptr},
                   "links." + std::to_string(c) + ".");
            // Keeps what is meant for the page, and of the rest only channel and trd. Both rows
            // lose the same figures, so their columns still match. remove_if keeps the order, and
            // erase cuts off what it leaves at the end.
            links[c].erase(std::remove_if(links[c].begin(), links[c].end(),
                                          [](const Slot& x) {
                                              return !(x.f->shows & kShowHtml) &&
                                                     std::strcmp(x.f->key, "channel") != 0 &&
                                                     std::strcmp(x.f->key, "trd") != 0;
                                          }),
                           links[c].end());
        }
        HtmlGrid(&s, links, one, "");
        for (int c = 0; c < 2; c++)
            HtmlTimeline(&s, r, c);
        s += "<p class=\"legend\">Green: the link up; red: down; a black line: a drop.</p>\n";
        s += "<h3>Streams</h3>\n";
        // Declared before the grid is built because the slots point into it.
        std::vector<Ratio> ratios;
        HtmlGrid(&s, StreamRows(r, kShowHtml, &ratios), one, "");
        s += "<p>Bit error ratio of all streams: " + Html(RatioSentence(r, r.total, "bits")) + ".</p>\n";
        HtmlLink(&s, r, k);
        s += "</section>\n<section class=\"plots\">\n<h3>Items and errors per second</h3>\n";
        for (const StreamReport& t : r.stream) {
            // A stream that is not enabled gets no plot, though it keeps its row in the grids
            // above.
            if (!t.Enabled())
                continue;
            s += std::string("<p>") + t.name + ": items received (blue) and words in error (red), each on its "
                 "own scale:<br>";
            // Every stream gets the run's full length, so the time axes match and the plots can be
            // compared from top to bottom.
            HtmlPlot(&s, t, r.endNs - r.startNs);
            s += "</p>\n";
        }
        s += "</section>\n<section class=\"errors\">\n<h3>Errors</h3>\n";
        bool any = false;
        for (const StreamReport& t : r.stream) {
            if (t.errors.empty())
                continue;
            any = true;
            // The number in the heading is of all words in error, not of the rows that follow,
            // which stop at ten.
            Add(&s, "<h4>%s: %llu words in error, as the program's check finds them</h4>\n<table><tr><th>block</th>"
                    "<th>word</th><th>expected</th><th>read</th><th>line</th><th>second</th></tr>\n",
                t.name, U(t.wordsInError));
            for (size_t i = 0; i < t.errors.size() && i < kListed; i++) {
                const WordError& e = t.errors[i];
                Add(&s, "<tr><td>%u</td><td>%u</td><td><code>%.8X</code></td><td><code>%.8X</code></td><td>%llu</td>"
                        "<td>%s</td></tr>\n",
                    e.item, e.word, e.expected, e.read, U(e.line), Seconds(e.timeNs).c_str());
            }
            s += "</table>\n";
            // The same rule as in TextRun: the rest is counted from what was really shown, and
            // nothing is said when all words are in the table.
            if (t.wordsInError > std::min(t.errors.size(), kListed))
                Add(&s, "<p>and %llu more (the JSON lists the first 1000).</p>\n",
                    U(t.wordsInError - std::min(t.errors.size(), kListed)));
        }
        if (!any)
            s += "<p>No word in error.</p>\n";
        s += "</section>\n";
    }
    s += "</body>\n</html>\n";
    return s;
}

} // namespace qvtrace

// The figures of a run's report (figures.h): their tables, and how a value
// is written for scripts and for people.
#include "tools/qvtrace/figures.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace qvtrace {

namespace {

unsigned long long U(uint64_t v) { return static_cast<unsigned long long>(v); }

Value Count(uint64_t n, bool known = true)
{
    Value v;
    v.n = n;
    v.known = known;
    return v;
}

Value Int(int64_t i)
{
    Value v;
    v.i = i;
    return v;
}

Value Flag(bool b)
{
    Value v;
    v.flag = b;
    return v;
}

Value Real(double x, bool known = true)
{
    Value v;
    v.x = x;
    v.known = known;
    return v;
}

Value Text(std::string t)
{
    Value v;
    v.text = std::move(t);
    return v;
}

const LinkReport& L(const At& a) { return a.r->link[a.at]; }
const StreamReport& T(const At& a) { return a.r->stream[a.at]; }
const ChannelCounts& C(const At& a) { return a.r->channel[a.at]; }

void JsonSeries(std::string* s, const std::vector<uint64_t>& v)
{
    *s += "[";
    for (size_t i = 0; i < v.size(); i++) {
        if (i)
            *s += ", ";
        *s += std::to_string(v[i]);
    }
    *s += "]";
}

void JsonError(std::string* s, const WordError& e)
{
    char b[200];
    std::snprintf(b, sizeof b,
                  "{\"item\": %u, \"word\": %u, \"expected\": \"%.8X\", \"read\": \"%.8X\", \"line\": %llu, "
                  "\"ns\": %llu}",
                  e.item, e.word, e.expected, e.read, U(e.line), U(e.timeNs));
    *s += b;
}

// A list of n objects of table, one a line: [\n        {...},\n ...\n      ]
void JsonList(std::string* s, const Figure* table, const Report& r, int n)
{
    *s += "[\n";
    for (int k = 0; k < n; k++) {
        *s += "        ";
        JsonObject(s, table, At{&r, k, nullptr}, "\n         ");
        *s += k + 1 < n ? ",\n" : "\n";
    }
    *s += "      ]";
}

// ---- the run

void JsonBoard(std::string* s, const At& a) { JsonObject(s, g_BoardFigures, a, ""); }

void JsonUnits(std::string* s, const At& a)
{
    *s += "[";
    for (size_t i = 0; i < a.r->units.size(); i++) {
        const UnitRow& u = a.r->units[i];
        *s += (i ? ", " : "") + std::string("{\"trd\": ") + std::to_string(u.trd) +
              ", \"type\": " + std::to_string(u.type) + ", \"instance\": " + std::to_string(u.instance) +
              ", \"name\": " + JsonString(u.name) + "}";
    }
    *s += "]";
}

void JsonLinks(std::string* s, const At& a) { JsonList(s, g_LinkFigures, *a.r, 2); }
void JsonStreams(std::string* s, const At& a) { JsonList(s, g_StreamFigures, *a.r, 4); }
void JsonChannels(std::string* s, const At& a) { JsonList(s, g_ChannelFigures, *a.r, 2); }

void JsonTotal(std::string* s, const At& a)
{
    JsonObject(s, g_RatioFigures, At{a.r, 0, &a.r->total}, "");
}

void JsonReasons(std::string* s, const At& a)
{
    *s += "[";
    for (size_t i = 0; i < a.r->reasons.size(); i++)
        *s += (i ? ", " : "") + JsonString(a.r->reasons[i]);
    *s += "]";
}

void JsonLids(std::string* s, const At& a)
{
    *s += "[";
    for (size_t i = 0; i < a.r->lids.size(); i++)
        *s += (i ? ", " : "") + std::to_string(a.r->lids[i]);
    *s += "]";
}

// ---- a link

void JsonDrops(std::string* s, const At& a)
{
    const LinkReport& l = L(a);
    *s += "[";
    for (size_t i = 0; i < l.dropsNs.size(); i++)
        *s += (i ? ", " : "") + std::string("{\"ns\": ") + std::to_string(l.dropsNs[i]) +
              ", \"line\": " + std::to_string(l.dropLines[i]) + "}";
    *s += "]";
}

void JsonTimeline(std::string* s, const At& a)
{
    const LinkReport& l = L(a);
    *s += "[";
    for (size_t i = 0; i < l.timeline.size(); i++)
        *s += (i ? ", " : "") + std::string("{\"from_ns\": ") + std::to_string(l.timeline[i].fromNs) +
              ", \"to_ns\": " + std::to_string(l.timeline[i].toNs) +
              ", \"up\": " + (l.timeline[i].up ? "true" : "false") + "}";
    *s += "]";
}

// ---- a stream

void JsonStreamRatio(std::string* s, const At& a)
{
    const Ratio q = StreamRatio(*a.r, a.at);
    JsonObject(s, g_RatioFigures, At{a.r, a.at, &q}, "");
}

void JsonFirstError(std::string* s, const At& a)
{
    if (T(a).errors.empty())
        *s += "null";
    else
        JsonError(s, T(a).errors.front());
}

void JsonLastError(std::string* s, const At& a)
{
    if (T(a).errors.empty())
        *s += "null";
    else
        JsonError(s, T(a).errors.back());
}

void JsonItemsPerSecond(std::string* s, const At& a) { JsonSeries(s, T(a).itemsPerSecond); }
void JsonErrorsPerSecond(std::string* s, const At& a) { JsonSeries(s, T(a).errorsPerSecond); }

void JsonErrors(std::string* s, const At& a)
{
    const std::vector<WordError>& e = T(a).errors;
    *s += "[";
    for (size_t k = 0; k < e.size(); k++) {
        *s += k ? ",\n           " : "\n           ";
        JsonError(s, e[k]);
    }
    *s += "]";
}

Value Nothing(const At&) { return Value{}; }

} // namespace

using F = Format;
constexpr unsigned kH = kShowHtml;
constexpr unsigned kHT = kShowHtml | kShowText;
constexpr unsigned kJ = kJsonOnly;
constexpr unsigned kJL = kJsonOnly | kJsonLine;

// The run, one JSON line each: {key, label, abbr, unit, format, none, width, shows, get, json}.
const Figure g_RunFigures[] = {
    {"file", "recording", "recording", "", F::kText, "", 0, kHT | kJsonLine,
     [](const At& a) { return Text(a.r->file); }, nullptr},
    {"calls", "calls", "calls", "", F::kCount, "", 0, kHT | kJsonLine,
     [](const At& a) { return Count(a.r->calls); }, nullptr},
    {"start_ns", "first call", "start", "ns", F::kNs, "", 0, kJL,
     [](const At& a) { return Count(a.r->startNs); }, nullptr},
    {"end_ns", "last call", "end", "ns", F::kNs, "", 0, kJL,
     [](const At& a) { return Count(a.r->endNs); }, nullptr},
    {"seconds", "seconds", "seconds", "", F::kSeconds, "", 0, kHT | kJsonLine,
     [](const At& a) { return Count(a.r->endNs - a.r->startNs); }, nullptr},
    {"board", "board", "board", "", F::kText, "", 0, kJL, Nothing, JsonBoard},
    {"units", "units", "units", "", F::kText, "", 0, kJL, Nothing, JsonUnits},
    {"links", "links", "links", "", F::kText, "", 0, kJL, Nothing, JsonLinks},
    {"streams", "streams", "streams", "", F::kText, "", 0, kJL, Nothing, JsonStreams},
    {"channels", "channels", "channels", "", F::kText, "", 0, kJL, Nothing, JsonChannels},
    {"ber", "bit error ratio", "BER", "", F::kText, "", 0, kJL, Nothing, JsonTotal},
    {"verdict", "verdict", "verdict", "", F::kText, "", 0, kHT | kJsonLine,
     [](const At& a) { return Text(a.r->pass ? "PASS" : "FAIL"); }, nullptr},
    {"reasons", "reasons", "reasons", "", F::kText, "", 0, kJL, Nothing, JsonReasons},
    {}, // the end
};

// The board (JSON "board").
const Figure g_BoardFigures[] = {
    {"lids", "LIDs opened", "LIDs", "", F::kText, "", 0, kJ, Nothing, JsonLids},
    {"number", "board number", "board", "", F::kCount, "null", 0, kH,
     [](const At& a) { return Count(a.r->boardNumber, a.r->boardNumberKnown); }, nullptr},
    {"opens", "opens", "opens", "", F::kCount, "", 0, kH, [](const At& a) { return Count(a.r->opens); }, nullptr},
    {}, // the end
};

// A link (JSON "links", one per channel).
const Figure g_LinkFigures[] = {
    {"channel", "channel", "chan", "", F::kInt, "", 0, kJ, [](const At& a) { return Int(a.at); }, nullptr},
    {"found", "transceiver found", "found", "", F::kBool, "", 0, kJ,
     [](const At& a) { return Flag(L(a).found); }, nullptr},
    {"trd", "unit", "unit", "", F::kInt, "", 0, kJ, [](const At& a) { return Int(L(a).trd); }, nullptr},
    {"came_up", "came up", "up", "", F::kBool, "", 0, kJ, [](const At& a) { return Flag(L(a).cameUp); }, nullptr},
    {"up_ns", "came up", "up", "ns", F::kNs, "never", 0, kH,
     [](const At& a) { return Count(L(a).upNs, L(a).cameUp); }, nullptr},
    {"up_line", "came up at line", "up line", "", F::kCount, "never", 0, kJ,
     [](const At& a) { return Count(L(a).upLine, L(a).cameUp); }, nullptr},
    {"reads", "reads", "reads", "", F::kCount, "", 0, kH, [](const At& a) { return Count(L(a).reads); }, nullptr},
    {"drops", "drops", "drops", "", F::kCount, "", 0, kH,
     [](const At& a) { return Count(L(a).dropsNs.size()); }, JsonDrops},
    {"taken_down", "taken down at the end", "down", "", F::kBool, "", 0, kJ,
     [](const At& a) { return Flag(L(a).takenDown); }, nullptr},
    {"link_errors", "link errors", "link err", "", F::kCount, "", 0, kH,
     [](const At& a) { return Count(L(a).errors); }, nullptr},
    {"timeline", "timeline", "timeline", "", F::kText, "", 0, kJ, Nothing, JsonTimeline},
    {}, // the end
};

// A stream (JSON "streams": PKG_OUT0, FIFO_OUT0, PKG_OUT1, FIFO_OUT1).
const Figure g_StreamFigures[] = {
    {"name", "stream", "stream", "", F::kText, "", 0, kJ, [](const At& a) { return Text(T(a).name); }, nullptr},
    {"kind", "kind", "kind", "", F::kText, "", 0, kJ,
     [](const At& a) { return Text(T(a).packets ? "packet" : "fifo"); }, nullptr},
    {"from", "from channel", "from", "", F::kInt, "", 0, kJ, [](const At& a) { return Int(T(a).from); }, nullptr},
    {"to", "to channel", "to", "", F::kInt, "", 0, kJ, [](const At& a) { return Int(T(a).to); }, nullptr},
    {"enabled", "enabled", "on", "", F::kBool, "", 0, kJ, [](const At& a) { return Flag(T(a).Enabled()); },
     nullptr},
    {"sent", "sent", "sent", "", F::kCount, "", 9, kHT, [](const At& a) { return Count(T(a).sent); }, nullptr},
    {"received", "received", "received", "", F::kCount, "", 9, kHT, [](const At& a) { return Count(T(a).received); },
     nullptr},
    {"lost", "lost", "lost", "", F::kCount, "", 7, kHT, [](const At& a) { return Count(T(a).lost); }, nullptr},
    {"pending", "pending", "pending", "", F::kCount, "", 7, kHT, [](const At& a) { return Count(T(a).pending); },
     nullptr},
    {"ok", "ok", "ok", "", F::kCount, "", 9, kHT, [](const At& a) { return Count(T(a).ok); }, nullptr},
    {"items_in_error", "in error", "in error", "", F::kCount, "", 9, kHT,
     [](const At& a) { return Count(T(a).itemsInError); }, nullptr},
    {"words_compared", "words compared", "words", "", F::kCount, "", 10, kHT,
     [](const At& a) { return Count(T(a).wordsCompared); }, nullptr},
    {"words_in_error", "words in error", "words bad", "", F::kCount, "", 9, kHT,
     [](const At& a) { return Count(T(a).wordsInError); }, nullptr},
    {"bits_in_error", "bits in error", "bits bad", "", F::kCount, "", 9, kHT,
     [](const At& a) { return Count(T(a).bitsInError); }, nullptr},
    {"ber", "bit error ratio", "BER", "", F::kText, "", 0, kJL, Nothing, JsonStreamRatio},
    {"first_error", "first error", "first", "", F::kText, "", 0, kJL, Nothing, JsonFirstError},
    {"last_error", "last error", "last", "", F::kText, "", 0, kJ, Nothing, JsonLastError},
    {"items_per_second", "items per second", "items/s", "", F::kText, "", 0, kJL, Nothing, JsonItemsPerSecond},
    {"errors_per_second", "errors per second", "errors/s", "", F::kText, "", 0, kJ, Nothing, JsonErrorsPerSecond},
    {"errors", "words in error", "errors", "", F::kText, "", 0, kJL, Nothing, JsonErrors},
    {}, // the end
};

// A channel as the program's statistics line counts it (JSON "channels").
const Figure g_ChannelFigures[] = {
    {"channel", "channel", "chan", "", F::kInt, "", 0, kJ, [](const At& a) { return Int(a.at); }, nullptr},
    {"link_errors", "link errors", "link err", "", F::kCount, "", 0, kJ,
     [](const At& a) { return Count(C(a).linkErrors); }, nullptr},
    {"pkg_out", "packets out", "PKG out", "", F::kCount, "", 0, kJ, [](const At& a) { return Count(C(a).pkgOut); },
     nullptr},
    {"pkg_ok", "packets ok", "PKG ok", "", F::kCount, "", 0, kJ, [](const At& a) { return Count(C(a).pkgOk); },
     nullptr},
    {"pkg_error", "packets in error", "PKG err", "", F::kCount, "", 0, kJ,
     [](const At& a) { return Count(C(a).pkgError); }, nullptr},
    {"fifo_out", "FIFO blocks out", "FIFO out", "", F::kCount, "", 0, kJ,
     [](const At& a) { return Count(C(a).fifoOut); }, nullptr},
    {"fifo_ok", "FIFO blocks ok", "FIFO ok", "", F::kCount, "", 0, kJ, [](const At& a) { return Count(C(a).fifoOk); },
     nullptr},
    {"fifo_error", "FIFO blocks in error", "FIFO err", "", F::kCount, "", 0, kJ,
     [](const At& a) { return Count(C(a).fifoError); }, nullptr},
    {}, // the end
};

// A bit error ratio (JSON "ber", of the run and of each stream).
const Figure g_RatioFigures[] = {
    {"bits", "bits compared", "bits", "", F::kCount, "", 0, kJ, [](const At& a) { return Count(a.ratio->bits); },
     nullptr},
    {"errors", "bits in error", "bits bad", "", F::kCount, "", 0, kJ,
     [](const At& a) { return Count(a.ratio->errors); }, nullptr},
    {"ratio", "BER", "BER", "", F::kSci, "", -10, kHT, [](const At& a) { return Real(a.ratio->ratio); }, nullptr},
    {"upper_95", "BER upper 95 %", "BER<= (95 %)", "", F::kSci, "-", 0, kHT,
     [](const At& a) {
         Value v = Real(a.ratio->upper);
         v.blank = a.ratio->bits == 0;
         return v;
     },
     nullptr},
    {"seconds_to_1e-12", "seconds to show 1e-12", "to show", "s", F::kSci, "no rate to go by", 0, kJ,
     [](const At& a) { return Real(a.ratio->secondsToShow, a.ratio->secondsToShow >= 0); }, nullptr},
    {}, // the end
};

const Figure* FindFigure(const Figure* table, const char* key)
{
    for (const Figure* f = table; f->key; f++)
        if (std::strcmp(f->key, key) == 0)
            return f;
    return nullptr;
}

std::string JsonValue(const Figure& f, const Value& v)
{
    if (!v.known)
        return "null";
    char b[40];
    switch (f.format) {
    case Format::kCount:
    case Format::kNs:
        return std::to_string(v.n);
    case Format::kInt:
        return std::to_string(v.i);
    case Format::kSeconds:
        std::snprintf(b, sizeof b, "%.3f", static_cast<double>(v.n) / 1e9);
        return b;
    case Format::kSci:
        return Sci(v.x);
    case Format::kBool:
        return v.flag ? "true" : "false";
    case Format::kText:
        break;
    }
    return JsonString(v.text);
}

std::string PeopleValue(const Figure& f, const Value& v)
{
    if (!v.known || v.blank)
        return f.none;
    switch (f.format) {
    case Format::kBool:
        return v.flag ? "yes" : "no";
    case Format::kText:
        return v.text;
    default:
        break;
    }
    return JsonValue(f, v);
}

void JsonObject(std::string* s, const Figure* table, const At& a, const char* indent)
{
    *s += "{";
    JsonFields(s, table, a, indent);
    *s += "}";
}

void JsonFields(std::string* s, const Figure* table, const At& a, const char* indent)
{
    for (const Figure* f = table; f->key; f++) {
        if (f != table)
            *s += (f->shows & kJsonLine) ? std::string(",") + indent : std::string(", ");
        *s += "\"" + std::string(f->key) + "\": ";
        if (f->json)
            f->json(s, a);
        else
            *s += JsonValue(*f, f->get(a));
    }
}

std::string Sci(double v)
{
    if (v == 0 || !std::isfinite(v))
        return v == 0 ? "0" : "null";
    const bool neg = v < 0;
    double a = std::fabs(v);
    int e = static_cast<int>(std::floor(std::log10(a)));
    double m = a / std::pow(10.0, e);
    if (m < 1.0) {
        m *= 10;
        e--;
    }
    if (m >= 9.9995) {
        m /= 10;
        e++;
    }
    char b[40];
    std::snprintf(b, sizeof b, "%s%.3fe%c%02d", neg ? "-" : "", m, e < 0 ? '-' : '+', e < 0 ? -e : e);
    return b;
}

std::string JsonString(const std::string& v)
{
    std::string s = "\"";
    for (unsigned char c : v) {
        if (c == '"' || c == '\\') {
            s += '\\';
            s += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", c);
            s += b;
        } else {
            s += static_cast<char>(c);
        }
    }
    return s + "\"";
}

Ratio StreamRatio(const Report& r, int k)
{
    const StreamReport& t = r.stream[k];
    return RatioOf(t.bitsInError, t.wordsCompared * 32, r.Seconds());
}

} // namespace qvtrace

// The figures of a run's report (figures.h): their tables, and how a value
// is written for scripts and for people.
#include "tools/qvtrace/figures.h"

#include "tools/qvtrace/ber.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace qvtrace {

namespace {

// Holds the rows that describe a run's report and turns them into text, as JSON for scripts and as
// short values for people. A row pairs a key and labels with a getter, which fills a Value, and
// may add a writer that builds nested JSON itself. JsonObject and JsonFields walk a table; JsonAt
// takes the row's writer if it has one, else the getter's Value through JsonValue. Nested writers
// call JsonObject again with another table, while PeopleValue renders a single Value for display.
// An At carries the report, an index and a ratio pointer through these calls, and what the index
// means depends on the table in use.
unsigned long long U(uint64_t v) { return static_cast<unsigned long long>(v); }

// With known false the number is still stored, but JsonValue writes null and PeopleValue writes
// the row's none text. The formats kCount, kNs and kSeconds read n, so their getters must come
// through here.
Value Count(uint64_t n, bool known = true)
{
    Value v;
    v.n = n;
    v.known = known;
    return v;
}

// Fills i, which only the format kInt prints. A getter that fills another member than its row's
// format reads would show that member's default instead.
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

// Printed by the format kSci through Sci, which writes null for an infinite or NaN x even when
// known is true.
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

// A text that is not known when empty.
Value TextKnown(std::string t)
{
    Value v = Text(std::move(t));
    // Tested on v.text and not on t, which has been moved from by now.
    v.known = !v.text.empty();
    return v;
}

// This and the three accessors below index the report with a.at and no bounds check. For L and C
// it is a channel, 0 or 1; for T and K it is a stream, 0 to 3. A table must therefore be walked
// with an At made for its own kind of index. They return references into the report, so nothing is
// copied.
const LinkReport& L(const At& a) { return a.r->link[a.at]; }
const StreamReport& T(const At& a) { return a.r->stream[a.at]; }
const ChannelCounts& C(const At& a) { return a.r->channel[a.at]; }
const LinkFigures& K(const At& a) { return a.r->stream[a.at].link; }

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

// Appends one object. The values %.8X are hex digits inside quotes, since JSON has no hex numbers.
// With 32-bit and 64-bit fields at their longest the text takes 142 characters, so b holds it;
// check the sum again when adding a field.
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
    // n must not exceed the entries behind the table's accessor, which do not check it. An n of 0
    // gives an opening and a closing bracket on two lines.
    for (int k = 0; k < n; k++) {
        *s += "        ";
        // The ratio is null here, so a row of a listed table must not read a.ratio; rows that need
        // one build their own At, as JsonStreamRatio does. The indent is one column deeper than
        // the brace, so that keys on a new line stand under the first key.
        JsonObject(s, table, At{&r, k, nullptr}, "\n         ");
        *s += k + 1 < n ? ",\n" : "\n";
    }
    *s += "      ]";
}

// ---- the run

void JsonBoard(std::string* s, const At& a) { JsonObject(s, g_BoardFigures, a, ""); }
// The empty indent suits a table with no kJsonLine rows: its fields are then parted by a comma and
// a space and stay on one line.
void JsonMade(std::string* s, const At& a) { JsonObject(s, g_MadeFigures, a, ""); }

// Written by hand, as units have no table. The name goes through JsonString because it is free
// text; the other fields are numbers.
void JsonUnits(std::string* s, const At& a)
{
    *s += "[";
    // The std::string around the first literal is needed: the conditional and the literal are both
    // plain char pointers, which cannot be added.
    for (size_t i = 0; i < a.r->units.size(); i++) {
        const UnitRow& u = a.r->units[i];
        *s += (i ? ", " : "") + std::string("{\"trd\": ") + std::to_string(u.trd) +
              ", \"type\": " + std::to_string(u.type) + ", \"instance\": " + std::to_string(u.instance) +
              ", \"name\": " + JsonString(u.name) + "}";
    }
    *s += "]";
}

// Only the report is passed on; JsonList sets the index itself, from 0 to 1 for links and channels
// and from 0 to 3 for streams.
void JsonLinks(std::string* s, const At& a) { JsonList(s, g_LinkFigures, *a.r, 2); }
void JsonStreams(std::string* s, const At& a) { JsonList(s, g_StreamFigures, *a.r, 4); }
void JsonChannels(std::string* s, const At& a) { JsonList(s, g_ChannelFigures, *a.r, 2); }

void JsonTotal(std::string* s, const At& a)
{
    // The rows of g_RatioFigures read a.ratio and the report but not a.at, so the index 0 is only
    // a filler. The pointer leads into the report itself, unlike the local ratios of
    // JsonStreamRatio and JsonLinkRatio.
    JsonObject(s, g_RatioFigures, At{a.r, 0, &a.r->total}, "");
}

void JsonStrings(std::string* s, const std::vector<std::string>& v)
{
    *s += "[";
    // Each entry is quoted and escaped on its own, so a comma or quote within a reason cannot
    // split the list. No entries give [].
    for (size_t i = 0; i < v.size(); i++)
        *s += (i ? ", " : "") + JsonString(v[i]);
    *s += "]";
}

void JsonReasons(std::string* s, const At& a) { JsonStrings(s, a.r->reasons); }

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
    // dropsNs and dropLines are parallel: entry i of both describes the same drop. Whoever adds to
    // one must add to the other, since only the length of dropsNs is checked.
    for (size_t i = 0; i < l.dropsNs.size(); i++)
        *s += (i ? ", " : "") + std::string("{\"ns\": ") + std::to_string(l.dropsNs[i]) +
              ", \"line\": " + std::to_string(l.dropLines[i]) + "}";
    *s += "]";
}

void JsonTimeline(std::string* s, const At& a)
{
    // Each span is written in the order held, with its state as a bare true or false; nothing is
    // merged or sorted here.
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
    // q lives only for this call. That is enough, as JsonObject has appended all its text before
    // it returns and keeps no pointer to it.
    const Ratio q = StreamRatio(*a.r, a.at);
    JsonObject(s, g_RatioFigures, At{a.r, a.at, &q}, "");
}

void JsonFirstError(std::string* s, const At& a)
{
    // A stream without errors gets null and not an empty object, so a script can test the field
    // itself.
    if (T(a).errors.empty())
        *s += "null";
    else
        JsonError(s, T(a).errors.front());
}

void JsonLastError(std::string* s, const At& a)
{
    // The last error comes from a member of its own and not from errors.back(), because the list
    // may hold fewer errors than were counted (see the row errors_not_listed). The empty list is
    // still the test for whether lastError means anything.
    if (T(a).errors.empty())
        *s += "null";
    else
        JsonError(s, T(a).lastError);
}

void JsonItemsPerSecond(std::string* s, const At& a) { JsonSeries(s, T(a).itemsPerSecond); }
void JsonErrorsPerSecond(std::string* s, const At& a) { JsonSeries(s, T(a).errorsPerSecond); }

void JsonErrors(std::string* s, const At& a)
{
    const std::vector<WordError>& e = T(a).errors;
    *s += "[";
    // Every error starts on a new line, the first one too, and the closing bracket follows the
    // last directly. An empty list stays [] on one line.
    for (size_t k = 0; k < e.size(); k++) {
        *s += k ? ",\n           " : "\n           ";
        JsonError(s, e[k]);
    }
    *s += "]";
}

// Fills the getter's place in rows that have a JSON writer. JsonAt does not call the getter of
// such a row, so this value does not reach the JSON.
Value Nothing(const At&) { return Value{}; }

Value Causes(const At& a)
{
    Value v;
    // Joins the causes with a comma and a space; the separator is left out as long as the text is
    // still empty.
    for (const std::string& c : a.r->causes)
        v.text += (v.text.empty() ? "" : ", ") + c;
    // Blank and not unknown: people see the row's dash when there is no cause, while the JSON
    // comes from JsonCauses, which writes an empty list.
    v.blank = v.text.empty();
    return v;
}

void JsonCauses(std::string* s, const At& a) { JsonStrings(s, a.r->causes); }

// A figure of a ratio, which people see only where bits were compared.
Value OfBits(double x, const Ratio& q)
{
    // blank is read by PeopleValue only. With no bits compared people see the row's dash, but the
    // JSON still carries the number in x.
    Value v = Real(x);
    v.blank = q.bits == 0;
    return v;
}

// Needs an At whose ratio is set, so the rows that use it belong only to walks of g_RatioFigures.
// The target is the report's, the same for the run and for each stream.
TargetShow ShowOf(const At& a) { return ShowTarget(a.ratio->errors, a.ratio->bits, a.ratio->seconds, a.r->target); }

// Whether the ratio shows the target; for people, why not.
Value TargetShownValue(const At& a)
{
    // Gives two answers in one Value. JSON gets the flag, which is false for every outcome but
    // kShown; people get the text set below, unless blank hides it, as PeopleValue tests blank
    // first.
    const TargetShow t = ShowOf(a);
    Value v = Flag(t.shown == Shown::kShown);
    v.blank = a.ratio->bits == 0; // no bound, nothing to show
    // For kMore the time left is worded by About: 300 seconds give "not shown: about 5 min more at
    // this rate".
    v.people = t.shown == Shown::kShown  ? "shown"
               : t.shown == Shown::kMore  ? "not shown: " + About(t.seconds) + " more at this rate"
               : t.shown == Shown::kAbove ? "not shown: the errors seen are above the target"
                                          : "not shown: no rate to go by";
    return v;
}

// 0 when shown, the seconds more at the run's rate, or null (above the
// target, or no rate).
Value SecondsToTarget(const At& a)
{
    const TargetShow t = ShowOf(a);
    // The JSON number is in the form of Sci: 300 seconds become 3.000e+02, and 0 becomes a plain
    // 0. For any other outcome known is false, so t.seconds is not shown.
    return Real(t.seconds, t.shown == Shown::kShown || t.shown == Shown::kMore);
}

// ---- a stream's link figures

void JsonLink(std::string* s, const At& a) { JsonObject(s, g_StreamLinkFigures, a, "\n           "); }

void JsonLinkRatio(std::string* s, const At& a)
{
    // Taken from the counts of the stream's link figures, not from the stream's own counts that
    // JsonStreamRatio uses, so the two ratios of one stream can differ.
    const Ratio q = LinkRatio(*a.r, a.at);
    JsonObject(s, g_RatioFigures, At{a.r, a.at, &q}, "");
}

void JsonEventsNotKept(std::string* s, const At& a)
{
    *s += "{";
    // The cast relies on the event kinds being numbered from 0 without gaps up to kEventKinds - 1.
    // Kinds with a count of 0 are written too, so the object has the same keys in every report.
    for (int k = 0; k < kEventKinds; k++)
        s->append(k ? ", \"" : "\"").append(EventName(static_cast<EventKind>(k))).append("\": ")
            .append(std::to_string(K(a).NotKept(k)));
    *s += "}";
}

void JsonEventCounts(std::string* s, const At& a)
{
    *s += "{";
    // The keys come from EventName and are not escaped, so an event name must hold no quote,
    // backslash or control character.
    for (int k = 0; k < kEventKinds; k++)
        s->append(k ? ", \"" : "\"").append(EventName(static_cast<EventKind>(k))).append("\": ")
            .append(std::to_string(K(a).eventCount[k]));
    *s += "}";
}

// A JSON list of v, one object a line (after lead) or all on one (lead
// null), each as one writes it into a buffer.
template <class T, class One>
void JsonItems(std::string* s, const std::vector<T>& v, const char* lead, One one)
{
    *s += "[";
    for (size_t i = 0; i < v.size(); i++) {
        // Room for 239 characters and the closing zero. The longest event takes 182 characters
        // plus the name of its kind, which leaves 57 for the name. snprintf would cut a longer
        // object and leave broken JSON, so enlarge b when a format string grows.
        char b[240];
        one(b, sizeof b, v[i]);
        // A lead goes before every object, the first one too. Without a lead only the later
        // objects get a space, which gives [{...}, {...}].
        s->append(i ? "," : "").append(lead ? lead : i ? " " : "").append(b);
    }
    *s += "]";
}

// One step deeper than the indent that JsonLink gives its fields, so that list entries stand
// inside their key.
constexpr char kItemLead[] = "\n             ";

void JsonEvents(std::string* s, const At& a)
{
    // The lambda must write a complete object that ends within n; JsonItems adds just the commas
    // and the lead.
    JsonItems(s, K(a).events, kItemLead, [](char* b, size_t n, const LinkEvent& e) {
        std::snprintf(b, n,
                      "{\"kind\": \"%s\", \"item\": %u, \"count\": %u, \"bits\": %u, \"first_word\": %u, "
                      "\"last_word\": %u, \"line\": %llu, \"ns\": %llu}",
                      EventName(e.kind), e.item, e.count, e.bits, e.firstWord, e.lastWord, U(e.line), U(e.timeNs));
    });
}

void JsonInjected(std::string* s, const At& a)
{
    // The null lead keeps all injected errors on one line.
    JsonItems(s, K(a).injectedErrors, nullptr, [](char* b, size_t n, const InjectedError& e) {
        std::snprintf(b, n, "{\"item\": %u, \"word\": %u, \"fate\": \"%s\", \"line\": %llu, \"ns\": %llu}", e.item,
                      e.word, FateName(e.fate), U(e.line), U(e.timeNs));
    });
}

void JsonLinkWords(std::string* s, const At& a)
{
    // One list holds both kinds of word; e.sender alone decides whether the kind reads sender or
    // link.
    JsonItems(s, K(a).words, kItemLead, [](char* b, size_t n, const LinkWord& e) {
        std::snprintf(b, n,
                      "{\"kind\": \"%s\", \"item\": %u, \"word\": %u, \"expected\": \"%.8X\", \"got\": "
                      "\"%.8X\", \"line\": %llu, \"ns\": %llu}",
                      e.sender ? "sender" : "link", e.item, e.word, e.expected, e.got, U(e.line), U(e.timeNs));
    });
}

// ---- the run's end

// PASS or FAIL; of a run that goes on, so far.
Value Verdict(const At& a)
{
    // The text stays PASS or FAIL for scripts even while the run goes on; they learn that from the
    // field running. Only the wording for people changes, as people takes precedence over text in
    // PeopleValue.
    Value v = Text(a.r->pass ? "PASS" : "FAIL");
    if (a.r->running)
        v.people = a.r->pass ? "running, PASS so far" : "running, FAIL so far";
    return v;
}

// The line number has a meaning only for a recording that was cut, so otherwise JSON gets null and
// people read "not cut".
Value CutAfter(const At& a) { return Count(a.r->cutAfterLine, a.r->cut); }

void JsonLinkTotal(std::string* s, const At& a)
{
    JsonObject(s, g_RatioFigures, At{a.r, 0, &a.r->linkTotal}, "");
}

} // namespace

using F = Format;
// Short names for the tables' shows column. A row marked for HTML or text still appears in the
// JSON; only kPeopleOnly keeps a row out of it, as JsonFields shows.
constexpr unsigned kH = kShowHtml;
constexpr unsigned kHT = kShowHtml | kShowText;
constexpr unsigned kT = kShowText;
constexpr unsigned kJ = kJsonOnly;
// Also puts the field on a new line, with the indent of whoever walks the table.
constexpr unsigned kJL = kJsonOnly | kJsonLine;

// The run, one JSON line each.
// {key, label, abbr, unit, format, none, shows, get, json}
const Figure g_RunFigures[] = {
    {"file", "recording", "recording", "", F::kText, "", kHT | kJsonLine,
     [](const At& a) { return Text(a.r->file); }, nullptr},
    {"serial", "board serial", "serial", "", F::kText, "not given", kHT | kJsonLine,
     [](const At& a) { return TextKnown(a.r->serial); }, nullptr},
    {"made", "made", "made", "", F::kText, "", kJL, Nothing, JsonMade},
    {"calls", "calls", "calls", "", F::kCount, "", kHT | kJsonLine, [](const At& a) { return Count(a.r->calls); },
     nullptr},
    {"start_ns", "first call", "start", "s", F::kNs, "", kJL, [](const At& a) { return Count(a.r->startNs); },
     nullptr},
    {"end_ns", "last call", "end", "s", F::kNs, "", kJL, [](const At& a) { return Count(a.r->endNs); }, nullptr},
    {"seconds", "run's length", "seconds", "s", F::kSeconds, "", kHT | kJsonLine,
     [](const At& a) { return Count(a.r->endNs - a.r->startNs); }, nullptr},
    {"board", "board", "board", "", F::kText, "", kJL, Nothing, JsonBoard},
    {"units", "units", "units", "", F::kText, "", kJL, Nothing, JsonUnits},
    {"links", "links", "links", "", F::kText, "", kJL, Nothing, JsonLinks},
    {"streams", "streams", "streams", "", F::kText, "", kJL, Nothing, JsonStreams},
    {"channels", "channels", "channels", "", F::kText, "", kJL, Nothing, JsonChannels},
    {"ber", "bit error ratio", "BER", "", F::kText, "", kJL, Nothing, JsonTotal},
    {"link_ber", "the link's bit error ratio", "link BER", "", F::kText, "", kJL, Nothing, JsonLinkTotal},
    {"cut", "cut short", "cut", "", F::kBool, "", kJL, [](const At& a) { return Flag(a.r->cut); }, nullptr},
    {"cut_after_line", "cut short after line", "cut after", "", F::kCount, "not cut", kJ, CutAfter, nullptr},
    {"interrupted", "interrupted", "interrupted", "", F::kBool, "", kJ,
     [](const At& a) { return Flag(a.r->interrupted); }, nullptr},
    {"running", "running", "running", "", F::kBool, "", kJ, [](const At& a) { return Flag(a.r->running); },
     nullptr},
    {"verdict", "verdict", "verdict", "", F::kText, "", kHT | kJsonLine, Verdict, nullptr},
    {"reasons", "reasons", "reasons", "", F::kText, "", kJL, Nothing, JsonReasons},
    {"causes", "reasons in short", "why", "", F::kText, "-", kHT | kJsonLine, Causes, JsonCauses},
    {}, // the end
};

// Where, when and by what the recording was made, as its header says
// (JSON "made"); an older writer's recording says none of it.
const Figure g_MadeFigures[] = {
    {"began", "began", "began", "", F::kText, "not recorded", kHT,
     [](const At& a) { return TextKnown(IsoDateTime(a.r->made.began)); }, nullptr},
    {"host", "host", "host", "", F::kText, "not recorded", kHT,
     [](const At& a) { return TextKnown(a.r->made.host); }, nullptr},
    {"writer", "writer", "writer", "", F::kText, "not recorded", kHT,
     [](const At& a) { return TextKnown(a.r->made.writer); }, nullptr},
    {"version", "version", "version", "", F::kText, "not recorded", kHT,
     [](const At& a) { return TextKnown(a.r->made.version); }, nullptr},
    {}, // the end
};

// The board (JSON "board").
const Figure g_BoardFigures[] = {
    {"lids", "LIDs opened", "LIDs", "", F::kText, "", kJ, Nothing, JsonLids},
    {"number", "board number", "board", "", F::kCount, "not read", kH,
     [](const At& a) { return Count(a.r->boardNumber, a.r->boardNumberKnown); }, nullptr},
    {"opens", "opens", "opens", "", F::kCount, "", kH, [](const At& a) { return Count(a.r->opens); }, nullptr},
    {}, // the end
};

// A link (JSON "links", one per channel).
const Figure g_LinkFigures[] = {
    {"channel", "channel", "chan", "", F::kInt, "", kJ, [](const At& a) { return Int(a.at); }, nullptr},
    {"found", "transceiver found", "found", "", F::kBool, "", kJ, [](const At& a) { return Flag(L(a).found); },
     nullptr},
    {"trd", "unit", "unit", "", F::kInt, "", kJ, [](const At& a) { return Int(L(a).trd); }, nullptr},
    {"came_up", "came up", "up", "", F::kBool, "", kJ, [](const At& a) { return Flag(L(a).cameUp); }, nullptr},
    {"up_ns", "came up", "up", "s from the start", F::kNs, "never", kHT,
     [](const At& a) { return Count(L(a).upNs, L(a).cameUp); }, nullptr},
    {"up_line", "came up at line", "up line", "", F::kCount, "never", kJ,
     [](const At& a) { return Count(L(a).upLine, L(a).cameUp); }, nullptr},
    {"reads", "reads of the link state", "reads", "", F::kCount, "", kH,
     [](const At& a) { return Count(L(a).reads); }, nullptr},
    {"drops", "drops", "drops", "", F::kCount, "", kHT, [](const At& a) { return Count(L(a).dropsNs.size()); },
     JsonDrops},
    {"taken_down", "taken down at the end", "down", "", F::kBool, "", kJ,
     [](const At& a) { return Flag(L(a).takenDown); }, nullptr},
    {"link_errors", "link errors", "link err", "", F::kCount, "not read", kH,
     [](const At& a) { return Count(L(a).errors, L(a).errorsRead); }, nullptr},
    {"timeline", "timeline", "timeline", "", F::kText, "", kJ, Nothing, JsonTimeline},
    {}, // the end
};

// A stream (JSON "streams": PKG_OUT0, FIFO_OUT0, PKG_OUT1, FIFO_OUT1).
const Figure g_StreamFigures[] = {
    {"name", "stream", "stream", "", F::kText, "", kHT, [](const At& a) { return Text(T(a).name); }, nullptr},
    {"kind", "kind", "kind", "", F::kText, "", kJ, [](const At& a) { return Text(T(a).packets ? "packet" : "fifo"); },
     nullptr},
    {"from", "from channel", "from", "", F::kInt, "", kJ, [](const At& a) { return Int(T(a).from); }, nullptr},
    {"to", "to channel", "to", "", F::kInt, "", kJ, [](const At& a) { return Int(T(a).to); }, nullptr},
    {"path", "sending > receiving channel", "path", "", F::kText, "", kHT | kPeopleOnly,
     [](const At& a) { return Text(std::to_string(T(a).from) + ">" + std::to_string(T(a).to)); }, nullptr},
    {"enabled", "enabled", "on", "", F::kBool, "", kJ, [](const At& a) { return Flag(T(a).Enabled()); }, nullptr},
    {"sent", "items sent", "sent", "", F::kCount, "", kHT, [](const At& a) { return Count(T(a).sent); }, nullptr},
    {"received", "items received", "rcvd", "", F::kCount, "", kHT, [](const At& a) { return Count(T(a).received); },
     nullptr},
    {"lost", "items lost", "lost", "", F::kCount, "", kHT, [](const At& a) { return Count(T(a).lost); }, nullptr},
    {"pending", "items pending at the end", "pend", "", F::kCount, "", kHT,
     [](const At& a) { return Count(T(a).pending); }, nullptr},
    {"ok", "items without error", "ok", "", F::kCount, "", kHT, [](const At& a) { return Count(T(a).ok); }, nullptr},
    {"items_in_error", "items in error", "bad items", "", F::kCount, "", kHT,
     [](const At& a) { return Count(T(a).itemsInError); }, nullptr},
    {"words_compared", "words compared", "words", "", F::kCount, "", kHT,
     [](const At& a) { return Count(T(a).wordsCompared); }, nullptr},
    {"words_in_error", "words in error", "bad words", "", F::kCount, "", kHT,
     [](const At& a) { return Count(T(a).wordsInError); }, nullptr},
    {"bits_in_error", "bits in error", "bad bits", "", F::kCount, "", kHT,
     [](const At& a) { return Count(T(a).bitsInError); }, nullptr},
    {"ber", "bit error ratio", "BER", "", F::kText, "", kJL, Nothing, JsonStreamRatio},
    {"first_error", "first error", "first", "", F::kText, "", kJL, Nothing, JsonFirstError},
    {"last_error", "last error", "last", "", F::kText, "", kJ, Nothing, JsonLastError},
    {"items_per_second", "items per second", "items/s", "", F::kText, "", kJL, Nothing, JsonItemsPerSecond},
    {"errors_per_second", "errors per second", "errors/s", "", F::kText, "", kJ, Nothing, JsonErrorsPerSecond},
    {"errors", "words in error", "errors", "", F::kText, "", kJL, Nothing, JsonErrors},
    {"errors_not_listed", "words in error not listed", "not listed", "", F::kCount, "", kJ,
     [](const At& a) { return Count(T(a).wordsInError - T(a).errors.size()); }, nullptr},
    {"link", "the link's own figures", "link", "", F::kText, "", kJL, Nothing, JsonLink},
    {}, // the end
};

// A stream's own figures of the link, every item read matched to the item
// sent (JSON "link" of a stream).
const Figure g_StreamLinkFigures[] = {
    {"name", "stream", "stream", "", F::kText, "", kHT | kPeopleOnly, [](const At& a) { return Text(T(a).name); },
     nullptr},
    {"path", "sending > receiving channel", "path", "", F::kText, "", kHT | kPeopleOnly,
     [](const At& a) { return Text(std::to_string(T(a).from) + ">" + std::to_string(T(a).to)); }, nullptr},
    {"sent", "items sent", "sent", "", F::kCount, "", kHT, [](const At& a) { return Count(K(a).sent); }, nullptr},
    {"received", "items received", "rcvd", "", F::kCount, "", kHT,
     [](const At& a) { return Count(K(a).received); }, nullptr},
    {"lost", "items lost", "lost", "", F::kCount, "", kHT, [](const At& a) { return Count(K(a).lost); }, nullptr},
    {"not_received", "items not received by the end", "not rcvd", "", F::kCount, "", kHT,
     [](const At& a) { return Count(K(a).notReceived); }, nullptr},
    {"duplicated", "items duplicated", "dup", "", F::kCount, "", kHT, [](const At& a) { return Count(K(a).duplicated); },
     nullptr},
    {"out_of_order", "items read late", "late", "", F::kCount, "", kHT,
     [](const At& a) { return Count(K(a).outOfOrder); }, nullptr},
    {"items_in_error", "items in error", "bad items", "", F::kCount, "", kHT,
     [](const At& a) { return Count(K(a).itemsInError); }, nullptr},
    {"words_compared", "words compared", "words", "", F::kCount, "", kT,
     [](const At& a) { return Count(K(a).wordsCompared); }, nullptr},
    {"words_in_error", "words in error", "bad words", "", F::kCount, "", kHT,
     [](const At& a) { return Count(K(a).wordsInError); }, nullptr},
    {"bits_in_error", "bits in error", "bad bits", "", F::kCount, "", kHT,
     [](const At& a) { return Count(K(a).bitsInError); }, nullptr},
    {"sender_words_in_error", "words sent off the pattern (the sender's)", "sent bad", "", F::kCount, "", kT,
     [](const At& a) { return Count(K(a).sentWordsInError); }, nullptr},
    {"sender_bits_in_error", "bits sent in error", "bits", "", F::kCount, "", kJ,
     [](const At& a) { return Count(K(a).sentBitsInError); }, nullptr},
    {"injected", "injected errors (keys P, F, K, I)", "inj", "", F::kCount, "", kHT,
     [](const At& a) { return Count(K(a).injected); }, nullptr},
    {"injected_not_found", "injected errors read and not found", "inj miss", "", F::kCount, "", kT,
     [](const At& a) { return Count(K(a).injectedNotFound); }, nullptr},
    {"ber", "bit error ratio", "BER", "", F::kText, "", kJL, Nothing, JsonLinkRatio},
    {"event_counts", "events", "events", "", F::kText, "", kJL, Nothing, JsonEventCounts},
    {"events", "events", "events", "", F::kText, "", kJL, Nothing, JsonEvents},
    {"events_not_listed", "events not listed", "not listed", "", F::kCount, "", kJ,
     [](const At& a) { return Count(K(a).Events() - K(a).events.size()); }, nullptr},
    {"events_not_listed_by_kind", "events not listed, of each kind", "not listed", "", F::kText, "", kJ, Nothing,
     JsonEventsNotKept},
    {"injected_errors", "injected errors", "injected", "", F::kText, "", kJL, Nothing, JsonInjected},
    {"words", "words in error", "words", "", F::kText, "", kJL, Nothing, JsonLinkWords},
    {"words_not_listed", "words in error not listed", "not listed", "", F::kCount, "", kJ,
     [](const At& a) { return Count(K(a).WordsAll() - K(a).words.size()); }, nullptr},
    {}, // the end
};

// A channel as the program's statistics line counts it (JSON "channels").
const Figure g_ChannelFigures[] = {
    {"channel", "channel", "chan", "", F::kInt, "", kJ, [](const At& a) { return Int(a.at); }, nullptr},
    {"link_errors", "link errors", "link err", "", F::kCount, "", kJ,
     [](const At& a) { return Count(C(a).linkErrors); }, nullptr},
    {"pkg_out", "packets out", "PKG out", "", F::kCount, "", kJ, [](const At& a) { return Count(C(a).pkgOut); },
     nullptr},
    {"pkg_ok", "packets ok", "PKG ok", "", F::kCount, "", kJ, [](const At& a) { return Count(C(a).pkgOk); }, nullptr},
    {"pkg_error", "packets in error", "PKG err", "", F::kCount, "", kJ, [](const At& a) { return Count(C(a).pkgError); },
     nullptr},
    {"fifo_out", "FIFO blocks out", "FIFO out", "", F::kCount, "", kJ, [](const At& a) { return Count(C(a).fifoOut); },
     nullptr},
    {"fifo_ok", "FIFO blocks ok", "FIFO ok", "", F::kCount, "", kJ, [](const At& a) { return Count(C(a).fifoOk); },
     nullptr},
    {"fifo_error", "FIFO blocks in error", "FIFO err", "", F::kCount, "", kJ,
     [](const At& a) { return Count(C(a).fifoError); }, nullptr},
    {}, // the end
};

// A bit error ratio (JSON "ber", of the run and of each stream), and
// whether it shows the report's target.
const Figure g_RatioFigures[] = {
    {"bits", "bits compared", "bits", "", F::kCount, "", kJ, [](const At& a) { return Count(a.ratio->bits); },
     nullptr},
    {"errors", "bits in error", "bad bits", "", F::kCount, "", kJ, [](const At& a) { return Count(a.ratio->errors); },
     nullptr},
    {"ratio", "bit error ratio", "BER", "", F::kSci, "-", kHT,
     [](const At& a) { return OfBits(a.ratio->ratio, *a.ratio); }, nullptr},
    {"upper_95", "upper bound at 95 %", "BER<=", "", F::kSci, "-", kHT,
     [](const At& a) { return OfBits(a.ratio->upper, *a.ratio); }, nullptr},
    {"target", "target", "target", "", F::kSci, "", kJ, [](const At& a) { return Real(a.r->target); }, nullptr},
    {"shown", "target shown", "target", "", F::kBool, "-", kHT, TargetShownValue, nullptr},
    {"seconds_to_target", "seconds more to show the target", "to show", "s", F::kSci, "", kJ, SecondsToTarget,
     nullptr},
    {}, // the end
};

// Matches the key exactly, case included, and returns the first row that has it. The result points
// into the table itself, so the caller does not free it. An unknown key gives null, which the
// caller must test.
const Figure* FindFigure(const Figure* table, const char* key)
{
    // The empty row at the end of each table has a null key and stops the walk. A table without it
    // would be read past its end.
    for (const Figure* f = table; f->key; f++)
        if (std::strcmp(f->key, key) == 0)
            return f;
    return nullptr;
}

// Writes a Value as a JSON token by the row's format. blank and people are not looked at: they
// concern only what people see.
std::string JsonValue(const Figure& f, const Value& v)
{
    if (!v.known)
        return "null";
    char b[40];
    switch (f.format) {
    case Format::kCount:
    // Nanoseconds stay whole in the JSON, so no digits are lost: 1500000000 is written as it is,
    // where PeopleValue gives 1.500.
    case Format::kNs:
        return std::to_string(v.n);
    case Format::kInt:
        return std::to_string(v.i);
    case Format::kSeconds:
        // n holds nanoseconds here too, but the JSON is in seconds with three decimals: 1500000000
        // becomes 1.500.
        std::snprintf(b, sizeof b, "%.3f", static_cast<double>(v.n) / 1e9);
        return b;
    case Format::kSci:
        return Sci(v.x);
    case Format::kBool:
        return v.flag ? "true" : "false";
    case Format::kText:
        break;
    }
    // Text leaves the switch and is quoted and escaped here.
    return JsonString(v.text);
}

std::string PeopleValue(const Figure& f, const Value& v)
{
    // The order of the tests matters. An unknown or blank value must yield the none text before
    // people is tried, or a ratio of no bits would still show its wording.
    if (!v.known || v.blank)
        return f.none;
    if (!v.people.empty())
        return v.people;
    char b[40];
    // Only the formats that look different to people are handled here; the others take the JSON
    // form, which is plain digits for counts.
    switch (f.format) {
    case Format::kNs:
        std::snprintf(b, sizeof b, "%.3f", static_cast<double>(v.n) / 1e9);
        return b;
    case Format::kBool:
        return v.flag ? "yes" : "no";
    case Format::kText:
        // Returned without quotes or escapes, so a caller that puts it into HTML has to escape it
        // there.
        return v.text;
    default:
        break;
    }
    return JsonValue(f, v);
}

void JsonObject(std::string* s, const Figure* table, const At& a, const char* indent)
{
    *s += "{";
    // indent reaches only this level; nested writers choose their own.
    JsonFields(s, table, a, indent);
    *s += "}";
}

void JsonFields(std::string* s, const Figure* table, const At& a, const char* indent)
{
    // A flag and not a test for the first row, since the first rows may be skipped:
    // g_StreamLinkFigures starts with two people-only rows, and a comma after the brace would
    // break the JSON.
    bool first = true;
    for (const Figure* f = table; f->key; f++) {
        if (f->shows & kPeopleOnly)
            continue;
        if (!first) {
            s->append(",");
            // The flag of the row about to be written decides on the break before it. The first
            // field written stays beside the brace, whatever its flag.
            s->append((f->shows & kJsonLine) ? indent : " ");
        }
        first = false;
        s->append("\"").append(f->key).append("\": ").append(JsonAt(*f, a));
    }
}

std::string JsonAt(const Figure& f, const At& a)
{
    // A writer wins over the getter, so one row can give people a number and scripts the details:
    // drops is a count in the tables and a list of times and lines in the JSON.
    if (!f.json)
        return JsonValue(f, f.get(a));
    std::string s;
    f.json(&s, a);
    return s;
}

std::string About(double seconds)
{
    char b[60];
    // The unit changes at two hours and two minutes. 7200 gives "about 2 h" and 300 gives "about 5
    // min". Seconds are rounded up, so 0.3 gives "about 1 s" and not 0.
    if (seconds >= 7200)
        std::snprintf(b, sizeof b, "about %.0f h", seconds / 3600);
    else if (seconds >= 120)
        std::snprintf(b, sizeof b, "about %.0f min", seconds / 60);
    else
        std::snprintf(b, sizeof b, "about %.0f s", std::ceil(seconds));
    return b;
}

std::string Sci(double v)
{
    // JSON has no infinity or NaN, so these become null. Zero must leave here as well, because its
    // logarithm is not finite.
    if (v == 0 || !std::isfinite(v))
        return v == 0 ? "0" : "null";
    const bool neg = v < 0;
    double a = std::fabs(v);
    // Splits a into m times ten to the e. For 2.5e-7 the logarithm is about -6.6, so e is -7, m is
    // 2.5 and the result reads 2.500e-07.
    int e = static_cast<int>(std::floor(std::log10(a)));
    double m = a / std::pow(10.0, e);
    // Rounding in log10 can lift a value just under a power of ten to the next exponent, which
    // leaves m below 1; this steps back.
    if (m < 1.0) {
        m *= 10;
        e--;
    }
    // From 9.9995 on, three decimals would round up to 10.000. 9.9996e-7 becomes m 0.99996 with e
    // -6 and prints as 1.000e-06. It comes after the step above, which can itself bring m up to
    // this range.
    if (m >= 9.9995) {
        m /= 10;
        e++;
    }
    char b[40];
    // The signs of the number and of the exponent are printed apart from the digits; the exponent
    // has at least two digits.
    std::snprintf(b, sizeof b, "%s%.3fe%c%02d", neg ? "-" : "", m, e < 0 ? '-' : '+', e < 0 ? -e : e);
    return b;
}

std::string JsonString(const std::string& v)
{
    std::string s = "\"";
    // The bytes are taken as unsigned. As signed chars, bytes from 0x80 up would be negative, and
    // %04x would print them as eight digits, too long for the escape and for b.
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

std::string IsoDateTime(const std::string& began)
{
    // YYYYMMDDThhmmss+hhmm: 20 characters, the T at 8, the sign at 15.
    bool basic = began.size() == 20 && began[8] == 'T' && (began[15] == '+' || began[15] == '-');
    // Checks for digits everywhere but at the T and the sign, and ends at the first misfit. Only
    // the shape is tested; a month of 99 would pass.
    for (size_t i = 0; basic && i < began.size(); i++)
        basic = i == 8 || i == 15 || (began[i] >= '0' && began[i] <= '9');
    // Any other text goes back unchanged. An empty one thus stays empty, and TextKnown turns it
    // into "not recorded".
    if (!basic)
        return began;
    const std::string& b = began;
    // Cuts by the fixed positions tested above. A time of 235959 becomes 23:59:59, and +0130
    // becomes +01:30: the piece of three at 15 is the sign with the hours, the piece at 18 the
    // minutes.
    return b.substr(0, 4) + "-" + b.substr(4, 2) + "-" + b.substr(6, 2) + "T" + b.substr(9, 2) + ":" +
           b.substr(11, 2) + ":" + b.substr(13, 2) + b.substr(15, 3) + ":" + b.substr(18, 2);
}

Ratio StreamRatio(const Report& r, int k)
{
    const StreamReport& t = r.stream[k];
    // A word has 32 bits, so 1000 words compared count as 32000 bits. The time is the whole run's,
    // not the stream's share of it.
    return RatioOf(t.bitsInError, t.wordsCompared * 32, r.Seconds());
}

// The same sum as StreamRatio over the stream's link counts, with the same k from 0 to 3. Keep the
// 32 bits a word and the run's time alike in both, or the two ratios can no longer be compared.
Ratio LinkRatio(const Report& r, int k)
{
    const LinkFigures& t = r.stream[k].link;
    return RatioOf(t.bitsInError, t.wordsCompared * 32, r.Seconds());
}

} // namespace qvtrace

// The figures of a run's report, one table per object of the report: the
// run, its board, each link, each stream, each channel as the program counts
// it, and a bit error ratio. The text, JSON and HTML writers (output.cpp)
// walk these tables; a figure is added in one row of figures.cpp.
#pragma once

#include "tools/qvtrace/report.h"

#include <cstdint>
#include <string>

namespace qvtrace {

// How a figure is written.
enum class Format {
    kCount,   // n, a whole number
    kInt,     // i, a whole number that may be negative
    kNs,      // n, nanoseconds from the run's start; people read seconds with three decimals
    kSeconds, // n, nanoseconds, written in seconds with three decimals everywhere
    kSci,     // x, four significant digits ("2.996e-09") or "0"
    kBool,    // flag
    kText,    // text
};

// One figure's value; known false where the report has none (JSON null).
struct Value {
    bool known = true;
    bool blank = false;  // people see the figure's none (a bound of nothing compared); JSON the value
    bool flag = false;
    uint64_t n = 0;
    int64_t i = 0;
    double x = 0;
    std::string text;
    std::string people;  // where not empty: what people read in place of the value
};

// What a figure is taken from: the report, the link, stream or channel of
// index at, or a ratio.
struct At {
    const Report* r = nullptr;
    int at = 0;
    const Ratio* ratio = nullptr;
};

// Where a figure shows, besides the JSON.
enum : unsigned {
    kShowHtml = 1,   // a cell of its object's table on the page
    kShowText = 2,   // a column of its object's table in the text report
    kJsonLine = 4,   // the JSON writes it on a line of its own
    kJsonOnly = 8,   // not for people (a list, a time in nanoseconds)
    kPeopleOnly = 16, // not in the JSON (a figure made of two there)
};

struct Figure {
    const char* key;    // the JSON key in its object; the page's data-key below the object's path
    const char* label;  // for people: the page's column head, the legend's words
    const char* abbr;   // the text report's column head (the legend explains it)
    const char* unit;   // for people, after the label ("s"); "" none
    Format format;
    const char* none;   // for people where the value is not known ("never", "not read")
    unsigned shows;     // kShow... bits
    Value (*get)(const At& a);
    void (*json)(std::string* s, const At& a); // optional: a JSON value that is more than the figure (a list)
};

// Each table ends in its zero row.
extern const Figure g_RunFigures[];
extern const Figure g_MadeFigures[];
extern const Figure g_BoardFigures[];
extern const Figure g_LinkFigures[];
extern const Figure g_StreamFigures[];
extern const Figure g_StreamLinkFigures[];
extern const Figure g_ChannelFigures[];
extern const Figure g_RatioFigures[];

// The row of key in table, or null.
const Figure* FindFigure(const Figure* table, const char* key);

// The value as JSON writes it ("null" where it is not known).
std::string JsonValue(const Figure& f, const Value& v);
// The figure's JSON at a, a list or object where its json slot writes one.
std::string JsonAt(const Figure& f, const At& a);
// The value as people read it, without the unit.
std::string PeopleValue(const Figure& f, const Value& v);

// A JSON object of the table's figures, at a: {"key": value, ...}; a row
// with kJsonLine starts a line indented by indent.
void JsonObject(std::string* s, const Figure* table, const At& a, const char* indent);
// The same without the braces.
void JsonFields(std::string* s, const Figure* table, const At& a, const char* indent);

// A number in scientific form with four significant digits ("2.996e-09"),
// or "0".
std::string Sci(double v);
// A JSON string of v, quoted and escaped.
std::string JsonString(const std::string& v);

// A header's date and time (20261219T092408+0100) in the extended form
// of ISO 8601 (2026-12-19T09:24:08+01:00); any other text as it is.
std::string IsoDateTime(const std::string& began);

// The ratio of stream k of the report.
Ratio StreamRatio(const Report& r, int k);
// The link's own ratio of stream k: its bit errors over the bits received.
Ratio LinkRatio(const Report& r, int k);

// A time for people: "about 71 h", "about 12 min", "about 40 s".
std::string About(double seconds);

} // namespace qvtrace

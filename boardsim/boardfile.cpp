// The board file boardsim.ini: key=value lines describing the board.
//
// Models: every key of the board file (see docs/boardsim.md), "#" comments,
// blanks around keys and values, decimal and 0x hexadecimal numbers.
//
// Does not model: sections, quoting, line continuation.
//
// Decided where the board's documents leave it open:
//  - A later line with the same key replaces the earlier value.
//  - A line that holds no "=" names itself as the key of an unknown key.
//  - A bad value is refused as a whole: the error line reads
//    "<file>:<line>: bad value for key <key>: "<value>" (values: <values>)";
//    an unknown key "<file>:<line>: unknown key <key>", followed by
//    ", did you mean <known>?" when a known key is near it; a file that exists
//    and cannot be read "<file>:0: cannot read the file: <reason>". A key
//    or value shows at most 40 characters, bytes outside printable ASCII
//    as \xNN, and "..." when cut.
//  - trace= and ledger= are checked when the file is read, for the last
//    line of each: the file must not be the board file or quelvintinout.ini
//    and must be writable (opened for appending, so nothing is truncated
//    before the board writes it); the error line is a bad value's, with
//    the reason in place of the values. The two must be two files, by
//    whatever names (the ledger renamed into its place would replace the
//    whole trace): the later key in the table is refused, "(the trace
//    file)".
//  - replay= is checked the same way: the file must be a recording from
//    its first line to its last, and not the file that trace= names (the
//    trace would overwrite it before the replay reads it).
//  - A known key is near an unknown one when it is at most two edits away
//    (a character put in, left out, changed, or two neighbours swapped) and
//    the edits are fewer than half its length; the nearest is named, the
//    first of the table on a tie.
//  - A UTF-8 byte order mark at the start of the file, as some editors
//    write one, is skipped.
//  - Each key's range or words are its row of g_Keys; units lists 1 to 15
//    entries with TRD numbers 1 to 15, each at most once; an empty units
//    value is a board with MAIN alone.
#include "boardsim/keyline.h"
#include "boardsim/model.h"
#include "boardsim/sim.h"
#include "platform/files.h"
#include "platform/outfile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>


namespace sim {

namespace {

// A whole unsigned number, decimal or 0x hexadecimal.
bool ParseNumber(const std::string& s, uint64_t max, uint64_t* out)
{
    if (s.empty() || s[0] == '-' || s[0] == '+')
        return false;
    int base = 10;
    size_t i = 0;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        i = 2;
    }
    uint64_t v = 0;
    for (; i < s.size(); i++) {
        char c = s[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        if (static_cast<uint64_t>(d) > max || v > (max - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base))
            return false;
        v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    }
    *out = v;
    return true;
}

bool ParseUnits(const std::string& value, std::vector<UnitDesc>* units)
{
    std::vector<UnitDesc> out;
    bool seen[16] = {};
    if (value.empty()) {
        *units = out;
        return true;
    }
    size_t start = 0;
    while (start <= value.size()) {
        size_t comma = value.find(',', start);
        std::string item = Trim(value.substr(start, comma == std::string::npos ? std::string::npos
                                                                                : comma - start));
        size_t c1 = item.find(':');
        size_t c2 = c1 == std::string::npos ? std::string::npos : item.find(':', c1 + 1);
        if (c2 == std::string::npos || item.find(':', c2 + 1) != std::string::npos)
            return false;
        uint64_t trd, type, inst;
        if (!ParseNumber(Trim(item.substr(0, c1)), 15, &trd) || trd < 1 ||
            !ParseNumber(Trim(item.substr(c1 + 1, c2 - c1 - 1)), 0xFFFFFFFF, &type) ||
            !ParseNumber(Trim(item.substr(c2 + 1)), 0xFFFFFFFF, &inst) || seen[trd])
            return false;
        seen[trd] = true;
        out.push_back(UnitDesc{static_cast<int>(trd), static_cast<uint32_t>(type),
                               static_cast<uint32_t>(inst)});
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    *units = out;
    return true;
}

// One key of the board file. Its row names the parser and, through the
// parser's template argument, the field of BoardDesc it sets; max is the
// largest number accepted, and values what the key accepts as the error
// line (and docs/boardsim.md) says it. A word key's values are its words,
// in the order of the field's enumerators.
struct KeyRow {
    const char* key;
    bool (*set)(const KeyRow& row, const std::string& value, BoardDesc* desc);
    uint64_t max;
    const char* values;
    bool writes; // names a file the board writes: checked when the board file is read
};

template <auto Field>
using FieldType = std::remove_reference_t<decltype(std::declval<BoardDesc&>().*Field)>;

template <auto Field>
bool SetNumber(const KeyRow& row, const std::string& value, BoardDesc* desc)
{
    uint64_t n = 0;
    if (!ParseNumber(value, row.max, &n))
        return false;
    desc->*Field = static_cast<FieldType<Field>>(n);
    return true;
}

// One of the words of row.values ("cross, self, open"): the Nth word is the
// field's Nth enumerator.
template <auto Field>
bool SetWord(const KeyRow& row, const std::string& value, BoardDesc* desc)
{
    const std::string words = row.values;
    size_t start = 0;
    for (int i = 0; start < words.size(); i++) {
        size_t comma = words.find(", ", start);
        size_t len = (comma == std::string::npos ? words.size() : comma) - start;
        if (value.size() == len && words.compare(start, len, value) == 0) {
            desc->*Field = static_cast<FieldType<Field>>(i);
            return true;
        }
        if (comma == std::string::npos)
            break;
        start = comma + 2;
    }
    return false;
}

template <auto Field>
bool SetUnits(const KeyRow&, const std::string& value, BoardDesc* desc)
{
    return ParseUnits(value, &(desc->*Field));
}

template <auto Field>
bool SetPath(const KeyRow&, const std::string& value, BoardDesc* desc)
{
    if (value.empty())
        return false;
    desc->*Field = value;
    return true;
}

// A probability, 0 to 1, written as a plain decimal: digits with an optional
// fraction and an optional exponent ("0.001", "1e-4", ".5", "1").
template <auto Field>
bool SetRate(const KeyRow&, const std::string& value, BoardDesc* desc)
{
    size_t i = 0;
    size_t digits = 0;
    while (i < value.size() && value[i] >= '0' && value[i] <= '9') {
        i++;
        digits++;
    }
    if (i < value.size() && value[i] == '.') {
        i++;
        while (i < value.size() && value[i] >= '0' && value[i] <= '9') {
            i++;
            digits++;
        }
    }
    if (!digits)
        return false;
    if (i < value.size() && (value[i] == 'e' || value[i] == 'E')) {
        i++;
        if (i < value.size() && (value[i] == '+' || value[i] == '-'))
            i++;
        size_t exp = i;
        while (i < value.size() && value[i] >= '0' && value[i] <= '9')
            i++;
        if (i == exp)
            return false;
    }
    if (i != value.size())
        return false;
    double p = std::strtod(value.c_str(), nullptr);
    if (!(p >= 0.0 && p <= 1.0))
        return false;
    desc->*Field = p;
    return true;
}

// The keys of the board file, each written once here; the table ends with
// its null row.
const KeyRow g_Keys[] = {
    {"boards",          SetNumber<&BoardDesc::boards>,         8,          "0 to 8",                false},
    {"board_number",    SetNumber<&BoardDesc::boardNumber>,    0xFFFFFFFF, "32-bit",                false},
    {"fpga_loaded",     SetNumber<&BoardDesc::fpgaLoaded>,     1,          "0, 1",                  false},
    {"units",           SetUnits<&BoardDesc::units>,           0,          "trd:type:instance,...", false},
    {"topology",        SetWord<&BoardDesc::topology>,         0,          "cross, self, open",     false},
    {"lock_attempts",   SetNumber<&BoardDesc::lockAttempts>,   1000,       "0 to 1000",             false},
    {"connect_reads",   SetNumber<&BoardDesc::connectReads>,   100000,     "0 to 100000",           false},
    {"link_drop_after", SetNumber<&BoardDesc::linkDropAfter>,  UINT64_MAX, "64-bit",                false},
    {"corrupt_every",   SetNumber<&BoardDesc::corruptEvery>,   UINT64_MAX, "64-bit",                false},
    {"lose_every",      SetNumber<&BoardDesc::loseEvery>,      UINT64_MAX, "64-bit",                false},
    {"corrupt_rate",    SetRate<&BoardDesc::corruptRate>,      0,          "0 to 1",                false},
    {"lose_rate",       SetRate<&BoardDesc::loseRate>,         0,          "0 to 1",                false},
    {"pace",            SetWord<&BoardDesc::pace>,             0,          "free, realtime",        false},
    {"trace",           SetPath<&BoardDesc::trace>,            0,          "file name",             true},
    {"ledger",          SetPath<&BoardDesc::ledger>,           0,          "file name",             true},
    {"replay",          SetPath<&BoardDesc::replay>,           0,          "a recording",           false},
    {"seed",            SetNumber<&BoardDesc::seed>,           0xFFFFFFFF, "32-bit",                false},
    {nullptr,           nullptr,                               0,          nullptr,                 false}, /* end row */
};

constexpr size_t kShownChars = 40; // of a key or value in an error line
constexpr const char* kSettingsFile = "quelvintinout.ini";

// A key or value as an error line shows it: its first 40 characters, every
// byte outside printable ASCII as \xNN, and "..." when it was cut, so that
// neither a terminal's control sequence nor a megabyte of junk reaches the
// operator's screen.
std::string Shown(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size() && i < kShownChars; i++) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    if (s.size() > kShownChars)
        out += "...";
    return out;
}

std::string Where(const char* name, int lineNo)
{
    return std::string(name) + ":" + std::to_string(lineNo) + ": ";
}

std::string BadValue(const char* name, int lineNo, const char* key, const std::string& value,
                     const std::string& why)
{
    return Where(name, lineNo) + "bad value for key " + key + ": \"" + Shown(value) + "\" (" + why +
           ")";
}

// The edits that turn a into b: a character put in, left out or changed, or
// two neighbours swapped, each one edit (optimal string alignment). Only
// called for strings whose lengths differ by two at most, one of them a
// known key, so the rows stay short.
size_t EditDistance(const std::string& a, const std::string& b)
{
    std::vector<size_t> before(b.size() + 1);
    std::vector<size_t> last(b.size() + 1);
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); j++)
        last[j] = j;
    for (size_t i = 1; i <= a.size(); i++) {
        row[0] = i;
        for (size_t j = 1; j <= b.size(); j++) {
            const size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + change});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                row[j] = std::min(row[j], before[j - 2] + 1);
        }
        std::swap(before, last);
        std::swap(last, row);
    }
    return last[b.size()];
}

constexpr size_t kNearEdits = 2; // at most, and fewer than half the known key's length

// The known key nearest to an unknown one, or null when none is near.
const char* NearestKey(const std::string& key)
{
    const char* best = nullptr;
    size_t bestEdits = kNearEdits + 1;
    for (const KeyRow* row = g_Keys; row->key; row++) {
        const size_t len = std::strlen(row->key);
        if (key.size() > len + kNearEdits || len > key.size() + kNearEdits)
            continue;
        const size_t edits = EditDistance(key, row->key);
        if (edits > 0 && edits < bestEdits && 2 * edits < len) {
            best = row->key;
            bestEdits = edits;
        }
    }
    return best;
}

std::string UnknownKey(const char* name, int lineNo, const std::string& key)
{
    std::string line = Where(name, lineNo) + "unknown key " + Shown(key);
    if (const char* near = NearestKey(key))
        line += std::string(", did you mean ") + near + "?";
    return line;
}

// Where the last line of each key was, and its value: the files that the
// board writes are checked once the whole file has been read, for the value
// that counts.
struct LastLines {
    int line[sizeof g_Keys / sizeof g_Keys[0]] = {};
    std::string value[sizeof g_Keys / sizeof g_Keys[0]];
};

bool Parse(const std::string& text, const char* name, BoardDesc* desc, std::string* err,
           LastLines* last)
{
    BoardDesc work = *desc;
    int lineNo = 0;
    size_t pos = text.starts_with(kByteOrderMark) ? std::strlen(kByteOrderMark) : 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? text.size() : nl + 1;
        lineNo++;
        std::string key;
        std::string value;
        bool hasValue;
        if (!KeyLine(line, &key, &value, &hasValue))
            continue;
        const KeyRow* row = g_Keys;
        while (row->key && (!hasValue || key != row->key))
            row++;
        if (!row->key) {
            if (err)
                *err = UnknownKey(name, lineNo, key);
            return false;
        }
        if (!row->set(*row, value, &work)) {
            if (err)
                *err = BadValue(name, lineNo, row->key, value, std::string("values: ") + row->values);
            return false;
        }
        if (last) {
            last->line[row - g_Keys] = lineNo;
            last->value[row - g_Keys] = value;
        }
    }
    *desc = work;
    return true;
}

// Whether the board can write the file later (PlatWritable: opened for
// appending, so nothing in it is lost; a pipe is left alone). Sets why on
// failure.
bool CanWrite(const std::string& path, std::string* why)
{
    if (const int err = PlatWritable(path.c_str())) {
        *why = std::string("cannot write: ") + std::strerror(err);
        return false;
    }
    return true;
}

// The key of an earlier row that writes the file path too; null none.
const char* WrittenBefore(const KeyRow* row, const LastLines& last, const std::string& path)
{
    for (const KeyRow* before = g_Keys; before != row; before++) {
        const size_t j = static_cast<size_t>(before - g_Keys);
        if (before->writes && last.line[j] && PlatSamePath(last.value[j].c_str(), path.c_str()))
            return before->key;
    }
    return nullptr;
}

// The files that the board file names for the board to write (trace=,
// ledger=): never the board file itself nor the program's settings file,
// which the write would overwrite, never one file for two keys, and each
// one writable.
bool CheckOutputs(const char* name, const LastLines& last, std::string* err)
{
    for (const KeyRow* row = g_Keys; row->key; row++) {
        const size_t i = static_cast<size_t>(row - g_Keys);
        if (!row->writes || !last.line[i])
            continue;
        const std::string& path = last.value[i];
        std::string why;
        if (PlatSameFile(path.c_str(), name))
            why = "the board file itself";
        else if (PlatSameFile(path.c_str(), kSettingsFile))
            why = "the program's settings file";
        else if (const char* key = WrittenBefore(row, last, path))
            why = std::string("the ") + key + " file";
        else if (CanWrite(path, &why))
            continue;
        if (err)
            *err = BadValue(name, last.line[i], row->key, path, why);
        return false;
    }
    return true;
}

// The recording that replay= names, read whole once so that a file that is
// not one keeps the board down instead of failing in the middle of a run.
bool CheckReplay(const char* name, const LastLines& last, const BoardDesc& desc, std::string* err)
{
    for (const KeyRow* row = g_Keys; row->key; row++) {
        const size_t i = static_cast<size_t>(row - g_Keys);
        if (std::strcmp(row->key, "replay") != 0 || !last.line[i])
            continue;
        const std::string& path = last.value[i];
        std::string why;
        if (!desc.trace.empty() && (desc.trace == path || PlatSameFile(path.c_str(), desc.trace.c_str())))
            why = "the trace file";
        else if (detail::ReplayCheckFile(path, &why))
            continue;
        if (err)
            *err = BadValue(name, last.line[i], row->key, path, why);
        return false;
    }
    return true;
}

} // namespace

bool ParseBoardText(const std::string& text, const char* name, BoardDesc* desc, std::string* err)
{
    return Parse(text, name, desc, err, nullptr);
}

bool ParseBoardFile(const char* path, BoardDesc* desc, std::string* err)
{
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        if (err)
            *err = Where(path, 0) + "cannot read the file: " + std::strerror(errno);
        return false;
    }
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    // A directory opens on some systems and fails at the first read.
    const bool failed = std::ferror(f) != 0;
    const int readErrno = errno;
    std::fclose(f);
    if (failed) {
        if (err)
            *err = Where(path, 0) + "cannot read the file: " + std::strerror(readErrno);
        return false;
    }
    BoardDesc work = *desc;
    LastLines last;
    if (!Parse(text, path, &work, err, &last) || !CheckReplay(path, last, work, err) ||
        !CheckOutputs(path, last, err))
        return false;
    *desc = work;
    return true;
}

} // namespace sim

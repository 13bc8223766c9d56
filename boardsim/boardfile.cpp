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
//    "<file>:<line>: bad value for key <key>"; an unknown key
//    "<file>:<line>: unknown key <key>"; a file that cannot be read
//    "<file>:0: cannot read the file".
//  - boards is 0 to 8, lock_attempts 0 to 1000, connect_reads 0 to 100000;
//    units lists 1 to 15 entries with TRD numbers 1 to 15, each at most
//    once; an empty units value is a board with MAIN alone.
#include "boardsim/sim.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>
#include <utility>

namespace sim {

namespace {

std::string Trim(const std::string& s)
{
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos)
        return std::string();
    size_t z = s.find_last_not_of(" \t\r\n");
    return s.substr(a, z - a + 1);
}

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

// The keys of the board file, each written once here; the table ends with
// its null row.
const KeyRow g_Keys[] = {
    {"boards",          SetNumber<&BoardDesc::boards>,        8,          "0 to 8"},
    {"board_number",    SetNumber<&BoardDesc::boardNumber>,   0xFFFFFFFF, "32-bit"},
    {"fpga_loaded",     SetNumber<&BoardDesc::fpgaLoaded>,    1,          "0, 1"},
    {"units",           SetUnits<&BoardDesc::units>,          0,          "trd:type:instance,..."},
    {"topology",        SetWord<&BoardDesc::topology>,        0,          "cross, self, open"},
    {"lock_attempts",   SetNumber<&BoardDesc::lockAttempts>,  1000,       "0 to 1000"},
    {"connect_reads",   SetNumber<&BoardDesc::connectReads>,  100000,     "0 to 100000"},
    {"link_drop_after", SetNumber<&BoardDesc::linkDropAfter>, UINT64_MAX, "64-bit"},
    {"corrupt_every",   SetNumber<&BoardDesc::corruptEvery>,  UINT64_MAX, "64-bit"},
    {"lose_every",      SetNumber<&BoardDesc::loseEvery>,     UINT64_MAX, "64-bit"},
    {"pace",            SetWord<&BoardDesc::pace>,            0,          "free, realtime"},
    {"trace",           SetPath<&BoardDesc::trace>,           0,          "file name"},
    {"ledger",          SetPath<&BoardDesc::ledger>,          0,          "file name"},
    {"seed",            SetNumber<&BoardDesc::seed>,          0xFFFFFFFF, "32-bit"},
    {nullptr,           nullptr,                              0,          nullptr}, /* end row */
};

} // namespace

bool ParseBoardText(const std::string& text, const char* name, BoardDesc* desc, std::string* err)
{
    BoardDesc work = *desc;
    int lineNo = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? text.size() : nl + 1;
        lineNo++;
        size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        line = Trim(line);
        if (line.empty())
            continue;
        size_t eq = line.find('=');
        std::string key = Trim(line.substr(0, eq));
        const KeyRow* row = g_Keys;
        while (row->key && (eq == std::string::npos || key != row->key))
            row++;
        if (!row->key) {
            if (err)
                *err = std::string(name) + ":" + std::to_string(lineNo) + ": unknown key " + key;
            return false;
        }
        if (!row->set(*row, Trim(line.substr(eq + 1)), &work)) {
            if (err)
                *err = std::string(name) + ":" + std::to_string(lineNo) + ": bad value for key " + key;
            return false;
        }
    }
    *desc = work;
    return true;
}

bool ParseBoardFile(const char* path, BoardDesc* desc, std::string* err)
{
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        if (err)
            *err = std::string(path) + ":0: cannot read the file";
        return false;
    }
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    std::fclose(f);
    return ParseBoardText(text, path, desc, err);
}

} // namespace sim

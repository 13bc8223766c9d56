// The text forms of a recording line, written and read.
//
// A whole line is the time, the function's name and then fields in a fixed
// order, each "key=value" and one blank apart:
//     <time_ns> <function> code=0x<c> n=<n> h=<h> trd=<t> reg=0x<r> in=<w,..> wr=<w,..>
//         [name=<s>] [dout=<blocks>] result=<r> out=<w,..> [rows=<rows>] [st=<w,..>] [din=<blocks>]
// Words are lower-case hexadecimal without 0x, a list's words comma
// separated; an empty list is written as the key with nothing after "=".
// A name keeps letters, digits and "_.-+" and writes every other byte as
// %xx. Blocks are <index>:<bytes in hex>, comma separated; rows are
// <name>:<attributes>. The bracketed fields are written only when they hold
// something.
//
// Form 2 writes the time as the difference from the line before, and a
// call of the same function as the line before as a ditto line:
//     <dt_ns> " [field=value ...]
// holding, in the same order, only the fields that differ from the line
// before (an emptied one as "key="). Form 3 adds the run line, k calls
// each like the line before but for its time, its written word and the
// word it read:
//     <dt_ns> *<k> [dt=<d2>,...,<dk>] [wr=<w1>,...,<wk>] [out=<o1>,...,<ok>]
// the first call dt_ns after the line before, each next one d_i after the
// call before it (all dt_ns when dt= is left out); wr= and out= give each
// call's one word, left out when every call has the line before's.
//
// Decided: the reader takes exactly what the writer writes (every field
// present in its order), so that a file that is not a recording fails on
// its first line and an edited line fails where the edit broke it; what
// is wrong is named by its field.
#include "recording/recline.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

namespace sim {

const char* FnName(Fn fn)
{
    static const char* const kNames[] = {
        "VOK_displayMode", /* DisplayMode */
        "VOK_init",        /* Init */
        "VOK_lidList",     /* LidList */
        "VOK_getInfo",     /* GetInfo */
        "VOK_open",        /* Open */
        "VOK_puState",     /* PuState */
        "VOK_serviceList", /* ServiceList */
        "VOK_capture",     /* Capture */
        "VOK_ctrl",        /* Ctrl */
        "VOK_release",     /* Release */
        "VOK_close",       /* Close */
    };
    size_t i = static_cast<size_t>(fn);
    return i < sizeof kNames / sizeof kNames[0] ? kNames[i] : "VOK_?";
}

namespace rec {

const char kHeader[] = "# quelvintinout recording, form 3";

namespace {

constexpr int kFns = 11;
const char kHex[] = "0123456789abcdef";

// The header's fields after the form, in the order it writes them.
constexpr int kMadeFields = 4;
const char* const kMadeKeys[kMadeFields] = {"began", "host", "writer", "version"};

// The fields after the function, in the order a line writes them.
enum Field { kCode, kN, kH, kTrd, kReg, kIn, kWr, kName, kDout, kResult, kOut, kRows, kSt, kDin, kFields };
const char* const kKeys[kFields] = {
    "code",   /* kCode */
    "n",      /* kN */
    "h",      /* kH */
    "trd",    /* kTrd */
    "reg",    /* kReg */
    "in",     /* kIn */
    "wr",     /* kWr */
    "name",   /* kName */
    "dout",   /* kDout */
    "result", /* kResult */
    "out",    /* kOut */
    "rows",   /* kRows */
    "st",     /* kSt */
    "din",    /* kDin */
};
const size_t kKeyLen[kFields] = {4, 1, 1, 3, 3, 2, 2, 4, 4, 6, 3, 4, 2, 3};
// The fields of what the caller passed in end before kResult.
constexpr int kInFields = kResult;

bool IsBracketed(int f)
{
    return f == kName || f == kDout || f == kRows || f == kSt || f == kDin;
}

bool IsData(int f)
{
    return f == kWr || f == kDout;
}

// Lower-case hexadecimal without leading zeros ("0" for zero), as %x.
void PutHex(std::string* s, uint32_t v)
{
    char buf[8];
    int n = 8;
    do {
        buf[--n] = kHex[v & 15];
        v >>= 4;
    } while (v);
    s->append(buf + n, static_cast<size_t>(8 - n));
}

void PutDec(std::string* s, int64_t v)
{
    char buf[24];
    int n = 24;
    uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    do {
        buf[--n] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u);
    if (v < 0)
        buf[--n] = '-';
    s->append(buf + n, static_cast<size_t>(24 - n));
}

// A run line's words: a stretch of three or more that repeat a word
// ("0*36"), count by a step ("19040000+1*98") or double ("1x2*32") is one
// item; the others are words.
void PutRunWords(std::string* s, const uint32_t* w, size_t n)
{
    for (size_t i = 0; i < n;) {
        if (i)
            *s += ',';
        PutHex(s, w[i]);
        size_t add = 1;
        size_t twice = 1;
        const uint32_t step = i + 1 < n ? w[i + 1] - w[i] : 0;
        while (i + add < n && w[i + add] - w[i + add - 1] == step)
            add++;
        while (i + twice < n && w[i + twice] == w[i + twice - 1] * 2u)
            twice++;
        size_t take = 1;
        if (add >= 3 && add >= twice) {
            if (step) {
                *s += '+';
                PutHex(s, step);
            }
            take = add;
        } else if (twice >= 3) {
            *s += "x2";
            take = twice;
        }
        if (take > 1) {
            *s += '*';
            PutDec(s, static_cast<int64_t>(take));
        }
        i += take;
    }
}

void PutWords(std::string* s, const std::vector<uint32_t>& w)
{
    // A run of words goes through a buffer of its own, one append a run.
    char buf[64 * 9];
    size_t n = 0;
    for (size_t i = 0; i < w.size(); i++) {
        if (i)
            buf[n++] = ',';
        char digits[8];
        int d = 8;
        uint32_t v = w[i];
        do {
            digits[--d] = kHex[v & 15];
            v >>= 4;
        } while (v);
        while (d < 8)
            buf[n++] = digits[d++];
        if (n > sizeof buf - 9) {
            s->append(buf, n);
            n = 0;
        }
    }
    s->append(buf, n);
}

bool IsPlain(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
           c == '.' || c == '-' || c == '+';
}

void PutName(std::string* s, const std::string& name)
{
    for (unsigned char c : name) {
        if (IsPlain(c)) {
            *s += static_cast<char>(c);
        } else {
            *s += '%';
            *s += kHex[c >> 4];
            *s += kHex[c & 15];
        }
    }
}

void PutBlocks(std::string* s, const std::vector<Block>& blocks)
{
    for (size_t i = 0; i < blocks.size(); i++) {
        if (i)
            *s += ',';
        PutHex(s, blocks[i].index);
        *s += ':';
        size_t at = s->size();
        s->resize(at + blocks[i].bytes.size() * 2);
        char* p = s->data() + at;
        for (uint8_t b : blocks[i].bytes) {
            *p++ = kHex[b >> 4];
            *p++ = kHex[b & 15];
        }
    }
}

void PutRows(std::string* s, const std::vector<Row>& rows)
{
    for (size_t i = 0; i < rows.size(); i++) {
        if (i)
            *s += ',';
        PutName(s, rows[i].name);
        *s += ':';
        PutHex(s, rows[i].attributes);
    }
}

// The field's value as the line writes it, without its key.
void PutValue(std::string* s, const Line& l, int f)
{
    switch (f) {
    case kCode: *s += "0x"; PutHex(s, l.code); break;
    case kN: PutDec(s, l.n); break;
    case kH: PutDec(s, l.h); break;
    case kTrd: PutDec(s, l.trd); break;
    case kReg: *s += "0x"; PutHex(s, l.reg); break;
    case kIn: PutWords(s, l.in); break;
    case kWr: PutWords(s, l.wr); break;
    case kName: PutName(s, l.name); break;
    case kDout: PutBlocks(s, l.dout); break;
    case kResult: PutDec(s, l.result); break;
    case kOut: PutWords(s, l.out); break;
    case kRows: PutRows(s, l.rows); break;
    case kSt: PutWords(s, l.st); break;
    default: PutBlocks(s, l.din); break;
    }
}

void PutField(std::string* s, const Line& l, int f)
{
    *s += ' ';
    *s += kKeys[f];
    *s += '=';
    PutValue(s, l, f);
}

bool IsEmpty(const Line& l, int f)
{
    switch (f) {
    case kName: return l.name.empty();
    case kDout: return l.dout.empty();
    case kRows: return l.rows.empty();
    case kSt: return l.st.empty();
    default: return l.din.empty();
    }
}

bool Same(const Line& a, const Line& b, int f)
{
    switch (f) {
    case kCode: return a.code == b.code;
    case kN: return a.n == b.n;
    case kH: return a.h == b.h;
    case kTrd: return a.trd == b.trd;
    case kReg: return a.reg == b.reg;
    case kIn: return a.in == b.in;
    case kWr: return a.wr == b.wr;
    case kName: return a.name == b.name;
    case kDout: return a.dout == b.dout;
    case kResult: return a.result == b.result;
    case kOut: return a.out == b.out;
    case kRows: return a.rows == b.rows;
    case kSt: return a.st == b.st;
    default: return a.din == b.din;
    }
}

void CopyField(const Line& from, int f, Line* to)
{
    switch (f) {
    case kCode: to->code = from.code; break;
    case kN: to->n = from.n; break;
    case kH: to->h = from.h; break;
    case kTrd: to->trd = from.trd; break;
    case kReg: to->reg = from.reg; break;
    case kIn: to->in = from.in; break;
    case kWr: to->wr = from.wr; break;
    case kName: to->name = from.name; break;
    case kDout: to->dout = from.dout; break;
    case kResult: to->result = from.result; break;
    case kOut: to->out = from.out; break;
    case kRows: to->rows = from.rows; break;
    case kSt: to->st = from.st; break;
    default: to->din = from.din; break;
    }
}

// The fields of a whole line from from to to (exclusive), the bracketed
// ones only when they hold something.
void PutWhole(std::string* s, const Line& l, int from, int to, bool withData)
{
    for (int f = from; f < to; f++)
        if ((withData || !IsData(f)) && (!IsBracketed(f) || !IsEmpty(l, f)))
            PutField(s, l, f);
}

// The value of a lower-case hexadecimal digit, -1 for any other byte.
int HexDigit(char c)
{
    const unsigned u = static_cast<unsigned char>(c);
    if (u - '0' < 10u)
        return static_cast<int>(u - '0');
    if (u - 'a' < 6u)
        return static_cast<int>(u - 'a' + 10);
    return -1;
}

// Eight lower-case hexadecimal digits at text as four bytes, in the order
// they are written; false, and nothing written, when one is not a digit.
// Each byte of the word is taken on its own lane: its high half must be 3
// (a figure) or 6 (a letter), its low half at most 9 or from 1 to 6.
bool EightDigits(const char* text, uint8_t* out)
{
    static_assert(std::endian::native == std::endian::little, "text[0] is taken as the lowest lane");
    uint64_t x;
    std::memcpy(&x, text, 8);
    const uint64_t ones = 0x0101010101010101ull;
    const uint64_t letter = (x >> 6) & ones;         // 1 on a lane of 0x4_ to 0x7_
    const uint64_t high = (x >> 4) & (ones * 0x0F);
    const uint64_t low = x & (ones * 0x0F);
    const bool halves = high == ones * 3 + letter * 3; // 3 for a figure, 6 for a letter
    const bool over = ((low + ones * 6 + letter * 3) & (ones * 0x10)) != 0; // a figure past 9, a letter past 6
    const bool zero = ((low + ones * 0x0F) & (ones * 0x10) & (letter << 4)) != (letter << 4); // a letter's 0
    if (!halves || over || zero)
        return false;
    const uint64_t value = low + letter * 9;         // each lane's digit
    // Lane 2i: digit 2i above digit 2i + 1; then the even lanes together.
    uint64_t t = ((value << 4) | (value >> 8)) & 0x00FF00FF00FF00FFull;
    t = (t | (t >> 8)) & 0x0000FFFF0000FFFFull;
    t = (t | (t >> 16)) & 0xFFFFFFFFull;
    const uint32_t bytes = static_cast<uint32_t>(t);
    std::memcpy(out, &bytes, 4);
    return true;
}

// A reader over one line's text; on a failure, why names the field.
struct Cursor {
    const char* p;
    const char* end;
    std::string* why;

    bool Fail(const char* what, const char* field)
    {
        if (why) {
            *why = what;
            *why += field;
            *why += " at \"";
            // What is there, a byte that is not plain text as %xx.
            size_t n = std::min<size_t>(static_cast<size_t>(end - p), 20);
            for (size_t i = 0; i < n; i++) {
                unsigned char c = static_cast<unsigned char>(p[i]);
                if (c >= 0x20 && c < 0x7f && c != '%') {
                    *why += static_cast<char>(c);
                } else {
                    *why += '%';
                    *why += kHex[c >> 4];
                    *why += kHex[c & 15];
                }
            }
            if (n < static_cast<size_t>(end - p))
                *why += "...";
            *why += '"';
        }
        return false;
    }
    int Digit() const { return p == end ? -1 : HexDigit(*p); }
    bool Hex(uint32_t* v)
    {
        // The replay and the report read most of a recording here.
        uint32_t x = 0;
        const char* from = p;
        for (int d; p != end && (d = HexDigit(*p)) >= 0; p++) {
            if (x > 0x0FFFFFFFu)
                return false;
            x = x * 16 + static_cast<uint32_t>(d);
        }
        *v = x;
        return p != from;
    }
    bool Hex0x(uint32_t* v)
    {
        if (end - p < 2 || p[0] != '0' || p[1] != 'x')
            return false;
        p += 2;
        return Hex(v);
    }
    // A decimal number of at most max, with a '-' when neg is allowed.
    bool Dec(bool negOk, uint64_t max, int64_t* v)
    {
        bool neg = negOk && p != end && *p == '-';
        if (neg)
            p++;
        uint64_t x = 0;
        int n = 0;
        const uint64_t tens = max / 10;
        const uint64_t last = max % 10;
        for (; p != end && *p >= '0' && *p <= '9'; p++, n++) {
            uint64_t d = static_cast<uint64_t>(*p - '0');
            if (x >= tens && (x > tens || d > last))
                return false;
            x = x * 10 + d;
        }
        *v = neg ? -static_cast<int64_t>(x) : static_cast<int64_t>(x);
        return n > 0;
    }
    bool Int(int32_t* v)
    {
        int64_t x;
        bool neg = p != end && *p == '-';
        if (!Dec(true, neg ? uint64_t{1} << 31 : INT32_MAX, &x))
            return false;
        *v = static_cast<int32_t>(x);
        return true;
    }
    bool Words(std::vector<uint32_t>* w)
    {
        w->clear();
        if (p == end || *p == ' ')
            return true;
        for (;;) {
            uint32_t v;
            if (!Hex(&v))
                return false;
            w->push_back(v);
            if (p == end || *p != ',')
                return true;
            p++;
        }
    }
    // A run line's n words: words and items <w>*<k>, <w>+<d>*<k>,
    // <w>x<m>*<k> (k words from w, each the one before, d more, m times).
    bool RunWords(std::vector<uint32_t>* w, size_t n)
    {
        // The words go straight into their places: n of them at most.
        w->resize(n);
        uint32_t* to = w->data();
        size_t have = 0;
        for (;;) {
            uint32_t v;
            if (!Hex(&v))
                return false;
            char op = 0;
            uint32_t by = 0;
            if (p != end && (*p == '+' || *p == 'x')) {
                op = *p++;
                if (!Hex(&by))
                    return false;
            }
            int64_t k = 1;
            if (p != end && *p == '*') {
                p++;
                if (!Dec(false, n, &k) || k < 2)
                    return false;
            } else if (op) {
                return false;
            }
            if (have + static_cast<size_t>(k) > n)
                return false;
            if (op == 'x') {
                for (int64_t i = 0; i < k; i++, v *= by)
                    to[have++] = v;
            } else {
                for (int64_t i = 0; i < k; i++, v += by)
                    to[have++] = v;
            }
            if (p == end || *p != ',')
                return have == n;
            p++;
        }
    }
    // Signed decimal differences, comma separated.
    bool Diffs(std::vector<int64_t>* d)
    {
        d->clear();
        for (;;) {
            int64_t v;
            if (!Dec(true, kMaxTimeNs, &v))
                return false;
            d->push_back(v);
            if (p == end || *p != ',')
                return true;
            p++;
        }
    }
    bool NameText(std::string* s, bool emptyOk)
    {
        s->clear();
        while (p != end && *p != ' ' && *p != ':' && *p != ',') {
            unsigned char c = static_cast<unsigned char>(*p);
            if (c == '%') {
                p++;
                int hi = Digit();
                if (hi < 0)
                    return false;
                p++;
                int lo = Digit();
                if (lo < 0)
                    return false;
                p++;
                *s += static_cast<char>(hi * 16 + lo);
            } else if (IsPlain(c)) {
                *s += static_cast<char>(c);
                p++;
            } else {
                return false;
            }
        }
        return emptyOk || !s->empty();
    }
    bool Blocks(std::vector<Block>* blocks, bool emptyOk)
    {
        // The blocks already there keep their storage: a FIFO block's
        // bytes come on every pass.
        size_t count = 0;
        auto done = [blocks, &count](bool ok) {
            blocks->resize(count);
            return ok;
        };
        if (emptyOk && (p == end || *p == ' '))
            return done(true);
        for (;;) {
            if (count == blocks->size())
                blocks->emplace_back();
            Block& b = (*blocks)[count++];
            if (!Hex(&b.index) || p == end || *p != ':')
                return done(false);
            p++;
            // Pairs of digits up to the first byte that is not one; it must
            // end the block.
            const char* from = p;
            const size_t room = static_cast<size_t>(end - p) / 2;
            b.bytes.resize(room); // at most; cut to what is read
            uint8_t* to = b.bytes.data();
            size_t i = 0;
            // Eight digits at a time while all eight are digits.
            while (i + 4 <= room && EightDigits(from + 2 * i, to + i))
                i += 4;
            for (; i < room; i++) {
                const int hi = HexDigit(from[2 * i]);
                const int lo = HexDigit(from[2 * i + 1]);
                if ((hi | lo) < 0)
                    break;
                to[i] = static_cast<uint8_t>((hi << 4) + lo);
            }
            b.bytes.resize(i);
            p = from + 2 * i;
            if (p != end && *p != ',' && *p != ' ')
                return done(false);
            if (p == end || *p != ',')
                return done(true);
            p++;
        }
    }
    bool Rows(std::vector<Row>* rows, bool emptyOk)
    {
        rows->clear();
        if (emptyOk && (p == end || *p == ' '))
            return true;
        for (;;) {
            Row r;
            if (!NameText(&r.name, false) || p == end || *p != ':')
                return false;
            p++;
            if (!Hex(&r.attributes))
                return false;
            rows->push_back(std::move(r));
            if (p == end || *p != ',')
                return true;
            p++;
        }
    }
    // The value of field f into l; a ditto line may empty a bracketed one.
    bool Value(Line* l, int f, bool ditto)
    {
        const char* from = p;
        bool ok;
        switch (f) {
        case kCode: ok = Hex0x(&l->code); break;
        case kN: ok = Int(&l->n); break;
        case kH: ok = Int(&l->h); break;
        case kTrd: ok = Int(&l->trd); break;
        case kReg: ok = Hex0x(&l->reg); break;
        case kIn: ok = Words(&l->in); break;
        case kWr: ok = Words(&l->wr); break;
        case kName: ok = NameText(&l->name, ditto); break;
        case kDout: ok = Blocks(&l->dout, ditto); break;
        case kResult: ok = Int(&l->result); break;
        case kOut: ok = Words(&l->out); break;
        case kRows: ok = Rows(&l->rows, ditto); break;
        case kSt: ok = Words(&l->st) && (ditto || !l->st.empty()); break;
        default: ok = Blocks(&l->din, ditto); break;
        }
        // A value ends at the blank before the next field or at the end.
        ok = ok && (p == end || *p == ' ');
        if (!ok)
            p = from;
        return ok || Fail("bad ", kKeys[f]);
    }
    // The fields after the function. A whole line has every field that is
    // not bracketed; a ditto line only those that differ.
    // The field whose key stands at p (after its blank), from field f on;
    // kFields when none. p is left after the "=".
    int KeyFrom(int f)
    {
        if (p == end || *p != ' ')
            return kFields;
        // No key is longer than six letters: the "=" is near or the key is
        // none of them.
        const char* k = p + 1;
        size_t n = 0;
        while (n < 7 && k + n != end && k[n] != '=')
            n++;
        if (k + n == end || k[n] != '=')
            return kFields;
        for (; f < kFields; f++) {
            if (kKeyLen[f] != n)
                continue;
            size_t i = 0;
            while (i < n && kKeys[f][i] == k[i])
                i++;
            if (i == n) {
                p = k + n + 1;
                return f;
            }
        }
        return kFields;
    }
    bool Fields(Line* l, bool ditto, uint32_t* written = nullptr)
    {
        int f = 0;
        if (written)
            *written = 0;
        while (p != end) {
            const char* at = p;
            const int k = KeyFrom(f);
            if (k == kFields)
                return Fail("unknown field", "");
            for (; !ditto && f < k; f++)
                if (!IsBracketed(f)) {
                    p = at;
                    return Fail("no ", kKeys[f]);
                }
            if (!Value(l, k, ditto))
                return false;
            if (written)
                *written |= 1u << k;
            f = k + 1;
        }
        for (; !ditto && f < kFields; f++)
            if (!IsBracketed(f))
                return Fail("no ", kKeys[f]);
        return true;
    }
    // The header's fields after its form (docs/recording.md), each at most
    // once and in their order, any of them left out.
    bool Made(Provenance* made)
    {
        *made = Provenance();
        std::string* values[kMadeFields] = {&made->began, &made->host, &made->writer, &made->version};
        int f = 0;
        while (p != end) {
            const char* at = p;
            if (*p++ != ' ')
                return p = at, Fail("bad ", "header");
            const char* eq = static_cast<const char*>(std::memchr(p, '=', static_cast<size_t>(end - p)));
            while (eq && f < kMadeFields &&
                   (std::strlen(kMadeKeys[f]) != static_cast<size_t>(eq - p) ||
                    std::memcmp(kMadeKeys[f], p, static_cast<size_t>(eq - p)) != 0))
                f++;
            if (!eq || f == kMadeFields)
                return p = at + 1, Fail("unknown header field", "");
            p = eq + 1;
            if (!NameText(values[f], false) || (p != end && *p != ' '))
                return Fail("bad header field ", kMadeKeys[f]);
            f++;
        }
        return true;
    }
    bool Function(Fn* fn)
    {
        const char* from = p;
        while (p != end && *p != ' ')
            p++;
        size_t n = static_cast<size_t>(p - from);
        for (int i = 0; i < kFns; i++) {
            const char* name = FnName(static_cast<Fn>(i));
            if (std::strlen(name) == n && std::memcmp(name, from, n) == 0) {
                *fn = static_cast<Fn>(i);
                return true;
            }
        }
        p = from;
        return Fail("bad ", "function");
    }
};

// A whole line after its time: the function and every field.
bool WholeRest(Cursor& c, Line* l)
{
    if (c.p == c.end || *c.p != ' ')
        return c.Fail("bad ", "time");
    c.p++;
    l->Clear();
    return c.Function(&l->fn) && c.Fields(l, false);
}

// A value's text cut to about 24 characters around where a and b first
// differ, "..." where something is left out.
std::string Snip(const std::string& a, const std::string& b)
{
    size_t p = 0;
    while (p < a.size() && p < b.size() && a[p] == b[p])
        p++;
    size_t from = p > 12 ? p - 12 : 0;
    std::string s = from ? "..." : "";
    s += a.substr(from, 24);
    if (from + 24 < a.size())
        s += "...";
    return s;
}

} // namespace

void Line::Clear()
{
    code = 0;
    n = 0;
    h = 0;
    trd = -1;
    reg = 0;
    in.clear();
    wr.clear();
    name.clear();
    dout.clear();
    result = 0;
    out.clear();
    rows.clear();
    st.clear();
    din.clear();
}

std::string InText(const Line& line, bool withData)
{
    std::string s = FnName(line.fn);
    PutWhole(&s, line, 0, kInFields, withData);
    return s;
}

bool SameIn(const Line& a, const Line& b, bool withData)
{
    // The fields of kCode to kDout, written out: the replay asks this of
    // every call.
    return a.fn == b.fn && a.code == b.code && a.n == b.n && a.h == b.h && a.trd == b.trd && a.reg == b.reg &&
           a.in == b.in && a.name == b.name && (!withData || (a.wr == b.wr && a.dout == b.dout));
}

std::string InDifference(const Line& recorded, const Line& came, bool withData)
{
    std::string s;
    auto add = [&s](const char* key, const std::string& r, const std::string& c) {
        if (!s.empty())
            s += "; ";
        s += key;
        s += ": recorded ";
        s += r.empty() ? "nothing" : Snip(r, c);
        s += ", came ";
        s += c.empty() ? "nothing" : Snip(c, r);
    };
    if (recorded.fn != came.fn)
        add("function", FnName(recorded.fn), FnName(came.fn));
    for (int f = 0; f < kInFields && s.size() < 200; f++) {
        if ((withData || !IsData(f)) && !Same(recorded, came, f)) {
            std::string r;
            std::string c;
            PutValue(&r, recorded, f);
            PutValue(&c, came, f);
            add(kKeys[f], r, c);
        }
    }
    return s;
}

void AppendLine(const Line& l, std::string* s)
{
    PutDec(s, static_cast<int64_t>(l.timeNs));
    *s += ' ';
    *s += FnName(l.fn);
    PutWhole(s, l, 0, kFields, true);
}

std::string FormatLine(const Line& l)
{
    std::string s;
    s.reserve(128);
    AppendLine(l, &s);
    return s;
}

void AppendCompact(const Line& l, const Line* before, std::string* out)
{
    PutDec(out, static_cast<int64_t>(l.timeNs - (before ? before->timeNs : 0)));
    if (before && l.fn == before->fn) {
        *out += " \"";
        for (int f = 0; f < kFields; f++)
            if (!Same(l, *before, f))
                PutField(out, l, f);
    } else {
        *out += ' ';
        *out += FnName(l.fn);
        PutWhole(out, l, 0, kFields, true);
    }
    *out += '\n';
}

bool ParseLine(const std::string& text, Line* line, std::string* why)
{
    Line l;
    Cursor c{text.data(), text.data() + text.size(), why};
    int64_t t;
    if (!c.Dec(false, kMaxTimeNs, &t))
        return c.p = text.data(), c.Fail("bad ", "time");
    l.timeNs = static_cast<uint64_t>(t);
    if (!WholeRest(c, &l))
        return false;
    *line = std::move(l);
    return true;
}

void LineEncoder::Header(std::string* out, const Provenance& made)
{
    *out += kHeader;
    const std::string* values[kMadeFields] = {&made.began, &made.host, &made.writer, &made.version};
    for (int f = 0; f < kMadeFields; f++) {
        if (values[f]->empty())
            continue;
        *out += ' ';
        *out += kMadeKeys[f];
        *out += '=';
        PutName(out, *values[f]);
    }
    *out += '\n';
}

void LineEncoder::Reset()
{
    have_ = false;
    run_ = 0;
}

LineEncoder::LineEncoder()
{
    // A run's lists never move: a run held can be read while the next call
    // is taken (WriteHeld).
    dt_.reserve(kMaxRun);
    wr_.reserve(kMaxRun);
    out_.reserve(kMaxRun);
}

void LineEncoder::After(const Line& before)
{
    bases_[baseAt_] = before;
    have_ = true;
    run_ = 0;
    Restart();
}

void LineEncoder::Restart()
{
    lastTime_ = bases_[baseAt_].timeNs;
    wrSame_ = wrWord_ = outSame_ = outWord_ = true;
    dt_.clear();
    wr_.clear();
    out_.clear();
}

// The call is like the line before the run in everything but its time,
// its written word and the word it read, and the calls held with it can
// still be written as one run: it is taken into the run.
bool LineEncoder::Joins(const Line& l)
{
    const Line& b = bases_[baseAt_];
    if (l.fn != b.fn || l.code != b.code || l.n != b.n || l.h != b.h || l.trd != b.trd || l.reg != b.reg ||
        l.result != b.result || l.in != b.in || l.name != b.name || l.dout != b.dout || l.rows != b.rows ||
        l.st != b.st || l.din != b.din)
        return false;
    const bool wrSame = wrSame_ && l.wr == b.wr;
    const bool wrWord = wrWord_ && l.wr.size() == 1;
    const bool outSame = outSame_ && l.out == b.out;
    const bool outWord = outWord_ && l.out.size() == 1;
    if (!(wrSame || wrWord) || !(outSame || outWord))
        return false;
    wrSame_ = wrSame;
    wrWord_ = wrWord;
    outSame_ = outSame;
    outWord_ = outWord;
    dt_.push_back(static_cast<int64_t>(l.timeNs - lastTime_));
    wr_.push_back(wrWord ? l.wr[0] : 0);
    out_.push_back(outWord ? l.out[0] : 0);
    lastTime_ = l.timeNs;
    run_++;
    return true;
}

HeldRun LineEncoder::Held() const
{
    return HeldRun{run_, baseAt_, wrSame_, outSame_};
}

void LineEncoder::WriteHeld(const HeldRun& r, std::string* out) const
{
    const size_t held = r.calls;
    if (held == 0)
        return;
    // One call is a ditto line; more a run line.
    PutDec(out, dt_[0]);
    if (held == 1) {
        *out += " \"";
    } else {
        *out += " *";
        PutDec(out, static_cast<int64_t>(held));
        bool same = true;
        for (size_t i = 1; i < held && same; i++)
            same = dt_[i] == dt_[0];
        if (!same) {
            *out += " dt=";
            for (size_t i = 1; i < held; i++) {
                if (i > 1)
                    *out += ',';
                PutDec(out, dt_[i]);
            }
        }
    }
    if (!r.wrSame) {
        *out += " wr=";
        PutRunWords(out, wr_.data(), held);
    }
    if (!r.outSame) {
        *out += " out=";
        PutRunWords(out, out_.data(), held);
    }
    *out += '\n';
}

void LineEncoder::End(std::string* out)
{
    if (run_ == 0)
        return;
    WriteHeld(Held(), out);
    // The last call held is the line before the next, in the next base,
    // so that the run held before this call stays readable.
    const int at = (baseAt_ + 1) % kBases;
    Line& next = bases_[at];
    next = bases_[baseAt_];
    next.timeNs = lastTime_;
    if (!wrSame_)
        next.wr.assign(1, wr_[run_ - 1]);
    if (!outSame_)
        next.out.assign(1, out_[run_ - 1]);
    baseAt_ = at;
    run_ = 0;
    Restart();
}

void LineEncoder::Put(const Line& l, std::string* out)
{
    if (have_ && run_ < kMaxRun && Joins(l))
        return;
    End(out);
    AppendCompact(l, have_ ? &bases_[baseAt_] : nullptr, out);
    baseAt_ = (baseAt_ + 1) % kBases;
    bases_[baseAt_] = l;
    have_ = true;
    Restart();
}

int LineDecoder::Take(const char* text, size_t len, std::string* why)
{
    lines_++;
    run_.at = run_.len = 0;
    Cursor c{text, text + len, why};
    if (form_ == 0) {
        if (len && text[0] == '#') {
            const size_t n = std::strlen(kHeader) - 1; // the header without its form number
            if (len < n || std::memcmp(text, kHeader, n) != 0)
                return c.Fail("bad ", "header"), -1;
            // The form's number, then what the header says of the recording.
            size_t digits = 0;
            while (n + digits < len && text[n + digits] != ' ')
                digits++;
            if (digits != 1 || (text[n] != '2' && text[n] != '3')) {
                if (why)
                    *why = "a recording of form " + std::string(text + n, digits) +
                           ", which this reader does not know (it reads forms 1, 2 and 3)";
                return -1;
            }
            Cursor h{text + n + 1, text + len, why};
            if (!h.Made(&made_))
                return -1;
            form_ = text[n] == '2' ? kFormDitto : kFormCompact;
            return 0;
        }
        form_ = kFormWhole;
    }
    int64_t t;
    if (form_ == kFormWhole) {
        if (!c.Dec(false, kMaxTimeNs, &t))
            return c.p = text, c.Fail("bad ", "time"), -1;
        if (!WholeRest(c, &cur_))
            return have_ = false, -1;
        cur_.timeNs = static_cast<uint64_t>(t);
        have_ = true;
        return 1;
    }
    const bool neg = c.p != c.end && *c.p == '-';
    if (!c.Dec(true, kMaxTimeNs, &t))
        return c.p = text, c.Fail("bad ", "time"), -1;
    const uint64_t before = have_ ? cur_.timeNs : 0;
    if (neg ? static_cast<uint64_t>(-t) > before : static_cast<uint64_t>(t) > kMaxTimeNs - before)
        return c.p = text, c.Fail(neg ? "bad time (before 0)" : "bad time (past 2^63 ns)", ""), -1;
    const uint64_t now = before + static_cast<uint64_t>(t);
    if (c.end - c.p >= 2 && c.p[0] == ' ' && c.p[1] == '"') {
        if (!have_)
            return c.Fail("bad function (a ditto with no line before it)", ""), -1;
        if (!Ditto(c.p + 2, c.end, why))
            return have_ = false, -1;
    } else if (form_ == kFormCompact && c.end - c.p >= 2 && c.p[0] == ' ' && c.p[1] == '*') {
        if (!have_)
            return c.Fail("bad function (a run with no line before it)", ""), -1;
        return TakeRun(c.p + 2, c.end, now, t, why);
    } else if (!WholeRest(c, &cur_)) {
        return have_ = false, -1;
    }
    cur_.timeNs = now;
    have_ = true;
    return 1;
}

// A ditto line's fields after its '"' into the call. A recording holds
// few distinct ditto lines without blocks (the same stream calls and status
// reads on every pass): the fields of each such text are kept once read
// and laid over the call again when the text comes again.
bool LineDecoder::Ditto(const char* at, const char* end, std::string* why)
{
    Cursor c{at, end, why};
    const size_t len = static_cast<size_t>(c.end - c.p);
    if (len > kMemoText)
        return c.Fields(&cur_, true);
    const std::string_view text(c.p, len);
    if (memo_.empty())
        memo_.resize(kMemoSlots);
    // A hash of the text eight bytes at a time.
    uint64_t h = len * 0x9E3779B97F4A7C15ull;
    for (size_t i = 0; i < len; i += 8) {
        uint64_t w = 0;
        std::memcpy(&w, c.p + i, std::min<size_t>(8, len - i));
        h = (h ^ w) * 0xFF51AFD7ED558CCDull;
    }
    Memo& m = memo_[(h >> 40) % kMemoSlots]; // the high bits: the low ones mix little
    if (m.written && text == m.text) {
        for (uint32_t w = m.written; w; w &= w - 1)
            CopyField(m.fields, std::countr_zero(w), &cur_);
        return true;
    }
    uint32_t written;
    if (!c.Fields(&cur_, true, &written))
        return false;
    const uint32_t blocks = (1u << kDout) | (1u << kRows) | (1u << kDin);
    if (written & blocks)
        return true;
    m.text.assign(text);
    m.written = written;
    for (uint32_t w = written; w; w &= w - 1)
        CopyField(cur_, std::countr_zero(w), &m.fields);
    return true;
}

// A run line after its "*": the count and the run's lists. The first call
// is at first, dt0 after the line before.
int LineDecoder::TakeRun(const char* at, const char* end, uint64_t first, int64_t dt0, std::string* why)
{
    Cursor c{at, end, why};
    int64_t k;
    if (!c.Dec(false, kMaxRun, &k) || k < 2 || (c.p != c.end && *c.p != ' '))
        return c.p = at, c.Fail("bad run count (2 to 4096 calls)", ""), have_ = false, -1;
    const size_t n = static_cast<size_t>(k);
    std::vector<int64_t>& dts = run_.dt;
    bool hasDt = false;
    run_.hasWr = run_.hasOut = false;
    auto key = [&c](const char* name, size_t len) {
        if (static_cast<size_t>(c.end - c.p) < len + 2 || c.p[0] != ' ' || std::memcmp(c.p + 1, name, len) != 0 ||
            c.p[len + 1] != '=')
            return false;
        c.p += len + 2;
        return true;
    };
    auto listEnds = [&c](size_t got, size_t want, const char* field) {
        return (got == want && (c.p == c.end || *c.p == ' ')) || c.Fail("bad ", field);
    };
    if (key("dt", 2)) {
        hasDt = true;
        if (!c.Diffs(&dts) || !listEnds(dts.size(), n - 1, "dt"))
            return have_ = false, -1;
    }
    // A list of words: the field's value from its start when it is wrong.
    auto words = [&c, n](std::vector<uint32_t>* w, const char* field) {
        const char* from = c.p;
        if (c.RunWords(w, n) && (c.p == c.end || *c.p == ' '))
            return true;
        c.p = from;
        return c.Fail("bad ", field);
    };
    if (key("wr", 2)) {
        run_.hasWr = true;
        if (!words(&run_.wr, "wr"))
            return have_ = false, -1;
    }
    if (key("out", 3)) {
        run_.hasOut = true;
        if (!words(&run_.out, "out"))
            return have_ = false, -1;
    }
    if (c.p != c.end)
        return c.Fail("unknown field", ""), have_ = false, -1;
    // Every call's time between 0 and the latest: the calls are handed out
    // one by one later, each from the one before.
    auto outside = [](uint64_t from, int64_t d, uint64_t times) {
        const uint64_t u = d < 0 ? 0 - static_cast<uint64_t>(d) : static_cast<uint64_t>(d);
        const uint64_t room = d < 0 ? from : kMaxTimeNs - from;
        return u != 0 && times > room / u;
    };
    uint64_t t = first;
    int64_t wrong = 0;
    if (hasDt) {
        for (size_t i = 0; i + 1 < n && !wrong; i++) {
            if (outside(t, dts[i], 1))
                wrong = dts[i];
            t += static_cast<uint64_t>(dts[i]);
        }
    } else if (outside(t, dt0, n - 1)) {
        wrong = dt0;
    }
    if (wrong)
        return c.Fail(wrong < 0 ? "bad time (before 0)" : "bad time (past 2^63 ns)", ""), have_ = false, -1;
    run_.hasDt = hasDt;
    run_.dt0 = static_cast<uint64_t>(dt0);
    if (run_.hasWr)
        cur_.wr.resize(1);
    if (run_.hasOut)
        cur_.out.resize(1);
    cur_.timeNs = first;
    if (run_.hasWr)
        cur_.wr[0] = run_.wr[0];
    if (run_.hasOut)
        cur_.out[0] = run_.out[0];
    run_.len = n;
    run_.at = 1;
    have_ = true;
    return 1;
}

size_t LineDecoder::Repeats(size_t n, uint32_t* words, uint64_t* times)
{
    const size_t k = std::min(n, run_.len - run_.at);
    if (k == 0)
        return 0;
    const bool writes = cur_.wr.size() == 1 && cur_.out.empty();
    if (!writes && !(cur_.out.size() == 1 && cur_.wr.empty()))
        return 0;
    std::vector<uint32_t>& word = writes ? cur_.wr : cur_.out;
    // Each call's own word, or the one of them all.
    const uint32_t* own = (writes ? run_.hasWr : run_.hasOut) ? (writes ? run_.wr : run_.out).data() + run_.at : nullptr;
    uint64_t t = cur_.timeNs;
    for (size_t i = 0; i < k; i++) {
        t += run_.hasDt ? static_cast<uint64_t>(run_.dt[run_.at - 1 + i]) : run_.dt0;
        times[i] = t;
        words[i] = own ? own[i] : word[0];
    }
    cur_.timeNs = t;
    word[0] = words[k - 1];
    run_.at += k;
    return k;
}

void LineDecoder::RunCalls::Skip(size_t n, Line* cur)
{
    if (n == 0)
        return;
    if (hasDt) {
        for (size_t i = 0; i < n; i++)
            cur->timeNs += static_cast<uint64_t>(dt[at - 1 + i]);
    } else {
        cur->timeNs += dt0 * n;
    }
    if (hasWr)
        cur->wr[0] = wr[at + n - 1];
    if (hasOut)
        cur->out[0] = out[at + n - 1];
    at += n;
}

} // namespace rec

} // namespace sim

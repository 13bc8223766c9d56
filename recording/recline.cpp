// The text form of a recording line, written and read.
//
// A line is the time, the function's name and then fields in a fixed
// order, each "key=value" and one blank apart:
//     <time_ns> <function> code=0x<c> n=<n> h=<h> trd=<t> reg=0x<r> in=<w,..> wr=<w,..>
//         [name=<s>] [dout=<blocks>] result=<r> out=<w,..> [rows=<rows>] [st=<w,..>] [din=<blocks>]
// Words are lower-case hexadecimal without 0x, a list's words comma
// separated; an empty list is written as the key with nothing after "=".
// A name keeps letters, digits and "_.-+" and writes every other byte as
// %XX. Blocks are <index>:<bytes in hex>, comma separated; rows are
// <name>:<attributes>. The bracketed fields are written only when they hold
// something.
//
// Decided: the reader takes exactly what the writer writes (every field
// present in its order), so that a file that is not a recording fails on
// its first line and an edited line fails where the edit broke it.
#include "recording/recline.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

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

namespace {

constexpr int kFns = 11;
const char kHex[] = "0123456789abcdef";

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

// Decimal, as %llu.
void PutDec(std::string* s, uint64_t v)
{
    char buf[20];
    int n = 20;
    do {
        buf[--n] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    s->append(buf + n, static_cast<size_t>(20 - n));
}

// Decimal with its sign, as %d.
void PutInt(std::string* s, int32_t v)
{
    if (v < 0)
        *s += '-';
    PutDec(s, v < 0 ? 0u - static_cast<uint64_t>(static_cast<int64_t>(v)) : static_cast<uint64_t>(v));
}

void PutWords(std::string* s, const char* key, const std::vector<uint32_t>& w)
{
    *s += ' ';
    *s += key;
    *s += '=';
    for (size_t i = 0; i < w.size(); i++) {
        if (i)
            *s += ',';
        PutHex(s, w[i]);
    }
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

void PutBlocks(std::string* s, const char* key, const std::vector<Block>& blocks)
{
    if (blocks.empty())
        return;
    *s += ' ';
    *s += key;
    *s += '=';
    for (size_t i = 0; i < blocks.size(); i++) {
        if (i)
            *s += ',';
        PutHex(s, blocks[i].index);
        *s += ':';
        for (uint8_t b : blocks[i].bytes) {
            *s += kHex[b >> 4];
            *s += kHex[b & 15];
        }
    }
}

void PutHead(std::string* s, const Line& l, bool withData)
{
    *s += FnName(l.fn);
    *s += " code=0x";
    PutHex(s, l.code);
    *s += " n=";
    PutInt(s, l.n);
    *s += " h=";
    PutInt(s, l.h);
    *s += " trd=";
    PutInt(s, l.trd);
    *s += " reg=0x";
    PutHex(s, l.reg);
    PutWords(s, "in", l.in);
    if (withData)
        PutWords(s, "wr", l.wr);
    if (!l.name.empty()) {
        *s += " name=";
        PutName(s, l.name);
    }
    if (withData)
        PutBlocks(s, "dout", l.dout);
}

// A reader over one line's text.
struct Cursor {
    const char* p;
    const char* end;

    bool Peek(const char* key) const
    {
        size_t n = std::strlen(key);
        return static_cast<size_t>(end - p) >= n + 2 && p[0] == ' ' && std::memcmp(p + 1, key, n) == 0 &&
               p[n + 1] == '=';
    }
    bool Key(const char* key)
    {
        if (!Peek(key))
            return false;
        p += std::strlen(key) + 2;
        return true;
    }
    int Digit() const
    {
        if (p == end)
            return -1;
        char c = *p;
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    }
    bool Hex(uint32_t* v)
    {
        uint64_t x = 0;
        int n = 0;
        for (int d; (d = Digit()) >= 0; p++, n++) {
            x = x * 16 + static_cast<uint64_t>(d);
            if (x > 0xFFFFFFFFu)
                return false;
        }
        *v = static_cast<uint32_t>(x);
        return n > 0;
    }
    bool Dec(int64_t lo, int64_t hi, int64_t* v)
    {
        bool neg = p != end && *p == '-';
        if (neg)
            p++;
        int64_t x = 0;
        int n = 0;
        for (; p != end && *p >= '0' && *p <= '9'; p++, n++) {
            x = x * 10 + (*p - '0');
            if (x > (int64_t{1} << 40))
                return false;
        }
        if (neg)
            x = -x;
        *v = x;
        return n > 0 && x >= lo && x <= hi;
    }
    bool Int(int32_t* v)
    {
        int64_t x;
        if (!Dec(INT32_MIN, INT32_MAX, &x))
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
    bool NameText(std::string* s)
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
        return !s->empty();
    }
    bool Blocks(std::vector<Block>* blocks)
    {
        blocks->clear();
        for (;;) {
            Block b;
            if (!Hex(&b.index) || p == end || *p != ':')
                return false;
            p++;
            while (Digit() >= 0) {
                int hi = Digit();
                p++;
                int lo = Digit();
                if (lo < 0)
                    return false;
                p++;
                b.bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
            }
            blocks->push_back(std::move(b));
            if (p == end || *p != ',')
                return true;
            p++;
        }
    }
    bool Rows(std::vector<Row>* rows)
    {
        rows->clear();
        for (;;) {
            Row r;
            if (!NameText(&r.name) || p == end || *p != ':')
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
};

} // namespace

std::string InText(const Line& line, bool withData)
{
    std::string s;
    PutHead(&s, line, withData);
    return s;
}

void AppendLine(const Line& l, std::string* s)
{
    PutDec(s, l.timeNs);
    *s += ' ';
    PutHead(s, l, true);
    *s += " result=";
    PutInt(s, l.result);
    PutWords(s, "out", l.out);
    if (!l.rows.empty()) {
        *s += " rows=";
        for (size_t i = 0; i < l.rows.size(); i++) {
            if (i)
                *s += ',';
            PutName(s, l.rows[i].name);
            *s += ':';
            PutHex(s, l.rows[i].attributes);
        }
    }
    if (!l.st.empty())
        PutWords(s, "st", l.st);
    PutBlocks(s, "din", l.din);
}

std::string FormatLine(const Line& l)
{
    std::string s;
    s.reserve(128);
    AppendLine(l, &s);
    return s;
}

bool ParseLine(const std::string& text, Line* line)
{
    Line l;
    Cursor c{text.data(), text.data() + text.size()};
    int64_t t;
    if (!c.Dec(0, INT64_MAX, &t))
        return false;
    l.timeNs = static_cast<uint64_t>(t);
    if (c.p == c.end || *c.p != ' ')
        return false;
    c.p++;
    const char* fn = c.p;
    while (c.p != c.end && *c.p != ' ')
        c.p++;
    std::string name(fn, c.p);
    int i = 0;
    while (i < kFns && name != FnName(static_cast<Fn>(i)))
        i++;
    if (i == kFns)
        return false;
    l.fn = static_cast<Fn>(i);
    if (!c.Key("code") || c.end - c.p < 2 || c.p[0] != '0' || c.p[1] != 'x')
        return false;
    c.p += 2;
    if (!c.Hex(&l.code) || !c.Key("n") || !c.Int(&l.n) || !c.Key("h") || !c.Int(&l.h) ||
        !c.Key("trd") || !c.Int(&l.trd) || !c.Key("reg") || c.end - c.p < 2 || c.p[0] != '0' ||
        c.p[1] != 'x')
        return false;
    c.p += 2;
    if (!c.Hex(&l.reg) || !c.Key("in") || !c.Words(&l.in) || !c.Key("wr") || !c.Words(&l.wr))
        return false;
    if (c.Peek("name") && (!c.Key("name") || !c.NameText(&l.name)))
        return false;
    if (c.Peek("dout") && (!c.Key("dout") || !c.Blocks(&l.dout)))
        return false;
    if (!c.Key("result") || !c.Int(&l.result) || !c.Key("out") || !c.Words(&l.out))
        return false;
    if (c.Peek("rows") && (!c.Key("rows") || !c.Rows(&l.rows)))
        return false;
    if (c.Peek("st") && (!c.Key("st") || !c.Words(&l.st)))
        return false;
    if (c.Peek("din") && (!c.Key("din") || !c.Blocks(&l.din)))
        return false;
    if (c.p != c.end)
        return false;
    *line = std::move(l);
    return true;
}

int LineReader::Next(std::string* text)
{
    text->clear();
    for (;;) {
        if (pos_ == len_) {
            len_ = std::fread(buf_, 1, sizeof buf_, f_);
            pos_ = 0;
            if (len_ == 0)
                return 0;
        }
        const char* start = buf_ + pos_;
        const void* nl = std::memchr(start, '\n', len_ - pos_);
        size_t n = nl ? static_cast<size_t>(static_cast<const char*>(nl) - start) : len_ - pos_;
        text->append(start, n);
        pos_ += n;
        if (text->size() > kMaxLineBytes)
            return -1;
        if (nl) {
            pos_++;
            if (!text->empty() && text->back() == '\r')
                text->pop_back();
            return 1;
        }
    }
}

} // namespace rec

} // namespace sim

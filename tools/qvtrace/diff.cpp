// qvtrace diff (diff.h).
//
// Two recordings (a bench recording and one of the same test on the
// simulated board, or any two runs) are compared call for call, ignoring
// the times and the handle numbers (the handles passed in, and those that
// VOK_open and VOK_capture return). The first difference is printed with
// both line numbers and the transaction it falls in (the packet, the FIFO
// block, the link command, with the word where it is one), then a summary
// of the registers whose accesses differ (unit, register, how many calls on
// each side, the first values that differ), and the total time of each
// recording.
#include "tools/qvtrace/diff.h"

#include "board/vok.h"
#include "recording/decode.h"
#include "tools/qvtrace/source.h"

#include <cstdio>
#include <deque>
#include <map>
#include <tuple>

namespace qvtrace {

namespace {

using RegKey = std::tuple<int32_t, uint32_t, uint32_t>; // unit, register, code

bool IsRegCode(uint32_t code)
{
    return code == REG_READ_DIR || code == REG_READ_DIR_BLOCK || code == REG_READ_IND || code == REG_WRITE_DIR ||
           code == REG_WRITE_DIR_BLOCK || code == REG_WRITE_IND;
}

bool IsWrite(uint32_t code) { return code == REG_WRITE_DIR || code == REG_WRITE_DIR_BLOCK || code == REG_WRITE_IND; }

const char* CodeName(uint32_t code)
{
    switch (code) {
    case REG_READ_DIR:
        return "read";
    case REG_READ_DIR_BLOCK:
        return "block read";
    case REG_READ_IND:
        return "indirect read";
    case REG_WRITE_DIR:
        return "write";
    case REG_WRITE_DIR_BLOCK:
        return "block write";
    default:
        return "indirect write";
    }
}

// The text of a field of a line ("wr", "out"): what follows " key=" up to
// the next blank.
std::string Field(const std::string& text, const char* key)
{
    const std::string k = std::string(" ") + key + "=";
    const size_t at = text.find(k);
    if (at == std::string::npos)
        return "";
    const size_t from = at + k.size();
    const size_t to = text.find(' ', from);
    return text.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// A field's value replaced by "*".
void Star(std::string* body, const char* key)
{
    const std::string k = std::string(" ") + key + "=";
    const size_t at = body->find(k);
    if (at == std::string::npos)
        return;
    const size_t from = at + k.size();
    const size_t to = body->find(' ', from);
    if (to == std::string::npos)
        return;
    std::string starred = body->substr(0, from);
    starred += '*';
    starred.append(*body, to, std::string::npos);
    body->swap(starred);
}

// What two calls are compared by: the line without its time, with the
// handles as "*".
std::string KeyOf(const std::string& text, const sim::rec::Line& l)
{
    const size_t blank = text.find(' ');
    std::string body = blank == std::string::npos ? text : text.substr(blank + 1);
    Star(&body, "h");
    if ((l.fn == sim::Fn::Open || l.fn == sim::Fn::Capture) && l.result > 0)
        Star(&body, "result");
    return body;
}

// The values of one register's accesses on both sides, compared in order
// as they come; only the values one side is ahead by are kept.
struct Register {
    uint64_t count[2] = {0, 0};
    std::deque<std::string> ahead[2];
    bool differs = false;
    uint64_t firstAt = 0;
    std::string firstA, firstB;

    void Add(int side, const std::string& value)
    {
        count[side]++;
        std::deque<std::string>& other = ahead[1 - side];
        if (!other.empty()) {
            std::string v = std::move(other.front());
            other.pop_front();
            const std::string& a = side == 0 ? value : v;
            const std::string& b = side == 0 ? v : value;
            if (a != b && !differs) {
                differs = true;
                firstAt = count[side];
                firstA = a;
                firstB = b;
            }
        } else {
            ahead[side].push_back(value);
        }
    }
    bool Differs() const { return differs || count[0] != count[1]; }
};

struct Side {
    Source src;
    sim::rec::Decoder dec;
    const sim::rec::Line* line = nullptr; // the call read last, the reader's
    uint64_t number = 0;
    uint64_t calls = 0;
    bool started = false;
    uint64_t t0 = 0, t1 = 0;
    bool done = false;
};

// The first word where two lists of blocks differ, or -1.
long FirstBlockWord(const std::vector<sim::rec::Block>& a, const std::vector<sim::rec::Block>& b)
{
    for (size_t i = 0; i < a.size() && i < b.size(); i++) {
        const std::vector<uint32_t> wa = sim::rec::BlockWords(a[i]);
        const std::vector<uint32_t> wb = sim::rec::BlockWords(b[i]);
        for (size_t k = 0; k < wa.size() && k < wb.size(); k++)
            if (wa[k] != wb[k])
                return static_cast<long>(k);
        if (wa.size() != wb.size())
            return static_cast<long>(std::min(wa.size(), wb.size()));
    }
    return -1;
}

// The transaction the first difference falls in, on each side.
std::string Transaction(Side* s, bool hasA, bool hasB)
{
    std::string wa = hasA ? s[0].dec.Where(*s[0].line) : "";
    std::string wb = hasB ? s[1].dec.Where(*s[1].line) : "";
    if (hasA && hasB) {
        const sim::rec::Line& a = *s[0].line;
        const sim::rec::Line& b = *s[1].line;
        long w = -1;
        if (!a.dout.empty() || !b.dout.empty())
            w = FirstBlockWord(a.dout, b.dout);
        else if (!a.din.empty() || !b.din.empty())
            w = FirstBlockWord(a.din, b.din);
        if (w >= 0) {
            wa += ", word " + std::to_string(w);
            wb += ", word " + std::to_string(w);
        }
    }
    if (!hasA)
        return "  transaction: (none in " + s[0].src.Error() + ") and " + wb + "\n";
    if (!hasB || wa == wb)
        return "  transaction: " + wa + "\n";
    return "  transaction: " + wa + " and " + wb + "\n";
}

} // namespace

int Diff(const std::string& a, const std::string& b, std::string* out, std::string* err)
{
    Side side[2];
    const std::string names[2] = {a, b};
    for (int k = 0; k < 2; k++)
        if (!side[k].src.Open(names[k], false)) {
            *err = side[k].src.Error();
            return 2;
        }
    std::map<RegKey, Register> regs;
    bool found = false;
    std::string first;
    std::vector<sim::rec::Txn> sink;
    while (!side[0].done || !side[1].done) {
        bool has[2] = {false, false};
        std::string texts[2];
        for (int k = 0; k < 2; k++) {
            Side& s = side[k];
            if (s.done)
                continue;
            const int got = s.src.Next(&s.line, &s.number);
            if (got < 0) {
                *err = s.src.Error();
                return 2;
            }
            if (got == 0) {
                s.done = true;
                continue;
            }
            has[k] = true;
            texts[k] = s.src.Text();
            s.calls++;
            if (!s.started) {
                s.started = true;
                s.t0 = s.line->timeNs;
            }
            s.t1 = s.line->timeNs;
            const sim::rec::Line& l = *s.line;
            if (l.fn == sim::Fn::Ctrl && IsRegCode(l.code))
                regs[RegKey{l.trd, l.reg, l.code}].Add(k, Field(texts[k], IsWrite(l.code) ? "wr" : "out"));
        }
        if (!has[0] && !has[1])
            break;
        if (!found &&
            (!has[0] || !has[1] || KeyOf(texts[0], *side[0].line) != KeyOf(texts[1], *side[1].line))) {
            found = true;
            // Each file's own line: a run line holds several calls, so the
            // same call can stand on other lines of two recordings.
            char at[2][32];
            for (int k = 0; k < 2; k++)
                std::snprintf(at[k], sizeof at[k], ":%llu",
                              static_cast<unsigned long long>(has[k] ? side[k].number : side[1 - k].number));
            first = "first difference: ";
            first.append(a).append(at[0]).append(" and ").append(b).append(at[1]).append("\n");
            for (int k = 0; k < 2; k++)
                first.append("  ").append(names[k]).append(": ")
                    .append(has[k] ? texts[k]
                            : side[k].src.Cut() ? std::string("(the recording is cut short here)")
                                                : std::string("(the recording has ended)"))
                    .append("\n");
            if (has[0] && has[1])
                first += Transaction(side, true, true);
            else
                first += "  transaction: " + side[has[0] ? 0 : 1].dec.Where(*side[has[0] ? 0 : 1].line) + "\n";
        }
        if (!found)
            for (int k = 0; k < 2; k++)
                if (has[k]) {
                    sink.clear();
                    side[k].dec.Feed(*side[k].line, side[k].number, &sink);
                }
    }
    char b2[512];
    if (!found) {
        std::snprintf(b2, sizeof b2, "no difference: %llu calls\n", static_cast<unsigned long long>(side[0].calls));
        *out += b2;
    } else {
        *out += first;
    }
    bool header = false;
    for (const auto& [key, reg] : regs) {
        if (!reg.Differs())
            continue;
        if (!header) {
            *out += "registers that differ:\n";
            header = true;
        }
        uint64_t n;
        std::string va, vb;
        if (reg.differs) {
            n = reg.firstAt;
            va = reg.firstA;
            vb = reg.firstB;
        } else {
            n = std::min(reg.count[0], reg.count[1]) + 1;
            va = reg.ahead[0].empty() ? "none" : reg.ahead[0].front();
            vb = reg.ahead[1].empty() ? "none" : reg.ahead[1].front();
        }
        std::snprintf(b2, sizeof b2, "  trd=%d reg=0x%x %s: %llu calls and %llu calls; first differing at call %llu: ",
                      std::get<0>(key), static_cast<unsigned>(std::get<1>(key)), CodeName(std::get<2>(key)),
                      static_cast<unsigned long long>(reg.count[0]), static_cast<unsigned long long>(reg.count[1]),
                      static_cast<unsigned long long>(n));
        *out += b2;
        *out += (va.empty() ? "-" : va) + " and " + (vb.empty() ? "-" : vb) + "\n";
    }
    for (int k = 0; k < 2; k++)
        if (side[k].src.Cut())
            *out += names[k] + ": the recording is cut short after line " + std::to_string(side[k].src.CutAfter()) +
                    ": compared to there\n";
    for (int k = 0; k < 2; k++) {
        const Side& s = side[k];
        const double ms = s.started ? static_cast<double>(s.t1 - s.t0) / 1e6 : 0.0;
        *out += "total time: " + names[k];
        std::snprintf(b2, sizeof b2, " %.3f ms (%llu calls)\n", ms, static_cast<unsigned long long>(s.calls));
        *out += b2;
    }
    return found ? 1 : 0;
}

} // namespace qvtrace

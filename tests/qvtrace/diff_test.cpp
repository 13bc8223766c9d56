// qvtrace diff of a recorded run against the same calls written anew and
// against a part of them: the same calls agree whatever their form, and a
// recording that stops early differs where it stops, either way round.
#include "board/unitregs.h"
#include "board/vok.h"
#include "recording/recfile.h"
#include "recording/recline.h"
#include "tools/qvtrace/decode.h"
#include "tools/qvtrace/diff.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::vector<std::string> CallsOf(const char* path)
{
    std::vector<std::string> lines;
    sim::rec::FileReader r;
    std::string why;
    EXPECT_TRUE(r.Open(path, &why)) << why;
    while (r.Next() == 1)
        lines.push_back(sim::rec::FormatLine(r.Current()));
    return lines;
}

// The first n calls as whole lines (form 1) in a file of their own.
std::string WriteCalls(const std::vector<std::string>& calls, size_t n, const char* name)
{
    std::string path = testing::TempDir() + "qv_diff_" + std::to_string(getpid()) + name;
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    for (size_t i = 0; i < n; i++)
        f << calls[i] << '\n';
    return path;
}

TEST(Diff, APrefixOfARecordingDiffersWhereItEnds)
{
    const std::vector<std::string> calls = CallsOf(QV_TEST_RECORDING);
    ASSERT_GT(calls.size(), 100u);
    const size_t kept = calls.size() / 2;
    const std::string whole = WriteCalls(calls, calls.size(), "_whole.txt");
    const std::string prefix = WriteCalls(calls, kept, "_prefix.txt");
    std::string out, err;

    // The same calls in form 1: no difference.
    EXPECT_EQ(qvtrace::Diff(QV_TEST_RECORDING, whole, &out, &err), 0) << out << err;
    EXPECT_EQ(out.rfind("no difference: " + std::to_string(calls.size()) + " calls\n", 0), 0u) << out;

    // Either way round: the first call the prefix lacks, on its line of the
    // whole one, against the end.
    for (bool prefixFirst : {false, true}) {
        SCOPED_TRACE(prefixFirst ? "prefix first" : "prefix second");
        out.clear();
        err.clear();
        const std::string& a = prefixFirst ? prefix : whole;
        const std::string& b = prefixFirst ? whole : prefix;
        EXPECT_EQ(qvtrace::Diff(a, b, &out, &err), 1) << out;
        EXPECT_EQ(err, "");
        const std::string at = std::to_string(kept + 1);
        const std::string ended = "(the recording has ended)";
        std::string want = "first difference: ";
        want.append(a).append(":").append(at).append(" and ").append(b).append(":").append(at);
        want.append("\n  ").append(a).append(": ").append(prefixFirst ? ended : calls[kept]);
        want.append("\n  ").append(b).append(": ").append(prefixFirst ? calls[kept] : ended).append("\n");
        EXPECT_EQ(out.substr(0, want.size()), want);
        EXPECT_NE(out.find("(" + std::to_string(calls.size()) + " calls)\n"), std::string::npos) << out;
        EXPECT_NE(out.find("(" + std::to_string(kept) + " calls)\n"), std::string::npos) << out;
    }
    std::remove(whole.c_str());
    std::remove(prefix.c_str());
}

// The calls in the compact form every writer writes (run lines of like
// calls), in a file of their own.
std::string WriteCompact(const std::vector<sim::rec::Line>& lines, const char* name)
{
    std::string text;
    sim::rec::LineEncoder enc;
    sim::rec::LineEncoder::Header(&text);
    for (const sim::rec::Line& l : lines)
        enc.Put(l, &text);
    enc.End(&text);
    std::string path = testing::TempDir() + "qv_diff_" + std::to_string(getpid()) + name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return path;
}

// The file's line of call i.
uint64_t LineOfCall(const std::string& path, size_t i)
{
    sim::rec::FileReader r;
    std::string why;
    EXPECT_TRUE(r.Open(path.c_str(), &why)) << why;
    for (size_t n = 0; n <= i; n++)
        if (r.Next() != 1)
            return 0;
    return r.LineNo();
}

// One call far into the run changed (past the first thousands of calls, which
// the comparison takes in one piece): the difference is named on its line,
// in the transaction a decoder fed every call before it names, and its
// register's accesses counted to it.
TEST(Diff, ACallChangedFarInNamesItsLineTransactionAndRegister)
{
    const std::vector<std::string> calls = CallsOf(QV_TEST_RECORDING);
    ASSERT_GT(calls.size(), 40000u);
    std::vector<sim::rec::Line> lines(calls.size());
    for (size_t i = 0; i < calls.size(); i++)
        ASSERT_TRUE(sim::rec::ParseLine(calls[i], &lines[i])) << calls[i];
    struct Case {
        const char* what;
        std::function<bool(const sim::rec::Line&)> takes; // the call to change
        std::function<void(sim::rec::Line*)> change;
        const char* word;                                 // what the transaction adds
    };
    const Case cases[] = {
        {"a word read",
         [](const sim::rec::Line& l) { return l.code == REG_READ_DIR && l.out.size() == 1; },
         [](sim::rec::Line* l) { l->out[0] ^= 0x100; }, ""},
        {"a word written in the middle of a packet",
         [](const sim::rec::Line& l) { return l.code == REG_WRITE_DIR && l.reg == kDirData && l.wr.size() == 1; },
         [](sim::rec::Line* l) { l->wr[0] ^= 0x100; }, ""},
        {"a byte of an input block",
         [](const sim::rec::Line& l) { return !l.din.empty() && l.din[0].bytes.size() > 9; },
         [](sim::rec::Line* l) { l->din[0].bytes[9] ^= 1; }, ", word 2"},
    };
    // a against b, call at changed from was to now: the first difference on
    // each file's line of it, with its time and its transaction, and its
    // register's accesses counted to it.
    const auto check = [](const std::string& a, const std::string& b, size_t at, const std::string& was,
                          const std::string& now, const std::string& where, const std::vector<sim::rec::Line>& all,
                          const sim::rec::Line& l) {
        const uint64_t na = LineOfCall(a, at);
        const uint64_t nb = LineOfCall(b, at);
        std::string want = "first difference: ";
        want.append(a).append(":").append(std::to_string(na)).append(" and ").append(b).append(":");
        want.append(std::to_string(nb));
        want.append("\n  ").append(a).append(": ").append(was);
        want.append("\n  ").append(b).append(": ").append(now);
        want.append("\n  transaction: ").append(where).append("\n");
        const bool read = l.code == REG_READ_DIR;
        size_t count = 0, upTo = 0;
        for (size_t i = 0; i < all.size(); i++)
            if (all[i].fn == sim::Fn::Ctrl && all[i].code == l.code && all[i].trd == l.trd && all[i].reg == l.reg) {
                count++;
                upTo += i <= at;
            }
        char t[256];
        if (l.fn == sim::Fn::Ctrl && (read || l.code == REG_WRITE_DIR)) {
            std::snprintf(t, sizeof t,
                          "registers that differ:\n  trd=%d reg=0x%x %s: %zu calls and %zu calls; first differing "
                          "at call %zu: %x and %x\n",
                          l.trd, static_cast<unsigned>(l.reg), read ? "read" : "write", count, count, upTo,
                          read ? all[at].out[0] : all[at].wr[0], read ? l.out[0] : l.wr[0]);
            want += t;
        }
        std::string out, err;
        EXPECT_EQ(qvtrace::Diff(a, b, &out, &err), 1) << err;
        EXPECT_EQ(out.substr(0, want.size()), want);
        return na;
    };
    const std::string whole = WriteCalls(calls, calls.size(), "_far_whole.txt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The 20th such call from there: a packet's word well inside its
        // run line.
        size_t at = 30000;
        for (int seen = 0; at < lines.size() && !(c.takes(lines[at]) && ++seen == 20);)
            at++;
        ASSERT_LT(at, lines.size());
        std::vector<std::string> changed = calls;
        std::vector<sim::rec::Line> changedLines = lines;
        sim::rec::Line& l = changedLines[at];
        c.change(&l);
        changed[at] = sim::rec::FormatLine(l);
        const std::string other = WriteCalls(changed, changed.size(), "_far_changed.txt");
        // The same calls in the compact form: the changed call on a line of
        // several calls on both sides, or on one.
        const std::string wholeRuns = WriteCompact(lines, "_far_whole_runs.txt");
        const std::string otherRuns = WriteCompact(changedLines, "_far_changed_runs.txt");

        sim::rec::Decoder dec;
        std::vector<sim::rec::Txn> txns;
        for (size_t i = 0; i < at; i++)
            dec.Feed(lines[i], i + 1, &txns);
        const std::pair<std::string, std::string> pairs[] = {
            {whole, other}, {wholeRuns, otherRuns}, {wholeRuns, other}, {whole, otherRuns}};
        for (const auto& [a, b] : pairs) {
            SCOPED_TRACE(std::string(a).append(" against ").append(b));
            const uint64_t na = check(a, b, at, calls[at], changed[at], dec.Where(lines[at]) + c.word, lines, l);
            if (a == wholeRuns && c.word[0] == 0) {
                EXPECT_LT(na, at + 1) << "the call changed is on a line of several calls";
            }
        }
        // The changed calls at times that go on by other steps within a
        // line (its run line's dt= list): the times are not compared, and
        // the changed call is named at its own.
        std::vector<sim::rec::Line> jittered = changedLines;
        for (size_t i = 0; i < jittered.size(); i++)
            jittered[i].timeNs = jittered[i].timeNs * 2 + (i % 3) * 7;
        const std::string jitteredRuns = WriteCompact(jittered, "_far_jittered_runs.txt");
        check(wholeRuns, jitteredRuns, at, calls[at], sim::rec::FormatLine(jittered[at]), dec.Where(lines[at]) + c.word,
              lines, l);
        for (const std::string& f : {other, wholeRuns, otherRuns, jitteredRuns})
            std::remove(f.c_str());
    }
    std::remove(whole.c_str());
}

} // namespace

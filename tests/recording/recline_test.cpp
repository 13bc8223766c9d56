// The text form of a recording line: what is written reads back the same,
// and what is not a recording line is refused.
#include "recording/recfile.h"
#include "recording/recline.h"
#include "recording/recwriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <unistd.h>

namespace {

using sim::rec::Line;

Line Full()
{
    Line l;
    l.timeNs = 123456789012ull;
    l.fn = sim::Fn::Ctrl;
    l.code = 0xE05;
    l.n = -3;
    l.h = 4097;
    l.trd = 15;
    l.reg = 0x210;
    l.in = {0, 0xFFFFFFFF, 7};
    l.wr = {0xAA55AA55};
    l.name = "FIFO 0%";
    l.dout = {{0, {0x00, 0xFF, 0x10}}, {3, {}}};
    l.result = -2147483647 - 1;
    l.out = {1, 2, 3, 4};
    l.rows = {{"REG0", 0}, {"a:b,c", 0x10C}};
    l.st = {1, 0, 0, 2};
    l.din = {{2, {0xDE, 0xAD}}};
    return l;
}

TEST(RecordingLine, ReadsBackWhatIsWritten)
{
    Line empty;
    empty.fn = sim::Fn::Close;
    for (const Line& l : {Full(), empty}) {
        std::string text = sim::rec::FormatLine(l);
        SCOPED_TRACE(text);
        Line back;
        ASSERT_TRUE(sim::rec::ParseLine(text, &back));
        EXPECT_EQ(sim::rec::FormatLine(back), text);
        EXPECT_EQ(back.timeNs, l.timeNs);
        EXPECT_EQ(back.name, l.name);
        ASSERT_EQ(back.rows.size(), l.rows.size());
        for (size_t i = 0; i < l.rows.size(); i++)
            EXPECT_EQ(back.rows[i].name, l.rows[i].name);
        ASSERT_EQ(back.din.size(), l.din.size());
        EXPECT_EQ(back.result, l.result);
    }
    EXPECT_EQ(sim::rec::FormatLine(empty),
              "0 VOK_close code=0x0 n=0 h=0 trd=-1 reg=0x0 in= wr= result=0 out=");
}

TEST(RecordingLine, RefusesWhatIsNotOne)
{
    const std::string good = "5 VOK_ctrl code=0x902 n=0 h=4096 trd=1 reg=0x100 in= wr= result=0 out=34";
    Line parsed;
    ASSERT_TRUE(sim::rec::ParseLine(good, &parsed));
    EXPECT_EQ(parsed.out, std::vector<uint32_t>{0x34});
    const char* bad[] = {
        "",
        "5",
        "5 VOK_nothing code=0x0 n=0 h=0 trd=-1 reg=0x0 in= wr= result=0 out=",
        "5 VOK_ctrl code=0x902 n=0 h=4096 trd=1 reg=0x100 in= wr= result=0",         // no out
        "5 VOK_ctrl code=0x902 n=0 h=4096 trd=1 reg=0x100 wr= in= result=0 out=34",  // order
        "5 VOK_ctrl code=0x902 n=0 h=4096 trd=1 reg=0x100 in= wr= result=0 out=34 ", // blank at end
        "5 VOK_ctrl code=0x902 n=0 h=4096 trd=1 reg=0x100 in= wr= result=0 out=1FFFFFFFF",
        "5 VOK_ctrl code=0x902 n=0 h=4096 trd=1 reg=0x100 in= wr= result=0 out=3G",
        "5 VOK_ctrl code=0x902 n=0 h=4096 trd=1 reg=0x100 in= wr= result=0 out=34 din=0:abc",
        "-5 VOK_ctrl code=0x902 n=0 h=4096 trd=1 reg=0x100 in= wr= result=0 out=34",
        "5 VOK_ctrl code=0x902 n=0 h=99999999999 trd=1 reg=0x100 in= wr= result=0 out=34",
    };
    for (const char* b : bad) {
        SCOPED_TRACE(b);
        Line l;
        EXPECT_FALSE(sim::rec::ParseLine(b, &l));
    }
    std::string withNul = good;
    withNul[10] = '\0';
    Line l;
    EXPECT_FALSE(sim::rec::ParseLine(withNul, &l));
}

// A block's bytes: every byte value reads back, and a byte that is not a
// lower-case digit, wherever it stands, makes the line not a recording line.
TEST(RecordingLine, ReadsEveryByteOfABlock)
{
    Line l;
    l.fn = sim::Fn::Ctrl;
    l.code = 0xE05;
    l.din = {{1, {}}, {2, {0x12, 0x34, 0x56}}};
    for (int i = 0; i < 256; i++)
        l.din[0].bytes.push_back(static_cast<uint8_t>(i * 7 + 3)); // all 256, out of order
    const std::string text = sim::rec::FormatLine(l);
    Line back;
    ASSERT_TRUE(sim::rec::ParseLine(text, &back));
    EXPECT_EQ(back.din, l.din);
    const size_t at = text.find("din=1:") + 6;
    for (size_t i : {size_t{0}, size_t{5}, size_t{8}, size_t{15}, size_t{300}, size_t{511}})
        for (char c : {'g', 'A', 'F', '`', '/', ':', '@', 'G', ' ', '\x86'}) {
            std::string bad = text;
            bad[at + i] = c;
            SCOPED_TRACE(bad.substr(at + i - std::min<size_t>(i, 4), 12));
            std::string why;
            EXPECT_FALSE(sim::rec::ParseLine(bad, &back, &why));
            if (c != ' ') { // a blank ends the field: what follows is no field
                EXPECT_NE(why.find("bad din"), std::string::npos) << why;
            }
        }
}

// The file of text (plain) given, read call by call: the calls' times, and
// how it ended (0 or -1 with the reader's why).
struct Read {
    std::vector<uint64_t> times;
    int end = 0;
    bool cut = false;
    uint64_t line = 0;
    std::string why;
};

Read ReadFile(std::FILE* f)
{
    std::rewind(f);
    sim::rec::FileReader r;
    r.Open(f);
    Read got;
    int n;
    while ((n = r.Next()) == 1)
        got.times.push_back(r.Current().timeNs);
    got.end = n;
    got.cut = r.Cut();
    got.line = r.LineNo();
    got.why = r.Why();
    return got;
}

Read ReadText(const std::string& text)
{
    std::FILE* f = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), f);
    return ReadFile(f);
}

TEST(RecordingForms, ReadsEveryFormAndTellsHowItEnded)
{
    const std::string a = " VOK_close code=0x0 n=0 h=1 trd=-1 reg=0x0 in= wr= result=0 out=";
    const std::string hdr = "# quelvintinout recording, form 2\n";
    const std::string hdr3 = std::string(sim::rec::kHeader) + "\n";
    struct Case {
        const char* what;
        std::string text;
        std::vector<uint64_t> times;
        int end;
        bool cut;
        uint64_t line;
        const char* why;
    } cases[] = {
        {"form 1, CR LF", "5" + a + "\r\n7" + a + "\n", {5, 7}, 0, false, 2, ""},
        {"form 1, cut", "5" + a + "\n7" + a, {5}, 0, true, 1, ""},
        {"form 1, empty last line", "5" + a + "\n\n", {5}, 0, false, 2, ""},
        {"form 1, empty line between", "5" + a + "\n\n7" + a + "\n", {5}, -1, false, 2, "line 2 is empty"},
        {"form 1, 2^62 and the latest time", "4611686018427387904" + a + "\n9223372036854775807" + a + "\n",
         {4611686018427387904ull, 9223372036854775807ull}, 0, false, 2, ""},
        {"form 1, past the latest time", "9223372036854775808" + a + "\n", {}, -1, false, 1,
         "line 1 is not a recording line: bad time at \"9223372036854775808 ...\""},
        {"form 2, differences and a ditto", hdr + "5" + a + "\n-2 \" h=2\n1099511627777 \"\n", {5, 3, 1099511627780ull},
         0, false, 4, ""},
        {"form 2, before 0", hdr + "5" + a + "\n-6 \"\n", {5}, -1, false, 3,
         "line 3 is not a recording line: bad time (before 0) at \"-6 \"\""},
        {"form 2, ditto first", hdr + "5 \"\n", {}, -1, false, 2,
         "line 2 is not a recording line: bad function (a ditto with no line before it) at \" \"\""},
        {"form 2, bad field", hdr + "5" + a + "\n1 \" h=x\n", {5}, -1, false, 3,
         "line 3 is not a recording line: bad h at \"x\""},
        {"form 3, runs", hdr3 + "5" + a + "\n2 *3\n1 \"\n-1 *2 dt=4\n", {5, 7, 9, 11, 12, 11, 15}, 0, false, 5, ""},
        {"form 3, a run's differences", hdr3 + "5" + a + "\n2 *3 dt=1,-4\n", {5, 7, 8, 4}, 0, false, 3, ""},
        {"form 3, a run first", hdr3 + "5 *2\n", {}, -1, false, 2,
         "line 2 is not a recording line: bad function (a run with no line before it) at \" *2\""},
        {"form 3, a run of one", hdr3 + "5" + a + "\n2 *1\n", {5}, -1, false, 3,
         "line 3 is not a recording line: bad run count (2 to 4096 calls) at \"1\""},
        {"form 3, a run too long", hdr3 + "5" + a + "\n2 *4097\n", {5}, -1, false, 3,
         "line 3 is not a recording line: bad run count (2 to 4096 calls) at \"4097\""},
        {"form 3, a run's list short", hdr3 + "5" + a + "\n2 *3 out=1,2\n", {5}, -1, false, 3,
         "line 3 is not a recording line: bad out at \"1,2\""},
        {"form 3, a run's lists out of order", hdr3 + "5" + a + "\n2 *2 out=1,2 wr=3,4\n", {5}, -1, false, 3,
         "line 3 is not a recording line: unknown field at \" wr=3,4\""},
        {"form 3, a run before 0", hdr3 + "5" + a + "\n2 *3 dt=-1,-7\n", {5}, -1, false, 3,
         "line 3 is not a recording line: bad time (before 0) at \"\""},
        {"form 3, a run's item too long", hdr3 + "5" + a + "\n2 *3 out=1*4\n", {5}, -1, false, 3,
         "line 3 is not a recording line: bad out at \"1*4\""},
        {"form 3, a run's step without a count", hdr3 + "5" + a + "\n2 *3 out=1,1x2\n", {5}, -1, false, 3,
         "line 3 is not a recording line: bad out at \"1,1x2\""},
        {"form 2, back to 0", hdr + "5" + a + "\n-5 \"\n", {5, 0}, 0, false, 3, ""},
        {"form 3, a run back to 0", hdr3 + "8" + a + "\n-4 *2\n3 *3 dt=-2,-1\n", {8, 4, 0, 3, 1, 0}, 0, false, 4,
         ""},
        {"form 3, a run without dt= before 0", hdr3 + "8" + a + "\n-4 *3\n", {8}, -1, false, 3,
         "line 3 is not a recording line: bad time (before 0) at \"\""},
        {"form 3, a run without dt= to the latest time", hdr3 + "9223372036854775797" + a + "\n5 *2\n",
         {9223372036854775797ull, 9223372036854775802ull, 9223372036854775807ull}, 0, false, 3, ""},
        {"form 3, a run without dt= past the latest time", hdr3 + "9223372036854775797" + a + "\n4 *3\n",
         {9223372036854775797ull}, -1, false, 3, "line 3 is not a recording line: bad time (past 2^63 ns) at \"\""},
        {"form 2 has no runs", hdr + "5" + a + "\n2 *2\n", {5}, -1, false, 3,
         "line 3 is not a recording line: bad function at \"*2\""},
        {"form 4", "# quelvintinout recording, form 4\n5" + a + "\n", {}, -1, false, 1,
         "line 1 is not a recording line: a recording of form 4, which this reader does not know (it reads forms 1, 2 and 3)"},
        {"not a recording", "hello\n", {}, -1, false, 1, "line 1 is not a recording line: bad time at \"hello\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Read got = ReadText(c.text);
        EXPECT_EQ(got.times, c.times);
        EXPECT_EQ(got.end, c.end);
        EXPECT_EQ(got.cut, c.cut);
        EXPECT_EQ(got.line, c.line);
        EXPECT_EQ(got.why, c.why);
    }
}

TEST(RecordingForms, WritesTheCompactFormAndReadsItBack)
{
    char path[] = "/tmp/recfile_testXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    std::vector<Line> lines;
    Line l = Full();
    lines.push_back(l);
    l.timeNs -= 7;               // a call that began before the one above
    l.out = {};
    l.rows = {};
    lines.push_back(l);
    l.fn = sim::Fn::Release;
    l.timeNs = uint64_t{1} << 62;
    lines.push_back(l);
    Line close;
    close.fn = sim::Fn::Close;
    close.timeNs = l.timeNs;
    lines.push_back(close);
    // Every line reads back, whole.
    auto readBack = [&] {
        sim::rec::FileReader r;
        std::string why;
        ASSERT_TRUE(r.Open(path, &why));
        for (const Line& x : lines) {
            ASSERT_EQ(r.Next(), 1);
            EXPECT_EQ(sim::rec::FormatLine(r.Current()), sim::rec::FormatLine(x));
        }
        EXPECT_EQ(r.Next(), 0);
        EXPECT_FALSE(r.Cut());
        EXPECT_EQ(r.Form(), sim::rec::kFormCompact);
        EXPECT_EQ(r.LineNo(), lines.size() + 1);
    };
    sim::rec::Writer w;
    ASSERT_EQ(w.Open(path, nullptr, sim::rec::WriterMode{true, false}), kPlatOutCreated);
    for (const Line& x : lines)
        w.Put(x);
    w.WaitWritten();
    readBack(); // written and not yet closed: a reader follows the file
    ASSERT_TRUE(w.Close());
    readBack();
    std::remove(path);
}


// A gzip stream that lacks only its 8-byte trailer, or a part of it, holds
// every line whole: it is not cut short; one byte of its compressed data
// less is. The same for the last of several members (as the recorder
// writes them).
TEST(RecordingForms, AGzipStreamShortOfItsTrailerAloneIsWhole)
{
    std::string text;
    sim::rec::LineEncoder::Header(&text);
    sim::rec::LineEncoder enc;
    Line l = Full();
    for (int i = 0; i < 200; i++) {
        l.timeNs += 1000;
        l.out = {static_cast<uint32_t>(i * 7919)};
        enc.Put(l, &text);
    }
    enc.End(&text);
    sim::rec::GzipMembers gz;
    std::string one, two;
    const size_t header = text.find('\n') + 1;
    gz.Member(text.data(), text.size(), &one);
    gz.Member(text.data(), header, &two); // a first member of the header alone
    gz.Member(text.data() + header, text.size() - header, &two);
    for (const std::string* file : {&one, &two}) {
        for (size_t less : {0, 1, 4, 8, 9, 40}) {
            SCOPED_TRACE(std::to_string(less) + " bytes less of a file of " + std::to_string(file->size()));
            const Read got = ReadText(file->substr(0, file->size() - less));
            EXPECT_EQ(got.end, 0) << got.why;
            EXPECT_EQ(got.cut, less > 8);
            if (less <= 8) {
                EXPECT_EQ(got.times.size(), 200u);
            }
            if (less > 9) { // past the last block's end code: lines lost too
                EXPECT_LT(got.times.size(), 200u);
            }
        }
    }
}

// A ditto line read a second time writes its fields over whatever call is
// before it then, and only those.
TEST(RecordingForms, ReadsADittoLineAgainOverAnotherCall)
{
    sim::rec::LineDecoder d;
    std::string why;
    const std::string lines[] = {
        sim::rec::kHeader,
        "5 VOK_ctrl code=0x900 n=0 h=1 trd=3 reg=0x1 in= wr= result=0 out=7",
        "1 \" reg=0x0 out=8402",
        "1 VOK_ctrl code=0x902 n=0 h=2 trd=6 reg=0x210 in= wr= result=0 out=1 st=1,2,3,4",
        "1 \" reg=0x0 out=8402",
        "1 \" st=",
        "1 \" reg=0x0 out=8402",
    };
    std::vector<std::string> got;
    for (const std::string& l : lines) {
        ASSERT_GE(d.Take(l.data(), l.size(), &why), 0) << why;
        got.push_back(sim::rec::FormatLine(d.Current()));
    }
    EXPECT_EQ(got[2], "6 VOK_ctrl code=0x900 n=0 h=1 trd=3 reg=0x0 in= wr= result=0 out=8402");
    EXPECT_EQ(got[4], "8 VOK_ctrl code=0x902 n=0 h=2 trd=6 reg=0x0 in= wr= result=0 out=8402 st=1,2,3,4");
    EXPECT_EQ(got[6], "10 VOK_ctrl code=0x902 n=0 h=2 trd=6 reg=0x0 in= wr= result=0 out=8402");
}

// A run line's words: words, repeats, steps and doublings, wrapping at 32
// bits, each call taking its own.
TEST(RecordingForms, ReadsTheWordsOfARun)
{
    sim::rec::LineDecoder d;
    std::string why;
    const std::string lines[] = {
        sim::rec::kHeader,
        "5 VOK_ctrl code=0x900 n=0 h=1 trd=3 reg=0x1 in= wr= result=0 out=7",
        "1 *9 out=5,0*2,fffffffe+1*3,40000000x2*3",
    };
    for (const std::string& l : lines)
        ASSERT_GE(d.Take(l.data(), l.size(), &why), 0) << why;
    std::vector<uint32_t> got{d.Current().out};
    while (d.More())
        got.push_back(d.Current().out.at(0));
    EXPECT_EQ(got, (std::vector<uint32_t>{5, 0, 0, 0xFFFFFFFE, 0xFFFFFFFF, 0, 0x40000000, 0x80000000, 0}));
    EXPECT_EQ(d.Current().timeNs, 14u);
}

// The calls of a line of several passed over at once: the call after them
// is the one More would hand out next, at its time, where the line's
// differences go back as well as on; from any call of the line.
TEST(RecordingForms, PassesOverTheCallsOfALineAtOnce)
{
    const std::string first = "100 VOK_ctrl code=0x900 n=0 h=1 trd=3 reg=0x0 in= wr= result=0 out=8402";
    for (const char* run : {"5 *4 dt=10,-30,5 out=1,2,3,4", "5 *4 dt=-30,10,5", "-2 *4", "3 *4 out=7,8,9,10"}) {
        SCOPED_TRACE(run);
        const std::string lines[] = {sim::rec::kHeader, first, run};
        sim::rec::LineDecoder one;
        std::string why;
        for (const std::string& l : lines)
            ASSERT_EQ(one.Take(l.data(), l.size(), &why), l == lines[0] ? 0 : 1) << why;
        std::vector<std::string> calls = {sim::rec::FormatLine(one.Current())};
        while (one.More())
            calls.push_back(sim::rec::FormatLine(one.Current()));
        ASSERT_EQ(calls.size(), 4u);
        for (size_t from = 0; from < 3; from++)
            for (size_t n = 0; from + n < 4; n++) {
                SCOPED_TRACE("from call " + std::to_string(from) + ", " + std::to_string(n) + " calls");
                sim::rec::LineDecoder d;
                for (const std::string& l : lines)
                    d.Take(l.data(), l.size(), &why);
                for (size_t i = 0; i < from; i++)
                    d.More();
                ASSERT_EQ(d.Waiting(), 3 - from);
                d.Pass(n);
                EXPECT_EQ(sim::rec::FormatLine(d.Current()), calls[from + n]);
                EXPECT_EQ(d.Waiting(), 3 - from - n);
                if (from + n < 3) {
                    ASSERT_TRUE(d.More());
                    EXPECT_EQ(sim::rec::FormatLine(d.Current()), calls[from + n + 1]);
                }
            }
    }
}

// The calls of a line that are the call before but for their time and one
// word, handed out at once: each word and time as More hands them out, and
// the calls after them as before; none for a call that writes and reads a
// word, or none of either.
TEST(RecordingForms, HandsOutTheRepeatsOfACallAtOnce)
{
    const struct {
        const char* first;
        const char* run;
        bool repeats; // the call writes or reads one word, not both
    } cases[] = {
        {"100 VOK_ctrl code=0x900 n=0 h=1 trd=3 reg=0x1 in= wr= result=0 out=8402", "5 *5 dt=10,-30,5,0 out=1,2,3,4,5", true},
        {"100 VOK_ctrl code=0x900 n=0 h=1 trd=3 reg=0x1 in= wr= result=0 out=8402", "7 *5", true},
        {"100 VOK_ctrl code=0x906 n=0 h=1 trd=3 reg=0x1 in= wr=5 result=0 out=", "3 *5 wr=7,8,9,10,11", true},
        {"100 VOK_ctrl code=0x906 n=0 h=1 trd=3 reg=0x1 in= wr=5 result=0 out=", "3 *5 dt=1,1,2,1", true},
        {"100 VOK_ctrl code=0x906 n=0 h=1 trd=3 reg=0x1 in= wr=5 result=0 out=6", "3 *5 wr=7,8,9,10,11", false},
        {"100 VOK_ctrl code=0xe04 n=0 h=1 trd=-1 reg=0x0 in= wr= result=0 out=", "3 *5", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " / " + c.run);
        const std::string lines[] = {sim::rec::kHeader, c.first, c.run, c.first};
        std::string why;
        // Every call as More hands them out.
        sim::rec::LineDecoder one;
        std::vector<sim::rec::Line> calls;
        for (const std::string& l : lines) {
            ASSERT_GE(one.Take(l.data(), l.size(), &why), 0) << why;
            if (l != lines[0])
                do
                    calls.push_back(one.Current());
                while (one.More());
        }
        ASSERT_EQ(calls.size(), 7u);
        for (size_t from = 0; from < 5; from++)
            for (size_t n = 0; n <= 5; n++) {
                SCOPED_TRACE("from call " + std::to_string(from) + " of the line, " + std::to_string(n) + " asked");
                sim::rec::LineDecoder d;
                for (size_t i = 0; i < 3; i++)
                    d.Take(lines[i].data(), lines[i].size(), &why);
                for (size_t i = 0; i < from; i++)
                    d.More();
                uint32_t words[8];
                uint64_t times[8];
                const size_t k = d.Repeats(n, words, times);
                EXPECT_EQ(k, c.repeats ? std::min(n, 4 - from) : 0u);
                for (size_t i = 0; i < k; i++) {
                    const sim::rec::Line& want = calls[2 + from + i];
                    EXPECT_EQ(words[i], want.wr.empty() ? want.out.at(0) : want.wr.at(0)) << i;
                    EXPECT_EQ(times[i], want.timeNs) << i;
                }
                EXPECT_EQ(sim::rec::FormatLine(d.Current()), sim::rec::FormatLine(calls[1 + from + k]));
                // What follows, as it would have followed.
                size_t at = 2 + from + k;
                while (d.More())
                    EXPECT_EQ(sim::rec::FormatLine(d.Current()), sim::rec::FormatLine(calls.at(at++)));
                EXPECT_EQ(at, 6u);
                ASSERT_EQ(d.Take(lines[3].data(), lines[3].size(), &why), 1) << why;
                EXPECT_EQ(sim::rec::FormatLine(d.Current()), sim::rec::FormatLine(calls[6]));
            }
    }
}

// The writer's run lines: the time difference of the first call, then dt=
// with each further call's only where they are not all that one; read
// back, every call at its own time.
TEST(RecordingForms, WritesTheTimesOfARun)
{
    const struct {
        const char* name;
        std::vector<int64_t> diffs; // of the calls after the first line
        const char* text;           // what follows the first line
    } cases[] = {
        {"alone", {7}, "7 \"\n"},
        {"two alike", {7, 7}, "7 *2\n"},
        {"two", {7, 8}, "7 *2 dt=8\n"},
        {"all alike", {5, 5, 5, 5}, "5 *4\n"},
        {"the last differs", {5, 5, 5, 6}, "5 *4 dt=5,5,6\n"},
        {"the second differs", {5, 6, 5, 5}, "5 *4 dt=6,5,5\n"},
        {"back and on", {5, -3, 0, 900}, "5 *4 dt=-3,0,900\n"},
        {"the first back", {-5, 2, 2}, "-5 *3 dt=2,2\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Line l;
        l.fn = sim::Fn::Ctrl;
        l.code = 0x900;
        l.h = 4096;
        l.trd = 3;
        l.out = {0x8402};
        l.timeNs = 1000;
        std::vector<uint64_t> times = {l.timeNs};
        std::string text;
        sim::rec::LineEncoder::Header(&text);
        sim::rec::LineEncoder enc;
        enc.Put(l, &text);
        const size_t head = text.size();
        for (int64_t d : c.diffs) {
            l.timeNs += static_cast<uint64_t>(d);
            times.push_back(l.timeNs);
            enc.Put(l, &text);
        }
        enc.End(&text);
        EXPECT_EQ(text.substr(head), c.text);
        Read got = ReadText(text);
        EXPECT_EQ(got.times, times);
        EXPECT_EQ(got.end, 0) << got.why;
    }
}

// Runs of like calls: a packet's words written and read through the data
// port, polls of a status register, broken where a call is not like the
// ones before (another register, a list of two words, a result) and by
// a flush; each call reads back as written, the runs on fewer lines.
TEST(RecordingForms, WritesRunsOfLikeCallsAndReadsThemBack)
{
    std::vector<Line> lines;
    Line l;
    l.fn = sim::Fn::Ctrl;
    l.code = 0x906;
    l.h = 4101;
    l.trd = 6;
    l.reg = 1;
    l.wr = {0xAA112233};
    l.timeNs = 1000;
    for (uint32_t i = 0; i < 5000; i++) { // more than a run line holds
        lines.push_back(l);
        l.wr = {i % 7 == 0 ? 0u : 1u << (i % 32)};
        l.timeNs += i % 3 == 0 ? 1000 : 977 + i % 50; // a bench's clock
    }
    l.wr = {1, 2}; // a block's words: not a run of one-word writes
    lines.push_back(l);
    l.code = 0x900;
    l.wr = {};
    l.reg = 0;
    for (int i = 0; i < 40; i++) { // a poll: every call the same but its time
        l.out = {i < 30 ? 0x8402u : 0x8412u};
        l.timeNs += 1000;
        lines.push_back(l);
    }
    l.result = -1; // a failed read ends the run
    lines.push_back(l);
    l.result = 0;
    l.reg = 1;
    for (uint32_t i = 0; i < 100; i++) {
        l.out = {i};
        l.timeNs = i == 50 ? l.timeNs - 300 : l.timeNs + 1000; // an earlier start
        lines.push_back(l);
    }

    char path[] = "/tmp/recfile_testXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    sim::rec::Writer w;
    ASSERT_EQ(w.Open(path, nullptr, sim::rec::WriterMode{true, false}), kPlatOutCreated);
    for (size_t i = 0; i < lines.size(); i++) {
        w.Put(lines[i]);
        if (i == 2500)
            w.WaitWritten(); // a member ends in the middle of a run
    }
    ASSERT_TRUE(w.Close());
    sim::rec::FileReader r;
    std::string why;
    ASSERT_TRUE(r.Open(path, &why));
    uint64_t lastLine = 0;
    for (const Line& x : lines) {
        ASSERT_EQ(r.Next(), 1);
        ASSERT_EQ(sim::rec::FormatLine(r.Current()), sim::rec::FormatLine(x));
        EXPECT_GE(r.LineNo(), lastLine);
        lastLine = r.LineNo();
    }
    EXPECT_EQ(r.Next(), 0);
    EXPECT_FALSE(r.Cut());
    // 5000 writes in 3 run lines or more (at most 4096 a line, the member),
    // the polls in 2, the reads in a few: far fewer lines than calls.
    EXPECT_LT(r.LineNo(), 30u);
    EXPECT_GT(r.LineNo(), 8u);
    std::remove(path);
}

} // namespace

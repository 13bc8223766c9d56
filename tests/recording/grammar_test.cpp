// The corners of the recording text that docs/recording.md settles: what a
// reader takes beyond what the writers write, what it refuses, which call
// a line after a run follows, what a ditto line empties, how the writer
// chooses the stretches of a run's words, and how long a line may be.
#include "recording/recfile.h"
#include "recording/recline.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using sim::rec::Line;

// The lines of form 3 after its header, decoded: every call as a form 1
// line, and what was wrong with the first line that is not a recording
// line (empty when every line is one).
struct Decoded {
    std::vector<std::string> calls;
    std::string why;
};

Decoded Decode(const std::vector<std::string>& lines, const char* header = sim::rec::kHeader)
{
    sim::rec::LineDecoder d;
    Decoded got;
    std::vector<std::string> all;
    if (header)
        all.push_back(header);
    all.insert(all.end(), lines.begin(), lines.end());
    for (const std::string& l : all) {
        const int r = d.Take(l.data(), l.size(), &got.why);
        if (r < 0)
            return got;
        if (r == 0)
            continue;
        got.calls.push_back(sim::rec::FormatLine(d.Current()));
        while (d.More())
            got.calls.push_back(sim::rec::FormatLine(d.Current()));
    }
    got.why.clear();
    return got;
}

const std::string kRead = "5 VOK_ctrl code=0x900 n=0 h=4096 trd=3 reg=0x1 in= wr= result=0 out=9";

// Beyond what a writer writes, a reader takes leading zeros in every
// number and -0, and a run's count with leading zeros; each reads as the
// number without them.
TEST(RecordingGrammar, TakesLeadingZerosAndMinusZero)
{
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        std::vector<std::string> calls;
    } cases[] = {
        {"every field of a whole line",
         {"01000 VOK_ctrl code=0x0900 n=00 h=04096 trd=-0 reg=0x01 in=00,01 wr=0aa result=-0 out=000000001 "
          "st=00,0,0,02"},
         {"1000 VOK_ctrl code=0x900 n=0 h=4096 trd=0 reg=0x1 in=0,1 wr=aa result=0 out=1 st=0,0,0,2"}},
        {"a ditto line's time and fields",
         {kRead, "-0 \" h=-01 out=0ff"},
         {"5 VOK_ctrl code=0x900 n=0 h=4096 trd=3 reg=0x1 in= wr= result=0 out=9",
          "5 VOK_ctrl code=0x900 n=0 h=-1 trd=3 reg=0x1 in= wr= result=0 out=ff"}},
        {"a run's count, differences and items",
         {kRead, "01 *03 dt=-00,02 out=0a*02,0b"},
         {"5 VOK_ctrl code=0x900 n=0 h=4096 trd=3 reg=0x1 in= wr= result=0 out=9",
          "6 VOK_ctrl code=0x900 n=0 h=4096 trd=3 reg=0x1 in= wr= result=0 out=a",
          "6 VOK_ctrl code=0x900 n=0 h=4096 trd=3 reg=0x1 in= wr= result=0 out=a",
          "8 VOK_ctrl code=0x900 n=0 h=4096 trd=3 reg=0x1 in= wr= result=0 out=b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Decoded got = Decode(c.lines);
        EXPECT_EQ(got.why, "");
        EXPECT_EQ(got.calls, c.calls);
    }
}

// What no writer writes and the grammar does not allow either: each line
// is refused, naming the field.
TEST(RecordingGrammar, RefusesWhatTheGrammarDoesNot)
{
    const std::string ditto = "1 \"";
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        const char* header;
        const char* why; // the beginning of what is wrong
    } cases[] = {
        {"an upper-case code", {"5 VOK_ctrl code=0x9AB n=0 h=1 trd=3 reg=0x1 in= wr= result=0 out=9"},
         sim::rec::kHeader, "bad code"},
        {"upper-case words", {kRead, ditto + " out=FF"}, sim::rec::kHeader, "bad out"},
        {"upper-case attributes",
         {"5 VOK_serviceList code=0x0 n=1 h=1 trd=-1 reg=0x0 in=20 wr= result=0 out=1 rows=REG0:1A"},
         sim::rec::kHeader, "bad rows"},
        {"an upper-case escape", {"5 VOK_capture code=0x0 n=0 h=1 trd=-1 reg=0x0 in=a wr= name=FIFO%FF "
                                  "result=4099 out=1"},
         sim::rec::kHeader, "bad name"},
        {"a word of 33 bits after zeros", {kRead, ditto + " out=0100000000"}, sim::rec::kHeader, "bad out"},
        {"a plus sign", {"+5 VOK_close code=0x0 n=0 h=1 trd=-1 reg=0x0 in= wr= result=0 out="},
         sim::rec::kHeader, "bad time"},
        {"-0 as a time of form 1", {"-0 VOK_close code=0x0 n=0 h=1 trd=-1 reg=0x0 in= wr= result=0 out="},
         nullptr, "bad time"},
        {"an empty bracketed field on a whole line", {kRead + " st="}, sim::rec::kHeader, "bad st"},
        {"an empty name on a whole line",
         {"5 VOK_capture code=0x0 n=0 h=1 trd=-1 reg=0x0 in=a wr= name= result=4099 out=1"},
         sim::rec::kHeader, "bad name"},
        {"a ditto line's empty number", {kRead, ditto + " code="}, sim::rec::kHeader, "bad code"},
        {"a ditto line's fields out of order", {kRead, ditto + " out=1 h=2"}, sim::rec::kHeader,
         "unknown field"},
        {"k values in dt", {kRead, "1 *3 dt=1,2,3"}, sim::rec::kHeader, "bad dt"},
        {"k - 2 values in dt", {kRead, "1 *3 dt=1"}, sim::rec::kHeader, "bad dt"},
        {"a stretch in dt", {kRead, "1 *3 dt=1*2"}, sim::rec::kHeader, "bad dt"},
        {"a stretch past the run", {kRead, "1 *3 out=1*2,2*2"}, sim::rec::kHeader, "bad out"},
        {"a run's other field", {kRead, "1 *3 h=2"}, sim::rec::kHeader, "unknown field"},
        {"another header", {}, "# a recording", "bad header"},
        {"a header of form 1", {kRead}, "# quelvintinout recording, form 1",
         "a recording of form 1, which this reader does not know"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Decoded got = Decode(c.lines, c.header);
        EXPECT_EQ(got.why.rfind(c.why, 0), 0u) << got.why;
    }
}

// The line after a run line follows the run's last call: its time, and
// its one written or read word. A run line right after a run line goes on
// with calls like that last call.
TEST(RecordingGrammar, TheLineAfterARunFollowsItsLastCall)
{
    const std::string w = "10 VOK_ctrl code=0x906 n=0 h=4096 trd=3 reg=0x1 in= wr=5 result=0 out=";
    const std::string r = "VOK_ctrl code=0x900 n=0 h=4096 trd=3 reg=0x1 in= wr= result=0 out=";
    const Decoded got = Decode({kRead, "2 *3 dt=1,-4 out=a,b,c", "5 \"", "1 *2", "3 *2 out=d,e", w, "1 *2 wr=1,2",
                                "1 \""});
    EXPECT_EQ(got.why, "");
    const std::vector<std::string> want = {
        "5 " + r + "9",
        "7 " + r + "a",
        "8 " + r + "b",
        "4 " + r + "c",  // the run's last call, earlier than the one before
        "9 " + r + "c",  // 5 after the last call, with its word
        "10 " + r + "c", // a run after a ditto line
        "11 " + r + "c",
        "14 " + r + "d", // a run right after a run
        "17 " + r + "e",
        "27 VOK_ctrl code=0x906 n=0 h=4096 trd=3 reg=0x1 in= wr=5 result=0 out=",
        "28 VOK_ctrl code=0x906 n=0 h=4096 trd=3 reg=0x1 in= wr=1 result=0 out=",
        "29 VOK_ctrl code=0x906 n=0 h=4096 trd=3 reg=0x1 in= wr=2 result=0 out=",
        "30 VOK_ctrl code=0x906 n=0 h=4096 trd=3 reg=0x1 in= wr=2 result=0 out=",
    };
    EXPECT_EQ(got.calls, want);
}

// A ditto line empties every list and bracketed field written empty, and
// keeps every field it does not write.
TEST(RecordingGrammar, ADittoLineEmptiesWhatItWritesEmpty)
{
    const std::string full = "5 VOK_ctrl code=0xe05 n=1 h=4099 trd=2 reg=0x3 in=1,2 wr=3 name=a dout=0:01 "
                             "result=-1 out=4 rows=x:1 st=1,2,3,4 din=0:02";
    const Decoded got = Decode({full, "1 \" in= wr= name= dout= out= rows= st= din=", "1 \" name=b"});
    EXPECT_EQ(got.why, "");
    const std::vector<std::string> want = {
        full,
        "6 VOK_ctrl code=0xe05 n=1 h=4099 trd=2 reg=0x3 in= wr= result=-1 out=",
        "7 VOK_ctrl code=0xe05 n=1 h=4099 trd=2 reg=0x3 in= wr= name=b result=-1 out=",
    };
    EXPECT_EQ(got.calls, want);
}

// The writer's items of a run's words: from the first word on, the
// longest stretch of three or more that repeats, counts by one step or
// doubles (a count before a doubling of the same length), else the word
// alone; and the differences left out when all are equal. Each run reads
// back as its calls.
TEST(RecordingGrammar, TheWriterChoosesTheLongestStretchFromEachWord)
{
    struct Case {
        std::vector<uint32_t> words;
        bool evenTimes;
        const char* line;
    } cases[] = {
        {{0, 1, 2}, true, "1000 *3 out=0+1*3"},
        {{1, 2, 4, 8}, true, "1000 *4 out=1x2*4"},
        {{1, 2, 3, 4, 8}, true, "1000 *5 out=1+1*4,8"},
        {{0, 0, 0, 5}, true, "1000 *4 out=0*3,5"},
        {{2, 4, 6, 12, 24}, true, "1000 *5 out=2+2*3,c,18"},
        {{3, 6, 12, 13, 14, 15}, true, "1000 *6 out=3x2*3,d+1*3"},
        {{5, 7}, false, "1000 *2 dt=1001 out=5,7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Line l;
        ASSERT_TRUE(sim::rec::ParseLine("0" + kRead.substr(1), &l));
        std::vector<Line> calls{l};
        for (size_t i = 0; i < c.words.size(); i++) {
            l.timeNs += c.evenTimes || i == 0 ? 1000 : 1001;
            l.out = {c.words[i]};
            calls.push_back(l);
        }
        sim::rec::LineEncoder enc;
        std::string text;
        for (const Line& x : calls)
            enc.Put(x, &text);
        enc.End(&text);
        const size_t nl = text.find('\n');
        ASSERT_NE(nl, std::string::npos);
        EXPECT_EQ(text.substr(nl + 1), std::string(c.line) + "\n");
        const Decoded got = Decode({text.substr(0, nl), c.line});
        std::vector<std::string> want;
        want.reserve(calls.size());
        for (const Line& x : calls)
            want.push_back(sim::rec::FormatLine(x));
        EXPECT_EQ(got.calls, want);
    }
}

// The longest line counts the bytes before its line end: a line of
// exactly the most is read (and found no recording line here), with LF or
// CR LF; one byte more is too long, a CR before the LF or not.
TEST(RecordingGrammar, TheLongestLineCountsNoLineEnd)
{
    const size_t most = sim::rec::kMaxLineBytes;
    struct Case {
        size_t bytes;
        const char* end;
        const char* why;
    } cases[] = {
        {most, "\n", "line 2 is not a recording line: bad time"},
        {most, "\r\n", "line 2 is not a recording line: bad time"},
        {most + 1, "\n", "line 2 is longer than 33558528 bytes"},
        {most + 1, "\r\n", "line 2 is longer than 33558528 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bytes) + (c.end[0] == '\r' ? " CR LF" : " LF"));
        std::FILE* f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        const std::string header = std::string(sim::rec::kHeader) + "\n";
        std::fwrite(header.data(), 1, header.size(), f);
        const std::string line(c.bytes, 'x');
        std::fwrite(line.data(), 1, line.size(), f);
        std::fputs(c.end, f);
        std::rewind(f);
        sim::rec::FileReader r;
        r.Open(f);
        EXPECT_EQ(r.Next(), -1);
        EXPECT_EQ(r.Why().rfind(c.why, 0), 0u) << r.Why();
        EXPECT_EQ(r.LineNo(), 2u);
    }
}

} // namespace

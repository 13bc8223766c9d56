// What a recording's header says of where, when and by what it was made:
// both writers write it, every reader reads it back, and a recording
// without it (an older writer's, form 1) still reads.
#include "recording/provenance.h"
#include "recording/recfile.h"
#include "recording/recline.h"
#include "recording/recwriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <cctype>
#include <string>

#include <unistd.h>

namespace {

using sim::rec::Line;
using sim::rec::Provenance;

std::string Host()
{
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return name;
}

bool Digits(const std::string& s, size_t from, size_t n)
{
    if (from + n > s.size() || n == 0)
        return false;
    for (size_t i = from; i < from + n; i++)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return true;
}

int Num(const std::string& s, size_t from, size_t n)
{
    return std::stoi(s.substr(from, n));
}

// The seconds since 1970 (UTC) of a header's date and time
// ("20261219T092408+0100"), or -1.
long long Seconds(const std::string& began)
{
    if (began.size() != 20 || !Digits(began, 0, 8) || began[8] != 'T' || !Digits(began, 9, 6) ||
        (began[15] != '+' && began[15] != '-') || !Digits(began, 16, 4))
        return -1;
    struct tm t = {};
    t.tm_year = Num(began, 0, 4) - 1900;
    t.tm_mon = Num(began, 4, 2) - 1;
    t.tm_mday = Num(began, 6, 2);
    t.tm_hour = Num(began, 9, 2);
    t.tm_min = Num(began, 11, 2);
    t.tm_sec = Num(began, 13, 2);
    const long long offset = (began[15] == '-' ? -60 : 60) * (Num(began, 16, 2) * 60LL + Num(began, 18, 2));
    return static_cast<long long>(timegm(&t)) - offset;
}

// A built version: "1.2.3", with "+g" and a hash and perhaps ".dirty".
bool IsVersion(const std::string& v)
{
    size_t i = 0;
    for (int part = 0; part < 3; part++) {
        size_t n = 0;
        while (Digits(v, i + n, 1))
            n++;
        if (n == 0)
            return false;
        i += n;
        if (part < 2) {
            if (i >= v.size() || v[i] != '.')
                return false;
            i++;
        }
    }
    if (i == v.size())
        return true;
    if (v.compare(i, 2, "+g") != 0)
        return false;
    i += 2;
    size_t h = 0;
    while (i + h < v.size() && std::isxdigit(static_cast<unsigned char>(v[i + h])) &&
           !std::isupper(static_cast<unsigned char>(v[i + h])))
        h++;
    if (h == 0)
        return false;
    i += h;
    return i == v.size() || v.substr(i) == ".dirty";
}

// The writer, as the simulated board and the recorder write: the header
// names the time it opened, this host, the writer and the built version,
// on one line, so the calls keep their line numbers.
TEST(RecordingProvenance, BothWritersSayWhenWhereAndByWhat)
{
    EXPECT_TRUE(IsVersion(sim::rec::BuiltVersion()))
        << sim::rec::BuiltVersion();
    const std::string path = testing::TempDir() + "qv_provenance_" + std::to_string(getpid()) + ".rec";
    for (const char* writer : {sim::rec::kTraceWriter, sim::rec::kRecorderWriter}) {
        SCOPED_TRACE(writer);
        std::remove(path.c_str());
        const long long before = static_cast<long long>(std::time(nullptr));
        sim::rec::Writer w;
        if (writer == sim::rec::kTraceWriter) {
            // As the board writes its trace: lines handed over whole.
            sim::rec::WriterMode mode;
            mode.replace = true;
            mode.byCount = true;
            mode.writer = writer;
            ASSERT_EQ(w.Open(path.c_str(), nullptr, mode), kPlatOutCreated);
            Line close;
            close.fn = sim::Fn::Close;
            w.Put(close);
        } else {
            // As the recorder: each call begun and ended.
            ASSERT_EQ(w.Open(path.c_str()), kPlatOutCreated);
            sim::rec::CallArgs a;
            a.fn = sim::Fn::Close;
            Line line;
            w.Begin(a, &line);
            w.End(a, 0, &line);
        }
        ASSERT_TRUE(w.Close());
        const long long after = static_cast<long long>(std::time(nullptr));
        sim::rec::FileReader r;
        std::string why;
        ASSERT_TRUE(r.Open(path.c_str(), &why)) << why;
        ASSERT_EQ(r.Next(), 1) << r.Why();
        EXPECT_EQ(r.LineNo(), 2u);
        EXPECT_EQ(r.Current().fn, sim::Fn::Close);
        const Provenance& made = r.Made();
        const long long began = Seconds(made.began);
        EXPECT_GE(began, before) << made.began;
        EXPECT_LE(began, after) << made.began;
        EXPECT_EQ(made.host, Host());
        EXPECT_EQ(made.writer, writer);
        EXPECT_EQ(made.version, sim::rec::BuiltVersion());
        EXPECT_EQ(r.Next(), 0);
    }
    std::remove(path.c_str());
}

// What the header writes reads back the same, whatever bytes a host's
// name holds; an empty field is left out.
TEST(RecordingProvenance, ReadsBackWhatTheHeaderWrites)
{
    const struct {
        const char* what;
        Provenance made;
        const char* text; // the header line, without its newline
    } cases[] = {
        {"every field", {"20261219T092408+0100", "bench-3", "vokrec", "1.0.0+g0e4c128.dirty"},
         "# quelvintinout recording, form 3 began=20261219T092408+0100 host=bench-3 writer=vokrec "
         "version=1.0.0+g0e4c128.dirty"},
        {"a host's name with a blank, a per cent sign and UTF-8",
         {"20260101T000000-0330", "Prüfplatz 7 %", "boardsim", "1.0.0"},
         "# quelvintinout recording, form 3 began=20260101T000000-0330 host=Pr%c3%bcfplatz%207%20%25 "
         "writer=boardsim version=1.0.0"},
        {"no date, no host", {"", "", "boardsim", "1.0.0"},
         "# quelvintinout recording, form 3 writer=boardsim version=1.0.0"},
        {"nothing", {}, "# quelvintinout recording, form 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text;
        sim::rec::LineEncoder::Header(&text, c.made);
        EXPECT_EQ(text, std::string(c.text) + "\n");
        sim::rec::LineDecoder dec;
        std::string why;
        ASSERT_EQ(dec.Take(text.data(), text.size() - 1, &why), 0) << why;
        EXPECT_EQ(dec.Form(), sim::rec::kFormCompact);
        EXPECT_EQ(dec.Made().began, c.made.began);
        EXPECT_EQ(dec.Made().host, c.made.host);
        EXPECT_EQ(dec.Made().writer, c.made.writer);
        EXPECT_EQ(dec.Made().version, c.made.version);
    }
}

// A recording of an older writer (a bare header, or form 1) reads as
// before and says nothing of its making; a header whose fields are not
// the writers' is refused with the field named.
TEST(RecordingProvenance, OlderHeadersReadAndWrongFieldsAreRefused)
{
    const std::string call = "5 VOK_close code=0x0 n=0 h=1 trd=-1 reg=0x0 in= wr= result=0 out=\n";
    const std::string head = "# quelvintinout recording, form ";
    const struct {
        const char* what;
        std::string text;
        const char* why; // "" when it reads
        const char* host;
    } cases[] = {
        {"form 3 of an older writer", head + "3\n" + call, "", ""},
        {"form 2 of an older writer", head + "2\n" + call, "", ""},
        {"form 1", call, "", ""},
        {"form 2 with a host", head + "2 host=b7\n" + call, "", "b7"},
        {"an unknown field", head + "3 host=b7 colour=red\n" + call,
         "line 1 is not a recording line: unknown header field at \"colour=red\"", ""},
        {"out of order", head + "3 host=b7 began=20261219T092408+0100\n" + call,
         "line 1 is not a recording line: unknown header field at \"began=20261219T09240...\"", ""},
        {"twice", head + "3 host=a host=b\n" + call,
         "line 1 is not a recording line: unknown header field at \"host=b\"", ""},
        {"an empty value", head + "3 host=\n" + call,
         "line 1 is not a recording line: bad header field host at \"\"", ""},
        {"a bad escape", head + "3 host=a%zz\n" + call,
         "line 1 is not a recording line: bad header field host at \"zz\"", ""},
        {"two blanks", head + "3  host=a\n" + call,
         "line 1 is not a recording line: unknown header field at \" host=a\"", ""},
        {"form 4 with fields", head + "4 host=a\n" + call,
         "line 1 is not a recording line: a recording of form 4, which this reader does not know (it reads "
         "forms 1, 2 and 3)",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::FILE* f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        std::fwrite(c.text.data(), 1, c.text.size(), f);
        std::rewind(f);
        sim::rec::FileReader r;
        r.Open(f);
        const int got = r.Next();
        if (*c.why) {
            EXPECT_EQ(got, -1);
            EXPECT_EQ(r.Why(), c.why);
            continue;
        }
        ASSERT_EQ(got, 1) << r.Why();
        EXPECT_EQ(r.Current().timeNs, 5u);
        EXPECT_EQ(r.Made().host, c.host);
        EXPECT_EQ(r.Made().began, "");
        EXPECT_EQ(r.Next(), 0);
    }
}

} // namespace

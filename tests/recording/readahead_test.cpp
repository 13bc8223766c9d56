// A recording read ahead by a thread gives what the caller's thread alone
// reads: every call with its line number, the same end, the same message
// at the same line, whatever is wrong with the file and wherever.
#include "platform/thread.h"
#include "recording/recfile.h"
#include "recording/recline.h"
#include "recording/recwriter.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using sim::rec::Line;

// A bench's passes: a packet's length and its 99 words written one by
// one, a poll of the status register, a FIFO block started out. Enough of
// them for several of the parts the reader reads ahead.
std::vector<Line> Passes()
{
    std::vector<Line> calls;
    uint64_t t = 5000;
    Line l;
    l.fn = sim::Fn::Ctrl;
    l.h = 4101;
    l.trd = 6;
    for (uint32_t pass = 0; calls.size() < 200000; pass++) {
        l.code = 0x908;
        l.reg = 0x12;
        l.wr = {99};
        l.out.clear();
        l.dout.clear();
        l.timeNs = t += 1000;
        calls.push_back(l);
        l.code = 0x906;
        l.reg = 1;
        for (uint32_t w = 0; w < 99; w++) {
            l.wr = {w == 1 ? pass : (w * 0x01010101u) ^ (pass & 7)};
            l.timeNs = t += 977 + (w * 31 + pass) % 50; // a bench's clock
            calls.push_back(l);
        }
        l.code = 0x900;
        l.reg = 0;
        l.wr.clear();
        for (uint32_t i = 0; i < 3 + pass % 5; i++) {
            l.out = {i < 2 ? 0x8402u : 0x8412u};
            l.timeNs = t += 1000;
            calls.push_back(l);
        }
        Line s;
        s.fn = sim::Fn::Ctrl;
        s.code = 0xE03;
        s.h = 4103;
        s.in = {0};
        s.st = {1, 0, 0, 2};
        s.dout = {{0, std::vector<uint8_t>(128)}};
        for (size_t b = 0; b < 128; b++)
            s.dout[0].bytes[b] = static_cast<uint8_t>(b * 7 + pass);
        s.timeNs = t += 2000;
        calls.push_back(s);
    }
    return calls;
}

std::string TempPath(const char* name)
{
    return testing::TempDir() + "qv_readahead_" + std::to_string(getpid()) + "_" + name;
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::string Gunzip(const std::string& gz)
{
    std::string text;
    z_stream zs = {};
    inflateInit2(&zs, 16 + 15);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
    zs.avail_in = static_cast<uInt>(gz.size());
    char buf[65536];
    int r;
    do {
        zs.next_out = reinterpret_cast<Bytef*>(buf);
        zs.avail_out = sizeof buf;
        r = inflate(&zs, Z_NO_FLUSH);
        text.append(buf, sizeof buf - zs.avail_out);
        if (r == Z_STREAM_END && zs.avail_in > 0) { // the next member
            inflateReset(&zs);
            r = Z_OK;
        }
    } while (r == Z_OK);
    inflateEnd(&zs);
    return text;
}

// The board's trace of the passes, compressed, as every writer writes it.
const std::string& Compressed()
{
    static const std::string bytes = [] {
        const std::string path = TempPath("made.txt");
        sim::rec::Writer w;
        w.Open(path.c_str(), nullptr, sim::rec::WriterMode{true, false});
        const std::vector<Line> calls = Passes();
        for (size_t i = 0; i < calls.size(); i++) {
            w.Put(calls[i]);
            if (i % 5000 == 0)
                w.WaitWritten(); // many members
        }
        w.Close();
        std::string b = ReadFile(path);
        std::remove(path.c_str());
        return b;
    }();
    return bytes;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    for (size_t at = 0, nl; at < text.size(); at = nl + 1) {
        nl = text.find('\n', at);
        if (nl == std::string::npos)
            nl = text.size();
        lines.push_back(text.substr(at, nl - at));
    }
    return lines;
}

std::string Join(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& l : lines)
        text += l + "\n";
    return text;
}

// The line that ends the first 256 KiB of the text: the end of the first
// part read ahead.
size_t FirstPartEnd(const std::vector<std::string>& lines)
{
    size_t bytes = 0;
    for (size_t i = 0; i < lines.size(); i++)
        if ((bytes += lines[i].size() + 1) >= (256u << 10))
            return i;
    return lines.size() - 1;
}

// Everything a reader hands out: each call and its line number, and how it
// ended.
struct Reading {
    std::vector<std::string> calls;
    int end = 0;
    std::string why;
    bool cut = false;
    uint64_t lineNo = 0;
};

Reading Read(const std::string& path, bool ahead)
{
    Reading got;
    sim::rec::FileReader r;
    r.SetReadAhead(ahead);
    std::string why;
    if (!r.Open(path.c_str(), &why)) {
        got.why = why;
        return got;
    }
    int k;
    while ((k = r.Next()) == 1) {
        got.calls.push_back(std::to_string(r.LineNo()) + ": " + sim::rec::FormatLine(r.Current()));
    }
    got.end = k;
    got.why = r.Why();
    got.cut = r.Cut();
    got.lineNo = r.LineNo();
    return got;
}

void ExpectSameReading(const std::string& path, size_t atLeast)
{
    const Reading alone = Read(path, false);
    ASSERT_GE(alone.calls.size(), atLeast) << alone.why;
    for (int round = 0; round < 2; round++) { // the thread's pace differs from one reading to the next
        const Reading ahead = Read(path, true);
        for (size_t i = 0; i < std::min(alone.calls.size(), ahead.calls.size()); i++)
            ASSERT_EQ(ahead.calls[i], alone.calls[i]) << "call " << i;
        ASSERT_EQ(ahead.calls.size(), alone.calls.size())
            << ahead.why << "\n" << alone.calls.back().substr(0, 100) << "\n"
            << ahead.calls[alone.calls.size()].substr(0, 100) << "\n" << ahead.calls.back().substr(0, 100);
        EXPECT_EQ(ahead.end, alone.end);
        EXPECT_EQ(ahead.why, alone.why);
        EXPECT_EQ(ahead.cut, alone.cut);
        EXPECT_EQ(ahead.lineNo, alone.lineNo);
    }
}

TEST(RecordingReadAhead, ReadsAWholeRecordingAsTheCallerAlone)
{
    const std::string path = TempPath("whole.txt");
    WriteFile(path, Compressed());
    ASSERT_GT(Gunzip(Compressed()).size(), 3 * (256u << 10)); // parts enough
    ExpectSameReading(path, Passes().size() / 2);
    const Reading r = Read(path, true);
    EXPECT_EQ(r.end, 0);
    EXPECT_FALSE(r.cut);
    std::remove(path.c_str());
}

// What is wrong with a file is found and said as the caller alone says it,
// in the middle of a part, at its end, at the start of the next or in the
// last.
TEST(RecordingReadAhead, FindsWhatIsWrongAsTheCallerAlone)
{
    const std::string text = Gunzip(Compressed());
    const std::vector<std::string> lines = Lines(text);
    const size_t mid = lines.size() / 2;
    const size_t end = FirstPartEnd(lines);
    struct Case {
        const char* name;
        std::string bytes;
    };
    std::vector<Case> cases;
    auto edited = [&lines](size_t at, const std::string& by) {
        std::vector<std::string> l = lines;
        l[at] = by;
        return Join(l);
    };
    cases.push_back({"plain text", text});
    cases.push_back({"cut in its compressed data", Compressed().substr(0, Compressed().size() * 3 / 5)});
    std::string damaged = Compressed();
    for (size_t i = damaged.size() / 2; i < damaged.size() / 2 + 64; i++)
        damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
    cases.push_back({"damaged in its compressed data", damaged});
    std::string check = Compressed(); // the gzip trailer's CRC: found once all is inflated
    check[check.size() - 8] = static_cast<char>(check[check.size() - 8] ^ 1);
    cases.push_back({"a wrong check of its compressed data", check});
    cases.push_back({"a bad line in a part", edited(mid, "1000 \" code=0xzz")});
    cases.push_back({"a bad whole line", edited(mid, "1000 VOK_ctrl code=0x900 n=zz")});
    cases.push_back({"an empty line in a part", edited(mid, "")});
    for (size_t at : {end - 1, end, end + 1}) {
        cases.push_back({"a bad line where a part ends", edited(at, "1000 \" code=0xzz")});
        cases.push_back({"an empty line where a part ends", edited(at, "")});
    }
    cases.push_back({"an empty last line", text + "\n"});
    cases.push_back({"a last line without its newline", text.substr(0, text.size() - 1)});
    cases.push_back({"CR LF", [&lines] {
                         std::string t;
                         for (const std::string& l : lines)
                             t += l + "\r\n";
                         return t;
                     }()});
    const std::string rest = lines[mid].substr(lines[mid].find(' '));
    cases.push_back({"a line earlier than the line before", edited(mid, "-300" + rest)});
    cases.push_back({"a line before 0", edited(mid, "-999999999999" + rest)});
    cases.push_back({"a line past 2^63 ns", edited(mid, "9223372036854000000" + rest)});
    // A line longer than the reader takes.
    cases.push_back({"a line too long", edited(mid, std::string(sim::rec::kMaxLineBytes + 10, '7'))});
    cases.push_back({"form 1", [&] {
                         sim::rec::FileReader r;
                         std::string why;
                         const std::string path = TempPath("form1.txt");
                         WriteFile(path, Compressed());
                         r.Open(path.c_str(), &why);
                         std::string t;
                         while (r.Next() == 1)
                             t += sim::rec::FormatLine(r.Current()) + "\n";
                         std::remove(path.c_str());
                         return t;
                     }()});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = TempPath("case.txt");
        WriteFile(path, c.bytes);
        ExpectSameReading(path, 1000);
        std::remove(path.c_str());
    }
}

// Without a thread to read with, the caller reads alone; a reader closed
// half way stops its thread.
TEST(RecordingReadAhead, ReadsAloneWithoutAThreadAndStopsWhenClosed)
{
    const std::string path = TempPath("threads.txt");
    WriteFile(path, Compressed());
    PlatThreadFailCreates(1);
    const Reading r = Read(path, true);
    PlatThreadFailCreates(0);
    EXPECT_EQ(r.end, 0);
    EXPECT_EQ(r.calls, Read(path, false).calls);
    for (int i = 0; i < 20; i++) {
        sim::rec::FileReader half;
        half.SetReadAhead(true);
        std::string why;
        ASSERT_TRUE(half.Open(path.c_str(), &why));
        for (int k = 0; k < i * 3000; k++)
            ASSERT_EQ(half.Next(), 1);
        if (i % 2)
            half.Close();
        EXPECT_EQ(half.Next(), i % 2 ? -1 : 1);
    }
    std::remove(path.c_str());
}

} // namespace

// The text form of a recording line: what is written reads back the same,
// and what is not a recording line is refused.
#include "recording/recline.h"

#include <gtest/gtest.h>

#include <cstdio>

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

TEST(RecordingLine, ReaderTellsWholeLinesFromACutOne)
{
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::fputs("one\r\ntwo\n", f);
    std::fputc('\0', f);
    std::fputs("x\ncut", f);
    std::rewind(f);
    sim::rec::LineReader r(f);
    std::string t;
    EXPECT_EQ(r.Next(&t), 1);
    EXPECT_EQ(t, "one");
    EXPECT_EQ(r.Next(&t), 1);
    EXPECT_EQ(t, "two");
    EXPECT_EQ(r.Next(&t), 1);
    EXPECT_EQ(t, std::string("\0x", 2));
    EXPECT_EQ(r.Next(&t), 0);
    std::fclose(f);
}

} // namespace

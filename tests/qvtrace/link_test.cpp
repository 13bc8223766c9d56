// The link's own figures: items read matched to the items sent, on runs
// made word by word. The board model loses and corrupts items but never
// reorders, duplicates, or sends a block off the pattern; these runs do.
#include "tools/qvtrace/link.h"

#include "app/blocks.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using qvtrace::InjectedFate;
using qvtrace::LinkChecker;

// One step of a run: send the next item, or read item seq as sent, with
// one word changed (word < 0: none) and the receiver's check flagging it.
struct Step {
    char op;            // 'S' send, 'R' read
    uint32_t seq = 0;   // R: the item read
    int word = -1;      // the word changed, as sent (S) or as read (R)
    uint32_t value = 0; // its value
    bool flagged = false;
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    uint64_t lost, notReceived, duplicated, outOfOrder, wordsInError, bitsInError;
};

Step S(int word = -1, uint32_t value = 0) { return Step{'S', 0, word, value, false}; }
Step R(uint32_t seq, int word = -1, uint32_t value = 0, bool flagged = false)
{
    return Step{'R', seq, word, value, flagged};
}

// Sends items 0 to n - 1, then reads each of reads as sent.
std::vector<Step> SendThenRead(uint32_t n, const std::vector<uint32_t>& reads)
{
    std::vector<Step> v(n, S());
    for (uint32_t r : reads)
        v.push_back(R(r));
    return v;
}

// A packet as sent: the block and 36 zero words.
std::vector<uint32_t> Packet(uint32_t seq)
{
    std::vector<uint32_t> w(100, 0);
    FillBlock(w.data(), kPkgHeader, seq, kPkgPatternWords);
    return w;
}

LinkChecker RunSteps(const std::vector<Step>& steps)
{
    LinkChecker c;
    c.Setup(true, "PKG_OUT0", nullptr, nullptr);
    uint32_t sent = 0;
    for (const Step& s : steps) {
        std::vector<uint32_t> w = Packet(s.op == 'S' ? sent++ : s.seq);
        if (s.word >= 0)
            w[static_cast<size_t>(s.word)] = s.value;
        if (s.op == 'S')
            c.Sent(w.data(), w.size(), 1, 0);
        else
            c.Received(w.data(), w.size(), s.flagged ? uint64_t{1} << s.word : 0, 2, 0);
    }
    c.Finish();
    return c;
}

TEST(LinkChecker, MatchesEachItemReadToTheItemSent)
{
    const Case cases[] = {
        {"clean, the last in flight", {S(), S(), R(0), S(), R(1)}, 0, 1, 0, 0, 0, 0},
        {"a lost item", SendThenRead(3, {0, 2}), 1, 0, 0, 0, 0, 0},
        // Items 8 and 9 differ in word 1 alone.
        {"a lost item like the next", SendThenRead(11, {0, 1, 2, 3, 4, 5, 6, 7, 9, 10}), 1, 0, 0, 0, 0, 0},
        {"the last item sent lost", SendThenRead(3, {0, 1}), 0, 1, 0, 0, 0, 0},
        {"items 2 to 4 lost", SendThenRead(6, {0, 1, 5}), 3, 0, 0, 0, 0, 0},
        {"word 1 into the next number sent",
         [] {
             std::vector<Step> v = SendThenRead(11, {0, 1, 2, 3, 4, 5, 6, 7});
             v.push_back(R(8, 1, 9));
             v.push_back(R(9));
             v.push_back(R(10));
             return v;
         }(),
         0, 0, 0, 0, 1, 1},
        {"word 1 into a number read already",
         [] {
             std::vector<Step> v = SendThenRead(10, {0, 1, 2, 3, 4, 5, 6, 7, 8});
             v.push_back(R(9, 1, 8));
             return v;
         }(),
         0, 0, 0, 0, 1, 1},
        {"an item late", SendThenRead(4, {0, 2, 1, 3}), 0, 0, 0, 1, 0, 0},
        {"an item read again", SendThenRead(2, {0, 1, 1}), 0, 0, 1, 0, 0, 0},
        {"a burst", {S(), S(), R(0), R(1, 70, 0xF)}, 0, 0, 0, 0, 1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qvtrace::LinkFigures f = RunSteps(c.steps).Figures();
        EXPECT_EQ(f.lost, c.lost);
        EXPECT_EQ(f.notReceived, c.notReceived);
        EXPECT_EQ(f.duplicated, c.duplicated);
        EXPECT_EQ(f.outOfOrder, c.outOfOrder);
        EXPECT_EQ(f.wordsInError, c.wordsInError);
        EXPECT_EQ(f.bitsInError, c.bitsInError);
        EXPECT_EQ(f.received, f.matched + f.duplicated);
        EXPECT_EQ(f.matched + f.lost + f.notReceived, f.sent);
        EXPECT_EQ(f.sentWordsInError, 0u);
    }
}

// An error the keys inject is the sender's, counted apart; read and found
// by the receiver's check it is found, read and not found it is not, lost
// it is lost. A word sent off the pattern elsewhere is a sender fault.
TEST(LinkChecker, TellsTheSendersErrorsFromTheLinks)
{
    struct Fate {
        const char* name;
        std::vector<Step> steps;
        InjectedFate fate;
    };
    const Fate fates[] = {
        {"found", {S(kPkgInjectWord, kPkgInjectValue), R(0, kPkgInjectWord, kPkgInjectValue, true)},
         InjectedFate::Found},
        {"not found", {S(kPkgInjectWord, kPkgInjectValue), R(0, kPkgInjectWord, kPkgInjectValue, false)},
         InjectedFate::NotFound},
        {"lost", {S(kPkgInjectWord, kPkgInjectValue), S(), R(1)}, InjectedFate::Lost},
        {"not received", {S(), S(kPkgInjectWord, kPkgInjectValue), R(0)}, InjectedFate::NotReceived},
    };
    for (const Fate& c : fates) {
        SCOPED_TRACE(c.name);
        const qvtrace::LinkFigures f = RunSteps(c.steps).Figures();
        ASSERT_EQ(f.injectedErrors.size(), 1u);
        EXPECT_EQ(f.injectedErrors[0].fate, c.fate);
        EXPECT_EQ(f.injectedNotFound, c.fate == InjectedFate::NotFound ? 1u : 0u);
        EXPECT_EQ(f.injected, 1u);
        EXPECT_EQ(f.sentWordsInError, 1u);
        EXPECT_EQ(f.wordsInError, 0u); // the link carried it as sent
    }
    const qvtrace::LinkFigures f = RunSteps({S(7, 0x12345678), R(0, 7, 0x12345678, true)}).Figures();
    EXPECT_EQ(f.sentWordsInError, 1u);
    EXPECT_EQ(f.injected, 0u);
    EXPECT_TRUE(f.injectedErrors.empty());
    EXPECT_EQ(f.wordsInError, 0u);
}

} // namespace

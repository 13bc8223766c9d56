// The fault keys of the board file, the ledger and determinism.
#include "simtest.h"
#include "recording/recfile.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace simtest;

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The calls of a recording file, each as a whole line: what two runs must
// share, the header's time of its making aside.
std::vector<std::string> CallsOf(const std::string& path)
{
    sim::rec::FileReader r;
    std::string why;
    std::vector<std::string> calls;
    if (!r.Open(path.c_str(), &why))
        return {why};
    while (r.Next() == 1)
        calls.push_back(sim::rec::FormatLine(r.Current()));
    return calls;
}

// Sends `packets` packets of 100 words from channel 0 to channel 1 and
// collects what arrives; returns the sequence numbers received.
std::vector<uint32_t> Traffic(const Dev& d, int packets, std::vector<std::vector<uint32_t>>* got)
{
    std::vector<uint32_t> seqs;
    for (int i = 0; i < packets; i++) {
        if (!d.Send(kX0, Block(static_cast<uint32_t>(i), 100)))
            break;
        std::vector<uint32_t> w;
        if (d.Recv(kX1, &w)) {
            seqs.push_back(w[1]);
            if (got)
                got->push_back(w);
        }
    }
    return seqs;
}

// The board of desc with both links up, then Traffic.
std::vector<uint32_t> TrafficOn(const sim::BoardDesc& desc, Dev* d, int packets,
                                std::vector<std::vector<uint32_t>>* got)
{
    sim::Reset(desc);
    d->Open();
    BothLinksUp(*d, kX0, *d, kX1);
    return Traffic(*d, packets, got);
}

// Compares what arrived (packets of 100 words with the sequence numbers
// seqs) with what was sent, word by word, against the ledger's record of
// every corrupted word; returns the words that differ.
size_t ExpectCorruptWords(const std::vector<std::vector<uint32_t>>& got,
                          const std::vector<uint32_t>& seqs, const std::vector<sim::CorruptWord>& words)
{
    size_t corrupt = 0;
    for (size_t i = 0; i < got.size(); i++) {
        std::vector<uint32_t> sent = Block(seqs[i], 100);
        for (uint32_t j = 0; j < 100; j++) {
            if (got[i][j] == sent[j])
                continue;
            if (corrupt >= words.size()) {
                ADD_FAILURE() << "packet " << seqs[i] << " word " << j << " differs, the ledger has no more";
                return corrupt;
            }
            const sim::CorruptWord& cw = words[corrupt++];
            EXPECT_EQ(cw.seq, seqs[i]);
            EXPECT_EQ(cw.index, j);
            EXPECT_EQ(cw.sent, sent[j]);
            EXPECT_EQ(cw.received, got[i][j]);
            uint32_t diff = cw.sent ^ cw.received;
            EXPECT_TRUE(diff && !(diff & (diff - 1))) << "one bit flipped";
        }
    }
    EXPECT_EQ(corrupt, words.size());
    return corrupt;
}

struct FaultKeyCase {
    const char* name;
    uint64_t linkDropAfter, corruptEvery, loseEvery;
    int packets;
    std::vector<uint32_t> seqs; // sequence numbers that arrive (as sent, uncorrupted)
    uint64_t lost, corrupted;
    bool dark;
};

const FaultKeyCase kFaultKeys[] = {
    {"none", 0, 0, 0, 5, {0, 1, 2, 3, 4}, 0, 0, false},
    {"lose every third", 0, 0, 3, 7, {0, 1, 3, 4, 6}, 2, 0, false},
    {"corrupt every 150th word", 0, 150, 0, 4, {0, 1, 2, 3}, 0, 2, false},
    {"dark after three", 3, 0, 0, 6, {0, 1, 2}, 0, 0, true},
};

class FaultKey : public ::testing::TestWithParam<FaultKeyCase> {};

TEST_P(FaultKey, DoesWhatTheKeySays)
{
    const FaultKeyCase& c = GetParam();
    sim::BoardDesc desc;
    desc.linkDropAfter = c.linkDropAfter;
    desc.corruptEvery = c.corruptEvery;
    desc.loseEvery = c.loseEvery;
    Dev d;
    std::vector<std::vector<uint32_t>> got;
    std::vector<uint32_t> seqs = TrafficOn(desc, &d, c.packets, &got);
    sim::Ledger l = sim::GetLedger();
    EXPECT_EQ(l.pkg[0].lost, c.lost);
    EXPECT_EQ(l.pkg[0].corrupted, c.corrupted);
    EXPECT_EQ(l.pkg[0].delivered, got.size());
    EXPECT_EQ(l.pkg[0].sent, l.pkg[0].delivered + l.pkg[0].lost);
    EXPECT_EQ(l.dark, c.dark);
    ASSERT_EQ(got.size(), c.seqs.size());
    size_t corrupt = ExpectCorruptWords(got, c.seqs, l.pkg[0].words);
    EXPECT_EQ(d.Ri(kX1, 0x216), corrupt);
    EXPECT_EQ(c.corruptEvery ? 400 / c.corruptEvery : 0, corrupt);
    if (c.dark) {
        EXPECT_EQ(d.Rd(kX0, 0) & 0x8402, 0u); // unlocked, disconnected, cannot send
        EXPECT_EQ(d.Rd(kX1, 0) & 0x8400, 0u);
        EXPECT_GT(l.darkAtNs, 0u);
        EXPECT_EQ(LinkUp(d, kX0), -1); // no light any more
    } else {
        EXPECT_TRUE(d.Rd(kX0, 0) & 0x400);
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, FaultKey, ::testing::ValuesIn(kFaultKeys), CaseName<FaultKeyCase>);

// corrupt_rate and lose_rate: what the ledger counts lies within about four
// standard deviations of the rate (exact at 1), every corrupted word is in
// the ledger, and lost packets fall anywhere, not every Nth.
struct FaultRateCase {
    const char* name;
    double corruptRate, loseRate;
    int packets;
    uint64_t lostLow, lostHigh;   // packets the ledger counts lost
    size_t wordsLow, wordsHigh;   // words it counts corrupted
};

const FaultRateCase kFaultRates[] = {
    {"every word", 1, 0, 3, 0, 0, 300, 300},
    {"every packet", 0, 1, 5, 5, 5, 0, 0},
    {"a word in a thousand", 1e-3, 0, 300, 0, 0, 15, 50},
    {"a quarter of the packets", 0, 0.25, 400, 60, 140, 0, 0},
};

class FaultRate : public ::testing::TestWithParam<FaultRateCase> {};

TEST_P(FaultRate, StrikesAtItsRate)
{
    const FaultRateCase& c = GetParam();
    sim::BoardDesc desc;
    desc.corruptRate = c.corruptRate;
    desc.loseRate = c.loseRate;
    Dev d;
    std::vector<std::vector<uint32_t>> got;
    TrafficOn(desc, &d, c.packets, &got);
    sim::Ledger l = sim::GetLedger();
    EXPECT_EQ(l.pkg[0].sent, static_cast<uint64_t>(c.packets));
    EXPECT_EQ(l.pkg[0].delivered, got.size());
    EXPECT_EQ(l.pkg[0].sent, l.pkg[0].delivered + l.pkg[0].lost);
    EXPECT_GE(l.pkg[0].lost, c.lostLow);
    EXPECT_LE(l.pkg[0].lost, c.lostHigh);
    EXPECT_GE(l.pkg[0].words.size(), c.wordsLow);
    EXPECT_LE(l.pkg[0].words.size(), c.wordsHigh);
    std::vector<uint32_t> seqs;
    for (size_t i = 0; i < got.size(); i++) // with losses nothing is corrupted: index 1 holds
        seqs.push_back(c.loseRate > 0 ? got[i][1] : static_cast<uint32_t>(i));
    EXPECT_EQ(d.Ri(kX1, 0x216), ExpectCorruptWords(got, seqs, l.pkg[0].words));
    if (c.loseRate > 0 && c.loseRate < 1) {
        std::vector<uint32_t> gaps; // between the sequence numbers of lost packets
        uint32_t next = 0, lastLost = 0;
        for (uint32_t s : seqs) {
            for (; next < s; next++) {
                gaps.push_back(next - lastLost);
                lastLost = next;
            }
            next = s + 1;
        }
        ASSERT_GT(gaps.size(), 2u);
        EXPECT_NE(std::count(gaps.begin() + 1, gaps.end(), gaps[1]),
                  static_cast<std::ptrdiff_t>(gaps.size() - 1))
            << "packets lost at a fixed period";
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, FaultRate, ::testing::ValuesIn(kFaultRates), CaseName<FaultRateCase>);

// The same seed gives the same faults; another seed others.
TEST(FaultRate, FollowsTheSeed)
{
    auto run = [](uint32_t seed) {
        sim::BoardDesc desc;
        desc.corruptRate = 0.01;
        desc.loseRate = 0.1;
        desc.seed = seed;
        Dev d;
        std::vector<std::vector<uint32_t>> got;
        TrafficOn(desc, &d, 100, &got);
        return got;
    };
    std::vector<std::vector<uint32_t>> a = run(7);
    EXPECT_EQ(a, run(7));
    EXPECT_NE(a, run(8));
}

TEST(Ledger, FileListsWhatCrossedTheFibre)
{
    sim::BoardDesc desc;
    desc.corruptEvery = 150;
    sim::Reset(desc);
    Dev d;
    d.Open();
    BothLinksUp(d, kX0, d, kX1);
    Traffic(d, 2, nullptr);
    ASSERT_TRUE(d.Send(kX1, Block(9, 4)));
    sim::Step(1000); // its time on the fibre
    std::string path = TempPath("boardsim_ledger_test.txt");
    sim::WriteLedger(path.c_str());
    sim::Ledger l = sim::GetLedger();
    ASSERT_EQ(l.pkg[0].words.size(), 1u);
    char corrupt[128];
    std::snprintf(corrupt, sizeof corrupt,
                  "corrupt channel=0 kind=packet seq=1 word=49 sent=0x00010031 received=0x%08x\n",
                  l.pkg[0].words[0].received);
    std::string want = std::string("stream channel=0 kind=packet sent=2 delivered=2 lost=0 corrupted=1\n"
                                   "stream channel=0 kind=block sent=0 delivered=0 lost=0 corrupted=0\n"
                                   "stream channel=1 kind=packet sent=1 delivered=1 lost=0 corrupted=0\n"
                                   "stream channel=1 kind=block sent=0 delivered=0 lost=0 corrupted=0\n") +
                       corrupt + "dark never\n";
    EXPECT_EQ(ReadFile(path), want);
    std::remove(path.c_str());
}

// A scenario touching links, packets, blocks and faults.
std::vector<sim::Access> Scenario(uint32_t seed, std::string* traceFile)
{
    sim::BoardDesc desc;
    desc.corruptEvery = 37;
    desc.loseEvery = 5;
    desc.seed = seed;
    if (traceFile)
        desc.trace = *traceFile;
    sim::Reset(desc);
    sim::TraceOn(true);
    Dev d;
    d.Open();
    BothLinksUp(d, kX0, d, kX1);
    Traffic(d, 12, nullptr);
    OneBlockIn in;
    d.StartOneBlockIn(&in, "STREAM1", kIn1);
    const int32_t s = in.handle;
    d.Start(kIn1);
    d.Start(kOut0);
    std::vector<uint32_t> tx = Block(3, 32);
    RegRequest q{kOut0, 1, 0, tx.data(), 128};
    VOK_ctrl(d.reg, 0, REG_WRITE_DIR_BLOCK, &q);
    VokStreamWait w{3};
    VOK_ctrl(s, 0, STREAM_WAIT_END, &w);
    std::vector<sim::Access> t = sim::Trace();
    sim::Reset(); // closes the trace file
    return t;
}

bool SameAccess(const sim::Access& a, const sim::Access& b)
{
    return a.timeNs == b.timeNs && a.fn == b.fn && a.code == b.code && a.trd == b.trd &&
           a.reg == b.reg && a.val == b.val && a.result == b.result && a.handle == b.handle &&
           a.bad == b.bad;
}

TEST(Determinism, TwoFreeRunsGiveIdenticalTraces)
{
    std::string f1 = TempPath("boardsim_trace1.txt"), f2 = TempPath("boardsim_trace2.txt");
    std::vector<sim::Access> a = Scenario(42, &f1);
    std::vector<sim::Access> b = Scenario(42, &f2);
    ASSERT_EQ(a.size(), b.size());
    ASSERT_GT(a.size(), 1000u);
    for (size_t i = 0; i < a.size(); i++)
        ASSERT_TRUE(SameAccess(a[i], b[i])) << i;
    EXPECT_EQ(CallsOf(f1), CallsOf(f2));
    // One recorded call per call, at the call's time.
    sim::rec::FileReader r;
    std::string why;
    ASSERT_TRUE(r.Open(f1.c_str(), &why)) << why;
    size_t calls = 0;
    bool seen = false;
    for (; r.Next() == 1; calls++) {
        ASSERT_LT(calls, a.size());
        EXPECT_EQ(r.Current().timeNs, a[calls].timeNs);
        seen = seen || sim::rec::FormatLine(r.Current()).find(
                           " VOK_ctrl code=0x900 n=0 h=4096 trd=3 reg=0x0 in= wr= result=0 out=") != std::string::npos;
    }
    EXPECT_EQ(r.Why(), "");
    EXPECT_EQ(calls, a.size());
    EXPECT_TRUE(seen);
    std::remove(f1.c_str());
    std::remove(f2.c_str());
}

} // namespace

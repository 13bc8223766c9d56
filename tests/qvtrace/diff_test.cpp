// qvtrace diff of a recorded run against the same calls written anew and
// against a part of them: the same calls agree whatever their form, and a
// recording that stops early differs where it stops, either way round.
#include "recording/recfile.h"
#include "recording/recline.h"
#include "tools/qvtrace/diff.h"

#include <gtest/gtest.h>

#include <cstdio>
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

} // namespace

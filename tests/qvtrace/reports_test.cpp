// qvtrace report of several files, read side by side: the reports, the error
// lines and the words in error are those of the files reported one after the
// other, in the order given.
#include "recording/recfile.h"
#include "recording/recline.h"
#include "tools/qvtrace/output.h"
#include "tools/qvtrace/report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// What f holds, from its start.
std::string Contents(FILE* f)
{
    std::string s;
    std::rewind(f);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        s.append(buf, n);
    return s;
}

TEST(Reports, SideBySideAreTheReportsOneAfterTheOther)
{
    // A second run: the first two thirds of the recorded one, as whole lines.
    const std::string part = testing::TempDir() + "qv_reports_" + std::to_string(getpid()) + ".txt";
    {
        sim::rec::FileReader r;
        std::string why;
        ASSERT_TRUE(r.Open(QV_TEST_RECORDING, &why)) << why;
        std::vector<std::string> calls;
        while (r.Next() == 1)
            calls.push_back(sim::rec::FormatLine(r.Current()));
        std::ofstream f(part, std::ios::binary | std::ios::trunc);
        for (size_t i = 0; i < calls.size() * 2 / 3; i++)
            f << calls[i] << '\n';
    }
    const std::vector<std::string> files = {QV_TEST_RECORDING, part, testing::TempDir() + "qv_reports_none.txt",
                                            QV_TEST_RECORDING, part};

    std::vector<qvtrace::Report> one(files.size());
    std::vector<std::string> oneWhy(files.size());
    FILE* oneCsv = std::tmpfile();
    ASSERT_NE(oneCsv, nullptr);
    for (size_t i = 0; i < files.size(); i++)
        if (qvtrace::BuildReport(files[i], false, &one[i], &oneWhy[i], oneCsv))
            oneWhy[i].clear();

    std::vector<qvtrace::Report> all;
    std::vector<std::string> why;
    const std::string csvPath = part + ".csv";
    FILE* csv = std::fopen(csvPath.c_str(), "w+b");
    ASSERT_NE(csv, nullptr);
    EXPECT_TRUE(qvtrace::BuildReports(files, &all, &why, csv, csvPath));

    EXPECT_EQ(why, oneWhy);
    EXPECT_NE(why[2], "");
    EXPECT_EQ(qvtrace::JsonReport(all), qvtrace::JsonReport(one));
    EXPECT_EQ(qvtrace::TextReport(all), qvtrace::TextReport(one));
    const std::string words = Contents(csv);
    EXPECT_EQ(words, Contents(oneCsv));
    EXPECT_GT(words.size(), 0u);
    EXPECT_NE(all[0].calls, all[1].calls);
    std::fclose(csv);
    std::fclose(oneCsv);
    std::remove(csvPath.c_str());
    std::remove(part.c_str());
    // The words gathered beside the file are gone.
    for (size_t i = 0; i < files.size(); i++)
        EXPECT_FALSE(std::filesystem::exists(csvPath + "." + std::to_string(i) + ".part"));
}

} // namespace

// The report so far (ReportMaker::Snapshot), as qvtrace watch makes it once
// a second: taken between pieces of a recording it leaves the report the
// maker finishes as it would be without it, a snapshot of a run still going
// is running (neither interrupted nor cut), and one after the program's end
// is the whole report.
#include "tools/qvtrace/output.h"
#include "tools/qvtrace/report.h"
#include "tools/qvtrace/source.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qvtrace::Report;

std::string Json(const Report& r) { return qvtrace::JsonReport(std::vector<Report>{r}); }

TEST(ReportSoFar, SnapshotsBetweenPiecesLeaveTheFinalReportAsReportMakesIt)
{
    Report whole;
    std::string err;
    ASSERT_TRUE(qvtrace::BuildReport(QV_TEST_RECORDING, false, &whole, &err)) << err;
    ASSERT_FALSE(whole.interrupted);

    qvtrace::Source src;
    ASSERT_TRUE(src.Open(QV_TEST_RECORDING, false)) << src.Error();
    Report r;
    qvtrace::ReportMaker m(&r, QV_TEST_RECORDING);
    Report so;
    uint64_t calls = 0;
    int running = 0;
    for (;;) {
        ASSERT_TRUE(m.Read(&src, &err, 3000)) << err;
        m.Snapshot(&so);
        EXPECT_FALSE(so.interrupted) << "a run still going is not interrupted";
        EXPECT_FALSE(so.cut);
        if (so.running) {
            running++;
            EXPECT_NE(so.calls, whole.calls);
        }
        if (so.calls == calls)
            break; // nothing more: the recording's end
        calls = so.calls;
    }
    EXPECT_GT(running, 2) << "the run went on across several pieces";
    EXPECT_FALSE(so.running) << "the program ended the run";
    EXPECT_EQ(Json(so), Json(whole));
    m.Finish();
    EXPECT_EQ(Json(r), Json(whole));
}

} // namespace

// The bit error ratio's confidence bound against known values: the 95 %
// upper bound of a Poisson mean with k seen is -ln(0.05) for k = 0, and the
// chi-square quantile chi2(0.95, 2k + 2) / 2 otherwise (tables give 4.744
// for k = 1 and 16.962 for k = 10).
#include "tools/qvtrace/ber.h"
#include "tools/qvtrace/output.h"
#include "tools/qvtrace/report.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct BoundCase {
    uint64_t errors;
    double bits;
    double upper; // the ratio's bound
};

TEST(Ber, UpperBoundMatchesTheTables)
{
    const BoundCase cases[] = {
        {0, 1e9, 2.995732273553991e-9},
        {0, 1e12, 2.995732273553991e-12},
        {1, 1e9, 4.743864518390578e-9},
        {10, 1e9, 16.9622192357219e-9},
        {100, 1e12, 118.07927278e-12}, // by the Poisson sum itself
    };
    for (const BoundCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.errors << " errors in " << c.bits << " bits");
        const double got = qvtrace::RatioUpper(c.errors, static_cast<uint64_t>(c.bits));
        EXPECT_NEAR(got / c.upper, 1.0, 1e-4);
    }
}

TEST(Ber, LargeCountsFollowTheNormalLimit)
{
    // Far past a million errors the bound is the count plus 1.645 of its
    // standard deviations, near enough.
    const double k = 4e6;
    const double got = qvtrace::PoissonUpper(static_cast<uint64_t>(k));
    EXPECT_NEAR(got, k + 1.6449 * std::sqrt(k) + 1.0, 5.0);
    // And the bound is continuous across the change of method.
    EXPECT_NEAR(qvtrace::PoissonUpper(1000000) / qvtrace::PoissonUpper(1000001), 1.0, 1e-5);
}

TEST(Ber, TheTargetShownOrTheRunStillNeeded)
{
    struct Case {
        const char* what;
        uint64_t errors, bits;
        double seconds, target;
        qvtrace::Shown shown;
        double more; // the seconds more, where kMore
    };
    const Case cases[] = {
        // 1e9 bits error free in 1 s: 2.9957e12 bits are needed in all, so
        // 2994.7 s more at 1e9 bits a second.
        {"error free, more run needed", 0, 1000000000u, 1.0, 1e-12, qvtrace::Shown::kMore, 2994.732},
        {"the same against 1e-9", 0, 1000000000u, 1.0, 1e-9, qvtrace::Shown::kMore, 1.996},
        {"shown already", 0, 4000000000000u, 10.0, 1e-12, qvtrace::Shown::kShown, 0},
        {"errors below the target", 1, 1000000000000u, 10.0, 1e-9, qvtrace::Shown::kShown, 0},
        {"errors above the target", 5, 1000000000u, 1.0, 1e-12, qvtrace::Shown::kAbove, 0},
        {"no bit compared", 0, 0, 1.0, 1e-12, qvtrace::Shown::kNoRate, 0},
        {"no time to go by", 0, 1000, 0.0, 1e-12, qvtrace::Shown::kNoRate, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const qvtrace::TargetShow t = qvtrace::ShowTarget(c.errors, c.bits, c.seconds, c.target);
        EXPECT_EQ(t.shown, c.shown);
        EXPECT_NEAR(t.seconds, c.more, 0.01);
    }
}

TEST(Ber, AboutForPeople)
{
    EXPECT_EQ(qvtrace::About(2.566e5), "about 71 h");
    EXPECT_EQ(qvtrace::About(7200), "about 2 h");
    EXPECT_EQ(qvtrace::About(7199), "about 120 min");
    EXPECT_EQ(qvtrace::About(720), "about 12 min");
    EXPECT_EQ(qvtrace::About(119.2), "about 120 s");
    EXPECT_EQ(qvtrace::About(0.2), "about 1 s");
}

TEST(Ber, SciIsTheSameEverywhere)
{
    EXPECT_EQ(qvtrace::Sci(0), "0");
    EXPECT_EQ(qvtrace::Sci(2.995732273553991e-12), "2.996e-12");
    EXPECT_EQ(qvtrace::Sci(9.99996e-7), "1.000e-06");
    EXPECT_EQ(qvtrace::Sci(123456.0), "1.235e+05");
    EXPECT_EQ(qvtrace::Sci(1.0), "1.000e+00");
}

} // namespace

// The bit error ratio of a run and how sure it is: the upper bound of a
// one-sided confidence interval on the ratio, with the errors counted as a
// Poisson variable (the bits are many and an error is rare).
#pragma once

#include <cstdint>

namespace qvtrace {

constexpr double kConfidence = 0.95;
constexpr double kTargetRatio = 1e-12;

// The regularized upper incomplete gamma function Q(a, x), a > 0, x >= 0.
double GammaQ(double a, double x);

// The upper bound, at confidence conf, of the mean of a Poisson variable of
// which k were seen: the mean m with P(X <= k; m) = 1 - conf. With k = 0 it
// is -ln(1 - conf), about 3.0 at 95 %.
double PoissonUpper(uint64_t k, double conf = kConfidence);

// The ratio's upper bound: PoissonUpper(errors) / bits (0 bits: 1).
double RatioUpper(uint64_t errors, uint64_t bits, double conf = kConfidence);

// Bits that a run with these errors needs in all, going on with no further
// error, for the bound to fall below target.
double BitsToShow(uint64_t errors, double target = kTargetRatio, double conf = kConfidence);

// Whether a run shows a ratio below a target at 95 %.
enum class Shown {
    kShown,  // the bound is below the target
    kMore,   // it would be after more run at the run's own rate, with no further error
    kAbove,  // the ratio seen is above the target: more run shows nothing of worth
    kNoRate, // no bit compared, or no time: no rate to go by
};
struct TargetShow {
    Shown shown = Shown::kNoRate;
    double seconds = 0;  // kMore: the seconds more
};
// errors in bits compared over a run of seconds, against target.
TargetShow ShowTarget(uint64_t errors, uint64_t bits, double seconds, double target);

} // namespace qvtrace

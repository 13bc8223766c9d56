// The bit error ratio's confidence bound (ber.h).
//
// Q(a, x) by its series below a + 1 and by its continued fraction above, as
// the textbooks give them; the bound is found by bisection on the mean,
// since Q(k + 1, m) = P(X <= k; m) falls with m. Past a million errors the
// Wilson-Hilferty form of the chi-square quantile serves (its error there is
// far below the count's own).
#include "tools/qvtrace/ber.h"

#include <cmath>
#include <mutex>
#include <numbers>

namespace qvtrace {

namespace {

constexpr int kMaxTerms = 100000;
constexpr double kEps = 1e-15;

// lgamma writes the sign of its result into the global signgam: the reports
// of several files are made on threads of their own, so one at a time.
double LogGamma(double a)
{
    static std::mutex one;
    const std::lock_guard<std::mutex> hold(one);
    return std::lgamma(a);
}

double SeriesP(double a, double x)
{
    double term = 1.0 / a;
    double sum = term;
    for (int n = 1; n < kMaxTerms; n++) {
        term *= x / (a + n);
        sum += term;
        if (term < sum * kEps)
            break;
    }
    return sum * std::exp(-x + a * std::log(x) - LogGamma(a));
}

double FractionQ(double a, double x)
{
    const double tiny = 1e-300;
    double b = x + 1.0 - a;
    double c = 1.0 / tiny;
    double d = 1.0 / b;
    double h = d;
    for (int i = 1; i < kMaxTerms; i++) {
        const double an = -i * (i - a);
        b += 2.0;
        d = an * d + b;
        if (std::fabs(d) < tiny)
            d = tiny;
        c = b + an / c;
        if (std::fabs(c) < tiny)
            c = tiny;
        d = 1.0 / d;
        const double del = d * c;
        h *= del;
        if (std::fabs(del - 1.0) < kEps)
            break;
    }
    return std::exp(-x + a * std::log(x) - LogGamma(a)) * h;
}

// The standard normal quantile of p, by bisection on the distribution
// function.
double NormalQuantile(double p)
{
    double lo = -10.0, hi = 10.0;
    for (int i = 0; i < 100; i++) {
        const double mid = (lo + hi) / 2.0;
        if (0.5 * std::erfc(-mid / std::numbers::sqrt2) < p)
            lo = mid;
        else
            hi = mid;
    }
    return (lo + hi) / 2.0;
}

} // namespace

double GammaQ(double a, double x)
{
    if (x <= 0.0)
        return 1.0;
    if (x < a + 1.0)
        return 1.0 - SeriesP(a, x);
    return FractionQ(a, x);
}

double PoissonUpper(uint64_t k, double conf)
{
    const double alpha = 1.0 - conf;
    if (k == 0)
        return -std::log(alpha);
    const double a = static_cast<double>(k) + 1.0;
    if (k > 1000000) {
        const double z = NormalQuantile(conf);
        const double t = 1.0 - 1.0 / (9.0 * a) + z / (3.0 * std::sqrt(a));
        return a * t * t * t;
    }
    double lo = static_cast<double>(k);
    double hi = a + 10.0 * std::sqrt(a) + 10.0;
    while (GammaQ(a, hi) > alpha)
        hi *= 2.0;
    for (int i = 0; i < 200 && hi - lo > 1e-12 * hi; i++) {
        const double mid = (lo + hi) / 2.0;
        if (GammaQ(a, mid) > alpha)
            lo = mid;
        else
            hi = mid;
    }
    return (lo + hi) / 2.0;
}

double RatioUpper(uint64_t errors, uint64_t bits, double conf)
{
    if (bits == 0)
        return 1.0;
    return PoissonUpper(errors, conf) / static_cast<double>(bits);
}

double BitsToShow(uint64_t errors, double target, double conf)
{
    return PoissonUpper(errors, conf) / target;
}

TargetShow ShowTarget(uint64_t errors, uint64_t bits, double seconds, double target)
{
    TargetShow t;
    if (bits == 0)
        return t;
    const double b = static_cast<double>(bits);
    if (static_cast<double>(errors) / b > target) {
        t.shown = Shown::kAbove;
        return t;
    }
    const double need = BitsToShow(errors, target) - b;
    if (need <= 0) {
        t.shown = Shown::kShown;
    } else if (seconds > 0) {
        t.shown = Shown::kMore;
        t.seconds = need / (b / seconds);
    }
    return t;
}

} // namespace qvtrace

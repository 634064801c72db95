#include "Analysis.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace analysis {

namespace {

constexpr double kDaysPerYear = 365.25;

// A segment whose times spread less than this (years squared per value, a
// standard deviation of about 30 s) has no slope to fit: its line is its mean.
constexpr long double kFlatTimeSpread = 1e-12L;

// Prefix sums of the values and times for segment costs in O(1). Times are
// taken in years about the middle of the series and values about their mean:
// with dates of about 45,000 days the sums of squares would otherwise lose
// most of their digits to cancellation. Long double keeps the rest.
class Sums {
public:
    Sums(std::span<const double> t, std::span<const double> y) : n_(y.size())
    {
        const double t0 = n_ ? (t.front() + t[n_ - 1]) / 2 : 0;
        long double mean = 0;
        for (double v : y)
            mean += v;
        const double y0 = n_ ? static_cast<double>(mean / static_cast<long double>(n_)) : 0;
        s_.assign(5 * (n_ + 1), 0.0L);
        for (std::size_t i = 0; i < n_; ++i) {
            const long double ti = (t[i] - t0) / kDaysPerYear, yi = y[i] - y0;
            long double *prev = &s_[5 * i], *next = &s_[5 * (i + 1)];
            next[0] = prev[0] + ti;
            next[1] = prev[1] + ti * ti;
            next[2] = prev[2] + yi;
            next[3] = prev[3] + yi * yi;
            next[4] = prev[4] + ti * yi;
        }
        inverse_.resize(n_ + 1, 0.0L);
        for (std::size_t m = 1; m <= n_; ++m)
            inverse_[m] = 1.0L / static_cast<long double>(m);
    }

    // Residual sum of squares of values [i, j) about their mean or their line.
    long double cost(std::size_t i, std::size_t j, Model model) const
    {
        const long double *a = &s_[5 * i], *b = &s_[5 * j];
        const long double inv = inverse_[j - i];
        const long double sy = b[2] - a[2];
        const long double syy = (b[3] - a[3]) - sy * sy * inv;
        if (model == Model::StepsOnly)
            return std::max(syy, 0.0L);
        const long double st = b[0] - a[0];
        const long double stt = (b[1] - a[1]) - st * st * inv;
        if (stt <= kFlatTimeSpread * static_cast<long double>(j - i))
            return std::max(syy, 0.0L);
        const long double sty = (b[4] - a[4]) - st * sy * inv;
        return std::max(syy - sty * sty / stt, 0.0L);
    }

private:
    std::size_t n_;
    std::vector<long double> s_;       // per index: t, t^2, y, y^2, t*y summed over [0, index)
    std::vector<long double> inverse_; // 1 / m
};

// Residual sum of squares of one segment computed directly, in two passes.
double segmentCost(std::span<const double> t, std::span<const double> y, Model model)
{
    const std::size_t m = y.size();
    if (m == 0)
        return 0;
    long double tMean = 0, yMean = 0;
    for (std::size_t k = 0; k < m; ++k) {
        tMean += t[k] / kDaysPerYear;
        yMean += y[k];
    }
    tMean /= m;
    yMean /= m;
    long double stt = 0, sty = 0, syy = 0;
    for (std::size_t k = 0; k < m; ++k) {
        const long double dt = t[k] / kDaysPerYear - tMean, dy = y[k] - yMean;
        stt += dt * dt;
        sty += dt * dy;
        syy += dy * dy;
    }
    if (model == Model::StepsOnly || stt <= kFlatTimeSpread * static_cast<long double>(m))
        return static_cast<double>(syy);
    const long double slope = sty / stt;
    long double rss = 0;
    for (std::size_t k = 0; k < m; ++k) {
        const long double r = y[k] - yMean - slope * (t[k] / kDaysPerYear - tMean);
        rss += r * r;
    }
    return static_cast<double>(rss);
}

} // namespace

Partition optimalPartition(std::span<const double> t, std::span<const double> y, Model model, double penalty,
                           std::size_t minSize)
{
    const std::size_t n = y.size();
    if (n == 0)
        return {};
    minSize = std::max<std::size_t>(minSize, 1);
    if (n < 2 * minSize)
        return {0};
    const Sums sums(t, y);
    const long double beta = penalty;
    // best[j]: least cost of values [0, j) in whole segments, one penalty per
    // segment beyond the first; start[j]: where its last segment starts. Every
    // j >= minSize is reachable by one segment, so no candidate needs a check.
    std::vector<long double> best(n + 1, std::numeric_limits<long double>::infinity());
    std::vector<std::size_t> start(n + 1, 0);
    best[0] = -beta;
    for (std::size_t j = minSize; j <= n; ++j) {
        long double least = best[0] + sums.cost(0, j, model);
        std::size_t arg = 0;
        for (std::size_t i = minSize; i + minSize <= j; ++i) {
            const long double c = best[i] + sums.cost(i, j, model);
            if (c < least) {
                least = c;
                arg = i;
            }
        }
        best[j] = least + beta;
        start[j] = arg;
    }
    Partition partition;
    for (std::size_t j = n; j > 0; j = start[j])
        partition.push_back(start[j]);
    std::reverse(partition.begin(), partition.end());
    return partition;
}

double partitionCost(std::span<const double> t, std::span<const double> y, Model model, double penalty,
                     const Partition &partition)
{
    double total = 0;
    for (std::size_t k = 0; k < partition.size(); ++k) {
        const std::size_t from = partition[k];
        const std::size_t to = k + 1 < partition.size() ? partition[k + 1] : y.size();
        total += segmentCost(t.subspan(from, to - from), y.subspan(from, to - from), model);
        if (k > 0)
            total += penalty;
    }
    return total;
}

Partition binarySegmentation(std::span<const double> t, std::span<const double> y, Model model, double penalty,
                             std::size_t minSize)
{
    const std::size_t n = y.size();
    if (n == 0)
        return {};
    minSize = std::max<std::size_t>(minSize, 1);
    const Sums sums(t, y);
    Partition partition{0};
    // Each stretch [from, to) is split at its best point when that lowers the
    // cost by more than the penalty; each split is final. O(n) per level.
    std::vector<std::pair<std::size_t, std::size_t>> pending{{0, n}};
    while (!pending.empty()) {
        const auto [from, to] = pending.back();
        pending.pop_back();
        if (to - from < 2 * minSize)
            continue;
        const long double whole = sums.cost(from, to, model);
        long double least = whole;
        std::size_t at = 0;
        for (std::size_t s = from + minSize; s + minSize <= to; ++s) {
            const long double c = sums.cost(from, s, model) + sums.cost(s, to, model);
            if (c < least) {
                least = c;
                at = s;
            }
        }
        if (at == 0 || whole - least <= static_cast<long double>(penalty))
            continue;
        partition.push_back(at);
        pending.push_back({from, at});
        pending.push_back({at, to});
    }
    std::sort(partition.begin(), partition.end());
    return partition;
}

double segmentPenalty(std::size_t n, double sigma, Model model, Sensitivity sensitivity)
{
    // Schwarz's criterion with the noise known: ln n per parameter a new
    // segment brings, in units of sigma^2. A step brings its place and a
    // level; with drift also a slope.
    const double parameters = model == Model::StepsOnly ? 2.0 : 3.0;
    const double factor = sensitivity == Sensitivity::Low ? 2.0 : sensitivity == Sensitivity::High ? 0.5 : 1.0;
    return factor * parameters * sigma * sigma * std::log(std::max<double>(static_cast<double>(n), 2.0));
}

} // namespace analysis

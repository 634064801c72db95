#include "Wander.h"
#include "Median.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace analysis {

namespace {

// A long change may lie this much beyond its lag (a pause in the readings).
constexpr double kLagSlackDays = 30;
// With a season, a segment too short for changes over a year gives them over
// at most this many days (or half its span): short enough that a season the
// fit missed (a swing of a few hundredths) moves them little.
constexpr double kShortLagDays = kDaysPerYear / 16;
// A segment gives long changes only when its lag spans this many of its
// values' usual spacing: shorter ones say nothing a short change does not.
constexpr double kLagMinSpacings = 8;
// Fewest changes of each kind the comparison rests on.
constexpr std::size_t kWanderMinChanges = 20;
// Squares of changes from one value to the next are correlated (each value
// takes part in two of them): their mean is known this much less well.
constexpr double kShortOverlap = 1.5;
// A segment spanning this many lags or more takes its long changes about
// its own slope (a drift that changes between segments is no wander); a
// shorter one about the common slope (its own would take in the wander).
constexpr double kOwnSlopeLags = 3;

struct Changes {
    std::vector<double> d, days;
};

// Sums of the squares of changes, of their fourth powers and of their times apart.
struct Sums {
    long double squares = 0, fourth = 0, days = 0;
    std::size_t count = 0;
    void add(double d, double apart)
    {
        const long double e2 = static_cast<long double>(d) * d;
        squares += e2, fourth += e2 * e2, days += apart, ++count;
    }
};

// Half the mean square of the changes, their mean time apart, and the
// squared standard error of the mean square's logarithm (from the squares'
// own scatter, times `overlap`).
struct MeanSquare {
    double variance = 0, logError2 = 0, days = 0;
};

MeanSquare meanSquare(const Sums &s, double overlap)
{
    MeanSquare out;
    if (s.count < 2)
        return out;
    const long double m = static_cast<long double>(s.count);
    const long double mean = s.squares / m, spread = std::max(0.0L, s.fourth / m - mean * mean);
    out.variance = static_cast<double>(mean / 2);
    out.days = static_cast<double>(s.days / m);
    out.logError2 = mean > 0 ? static_cast<double>(overlap * spread / (mean * mean) / m) : 0;
    return out;
}

} // namespace

Wander wanderOf(std::span<const double> t, std::span<const double> z, const Partition &partition, bool seasonal)
{
    Wander w;
    const std::size_t n = std::min(t.size(), z.size());
    Sums shortOnes;
    // The long changes of each segment, and whether they are already taken
    // about the segment's own slope.
    std::vector<Changes> longOnes;
    std::vector<char> own;
    std::vector<double> spacing, perDay;
    for (std::size_t k = 0; k < partition.size(); ++k) {
        const std::size_t from = partition[k], to = k + 1 < partition.size() ? partition[k + 1] : n;
        if (to <= from + 1 || to > n)
            continue;
        spacing.clear();
        for (std::size_t i = from; i + 1 < to; ++i) {
            shortOnes.add(z[i + 1] - z[i], t[i + 1] - t[i]);
            spacing.push_back(t[i + 1] - t[i]);
        }
        const double usual = medianOf(spacing);
        const double span = t[to - 1] - t[from];
        const double lag = !seasonal ? std::min(kWanderLagDays, span / 2)
                           : span >= 2 * kWanderLagDays ? kWanderLagDays
                                                                               : std::min(kShortLagDays, span / 2);
        if (!(lag >= kLagMinSpacings * usual))
            continue;
        Changes c;
        std::size_t j = from;
        for (std::size_t i = from; i < to; ++i) {
            while (j < to && t[j] < t[i] + lag)
                ++j;
            if (j == to)
                break;
            if (t[j] - t[i] <= lag + kLagSlackDays) {
                c.d.push_back(z[j] - z[i]);
                c.days.push_back(t[j] - t[i]);
            }
        }
        if (c.d.empty())
            continue;
        const bool ownSlope = span >= kOwnSlopeLags * lag;
        if (ownSlope) {
            perDay.clear();
            for (std::size_t q = 0; q < c.d.size(); ++q)
                perDay.push_back(c.d[q] / c.days[q]);
            const double slope = medianOf(perDay);
            for (std::size_t q = 0; q < c.d.size(); ++q)
                c.d[q] -= slope * c.days[q];
        }
        longOnes.push_back(std::move(c));
        own.push_back(ownSlope ? 1 : 0);
    }
    // A steady drift moves every long change by its slope: the others taken
    // about the median change per day, it is no wander.
    perDay.clear();
    for (std::size_t k = 0; k < longOnes.size(); ++k) {
        for (std::size_t q = 0; !own[k] && q < longOnes[k].d.size(); ++q)
            perDay.push_back(longOnes[k].d[q] / longOnes[k].days[q]);
    }
    const double slope = medianOf(perDay);
    Sums all;
    for (std::size_t k = 0; k < longOnes.size(); ++k) {
        for (std::size_t q = 0; q < longOnes[k].d.size(); ++q)
            all.add(longOnes[k].d[q] - (own[k] ? 0 : slope * longOnes[k].days[q]), longOnes[k].days[q]);
    }
    w.shortCount = shortOnes.count;
    w.longCount = all.count;
    if (w.shortCount < kWanderMinChanges || w.longCount < kWanderMinChanges)
        return w;
    const MeanSquare s = meanSquare(shortOnes, kShortOverlap), l = meanSquare(all, 1);
    w.shortVariance = s.variance, w.longVariance = l.variance;
    w.shortDays = s.days, w.longDays = l.days;
    if (!(s.variance > 0))
        return w;
    const double error = std::sqrt(s.logError2 + l.logError2);
    if (l.variance > s.variance && l.days > s.days && error > 0)
        w.score = std::log(l.variance / s.variance) / error;
    w.significant = w.score > kWanderSignificance;
    if (w.significant)
        w.rate = 2 * (l.variance - s.variance) / (l.days - s.days);
    return w;
}

double wanderPenalty(std::size_t n, double spanDays, double rate, Model model)
{
    if (!(rate > 0) || !(spanDays > 0))
        return 0;
    // Squares a walk leaves about a line (a mean), and what halving it gains.
    const double left = static_cast<double>(n) * rate * spanDays / (model == Model::StepsOnly ? 6.0 : 15.0);
    return kWanderPenaltyMargin * left / 2;
}

double wanderSlopeVariance(double rate, double spanDays)
{
    return rate > 0 && spanDays > 0 ? 6 * rate / (5 * spanDays) : 0;
}

} // namespace analysis

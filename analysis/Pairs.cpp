#include "Analysis.h"
#include "Median.h"

#include <algorithm>
#include <cmath>

namespace analysis {

std::vector<Pair> pairReadings(std::span<const Point> manual, std::span<const Point> automatic,
                               double automaticShiftMm, double windowDays)
{
    // The manual readings in date order (equal dates as given); the automatic
    // readings within the window of each are found by walking forward once,
    // and the interpolation looks at no others.
    std::vector<std::size_t> order;
    for (std::size_t k = 0; k < manual.size(); ++k) {
        if (std::isfinite(manual[k].date) && std::isfinite(manual[k].value))
            order.push_back(k);
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return manual[a].date < manual[b].date; });
    std::vector<Pair> pairs;
    pairs.reserve(order.size());
    std::size_t lo = 0, hi = 0;
    for (std::size_t k : order) {
        const Point &m = manual[k];
        while (lo < automatic.size() && automatic[lo].date < m.date - windowDays)
            ++lo;
        hi = std::max(hi, lo);
        while (hi < automatic.size() && automatic[hi].date <= m.date + windowDays)
            ++hi;
        const std::optional<double> plotted =
            interpolateAt(automatic.subspan(lo, hi - lo), m.date, windowDays, [](const Point &p) { return p.date; },
                          [](const Point &p) { return p.value; });
        if (!plotted)
            continue;
        // An overflow stays in the pair: the analysis leaves it out and counts it.
        const double value = *plotted - automaticShiftMm;
        pairs.push_back({m.date, m.value, value, value - m.value});
    }
    return pairs;
}

double noiseSigma(std::span<const double> values, double floorMm)
{
    // The changes from one value to the next, taken about 0 rather than their
    // own median: when they alternate in sign their median is one of the two
    // and their deviation from it nothing.
    std::vector<double> steps;
    bool havePrevious = false;
    double previous = 0;
    for (double v : values) {
        if (!std::isfinite(v))
            continue;
        if (havePrevious)
            steps.push_back(std::abs(v - previous));
        previous = v;
        havePrevious = true;
    }
    if (steps.size() < 2)
        return floorMm;
    const double sigma = kMadToSigma * medianOf(steps) / std::sqrt(2.0);
    return std::max(sigma, floorMm);
}

std::vector<bool> hampelOutliers(std::span<const double> values, std::size_t halfWindow, double nSigmas,
                                 double sigmaFloor, double limitFloor)
{
    const std::size_t n = values.size();
    std::vector<bool> outlier(n, false);
    std::vector<double> left, right, deviations, scratch;
    // The finite neighbours on one side, nearest first, and their median.
    auto side = [&](std::size_t i, int direction, std::vector<double> &out) {
        out.clear();
        for (std::size_t k = i; out.size() < halfWindow;) {
            if (direction < 0 ? k == 0 : k + 1 >= n)
                break;
            k = direction < 0 ? k - 1 : k + 1;
            if (std::isfinite(values[k]))
                out.push_back(values[k]);
        }
        scratch = out;
        return medianOf(scratch);
    };
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(values[i])) {
            outlier[i] = true;
            continue;
        }
        const double leftMedian = side(i, -1, left), rightMedian = side(i, +1, right);
        if (left.empty() && right.empty())
            continue;
        // Each side's scatter about its own median: a step between the two
        // sides widens neither.
        deviations.clear();
        for (double v : left)
            deviations.push_back(std::abs(v - leftMedian));
        for (double v : right)
            deviations.push_back(std::abs(v - rightMedian));
        const double deviation = std::max(kMadToSigma * medianOf(deviations), sigmaFloor);
        const double limit = std::max(nSigmas * deviation, limitFloor);
        const bool farLeft = left.empty() || std::abs(values[i] - leftMedian) > limit;
        const bool farRight = right.empty() || std::abs(values[i] - rightMedian) > limit;
        outlier[i] = farLeft && farRight;
    }
    return outlier;
}

} // namespace analysis

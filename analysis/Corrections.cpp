/*
 * Turns the fitted segments of an analysis into dated offsets in whole steps, and looks up and
 * applies the offset for a reading. Segments are taken in date order and each new correction
 * closes the one before it, so the list stays sorted by `from`, which the binary search in
 * correctionAt depends on.
 */
#include "Corrections.h"

#include "Median.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace analysis {

namespace {
// The step starting segment `segment`, when there is one.
const Step* stepStarting(const Analysis& result, std::size_t segment)
{
    const auto it = std::find_if(result.steps.begin(), result.steps.end(),
                                 [segment](const Step& s) { return s.segment == segment; });
    return it == result.steps.end() ? nullptr : &*it;
}
} // namespace

std::vector<Correction> segmentCorrections(const Analysis& result, double stepMm)
{
    std::vector<Correction> out;
    if (!(stepMm > 0) || !std::isfinite(stepMm))
        return out;
    const double inverse = 1.0 / stepMm;
    std::vector<double> differences;
    for (std::size_t i = 0; i < result.segments.size(); ++i) {
        const Segment& s = result.segments[i];
        differences.clear();
        for (std::size_t p = s.firstPair; p <= s.lastPair && p < result.pairs.size(); ++p)
            if (std::isfinite(result.pairs[p].difference))
                differences.push_back(-result.pairs[p].difference); // manual - automatic
        if (differences.empty())
            continue;
        const std::size_t pairs = differences.size();
        double steps = medianOf(differences) * inverse;
        // A ratio just under a half, such as 2.4999999999999996, becomes 2.5 here and then rounds
        // to 3 steps, not 2.
        steps = std::round(steps * 1e6) / 1e6; // 0.3 / 0.1 is 2.9999999999999996
        const double rounded = std::round(steps);
        // Such a count would not fit the int cast; the segment is skipped and its dates fall to
        // the neighbouring corrections.
        if (!std::isfinite(rounded) || std::fabs(rounded) > std::numeric_limits<int>::max())
            continue;
        Correction c;
        c.segment = i;
        c.count = static_cast<int>(rounded);
        c.offsetMm = rounded / inverse; // -3 / 10 is -0.3, where -3 * 0.1 is -0.30000000000000004
        c.pairs = pairs;
        c.from = s.firstDate;
        if (!out.empty()) {
            const Step* step = stepStarting(result, i);
            const double previousLast = result.segments[out.back().segment].lastDate;
            // Dating can put a step beyond the pairs beside it, so its date counts only between
            // them; otherwise last pair 100 and first pair 110 give 105.
            c.from = step && step->when > previousLast && step->when <= s.firstDate
                         ? step->when
                         : previousLast + (s.firstDate - previousLast) / 2;
            out.back().to = c.from;
        }
        // Provisional: it stays only if no later correction follows.
        c.to = s.lastDate;
        out.push_back(c);
    }
    return out;
}

std::optional<double> correctionAt(std::span<const Correction> corrections, double date)
{
    if (corrections.empty())
        return std::nullopt;
    // The last one starting on or before the date.
    const auto after = std::upper_bound(corrections.begin(), corrections.end(), date,
                                        [](double d, const Correction& c) { return d < c.from; });
    // `to` is not consulted, so dates after the last correction's end still get its offset.
    return after == corrections.begin() ? corrections.front().offsetMm : std::prev(after)->offsetMm;
}

double correctedValue(double value, double correctionMm)
{
    const double sum = value + correctionMm;
    // NaN and infinite sums fail the comparison below and come back unchanged.
    const double scaled = std::round(sum * 1e9);
    // Beyond 2^53 the sum has no 9th decimal to round.
    return std::fabs(scaled) < 9007199254740992.0 ? scaled / 1e9 : sum;
}

} // namespace analysis

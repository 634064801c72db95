/*
 * Finds the dates around which automatic readings are needed: manual dates lacking a close
 * neighbour, and stretches around each step. Both searches are binary, so automatic dates and
 * pairs must be in ascending order. Step stretches pass through the merge, so they come back
 * sorted and disjoint.
 */
#include "Coverage.h"

#include <algorithm>
#include <utility>

namespace analysis {

std::vector<double> datesLackingNeighbours(std::span<const double> manualDates, std::span<const double> automaticDates,
                                           double knownDays)
{
    std::vector<double> lacking;
    for (double date : manualDates) {
        const auto after = std::lower_bound(automaticDates.begin(), automaticDates.end(), date);
        const bool haveAfter = after != automaticDates.end() && *after - date <= knownDays;
        const bool atDate = haveAfter && *after == date;
        const bool haveBefore = after != automaticDates.begin() && date - *(after - 1) <= knownDays;
        if (!(atDate || (haveAfter && haveBefore)))
            lacking.push_back(date);
    }
    return lacking;
}

std::vector<DateSpan> mergeSpans(std::vector<DateSpan> spans)
{
    std::sort(spans.begin(), spans.end(), [](const DateSpan &a, const DateSpan &b) { return a.from < b.from; });
    std::vector<DateSpan> merged;
    for (const DateSpan &s : spans) {
        // Sorted starts mean only the last merged span can overlap this one. Touching spans join
        // too, and the maximum keeps a nested span from shortening it: 1 to 10, then 2 to 5, stays
        // 1 to 10.
        if (!merged.empty() && s.from <= merged.back().to)
            merged.back().to = std::max(merged.back().to, s.to);
        else
            merged.push_back(s);
    }
    return merged;
}

std::vector<DateSpan> stepSpans(const Analysis &analysis, std::size_t reachPairs)
{
    std::vector<double> kept; // dates of the pairs the partition was made of
    for (const Pair &p : analysis.pairs) {
        if (!p.outlier)
            kept.push_back(p.date);
    }
    if (kept.empty()) { // the analysis took every pair when nothing stood out
        for (const Pair &p : analysis.pairs)
            kept.push_back(p.date);
    }
    std::vector<DateSpan> spans;
    const std::size_t reach = 2 * reachPairs;
    for (const Step &step : analysis.steps) {
        // The boundary: the first kept pair of the later segment.
        const auto at = std::lower_bound(kept.begin(), kept.end(), step.intervalTo);
        const auto cut = static_cast<std::size_t>(at - kept.begin());
        // With reachPairs 4, a cut at 20 spans pairs 11 to 28: 8 beyond pair 19, which ends the
        // earlier segment, and 8 beyond pair 20. The test keeps the unsigned subtraction from
        // wrapping near the start.
        const std::size_t first = cut > reach + 1 ? cut - reach - 1 : 0;
        const std::size_t last = std::min(kept.size() - 1, cut + reach);
        spans.push_back({std::min(kept[first], step.intervalFrom), std::max(kept[last], step.intervalTo)});
    }
    return mergeSpans(std::move(spans));
}

} // namespace analysis

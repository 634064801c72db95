/*
 * Finds manual dates whose automatic neighbours may not have been read, by binary search in the
 * sorted readings, and reduces an analysis' step intervals to sorted spans that do not overlap.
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
        // A reading at the very date lands in `after`, so `after - 1` is strictly earlier. With
        // readings 1, 5, 9, date 5 passes on `atDate` alone.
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
        // Sorted starts make the last merged span the only one to compare with. Keeping the larger
        // end absorbs a contained span: 1 to 9 and 2 to 4 give 1 to 9.
        if (!merged.empty() && s.from <= merged.back().to)
            merged.back().to = std::max(merged.back().to, s.to);
        else
            merged.push_back(s);
    }
    return merged;
}

std::vector<DateSpan> stepSpans(const Analysis &paired)
{
    std::vector<DateSpan> spans;
    for (const Step &step : paired.steps)
        spans.push_back({step.intervalFrom, step.intervalTo});
    if (paired.possibleStep.present)
        spans.push_back({paired.possibleStep.intervalFrom, paired.possibleStep.intervalTo});
    return mergeSpans(std::move(spans));
}

} // namespace analysis

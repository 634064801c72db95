#pragma once

// Which automatic readings the dam overview must read so that its analysis of
// a pair equals the difference analysis of the whole automatic series: the
// nearest reading on each side of every manual date (pairReadings looks no
// further, and the segments are placed by the pairs alone), and around every
// step the readings its dating looks at. Plain rules on dates: no database.

#include "Analysis.h"

#include <span>
#include <vector>

namespace analysis {

// The manual dates whose nearest automatic reading on either side is not
// known to be among `automaticDates` (sorted): those with no reading before
// them within `knownDays`, or none at or after them within it, when only the
// readings within `knownDays` of each manual date were read. A reading at
// the very date needs nothing before it.
std::vector<double> datesLackingNeighbours(std::span<const double> manualDates, std::span<const double> automaticDates,
                                           double knownDays);

struct DateSpan {
    double from = 0, to = 0;
};

// The manual intervals of the steps and of the possible step of `paired`, the
// result of analysePairs() before dateSteps() (made from the pairs alone, so
// the same from any subset of the automatic readings that holds each manual
// date's neighbours): the automatic readings inside them and
// kDatingContextReadings on each side are all that dateSteps() looks at, so
// dateSteps() on that subset gives the analysis of the whole series.
// Overlapping spans are merged.
std::vector<DateSpan> stepSpans(const Analysis &paired);

// The spans sorted by their start, overlapping ones merged into one.
std::vector<DateSpan> mergeSpans(std::vector<DateSpan> spans);

// Where readings of a sensor exist, month by month.
enum class Presence {
    NoSensor, // before the sensor's first reading
    Nothing,  // no reading this month
    Readings,
};

} // namespace analysis

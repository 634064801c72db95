#pragma once

// Which automatic readings the dam overview must read so that its analysis of
// a pair equals the difference analysis of the whole automatic series:
// the nearest reading on each side of every manual date (pairReadings looks
// no further), and around every step the readings the boundary placement and
// the step's dating look at. Plain rules on dates: no database.

#include "Analysis.h"

#include <span>
#include <vector>

namespace analysis {

// How far, in pairs outside the outliers, the analysis may move a boundary
// between segments from where the partition put it.
inline constexpr std::size_t kBoundaryReachPairs = 4;
// Automatic readings the step dating looks at beyond a step's interval
// (its typical spacing), with one to spare.
inline constexpr int kStepContextReadings = 65;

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

// The dates around each step of `analysis` (made from the manual readings and
// any subset of the automatic ones that holds each manual date's neighbours)
// whose automatic readings, with kStepContextReadings more on each side,
// make analyse() on that subset equal analyse() on the whole series: twice
// the boundary's reach in pairs on each side, since the boundary the subset
// gave may already have moved by one reach. Overlapping spans are merged.
std::vector<DateSpan> stepSpans(const Analysis &analysis, std::size_t reachPairs = kBoundaryReachPairs);

// The spans sorted by their start, overlapping ones merged into one.
std::vector<DateSpan> mergeSpans(std::vector<DateSpan> spans);

// Where readings of a sensor exist, month by month.
enum class Presence {
    NoSensor, // before the sensor's first reading
    Nothing,  // no reading this month
    Readings,
};

} // namespace analysis

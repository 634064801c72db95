#pragma once

// Dated corrections of the automatic series: each segment of the difference
// analysis lined up with the manual series on its own. Plain rules over the
// analysis' result; dates are days since 30.12.1899, values millimetres.

#include "Analysis.h"

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace analysis {

// The correction of one segment: added to the automatic values stored (the
// shift field's shift taken off) of readings dated from `from` up to the
// next correction's `from`.
struct Correction {
    std::size_t segment = 0; // index into Analysis::segments
    double from = 0;         // first date it applies to: the step's date, or half way from the previous segment
    double to = 0;           // last date: the next correction's `from`, or the segment's last pair
    int count = 0;           // in shift steps
    double offsetMm = 0;     // count x step, mm (count / (1 / step): the decimal the count names)
    std::size_t pairs = 0;   // the pairs its median is taken over
};

// One correction per segment, in date order: the median of manual minus
// automatic (without the shift) over all the segment's pairs (outliers kept,
// as the median keeps them from moving it), in whole steps of `stepMm`
// (halves away from zero), the alignment by segment's rounding. A segment
// starts at its step's date when a step starts it, else half way between the
// previous segment's last pair and its own first one. Empty without segments
// or for a step that is not a positive finite number.
std::vector<Correction> segmentCorrections(const Analysis& result, double stepMm);

// The correction of a reading at `date`: that of the last correction starting
// on or before it; before the first, the first's; nothing without corrections.
std::optional<double> correctionAt(std::span<const Correction> corrections, double date);

// A value plus its correction as the decimals they are written in add up:
// the sum to 9 decimals, so 1.23 - 0.3 is 0.93 and not 0.9299999999999999.
double correctedValue(double value, double correctionMm);

} // namespace analysis

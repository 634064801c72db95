#pragma once

// What the analysis and the dating of steps share inside the library: the
// differences as numbers near 1, the fit of one segment, the yearly terms and
// the cost of each place of one boundary. Not part of the library's interface.

#include "Analysis.h"

#include <cmath>
#include <cstddef>
#include <span>
#include <vector>

namespace analysis::detail {

// The differences of the pairs the fits use, divided by a power of two (so
// exactly) that brings the largest to at most 1, and centred on their median:
// squares and sums of squares stay finite for any finite difference.
struct Scaled {
    int exponent = 0;
    double centre = 0;
    std::vector<std::size_t> kept; // indices of the pairs the fits use
    std::vector<double> t, z;      // their dates and scaled, centred differences

    double levelToMm(double level) const { return std::ldexp(level + centre, exponent); }
    double sizeToMm(double size) const { return std::ldexp(size, exponent); }
    double sizeFromMm(double mm) const { return std::ldexp(mm, -exponent); }
};

// A jump, a change of slope or a slope is significant beyond this many
// standard errors (at the normal sensitivity).
inline constexpr double kSignificance = 3;

// A jump that rests on fewer pairs than this on one side must also exceed
// kOutlierFloorMm: a still sensor read to 0.1 mm puts a few readings in a row
// one rounding step off far more often than normal noise would.
inline constexpr std::size_t kFewPairs = 2 * kMinSegmentPairs;

// A jump below half the step manual readings are rounded to is no step,
// however many pairs carry it: no manual reading can show it on its own, and
// on a still sensor read to 0.1 mm the search over hundreds of places finds
// such a jump by chance now and then.
inline constexpr double kSmallestStepMm = kRoundingStepMm / 2;

// How many standard errors make a jump, a change of slope or a slope
// significant when the noise itself was estimated from `values` values less
// `parameters`: kSignificance (scaled by the sensitivity) taken as a normal
// quantile and widened to Student's t (Cornish-Fisher), so that a short range
// is judged as strictly as a long one.
double significance(const Options &options, double values, double parameters);

// What the sensitivity multiplies the penalty by: 2, 1 or 1/2.
double sensitivityFactor(Sensitivity sensitivity);

// The exponent that brings the largest magnitude of `values` to at most 1.
int exponentOf(std::span<const double> values);

// From the pairs not flagged as outliers (every pair when all are).
Scaled scaleKept(const std::vector<Pair> &pairs);

// 2 pi / kDaysPerYear: the yearly terms are sin and cos of kYear * date.
inline constexpr double kYear = 6.283185307179586 / kDaysPerYear;

// Least-squares line (or mean) of some values in time.
struct Line {
    double tMean = 0;  // mean date of the values
    double level = 0;  // the fit at tMean
    double slope = 0;  // per day
    double stt = 0;    // sum of squared dates about tMean (days^2); 0 without a slope
    double count = 0;
    double at(double date) const { return level + slope * (date - tMean); }
    // Variance of the fit at `date` in units of the noise's variance.
    double variance(double date) const
    {
        return 1 / count + (stt > 0 ? (date - tMean) * (date - tMean) / stt : 0);
    }
};

// The fit of values [from, to) of `r` at times `t`: a mean for StepsOnly or
// when the times do not spread (kFlatTimeSpread), else a line.
Line fitLine(std::span<const double> t, std::span<const double> r, std::size_t from, std::size_t to, Model model);

// The cost of every place of one boundary between values [from, to): entry k
// is the summed cost of [from, from + minSize + k) and [from + minSize + k,
// to). Empty when the stretch cannot hold two segments.
std::vector<double> boundaryCosts(std::span<const double> t, std::span<const double> y, Model model,
                                  std::size_t from, std::size_t to, std::size_t minSize);

// Values [from, to) of y at times t split at `cut` into two lines that meet
// or not: `separate` is the least cost of two lines fitted apart, `bent` the
// least cost of a line that bends (keeps its level, changes its slope) between
// any two values at least minSize from either end.
struct TwoLines {
    double separate = 0;
    double bent = 0;
};
TwoLines twoLines(std::span<const double> t, std::span<const double> y, std::size_t from, std::size_t cut,
                  std::size_t to, std::size_t minSize);

// Does the line fit values r (at times t) better by `margin` (a sum of
// squares) than two means split anywhere, each part at least
// kMinSegmentPairs? A slope that a step the segments missed would explain
// about as well is no drift.
bool lineBeatsStep(std::span<const double> t, std::span<const double> r, const Line &line, double margin);

// The fit of one segment of `analysis` from its pairs the fits use (not
// outliers, not the possible step's): level, slope, median and spread, in
// mm. Returns the line in scaled units and whether it beats a step.
struct Fitted {
    Line line;
    bool beatsStep = false;
    double span = 0; // days from the first pair the fit uses to the last
};
Fitted fitSegment(Analysis &analysis, const Scaled &scaled, std::size_t segment, double margin = 0);

// The level of segment `segment - 1` and `segment` differ by this at `date`,
// mm: finite whenever the difference is within the range of numbers, however
// near its end the levels lie.
double stepSize(const Analysis &analysis, std::size_t segment, double date);

// The middle between the last pair the fits use before segment `segment`
// and its first pair: where a boundary lies by the pairs alone.
double boundaryMiddle(const Analysis &analysis, std::size_t segment);

// Where a change of the automatic readings lies between two manual readings.
struct Dated {
    double from = 0, to = 0;
    StepDating dating = StepDating::Interval;
};
// `narrow`: the interval lies between two consecutive pairs; in a wider one
// a gap must show the change as well to be taken.
Dated dateChange(std::span<const Point> automatic, double intervalFrom, double intervalTo, double size,
                 bool narrow = true);

// Where the automatic readings scatter too much for a place of five readings
// (`readings`: those dateChange looks at, the daily cycle taken off): the
// place between two readings where the median of the 24 readings after it
// moved most in the step's direction from that of the 24 before, the dam's
// movement there taken off (one slope of the 72 readings on each side, each
// side about its own mean, so a step moves no slope; across a gap as well);
// it dates the step (a Gap when the place is one) when that move less the
// range the medians of 24 readings in a row span about their line beside the
// interval still reaches half the step. [from, to] holds the places next to
// it that moved within that range of the most.
Dated dateInNoise(std::span<const Point> readings, double intervalFrom, double intervalTo, double size);

} // namespace analysis::detail

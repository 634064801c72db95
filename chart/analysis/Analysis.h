#pragma once

// Where and by how much the automatic series departs from the manual one.
// Plain numeric rules: no widget, no chart library, no database. Dates are
// days since 30.12.1899 (fraction = time of day), values millimetres.

#include "Readings.h"

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace analysis {

// One reading: date (days since 30.12.1899) and value (mm).
struct Point {
    double date = 0;
    double value = 0;
};

// The smallest noise the analysis assumes: the quantisation of manual
// readings taken to 0.1 mm (0.1 / sqrt(12) mm).
inline constexpr double kNoiseFloorMm = 0.028867513459481287;

// Fewest pairs in a segment.
inline constexpr std::size_t kMinSegmentPairs = 5;

// A segment whose times spread less than this (years squared per value, a
// standard deviation of about 30 s) has no slope to fit: its line is its mean.
inline constexpr double kFlatTimeSpread = 1e-12;

// Above this many pairs the exact partition gives way to binary segmentation.
inline constexpr std::size_t kExactPairLimit = 20000;

// One manual reading with the automatic value interpolated at its date.
struct Pair {
    double date = 0;       // the manual reading's date
    double manual = 0;     // as read, mm
    double automatic = 0;  // interpolated at `date`, without the shift, mm
    double difference = 0; // automatic - manual ("ВЕЛТ − Ручной"), mm
    bool outlier = false;  // flagged by the Hampel rule; kept, left out of the fits
    int segment = -1;      // index into Analysis::segments
};

// Pairs every manual reading with the automatic series (sorted by date),
// linearly interpolated at its date when readings on both sides lie within
// `windowDays`; a reading at that very date is taken as it is. The shift
// `automaticShiftMm` already added to the automatic values is taken off.
// Non-finite values take no part. In date order.
std::vector<Pair> pairReadings(std::span<const Point> manual, std::span<const Point> automatic,
                               double automaticShiftMm, double windowDays = kPairWindowDays);

// Robust noise of a series of differences: 1.4826 x MAD of successive
// differences / sqrt(2), never below `floorMm`. `floorMm` for fewer than 3 values.
double noiseSigma(std::span<const double> values, double floorMm = kNoiseFloorMm);

// Hampel rule: a value is an outlier when it lies more than `nSigmas` robust
// deviations from the median of its `halfWindow` neighbours on each side,
// from both sides' medians when it has both, so a step is no outlier (the
// window shrinks at the ends); the deviation (the neighbours' scatter about
// their own side's median) never below `sigmaFloor`. Non-finite values are outliers.
std::vector<bool> hampelOutliers(std::span<const double> values, std::size_t halfWindow, double nSigmas,
                                 double sigmaFloor);

enum class Model {
    StepsAndDrift, // each segment a straight line in time (the default)
    StepsOnly,     // each segment a constant
};

enum class Sensitivity {
    Low,    // penalty doubled
    Normal, // penalty as computed
    High,   // penalty halved
};

// Segment boundaries as the index of each segment's first value: always
// starts with 0; empty for empty input.
using Partition = std::vector<std::size_t>;

// Exact optimal partition of y (at times t, sorted) into segments of at least
// `minSize` values minimising the sum of the segments' residual sums of
// squares (about their mean, or their least-squares line) plus `penalty` per
// segment beyond the first. Dynamic programming over prefix sums, O(n^2), no
// pruning. Fewer than 2 x minSize values give one segment.
Partition optimalPartition(std::span<const double> t, std::span<const double> y, Model model, double penalty,
                           std::size_t minSize = kMinSegmentPairs);

// The same cost for a given partition (the oracle the tests compare against).
double partitionCost(std::span<const double> t, std::span<const double> y, Model model, double penalty,
                     const Partition &partition);

// Binary segmentation under the same cost: for long series, not exact.
Partition binarySegmentation(std::span<const double> t, std::span<const double> y, Model model, double penalty,
                             std::size_t minSize = kMinSegmentPairs);

// The penalty per segment for `n` values of noise `sigma` under a model and sensitivity.
double segmentPenalty(std::size_t n, double sigma, Model model, Sensitivity sensitivity);

// One segment of the pairs.
struct Segment {
    std::size_t firstPair = 0, lastPair = 0; // indices into Analysis::pairs, inclusive, outliers included
    double firstDate = 0, lastDate = 0;      // dates of those pairs
    std::size_t pairs = 0;                   // pairs in it, outliers included
    std::size_t outliers = 0;
    double median = 0;       // median difference of its non-outliers, mm
    double spread = 0;       // median |difference - fit| of its non-outliers, mm
    double intercept = 0;    // fit: level(date) = intercept + slope * (date - firstDate), mm
    double slope = 0;        // mm per day; 0 for StepsOnly
    double driftPerYear = 0; // slope x 365.25, mm/year
    bool drifts = false;     // the line moves by more than about 2 sigma over the segment
    double levelAt(double date) const { return intercept + slope * (date - firstDate); }
};

// How a step's date was found.
enum class StepDating {
    Gap,      // a gap in the automatic readings inside the interval
    Jump,     // the largest jump between consecutive automatic readings there
    Interval, // no automatic readings inside: only the manual interval
};

// A step between segment `segment - 1` and `segment`.
struct Step {
    std::size_t segment = 0;        // the segment it starts (1 or more)
    double size = 0;                // next segment's level minus this one's, at `when`, mm
    double intervalFrom = 0;        // last manual reading of the earlier segment (outliers passed over)
    double intervalTo = 0;          // first manual reading of the later one (outliers passed over)
    double from = 0, to = 0;        // the refined interval: the gap's ends or the jump's two readings
    double when = 0;                // middle of [from, to]
    StepDating dating = StepDating::Interval;
};

// Why no analysis could be made.
enum class NoAnalysisReason {
    None,
    NoManualReadings,
    NoAutomaticReadings,
    NoPairs, // no manual reading has automatic readings on both sides within the window
};

struct Options {
    Model model = Model::StepsAndDrift;
    Sensitivity sensitivity = Sensitivity::Normal;
};

struct Analysis {
    NoAnalysisReason reason = NoAnalysisReason::None;
    std::vector<Pair> pairs;
    double sigma = kNoiseFloorMm; // noise of the differences, mm
    std::size_t outliers = 0;
    bool exact = true; // false when binary segmentation was used
    std::vector<Segment> segments;
    std::vector<Step> steps; // steps[i] starts segments[i + 1]
    // Index of the segment holding `date` (the nearest one between segments); nothing without segments.
    std::optional<std::size_t> segmentAt(double date) const;
};

// The whole analysis over every pair of the two series: pairs, noise,
// outliers, segments and steps, with the boundary between two segments moved
// by up to a few pairs to where the automatic readings show the change, and
// the dating of each step refined from the automatic readings. `automatic` holds the automatic readings as plotted,
// `automaticShiftMm` the shift added to them.
Analysis analyse(std::span<const Point> manual, std::span<const Point> automatic, double automaticShiftMm,
                 const Options &options = {});

} // namespace analysis

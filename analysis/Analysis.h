#pragma once

// Where and by how much the automatic series departs from the manual one.
// Plain numeric rules: no widget, no chart library, no database. Dates are
// days since 30.12.1899 (fraction = time of day), values millimetres. Every
// function is re-entrant: no state outlives a call.

#include "Readings.h"

#include <cstddef>
#include <optional>
#include <span>
#include <stop_token>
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

// The step manual readings are rounded to, mm.
inline constexpr double kRoundingStepMm = 0.1;

// An outlier lies at least this far from its neighbours, mm: a reading one
// rounding step from them is none.
inline constexpr double kOutlierFloorMm = 1.5 * kRoundingStepMm;

// Fewest pairs in a segment; as many readings confirm a step.
inline constexpr std::size_t kMinSegmentPairs = 5;

// Most pairs at either end that may stand apart from the segment next to
// them: at the start they are left out like outliers, at the end they make a
// possible step (a step not yet confirmed by kMinSegmentPairs readings).
inline constexpr std::size_t kShortEndPairs = kMinSegmentPairs - 1;

// A segment whose times spread less than this (years squared per value, a
// standard deviation of about 30 s) has no slope to fit: its line is its mean.
inline constexpr double kFlatTimeSpread = 1e-12;

// Nor has a segment shorter in time than this, days: a line through a few
// weeks of pairs would turn a step among them into a steep drift.
inline constexpr double kSlopeMinDays = kDaysPerYear / 2;

// Automatic readings on each side of a step's interval that its dating may
// look at besides those inside the interval (for their usual spacing and the
// levels at the interval's ends): a caller that fetches only the readings
// inside [intervalFrom, intervalTo] and this many on each side dates every
// step exactly as with the whole series.
inline constexpr std::size_t kDatingContextReadings = 64;

// One manual reading with the automatic value interpolated at its date.
struct Pair {
    double date = 0;       // the manual reading's date
    double manual = 0;     // as read, mm
    double automatic = 0;  // interpolated at `date`, without the shift, mm
    double difference = 0; // automatic - manual ("ВЕЛТ − Ручной"), mm
    bool outlier = false;  // flagged by the Hampel rule (or standing apart at the start); kept, left out of the fits
    int segment = -1;      // index into Analysis::segments
};

// Pairs every manual reading with the automatic series (sorted by date),
// linearly interpolated at its date when readings on both sides lie within
// `windowDays`; a reading at that very date is taken as it is. The shift
// `automaticShiftMm` already added to the automatic values is taken off.
// Manual readings without a finite date and value take no part; a pair whose
// difference overflows (beyond the range of numbers) is kept with its
// non-finite difference, for the analysis to leave out and count. In date order.
std::vector<Pair> pairReadings(std::span<const Point> manual, std::span<const Point> automatic,
                               double automaticShiftMm, double windowDays = kPairWindowDays);

// Robust noise of a series of differences: 1.4826 x the median of the
// absolute successive differences / sqrt(2), never below `floorMm`.
// `floorMm` for fewer than 3 values.
double noiseSigma(std::span<const double> values, double floorMm = kNoiseFloorMm);

// Hampel rule: a value is an outlier when it lies more than `nSigmas` robust
// deviations (and more than `limitFloor`) from the median of its `halfWindow`
// neighbours on each side, from both sides' medians when it has both, so a
// step is no outlier (the window shrinks at the ends); the deviation (the
// neighbours' scatter about their own side's median) never below
// `sigmaFloor`. Non-finite values are outliers.
std::vector<bool> hampelOutliers(std::span<const double> values, std::size_t halfWindow, double nSigmas,
                                 double sigmaFloor, double limitFloor = 0);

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

// The shape of the segments a partition may hold.
struct PartitionRules {
    std::size_t minSize = kMinSegmentPairs;
    // A first or last segment of 1 to `shortEnds` values (fewer than
    // minSize) is allowed, fitted as a constant whatever the model.
    std::size_t shortEnds = 0;
    // A segment spanning fewer days is fitted as a constant whatever the model.
    double slopeMinDays = kSlopeMinDays;
    // With drift, what a segment's slope costs: a segment is a line only
    // where the line lowers its sum of squares by more than this, else its
    // mean (0: a line wherever one may be fitted).
    double slopePenalty = 0;
};

// Exact optimal partition of y (at times t, sorted) into segments that follow
// `rules`, minimising the sum of the segments' residual sums of squares
// (about their mean, or their least-squares line) plus `penalty` per segment
// beyond the first. Dynamic programming over prefix sums, O(n^2), nothing
// pruned: the reference the pruned search is checked against. Of equal costs
// the earliest start of the last segment wins. Fewer than minSize values
// give one segment.
Partition optimalPartition(std::span<const double> t, std::span<const double> y, Model model, double penalty,
                           PartitionRules rules = {});
Partition optimalPartition(std::span<const double> t, std::span<const double> y, Model model, double penalty,
                           std::size_t minSize);

// The same cost for a given partition under the same rules (minSize aside),
// each segment's sum computed directly.
double partitionCost(std::span<const double> t, std::span<const double> y, Model model, double penalty,
                     const Partition &partition, const PartitionRules &rules = {});

// The same optimum found with pruning: the candidate starts of the last
// segment are grouped in blocks (16, 32, 64, ... starts), and a block is
// passed over when a lower bound of all its candidates is already beaten:
// their best cost up to the block's end plus the cost of a line from there
// (a segment's least squares only grow as it takes in more values, and a
// line whatever its span costs no more than the rules' fit). Near O(n log n)
// on series with or without steps. Should the work exceed `budget` cost
// evaluations per value, each block is represented by its best candidate from
// then on: fast on any data, no longer exact, and `exact` says so.
struct PartitionSearch {
    Partition partition;
    bool exact = true;
    std::size_t evaluations = 0; // segment costs evaluated
};
inline constexpr std::size_t kPartitionBudget = 200;
// A stop asked for through `stop` ends the search early: it throws Cancelled.
// `hint`, a partition found before (of the same values, or nearly), only
// speeds the search: where it starts the segment ending at each value is
// tried first, so more blocks are passed over; the optimum is the same.
struct Cancelled {};
PartitionSearch prunedPartition(std::span<const double> t, std::span<const double> y, Model model, double penalty,
                                PartitionRules rules = {}, std::size_t budget = kPartitionBudget,
                                std::stop_token stop = {}, std::span<const std::size_t> hint = {});

// The penalty per segment for `n` values of noise `sigma` under a model and sensitivity.
double segmentPenalty(std::size_t n, double sigma, Model model, Sensitivity sensitivity);

// The part of segmentPenalty that a slope brings (0 for StepsOnly): with
// drift, a segment pays it only where it is fitted a slope, so a series
// that does not drift is split as finely as with steps only.
double slopePenalty(std::size_t n, double sigma, Model model, Sensitivity sensitivity);

// Does a line pay its slope penalty over values [from, to) of y at times t:
// fitted (the model has drift, the segment spans kSlopeMinDays or more and
// its times spread), it lowers the sum of squares about the mean by more
// than `penalty`?
bool slopePays(std::span<const double> t, std::span<const double> y, std::size_t from, std::size_t to,
               Model model, double penalty);

// The seasonal term of the differences, shared by every segment: a yearly
// sine, and a half-year one when it pays (a season that is not one sine).
struct Season {
    bool kept = false;    // it lowered the cost by more than its parameters' penalty
    double amplitude = 0; // of the yearly sine, mm (0 when not kept)
    double phase = 0;
    double harmonic = 0;  // of the half-year sine, mm (0 when not kept)
    double harmonicPhase = 0;
    // A yearly amplitude that changes slowly (kept when it pays, over three
    // years or more): a yearly sine of `change` mm per year from `centre`
    // (the middle of the range), 0 when not kept.
    double change = 0;
    double changePhase = 0;
    double centre = 0;
    // season(date) = amplitude sin(2 pi date / kDaysPerYear + phase)
    //              + harmonic sin(4 pi date / kDaysPerYear + harmonicPhase)
    //              + change (date - centre) / kDaysPerYear sin(2 pi date / kDaysPerYear + changePhase)
    double at(double date) const;
    // Days after 1 January when the term is largest (0 to 365.25), as it is in the middle of the range.
    double peakDayOfYear() const;
    // Half the difference of its largest and smallest value, mm, in the
    // middle of the range: the "±" the panel says.
    double halfSwing() const;
};

// One segment of the pairs.
struct Segment {
    std::size_t firstPair = 0, lastPair = 0; // indices into Analysis::pairs, inclusive, outliers included
    double firstDate = 0, lastDate = 0;      // dates of those pairs
    std::size_t pairs = 0;                   // pairs in it, outliers included
    std::size_t outliers = 0;
    double median = 0;       // median difference of the pairs its fit uses, mm
    double spread = 0;       // median |difference - fit - season| of those pairs, mm
    double intercept = 0;    // fit: level(date) = intercept + slope * (date - firstDate), mm
    double slope = 0;        // mm per day; 0 for StepsOnly
    double driftPerYear = 0; // slope x 365.25, mm/year
    // The slope is significant (3 standard errors, the residuals' correlation
    // taken into account), the segment at least a year long, its line moves by
    // more than 2 sigma and fits clearly better than a step inside it would.
    bool drifts = false;
    double levelAt(double date) const { return intercept + slope * (date - firstDate); }
};

// How a step's date was found.
enum class StepDating {
    Gap,      // a gap in the automatic readings inside the interval
    Jump,     // a change of the automatic level there: the next reading and the medians on both sides moved
    Interval, // no such change: only the manual interval
};

// A step between segment `segment - 1` and `segment`: a boundary whose jump is significant.
struct Step {
    std::size_t segment = 0;        // the segment it starts (1 or more)
    double size = 0;                // next segment's level minus this one's, at `when`, mm
    double intervalFrom = 0;        // the manual readings between which the pairs place it: the last pair of
    double intervalTo = 0;          // the earlier segment and the first of the later one (outliers passed over);
                                    // from analysePairs wider when the pairs cannot tell between nearby places
                                    // (earliestPair to latestPair), and widened by dateSteps to the readings
                                    // around the change when one of them lies past a manual reading
    double from = 0, to = 0;        // the refined interval: the gap's ends or the change's two readings
    double when = 0;                // middle of [from, to]; without a gap or a change (StepDating::Interval)
                                    // the middle between the pairs around the boundary
    StepDating dating = StepDating::Interval;
    // The first pairs the later segment may start at whose cost is within
    // one penalty of the best one (indices into Analysis::pairs): where
    // dateSteps may move the boundary to the change it finds.
    std::size_t earliestPair = 0, latestPair = 0;
};

// A boundary whose jump is not significant (or a line that bends there fits
// nearly as well) but whose slope changes significantly, next to a drifting
// segment: the drift changes there.
struct DriftChange {
    std::size_t segment = 0;      // the segment it starts (1 or more)
    double date = 0;              // that segment's first date
    double driftPerYear = 0;      // that segment's drift, mm/year
    double previousPerYear = 0;   // the earlier segment's, mm/year
};

// Readings at the end that stand apart from the last segment (significantly,
// and by more than 1.5 rounding steps), too few to confirm a step.
struct PossibleStep {
    bool present = false;
    double size = 0;              // their mean minus the last segment's level (and season) there, mm
    std::size_t firstPair = 0;    // the first of them (index into Analysis::pairs); the last segment's fit leaves them out
    std::size_t readings = 0;     // pairs the fits use from it to the end, which confirm it (1 to kShortEndPairs)
    std::size_t needed = kMinSegmentPairs; // readings a step needs to be confirmed
    double intervalFrom = 0, intervalTo = 0; // the manual readings around it (widened like a step's)
    double from = 0, to = 0, when = 0;       // refined from the automatic readings like a step's
    StepDating dating = StepDating::Interval;
};

// Why no analysis could be made.
enum class NoAnalysisReason {
    None,
    NoManualReadings,
    NoAutomaticReadings,
    NoPairs,    // no manual reading has automatic readings on both sides within the window
    OutOfRange, // every pair's difference is beyond the range of numbers
    Cancelled,  // a stop was asked for (Options::stop) before the analysis was made
};

struct Options {
    Model model = Model::StepsAndDrift;
    Sensitivity sensitivity = Sensitivity::Normal;
    // A replaced analysis is asked to stop through this: the searches look at
    // it as they go and the analysis ends with NoAnalysisReason::Cancelled.
    std::stop_token stop;
};

struct Analysis {
    NoAnalysisReason reason = NoAnalysisReason::None;
    Options options;              // what it was made with
    std::vector<Pair> pairs;      // those with a finite difference, in date order
    std::size_t outOfRange = 0;   // pairs left out: their difference beyond the range of numbers
    // Noise of the differences the segments are judged by, mm: the largest of
    // the robust and the squared scatter of successive changes, the residuals'
    // robust scatter about the fitted model, the rounding floor.
    double sigma = kNoiseFloorMm;
    std::size_t outliers = 0;
    bool exact = true; // false when the partition fell back to the fast approximate search
    Season season;
    // The pairs span too short a time for a season to be told from a drift
    // (under a third of a year): none was looked for.
    bool seasonTooShort = false;
    // The difference wanders more than its noise explains (its changes over a
    // year scatter more than those from pair to pair): the segments were
    // searched with a penalty that keeps such a wander in one piece, and the
    // drift judged against it. wanderPerYear: the scatter it adds over a
    // year, mm (0 when it does not wander).
    bool wanders = false;
    double wanderPerYear = 0;
    // On a range of under two years, the steps left out because the season
    // fitted without them (a season of about 0.1 mm expected) explains the
    // pairs about as well: the range is too short to tell a season from a
    // step there, and the panel says so as for seasonTooShort.
    std::size_t stepsLikeSeason = 0;
    std::vector<Segment> segments;
    std::vector<Step> steps;              // in date order; each starts the segment it names
    std::vector<DriftChange> driftChanges; // the other boundaries, in date order
    PossibleStep possibleStep;
    // Index of the segment holding `date` (the nearest one between segments); nothing without segments.
    std::optional<std::size_t> segmentAt(double date) const;
    // The fitted difference at `date`: the level of the segment there plus the season, mm.
    std::optional<double> fitAt(double date) const;
};

// The analysis of pairs alone: noise, outliers, season, segments, steps,
// drift changes and a possible step at the end. Each step is dated only by
// its manual interval (StepDating::Interval). Pairs may come in any order;
// those whose date or difference is not finite are left out and counted.
// The boundaries are placed by the differences alone.
Analysis analysePairs(std::vector<Pair> pairs, const Options &options = {});

// Dates each step (and the possible step) from the automatic readings
// (sorted by date): the place inside the interval where their level moved
// most in the step's direction, by at least half the step: across a gap (less
// the trend of the readings on both sides), or between two readings where
// both the next reading and the medians of five readings on each side moved,
// so that stray readings, alone or two in a row, date nothing (the daily
// cycle taken off first; where the readings' own scatter hides a place of
// five, the medians of 24 readings on each side). Without such a
// place, a gap when the interval lies between two consecutive pairs, else the
// interval. Looks only at the readings inside [intervalFrom, intervalTo] and
// kDatingContextReadings on each side. When the change lies where the pairs
// allow the boundary too (Step::earliestPair to latestPair), the boundary
// moves there and the two segments are fitted again; each step's size is
// then taken at its date.
void dateSteps(Analysis &analysis, std::span<const Point> automatic);

// The whole analysis over every pair of the two series:
// dateSteps(analysePairs(pairReadings(...)), automatic). `automatic` holds the
// automatic readings as plotted, `automaticShiftMm` the shift added to them.
Analysis analyse(std::span<const Point> manual, std::span<const Point> automatic, double automaticShiftMm,
                 const Options &options = {});

} // namespace analysis

#pragma once

// A difference that wanders: persistent variation (a slowly moving zero, a
// random walk) rather than noise about steps and lines. Its changes over a
// long time scatter more than its changes from one pair to the next, which a
// white noise's do not; a segmentation that took it for noise would cut it
// into a staircase of false steps.

#include "Analysis.h"

#include <cstddef>
#include <span>

namespace analysis {

// The longest time apart of the two values of a long change, days: a year,
// so that a season of any shape cancels out of the changes.
inline constexpr double kWanderLagDays = kDaysPerYear;

// How many standard errors the long changes' variance must exceed the short
// ones' by (in logarithm) before the difference is said to wander.
inline constexpr double kWanderSignificance = 3;

// The changes of values z (at times t, sorted) within the segments of a
// partition, so that no step between segments counts: from each value to the
// next (short), and from each value to the first at least a lag later, no
// more than a month beyond it (long). The lag is a year, so that a season of
// any shape cancels out; in a segment too short for that, half its span
// (capped at kWanderLagDays), or with `seasonal` (a season large against
// the noise, which a fit may miss in part) a year only in segments of two
// years or more and a few weeks at most in shorter ones. Each kind's
// variance is half its mean square, the long ones taken about a slope (their
// median change per day: a segment's own when it spans three lags or more,
// else the one of the other segments together), so that a steady drift, or
// one that changes between segments, is no wander.
struct Wander {
    double shortVariance = 0, longVariance = 0; // value^2
    double shortDays = 0, longDays = 0;         // mean time apart of each kind, days
    std::size_t shortCount = 0, longCount = 0;
    // ln(long / short) in its standard errors (from the squares' own
    // scatter); significant beyond kWanderSignificance.
    double score = 0;
    bool significant = false;
    // The variance the wander adds per day (value^2 per day), as a random
    // walk's: 2 (long - short) / (longDays - shortDays); 0 unless significant.
    double rate = 0;
};
Wander wanderOf(std::span<const double> t, std::span<const double> z, const Partition &partition,
                bool seasonal = false);

// The penalty per segment that keeps a wander of `rate` (value^2 per day)
// over n values spanning `spanDays` in one piece: a random walk about a
// least-squares line leaves n rate span / 15 of squares (about a mean,
// / 6), and cutting it in two halves that; the penalty is
// kWanderPenaltyMargin times that gain (a walk's best cut gains more than its
// halves do). The sensitivity leaves it as it is: it weighs the noise, and a
// step a line would take in three quarters of (a 0.5 mm step in the middle
// of 15 years of a mild wander) must still pay.
inline constexpr double kWanderPenaltyMargin = 4;
double wanderPenalty(std::size_t n, double spanDays, double rate, Model model);

// The variance a wander of `rate` adds to a least-squares slope over
// `spanDays` (value^2 per day^2): 6 rate / (5 span), a Brownian path's.
double wanderSlopeVariance(double rate, double spanDays);

} // namespace analysis

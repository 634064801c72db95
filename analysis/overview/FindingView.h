#pragma once

// Where a finding of the overview happened: the dates the main window opens
// a line over, so that the finding is in view with some context. A plain
// rule of the health's figures and the sensors' last readings.

#include "Coverage.h"
#include "Health.h"

#include <cstddef>

#include <optional>
#include <vector>

namespace analysis {

// Context shown around a step or a possible step on either side, months: a
// year each side, two together. Over less the analysis of the dates shown
// can hardly tell the step from a yearly season of the difference or from a
// line through it (a drift is judged over a year at least), and a step the
// whole series shows is then not found again.
inline constexpr int kStepContextMonths = 12;
// Pairs shown on each side of a step at least, where they are sparser than
// that: twice the fewest a segment holds. The analysis of the dates shown
// judges its noise by the successive changes of the differences, the step's
// own jump among them; over a few pairs that jump weighs so much that the
// noise comes out too large for the step to be found (monthly readings, six
// pairs a side: a 0.5 mm step among 0.08 mm of noise judged as noise of
// 0.15 mm and not found).
inline constexpr std::size_t kStepContextPairs = 2 * kMinSegmentPairs;
// The weeks before a silence that are shown with it.
inline constexpr int kSilenceContextWeeks = 6;
// The months before the earlier of the two last readings shown with `мало данных`.
inline constexpr int kFewDataContextMonths = 3;

// The same moment `months` calendar months later (earlier when negative),
// the day kept where the month has it, else its last day.
double addMonths(double date, int months);

// What a line knows beside its health: the dam's newest reading and each
// sensor's last one.
struct FindingEnds {
    double newestOfDam = 0;
    std::optional<double> lastManual, lastAutomatic;
    std::vector<double> pairDates; // the dates of the pairs the fits use, in order (may be empty)
};

// The dates to show `item` over:
//  - a step or a possible step: kStepContextMonths before its date to as
//    many after, widened to take in kStepContextPairs pairs on each side
//    where the pairs are sparser (so that the analysis of the dates shown
//    finds the step again; after it, as many as there are), no later than
//    the dam's newest reading and no earlier than the date;
//  - `ВЕЛТ молчит`: kSilenceContextWeeks before the last automatic reading to
//    the dam's newest reading (nothing when the sensor never read);
//  - `дрейф`: the drifting segment, from its first date to the dam's newest reading;
//  - `мало данных`: kFewDataContextMonths before the earlier of the two last
//    readings to the later one (nothing when neither sensor ever read).
//  - the sensor's own jump as a step; a stuck stretch or a noise rise from
//    kSilenceContextWeeks before its date to the dam's newest reading;
//  - findings of the whole series (noise, an unconfirmed pair, the scale): nothing.
std::optional<DateSpan> findingView(const Health::Item &item, const FindingEnds &ends);

// The first day without any automatic reading of a silent sensor: the day
// after the day of its last reading (days since 30.12.1899, midnight).
double silentSince(double lastAutomatic);

} // namespace analysis

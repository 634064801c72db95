#pragma once

// How far a pair's automatic sensor can be trusted: whether its readings
// confirm the matching, and one health mark a coordinate, both from the
// difference analysis' own result (the figures the difference panel shows).

#include "Analysis.h"

#include <optional>
#include <string>
#include <vector>

namespace analysis {

// ------------------------------------------------------------------ the data check

// The manual readings and the automatic values at their dates move together
// when, over at least kCheckMinPairs pairs (outliers left out), their
// correlation is at least kCheckMinCorrelation, or the robust spread of the
// difference is at most kCheckSpreadShare of the manual series' own range
// (5th to 95th percentile). The spread backs the correlation up where a few
// gross values that the outlier rule kept would spoil it.
inline constexpr std::size_t kCheckMinPairs = 10;
inline constexpr double kCheckMinCorrelation = 0.9;
inline constexpr double kCheckSpreadShare = 0.1;

struct DataCheck {
    bool confirmed = false;
    std::size_t pairs = 0;   // pairs compared (outliers left out)
    double correlation = 0;  // Pearson's r; NaN when either series does not move at all
    // (a spread of 0 against a range of 0 confirms nothing either)
    double spread = 0;       // 1.4826 x MAD of the difference, mm
    double range = 0;        // 95th minus 5th percentile of the manual readings, mm
};

DataCheck checkPairData(const Analysis &analysis);

// A pair is confirmed when either coordinate confirms it: one direction of a
// plumb line often barely moves, and a series that does not move confirms nothing.
inline bool pairConfirmed(const DataCheck &x, const DataCheck &y)
{
    return x.confirmed || y.confirmed;
}

// ------------------------------------------------------------------ health

enum class Mark { Green, Grey, Amber, Red };

// Red first, then amber, grey, green: the order the overview sorts in.
int markRank(Mark mark);

enum class Finding {
    FewData,      // `мало данных`
    Silent,       // `ВЕЛТ молчит`
    Step,         // `ступень`
    Drift,        // `дрейф`
    PossibleStep, // `возможная ступень`: the last readings stand apart, too few to confirm a step
    Future,       // `показания в будущем`: readings dated after the end of today (value: how many, date: the last)
    Noisy,        // `шум`: the noise of the difference hides a step of the red size
    Unconfirmed,  // `не подтверждена данными`: the readings do not confirm the match
    // The automatic sensor's own health (analysis/health), from its recent readings:
    Stuck,        // `ВЕЛТ без изменений`
    Jump,         // `скачок ВЕЛТ`
    NoiseRise,    // `шум ВЕЛТ`
    Scale,        // `масштаб ВЕЛТ`
};

struct HealthLimits {
    std::size_t minRecentPairs = 5;  // fewer pairs in the last 12 months: grey
    double silentDays = 7;           // the last automatic reading older than this: red
    double redStepMm = 0.3;          // a step of at least this...
    double redStepSigmas = 5;        // ...or this many sigma in the last 12 months: red; smaller: amber
    double driftMmPerYear = 0.1;     // a drifting last segment at least this: amber
    // The difference's noise (σ̂) at least this: amber. A step of the red size
    // is then within about one σ̂ of the noise, and a sensor whose readings
    // scatter so widely could hide it (automatic sensors read to 0.01 mm,
    // manual ones to 0.1 mm: their difference's σ̂ stays well below).
    double noisySigmaMm = 0.25;
};

struct Health {
    struct Item {
        Mark mark = Mark::Green;
        Finding finding = Finding::FewData;
        double value = 0; // pairs, days silent, step size (mm) or drift (mm/year)
        double date = 0;  // the step's date (its middle), the drifting segment's start; 0 otherwise
        std::string text; // the whole finding's text, when made where it was found (the sensor's own health)
        int decimals = 2; // of a step's size or a drift: as many as its uncertainty supports (Precision.h)
    };
    Mark mark = Mark::Green;
    std::vector<Item> findings; // worst first; empty when green

    std::size_t pairs = 0;       // all pairs
    std::size_t recentPairs = 0; // pairs from one calendar year before the dam's newest reading to it
    double recentFrom = 0;       // the start of those 12 months
    // The current offset: the last segment's line (and season) at the dam's
    // newest reading, the panel's figure for that day, mm; the last
    // segment's median and spread, mm.
    std::optional<double> offset, median, spread;
    // The decimals the last segment's spread and drift and the last step support.
    int spreadDecimals = 2, driftDecimals = 2, stepDecimals = 2;
    double sigma = 0;
    std::optional<Step> lastStep;       // the last confirmed step (a possible step is none)
    std::optional<PossibleStep> possibleStep; // readings at the end standing apart, when there are
    std::optional<double> drift;        // the last segment's drift, mm/year, when the analysis sees it drift
    std::optional<double> driftFrom;    // the last segment's first date (a step or a change of drift starts it)
    std::optional<double> silentDays;   // the dam's newest reading minus the last automatic one
};

// The health of one coordinate of a pair: `newestOfDam` the newest reading of
// the dam (its own clock, so an archive is judged as of its last day),
// `lastAutomatic` the automatic sensor's last reading (nothing: it never read).
// A step counts as in the last 12 months by its date (the middle of the
// interval it was dated to); a drift counts only where the analysis sees the
// last segment drift at all (its line moves by more than its noise, as the
// difference panel marks it). A possible step at the end is no step: in the
// 12 months it is amber `возможная ступень` whatever its size, since the
// readings that would confirm it (or not) are still to come.
Health judgeHealth(const Analysis &analysis, double newestOfDam, std::optional<double> lastAutomatic,
                   const HealthLimits &limits = {});

// The match's data check as a finding of a coordinate: a match the readings
// do not confirm is at least amber, `не подтверждена данными` with Pearson's
// r in its reason. Nothing when the check had too few pairs to judge (the
// coordinate is then `мало данных` or has no analysis) or confirmed it.
void addDataCheck(Health &health, const DataCheck &check, bool confirmed);

// X and Y of one pair: the worse of the two (X when they are as bad), so
// that the row shows the worst first.
const Health &worseOf(const Health &x, const Health &y);

// Puts a finding among the others, worst first, and sets the mark.
void addFinding(Health &health, const Health::Item &item);

// The mark's own text: `мало данных`, `ВЕЛТ молчит`, `ступень`, `дрейф`,
// `возможная ступень`, `шум`, `не подтверждена данными`.
std::string findingText(Finding finding);

// The findings as sentences, with their figures and signs, are the overview's
// own texts (model::findingText): this layer gives the findings and their values.

} // namespace analysis

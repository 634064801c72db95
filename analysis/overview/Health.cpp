/*
 * Turns a finished difference analysis into a health record, and tests whether the manual and
 * automatic values of its pairs move together. judgeHealth copies the analysis' figures, then
 * holds them against the limits to collect findings, and addFinding and addDataCheck can append
 * more later. Whatever adds findings sorts them again, because the mark is taken from the first
 * one. markRank gives the order both for that sort and for choosing the worse of two coordinates.
 */
#include "Health.h"
#include "Calendar.h"
#include "Median.h"
#include "Precision.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace analysis {

DataCheck checkPairData(const Analysis &analysis)
{
    DataCheck check;
    std::vector<double> manual, automatic, difference;
    for (const Pair &p : analysis.pairs) {
        if (p.outlier)
            continue;
        manual.push_back(p.manual);
        automatic.push_back(p.automatic);
        difference.push_back(p.difference);
    }
    check.pairs = manual.size();
    if (check.pairs == 0)
        return check;
    // The means come out before anything is squared, so small movements around a large mean are
    // not lost in rounding.
    long double mm = 0, ma = 0;
    for (std::size_t k = 0; k < check.pairs; ++k) {
        mm += manual[k];
        ma += automatic[k];
    }
    mm /= check.pairs;
    ma /= check.pairs;
    long double smm = 0, saa = 0, sma = 0;
    for (std::size_t k = 0; k < check.pairs; ++k) {
        const long double dm = manual[k] - mm, da = automatic[k] - ma;
        smm += dm * dm;
        saa += da * da;
        sma += dm * da;
    }
    // A constant series would divide by zero here. NaN fails the `>=` test below, which leaves
    // only the spread to confirm the pair.
    check.correlation = smm > 0 && saa > 0 ? static_cast<double>(sma / std::sqrt(smm * saa))
                                           : std::numeric_limits<double>::quiet_NaN();
    std::vector<double> values = difference, scratch;
    const double centre = medianOf(values);
    check.spread = kMadToSigma * madAbout(difference, centre, scratch);
    values = manual;
    // Percentiles keep a few gross readings from widening the range and so loosening the spread
    // test. A range of 4 mm allows a spread of up to 0.4 mm.
    check.range = quantileOf(values, 0.95) - quantileOf(values, 0.05);
    // A series that does not move confirms nothing: the spread counts only
    // against a manual series that moves.
    check.confirmed = check.pairs >= kCheckMinPairs &&
                      (check.correlation >= kCheckMinCorrelation ||
                       (check.range > 0 && check.spread <= kCheckSpreadShare * check.range));
    return check;
}

namespace {

// Worst first; the mark is the worst finding's.
void sortFindings(Health &h)
{
    // The sort is stable, so findings of equal mark stay in the order they were added.
    std::stable_sort(h.findings.begin(), h.findings.end(),
                     [](const Health::Item &a, const Health::Item &b) { return markRank(a.mark) < markRank(b.mark); });
    h.mark = h.findings.empty() ? Mark::Green : h.findings.front().mark;
}

} // namespace

int markRank(Mark mark)
{
    switch (mark) {
    case Mark::Red:
        return 0;
    case Mark::Amber:
        return 1;
    case Mark::Grey:
        return 2;
    case Mark::Green:
        return 3;
    }
    return 3;
}

Health judgeHealth(const Analysis &analysis, double newestOfDam, std::optional<double> lastAutomatic,
                   const HealthLimits &limits)
{
    Health h;
    h.pairs = analysis.pairs.size();
    h.recentFrom = yearBefore(newestOfDam);
    h.sigma = analysis.sigma;
    // All pairs count in `pairs`, but readings later than `newestOfDam` are left out of the recent
    // ones.
    for (const Pair &p : analysis.pairs) {
        if (p.date >= h.recentFrom && p.date <= newestOfDam)
            ++h.recentPairs;
    }
    // Without a segment these optionals stay empty, and no drift can be found below.
    if (!analysis.segments.empty()) {
        const Segment &last = analysis.segments.back();
        h.offset = analysis.fitAt(newestOfDam);
        h.median = last.median;
        h.spread = last.spread;
        h.spreadDecimals = spreadDecimals(analysis, last);
        h.driftDecimals = driftDecimals(analysis, last);
        if (last.drifts)
            h.drift = last.driftPerYear;
        // Set for every last segment, drifting or not, so `driftFrom` has a value whenever `drift`
        // has one; the drift finding relies on that.
        h.driftFrom = last.firstDate;
    }
    if (!analysis.steps.empty()) {
        h.lastStep = analysis.steps.back();
        h.stepDecimals = stepDecimals(analysis, analysis.steps.back());
    }
    if (analysis.possibleStep.present)
        h.possibleStep = analysis.possibleStep;
    if (lastAutomatic)
        h.silentDays = newestOfDam - *lastAutomatic;

    // The missing reading is tested first because `silentDays` is empty then; such a sensor is
    // reported with 0 days. The limit is strict: at the default, exactly 7 days is not yet
    // silence.
    if (!lastAutomatic || *h.silentDays > limits.silentDays)
        h.findings.push_back({Mark::Red, Finding::Silent, h.silentDays.value_or(0), 0, {}});
    // The largest step of the last 12 months.
    const Step *worstStep = nullptr;
    // Sizes compare without sign, and of two equal steps the earlier in the list is kept.
    for (const Step &s : analysis.steps) {
        if (s.when >= h.recentFrom && (!worstStep || std::abs(s.size) > std::abs(worstStep->size)))
            worstStep = &s;
    }
    if (worstStep) {
        const double size = std::abs(worstStep->size);
        // Either limit is enough. At a sigma of 0.04 mm, five sigma are 0.2 mm, so a step of -0.25
        // mm is red though it is below 0.3 mm. The finding keeps the sign.
        const bool red = size >= limits.redStepMm || size >= limits.redStepSigmas * analysis.sigma;
        h.findings.push_back({red ? Mark::Red : Mark::Amber, Finding::Step, worstStep->size, worstStep->when, {},
                              stepDecimals(analysis, *worstStep)});
    }
    if (h.possibleStep && h.possibleStep->when >= h.recentFrom)
        h.findings.push_back({Mark::Amber, Finding::PossibleStep, h.possibleStep->size, h.possibleStep->when, {},
                              possibleStepDecimals(analysis)});
    if (h.drift && std::abs(*h.drift) >= limits.driftMmPerYear)
        h.findings.push_back({Mark::Amber, Finding::Drift, *h.drift, *h.driftFrom, {}, h.driftDecimals});
    // The negated comparison also catches a NaN sigma, which a plain `>=` would let pass.
    if (analysis.reason == NoAnalysisReason::None && !analysis.pairs.empty() &&
        !(analysis.sigma < limits.noisySigmaMm))
        h.findings.push_back({Mark::Amber, Finding::Noisy, analysis.sigma, 0, {}});
    if (h.recentPairs < limits.minRecentPairs)
        h.findings.push_back({Mark::Grey, Finding::FewData, static_cast<double>(h.recentPairs), 0, {}});
    sortFindings(h);
    return h;
}

void addFinding(Health &health, const Health::Item &item)
{
    health.findings.push_back(item);
    sortFindings(health);
}

// `confirmed` comes from the caller rather than from `check`, so the verdict of the whole pair can
// spare a coordinate whose own readings confirm nothing.
void addDataCheck(Health &health, const DataCheck &check, bool confirmed)
{
    if (confirmed || check.pairs < kCheckMinPairs)
        return;
    health.findings.push_back({Mark::Amber, Finding::Unconfirmed, check.correlation, 0, {}});
    sortFindings(health);
}

// Returns a reference to one of its arguments, so both must outlive the result.
const Health &worseOf(const Health &x, const Health &y)
{
    return markRank(y.mark) < markRank(x.mark) ? y : x;
}

std::string findingText(Finding finding)
{
    switch (finding) {
    case Finding::FewData:
        return "мало данных";
    case Finding::Silent:
        return "ВЕЛТ молчит";
    case Finding::Step:
        return "ступень";
    case Finding::Drift:
        return "дрейф";
    case Finding::PossibleStep:
        return "возможная ступень";
    case Finding::Future:
        return "показания в будущем";
    case Finding::Noisy:
        return "шум";
    case Finding::Unconfirmed:
        return "не подтверждена данными";
    case Finding::Stuck:
        return "ВЕЛТ без изменений";
    case Finding::Jump:
        return "скачок ВЕЛТ";
    case Finding::NoiseRise:
        return "шум ВЕЛТ";
    case Finding::Scale:
        return "масштаб ВЕЛТ";
    }
    return {};
}

} // namespace analysis

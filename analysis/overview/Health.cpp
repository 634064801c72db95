#include "Health.h"
#include "Calendar.h"
#include "Median.h"
#include "Precision.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace analysis {

namespace {

// The q-quantile (0..1) of sorted values, linear between neighbours.
double quantile(const std::vector<double> &sorted, double q)
{
    if (sorted.empty())
        return 0;
    const double at = q * static_cast<double>(sorted.size() - 1);
    const auto lo = static_cast<std::size_t>(std::floor(at));
    const std::size_t hi = std::min(lo + 1, sorted.size() - 1);
    return sorted[lo] + (at - static_cast<double>(lo)) * (sorted[hi] - sorted[lo]);
}

// A number with a fixed count of decimals, "." and "-" whatever the locale;
// `sign` puts "+" before a positive one.
std::string number(double value, int decimals, bool sign = false)
{
    if (!(std::abs(value) < 1e9))
        return "вне диапазона чисел"; // no figure of a plumb line means anything there, nor "inf"
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    std::string text(buf, res.ptr);
    if (text.size() > 1 && text[0] == '-' && text.find_first_not_of("-0.") == std::string::npos)
        text.erase(0, 1); // no "-0.00"
    if (sign && text[0] != '-' && value != 0)
        text.insert(0, "+");
    return text;
}

} // namespace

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
    check.correlation = smm > 0 && saa > 0 ? static_cast<double>(sma / std::sqrt(smm * saa))
                                           : std::numeric_limits<double>::quiet_NaN();
    std::vector<double> sorted = difference, scratch;
    const double centre = medianOf(sorted);
    check.spread = kMadToSigma * madAbout(difference, centre, scratch);
    sorted = manual;
    std::sort(sorted.begin(), sorted.end());
    check.range = quantile(sorted, 0.95) - quantile(sorted, 0.05);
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
    for (const Pair &p : analysis.pairs) {
        if (p.date >= h.recentFrom && p.date <= newestOfDam)
            ++h.recentPairs;
    }
    if (!analysis.segments.empty()) {
        const Segment &last = analysis.segments.back();
        h.offset = analysis.fitAt(newestOfDam);
        h.median = last.median;
        h.spread = last.spread;
        h.spreadDecimals = spreadDecimals(analysis, last);
        h.driftDecimals = driftDecimals(analysis, last);
        if (last.drifts)
            h.drift = last.driftPerYear;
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

    if (!lastAutomatic || *h.silentDays > limits.silentDays)
        h.findings.push_back({Mark::Red, Finding::Silent, h.silentDays.value_or(0), 0, {}});
    // The largest step of the last 12 months.
    const Step *worstStep = nullptr;
    for (const Step &s : analysis.steps) {
        if (s.when >= h.recentFrom && (!worstStep || std::abs(s.size) > std::abs(worstStep->size)))
            worstStep = &s;
    }
    if (worstStep) {
        const double size = std::abs(worstStep->size);
        const bool red = size >= limits.redStepMm || size >= limits.redStepSigmas * analysis.sigma;
        h.findings.push_back({red ? Mark::Red : Mark::Amber, Finding::Step, worstStep->size, worstStep->when, {},
                              stepDecimals(analysis, *worstStep)});
    }
    if (h.possibleStep && h.possibleStep->when >= h.recentFrom)
        h.findings.push_back({Mark::Amber, Finding::PossibleStep, h.possibleStep->size, h.possibleStep->when, {},
                              possibleStepDecimals(analysis)});
    if (h.drift && std::abs(*h.drift) >= limits.driftMmPerYear)
        h.findings.push_back({Mark::Amber, Finding::Drift, *h.drift, *h.driftFrom, {}, h.driftDecimals});
    if (analysis.reason == NoAnalysisReason::None && !analysis.pairs.empty() &&
        !(analysis.sigma < limits.noisySigmaMm))
        h.findings.push_back({Mark::Amber, Finding::Noisy, analysis.sigma, 0, {}});
    if (h.recentPairs < limits.minRecentPairs)
        h.findings.push_back({Mark::Grey, Finding::FewData, static_cast<double>(h.recentPairs), 0, {}});
    sortFindings(h);
    return h;
}

void addDataCheck(Health &health, const DataCheck &check, bool confirmed)
{
    if (confirmed || check.pairs < kCheckMinPairs)
        return;
    health.findings.push_back({Mark::Amber, Finding::Unconfirmed, check.correlation, 0, {}});
    sortFindings(health);
}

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

std::string findingText(const Health &health, const Health::Item &item, const HealthLimits &limits)
{
    if (!item.text.empty())
        return item.text;
    const std::string text = findingText(item.finding);
    switch (item.finding) {
    case Finding::FewData:
        return text + ": " + number(item.value, 0) + " из " + std::to_string(limits.minRecentPairs) +
               " пар за 12 мес.";
    case Finding::Silent:
        return health.silentDays ? text + " " + number(std::floor(item.value), 0) + " сут." : text;
    case Finding::Step:
        return text + " " + number(item.value, item.decimals, true) + " мм " + dateText(item.date);
    case Finding::Drift:
        return text + " " + number(item.value, item.decimals, true) + " мм/год с " + dateText(item.date);
    case Finding::PossibleStep:
        return text + " " + number(item.value, item.decimals, true) + " мм " + dateText(item.date) + " (пар: " +
               std::to_string(health.possibleStep ? health.possibleStep->readings : 0) + " из " +
               std::to_string(health.possibleStep ? health.possibleStep->needed : kMinSegmentPairs) + ")";
    case Finding::Noisy:
        return std::isfinite(item.value) && std::abs(item.value) < 1e9 ? text + " σ̂ " + number(item.value, 2) + " мм"
                                                                       : text + " σ̂ вне диапазона чисел";
    case Finding::Unconfirmed:
        return std::isfinite(item.value) ? text + ": r = " + number(item.value, 2) : text;
    case Finding::Stuck:
    case Finding::Jump:
    case Finding::NoiseRise:
    case Finding::Scale:
        return text; // their whole text is made where they are found (item.text)
    }
    return text;
}

std::string reasonText(const Health &health, const HealthLimits &limits)
{
    return health.findings.empty() ? std::string() : findingText(health, health.findings.front(), limits);
}

std::string findingsText(const Health &health, const HealthLimits &limits)
{
    std::string out;
    for (const Health::Item &item : health.findings)
        out += (out.empty() ? "" : "; ") + findingText(health, item, limits);
    return out;
}

} // namespace analysis

#include "AnalysisBench.h"

#include "Analysis.h"
#include "AnalysisModel.h"
#include "SensorHealth.h"

#include <numbers>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace bench {

namespace {

using analysis::Analysis;
using analysis::Model;
using analysis::Point;
using analysis::StepDating;

constexpr double kHour = 1.0 / 24;
constexpr double kYear = 365.25;
constexpr double kStart = 39083; // 01.01.2007, a Monday

// Series per set; a smaller number may be compiled in for a quick look.
#ifdef ANALYSIS_BENCH_SERIES
constexpr int kSeriesPerSet = ANALYSIS_BENCH_SERIES;
#else
constexpr int kSeriesPerSet = 300;
#endif

// ------------------------------------------------------------------ synthetic series

// What one set of series is made of. The defaults are the plain set: 15
// years of weekly manual readings to 0.1 mm (15 % missed), hourly automatic
// readings, noise of the differences 0.07 mm, 2 % outliers.
struct Recipe {
    double stepMm = 0;          // size of each of the three steps, sign at random; 0 for none
    double driftPerYear = 0;    // of the automatic series against the manual one (sign at random when `driftSign`)
    bool driftSign = false;
    double driftFromYears = 0;  // the drift starts this many years in
    double years = 15;
    double manualEveryDays = 7;
    double missed = 0.15;       // share of manual readings not taken
    double sigma = 0.07;        // noise of the differences, rounding of manual readings included
    double outlierRate = 0.02;  // manual readings off by 0.3 to 1.5 mm
    double automaticEveryDays = kHour;
    double gapAtStep = 0.5;     // share of steps made during maintenance, inside a gap of readings
    double gapMinDays = 7 * kHour, gapMaxDays = 60 * kHour; // how long such a gap lasts
    double seasonMm = 0;        // a yearly swing of the difference, phase at random
    bool heavyTails = false;    // Student t with 3 degrees of freedom, same robust scale
    double spikeRate = 0;       // automatic readings off by 0.3 to 1.5 mm, alone
    double burstRate = 0;       // the same in bursts of two
    bool quiet = false;         // the dam still, manual noise 0.02 to 0.04 mm before rounding
    int freshStepBefore = 0;    // one step of 0.5 mm before the last this many manual readings (no others)
    int pairs = 0;              // a short range of this many weekly readings (no steps)
    bool irregular = false;     // manual gaps of 1 to 6 months and bursts of daily readings
    bool oneStep = false;       // one step (of stepMm) in the middle half of the range instead of three
    double harmonicMm = 0;      // a half-year harmonic on top of the yearly swing
    bool winterOnly = false;    // the swing only in winter: 2 seasonMm x max(0, cos)^2, largest mid-January
    double seasonGrowsTo = 0;   // the yearly swing's amplitude grows linearly to this over the range (0: constant)
    double dailyMm = 0;         // a daily cycle of the automatic readings; manual readings taken at 9-11 h
    double noiseGrowsTo = 0;    // the automatic readings' noise (sd) grows to this from a date in the middle third
    double walkPerWeek = 0;     // the difference wanders: a random walk with these weekly increments (sd)
    double stuckMinDays = 0, stuckMaxDays = 0; // the automatic value repeated from a random date for so long (0: never)
};

struct TrueStep {
    double date = 0, size = 0;
    bool inGap = false;
};

struct Synthetic {
    std::vector<Point> manual, automatic;
    std::vector<TrueStep> steps;
    TrueStep fresh;       // the step before the last readings, if any (size 0: none)
    double driftPerYear = 0, driftFrom = 0;
    double end = 0;
    double stuckFrom = 0, stuckTo = 0; // the automatic value repeated over [stuckFrom, stuckTo) (equal: never)
};

// Movement of the dam both sensors follow: a yearly swing of 3 mm and a slow creep.
double movement(double date)
{
    const double years = (date - kStart) / kYear;
    return 3 * std::sin(2 * std::numbers::pi * years) + 0.2 * years;
}

// Student t with 3 degrees of freedom.
double studentT3(std::mt19937_64 &random)
{
    std::normal_distribution<double> normal(0, 1);
    std::chi_squared_distribution<double> chi(3);
    return normal(random) / std::sqrt(chi(random) / 3);
}

// The dates of the manual readings: once a period on a working morning, some missed.
std::vector<double> manualDates(const Recipe &r, double end, std::mt19937_64 &random)
{
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<double> dates;
    double day = kStart;
    while (day < end) {
        double next = day + r.manualEveryDays;
        if (r.irregular) {
            const double u = unit(random);
            if (u < 0.012) // about one long pause a year
                next = day + 30 + 150 * unit(random);
            else if (u < 0.024) { // about one burst of daily readings a year
                const int burst = 5 + static_cast<int>(10 * unit(random));
                for (int k = 0; k < burst && day + k < end; ++k)
                    dates.push_back(day + k + (8 + 6 * unit(random)) * kHour);
                day += burst;
                continue;
            }
        }
        if (unit(random) >= r.missed)
            dates.push_back(day + (r.dailyMm > 0 ? 9 + 2 * unit(random) : 8 + 6 * unit(random)) * kHour);
        day = next;
    }
    return dates;
}

Synthetic makeSeries(const Recipe &r, std::mt19937_64 &random)
{
    std::uniform_real_distribution<double> unit(0, 1);
    const double years = r.pairs > 0 ? r.pairs * 7.0 / kYear : r.years;
    const double end = kStart + years * kYear;
    Synthetic s;
    s.end = end;
    const double sigma = r.quiet ? 0.02 + 0.02 * unit(random) : std::sqrt(r.sigma * r.sigma - 0.01 / 12);
    std::normal_distribution<double> manualNoise(0, sigma);
    // A t with 3 degrees of freedom has a MAD of 0.7649: scaled to the same robust scale.
    const double tScale = sigma / (1.4826 * 0.7649);
    const double seasonPhase = 2 * std::numbers::pi * unit(random);
    const double harmonicPhase = r.harmonicMm > 0 ? 2 * std::numbers::pi * unit(random) : 0;
    std::vector<double> walk;
    if (r.walkPerWeek > 0) {
        std::normal_distribution<double> increment(0, r.walkPerWeek);
        walk.push_back(0);
        while (walk.size() < static_cast<std::size_t>((end - kStart) / 7) + 3)
            walk.push_back(walk.back() + increment(random));
    }
    const double noisyFrom = r.noiseGrowsTo > 0 ? kStart + (1 + unit(random)) / 3 * (end - kStart) : end + 10;
    if (r.stuckMaxDays > 0) { // anywhere but the first and the last 100 days
        const double length = r.stuckMinDays + unit(random) * (r.stuckMaxDays - r.stuckMinDays);
        s.stuckFrom = kStart + 100 + unit(random) * (end - kStart - 200 - length);
        s.stuckTo = s.stuckFrom + length;
    }
    std::normal_distribution<double> unitNormal(0, 1);
    const double still = unit(random); // the quiet dam's level
    s.driftPerYear = r.driftPerYear * (r.driftSign && unit(random) < 0.5 ? -1 : 1);
    s.driftFrom = kStart + r.driftFromYears * kYear;

    std::vector<double> dates;
    if (r.pairs > 0) {
        for (int k = 0; k < r.pairs; ++k)
            dates.push_back(kStart + 7.0 * k + (8 + 6 * unit(random)) * kHour);
    } else {
        dates = manualDates(r, end, random);
    }

    // One step in the middle half of the range, or three steps at least a
    // year apart and half a year from the ends.
    if (r.stepMm > 0 && r.oneStep) {
        const double at = kStart + (0.25 + 0.5 * unit(random)) * (end - kStart);
        s.steps.push_back({at, unit(random) < 0.5 ? -r.stepMm : r.stepMm, unit(random) < r.gapAtStep});
    } else if (r.stepMm > 0) {
        for (;;) {
            std::vector<double> at(3);
            for (double &d : at)
                d = kStart + kYear / 2 + unit(random) * (end - kStart - kYear);
            std::sort(at.begin(), at.end());
            if (at[1] - at[0] >= kYear && at[2] - at[1] >= kYear) {
                for (double d : at)
                    s.steps.push_back({d, unit(random) < 0.5 ? -r.stepMm : r.stepMm, unit(random) < r.gapAtStep});
                break;
            }
        }
    }
    if (r.freshStepBefore > 0 && static_cast<int>(dates.size()) > r.freshStepBefore) {
        const double before = dates[dates.size() - r.freshStepBefore - 1];
        const double after = dates[dates.size() - r.freshStepBefore];
        s.fresh = {before + (0.1 + 0.8 * unit(random)) * (after - before), unit(random) < 0.5 ? -0.5 : 0.5, false};
    }
    // Maintenance leaves gaps in the automatic readings: at the steps made
    // then, and about once a year anywhere.
    std::vector<std::pair<double, double>> gaps;
    for (const TrueStep &step : s.steps) {
        if (step.inGap) {
            const double length = r.gapMinDays + unit(random) * (r.gapMaxDays - r.gapMinDays);
            const double before = (0.05 + 0.9 * unit(random)) * length;
            gaps.push_back({step.date - before, step.date + length - before});
        }
    }
    for (int k = 0; k < static_cast<int>(years); ++k) {
        const double from = kStart + unit(random) * (end - kStart);
        gaps.push_back({from, from + (2 + 46 * unit(random)) * kHour});
    }
    std::sort(gaps.begin(), gaps.end());

    auto offset = [&](double date) {
        double mm = date > s.driftFrom ? s.driftPerYear * (date - s.driftFrom) / kYear : 0;
        for (const TrueStep &step : s.steps)
            mm += date >= step.date ? step.size : 0;
        if (s.fresh.size != 0 && date >= s.fresh.date)
            mm += s.fresh.size;
        const double yearAngle = 2 * std::numbers::pi * (date - kStart) / kYear;
        if (r.winterOnly) {
            const double c = std::max(0.0, std::cos(yearAngle - 2 * std::numbers::pi * 14 / kYear)); // 01.01.2007 + 14 days
            mm += 2 * r.seasonMm * c * c;
        } else {
            const double grown = r.seasonGrowsTo > 0 ? r.seasonMm + (r.seasonGrowsTo - r.seasonMm) * (date - kStart) /
                                                                       (end - kStart)
                                                     : r.seasonMm;
            mm += grown * std::sin(yearAngle + seasonPhase);
        }
        mm += r.harmonicMm * std::sin(2 * yearAngle + harmonicPhase);
        if (!walk.empty()) {
            const double at = std::clamp((date - kStart) / 7, 0.0, static_cast<double>(walk.size() - 1));
            const std::size_t k = std::min(static_cast<std::size_t>(at), walk.size() - 2);
            mm += walk[k] + (walk[k + 1] - walk[k]) * (at - static_cast<double>(k));
        }
        return mm;
    };
    auto dam = [&](double date) { return r.quiet ? still : movement(date); };

    // Automatic readings with a little noise of their own, to 0.00001 mm.
    const std::size_t count = static_cast<std::size_t>((end + 3 - kStart) / r.automaticEveryDays) + 1;
    s.automatic.reserve(count);
    std::uint64_t state = random() | 1;
    std::size_t gap = 0;
    int burstLeft = 0;
    double burstBy = 0;
    double held = std::numeric_limits<double>::quiet_NaN(); // the value a stuck sensor repeats
    for (std::size_t k = 0; k < count; ++k) {
        const double date = kStart - 3 + static_cast<double>(k) * r.automaticEveryDays;
        while (gap < gaps.size() && gaps[gap].second < date)
            ++gap;
        if (gap < gaps.size() && gaps[gap].first < date)
            continue;
        state ^= state << 13, state ^= state >> 7, state ^= state << 17; // xorshift: cheap at a million points
        const double u = static_cast<double>(state >> 11) / 9007199254740992.0;
        double noise = 0.004 * (u - 0.5);
        if (date >= noisyFrom)
            noise += std::sqrt(r.noiseGrowsTo * r.noiseGrowsTo - 0.002 * 0.002) * unitNormal(random);
        double value = dam(date) + offset(date) + noise;
        if (r.dailyMm > 0) // largest in the afternoon
            value += r.dailyMm * std::sin(2 * std::numbers::pi * (date - std::floor(date) - 9.0 / 24));
        if (burstLeft > 0) {
            value += burstBy;
            --burstLeft;
        } else if (r.spikeRate > 0 || r.burstRate > 0) {
            const double v = unit(random);
            if (v < r.spikeRate + r.burstRate) {
                burstBy = (unit(random) < 0.5 ? -1 : 1) * (0.3 + 1.2 * unit(random));
                value += burstBy;
                burstLeft = v < r.burstRate ? 1 : 0;
            }
        }
        value = std::round(value * 1e5) / 1e5;
        if (date >= s.stuckFrom && date < s.stuckTo) {
            if (std::isnan(held))
                held = s.automatic.empty() ? value : s.automatic.back().value;
            value = held;
        }
        s.automatic.push_back({date, value});
    }

    for (double date : dates) {
        const double noise = r.heavyTails ? tScale * studentT3(random) : manualNoise(random);
        double value = dam(date) + noise;
        if (unit(random) < r.outlierRate)
            value += (unit(random) < 0.5 ? -1 : 1) * (0.3 + 1.2 * unit(random));
        s.manual.push_back({date, std::round(value * 10) / 10});
    }
    return s;
}

// ------------------------------------------------------------------ scoring

struct Score {
    std::size_t series = 0, trueSteps = 0, found = 0, falseSteps = 0;
    double years = 0;
    std::size_t driftLabels = 0, falseDriftLabels = 0;
    std::vector<double> datingErrorDays; // |when - true date| of the steps found
    std::size_t inRefined = 0;           // found steps whose true date lies in [from, to]
    std::size_t fresh = 0, freshRightSign = 0, freshAsDrift = 0, freshAsStep = 0;
    std::size_t falsePossible = 0;     // possible steps where the readings hold none
    std::size_t driftChanges = 0, driftChangesFound = 0; // reported, and within two years of a true one
    std::size_t exact = 0;
    std::size_t seriesWithFalse = 0; // series with at least one false step
    std::size_t stuck = 0, stuckSaid = 0, falseStuck = 0; // stuck series, their stretch said, stretches said elsewhere

    double rate() const { return trueSteps ? static_cast<double>(found) / static_cast<double>(trueSteps) : 0; }
    double falsePer15Years() const { return years > 0 ? static_cast<double>(falseSteps) / years * 15 : 0; }
    double falseDriftPerSeries() const
    {
        return series ? static_cast<double>(falseDriftLabels) / static_cast<double>(series) : 0;
    }
    double coverage() const { return found ? static_cast<double>(inRefined) / static_cast<double>(found) : 0; }
    void add(const Score &o)
    {
        series += o.series, trueSteps += o.trueSteps, found += o.found, falseSteps += o.falseSteps;
        years += o.years, driftLabels += o.driftLabels, falseDriftLabels += o.falseDriftLabels;
        datingErrorDays.insert(datingErrorDays.end(), o.datingErrorDays.begin(), o.datingErrorDays.end());
        inRefined += o.inRefined, fresh += o.fresh, freshRightSign += o.freshRightSign;
        freshAsDrift += o.freshAsDrift, freshAsStep += o.freshAsStep, exact += o.exact;
        falsePossible += o.falsePossible, driftChanges += o.driftChanges, driftChangesFound += o.driftChangesFound;
        seriesWithFalse += o.seriesWithFalse;
        stuck += o.stuck, stuckSaid += o.stuckSaid, falseStuck += o.falseStuck;
    }
    double shareWithFalse() const
    {
        return series ? static_cast<double>(seriesWithFalse) / static_cast<double>(series) : 0;
    }
};

// The mean slope of the true drift over [from, to], mm/year.
double trueSlope(const Synthetic &s, double from, double to)
{
    if (s.driftPerYear == 0 || to <= s.driftFrom || to <= from)
        return 0;
    return s.driftPerYear * (to - std::max(from, s.driftFrom)) / (to - from);
}

// A step counts as found when the analysis starts a segment with a step
// within `tolerance` pairs of the first pair after it; every other step found
// is false. A drift label (of a segment or of a drift change) is false when
// the true drift over its segment is below 0.01 mm/year or of the other sign.
// A fresh step before the last 2 to 4 readings counts when it is reported as
// a possible step of the right sign starting at the first pair after it.
void score(const Synthetic &s, const Analysis &a, double years, Score &out)
{
    constexpr std::size_t tolerance = 4;
    ++out.series;
    out.years += years;
    out.exact += a.exact;
    out.trueSteps += s.steps.size();
    std::vector<bool> used(a.steps.size(), false);
    auto firstPairAfter = [&](double date) {
        return static_cast<double>(std::lower_bound(a.pairs.begin(), a.pairs.end(), date,
                                                    [](const analysis::Pair &p, double d) { return p.date < d; }) -
                                   a.pairs.begin());
    };
    for (const TrueStep &truth : s.steps) {
        const double index = firstPairAfter(truth.date);
        std::size_t best = a.steps.size();
        double nearest = static_cast<double>(tolerance) + 0.5;
        for (std::size_t k = 0; k < a.steps.size(); ++k) {
            const double distance = std::abs(static_cast<double>(a.segments[a.steps[k].segment].firstPair) - index);
            if (!used[k] && distance < nearest) {
                nearest = distance;
                best = k;
            }
        }
        if (best == a.steps.size())
            continue;
        used[best] = true;
        ++out.found;
        const analysis::Step &step = a.steps[best];
        out.datingErrorDays.push_back(std::abs(step.when - truth.date));
        out.inRefined += step.from <= truth.date && truth.date <= step.to;
    }
    const std::size_t falseBefore = out.falseSteps;
    for (std::size_t k = 0; k < a.steps.size(); ++k) {
        if (used[k])
            continue;
        // A fresh step before the last 5 or more readings is a step: found, not false.
        if (s.fresh.size != 0 && std::abs(static_cast<double>(a.segments[a.steps[k].segment].firstPair) -
                                          firstPairAfter(s.fresh.date)) <= tolerance) {
            ++out.freshAsStep;
            continue;
        }
        ++out.falseSteps;
    }
    out.seriesWithFalse += out.falseSteps > falseBefore;
    for (const analysis::Segment &seg : a.segments) {
        if (!seg.drifts)
            continue;
        ++out.driftLabels;
        const double truth = trueSlope(s, seg.firstDate, seg.lastDate);
        if (std::abs(truth) < 0.01 || truth * seg.driftPerYear < 0)
            ++out.falseDriftLabels;
    }
    for (const analysis::DriftChange &change : a.driftChanges) {
        ++out.driftChanges;
        const analysis::Segment &seg = a.segments[change.segment];
        const double truth = trueSlope(s, seg.firstDate, seg.lastDate);
        const bool nearDrift = s.driftPerYear != 0 && s.driftFrom > kStart && std::abs(change.date - s.driftFrom) < 2 * kYear;
        if (nearDrift && truth * change.driftPerYear > 0)
            ++out.driftChangesFound;
        else
            ++out.falseDriftLabels;
    }
    const analysis::PossibleStep &possible = a.possibleStep;
    if (s.fresh.size != 0) {
        ++out.fresh;
        bool asDrift = false;
        for (const analysis::Segment &seg : a.segments)
            asDrift = asDrift || seg.drifts;
        out.freshAsDrift += asDrift;
        out.freshRightSign += possible.present && possible.size * s.fresh.size > 0 &&
                              static_cast<double>(possible.firstPair) == firstPairAfter(s.fresh.date);
        out.falsePossible += possible.present && static_cast<double>(possible.firstPair) != firstPairAfter(s.fresh.date);
    } else {
        out.falsePossible += possible.present;
    }
}

// A stuck stretch is said when the stretches found over it start within a
// day of its start and end within a day of its end (a gap of the readings
// inside it may part it in two); every other stretch found is false.
void scoreStuck(const Synthetic &s, const analysis::SensorHealth &health, Score &out)
{
    const bool stuck = s.stuckTo > s.stuckFrom;
    out.stuck += stuck;
    double first = std::numeric_limits<double>::infinity(), last = -first;
    for (const analysis::StuckStretch &found : health.stuck) {
        if (stuck && found.to >= s.stuckFrom - 1 && found.from <= s.stuckTo) {
            first = std::min(first, found.from);
            last = std::max(last, found.to);
        } else {
            ++out.falseStuck;
        }
    }
    out.stuckSaid += stuck && std::abs(first - s.stuckFrom) <= 1 && std::abs(last - s.stuckTo) <= 1;
}

double quantile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
}

std::string fixed(double value, int decimals)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return buf;
}

// CPU time of this process, ms: the wall time also holds whatever else the machine runs.
double cpuNowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Runs `perSet` series of a recipe through the analysis. The series are made
// one after another from the set's seed (so a set is the same whatever the
// machine) and analysed a batch at a time on several threads. `asPanel`:
// each through the analysis model's own path (the sensor's health first, the
// manual readings inside a stuck stretch left out), its stuck stretches scored.
Score runSet(const Recipe &recipe, unsigned seed, int perSet, Model model = Model::StepsAndDrift, bool asPanel = false)
{
    std::mt19937_64 random(seed);
    Score s;
    const int batch = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    for (int first = 0; first < perSet; first += batch) {
        std::vector<Synthetic> series;
        for (int k = first; k < std::min(perSet, first + batch); ++k)
            series.push_back(makeSeries(recipe, random));
        std::vector<Analysis> results(series.size());
        std::vector<analysis::SensorHealth> health(series.size());
        std::vector<std::thread> threads;
        for (std::size_t k = 0; k < series.size(); ++k)
            threads.emplace_back([&, k] {
                const analysis::Options options{model, analysis::Sensitivity::Normal, {}};
                if (asPanel) {
                    model::Findings found = model::findingsOf(series[k].manual, series[k].automatic, 0, options);
                    results[k] = std::move(found.analysis);
                    health[k] = std::move(found.health);
                } else {
                    results[k] = analysis::analyse(series[k].manual, series[k].automatic, 0, options);
                }
            });
        for (std::thread &t : threads)
            t.join();
        for (std::size_t k = 0; k < series.size(); ++k) {
            const std::vector<Point> &manual = series[k].manual;
            const double years = manual.size() > 1 ? (manual.back().date - manual.front().date) / kYear : 7 / kYear;
            score(series[k], results[k], years, s);
            if (asPanel)
                scoreStuck(series[k], health[k], s);
        }
    }
    return s;
}

// One row of the scenario table.
struct Row {
    std::string scenario;
    std::string found = "-", falseSteps = "-", falseDrift = "-", coverage = "-", dating = "-", extra;
    std::string target, verdict; // what the row must show, and whether it does
};

std::string percent(double share)
{
    return fixed(100 * share, 1);
}

std::string datingText(const Score &s)
{
    if (s.datingErrorDays.empty())
        return "-";
    return fixed(quantile(s.datingErrorDays, 0.5) * 24, 1) + " / " + fixed(quantile(s.datingErrorDays, 0.95) * 24, 1);
}

Row rowOf(const std::string &name, const Score &withSteps, const Score &all)
{
    Row row;
    row.scenario = name;
    if (withSteps.trueSteps) {
        row.found = percent(withSteps.rate());
        row.coverage = percent(withSteps.coverage());
        row.dating = datingText(withSteps);
    }
    row.falseSteps = fixed(all.falsePer15Years(), 3);
    row.falseDrift = fixed(all.falseDriftPerSeries(), 3);
    if (all.exact != all.series)
        row.extra = "exact " + std::to_string(all.exact) + " of " + std::to_string(all.series);
    // Every scenario's floor: 95 % of the steps found with their true date in
    // the interval, at most 0.2 false steps per 15 years and 0.2 false drift
    // labels per series.
    row.target = withSteps.trueSteps ? ">=95 %, <=0.2, <=0.2, >=95 %" : "<=0.2, <=0.2";
    const bool met = (!withSteps.trueSteps || (withSteps.rate() >= 0.95 && withSteps.coverage() >= 0.95)) &&
                     all.falsePer15Years() <= 0.2 && all.falseDriftPerSeries() <= 0.2;
    row.verdict = met ? "met" : "MISSED";
    return row;
}

struct Line {
    std::string what, value, target, verdict;
};

std::string verdict(bool ok)
{
    return ok ? "met" : "MISSED";
}

// Readings for the timings: `pairs` manual readings over 15 years against a
// million automatic readings, the difference made by `shape`.
Synthetic timingSeries(std::size_t pairs, const std::function<double(std::size_t)> &shape)
{
    Synthetic s;
    const double span = 15 * kYear;
    const std::size_t automatic = 1000000;
    s.automatic.reserve(automatic);
    for (std::size_t k = 0; k < automatic; ++k) {
        const double date = kStart + span * static_cast<double>(k) / (automatic - 1);
        s.automatic.push_back({date, movement(date)});
    }
    for (std::size_t k = 0; k < pairs; ++k) {
        const double date = kStart + 0.5 + (span - 1) * static_cast<double>(k) / static_cast<double>(pairs);
        s.manual.push_back({date, movement(date) - shape(k)});
    }
    return s;
}

} // namespace

void runAnalysisBench(int runs, std::ostream &out)
{
    const int perSet = kSeriesPerSet;
    const auto started = std::chrono::steady_clock::now();
    std::vector<Row> rows;
    std::vector<std::string> details;
    std::vector<Line> lines;
    // PLV_BENCH_ONLY="12.,16.,timings" runs only the scenarios whose names start
    // with one of the listed prefixes (and the timings when "timings" is listed):
    // a quicker look while one rule is tuned. Unset, everything runs.
    std::vector<std::string> only;
    if (const char *list = std::getenv("PLV_BENCH_ONLY")) {
        std::stringstream in(list);
        for (std::string p; std::getline(in, p, ',');)
            if (!p.empty())
                only.push_back(p);
    }
    auto wanted = [&](const std::string &name) {
        return only.empty() || std::any_of(only.begin(), only.end(),
                                           [&](const std::string &p) { return name.rfind(p, 0) == 0; });
    };

    // Sets with three 0.15 mm steps and without steps; the false steps and
    // drift labels are counted over both.
    // A row held to targets of its own: at least `foundTarget` of the steps
    // found, at most `falseTarget` false steps per 15 years.
    auto scenario = [&](const std::string &name, Recipe recipe, unsigned seed, double stepMm = 0.15,
                        double foundTarget = 0, double falseTarget = 0) {
        if (!wanted(name))
            return Score{};
        recipe.stepMm = stepMm;
        const Score withSteps = runSet(recipe, seed, perSet);
        recipe.stepMm = 0;
        const Score without = runSet(recipe, seed + 1, perSet);
        Score all = withSteps;
        all.add(without);
        rows.push_back(rowOf(name, withSteps, all));
        rows.back().extra += (rows.back().extra.empty() ? "" : "; ") + std::string("series with a false step: ") +
                             percent(all.shareWithFalse()) + " %";
        if (foundTarget > 0) {
            Row &row = rows.back();
            row.target = ">=" + fixed(100 * foundTarget, 0) + " %, <=" + fixed(falseTarget, 2) + ", <=0.2";
            row.verdict = verdict(withSteps.rate() >= foundTarget && all.falsePer15Years() <= falseTarget &&
                                  all.falseDriftPerSeries() <= 0.2);
        }
        details.push_back(name + ": with steps found " + std::to_string(withSteps.found) + " of " +
                          std::to_string(withSteps.trueSteps) + ", false " + std::to_string(withSteps.falseSteps) +
                          "; without steps false " + std::to_string(without.falseSteps) + " in " +
                          std::to_string(without.series) + " series; drift labels " +
                          std::to_string(all.driftLabels) + ", drift changes " + std::to_string(all.driftChanges) +
                          " (false labels " + std::to_string(all.falseDriftLabels) + "); possible steps " +
                          std::to_string(all.falsePossible) + " in " + std::to_string(all.series) + " series");
        return all;
    };

    // 1. The plain sets, both models, three sizes of steps.
    for (const double drift : {0.0, 0.05}) {
        for (const Model model : {Model::StepsAndDrift, Model::StepsOnly}) {
            const std::string name = std::string(model == Model::StepsOnly ? "steps only, " : "") +
                                     (drift > 0 ? "1b. plain, drift 0.05 mm/year" : "1a. plain, no drift");
            if (!wanted(name) && !wanted(drift > 0 ? "1b." : "1a."))
                continue;
            Recipe recipe;
            recipe.driftPerYear = drift;
            Score all, at15;
            std::string sizes;
            for (const double size : {0.10, 0.15, 0.20, 0.0}) {
                recipe.stepMm = size;
                const Score s = runSet(recipe, 1000003u * static_cast<unsigned>(size * 100) + (drift > 0 ? 7 : 0),
                                       perSet, model);
                all.add(s);
                if (size == 0.15)
                    at15 = s;
                if (size > 0)
                    sizes += (sizes.empty() ? "" : " / ") + percent(s.rate());
            }
            Row row = rowOf(name, at15, all);
            row.extra = "0.10 / 0.15 / 0.20 mm: " + sizes + " %";
            rows.push_back(row);
        }
    }

    // 2.-5.: sets with and without steps.
    const struct {
        const char *name;
        Recipe recipe;
        unsigned seed;
    } withAndWithout[] = {
        {"2a. season +-0.05 mm", {.seasonMm = 0.05}, 2001},
        {"2b. season +-0.15 mm", {.seasonMm = 0.15}, 2003},
        {"3. heavy tails (t, 3 dof)", {.heavyTails = true}, 3001},
        {"4. stray automatic readings", {.spikeRate = 0.001, .burstRate = 0.0002}, 4001},
        {"5. quiet sensor (0.02-0.04 mm)", {.quiet = true}, 5001},
    };
    for (const auto &set : withAndWithout)
        scenario(set.name, set.recipe, set.seed);
    // 6. A fresh step of 0.5 mm before the last 2, 3, 4 and 8 readings.
    for (const int last : {2, 3, 4, 8}) {
        if (!wanted("6."))
            break;
        Recipe r;
        r.freshStepBefore = last;
        const Score s = runSet(r, 6000 + static_cast<unsigned>(last), perSet);
        Row row = rowOf("6. fresh 0.5 mm step, last " + std::to_string(last) + " readings", Score{}, s);
        const double share = static_cast<double>(last >= 5 ? s.freshAsStep : s.freshRightSign) / static_cast<double>(s.fresh);
        row.found = percent(share);
        row.extra = std::string(last >= 5 ? "found as a step" : "a possible step of the right sign") +
                    "; shown as a drift " +
                    percent(static_cast<double>(s.freshAsDrift) / static_cast<double>(s.fresh)) + " %";
        rows.push_back(row);
        if (last < 5)
            lines.push_back({"fresh step before the last " + std::to_string(last) +
                                 " readings: a possible step of the right sign, %",
                             percent(share), ">= 90 %", verdict(share >= 0.9 && s.freshAsDrift == 0)});
    }
    // 7. Pure noise over short ranges.
    if (wanted("7.")) {
        Score all;
        std::string per;
        for (const int pairs : {2, 3, 4, 6, 8, 12, 20, 30, 40}) {
            Recipe r;
            r.pairs = pairs;
            const Score s = runSet(r, 7000 + static_cast<unsigned>(pairs), perSet);
            all.add(s);
            if (pairs == 2 || pairs == 4 || pairs == 12 || pairs == 40)
                per += (per.empty() ? "" : " / ") + fixed(s.falseDriftPerSeries(), 3);
        }
        Row row = rowOf("7. pure noise, 2 to 40 pairs", Score{}, all);
        row.falseSteps = fixed(static_cast<double>(all.falseSteps) / static_cast<double>(all.series), 3) + " /series";
        row.extra = "false drift labels at 2 / 4 / 12 / 40 pairs: " + per;
        rows.push_back(row);
    }
    if (wanted("8.")) {
        Recipe r;
        r.years = 30;
        r.seasonMm = 0.10;
        r.driftPerYear = 0.05;
        r.driftSign = true;
        const Score s = runSet(r, 8001, perSet);
        rows.push_back(rowOf("8. 30 years, season +-0.10, drift 0.05, no step", Score{}, s));
    }
    if (wanted("9.")) {
        Recipe r;
        r.driftPerYear = 0.1;
        r.driftFromYears = 7.5;
        r.driftSign = true;
        const Score s = runSet(r, 9001, perSet);
        Row row = rowOf("9. drift 0.1 mm/year from mid-series", Score{}, s);
        row.extra = "its drift change found in " + percent(static_cast<double>(s.driftChangesFound) /
                                                           static_cast<double>(s.series)) + " %";
        rows.push_back(row);
    }
    scenario("10a. steps in gaps of 1-21 days", {.gapAtStep = 1, .gapMinDays = 1, .gapMaxDays = 21}, 10001);
    scenario("10b. irregular manual cadence", {.irregular = true}, 10003);
    // 11. The traps together, as a dam's series have them.
    scenario("11a. season +-0.10 mm and stray readings", {.seasonMm = 0.10, .spikeRate = 0.001, .burstRate = 0.0002},
             11001);
    scenario("11b. 11a on a quiet sensor",
             {.seasonMm = 0.10, .spikeRate = 0.001, .burstRate = 0.0002, .quiet = true}, 11003);
    scenario("11c. heavy tails, season +-0.15, stray, irregular",
             {.seasonMm = 0.15, .heavyTails = true, .spikeRate = 0.001, .burstRate = 0.0002, .irregular = true}, 11005);
    if (wanted("11d.")) {
        const Recipe r{.seasonMm = 0.10, .spikeRate = 0.001, .burstRate = 0.0002, .freshStepBefore = 3};
        const Score s = runSet(r, 11007, perSet);
        Row row = rowOf("11d. 11a, fresh 0.5 mm step, last 3 readings", Score{}, s);
        row.found = percent(static_cast<double>(s.freshRightSign) / static_cast<double>(s.fresh));
        row.extra = "a possible step of the right sign; shown as a drift " +
                    percent(static_cast<double>(s.freshAsDrift) / static_cast<double>(s.fresh)) + " %";
        rows.push_back(row);
    }
    // 12. A year or two of readings with a season: no step where there is
    // none, and one 0.2 mm step in the middle half found.
    for (const double season : {0.05, 0.10}) {
        for (const double years : {0.5, 1.0, 1.5, 1.9}) {
            if (!wanted("12."))
                break;
            Recipe r;
            r.years = years;
            r.seasonMm = season;
            r.oneStep = true;
            const unsigned seed = 12000 + static_cast<unsigned>(years * 10) + (season > 0.07 ? 100 : 0);
            const Score without = runSet(r, seed, perSet);
            r.stepMm = 0.2;
            const Score withStep = runSet(r, seed + 1, perSet);
            Score all = without;
            all.add(withStep);
            Row row = rowOf("12. " + fixed(years, 1) + " years, season +-" + fixed(season, 2) + " mm", withStep, all);
            row.extra = "0.2 mm step found; series with a false step: " + percent(without.shareWithFalse()) +
                        " % (no step), " + percent(withStep.shareWithFalse()) + " % (with one)";
            row.target = ">=90 % found, <=3 % with a false step";
            row.verdict = verdict(withStep.rate() >= 0.9 && without.shareWithFalse() <= 0.03);
            rows.push_back(row);
        }
    }
    // 13. Seasons that are not one sine.
    {
        Recipe harmonic;
        harmonic.seasonMm = 0.10;
        harmonic.harmonicMm = 0.05;
        scenario("13a. season +-0.10 and a half-year +-0.05", harmonic, 13001, 0.15, 0.95, 0.05);
        Recipe winter;
        winter.seasonMm = 0.10;
        winter.winterOnly = true;
        scenario("13b. winter-only swing of 0.2 mm", winter, 13003, 0.15, 0.95, 0.05);
        Recipe grows;
        grows.years = 7;
        grows.seasonMm = 0.05;
        grows.seasonGrowsTo = 0.15;
        scenario("13c. season growing 0.05 to 0.15 mm over 7 years", grows, 13005, 0.15, 0.95, 0.05);
    }
    // 14. The automatic readings' own structure.
    {
        Recipe daily;
        daily.dailyMm = 0.05;
        scenario("14a. daily cycle +-0.05 mm, manual at 9-11 h", daily, 14001, 0.15, 0.95, 0.05);
        Recipe noisy;
        noisy.noiseGrowsTo = 0.05;
        scenario("14b. automatic noise 0.002 to 0.05 mm from a date", noisy, 14003, 0.15, 0.95, 0.05);
    }
    // 15. 0.10 mm steps with the default model; steps on a drift from mid-series.
    {
        scenario("15a. 0.10 mm steps, plain", {}, 15001, 0.10, 0.90, 0.2);
        scenario("15b. 0.10 mm steps in gaps of 1-21 days", {.gapAtStep = 1, .gapMinDays = 1, .gapMaxDays = 21},
                 15003, 0.10, 0.90, 0.2);
        scenario("15c. 0.10 mm steps, irregular cadence", {.irregular = true}, 15005, 0.10, 0.90, 0.2);
        Recipe drift;
        drift.driftPerYear = 0.1;
        drift.driftFromYears = 7.5;
        drift.driftSign = true;
        scenario("15d. drift 0.1 mm/year from mid-series, 0.15 mm steps", drift, 15007, 0.15, 0.95, 0.2);
    }
    // 16. A wandering difference: a random walk with weekly increments of a quarter of the noise.
    if (wanted("16.")) {
        Recipe walk;
        walk.walkPerWeek = 0.07 / 4;
        const Score s = runSet(walk, 16001, perSet);
        rows.push_back(rowOf("16. random walk, weekly increments 0.0175 mm, no step", Score{}, s));
    }
    // 17. A stuck automatic sensor: its value repeated from a random date for
    // 20 to 90 days while the dam moves, through the panel's own path.
    if (wanted("17.")) {
        Recipe stuck{.stuckMinDays = 20, .stuckMaxDays = 90};
        stuck.stepMm = 0.15;
        const Score withSteps = runSet(stuck, 17001, perSet, Model::StepsAndDrift, true);
        stuck.stepMm = 0;
        const Score without = runSet(stuck, 17002, perSet, Model::StepsAndDrift, true);
        Score all = withSteps;
        all.add(without);
        Row row = rowOf("17. stuck automatic sensor, 20-90 days", withSteps, all);
        const double said = static_cast<double>(all.stuckSaid) / static_cast<double>(all.stuck);
        row.extra = "stuck stretch said in " + percent(said) + " % of series (stretches said elsewhere: " +
                    std::to_string(all.falseStuck) + "); series with a false step: " + percent(all.shareWithFalse()) +
                    " %";
        row.target = ">=95 %, <=0.05, <=0.2, said >=95 %";
        row.verdict = verdict(withSteps.rate() >= 0.95 && all.falsePer15Years() <= 0.05 &&
                              all.falseDriftPerSeries() <= 0.2 && said >= 0.95);
        rows.push_back(row);
        details.push_back(row.scenario + ": with steps found " + std::to_string(withSteps.found) + " of " +
                          std::to_string(withSteps.trueSteps) + ", false " + std::to_string(withSteps.falseSteps) +
                          "; without steps false " + std::to_string(without.falseSteps) + "; stuck said " +
                          std::to_string(all.stuckSaid) + " of " + std::to_string(all.stuck));
    }
    const double monteCarloS = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    // Timings: one analysis against a million automatic readings.
    std::mt19937_64 noiseRandom(77);
    std::normal_distribution<double> normal(0, 0.07);
    struct Timing {
        std::size_t pairs;
        const char *shape;
        std::function<double(std::size_t)> f;
    };
    std::vector<double> noise(100000), walk(100000);
    for (double &v : noise)
        v = std::round(normal(noiseRandom) * 1e3) / 1e3;
    // A wandering difference: increments of a quarter of the noise from one pair to the next.
    for (std::size_t k = 1; k < walk.size(); ++k)
        walk[k] = walk[k - 1] + normal(noiseRandom) / 4;
    const std::vector<Timing> timings = {
        {2000, "steps and drift", [&](std::size_t k) { return noise[k] + 0.3 * (k > 700) - 0.2 * (k > 1500) + 0.00005 * k; }},
        {10000, "steps and drift", [&](std::size_t k) { return noise[k] + 0.3 * (k > 3500) - 0.2 * (k > 7500); }},
        {20000, "pure noise", [&](std::size_t k) { return noise[k]; }},
        {20000, "alternating +-0.8 mm", [](std::size_t k) { return k % 2 ? 0.8 : -0.8; }},
        {100000, "pure noise", [&](std::size_t k) { return noise[k]; }},
        {100000, "alternating +-0.8 mm", [](std::size_t k) { return k % 2 ? 0.8 : -0.8; }},
        {20000, "random walk", [&](std::size_t k) { return noise[k] + walk[k]; }},
        {100000, "random walk", [&](std::size_t k) { return noise[k] + walk[k]; }},
    };
    for (const Timing &t : timings) {
        if (!wanted("timings"))
            break;
        const Synthetic series = timingSeries(t.pairs, t.f);
        std::vector<double> ms, cpuMs;
        Analysis a;
        for (int r = 0; r < std::max(1, runs); ++r) {
            const double cpu0 = cpuNowMs();
            const auto t0 = std::chrono::steady_clock::now();
            a = analysis::analyse(series.manual, series.automatic, 0);
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
            cpuMs.push_back(cpuNowMs() - cpu0);
        }
        const double median = quantile(ms, 0.5);
        const double limit = t.pairs <= 20000 ? 100 : 1000;
        lines.push_back({"one analysis, " + std::to_string(a.pairs.size()) + " pairs (" + t.shape + "), " +
                             std::to_string(series.automatic.size()) + " automatic readings" +
                             (a.exact ? "" : " (not exact)") + ", ms (CPU ms)",
                         fixed(median, 1) + " (" + fixed(quantile(cpuMs, 0.5), 1) + ")",
                         "< " + fixed(limit, 0) + " ms", verdict(median < limit)});
        details.push_back(std::to_string(a.pairs.size()) + " pairs, " + t.shape + ": " +
                          std::to_string(a.steps.size()) + " steps, " + std::to_string(a.segments.size()) +
                          " segments, sigma " + fixed(a.sigma, 3) + " mm, " + std::to_string(a.outliers) +
                          " outliers");
    }

    // A replaced analysis: asked to stop 20 ms after it started, how long until it returns.
    if (wanted("timings")) {
        const Synthetic series = timingSeries(100000, [&](std::size_t k) { return noise[k] + walk[k]; });
        std::vector<double> ms;
        bool cancelled = true;
        for (int r = 0; r < std::max(1, runs); ++r) {
            std::stop_source source;
            analysis::Options options;
            options.stop = source.get_token();
            Analysis a;
            std::thread worker([&] { a = analysis::analyse(series.manual, series.automatic, 0, options); });
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const auto asked = std::chrono::steady_clock::now();
            source.request_stop();
            worker.join();
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count());
            cancelled = cancelled && a.reason == analysis::NoAnalysisReason::Cancelled;
        }
        const double worst = *std::max_element(ms.begin(), ms.end());
        lines.push_back({"a replaced analysis (100000 pairs, random walk) stops, worst of runs, ms",
                         fixed(worst, 1) + (cancelled ? "" : " (ran to its end)"), "< 50 ms",
                         verdict(worst < 50 && cancelled)});
    }

    auto pad = [](const std::string &s, std::size_t n) {
        // Width in characters, not bytes: the names are ASCII.
        return s + std::string(s.size() < n ? n - s.size() : 0, ' ');
    };
    out << "\nDifference analysis: " << perSet
        << " synthetic series per set (Monte-Carlo " << fixed(monteCarloS, 1)
        << " s). Found: 0.15 mm steps within +-4 readings, %; false steps per 15 years; false drift labels per "
           "series; true date inside the reported interval, % of found; dating error median / 95 %, h\n\n";
    std::size_t width = 10;
    for (const Row &r : rows)
        width = std::max(width, r.scenario.size());
    out << "| " << pad("scenario", width)
        << " | found % | false/15y | false drift | in interval % | dating h      | target                         | "
           "verdict | notes\n";
    for (const Row &r : rows)
        out << "| " << pad(r.scenario, width) << " | " << pad(r.found, 7) << " | " << pad(r.falseSteps, 9) << " | "
            << pad(r.falseDrift, 11) << " | " << pad(r.coverage, 13) << " | " << pad(r.dating, 13) << " | "
            << pad(r.target, 30) << " | " << pad(r.verdict, 7) << " | " << r.extra << "\n";
    out << "\n";
    std::size_t lineWidth = 11;
    for (const Line &l : lines)
        lineWidth = std::max(lineWidth, l.what.size());
    for (const Line &l : lines)
        out << "| " << pad(l.what, lineWidth) << " | " << pad(l.value, 15) << " | " << pad(l.target, 9) << " | "
            << pad(l.verdict, 7) << " |\n";
    out << "\nAnalysis samples and checks:\n";
    for (const std::string &d : details)
        out << "  " << d << "\n";
    out.flush();
}

} // namespace bench

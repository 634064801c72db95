// The analysis on series with the faults real dam series have: a yearly
// swing of the difference, stray automatic readings, still sensors read to
// 0.1 mm, fresh steps, short ranges, odd shapes, huge numbers, drift that
// starts mid-series, heavy tails. Each case names what it guards against.

#include "Analysis.h"
#include "DatedCheck.h"
#include "Fit.h"
#include "SameAnalysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace analysis;

namespace {

constexpr double kHour = 1.0 / 24;
constexpr double kStart = 43831; // 01.01.2020
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A manual series read weekly at about 10:00 (to 0.1 mm) and an automatic
// one read hourly, both following the dam; the automatic one departs by the
// steps, the drift and the season. Seeded: every run sees the same readings.
struct Recipe {
    int weeks = 520;
    double sigma = 0.064;                              // manual noise before rounding, mm
    std::vector<std::pair<int, double>> steps = {};    // (manual reading it comes before, size mm)
    double season = 0, seasonPhase = 0.7;              // yearly swing of the difference, mm
    double drift = 0;                                  // mm/year from `driftFromWeek`
    int driftFromWeek = 0;
    bool heavyTails = false;                           // Student t, 3 degrees of freedom, same robust scale
    bool still = false;                                // the dam does not move
    unsigned seed = 1;

    double manualDate(int k) const { return kStart + 7.0 * k + 10 * kHour; }
    // Steps come on the third day after the reading before them, at 13:30.
    double stepDate(int k) const { return manualDate(k - 1) + 3 + 3.5 * kHour; }
    double offset(double date) const
    {
        double mm = season * std::sin(2 * std::numbers::pi * (date - kStart) / 365.25 + seasonPhase);
        const double from = manualDate(driftFromWeek);
        if (date > from)
            mm += drift * (date - from) / 365.25;
        for (const auto &[k, size] : steps)
            mm += date >= stepDate(k) ? size : 0;
        return mm;
    }
};

struct Series {
    std::vector<Point> manual, automatic;
};

Series generate(const Recipe &r)
{
    std::mt19937 random(r.seed);
    std::normal_distribution<double> normal(0, 1), autoNoise(0, 0.003);
    std::chi_squared_distribution<double> chi(3);
    const auto dam = [&](double date) { return r.still ? 0.33 : 2 * std::sin(2 * std::numbers::pi * (date - kStart) / 365.25); };
    Series out;
    for (int k = 0; k < r.weeks; ++k) {
        const double date = r.manualDate(k);
        // A t with 3 degrees of freedom has a MAD of 0.7649: scaled to the same robust scale.
        const double noise = r.heavyTails ? r.sigma / (1.4826 * 0.7649) * normal(random) / std::sqrt(chi(random) / 3)
                                          : r.sigma * normal(random);
        out.manual.push_back({date, std::round((dam(date) + noise) * 10) / 10});
    }
    for (double date = kStart - 2; date < r.manualDate(r.weeks) + 2; date += kHour)
        out.automatic.push_back({date, dam(date) + r.offset(date) + autoNoise(random)});
    return out;
}

// Index of the first pair dated after `date`.
std::size_t firstPairAfter(const Analysis &a, double date)
{
    return static_cast<std::size_t>(std::lower_bound(a.pairs.begin(), a.pairs.end(), date,
                                                     [](const Pair &p, double d) { return p.date < d; }) -
                                    a.pairs.begin());
}

std::size_t driftLabels(const Analysis &a)
{
    return static_cast<std::size_t>(
        std::count_if(a.segments.begin(), a.segments.end(), [](const Segment &s) { return s.drifts; }));
}

// Every figure a panel or table shows is a finite number.
void expectFinite(const Analysis &a)
{
    EXPECT_TRUE(std::isfinite(a.sigma));
    EXPECT_TRUE(std::isfinite(a.season.amplitude));
    for (const Segment &s : a.segments) {
        EXPECT_TRUE(std::isfinite(s.intercept) && std::isfinite(s.slope) && std::isfinite(s.median) &&
                    std::isfinite(s.spread));
    }
    for (const Step &s : a.steps)
        EXPECT_TRUE(std::isfinite(s.size) && std::isfinite(s.when));
}

} // namespace

// ------------------------------------------------------------------ a yearly swing of the difference

TEST(Traps, SeasonIsFittedOnceNotCutIntoSteps)
{
    const struct {
        const char *name;
        Recipe recipe;
        bool season;
        std::size_t steps;
    } cases[] = {
        {"no season", {.seed = 31}, false, 0},
        {"+-0.05 mm, no step", {.season = 0.05, .seed = 32}, true, 0},
        {"+-0.10 mm, no step", {.season = 0.10, .seed = 33}, true, 0},
        {"+-0.15 mm, no step, another phase", {.season = 0.15, .seasonPhase = 2.5, .seed = 34}, true, 0},
        {"+-0.15 mm with two steps of 0.15 mm",
         {.steps = {{150, 0.15}, {380, -0.15}}, .season = 0.15, .seed = 35}, true, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Series series = generate(c.recipe);
        const Analysis a = analyse(series.manual, series.automatic, 0);
        EXPECT_EQ(a.season.kept, c.season);
        EXPECT_EQ(a.steps.size(), c.steps);
        EXPECT_TRUE(a.driftChanges.empty());
        EXPECT_EQ(driftLabels(a), 0u);
        EXPECT_FALSE(a.possibleStep.present);
        if (c.season) {
            EXPECT_NEAR(a.season.amplitude, c.recipe.season, 0.02);
            // The fit follows the swing: at its peak the season adds its amplitude.
            const double peak = (std::numbers::pi / 2 - a.season.phase) * 365.25 / (2 * std::numbers::pi);
            EXPECT_NEAR(a.season.at(peak), a.season.amplitude, 1e-9);
            // The phase found is the one made, up to the noise.
            const double made = c.recipe.seasonPhase - 2 * std::numbers::pi * kStart / 365.25;
            EXPECT_NEAR(std::remainder(a.season.phase - made, 2 * std::numbers::pi), 0, 0.3);
        } else {
            EXPECT_EQ(a.season.amplitude, 0);
        }
        for (std::size_t k = 0; k < a.steps.size(); ++k) {
            const auto [before, size] = c.recipe.steps[k];
            EXPECT_NEAR(static_cast<double>(a.segments[a.steps[k].segment].firstPair),
                        static_cast<double>(firstPairAfter(a, c.recipe.stepDate(before))), 1);
            EXPECT_NEAR(a.steps[k].size, size, 0.05);
        }
        // The band is the noise, not the swing.
        EXPECT_LT(a.sigma, 0.09);
    }
}

// ------------------------------------------------------------------ boundaries and their dating

TEST(Traps, TheDifferencePlacesTheBoundaryTheAutomaticReadingsDateIt)
{
    // A step of 0.3 mm before manual reading 100. Around it the automatic
    // readings hold what misled the old refinement: a movement of the dam
    // that both sensors saw, and stray readings, single or two in a row, as
    // large as or larger than the step and in its direction.
    Recipe recipe{.weeks = 200, .steps = {{100, 0.3}}, .seed = 41};
    const double step = recipe.stepDate(100);
    const struct {
        const char *name;
        std::function<void(Series &)> spoil;
    } cases[] = {
        {"clean", [](Series &) {}},
        {"the dam moves 1 mm in a day two weeks before, both sensors see it",
         [&](Series &s) {
             const double from = step - 14, to = step - 13;
             const auto moved = [&](double d) { return d < from ? 0.0 : d > to ? 1.0 : d - from; };
             for (Point &p : s.manual)
                 p.value = std::round((p.value + moved(p.date)) * 10) / 10;
             for (Point &p : s.automatic)
                 p.value += moved(p.date);
         }},
        {"one stray reading of +1 mm a day before the step",
         [&](Series &s) {
             for (Point &p : s.automatic)
                 p.value += std::abs(p.date - (step - 1)) < kHour / 2 ? 1.0 : 0.0;
         }},
        {"two stray readings of +0.4 mm in a row two days before",
         [&](Series &s) {
             for (Point &p : s.automatic)
                 p.value += p.date > step - 2 - kHour / 2 && p.date < step - 2 + 1.5 * kHour ? 0.4 : 0.0;
         }},
        {"two stray readings in a row two weeks before, across a manual reading",
         [&](Series &s) {
             const double at = recipe.manualDate(98);
             for (Point &p : s.automatic)
                 p.value += p.date > at - 1.5 * kHour && p.date < at + kHour / 2 ? 0.8 : 0.0;
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Series series = generate(recipe);
        c.spoil(series);
        const Analysis a = analyse(series.manual, series.automatic, 0);
        ASSERT_EQ(a.steps.size(), 1u);
        const Step &s = a.steps[0];
        EXPECT_EQ(a.segments[s.segment].firstPair, 100u);
        EXPECT_EQ(s.dating, StepDating::Jump);
        EXPECT_LT(s.from, step);
        EXPECT_GE(s.to, step);
        EXPECT_NEAR(s.to - s.from, kHour, 1e-6);
        EXPECT_NEAR(s.size, 0.3, 0.05);
        EXPECT_LE(s.intervalFrom, s.from);
        EXPECT_LE(s.to, s.intervalTo);
    }
}

// Hourly automatic readings over 10 days of `level` (by day), none in the
// `gaps` (from, to), days.
std::vector<Point> hourlyReadings(const std::function<double(double)> &level,
                                  const std::vector<std::pair<double, double>> &gaps)
{
    std::vector<Point> automatic;
    for (int h = 0; h <= 240; ++h) {
        const double d = h * kHour;
        if (std::none_of(gaps.begin(), gaps.end(), [&](auto g) { return d > g.first && d < g.second; }))
            automatic.push_back({d, level(d)});
    }
    return automatic;
}

TEST(Traps, DatingTakesAGapFirstAndAChangeConfirmedOnBothSides)
{
    // Hourly readings over 10 days at level 0, the interval between manual
    // readings days 2 and 9; `change` lists what is made of them.
    struct Case {
        const char *name;
        double size;                                  // the step the pairs saw
        std::function<double(double)> level;          // automatic level by day
        std::vector<std::pair<double, double>> gaps;  // no readings in (from, to), days
        StepDating dating;
        double from, to;                              // expected, days
    };
    const auto stepAt = [](double day, double size) { return [=](double d) { return d >= day ? size : 0.0; }; };
    const Case cases[] = {
        {"a clean jump", 0.3, stepAt(5.52, 0.3), {}, StepDating::Jump, 5.5, 5.5 + kHour},
        {"a gap holding the change", 0.3, stepAt(5.52, 0.3), {{5.2, 6.3}}, StepDating::Gap, 5.2, 6.3},
        {"the dam moves 0.5 mm a day across a gap, the step inside it", 0.15,
         [](double d) { return 0.5 * d + (d >= 5.6 ? 0.15 : 0.0); }, {{5.1, 6.9}}, StepDating::Gap, 5.1, 6.9},
        {"an unrelated gap while the dam moves, the step a clean jump", 0.15,
         [](double d) { return 0.5 * d + (d >= 3.52 ? 0.15 : 0.0); }, {{6.1, 7.9}}, StepDating::Jump, 3.5,
         3.5 + kHour},
        {"a spike larger than the step, then the step", 0.3,
         [](double d) { return (std::abs(d - 4) < 0.01 ? 1.5 : 0.0) + (d >= 5.52 ? 0.3 : 0.0); }, {},
         StepDating::Jump, 5.5, 5.5 + kHour},
        {"two stray readings in a row, then the step", 0.3,
         [](double d) { return (d > 4 - 0.01 && d < 4 + kHour + 0.01 ? 0.6 : 0.0) + (d >= 5.52 ? 0.3 : 0.0); }, {},
         StepDating::Jump, 5.5, 5.5 + kHour},
        {"a change too small for the step the pairs saw", 0.3, stepAt(5.52, 0.1), {}, StepDating::Interval, 2, 9},
        {"a change the other way", 0.3, stepAt(5.52, -0.3), {}, StepDating::Interval, 2, 9},
        {"a gap where nothing contradicts it", 0.3, [](double) { return 0.0; }, {{5.2, 6.3}}, StepDating::Gap, 5.2,
         6.3},
        {"no readings inside", 0.3, [](double) { return 0.0; }, {{1.9, 9.1}}, StepDating::Interval, 2, 9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Point> automatic = hourlyReadings(c.level, c.gaps);
        const detail::Dated dated = detail::dateChange(automatic, 2, 9, c.size);
        EXPECT_EQ(dated.dating, c.dating);
        // A jump's two readings exactly; a gap's ends within the hour of its readings.
        const double tolerance = c.dating == StepDating::Gap ? kHour : 1e-9;
        EXPECT_NEAR(dated.from, c.from, tolerance);
        EXPECT_NEAR(dated.to, c.to, tolerance);
    }
}

TEST(Traps, DatingWantsAPlaceClearOfTheAutomaticReadingsOwnScatter)
{
    // Hourly readings over 10 days, the interval between manual readings days
    // 2 and 9 holding several pairs (the boundary could move anywhere in it).
    // A daily cycle or a noisier stretch moves the next reading and the level
    // at many places by half the step the pairs saw: none of them dates the
    // step; a change well above that scatter still does.
    const auto daily = [](double d) { return 0.05 * std::sin(2 * std::numbers::pi * d); };
    // Deterministic scatter of about +-0.05 mm from day 1.5 on.
    const auto noisy = [](double d) { return d < 1.5 ? 0.0 : 0.05 * std::sin(1e4 * d); };
    using Case = DatedCase;
    const Case cases[] = {
        {"a daily cycle, no step in the readings", 0.1, daily, {}, StepDating::Interval, 2, 9},
        {"a daily cycle of +-0.3 mm, a 0.15 mm step claimed", 0.15, [&](double d) { return 6 * daily(d); }, {},
         StepDating::Interval, 2, 9},
        {"a noisier stretch, no step in the readings", 0.1, noisy, {}, StepDating::Interval, 2, 9},
        {"a daily cycle and a 0.4 mm jump", 0.4, [&](double d) { return daily(d) + (d >= 5.52 ? 0.4 : 0.0); }, {},
         StepDating::Jump, 5.5, 5.5 + kHour},
        {"a daily cycle and a 0.4 mm step in an outage", 0.4,
         [&](double d) { return daily(d) + (d >= 5.0 ? 0.4 : 0.0); }, {{4.75, 5.25}}, StepDating::Gap, 4.75, 5.25},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Point> automatic = hourlyReadings(c.level, c.gaps);
        const detail::Dated dated = detail::dateChange(automatic, 2, 9, c.size, false);
        expectDated(dated, c.dating, c.from, c.to);
    }
}

// ------------------------------------------------------------------ still sensors read to 0.1 mm

TEST(Traps, StillSensorsAndRoundingMakeNoOutliersAndNoSteps)
{
    const struct {
        const char *name;
        Recipe recipe;
    } cases[] = {
        {"noise 0.02 mm", {.weeks = 260, .sigma = 0.02, .still = true, .seed = 51}},
        {"noise 0.03 mm", {.weeks = 260, .sigma = 0.03, .still = true, .seed = 52}},
        {"noise 0.04 mm", {.weeks = 260, .sigma = 0.04, .still = true, .seed = 53}},
        // Over 15 years the search finds, by chance, a jump of 0.03 mm in the
        // mean of these two (many standard errors over hundreds of pairs); a
        // jump below half a rounding step is no step.
        {"noise 0.03 mm, 15 years", {.weeks = 780, .sigma = 0.03, .still = true, .seed = 133}},
        {"noise 0.04 mm, 15 years", {.weeks = 780, .sigma = 0.04, .still = true, .seed = 198}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Series series = generate(c.recipe);
        const Analysis a = analyse(series.manual, series.automatic, 0);
        EXPECT_LE(a.outliers, a.pairs.size() / 50);
        EXPECT_TRUE(a.steps.empty());
        EXPECT_TRUE(a.driftChanges.empty());
        EXPECT_EQ(driftLabels(a), 0u);
        EXPECT_FALSE(a.possibleStep.present);
    }
    // Two manual readings at each date, 0.0 and 0.1 mm, against a still
    // automatic reading of 0.05 mm: the differences +-0.05 mm are rounding.
    std::vector<Point> manual, automatic;
    for (int k = 0; k < 40; ++k) {
        manual.push_back({kStart + 7.0 * k, 0.0});
        manual.push_back({kStart + 7.0 * k, 0.1});
    }
    for (double d = kStart - 1; d < kStart + 7 * 40 + 1; d += kHour)
        automatic.push_back({d, 0.05});
    const Analysis a = analyse(manual, automatic, 0);
    EXPECT_EQ(a.pairs.size(), 80u);
    EXPECT_EQ(a.outliers, 0u);
    EXPECT_TRUE(a.steps.empty());
    EXPECT_EQ(driftLabels(a), 0u);
}

// ------------------------------------------------------------------ fresh steps

TEST(Traps, AFreshStepIsAPossibleStepNeverADrift)
{
    // A step of +-0.5 mm before the last 2, 3 or 4 manual readings: too few to
    // confirm, shown as a possible step with its sign; before the last 6 a step.
    for (const int last : {2, 3, 4, 6}) {
        for (const double size : {0.5, -0.5}) {
            for (const unsigned seed : {61u, 62u, 63u}) {
                SCOPED_TRACE("last " + std::to_string(last) + ", size " + std::to_string(size) + ", seed " +
                             std::to_string(seed));
                const Recipe recipe{.weeks = 300, .steps = {{300 - last, size}}, .seed = seed};
                const Series series = generate(recipe);
                const Analysis a = analyse(series.manual, series.automatic, 0);
                EXPECT_EQ(driftLabels(a), 0u);
                EXPECT_TRUE(a.driftChanges.empty());
                if (last < static_cast<int>(kMinSegmentPairs)) {
                    EXPECT_TRUE(a.steps.empty());
                    ASSERT_TRUE(a.possibleStep.present);
                    const PossibleStep &p = a.possibleStep;
                    EXPECT_EQ(p.firstPair, static_cast<std::size_t>(300 - last));
                    EXPECT_EQ(p.readings, static_cast<std::size_t>(last));
                    EXPECT_EQ(p.needed, kMinSegmentPairs);
                    EXPECT_NEAR(p.size, size, 0.1);
                    EXPECT_EQ(p.intervalFrom, recipe.manualDate(300 - last - 1));
                    EXPECT_EQ(p.intervalTo, recipe.manualDate(300 - last));
                    // Dated by the automatic readings like a step.
                    EXPECT_EQ(p.dating, StepDating::Jump);
                    EXPECT_LT(p.from, recipe.stepDate(300 - last));
                    EXPECT_GE(p.to, recipe.stepDate(300 - last));
                    // The last segment's fit leaves them out: its level stays put.
                    EXPECT_NEAR(a.segments.back().levelAt(p.when), 0, 0.05);
                    EXPECT_EQ(a.segments.back().lastPair, 299u);
                } else {
                    EXPECT_FALSE(a.possibleStep.present);
                    ASSERT_EQ(a.steps.size(), 1u);
                    EXPECT_EQ(a.segments[a.steps[0].segment].firstPair, static_cast<std::size_t>(300 - last));
                    EXPECT_NEAR(a.steps[0].size, size, 0.1);
                }
            }
        }
    }
}

TEST(Traps, ReadingsApartAtTheStartAreLeftOut)
{
    // The range starts 2 to 4 readings before the automatic sensor was
    // re-zeroed by 0.5 mm: those readings stand apart, left out like
    // outliers, and make neither a step nor a drift.
    for (const int first : {2, 3, 4}) {
        SCOPED_TRACE(first);
        const Recipe recipe{.weeks = 200, .steps = {{first, -0.5}}, .seed = 70u + static_cast<unsigned>(first)};
        const Series series = generate(recipe);
        const Analysis a = analyse(series.manual, series.automatic, 0);
        EXPECT_TRUE(a.steps.empty());
        EXPECT_EQ(driftLabels(a), 0u);
        for (int k = 0; k < first; ++k)
            EXPECT_TRUE(a.pairs[static_cast<std::size_t>(k)].outlier) << k;
        EXPECT_FALSE(a.pairs[static_cast<std::size_t>(first)].outlier);
        EXPECT_EQ(a.segments.front().firstPair, 0u);
        EXPECT_NEAR(a.segments.front().median, -0.5, 0.05);
    }
}

// ------------------------------------------------------------------ short ranges and odd shapes

TEST(Traps, ShortRangesOfNoiseGetNoDrift)
{
    for (const int weeks : {2, 3, 4, 6, 12, 20, 40}) {
        for (unsigned seed = 0; seed < 10; ++seed) {
            SCOPED_TRACE("weeks " + std::to_string(weeks) + ", seed " + std::to_string(seed));
            const Series series = generate({.weeks = weeks, .seed = 80 + seed});
            const Analysis a = analyse(series.manual, series.automatic, 0);
            EXPECT_TRUE(a.steps.empty());
            EXPECT_EQ(driftLabels(a), 0u);
            EXPECT_TRUE(a.driftChanges.empty());
        }
    }
    // Two pairs 5 mm apart.
    const std::vector<Point> manual{{kStart, 0}, {kStart + 7, -5}};
    const std::vector<Point> automatic{{kStart - 1, 0}, {kStart + 1, 0}, {kStart + 6, 0}, {kStart + 8, 0}};
    const Analysis a = analyse(manual, automatic, 0);
    ASSERT_EQ(a.segments.size(), 1u);
    EXPECT_FALSE(a.segments[0].drifts);
    EXPECT_TRUE(a.steps.empty());
}

TEST(Traps, OddShapesGiveNoNonsense)
{
    const auto flat = [](double from, double to) {
        std::vector<Point> out;
        for (double d = from; d < to; d += kHour)
            out.push_back({d, 0});
        return out;
    };
    {
        SCOPED_TRACE("three manual readings at the same second");
        const std::vector<Point> manual{{kStart + 5, 0}, {kStart + 5, 0.1}, {kStart + 5, -0.2}};
        const Analysis a = analyse(manual, flat(kStart, kStart + 10), 0);
        EXPECT_TRUE(a.steps.empty());
        EXPECT_EQ(driftLabels(a), 0u);
        ASSERT_EQ(a.segments.size(), 1u);
        EXPECT_EQ(a.segments[0].slope, 0);
    }
    for (const int n : {5, 6, 7}) {
        SCOPED_TRACE("a 1000 mm step within " + std::to_string(n) + " pairs");
        std::vector<Point> manual;
        for (int k = 0; k < n; ++k)
            manual.push_back({kStart + 7.0 * k, k < n / 2 ? 0.0 : -1000.0});
        const Analysis a = analyse(manual, flat(kStart - 1, kStart + 7.0 * n), 0);
        EXPECT_EQ(driftLabels(a), 0u);
        for (const Segment &s : a.segments)
            EXPECT_LT(std::abs(s.driftPerYear), 1e-9);
        expectFinite(a);
    }
    {
        SCOPED_TRACE("alternating +-0.8 mm");
        std::vector<Point> manual;
        for (int k = 0; k < 100; ++k)
            manual.push_back({kStart + 7.0 * k, k % 2 ? 0.8 : -0.8});
        const Analysis a = analyse(manual, flat(kStart - 1, kStart + 701), 0);
        EXPECT_EQ(a.outliers, 0u);
        EXPECT_EQ(driftLabels(a), 0u);
        EXPECT_TRUE(a.steps.empty());
        // The changes from pair to pair are twice the scatter: no smaller noise is assumed.
        EXPECT_GE(a.sigma, 0.8);
    }
}

// ------------------------------------------------------------------ huge numbers

TEST(Traps, HugeMagnitudesStayFiniteOrAreLeftOutWithTheirCount)
{
    {
        // A step of 1e200 mm in the middle of 120 weekly pairs.
        std::vector<Point> manual, automatic;
        for (int k = 0; k < 120; ++k)
            manual.push_back({kStart + 7.0 * k + 0.4, std::round(std::sin(k)) / 10});
        for (double d = kStart - 1; d < kStart + 7.0 * 120 + 1; d += kHour)
            automatic.push_back({d, d > kStart + 7.0 * 60 ? 1e200 : 0.0});
        const Analysis a = analyse(manual, automatic, 0);
        ASSERT_EQ(a.steps.size(), 1u);
        EXPECT_EQ(a.segments[1].firstPair, 60u);
        EXPECT_NEAR(a.steps[0].size / 1e200, 1, 1e-9);
        EXPECT_EQ(driftLabels(a), 0u);
        EXPECT_EQ(a.outOfRange, 0u);
        expectFinite(a);
    }
    {
        // Automatic values at +-1.8e308 (the largest double is 1.797e308):
        // between two of opposite sign the interpolation overflows. Those
        // pairs are left out and counted; the rest are analysed.
        std::vector<Point> manual, automatic;
        for (int k = 0; k < 60; ++k)
            manual.push_back({kStart + 7.0 * k + 0.52, 0.1 * (k % 3)});
        for (int h = -24; h < 24 * 7 * 60; ++h) {
            const double d = kStart + h * kHour;
            const bool wild = h / (24 * 7) % 10 == 3; // every tenth week
            automatic.push_back({d, wild ? (h % 2 ? 1.79e308 : -1.79e308) : 0.0});
        }
        const Analysis a = analyse(manual, automatic, 0);
        EXPECT_EQ(a.reason, NoAnalysisReason::None);
        EXPECT_EQ(a.outOfRange, 6u);
        EXPECT_EQ(a.pairs.size(), 54u);
        expectFinite(a);
        for (const Pair &p : a.pairs)
            EXPECT_TRUE(std::isfinite(p.difference));
    }
}

// The step between two segments whose levels lie near the largest number:
// finite whenever the difference is, though a level or a slope's part of it
// runs past the range on the way (the levels taken as they are gave +inf).
TEST(Traps, AStepBetweenLevelsNearTheLargestNumberIsTheirDifference)
{
    struct Level {
        double intercept, slope, firstDate;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char *name;
        Level before, after;
        double date;
        double expected; // NaN: the difference the levels make, taken without overflow
    } cases[] = {
        {"ordinary levels", {1.0, 0.001, 0}, {1.5, 0, 10}, 10, kNaN},
        {"the earlier level runs past the largest number by the step's date", {1.79e308, 1e306, 0},
         {1.7e308, 0, 10}, 10, kNaN},
        {"a slope's part past the range, the level within it", {-1.7e308, 1.8e306, 0}, {2e307, -1e300, 100}, 100,
         kNaN},
        {"both levels at the largest number", {1.7976931348623157e308, 0, 0}, {1.7976931348623157e308, 0, 5}, 5, 0},
        {"a difference beyond the range of numbers", {-1e308, 0, 0}, {1e308, 0, 5}, 5, inf},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Analysis a;
        a.segments.resize(2);
        a.segments[0].intercept = c.before.intercept, a.segments[0].slope = c.before.slope;
        a.segments[0].firstDate = c.before.firstDate;
        a.segments[1].intercept = c.after.intercept, a.segments[1].slope = c.after.slope;
        a.segments[1].firstDate = c.after.firstDate;
        const auto level = [&](const Level &l) {
            return static_cast<long double>(l.intercept) +
                   static_cast<long double>(l.slope) * static_cast<long double>(c.date - l.firstDate);
        };
        const double expected =
            std::isnan(c.expected) ? static_cast<double>(level(c.after) - level(c.before)) : c.expected;
        ASSERT_TRUE(std::isfinite(expected) || std::isinf(c.expected));
        const double step = detail::stepSize(a, 1, c.date);
        if (std::isinf(expected))
            EXPECT_EQ(step, expected);
        else
            EXPECT_NEAR(step, expected, std::abs(expected) * 1e-12) << step;
    }
}

// ------------------------------------------------------------------ drift that starts mid-series

TEST(Traps, ADriftStartingMidSeriesIsADriftChangeNotAStep)
{
    for (const double drift : {0.1, -0.1, 0.2}) {
        for (const unsigned seed : {91u, 92u}) {
            SCOPED_TRACE("drift " + std::to_string(drift) + ", seed " + std::to_string(seed));
            const Recipe recipe{.weeks = 780, .drift = drift, .driftFromWeek = 390, .seed = seed};
            const Series series = generate(recipe);
            const Analysis a = analyse(series.manual, series.automatic, 0);
            EXPECT_TRUE(a.steps.empty());
            ASSERT_EQ(a.driftChanges.size(), 1u);
            const DriftChange &change = a.driftChanges[0];
            EXPECT_NEAR(change.driftPerYear, drift, 0.03);
            EXPECT_NEAR(change.previousPerYear, 0, 0.03);
            EXPECT_NEAR(change.date, recipe.manualDate(390), 365);
            EXPECT_FALSE(a.segments[change.segment - 1].drifts);
            EXPECT_TRUE(a.segments[change.segment].drifts);
        }
    }
}

// ------------------------------------------------------------------ heavy tails

TEST(Traps, HeavyTailedNoiseStillFindsSmallSteps)
{
    // Student t noise with 3 degrees of freedom, three steps of 0.15 mm over
    // 15 years, five seeds: at least 14 of the 15 steps within 4 pairs, and no other.
    std::size_t found = 0, reported = 0;
    for (unsigned seed = 101; seed < 106; ++seed) {
        const Recipe recipe{.weeks = 780, .steps = {{200, 0.15}, {430, -0.15}, {650, 0.15}}, .heavyTails = true,
                            .seed = seed};
        const Series series = generate(recipe);
        const Analysis a = analyse(series.manual, series.automatic, 0);
        reported += a.steps.size();
        for (const auto &[before, size] : recipe.steps) {
            const double truth = static_cast<double>(firstPairAfter(a, recipe.stepDate(before)));
            found += std::any_of(a.steps.begin(), a.steps.end(), [&](const Step &s) {
                return std::abs(static_cast<double>(a.segments[s.segment].firstPair) - truth) <= 4 &&
                       s.size * size > 0;
            });
        }
    }
    EXPECT_GE(found, 14u);
    EXPECT_EQ(reported, found);
}

// ------------------------------------------------------------------ the parts of the analysis

TEST(Analysis, PairsAloneThenDatingGiveTheWholeAnalysis)
{
    // analyse = dateSteps(analysePairs(pairReadings)), and the dating needs
    // no more than each interval's readings and kDatingContextReadings on each side.
    const Recipe recipe{.weeks = 300,
                        .steps = {{80, 0.3}, {200, -0.2}, {297, 0.5}},
                        .season = 0.1,
                        .seed = 111};
    const Series series = generate(recipe);
    const Analysis whole = analyse(series.manual, series.automatic, 0);
    ASSERT_EQ(whole.steps.size(), 2u);
    ASSERT_TRUE(whole.possibleStep.present);

    const Analysis fromPairs = analysePairs(pairReadings(series.manual, series.automatic, 0));
    std::vector<std::pair<double, double>> spans;
    for (const Step &s : fromPairs.steps)
        spans.push_back({s.intervalFrom, s.intervalTo});
    spans.push_back({fromPairs.possibleStep.intervalFrom, fromPairs.possibleStep.intervalTo});
    std::vector<bool> fetch(series.automatic.size(), false);
    for (const auto &[from, to] : spans) {
        const auto lo = std::lower_bound(series.automatic.begin(), series.automatic.end(), from,
                                         [](const Point &p, double d) { return p.date < d; });
        const auto hi = std::upper_bound(series.automatic.begin(), series.automatic.end(), to,
                                         [](double d, const Point &p) { return d < p.date; });
        const std::ptrdiff_t a = std::max<std::ptrdiff_t>(0, lo - series.automatic.begin() -
                                                                 static_cast<std::ptrdiff_t>(kDatingContextReadings));
        const std::ptrdiff_t b = std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(series.automatic.size()),
                                                          hi - series.automatic.begin() +
                                                              static_cast<std::ptrdiff_t>(kDatingContextReadings));
        for (std::ptrdiff_t k = a; k < b; ++k)
            fetch[static_cast<std::size_t>(k)] = true;
    }
    std::vector<Point> fetched;
    for (std::size_t k = 0; k < fetch.size(); ++k) {
        if (fetch[k])
            fetched.push_back(series.automatic[k]);
    }
    ASSERT_LT(fetched.size(), series.automatic.size() / 10);

    for (const std::vector<Point> *automatic : {&series.automatic, static_cast<const std::vector<Point> *>(&fetched)}) {
        SCOPED_TRACE(automatic == &fetched ? "the fetched readings" : "every reading");
        Analysis a = fromPairs;
        dateSteps(a, *automatic);
        testing::expectSameAnalysis(a, whole);
    }
    // The steps were dated by their jumps, each to the hour.
    for (std::size_t k = 0; k < whole.steps.size(); ++k) {
        EXPECT_EQ(whole.steps[k].dating, StepDating::Jump);
        EXPECT_LT(whole.steps[k].from, recipe.stepDate(recipe.steps[k].first));
        EXPECT_GE(whole.steps[k].to, recipe.stepDate(recipe.steps[k].first));
    }
}

TEST(Analysis, RunsOnSeveralThreadsAtOnce)
{
    // No state outlives a call: analyses on other threads give what one alone gives.
    const Recipe recipes[] = {{.weeks = 400, .steps = {{100, 0.3}}, .season = 0.1, .seed = 121},
                              {.weeks = 300, .steps = {{297, -0.5}}, .seed = 122},
                              {.weeks = 500, .drift = 0.1, .driftFromWeek = 250, .seed = 123}};
    std::vector<Series> series;
    std::vector<Analysis> alone;
    for (const Recipe &r : recipes) {
        series.push_back(generate(r));
        alone.push_back(analyse(series.back().manual, series.back().automatic, 0));
    }
    std::vector<Analysis> together(series.size() * 4);
    std::vector<std::thread> threads;
    for (std::size_t k = 0; k < together.size(); ++k) {
        threads.emplace_back([&, k] {
            const Series &s = series[k % series.size()];
            together[k] = analyse(s.manual, s.automatic, 0);
        });
    }
    for (std::thread &t : threads)
        t.join();
    for (std::size_t k = 0; k < together.size(); ++k) {
        const Analysis &a = together[k], &b = alone[k % series.size()];
        EXPECT_EQ(a.sigma, b.sigma);
        ASSERT_EQ(a.segments.size(), b.segments.size());
        for (std::size_t s = 0; s < a.segments.size(); ++s)
            EXPECT_EQ(a.segments[s].intercept, b.segments[s].intercept);
        ASSERT_EQ(a.steps.size(), b.steps.size());
        for (std::size_t s = 0; s < a.steps.size(); ++s)
            EXPECT_EQ(a.steps[s].when, b.steps[s].when);
        EXPECT_EQ(a.possibleStep.present, b.possibleStep.present);
        EXPECT_EQ(a.driftChanges.size(), b.driftChanges.size());
    }
}

#include "Analysis.h"
#include "Median.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace analysis;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kHour = 1.0 / 24;
constexpr double kStart = 43831; // 01.01.2020

// ------------------------------------------------------------------ synthetic pairs of series

// A manual series read weekly (to 0.1 mm) and an automatic one read hourly,
// both following the same movement of the dam; the automatic one departs by
// `steps` and `driftPerYear`. Seeded, so every run sees the same readings.
struct Scenario {
    int weeks = 200;
    std::vector<std::pair<int, double>> steps = {}; // (manual reading it comes before, size mm)
    double driftPerYear = 0;
    double outlierRate = 0;
    bool gapAtSteps = false; // no automatic readings from 10 h before a step to 20 h after
    unsigned seed = 1;

    double manualDate(int k) const { return kStart + 7.0 * k + 10 * kHour; }
    // Steps come on the third day after the reading before them, at 13:30.
    double stepDate(int k) const { return manualDate(k - 1) + 3 + 3.5 * kHour; }
    double offset(double date) const
    {
        double mm = driftPerYear * (date - kStart) / 365.25;
        for (const auto &[k, size] : steps)
            mm += date >= stepDate(k) ? size : 0;
        return mm;
    }
    bool inGap(double date) const
    {
        for (const auto &s : steps) {
            if (gapAtSteps && date > stepDate(s.first) - 10 * kHour && date < stepDate(s.first) + 20 * kHour)
                return true;
        }
        return false;
    }
};

struct Series {
    std::vector<Point> manual, automatic;
};

double movement(double date)
{
    return 2 * std::sin(2 * std::numbers::pi * (date - kStart) / 365.25);
}

Series generate(const Scenario &s)
{
    std::mt19937 random(s.seed);
    std::normal_distribution<double> manualNoise(0, 0.064), autoNoise(0, 0.003);
    std::uniform_real_distribution<double> unit(0, 1);
    Series out;
    for (int k = 0; k < s.weeks; ++k) {
        const double date = s.manualDate(k);
        double value = std::round((movement(date) + manualNoise(random)) * 10) / 10;
        if (unit(random) < s.outlierRate)
            value += (unit(random) < 0.5 ? -1 : 1) * (0.5 + unit(random));
        out.manual.push_back({date, value});
    }
    for (double date = kStart - 2; date < s.manualDate(s.weeks) + 2; date += kHour) {
        if (!s.inGap(date))
            out.automatic.push_back({date, movement(date) + s.offset(date) + autoNoise(random)});
    }
    return out;
}

// Index of the first pair dated after `date`.
std::size_t firstPairAfter(const Analysis &a, double date)
{
    std::size_t k = 0;
    while (k < a.pairs.size() && a.pairs[k].date < date)
        ++k;
    return k;
}

// ------------------------------------------------------------------ the exact partition

// Is `p` a partition of n values that `rules` allow? Inner segments hold at
// least minSize values; a first or last one may hold 1 to shortEnds when a
// full one stands between; fewer than minSize values make one segment.
bool allowed(const Partition &p, std::size_t n, const PartitionRules &rules)
{
    if (p.size() == 1)
        return true;
    if (n < rules.minSize)
        return false;
    bool full = false;
    for (std::size_t k = 0; k < p.size(); ++k) {
        const std::size_t length = (k + 1 < p.size() ? p[k + 1] : n) - p[k];
        const bool end = k == 0 || k + 1 == p.size();
        if (length >= rules.minSize)
            full = true;
        else if (!end || length > rules.shortEnds)
            return false;
    }
    return full;
}

// Every allowed partition of n values, by enumeration of all sets of cuts.
void everyPartition(std::size_t n, const PartitionRules &rules, const std::function<void(const Partition &)> &visit)
{
    for (std::size_t cuts = 0; cuts < (std::size_t{1} << (n > 0 ? n - 1 : 0)); ++cuts) {
        Partition p{0};
        for (std::size_t k = 1; k < n; ++k) {
            if (cuts & (std::size_t{1} << (k - 1)))
                p.push_back(k);
        }
        if (allowed(p, n, rules))
            visit(p);
    }
}

TEST(OptimalPartition, EqualsTheBestOfEveryPartition)
{
    std::mt19937 random(20240611);
    std::uniform_real_distribution<double> unit(0, 1);
    std::normal_distribution<double> noise(0, 0.07);
    for (int trial = 0; trial < 400; ++trial) {
        const std::size_t n = 1 + trial % 12;
        PartitionRules rules;
        rules.minSize = 1 + trial % 4;
        rules.shortEnds = trial % 5 == 0 ? 0 : (trial / 4) % rules.minSize;
        // Most trials let every segment have a slope; the others keep the
        // half-year rule, under which the shorter segments here are constants.
        rules.slopeMinDays = trial % 3 == 0 ? kSlopeMinDays : 0;
        const Model model = trial % 2 ? Model::StepsAndDrift : Model::StepsOnly;
        const double penalty = 0.2 * unit(random) * unit(random);
        std::vector<double> t(n), y(n);
        double date = 44000 + 1000 * unit(random);
        double level = 0;
        for (std::size_t k = 0; k < n; ++k) {
            date += 0.1 + (trial % 3 == 0 ? 40 : 14) * unit(random);
            if (unit(random) < 0.25)
                level += unit(random) - 0.5;
            t[k] = date;
            y[k] = level + 0.03 * (date - 44000) / 365.25 * (trial % 4 == 1) + noise(random);
        }
        SCOPED_TRACE("trial " + std::to_string(trial) + ", n " + std::to_string(n) + ", min " +
                     std::to_string(rules.minSize) + ", short ends " + std::to_string(rules.shortEnds));

        double bestCost = std::numeric_limits<double>::infinity();
        Partition best;
        everyPartition(n, rules, [&](const Partition &p) {
            const double c = partitionCost(t, y, model, penalty, p, rules);
            if (c < bestCost) {
                bestCost = c;
                best = p;
            }
        });
        const Partition found = optimalPartition(t, y, model, penalty, rules);
        EXPECT_EQ(found, best);
        EXPECT_NEAR(partitionCost(t, y, model, penalty, found, rules), bestCost, 1e-12);
        // The pruned search finds the same optimum.
        const PartitionSearch pruned = prunedPartition(t, y, model, penalty, rules);
        EXPECT_TRUE(pruned.exact);
        EXPECT_EQ(pruned.partition, found);
        // Without any budget it falls back at once: it may miss the optimum but can never beat it.
        const PartitionSearch hurried = prunedPartition(t, y, model, penalty, rules, 0);
        EXPECT_GE(partitionCost(t, y, model, penalty, hurried.partition, rules), bestCost - 1e-12);
        EXPECT_TRUE(allowed(hurried.partition, n, rules));
    }
}

TEST(PrunedPartition, EqualsTheUnprunedOneOnLongerSeries)
{
    // Series of 50 to 1,500 values with and without steps, drift and outliers:
    // the pruned search passes over most starts yet finds the same optimum.
    std::mt19937 random(5);
    std::uniform_real_distribution<double> unit(0, 1);
    std::normal_distribution<double> noise(0, 1);
    for (int trial = 0; trial < 40; ++trial) {
        const std::size_t n = 50 + static_cast<std::size_t>(1450 * unit(random) * unit(random));
        const Model model = trial % 2 ? Model::StepsAndDrift : Model::StepsOnly;
        const double sigma = 0.05 + 0.1 * unit(random);
        const double stepRate = trial % 4 == 0 ? 0 : 0.02 * unit(random);
        std::vector<double> t(n), y(n);
        double date = 40000, level = 0;
        for (std::size_t k = 0; k < n; ++k) {
            date += trial % 5 == 0 ? 1 : 7 * (0.5 + unit(random));
            if (unit(random) < stepRate)
                level += 4 * sigma * (unit(random) - 0.5);
            t[k] = date;
            y[k] = level + (trial % 3 == 0 ? 0.1 * (date - 40000) / 365.25 : 0) + sigma * noise(random) +
                   (unit(random) < 0.01 ? 10 * sigma : 0);
        }
        SCOPED_TRACE("trial " + std::to_string(trial) + ", n " + std::to_string(n));
        const double penalty = segmentPenalty(n, sigma, model, Sensitivity::Normal);
        const PartitionRules rules{kMinSegmentPairs, kShortEndPairs, kSlopeMinDays};
        const PartitionSearch pruned = prunedPartition(t, y, model, penalty, rules);
        EXPECT_TRUE(pruned.exact);
        EXPECT_EQ(pruned.partition, optimalPartition(t, y, model, penalty, rules));
    }
}

TEST(PrunedPartition, FallsBackWhenTheWorkRunsOut)
{
    // Alternating values make every start about as good as any other: with
    // a budget of one evaluation per value the search gives up exactness,
    // says so, and still returns an allowed partition no cheaper than the optimum.
    std::vector<double> t, y;
    for (int k = 0; k < 3000; ++k) {
        t.push_back(40000 + k);
        y.push_back(k % 2 ? 0.8 : -0.8);
    }
    const double penalty = 0.001;
    const PartitionRules rules;
    const PartitionSearch hurried = prunedPartition(t, y, Model::StepsOnly, penalty, rules, 1);
    EXPECT_FALSE(hurried.exact);
    EXPECT_TRUE(allowed(hurried.partition, y.size(), rules));
    const Partition best = optimalPartition(t, y, Model::StepsOnly, penalty, rules);
    EXPECT_GE(partitionCost(t, y, Model::StepsOnly, penalty, hurried.partition, rules),
              partitionCost(t, y, Model::StepsOnly, penalty, best, rules) - 1e-9);
}

TEST(OptimalPartition, KeepsItsDigitsAtRealDates)
{
    // A line of 1 mm/year at 45,000 days, then a step of 0.2 mm, without
    // noise: a cost summed naively from dates squared loses the step in
    // rounding, the centred one finds it.
    std::vector<double> t, y;
    for (int k = 0; k < 40; ++k) {
        t.push_back(45000 + 7.0 * k);
        y.push_back(7.0 * k / 365.25 + (k >= 25 ? 0.2 : 0.0));
    }
    const PartitionRules lines{kMinSegmentPairs, 0, 0}; // a slope on every segment, however short
    EXPECT_EQ(optimalPartition(t, y, Model::StepsAndDrift, 1e-6, lines), (Partition{0, 25}));
    EXPECT_NEAR(partitionCost(t, y, Model::StepsAndDrift, 0, {0, 25}, lines), 0, 1e-20);
}

TEST(SegmentPenalty, ScalesWithNoiseAndLength)
{
    const double base = segmentPenalty(500, 0.07, Model::StepsOnly, Sensitivity::Normal);
    EXPECT_GT(base, 0);
    EXPECT_NEAR(segmentPenalty(500, 0.14, Model::StepsOnly, Sensitivity::Normal), 4 * base, 1e-12);
    EXPECT_NEAR(segmentPenalty(250000, 0.07, Model::StepsOnly, Sensitivity::Normal), 2 * base, 1e-12);
    EXPECT_NEAR(segmentPenalty(500, 0.07, Model::StepsOnly, Sensitivity::Low), 2 * base, 1e-12);
    EXPECT_NEAR(segmentPenalty(500, 0.07, Model::StepsOnly, Sensitivity::High), base / 2, 1e-12);
    // A drifting segment brings a slope as well: a dearer segment.
    EXPECT_GT(segmentPenalty(500, 0.07, Model::StepsAndDrift, Sensitivity::Normal), base);
}

// ------------------------------------------------------------------ pairs, noise, outliers

TEST(PairReadings, Cases)
{
    const struct {
        const char *name;
        std::vector<Point> manual, automatic;
        double shift;
        std::vector<std::pair<double, double>> expected; // (date, automatic value)
    } cases[] = {
        {"interpolated between neighbours", {{10, 1}}, {{9, 0}, {11, 2}}, 0, {{10, 1}}},
        {"both neighbours at the window's edge", {{10, 1}}, {{8, 0}, {12, 4}}, 0, {{10, 2}}},
        {"a neighbour beyond the window", {{10, 1}}, {{7.99, 0}, {11, 2}}, 0, {}},
        {"no reading after", {{10, 1}}, {{9, 0}}, 0, {}},
        {"no reading before", {{10, 1}}, {{11, 0}}, 0, {}},
        {"a reading at that very date, alone", {{10, 1}}, {{10, 5}}, 0, {{10, 5}}},
        {"the first of equal dates", {{10, 1}}, {{9, 0}, {10, 5}, {10, 6}, {11, 0}}, 0, {{10, 5}}},
        {"the shift taken off", {{10, 1}}, {{9, 0.5}, {11, 2.5}}, 0.5, {{10, 1}}},
        {"a NaN manual reading takes no part", {{9.5, kNaN}, {10, 1}}, {{9, 0}, {11, 2}}, 0, {{10, 1}}},
        {"a NaN automatic reading is passed over", {{10, 1}}, {{9, 0}, {10, kNaN}, {10.5, kNaN}, {11, 2}}, 0, {{10, 1}}},
        {"a NaN reading after and nothing else near", {{10, 1}}, {{9, 0}, {11, kNaN}}, 0, {}},
        {"no automatic readings", {{10, 1}}, {}, 0, {}},
        {"manual readings out of order come out in date order",
         {{10.5, 2}, {10, 1}}, {{9, 0}, {11, 2}}, 0, {{10, 1}, {10.5, 1.5}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Pair> pairs = pairReadings(c.manual, c.automatic, c.shift);
        ASSERT_EQ(pairs.size(), c.expected.size());
        for (std::size_t k = 0; k < pairs.size(); ++k) {
            EXPECT_EQ(pairs[k].date, c.expected[k].first);
            EXPECT_NEAR(pairs[k].automatic, c.expected[k].second, 1e-12);
            EXPECT_NEAR(pairs[k].difference, pairs[k].automatic - pairs[k].manual, 1e-12);
            EXPECT_FALSE(pairs[k].outlier);
            EXPECT_EQ(pairs[k].segment, -1);
        }
    }
}

TEST(PairReadings, AnOverflowingDifferenceIsKeptToBeCounted)
{
    // Automatic values near the largest double less a manual value of the
    // other sign: no finite difference, kept for the analysis to leave out.
    const std::vector<Point> manual{{10, -1e308}, {10.5, 1}};
    const std::vector<Point> automatic{{9, 1.7e308}, {11, 1.7e308}};
    const std::vector<Pair> pairs = pairReadings(manual, automatic, 0);
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_FALSE(std::isfinite(pairs[0].difference));
    EXPECT_EQ(pairs[1].difference, 1.7e308 - 1);
}

TEST(NoiseSigma, Cases)
{
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0, 0.2);
    std::vector<double> gaussian(2000), rounded(2000), withSteps(2000);
    for (std::size_t k = 0; k < gaussian.size(); ++k) {
        gaussian[k] = noise(random);
        // Readings to 0.1 mm that seldom change: most successive differences are 0.
        rounded[k] = std::round((0.3 + noise(random) / 10) * 10) / 10;
        withSteps[k] = gaussian[k] + (k > 500) * 2.0 + (k > 1500) * 3.0;
    }
    const struct {
        const char *name;
        std::vector<double> values;
        double expected, tolerance;
    } cases[] = {
        {"normal noise", gaussian, 0.2, 0.02},
        {"steps leave it alone", withSteps, 0.2, 0.02},
        {"a constant: the floor", std::vector<double>(50, 1.3), kNoiseFloorMm, 0},
        {"rounded readings: the floor", rounded, kNoiseFloorMm, 0},
        {"two values: the floor", {0, 5}, kNoiseFloorMm, 0},
        {"nothing: the floor", {}, kNoiseFloorMm, 0},
        {"non-finite values skipped", {0, kNaN, 0, 0, 0}, kNoiseFloorMm, 0},
        // Changes of +-1.6 mm in turn: their median is one of them and their
        // spread about it nothing; about 0 they are what they are.
        {"alternating values", {0.8, -0.8, 0.8, -0.8, 0.8, -0.8, 0.8, -0.8}, 1.4826 * 1.6 / std::sqrt(2.0), 1e-12},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(noiseSigma(c.values), c.expected, c.tolerance);
    }
}

TEST(HampelOutliers, Cases)
{
    const struct {
        const char *name;
        std::vector<double> values;
        double nSigmas, sigmaFloor, limitFloor;
        std::vector<bool> expected;
    } cases[] = {
        {"a spike", {0, 0.1, 0, 1, 0.1, 0, 0.1}, 3.5, 0.07, 0, {false, false, false, true, false, false, false}},
        {"a spike at the end", {0, 0.1, 0, 0.1, 0, 0.1, -1}, 3.5, 0.07, 0,
         {false, false, false, false, false, false, true}},
        {"a step is no outlier", {0, 0, 0, 0, 1, 1, 1, 1}, 3.5, 0.07, 0, std::vector<bool>(8, false)},
        {"within the floor", {0, 0.1, 0, 0.3, 0.1, 0, 0.1}, 3.5, 0.07, 0, std::vector<bool>(7, false)},
        {"a NaN", {0, 0.1, kNaN, 0.1, 0}, 3.5, 0.07, 0, {false, false, true, false, false}},
        // Still readings to 0.1 mm, the noise at its floor (3 x 0.029 mm is less
        // than a rounding step): one step off is an outlier only without the limit's floor.
        {"one rounding step off, without a floor", {0.3, 0.3, 0.3, 0.4, 0.3, 0.3, 0.3}, 3, kNoiseFloorMm, 0,
         {false, false, false, true, false, false, false}},
        {"one rounding step off, with the floor", {0.3, 0.3, 0.3, 0.4, 0.3, 0.3, 0.3}, 3, kNoiseFloorMm,
         kOutlierFloorMm, std::vector<bool>(7, false)},
        {"two rounding steps off, with the floor", {0.3, 0.3, 0.3, 0.5, 0.3, 0.3, 0.3}, 3, kNoiseFloorMm,
         kOutlierFloorMm, {false, false, false, true, false, false, false}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hampelOutliers(c.values, 3, c.nSigmas, c.sigmaFloor, c.limitFloor), c.expected);
    }
}

// ------------------------------------------------------------------ the whole analysis

TEST(Analyse, StepsAndDriftOfSyntheticSeries)
{
    const struct {
        const char *name;
        Scenario scenario;
        Model model;
        std::size_t steps;
        StepDating dating;
    } cases[] = {
        {"no step", {.seed = 11}, Model::StepsAndDrift, 0, {}},
        {"no step, steps only", {.seed = 12}, Model::StepsOnly, 0, {}},
        {"one 0.3 mm step, dated by its jump", {.steps = {{120, 0.3}}, .seed = 13}, Model::StepsAndDrift, 1,
         StepDating::Jump},
        {"one -0.3 mm step, steps only", {.steps = {{77, -0.3}}, .seed = 14}, Model::StepsOnly, 1,
         StepDating::Jump},
        {"2 % outliers", {.outlierRate = 0.02, .seed = 15}, Model::StepsAndDrift, 0, {}},
        {"2 % outliers, steps only", {.outlierRate = 0.02, .seed = 16}, Model::StepsOnly, 0, {}},
        {"a drift of 0.05 mm/year", {.weeks = 520, .driftPerYear = 0.05, .seed = 17}, Model::StepsAndDrift, 0, {}},
        {"a step in a maintenance gap", {.steps = {{90, 0.3}}, .gapAtSteps = true, .seed = 18},
         Model::StepsAndDrift, 1, StepDating::Gap},
        {"two steps with outliers and drift",
         {.weeks = 300, .steps = {{80, 0.3}, {200, -0.4}}, .driftPerYear = 0.05, .outlierRate = 0.02, .seed = 19},
         Model::StepsAndDrift, 2, StepDating::Jump},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Scenario &s = c.scenario;
        const Series series = generate(s);
        const Analysis a = analyse(series.manual, series.automatic, 0, {c.model, Sensitivity::Normal, {}});
        ASSERT_EQ(a.reason, NoAnalysisReason::None);
        EXPECT_EQ(a.pairs.size(), static_cast<std::size_t>(s.weeks));
        EXPECT_TRUE(a.exact);
        EXPECT_NEAR(a.sigma, 0.07, 0.015);
        ASSERT_EQ(a.steps.size(), c.steps);
        ASSERT_EQ(a.segments.size(), c.steps + 1);
        if (s.outlierRate > 0) {
            EXPECT_GT(a.outliers, 0u);
        }

        // Segments cover every pair in order; each pair knows its segment.
        EXPECT_EQ(a.segments.front().firstPair, 0u);
        EXPECT_EQ(a.segments.back().lastPair, a.pairs.size() - 1);
        for (std::size_t k = 0; k < a.segments.size(); ++k) {
            const Segment &seg = a.segments[k];
            if (k > 0) {
                EXPECT_EQ(seg.firstPair, a.segments[k - 1].lastPair + 1);
            }
            for (std::size_t p = seg.firstPair; p <= seg.lastPair; ++p)
                EXPECT_EQ(a.pairs[p].segment, static_cast<int>(k));
            if (c.model == Model::StepsOnly) {
                EXPECT_EQ(seg.slope, 0);
            } else {
                // Within 0.01 mm/year, or four standard errors of the slope on a short segment.
                std::vector<double> years;
                for (std::size_t p = seg.firstPair; p <= seg.lastPair; ++p) {
                    if (!a.pairs[p].outlier)
                        years.push_back(a.pairs[p].date / 365.25);
                }
                double mean = 0, spread = 0;
                for (double y : years)
                    mean += y / static_cast<double>(years.size());
                for (double y : years)
                    spread += (y - mean) * (y - mean);
                EXPECT_NEAR(seg.driftPerYear, s.driftPerYear, std::max(0.01, 4 * 0.07 / std::sqrt(spread)));
            }
            if (s.driftPerYear == 0) {
                EXPECT_FALSE(seg.drifts);
            } else if (s.steps.empty()) {
                EXPECT_TRUE(seg.drifts); // 0.5 mm over ten years
            }
        }

        for (std::size_t k = 0; k < a.steps.size(); ++k) {
            const Step &step = a.steps[k];
            const auto [before, size] = s.steps[k];
            const double date = s.stepDate(before);
            EXPECT_EQ(step.segment, k + 1);
            EXPECT_NEAR(static_cast<double>(a.segments[k + 1].firstPair), static_cast<double>(firstPairAfter(a, date)),
                        1);
            // A line's end is known less well than a mean: about 2 sigma / sqrt(pairs).
            EXPECT_NEAR(step.size, size, c.model == Model::StepsOnly ? 0.03 : 0.06);
            EXPECT_EQ(step.dating, c.dating);
            EXPECT_LE(step.intervalFrom, step.from);
            EXPECT_LE(step.from, step.when);
            EXPECT_LE(step.when, step.to);
            EXPECT_LE(step.to, step.intervalTo);
            if (step.dating == StepDating::Jump) {
                EXPECT_LT(step.from, date);
                EXPECT_GE(step.to, date);
                EXPECT_NEAR(step.to - step.from, kHour, 1e-9);
            } else {
                // The gap's ends: the last reading before it and the first after.
                EXPECT_NEAR(step.from, date - 10 * kHour, kHour);
                EXPECT_NEAR(step.to, date + 20 * kHour, kHour);
            }
        }
    }
}

TEST(Analyse, DriftDetectedAsDriftNotSteps)
{
    // 0.3 mm/year over ten years moves the line far more than 2 sigma: a
    // drifting segment under the default model, a staircase of constant
    // segments under the other.
    const Series series = generate({.weeks = 520, .driftPerYear = 0.3, .seed = 21});
    const Analysis drift = analyse(series.manual, series.automatic, 0);
    ASSERT_EQ(drift.segments.size(), 1u);
    EXPECT_TRUE(drift.segments[0].drifts);
    EXPECT_NEAR(drift.segments[0].driftPerYear, 0.3, 0.01);
    const Analysis stairs = analyse(series.manual, series.automatic, 0, {Model::StepsOnly, Sensitivity::Normal, {}});
    EXPECT_GT(stairs.steps.size(), 2u);
    EXPECT_FALSE(stairs.segments[0].drifts);
}

TEST(Analyse, SensitivityMovesThePenalty)
{
    // Forty pairs whose manual readings alternate by +-0.05 mm (the noise
    // 1.4826 x 0.1 / sqrt(2) mm, from the changes), a step after the
    // twentieth: the split gains 10 x size^2 under steps only (each half's
    // noise sums to nothing), against a penalty of 2 x sigma^2 x ln 40,
    // halved or doubled.
    const double e = 0.05;
    const double sigma = 1.4826 * 2 * e / std::sqrt(2.0);
    const double penalty = segmentPenalty(40, sigma, Model::StepsOnly, Sensitivity::Normal);
    const struct {
        double gainOverPenalty;
        Sensitivity sensitivity;
        std::size_t steps;
    } cases[] = {{0.75, Sensitivity::High, 1}, {0.75, Sensitivity::Normal, 0}, {1.5, Sensitivity::Normal, 1},
                 {1.5, Sensitivity::Low, 0}};
    for (const auto &c : cases) {
        const double size = std::sqrt(c.gainOverPenalty * penalty / 10);
        SCOPED_TRACE(size);
        std::vector<Point> manual, automatic;
        for (int day = 0; day < 40; ++day) {
            manual.push_back({kStart + day, day % 2 ? e : -e});
            automatic.push_back({kStart + day - 0.25, day >= 20 ? size : 0});
            automatic.push_back({kStart + day + 0.25, day >= 20 ? size : 0});
        }
        const Analysis a = analyse(manual, automatic, 0, {Model::StepsOnly, c.sensitivity, {}});
        EXPECT_NEAR(a.sigma, sigma, 1e-12);
        ASSERT_EQ(a.steps.size(), c.steps);
        if (c.steps) {
            EXPECT_EQ(a.segments[1].firstPair, 20u);
            EXPECT_NEAR(a.steps[0].size, size, 1e-12);
        }
    }
}

TEST(Analyse, AutomaticReadingsNeverMoveABoundaryThePairsPlaceClearly)
{
    // The automatic series steps by 0.3 mm between the manual readings of
    // days 19 and 20 and the manual reading of day 20 moves with it (the dam
    // moved, both saw it): the difference steps between days 20 and 21 and
    // nowhere else. A boundary a pair earlier would cost fourteen penalties
    // more; the automatic change cannot pull it there, and dates nothing
    // inside the pairs' interval.
    std::vector<Point> manual, automatic;
    for (int day = 0; day < 40; ++day)
        manual.push_back({kStart + day, day == 20 ? 0.3 : 0.0});
    for (double date = kStart - 1; date < kStart + 41; date += kHour)
        automatic.push_back({date, date > kStart + 19.5 ? 0.3 : 0.0});
    const Analysis a = analyse(manual, automatic, 0, {Model::StepsOnly, Sensitivity::Normal, {}});
    std::vector<double> t, y;
    for (const Pair &p : a.pairs) {
        t.push_back(p.date);
        y.push_back(p.difference);
    }
    const double penalty = segmentPenalty(a.pairs.size(), a.sigma, Model::StepsOnly, Sensitivity::Normal);
    EXPECT_EQ(optimalPartition(t, y, Model::StepsOnly, penalty), (Partition{0, 21}));
    ASSERT_EQ(a.segments.size(), 2u);
    EXPECT_EQ(a.segments[1].firstPair, 21u);
    ASSERT_EQ(a.steps.size(), 1u);
    EXPECT_EQ(a.steps[0].dating, StepDating::Interval);
    EXPECT_EQ(a.steps[0].from, kStart + 20);
    EXPECT_EQ(a.steps[0].to, kStart + 21);
}

TEST(Analyse, AutomaticReadingsSettleABoundaryThePairsLeaveOpen)
{
    // The manual reading of day 20 sits halfway (the difference 0.125 mm
    // between 0 and 0.25): a boundary before or after it costs the same. The
    // automatic series changed at 12:00 on day 20, after that reading: the
    // boundary goes after it and the step is dated to the hour.
    std::vector<Point> manual, automatic;
    for (int day = 0; day <= 40; ++day)
        manual.push_back({kStart + day + 0.25, day == 20 ? -0.125 : 0.0});
    for (double date = kStart - 1; date < kStart + 42; date += kHour)
        automatic.push_back({date, date > kStart + 20.5 ? 0.25 : 0.0});
    const Analysis a = analyse(manual, automatic, 0);
    ASSERT_EQ(a.steps.size(), 1u);
    EXPECT_EQ(a.segments[1].firstPair, 21u);
    EXPECT_EQ(a.steps[0].dating, StepDating::Jump);
    EXPECT_LT(a.steps[0].from, kStart + 20.5);
    EXPECT_GT(a.steps[0].to, kStart + 20.5);
    EXPECT_NEAR(a.steps[0].to - a.steps[0].from, kHour, 1e-9);
    EXPECT_EQ(a.steps[0].intervalFrom, kStart + 20.25);
    EXPECT_EQ(a.steps[0].intervalTo, kStart + 21.25);
    EXPECT_NEAR(a.steps[0].size, 0.25, 0.01);
}

TEST(Analyse, ShiftTakenOffAndLevelsReported)
{
    const Series series = generate({.weeks = 100, .steps = {{50, 0.5}}, .seed = 3});
    std::vector<Point> shifted = series.automatic;
    for (Point &p : shifted)
        p.value += -0.8;
    const Analysis a = analyse(series.manual, shifted, -0.8, {Model::StepsOnly, Sensitivity::Normal, {}});
    ASSERT_EQ(a.segments.size(), 2u);
    EXPECT_NEAR(a.segments[0].median, 0, 0.05);
    EXPECT_NEAR(a.segments[1].median, 0.5, 0.05);
    EXPECT_NEAR(a.segments[0].spread, 0.07 * 0.6745, 0.02);
    EXPECT_NEAR(a.steps[0].size, 0.5, 0.03);
}

TEST(Analyse, ExactAtTwentyThousandPairsAndMore)
{
    // Readings every 6 hours, 20,001 of them: the pruned search stays exact.
    std::vector<Point> manual, automatic;
    std::mt19937 random(9);
    std::normal_distribution<double> noise(0, 0.07);
    const std::size_t n = 20001;
    for (std::size_t k = 0; k < n; ++k)
        manual.push_back({kStart + 0.25 * static_cast<double>(k), noise(random)});
    const double step = kStart + 0.25 * 12000 - 0.1;
    for (double date = kStart - 1; date < manual.back().date + 1; date += kHour)
        automatic.push_back({date, date >= step ? 0.3 : 0.0});
    const Analysis a = analyse(manual, automatic, 0);
    EXPECT_TRUE(a.exact);
    EXPECT_EQ(a.pairs.size(), n);
    ASSERT_EQ(a.steps.size(), 1u);
    EXPECT_NEAR(static_cast<double>(a.segments[1].firstPair), 12000, 1);
    EXPECT_NEAR(a.steps[0].size, 0.3, 0.03);
    EXPECT_EQ(a.steps[0].dating, StepDating::Jump);
}

TEST(Analyse, NothingToAnalyse)
{
    const std::vector<Point> some{{10, 1}, {20, 1}}, far{{100, 1}, {101, 1}}, none;
    const std::vector<Point> nanOnly{{10, kNaN}};
    const struct {
        const char *name;
        std::vector<Point> manual, automatic;
        NoAnalysisReason reason;
    } cases[] = {
        {"no manual readings", none, some, NoAnalysisReason::NoManualReadings},
        {"only NaN manual readings", nanOnly, some, NoAnalysisReason::NoManualReadings},
        {"no automatic readings", some, none, NoAnalysisReason::NoAutomaticReadings},
        {"no automatic reading near", some, far, NoAnalysisReason::NoPairs},
        {"every difference beyond the range of numbers", {{10, -1e308}}, {{9, 1.7e308}, {11, 1.7e308}},
         NoAnalysisReason::OutOfRange},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Analysis a = analyse(c.manual, c.automatic, 0);
        EXPECT_EQ(a.reason, c.reason);
        EXPECT_TRUE(a.pairs.empty());
        EXPECT_TRUE(a.segments.empty());
        EXPECT_FALSE(a.segmentAt(15).has_value());
    }
}

TEST(Analyse, FewPairsMakeOneSegment)
{
    const std::vector<Point> manual{{10, 0}, {11, 0.1}, {12, 5}}, automatic{{9.5, 0}, {11.5, 0}, {12.5, 0}};
    const Analysis a = analyse(manual, automatic, 0);
    ASSERT_EQ(a.segments.size(), 1u);
    EXPECT_TRUE(a.steps.empty());
    EXPECT_EQ(a.segments[0].pairs, 3u);
}

TEST(SegmentAt, Cases)
{
    Analysis a;
    a.segments.resize(3);
    a.segments[0].firstDate = 10, a.segments[0].lastDate = 20;
    a.segments[1].firstDate = 30, a.segments[1].lastDate = 40;
    a.segments[2].firstDate = 41, a.segments[2].lastDate = 50;
    const struct {
        double date;
        std::optional<std::size_t> expected;
    } cases[] = {{5, 0}, {10, 0}, {15, 0}, {20, 0}, {24, 0}, {26, 1}, {30, 1}, {40, 1}, {40.4, 1},
                 {40.6, 2}, {50, 2}, {60, 2}, {kNaN, std::nullopt}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.date);
        EXPECT_EQ(a.segmentAt(c.date), c.expected);
    }
    EXPECT_FALSE(Analysis{}.segmentAt(15).has_value());
}

} // namespace

// ------------------------------------------------------------------ seasons, short ranges, stopping

TEST(Season, ShapeWithAndWithoutTheHalfYear)
{
    struct Case {
        const char *name;
        double amplitude, phase, harmonic, harmonicPhase;
        double halfSwing, peakDay; // peakDay < 0: not checked
    } cases[] = {
        {"not kept", 0, 0, 0, 0, 0, -1},
        {"a yearly sine, largest on 15 March", 0.08, std::numbers::pi / 2 - 2 * std::numbers::pi * (36526 + 73.4) / kDaysPerYear, 0, 0, 0.08,
         73.4},
        // sin x + 0.5 sin 2x: largest 1.299 at x = 0.936, smallest -1.299.
        {"with a half-year term", 0.1, 0, 0.05, 0, 0.1299, -1},
        // A winter-only bump: the yearly and half-year terms in phase at the peak.
        {"both largest together", 0.1, std::numbers::pi / 2, 0.05, std::numbers::pi / 2, 0.1125, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Season s;
        s.kept = c.amplitude > 0;
        s.amplitude = c.amplitude, s.phase = c.phase, s.harmonic = c.harmonic, s.harmonicPhase = c.harmonicPhase;
        EXPECT_NEAR(s.halfSwing(), c.halfSwing, 2e-4);
        if (c.peakDay >= 0) {
            EXPECT_NEAR(s.peakDayOfYear(), c.peakDay, 0.3);
        }
        // The peak is where the shape is largest.
        if (s.kept) {
            EXPECT_GE(s.at(36526 + s.peakDayOfYear()) + 1e-9, s.at(36526 + s.peakDayOfYear() + 3));
        }
    }
}

// Weekly pairs over a short range with a yearly season in the difference: a
// season, not a step, however the range cuts it; a step on top is still found.
TEST(Analyse, ShortRangesTellASeasonFromAStep)
{
    struct Case {
        double weeks, seasonMm, phase, stepMm;
    } cases[] = {
        {52, 0.10, 0.0, 0},   {52, 0.10, 1.5, 0},  {78, 0.10, 3.0, 0},  {98, 0.10, 4.5, 0},
        {52, 0.10, 2.0, 0.3}, {78, 0.05, 5.0, 0.3}, {98, 0.10, 0.7, 0.3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("weeks " + std::to_string(c.weeks) + ", season " + std::to_string(c.seasonMm) + ", phase " +
                     std::to_string(c.phase) + ", step " + std::to_string(c.stepMm));
        std::mt19937 random(static_cast<unsigned>(c.weeks * 10 + c.phase * 7));
        std::normal_distribution<double> noise(0, 0.06);
        std::vector<Pair> pairs;
        const int n = static_cast<int>(c.weeks);
        for (int k = 0; k < n; ++k) {
            const double date = kStart + 7.0 * k + 10 * kHour;
            const double manual = std::round((1 + noise(random)) * 10) / 10;
            const double offset = c.seasonMm * std::sin(2 * std::numbers::pi * (date - kStart) / kDaysPerYear + c.phase) +
                                  (k >= n / 2 ? c.stepMm : 0);
            pairs.push_back({date, manual, 1 + offset, 1 + offset - manual});
        }
        const Analysis a = analysePairs(pairs);
        if (c.stepMm == 0) {
            EXPECT_TRUE(a.steps.empty());
        } else {
            // Found where it is, of its size. (A second, opposite step the
            // season traded for on 78 weeks is a known weakness.)
            const auto found = std::find_if(a.steps.begin(), a.steps.end(), [&](const Step &step) {
                return std::abs(static_cast<double>(a.segments[step.segment].firstPair) - n / 2) <= 4;
            });
            ASSERT_NE(found, a.steps.end());
            EXPECT_NEAR(found->size, c.stepMm, 0.1);
        }
        EXPECT_FALSE(a.seasonTooShort);
    }
}

TEST(Analyse, TooShortARangeForASeasonIsSaid)
{
    std::vector<Pair> pairs;
    for (int k = 0; k < 14; ++k) // fourteen weeks
        pairs.push_back({kStart + 7.0 * k, 1, 1 + 0.01 * (k % 3), 0.01 * (k % 3)});
    EXPECT_TRUE(analysePairs(pairs).seasonTooShort);
    for (int k = 14; k < 30; ++k)
        pairs.push_back({kStart + 7.0 * k, 1, 1 + 0.01 * (k % 3), 0.01 * (k % 3)});
    EXPECT_FALSE(analysePairs(pairs).seasonTooShort);
}

TEST(Analyse, StopsWhenAsked)
{
    Scenario s;
    s.weeks = 400;
    s.steps = {{150, 0.5}};
    const Series series = generate(s);
    std::stop_source source;
    Options options;
    options.stop = source.get_token();
    EXPECT_EQ(analyse(series.manual, series.automatic, 0, options).reason, NoAnalysisReason::None);
    source.request_stop();
    const Analysis stopped = analyse(series.manual, series.automatic, 0, options);
    EXPECT_EQ(stopped.reason, NoAnalysisReason::Cancelled);
    EXPECT_TRUE(stopped.steps.empty());
    EXPECT_TRUE(stopped.segments.empty());
}

// Whatever the dating does to a step (moves its boundary, takes its size at
// another date), the step shown keeps to the rules the pairs judged it by.
TEST(DateSteps, EveryStepShownHoldsWithItsSize)
{
    for (unsigned seed = 1; seed <= 24; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Scenario s;
        s.weeks = 300;
        s.seed = seed;
        s.steps = {{60, 0.09}, {140, -0.12}, {220, 0.10}};
        s.gapAtSteps = seed % 2 == 0;
        s.outlierRate = 0.02;
        const Series series = generate(s);
        const Analysis a = analyse(series.manual, series.automatic, 0);
        for (const Step &step : a.steps) {
            EXPECT_GE(std::abs(step.size), 0.05);
            const std::size_t before = a.segments[step.segment - 1].pairs, after = a.segments[step.segment].pairs;
            if (before < 10 || after < 10) {
                EXPECT_GT(std::abs(step.size), 0.15);
            }
        }
    }
}

TEST(QuantileOf, NearestRankAtOrAbove)
{
    struct Case {
        std::vector<double> values;
        double q, expected;
    } cases[] = {
        {{}, 0.5, 0},
        {{7}, 0.05, 7},
        {{7}, 0.95, 7},
        {{4, 1, 3, 2}, 0.5, 2},           // two of four at most 2
        {{4, 1, 3, 2}, 0.75, 3},
        {{0.3, 0.3, 0.4, 25}, 0.75, 0.4}, // one wild value moves no quantile below it
        {{0.3, 0.3, 0.4, 25}, 1.0, 25},
        {{5, 1, 4, 2, 3}, 0.0, 1},
        {{5, 1, 4, 2, 3}, 0.05, 1},
        {{5, 1, 4, 2, 3}, 0.21, 2},
    };
    for (const Case &c : cases) {
        std::vector<double> v = c.values;
        EXPECT_EQ(quantileOf(v, c.q), c.expected) << "q " << c.q << " of " << c.values.size() << " values";
    }
}

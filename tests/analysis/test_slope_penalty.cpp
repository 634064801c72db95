// A segment's slope paying its own penalty: the partition's cost with it,
// the rule that says whether a slope pays, and what it does to the analysis
// of series that do not drift and of series that do.

#include "Analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace analysis;

namespace {

// Every partition of n values into segments of at least minSize (no short ends).
void everyPartition(std::size_t n, std::size_t minSize, std::vector<Partition> &out, Partition p = {0})
{
    const std::size_t last = p.back();
    if (n - last >= minSize || p.size() == 1)
        out.push_back(p);
    for (std::size_t next = last + minSize; next + minSize <= n; ++next) {
        Partition q = p;
        q.push_back(next);
        everyPartition(n, minSize, out, q);
    }
}

// A least-squares line's cost and a mean's over some values, computed plainly.
double meanCost(const std::vector<double> &y)
{
    double mean = 0, cost = 0;
    for (double v : y)
        mean += v / static_cast<double>(y.size());
    for (double v : y)
        cost += (v - mean) * (v - mean);
    return cost;
}

double lineCost(const std::vector<double> &t, const std::vector<double> &y)
{
    const double m = static_cast<double>(y.size());
    double tm = 0, ym = 0;
    for (std::size_t k = 0; k < y.size(); ++k)
        tm += t[k] / m, ym += y[k] / m;
    double stt = 0, sty = 0;
    for (std::size_t k = 0; k < y.size(); ++k)
        stt += (t[k] - tm) * (t[k] - tm), sty += (t[k] - tm) * (y[k] - ym);
    double cost = 0;
    for (std::size_t k = 0; k < y.size(); ++k) {
        const double r = y[k] - ym - sty / stt * (t[k] - tm);
        cost += r * r;
    }
    return cost;
}

} // namespace

TEST(SlopePenalty, ASlopePaysOnlyWhereItIsFitted)
{
    // Each segment costs the least of its mean's sum of squares and its
    // line's plus the slope's penalty: the exact and the pruned search find
    // the best of every partition under that cost.
    std::mt19937 random(31);
    std::uniform_real_distribution<double> unit(0, 1);
    std::normal_distribution<double> noise(0, 0.07);
    for (int trial = 0; trial < 300; ++trial) {
        const std::size_t n = 6 + trial % 10;
        PartitionRules rules{2 + static_cast<std::size_t>(trial % 3), 0, trial % 2 ? 0.0 : kSlopeMinDays,
                             0.3 * unit(random) * unit(random)};
        const double penalty = 0.1 * unit(random);
        std::vector<double> t(n), y(n);
        double date = 44000, level = 0;
        const double drift = trial % 3 == 0 ? 0.0 : 2 * (unit(random) - 0.5);
        for (std::size_t k = 0; k < n; ++k) {
            date += 10 + 60 * unit(random);
            if (unit(random) < 0.2)
                level += unit(random) - 0.5;
            t[k] = date;
            y[k] = level + drift * (date - 44000) / 365.25 + noise(random);
        }
        SCOPED_TRACE("trial " + std::to_string(trial));
        std::vector<Partition> all;
        everyPartition(n, rules.minSize, all);
        double bestCost = std::numeric_limits<double>::infinity();
        for (const Partition &p : all)
            bestCost = std::min(bestCost, partitionCost(t, y, Model::StepsAndDrift, penalty, p, rules));
        const Partition found = optimalPartition(t, y, Model::StepsAndDrift, penalty, rules);
        EXPECT_NEAR(partitionCost(t, y, Model::StepsAndDrift, penalty, found, rules), bestCost, 1e-12);
        const PartitionSearch pruned = prunedPartition(t, y, Model::StepsAndDrift, penalty, rules);
        EXPECT_TRUE(pruned.exact);
        EXPECT_EQ(pruned.partition, found);
    }
}

TEST(SlopePenalty, TheCostOfOneSegment)
{
    // A segment of 20 weekly values rising 0.5 mm over its span, a little
    // noise on it: its cost is its line's plus the penalty while that is
    // below its mean's, then its mean's; without a penalty, its line's.
    std::vector<double> t, y;
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0, 0.02);
    for (int k = 0; k < 40; ++k) {
        t.push_back(44000 + 7.0 * k);
        y.push_back(0.5 * k / 39 + noise(random));
    }
    const double flat = meanCost(y), line = lineCost(t, y);
    ASSERT_GT(flat - line, 0.5);
    const struct {
        double slopePenalty, expected;
    } cases[] = {
        {0, line},
        {0.1, line + 0.1},
        {flat - line - 1e-9, flat - 1e-9},
        {flat - line + 0.1, flat},
        {10, flat},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("slope penalty " + std::to_string(c.slopePenalty));
        const PartitionRules rules{5, 0, kSlopeMinDays, c.slopePenalty};
        EXPECT_NEAR(partitionCost(t, y, Model::StepsAndDrift, 1.0, {0}, rules), c.expected, 1e-9);
        // The mean of steps only, whatever the slope's penalty.
        EXPECT_NEAR(partitionCost(t, y, Model::StepsOnly, 1.0, {0}, rules), flat, 1e-9);
    }
}

TEST(SlopePenalty, WhereASlopePays)
{
    // Weekly values over a year (or a few weeks), rising by `rise` mm, with
    // a fixed pattern of noise of 0.07 mm: the slope pays where it lowers
    // the sum of squares by more than the penalty.
    const auto series = [](int weeks, double rise, std::vector<double> &t, std::vector<double> &y) {
        std::mt19937 random(11);
        std::normal_distribution<double> noise(0, 0.07);
        t.clear(), y.clear();
        for (int k = 0; k < weeks; ++k) {
            t.push_back(44000 + 7.0 * k);
            y.push_back(rise * k / (weeks - 1) + noise(random));
        }
    };
    const double penalty = slopePenalty(500, 0.07, Model::StepsAndDrift, Sensitivity::Normal);
    const struct {
        const char *name;
        int weeks;
        double rise;
        Model model;
        bool pays;
    } cases[] = {
        {"no drift", 52, 0, Model::StepsAndDrift, false},
        {"0.02 mm over a year: within the noise", 52, 0.02, Model::StepsAndDrift, false},
        {"0.3 mm over a year", 52, 0.3, Model::StepsAndDrift, true},
        {"0.3 mm over ten weeks: no slope so short", 10, 0.3, Model::StepsAndDrift, false},
        {"steps only: never a slope", 52, 0.3, Model::StepsOnly, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> t, y;
        series(c.weeks, c.rise, t, y);
        EXPECT_EQ(slopePays(t, y, 0, y.size(), c.model, penalty), c.pays);
    }
    // The rule is the criterion itself: a penalty just below the gain lets the slope pay, just above it not.
    std::vector<double> t, y;
    series(52, 0.3, t, y);
    const double gain = meanCost(y) - lineCost(t, y);
    EXPECT_TRUE(slopePays(t, y, 0, y.size(), Model::StepsAndDrift, gain * (1 - 1e-9)));
    EXPECT_FALSE(slopePays(t, y, 0, y.size(), Model::StepsAndDrift, gain * (1 + 1e-9)));
    // Part of a series: only the values asked about count.
    EXPECT_FALSE(slopePays(t, y, 0, 5, Model::StepsAndDrift, penalty));
}

TEST(SlopePenalty, IsTheSlopesPartOfTheSegmentsPenalty)
{
    for (const Sensitivity s : {Sensitivity::Low, Sensitivity::Normal, Sensitivity::High}) {
        const double lines = segmentPenalty(700, 0.07, Model::StepsAndDrift, s);
        const double means = segmentPenalty(700, 0.07, Model::StepsOnly, s);
        EXPECT_NEAR(slopePenalty(700, 0.07, Model::StepsAndDrift, s), lines - means, 1e-15);
        EXPECT_NEAR(slopePenalty(700, 0.07, Model::StepsAndDrift, s), means / 2, 1e-15); // one parameter of two
        EXPECT_EQ(slopePenalty(700, 0.07, Model::StepsOnly, s), 0);
    }
}

namespace {

// Pairs read weekly over `years`, noise 0.07 mm, a step of `step` mm at the
// middle and a drift of `driftPerYear`, seeded.
std::vector<Pair> pairsOf(unsigned seed, double years, double step, double driftPerYear)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0, 0.07);
    std::vector<Pair> pairs;
    const int weeks = static_cast<int>(years * 52);
    for (int k = 0; k < weeks; ++k) {
        Pair p;
        p.date = 43831 + 7.0 * k;
        p.manual = 0;
        p.difference = (k >= weeks / 2 ? step : 0) + driftPerYear * 7.0 * k / 365.25 + noise(random);
        p.automatic = p.difference;
        pairs.push_back(p);
    }
    return pairs;
}

bool foundNear(const Analysis &a, std::size_t pair)
{
    for (const Step &s : a.steps) {
        const std::size_t first = a.segments[s.segment].firstPair;
        if ((first > pair ? first - pair : pair - first) <= 4)
            return true;
    }
    return false;
}

} // namespace

TEST(SlopePenalty, ASmallStepWhereNothingDriftsIsFoundAsWithStepsOnly)
{
    // A 0.10 mm step (1.4 times the noise) in the middle of six years of
    // weekly pairs: a line through each side would take much of it into its
    // slope; where nothing drifts the default model finds it as often as the
    // steps-only model does, and no step elsewhere.
    int found[2] = {}, others[2] = {};
    const Model models[] = {Model::StepsAndDrift, Model::StepsOnly};
    for (unsigned seed = 1; seed <= 20; ++seed) {
        const std::vector<Pair> pairs = pairsOf(seed, 6, 0.10, 0);
        for (int m = 0; m < 2; ++m) {
            const Analysis a = analysePairs(pairs, {models[m], Sensitivity::Normal, {}});
            const bool near = foundNear(a, pairs.size() / 2);
            found[m] += near;
            others[m] += static_cast<int>(a.steps.size()) - near;
            if (m == 0) {
                for (const Segment &s : a.segments)
                    EXPECT_FALSE(s.drifts) << "seed " << seed;
            }
        }
    }
    EXPECT_GE(found[0], 18);
    EXPECT_GE(found[0], found[1] - 1);
    EXPECT_LE(others[0], 1);
}

TEST(SlopePenalty, ADriftStaysADriftAndMakesNoStaircase)
{
    // 0.05 mm/year over 15 years (0.75 mm) with one step of 0.15 mm: the
    // drift is labelled and found at once, no staircase of small steps.
    int labelled = 0, stepsFound = 0, others = 0;
    for (unsigned seed = 1; seed <= 10; ++seed) {
        const std::vector<Pair> pairs = pairsOf(100 + seed, 15, 0.15, 0.05);
        const Analysis a = analysePairs(pairs, {Model::StepsAndDrift, Sensitivity::Normal, {}});
        bool drifts = false;
        for (const Segment &s : a.segments)
            drifts = drifts || s.drifts;
        labelled += drifts;
        const bool near = foundNear(a, pairs.size() / 2);
        stepsFound += near;
        others += static_cast<int>(a.steps.size()) - near;
    }
    EXPECT_GE(labelled, 9);
    EXPECT_GE(stepsFound, 9);
    EXPECT_LE(others, 1);
}

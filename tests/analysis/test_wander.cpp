#include "Analysis.h"
#include "Wander.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

using namespace analysis;

namespace {

constexpr double kStart = 43831; // 01.01.2020

// Weekly values over `years`: white noise of `sigma`, a random walk of
// weekly increments `walk`, a steady drift and a yearly swing, plus `steps`
// (week, size). Seeded, so every run sees the same values.
struct Weekly {
    double years = 15, sigma = 0.07, walk = 0, driftPerYear = 0, season = 0;
    std::vector<std::pair<int, double>> steps = {};
    // A drift that starts from this week on (0: from the start).
    int driftFrom = 0;
    unsigned seed = 1;
};

struct Values {
    std::vector<double> t, z;
};

Values weekly(const Weekly &w)
{
    std::mt19937_64 random(w.seed);
    std::normal_distribution<double> normal(0, 1);
    Values v;
    const int weeks = static_cast<int>(w.years * kDaysPerYear / 7);
    double level = 0;
    for (int k = 0; k < weeks; ++k) {
        const double date = kStart + 7.0 * k;
        level += w.walk * normal(random);
        double value = level + w.sigma * normal(random) +
                       (k >= w.driftFrom ? w.driftPerYear * 7.0 * (k - w.driftFrom) / kDaysPerYear : 0) +
                       w.season * std::sin(2 * std::numbers::pi * (date - kStart) / kDaysPerYear);
        for (const auto &[week, size] : w.steps)
            value += k >= week ? size : 0;
        v.t.push_back(date);
        v.z.push_back(value);
    }
    return v;
}

std::vector<Pair> pairsOf(const Values &v)
{
    std::vector<Pair> pairs;
    for (std::size_t i = 0; i < v.t.size(); ++i)
        pairs.push_back({v.t[i], 0, v.z[i], v.z[i]});
    return pairs;
}

} // namespace

// What wanders and what does not: the changes over a year against those from
// week to week, within the segments given (a step between them is no wander).
TEST(WanderOf, TellsAWanderFromNoiseStepsDriftAndSeason)
{
    const struct {
        const char *name;
        Weekly series;
        Partition partition;
        bool seasonal;
        bool wanders;
    } cases[] = {
        {"white noise", {}, {0}, false, false},
        {"a random walk of a quarter of the noise a week", {.walk = 0.0175}, {0}, false, true},
        {"the walk cut into a staircase of two-year pieces", {.walk = 0.0175}, {0, 104, 208, 312, 416, 520, 624},
         false, true},
        {"steps at the boundaries", {.steps = {{200, 0.3}, {400, -0.5}, {600, 0.2}}}, {0, 200, 400, 600}, false,
         false},
        {"a step inside a segment is seen as one", {.steps = {{400, 1.0}}}, {0}, false, true},
        {"a steady drift", {.driftPerYear = 0.1}, {0}, false, false},
        {"a drift from mid-series, its change a boundary", {.driftPerYear = 0.2, .driftFrom = 390}, {0, 390}, false,
         false},
        {"a yearly swing cancels over a year", {.season = 0.3}, {0}, true, false},
        {"a yearly swing in pieces under two years, told over weeks",
         {.season = 0.3}, {0, 80, 160, 240, 320, 400, 480, 560, 640, 720}, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (unsigned seed = 1; seed <= 5; ++seed) {
            Weekly w = c.series;
            w.seed = seed;
            const Values v = weekly(w);
            const Wander wander = wanderOf(v.t, v.z, c.partition, c.seasonal);
            EXPECT_EQ(wander.significant, c.wanders) << "seed " << seed << ", score " << wander.score;
            EXPECT_EQ(wander.rate > 0, c.wanders);
            EXPECT_GT(wander.shortCount, 700u);
        }
    }
}

// The wander's rate is a random walk's variance per day, whatever the cadence's scale.
TEST(WanderOf, MeasuresTheWalksRate)
{
    double sum = 0;
    const int seeds = 20;
    for (int seed = 1; seed <= seeds; ++seed) {
        const Values v = weekly({.walk = 0.03, .seed = static_cast<unsigned>(seed)});
        sum += wanderOf(v.t, v.z, {0}, false).rate;
    }
    const double truth = 0.03 * 0.03 / 7;
    EXPECT_NEAR(sum / seeds, truth, 0.3 * truth);
}

// Too few values, or segments too short for changes over a lag, say nothing.
TEST(WanderOf, TooFewChangesSayNothing)
{
    const Values v = weekly({.years = 0.3, .walk = 0.05});
    const Wander short_ = wanderOf(v.t, v.z, {0}, false);
    EXPECT_FALSE(short_.significant);
    const Values many = weekly({.walk = 0.05});
    Partition pieces;
    for (std::size_t k = 0; k < many.t.size(); k += 5)
        pieces.push_back(k);
    EXPECT_FALSE(wanderOf(many.t, many.z, pieces, false).significant);
    EXPECT_EQ(wanderOf(many.t, many.z, pieces, false).longCount, 0u);
    EXPECT_FALSE(wanderOf({}, {}, {}, false).significant);
}

TEST(WanderPenalty, KeepsAWalkInOnePiece)
{
    const double base = wanderPenalty(780, 5475, 4e-5, Model::StepsAndDrift);
    // What halving a walk gains about lines: n rate span / 30, times the margin.
    EXPECT_NEAR(base, kWanderPenaltyMargin * 780 * 4e-5 * 5475 / 30, 1e-12);
    EXPECT_NEAR(wanderPenalty(1560, 5475, 4e-5, Model::StepsAndDrift), 2 * base, 1e-12);
    EXPECT_NEAR(wanderPenalty(780, 2 * 5475, 4e-5, Model::StepsAndDrift), 2 * base, 1e-12);
    EXPECT_NEAR(wanderPenalty(780, 5475, 4e-5, Model::StepsOnly), base * 15 / 6, 1e-12);
    EXPECT_EQ(wanderPenalty(780, 5475, 0, Model::StepsAndDrift), 0);
    EXPECT_EQ(wanderPenalty(780, 0, 4e-5, Model::StepsAndDrift), 0);
    EXPECT_NEAR(wanderSlopeVariance(4e-5, 5475), 6 * 4e-5 / (5 * 5475), 1e-18);
    EXPECT_EQ(wanderSlopeVariance(0, 5475), 0);
}

// A wandering difference is no staircase and no drift; noise with steps is
// not called a wander and keeps its steps. (The bench's walk of this kind
// showed 3.8 false steps per 15 years and 2.6 drifts a series before.)
TEST(Analyse, AWanderIsNoStaircase)
{
    int steps = 0, drifts = 0, wanders = 0;
    const int seeds = 20;
    for (int seed = 1; seed <= seeds; ++seed) {
        const Analysis a = analysePairs(pairsOf(weekly({.walk = 0.0175, .seed = static_cast<unsigned>(seed)})));
        steps += static_cast<int>(a.steps.size());
        for (const Segment &s : a.segments)
            drifts += s.drifts;
        wanders += a.wanders;
        if (a.wanders) {
            EXPECT_NEAR(a.wanderPerYear, 0.0175 * std::sqrt(kDaysPerYear / 7), 0.07) << "seed " << seed;
        }
    }
    // A staircase would make about 4 steps a series and 2.5 drifts.
    EXPECT_LE(steps, 3 * seeds / 2);
    EXPECT_LE(drifts, seeds / 2);
    EXPECT_GE(wanders, seeds * 3 / 4);
    for (int seed = 1; seed <= 10; ++seed) {
        const Analysis a = analysePairs(pairsOf(weekly(
            {.season = 0.1, .steps = {{200, 0.15}, {400, -0.15}, {600, 0.15}}, .seed = static_cast<unsigned>(seed)})));
        EXPECT_FALSE(a.wanders) << "seed " << seed;
        EXPECT_EQ(a.steps.size(), 3u) << "seed " << seed;
    }
}

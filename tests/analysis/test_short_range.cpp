// A season on a range of a year or two, where it and a step explain the
// pairs nearly alike, and a season whose amplitude changes over the years.

#include "Analysis.h"
#include "ShortRange.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

using namespace analysis;

namespace {

constexpr double kStart = 43831; // 01.01.2020
constexpr double kHour = 1.0 / 24;

// Weekly pairs at about 10:00, manual readings to 0.1 mm with noise 0.06 mm;
// the difference holds a yearly season whose amplitude goes from `from` to
// `to` mm over the range, and a step of `stepMm` in the middle.
std::vector<Pair> weeklyPairs(int weeks, unsigned seed, double from, double to, double stepMm = 0)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0, 0.06);
    std::uniform_real_distribution<double> unit(0, 1);
    const double phase = 2 * std::numbers::pi * unit(random);
    std::vector<Pair> pairs;
    for (int k = 0; k < weeks; ++k) {
        const double date = kStart + 7.0 * k + 10 * kHour;
        const double manual = std::round((1 + noise(random)) * 10) / 10;
        const double amplitude = from + (to - from) * k / weeks;
        const double offset = amplitude * std::sin(2 * std::numbers::pi * (date - kStart) / kDaysPerYear + phase) +
                              (k >= weeks / 2 ? stepMm : 0);
        pairs.push_back({date, manual, 1 + offset, 1 + offset - manual});
    }
    return pairs;
}

} // namespace

TEST(SeasonRidge, TheNoiseOverThePriorSquared)
{
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double sigma, prior, ridge;
    } cases[] = {
        {0.07, 0.07, 1},  {0.035, 0.07, 0.25}, {0.14, 0.07, 4}, {1e-3, 1e-3, 1}, // the units cancel
        {0.07, 0, 0},     {0.07, -0.1, 0},     {0.07, inf, 0},  {0.07, nan, 0},  // no prior
        {0, 0.07, 0},     {nan, 0.07, 0},      {inf, 0.07, 0},                  // no noise to weigh
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("sigma " + std::to_string(c.sigma) + ", prior " + std::to_string(c.prior));
        EXPECT_DOUBLE_EQ(detail::seasonRidge(c.sigma, c.prior), c.ridge);
    }
}

// Series of half a year to a year with a +-0.10 mm season and no step whose
// season alone would have let a step through: the step that the season
// fitted without it explains as well is left out, and said.
TEST(ShortRange, NoStepThatTheSeasonExplainsAsWell)
{
    const struct {
        int weeks;
        unsigned seed;
    } cases[] = {{26, 23 * 1000 + 26}, {26, 47 * 1000 + 26}, {52, 53 * 1000 + 52}};
    for (const auto &c : cases) {
        SCOPED_TRACE("weeks " + std::to_string(c.weeks) + ", seed " + std::to_string(c.seed));
        const Analysis a = analysePairs(weeklyPairs(c.weeks, c.seed, 0.10, 0.10));
        EXPECT_TRUE(a.steps.empty());
        EXPECT_GT(a.stepsLikeSeason, 0u);
        EXPECT_FALSE(a.seasonTooShort);
    }
}

// A step far larger than any season a short range could mistake it for is
// found and nothing is said; so is a season alone over two years or more.
TEST(ShortRange, ALargeStepStandsAndLongRangesAreNotWeighed)
{
    const struct {
        const char *name;
        int weeks;
        double season, step;
        std::size_t steps;
    } cases[] = {
        {"a year, 0.5 mm step", 52, 0.05, 0.5, 1},
        {"a year and a half, 0.5 mm step", 78, 0.10, 0.5, 1},
        {"three years, season only", 156, 0.10, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Analysis a = analysePairs(weeklyPairs(c.weeks, 7, c.season, c.season, c.step));
        ASSERT_EQ(a.steps.size(), c.steps);
        // Its size: on so short a range the season and the step share some
        // of each other (here up to 0.13 mm of 0.5).
        if (c.steps) {
            EXPECT_NEAR(a.steps[0].size, c.step, 0.15);
        }
        EXPECT_EQ(a.stepsLikeSeason, 0u);
    }
}

// A season whose amplitude grows from 0.05 to 0.15 mm over seven years: the
// change is kept (about 0.014 mm a year), the "±" is the middle's amplitude,
// and no step is made of the ends where one fixed amplitude fits worst.
TEST(Season, AnAmplitudeThatChangesIsFollowed)
{
    for (const unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const int weeks = 365;
        const Analysis a = analysePairs(weeklyPairs(weeks, seed, 0.05, 0.15));
        ASSERT_TRUE(a.season.kept);
        EXPECT_NEAR(a.season.change, 0.10 / (weeks * 7 / kDaysPerYear), 0.005);
        EXPECT_NEAR(a.season.halfSwing(), 0.10, 0.02);
        EXPECT_TRUE(a.steps.empty());
        EXPECT_TRUE(a.driftChanges.empty());
    }
}

// The changing amplitude in the season's value: none at the middle, the
// yearly sine's amplitude grown by `change` a year away from it.
TEST(Season, ChangeOfAmplitudeInItsValue)
{
    Season s;
    s.kept = true;
    s.amplitude = 0.1, s.phase = 0.3;
    s.change = 0.02, s.changePhase = 0.3, s.centre = 45000;
    const double quarter = kDaysPerYear / 4;
    const struct {
        double date, value;
    } cases[] = {
        {45000, 0.1 * std::sin(2 * std::numbers::pi * 45000 / kDaysPerYear + 0.3)},
        {45000 + 2 * kDaysPerYear, 0.14 * std::sin(2 * std::numbers::pi * 45000 / kDaysPerYear + 0.3)},
        {45000 - 2 * kDaysPerYear, 0.06 * std::sin(2 * std::numbers::pi * 45000 / kDaysPerYear + 0.3)},
        {45000 + quarter, (0.1 + 0.02 / 4) * std::sin(2 * std::numbers::pi * (45000 + quarter) / kDaysPerYear + 0.3)},
    };
    for (const auto &c : cases)
        EXPECT_NEAR(s.at(c.date), c.value, 1e-12);
    // The shape the panel names is the middle's: the change takes no part.
    EXPECT_NEAR(s.halfSwing(), 0.1, 2e-4);
    Season fixed = s;
    fixed.change = 0;
    EXPECT_NEAR(s.peakDayOfYear(), fixed.peakDayOfYear(), 0.3);
}

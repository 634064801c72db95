// The dating of a step from the automatic readings where they carry
// structure of their own: a daily cycle (taken off before any place is
// judged) and a noisier stretch (where the level of five readings on each
// side says nothing, that of 24 may). Each case names what it guards against.

#include "Analysis.h"
#include "DatedCheck.h"
#include "Fit.h"
#include "SensorHealth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

using namespace analysis;

namespace {

constexpr double kHour = 1.0 / 24;

// Hourly readings over 10 days of `level` (by day) plus a seeded normal
// noise of `noise` mm, none in the `gaps` (from, to).
std::vector<Point> readings(const std::function<double(double)> &level, double noise,
                            const std::vector<std::pair<double, double>> &gaps = {}, unsigned seed = 7)
{
    std::mt19937_64 random(seed);
    std::normal_distribution<double> normal(0, 1);
    std::vector<Point> out;
    for (int h = 0; h <= 240; ++h) {
        const double d = h * kHour;
        const double e = noise * normal(random);
        bool inGap = false;
        for (const auto &[from, to] : gaps)
            inGap = inGap || (d > from && d < to);
        if (!inGap)
            out.push_back({d, level(d) + e});
    }
    return out;
}

const auto daily = [](double d) { return 0.05 * std::sin(2 * std::numbers::pi * (d - 9.0 / 24)); };

} // namespace

TEST(Dating, ADailyCycleIsTakenOffBeforeAPlaceIsJudged)
{
    // The interval between manual readings on days 2 and 9 holds several
    // pairs. A daily cycle of +-0.05 mm moves the level by as much as half a
    // 0.15 mm step between many places; with the cycle off, the step's own
    // reading pair dates it, and the cycle alone dates nothing.
    using Case = DatedCase;
    const Case cases[] = {
        {"a daily cycle and a 0.15 mm jump", 0.15, [](double d) { return daily(d) + (d >= 5.52 ? 0.15 : 0.0); }, {},
         StepDating::Jump, 5.5, 5.5 + kHour},
        {"a daily cycle and a -0.15 mm jump in the afternoon", -0.15,
         [](double d) { return daily(d) - (d >= 6.65 ? 0.15 : 0.0); }, {}, StepDating::Jump, 15 * kHour + 6,
         16 * kHour + 6},
        {"a daily cycle, the dam moving 0.2 mm a day, a 0.15 mm step in an outage", 0.15,
         [](double d) { return daily(d) + 0.2 * d + (d >= 5.0 ? 0.15 : 0.0); }, {{4.75, 5.4}}, StepDating::Gap, 4.75,
         5.4},
        {"a daily cycle alone", 0.15, daily, {}, StepDating::Interval, 2, 9},
        {"a daily cycle and a change the other way", 0.15, [](double d) { return daily(d) - (d >= 5.52 ? 0.15 : 0.0); },
         {}, StepDating::Interval, 2, 9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const detail::Dated dated = detail::dateChange(readings(c.level, 0.001, c.gaps), 2, 9, c.size, false);
        expectDated(dated, c.dating, c.from, c.to);
    }
}

TEST(Dating, ANoisyStretchIsJudgedByTheLevelOfMoreReadings)
{
    // Readings with a noise of 0.05 mm a reading: five readings on each side
    // of any place scatter by half a 0.15 mm step, 24 do not. The step is
    // placed within hours of where it is, the dam's movement is no step, and
    // noise alone dates nothing.
    struct Case {
        const char *name;
        double size, noise;
        std::function<double(double)> level;
        std::vector<std::pair<double, double>> gaps;
        StepDating dating;
        double at; // the true date (inside [from, to]) or, for Interval, unused
    };
    const auto stepAt = [](double day, double size) { return [=](double d) { return d >= day ? size : 0.0; }; };
    const Case cases[] = {
        {"0.05 mm noise, a 0.15 mm step", 0.15, 0.05, stepAt(5.52, 0.15), {}, StepDating::Jump, 5.52},
        {"0.05 mm noise, a -0.2 mm step", -0.2, 0.05, stepAt(3.3, -0.2), {}, StepDating::Jump, 3.3},
        {"0.05 mm noise, the dam moving 0.1 mm a day, a 0.15 mm step", 0.15, 0.05,
         [](double d) { return 0.1 * d + (d >= 6.1 ? 0.15 : 0.0); }, {}, StepDating::Jump, 6.1},
        {"0.05 mm noise, the dam moving 0.1 mm a day across an outage holding the step", 0.15, 0.05,
         [](double d) { return 0.1 * d + (d >= 5.0 ? 0.15 : 0.0); }, {{4.6, 5.5}}, StepDating::Gap, 5.0},
        {"0.05 mm noise alone", 0.15, 0.05, [](double) { return 0.0; }, {}, StepDating::Interval, 0},
        {"0.05 mm noise, the dam moving 0.1 mm a day, no step", 0.15, 0.05, [](double d) { return 0.1 * d; }, {},
         StepDating::Interval, 0},
        {"0.05 mm noise, a step too small for the one the pairs saw", 0.3, 0.05, stepAt(5.52, 0.1), {},
         StepDating::Interval, 0},
        {"0.05 mm noise, a step the other way", 0.15, 0.05, stepAt(5.52, -0.15), {}, StepDating::Interval, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const unsigned seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(seed);
            const std::vector<Point> r = readings(c.level, c.noise, c.gaps, seed);
            const detail::Dated dated = detail::dateChange(r, 2, 9, c.size, false);
            EXPECT_EQ(dated.dating, c.dating);
            if (c.dating == StepDating::Interval) {
                EXPECT_EQ(dated.from, 2);
                EXPECT_EQ(dated.to, 9);
                continue;
            }
            // Within two readings: noise of a reading next to the step may put it an hour early or late.
            EXPECT_LE(dated.from, c.at + 2 * kHour);
            EXPECT_GE(dated.to, c.at - 2 * kHour);
            EXPECT_LT(dated.to - dated.from, 2.0); // within a day or two, where the pairs left a week
            // The rule itself, on the same readings with the (here empty) daily cycle off, says the same.
            const detail::Dated noisy = detail::dateInNoise(withoutDailyCycle(r), 2, 9, c.size);
            EXPECT_EQ(noisy.dating, dated.dating);
            EXPECT_EQ(noisy.from, dated.from);
            EXPECT_EQ(noisy.to, dated.to);
        }
    }
}

TEST(Dating, AQuietSensorKeepsTheReadingPairOfItsStep)
{
    // Below a quarter of the step the readings' own scatter leaves the
    // five-reading rule in charge: a step dated to the hour.
    const std::vector<Point> r = readings([](double d) { return d >= 5.52 ? 0.15 : 0.0; }, 0.002);
    const detail::Dated dated = detail::dateChange(r, 2, 9, 0.15, false);
    EXPECT_EQ(dated.dating, StepDating::Jump);
    EXPECT_NEAR(dated.from, 5.5, 1e-9);
    EXPECT_NEAR(dated.to, 5.5 + kHour, 1e-9);
}

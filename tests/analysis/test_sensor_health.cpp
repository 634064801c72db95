// The automatic sensor's own health: stuck stretches, held jumps, noise
// rises and the scale, each rule over a table of series with the traps a
// real sensor has (stray readings, a daily cycle, gaps, rounding, the dam's
// movement).

#include "SensorHealth.h"
#include "Calendar.h"

#include <numbers>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace analysis;

namespace {

// Dates in these series are counted in days, so an hour is 1/24 of one, and the tolerances further
// down are multiples of it.
constexpr double kHour = 1.0 / 24;
const double kStart = static_cast<double>(daysFromCivil(2024, 1, 1));

// An hourly series: `days` long, noise `sigma`, values from `shape(day)`
// (day counted from kStart), rounded to `rounding` when given.
struct Series {
    // The case tables fill these fields by position: {60, 0.02, 0, 0.05} is 60 days, noise 0.02
    // mm, no rounding, a daily cycle of 0.05 mm. Moving or inserting a field would change the
    // meaning of those rows without a compile error.
    double days = 30;
    double sigma = 0.01;
    double rounding = 0;
    double dailyCycle = 0;       // amplitude, mm
    double yearlyMm = 0;         // dam movement, mm per year
    unsigned seed = 1;
    // Added on top of the base level of 5 mm, so a shape returning 0.3 puts readings at about 5.3.
    std::function<double(double)> shape = [](double) { return 0.0; };
};

std::vector<Point> hourly(const Series &s)
{
    // A fixed seed gives the same noise on each run with one standard library. The generator's
    // sequence is standardised but the distribution's algorithm is not, so another library may
    // draw other noise.
    std::mt19937 rng(s.seed);
    std::normal_distribution<double> noise(0, 1);
    std::vector<Point> out;
    // Counts whole hours and divides, so no rounding error builds up along the series. An index is
    // therefore the hour since kStart as long as nothing has been cut: v[500] is day 20 at 20:00,
    // and 30 days end at index 719.
    for (double h = 0; h < s.days * 24; ++h) {
        const double day = h / 24;
        double v = 5 + s.shape(day) + s.sigma * noise(rng) + s.yearlyMm * day / kDaysPerYear +
                   s.dailyCycle * std::sin(2 * std::numbers::pi * day);
        // Rounding comes last, over noise and cycle together. With noise of 0.003 mm and steps of
        // 0.01 mm a sound sensor then repeats values for hours, which the stuck rule has to
        // tolerate.
        if (s.rounding > 0)
            v = std::round(v / s.rounding) * s.rounding;
        out.push_back({kStart + day, v});
    }
    return out;
}

// Holds every reading from `from` (days from kStart) for `days` at the value read then.
void stick(std::vector<Point> &v, double from, double days)
{
    // NaN marks that no reading has been taken over yet; the first one inside the window replaces
    // it and keeps its own value.
    double held = std::numeric_limits<double>::quiet_NaN();
    for (Point &p : v) {
        const double day = p.date - kStart;
        // Subtracting kStart leaves a rounding error in the last digits, so both ends are shifted
        // by 1e-9 to keep the window at whole hours. The end is exclusive: two days hold 48
        // readings, the last of them 47 hours after the first.
        if (day >= from - 1e-9 && day < from + days - 1e-9) {
            if (std::isnan(held))
                held = p.value;
            p.value = held;
        }
    }
}

void cut(std::vector<Point> &v, double from, double days)
{
    // No tolerance is needed here: the callers cut at whole days, which subtract exactly, or at
    // 10.4 and 13.4 days, which fall between hourly readings. The end is exclusive, so cutting 2
    // days from day 44 keeps the reading at day 46.
    std::erase_if(v, [&](const Point &p) { return p.date - kStart >= from && p.date - kStart < from + days; });
}

} // namespace

TEST(SensorStuck, NamedWhenADayOrMoreUnchangedWhileItReports)
{
    struct Case {
        const char *name;
        Series series;
        // Applied to the finished series, after noise and rounding, so what it writes is what the
        // rule sees.
        std::function<void(std::vector<Point> &)> edit;
        std::vector<double> expectedFrom; // days from kStart
        // Runs parallel to expectedFrom. Only the length of expectedFrom is checked against the
        // result, so a row must give both lists the same length or the loop below reads past the
        // end.
        std::vector<bool> ongoing;
    };
    const std::vector<Case> cases = {
        {"sound noisy sensor", {60, 0.02}, [](auto &) {}, {}, {}},
        {"sound rounded quiet sensor with a daily cycle",
         {120, 0.003, 0.01, 0.05}, [](auto &) {}, {}, {}},
        {"rounded quiet sensor with the dam moving", {120, 0.003, 0.01, 0, 3.0}, [](auto &) {}, {}, {}},
        {"stuck two days", {30, 0.02}, [](auto &v) { stick(v, 10 + 5 * kHour, 2); }, {10 + 5 * kHour}, {false}},
        {"stuck 20 hours: too short", {30, 0.02}, [](auto &v) { stick(v, 10, 20 * kHour); }, {}, {}},
        {"stuck to the end", {30, 0.02}, [](auto &v) { stick(v, 25, 5); }, {25}, {true}},
        {"two stretches", {60, 0.02}, [](auto &v) { stick(v, 5, 3); stick(v, 40, 1.5); }, {5, 40}, {false, false}},
        {"flickering one step on a rounded sensor",
         {30, 0.02, 0.01},
         [](auto &v) {
             // Every third hour reads 5.31 and the others 5.30, so no value lasts longer than two
             // readings, yet one stretch from day 12 is expected. lround recovers the whole hour
             // from a date that carries rounding error.
             for (Point &p : v)
                 if (p.date - kStart >= 12 && p.date - kStart < 15)
                     p.value = 5.3 + 0.01 * (static_cast<int>(std::lround((p.date - kStart) * 24)) % 3 == 0);
         },
         {12},
         {false}},
        {"silent, not stuck: a gap splits the run", {30, 0.02},
         [](auto &v) {
             // Ten readings, hours 240 to 249, are held for 9 hours; the cut then removes hours
             // 250 to 321. Counting the silence as unchanged time would stretch those 9 hours past
             // the one-day limit.
             stick(v, 10, 0.4);
             cut(v, 10.4, 3);
         },
         {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Point> v = hourly(c.series);
        c.edit(v);
        const std::vector<StuckStretch> stuck = findStuck(v);
        // A wrong count must stop the test here, since the loop indexes the expected lists by the
        // number found. The remaining cases are then not run.
        ASSERT_EQ(stuck.size(), c.expectedFrom.size());
        for (std::size_t k = 0; k < stuck.size(); ++k) {
            // Just over one reading's spacing: the start may be off by one hourly reading, but not
            // by two.
            EXPECT_NEAR(stuck[k].from - kStart, c.expectedFrom[k], 1.01 * kHour);
            EXPECT_EQ(stuck[k].ongoing, c.ongoing[k]);
            EXPECT_GE(stuck[k].to - stuck[k].from, 1.0 - 1e-6);
        }
    }
}

TEST(SensorJump, HeldJumpNamedAndDatedToTheHourTrapsNever)
{
    struct Case {
        const char *name;
        Series series;
        std::function<void(std::vector<Point> &)> edit;
        std::vector<double> expectedWhen; // days from kStart
        std::vector<double> expectedSize;
    };
    // Builds a shape that is 0 before `day` and `size` from it on. The 1e-9 makes the reading of
    // that very hour carry the jump even when h / 24 and 20 + 14 * kHour differ in the last bit.
    const auto jumpAt = [](double day, double size) {
        return [day, size](double d) { return d >= day - 1e-9 ? size : 0.0; };
    };
    // Two rows bound the gap rule: ten silent days hide 0.67 mm of steady movement and give no
    // jump, while 0.6 mm across two silent days does. That one is expected at day 46, the first
    // reading after the gap, not at day 45 where the shape steps. In the last row the value is
    // held at 7.0 mm and resumes near 7.5, a leap that must be put down to the stuck stretch.
    const std::vector<Case> cases = {
        {"sound sensor", {120, 0.02}, [](auto &) {}, {}, {}},
        {"held +0.3 mm", {60, 0.02, 0, 0, 0, 2, jumpAt(20 + 14 * kHour, 0.3)}, [](auto &) {}, {20 + 14 * kHour}, {0.3}},
        {"held -0.3 mm with a daily cycle of 0.05 mm",
         {60, 0.02, 0, 0.05, 0, 3, jumpAt(33 + 3 * kHour, -0.3)}, [](auto &) {}, {33 + 3 * kHour}, {-0.3}},
        {"daily cycle alone", {120, 0.01, 0, 0.05}, [](auto &) {}, {}, {}},
        {"dam movement of 3 mm a year", {365, 0.01, 0, 0.05, 3.0}, [](auto &) {}, {}, {}},
        {"a single stray reading of 5 mm", {60, 0.02},
         [](auto &v) { v[500].value += 5; }, {}, {}},
        {"two stray readings in a row", {60, 0.02},
         [](auto &v) {
             v[500].value += 2;
             v[501].value += 2;
         },
         {}, {}},
        {"fresh: held only 3 hours", {30, 0.02, 0, 0, 0, 4, jumpAt(30 - 3 * kHour, 0.5)}, [](auto &) {}, {}, {}},
        {"fresh: held 10 hours", {30, 0.02, 0, 0, 0, 5, jumpAt(30 - 10 * kHour, 0.5)}, [](auto &) {},
         {30 - 10 * kHour}, {0.5}},
        {"a burst of four hours that falls back", {60, 0.02},
         [](auto &v) {
             // Longer than the two-reading stray above, so it is the return to the old level that
             // must rule it out.
             for (int k = 0; k < 4; ++k)
                 v[700 + k].value += 1;
         },
         {}, {}},
        {"a gap of ten days while the dam moves 2 mm a month",
         {90, 0.01, 0, 0, 0, 6, [](double d) { return 2.0 * d / 30; }}, [](auto &v) { cut(v, 40, 10); }, {}, {}},
        {"a jump across a gap", {90, 0.01, 0, 0, 0, 7, jumpAt(45, 0.6)}, [](auto &v) { cut(v, 44, 2); },
         {46}, {0.6}},
        {"the end of a stuck stretch is no jump", {60, 0.02, 0, 0, 0, 8, [](double d) { return d / 10; }},
         [](auto &v) { stick(v, 20, 5); }, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Point> v = hourly(c.series);
        c.edit(v);
        // The stuck stretches are found first and passed in, as findJumps needs them to pass over
        // the leap at the end of one.
        const std::vector<Jump> jumps = findJumps(v, findStuck(v));
        ASSERT_EQ(jumps.size(), c.expectedWhen.size());
        for (std::size_t k = 0; k < jumps.size(); ++k) {
            EXPECT_NEAR(jumps[k].when - kStart, c.expectedWhen[k], 1.01 * kHour);
            EXPECT_NEAR(jumps[k].size, c.expectedSize[k], 0.05);
        }
    }
}

TEST(SensorJump, ThePairsTellAFaultFromTheDamMoving)
{
    Analysis a;
    // Differences 0 before 10.0, then as given after.
    const auto pairsWith = [&](double after) {
        // Emptied first, so each call starts from the same ten pairs at 0 and only the three later
        // ones change.
        a.pairs.clear();
        for (int k = 0; k < 10; ++k)
            a.pairs.push_back({kStart + k, 1, 1, 0.0});
        // Days 12 to 14, leaving the jump at day 10.5 between the two groups. Both readings of a
        // pair stay at 1, so only the stored difference can sway the verdict.
        for (int k = 0; k < 3; ++k)
            a.pairs.push_back({kStart + 12 + k, 1, 1, after});
    };
    const Jump jump{kStart + 10.5, kStart + 10.5 + kHour, 0.5, true};
    // The difference shifts by the whole jump, so the manual readings did not follow the sensor.
    // At 0.02 the difference stayed put, meaning both moved together.
    pairsWith(0.5);
    EXPECT_EQ(checkJump(jump, a), JumpCheck::Confirmed);
    pairsWith(0.02);
    EXPECT_EQ(checkJump(jump, a), JumpCheck::DamMoved);
    // A shift as large as the jump but of opposite sign must not count as confirmation.
    pairsWith(-0.5);
    EXPECT_EQ(checkJump(jump, a), JumpCheck::DamMoved);
    // Day 20 lies after the last pair, day 14, so nothing can be said yet.
    const Jump fresh{kStart + 20, kStart + 20 + kHour, 0.5, true};
    EXPECT_EQ(checkJump(fresh, a), JumpCheck::Unseen);
}

TEST(SensorNoise, ARiseOverItsOwnHistoryIsNamedFromItsFirstDay)
{
    struct Case {
        const char *name;
        Series series;
        std::function<void(std::vector<Point> &)> edit;
        std::vector<double> expectedFrom;
        std::vector<bool> ongoing;
    };
    // Adds independent noise to what is already there, so the variances sum: 0.002 and 0.01 mm
    // give about 0.0102 mm, roughly fivefold. Captured by copy because the returned function
    // outlives this call.
    const auto noisier = [](double from, double to, double sigma, unsigned seed) {
        return [=](std::vector<Point> &v) {
            std::mt19937 rng(seed);
            std::normal_distribution<double> n(0, sigma);
            for (Point &p : v)
                if (p.date - kStart >= from && p.date - kStart < to)
                    p.value += n(rng);
        };
    };
    // A window ending at day 100 in a 60-day series reaches the last reading, which makes that
    // rise ongoing; the one from day 30 to 40 ends well inside its 90 days.
    const std::vector<Case> cases = {
        {"steady noise", {200, 0.01, 0, 0.05}, [](auto &) {}, {}, {}},
        {"steady noise with stray readings", {200, 0.01},
         [](auto &v) {
             // A step of 97 hours is four days and one hour, so the strays wander through the
             // hours of the day instead of always hitting the same one.
             for (std::size_t k = 100; k < v.size(); k += 97)
                 v[k].value += 3;
         },
         {}, {}},
        {"fivefold from day 40 on", {60, 0.002, 0, 0.05}, noisier(40, 100, 0.01, 11), {40}, {true}},
        {"25-fold for ten days", {90, 0.002}, noisier(30, 40, 0.05, 12), {30}, {false}},
        {"a rounded quiet sensor", {200, 0.003, 0.01, 0.02}, [](auto &) {}, {}, {}},
        {"too little history to judge", {5, 0.002}, noisier(3, 5, 0.05, 13), {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Point> v = hourly(c.series);
        c.edit(v);
        const std::vector<NoiseRise> rises = findNoiseRises(v);
        ASSERT_EQ(rises.size(), c.expectedFrom.size());
        for (std::size_t k = 0; k < rises.size(); ++k) {
            // About a quarter of an hour, far tighter than the hourly tolerance of the other
            // rules: the rise has to be dated to the very start of its day.
            EXPECT_NEAR(rises[k].from - kStart, c.expectedFrom[k], 0.01);
            EXPECT_EQ(rises[k].ongoing, c.ongoing[k]);
            EXPECT_GT(rises[k].sigma, 3 * rises[k].before);
        }
    }
}

TEST(SensorNoise, ScatterOfHourlyChanges)
{
    const std::vector<Point> v = hourly({30, 0.02, 0, 0, 0, 21});
    // The change between two independent readings scatters by 0.02 * sqrt(2), about 0.028 mm.
    // Expecting 0.02 fixes that the result is the noise of a single reading, not of the change.
    EXPECT_NEAR(changeScatter(v), 0.02, 0.002);
    EXPECT_NEAR(assessSensor(v).noise, 0.02, 0.004);
    // One reading has no change to measure, and the answer is 0 rather than NaN.
    EXPECT_EQ(changeScatter(std::vector<Point>{{1, 1}}), 0);
    // The rounding step is recovered from the values alone, even with noise five times as large.
    EXPECT_NEAR(readingResolution(hourly({10, 0.05, 0.01})), 0.01, 1e-9);
}

namespace {

// Monthly manual readings of a dam moving ±`seasonMm` a year and `trendMm`
// a year, over 10 years; automatic readings every 6 hours of `gain` times the
// movement, plus `thermal` (amplitude, phase lag in days), a step and a
// drift of its own; the dam's swing grows by `swingGrowthMm` a year.
struct ScaleCase {
    const char *name;
    double gain;
    double seasonMm = 3;
    double trendMm = 0.5;
    double thermalMm = 0, thermalLagDays = 0;
    double stepMm = 0;
    // Has no default and stands behind the movement fields, so each row must spell out all of
    // those before it; only the two fields after it can be left off.
    bool off;
    double swingGrowthMm = 0;
    double driftMm = 0;
};

Analysis scaleAnalysis(const ScaleCase &c, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0, 1);
    // The true movement, shared by both instruments. Its swing grows linearly from seasonMm: 2 mm
    // growing by 0.4 a year reaches about 6 mm after ten years.
    const auto dam = [&](double d) {
        const double years = d / kDaysPerYear;
        return (c.seasonMm + c.swingGrowthMm * years) * std::sin(2 * std::numbers::pi * years) + c.trendMm * years;
    };
    std::vector<Point> manual, automatic;
    // Roughly 120 readings, rounded to 0.1 mm after noise of 0.03 mm. They draw from the same
    // generator before the automatic series does, so changing their number also changes the
    // automatic noise.
    for (double d = 0; d < 10 * kDaysPerYear; d += 30.4)
        manual.push_back({kStart + d, std::round((dam(d) + 0.03 * noise(rng)) * 10) / 10});
    for (double d = 0; d < 10 * kDaysPerYear; d += 0.25) {
        // The gain multiplies the dam's movement only. Drift, thermal season and step are added
        // unscaled, so they can imitate a gain without being one.
        double v = c.gain * dam(d) + 0.01 * noise(rng) + c.driftMm * d / kDaysPerYear +
                   c.thermalMm * std::sin(2 * std::numbers::pi * (d - c.thermalLagDays) / kDaysPerYear);
        if (d > 5 * kDaysPerYear)
            v += c.stepMm;
        automatic.push_back({kStart + d, v});
    }
    return analyse(manual, automatic, 0);
}

} // namespace

TEST(SensorScale, GainNamedOffOneBeyondTheLimitAThermalSeasonNot)
{
    // A thermal 0.15 mm in phase with a 3 mm swing looks like a gain of 1.05, and opposite to it
    // like 0.95. With creep present the unscaled creep gives it away; with a fixed cycle only,
    // nothing does, and that row expects `off` although its gain is 1.0. The limit itself is
    // bracketed by the 0.3 % and 1 % rows.
    const std::vector<ScaleCase> cases = {
        {"sound", 1.0, 3, 0.5, 0, 0, 0, false},
        {"2 % gain", 1.02, 3, 0.5, 0, 0, 0, true},
        {"-3 % gain", 0.97, 3, 0.5, 0, 0, 0, true},
        {"1 % gain", 1.01, 3, 0.5, 0, 0, 0, true},
        {"0.3 % gain: under the limit", 1.003, 3, 0.5, 0, 0, 0, false},
        {"2 % gain with a 1 mm step", 1.02, 3, 0.5, 0, 0, 1.0, true},
        {"a thermal season of 0.15 mm a quarter year after the dam", 1.0, 3, 0.5, 0.15, 91, 0, false},
        {"a thermal season of 0.15 mm two months after the dam", 1.0, 3, 0.5, 0.15, 61, 0, false},
        {"a dam that barely moves", 1.03, 0.2, 0, 0, 0, 0, false},
        // In one year a season in phase with the dam is a gain; over the
        // years a gain also scales the creep and the swing's changes.
        {"a thermal season of 0.15 mm in phase with the dam", 1.0, 3, 0.5, 0.15, 0, 0, false},
        {"a thermal season of 0.15 mm opposite the dam", 1.0, 3, 0.5, 0.15, kDaysPerYear / 2, 0, false},
        {"a thermal season of 0.15 mm in phase, the dam creeping 3 mm a year", 1.0, 3, 3, 0.15, 0, 0, false},
        {"2 % gain of a dam creeping 3 mm a year", 1.02, 3, 3, 0, 0, 0, true},
        {"2 % gain of a dam whose swing grows, no creep", 1.02, 2, 0, 0, 0, 0, true, 0.4},
        // Nothing off the cycle to tell by: the phase alone judges.
        {"2 % gain of a dam in one fixed yearly cycle", 1.02, 3, 0, 0, 0, 0, true},
        {"a thermal season of 0.15 mm in phase with a dam in one fixed yearly cycle", 1.0, 3, 0, 0.15, 0, 0, true},
        {"a drift of 0.05 mm a year of the automatic sensor", 1.0, 3, 0.5, 0, 0, 0, false, 0, 0.05},
        {"2 % gain with a drift of 0.05 mm a year", 1.02, 3, 3, 0, 0, 0, true, 0, 0.05},
    };
    for (const ScaleCase &c : cases) {
        SCOPED_TRACE(c.name);
        const Analysis a = scaleAnalysis(c, 31);
        const Scale s = estimateScale(a);
        EXPECT_EQ(s.off, c.off) << s.gain << " ± " << s.uncertainty << " phase " << s.phaseDegrees;
        // The estimate is compared only where it can be expected to match: a thermal season pulls
        // it away from the true gain, and a swing of 0.2 mm is too small to measure it.
        if (c.thermalMm == 0 && c.seasonMm > 1) {
            ASSERT_TRUE(s.known);
            EXPECT_NEAR(s.gain, c.gain, 0.003);
            EXPECT_GT(s.uncertainty, 0);
            // An uncertainty this small keeps even the 1 % gain more than three times its own
            // uncertainty away from 1.
            EXPECT_LT(s.uncertainty, 0.003);
        }
    }
}

TEST(SensorScale, TheDataCheckSaysWhenAmplitudesDiffer)
{
    Scale s;
    s.known = true;
    s.gain = 0.6;
    EXPECT_TRUE(amplitudesDiffer(s));
    EXPECT_EQ(amplitudeText(s), "в фазе, размах иной (масштаб 0.600)");
    s.gain = 1.02;
    EXPECT_FALSE(amplitudesDiffer(s));
    s.gain = 0.6;
    // The same gain of 0.6 that counted above must be ignored once the scale is not known.
    s.known = false;
    EXPECT_FALSE(amplitudesDiffer(s));
}

TEST(SensorHealthText, FindingsInTheViewersWords)
{
    const double d = static_cast<double>(daysFromCivil(2024, 3, 2)) + 14.0 / 24;
    const double e = static_cast<double>(daysFromCivil(2024, 5, 14)) + 9.0 / 24;
    // The last field marks a stretch as ongoing, and the text then drops its end date; the same
    // dates with false give both.
    EXPECT_EQ(stuckText({d, e, 100, 1, true}), "ВЕЛТ без изменений с 02.03.2024 14:00");
    EXPECT_EQ(stuckText({d, e, 100, 1, false}), "ВЕЛТ без изменений с 02.03.2024 14:00 по 14.05.2024 09:00");
    // The two dates are an hour apart, and the text must show the second, 14:00.
    const Jump j{d - kHour, d, 0.52, true};
    EXPECT_EQ(jumpText(j, JumpCheck::Unseen), "скачок ВЕЛТ +0.52 мм 02.03.2024 14:00 (ручными пока не подтверждён)");
    EXPECT_EQ(jumpText({d - kHour, d, -0.5, true}, JumpCheck::Confirmed),
              "скачок ВЕЛТ -0.50 мм 02.03.2024 14:00 (подтверждён ручными)");
    // Unlike the other findings, a noise rise is dated by day alone, without a time.
    EXPECT_EQ(noiseRiseText({std::floor(d), e, 0.05, 0.002, true}), "шум ВЕЛТ 0.050 мм (был 0.002 мм) с 02.03.2024");
    Scale s;
    s.known = true;
    s.gain = 1.0204;
    s.uncertainty = 0.0021;
    EXPECT_EQ(scaleText(s), "масштаб ВЕЛТ 1.020 ± 0.002");
    // A default Scale, with nothing estimated, yields an empty text rather than a scale of some
    // default value.
    EXPECT_EQ(scaleText(Scale{}), "");
    EXPECT_EQ(noiseText(0.0123), "шум ВЕЛТ 0.012 мм");
    // A date read at 23:59:59.9 is the next minute: the next day.
    EXPECT_EQ(stuckText({std::floor(d) + 1 - 0.1 / 86400, e, 1, 1, true}), "ВЕЛТ без изменений с 03.03.2024 00:00");
}

TEST(SensorHealthTogether, StuckStretchesLeaveTheirManualReadingsOut)
{
    std::vector<Point> automatic = hourly({60, 0.02, 0, 0, 0, 41});
    stick(automatic, 20, 10);
    const SensorHealth h = assessSensor(automatic);
    ASSERT_EQ(h.stuck.size(), 1u);
    std::vector<Point> manual;
    // Noon every third day, 20 readings in all, so none falls on an edge of the stuck stretch.
    for (int k = 0; k < 60; k += 3)
        manual.push_back({kStart + k + 0.5, 5});
    const std::size_t before = manual.size();
    EXPECT_EQ(leaveOutStuck(manual, h.stuck), 3u); // days 21.5, 24.5 and 27.5
    EXPECT_EQ(manual.size(), before - 3);
    for (const Point &p : manual)
        EXPECT_FALSE(p.date >= h.stuck[0].from && p.date <= h.stuck[0].to);
    const std::vector<std::string> texts = sensorFindingTexts(h);
    // Exactly one text: the release at day 30 must not add a jump or a noise rise of its own.
    ASSERT_EQ(texts.size(), 1u);
    // rfind from position 0 tests for a prefix, leaving the rest of the text free. The stretch
    // ends at 23:00 on the 30th because that is the last held reading, the ten days' end being
    // exclusive.
    EXPECT_EQ(texts[0].rfind("ВЕЛТ без изменений с 21.01.2024 00:00 по 30.01.2024 23:00", 0), 0u) << texts[0];
}

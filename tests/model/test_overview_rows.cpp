#include "Calendar.h"
#include "OverviewRows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

double day(int year, int month, int d)
{
    return static_cast<double>(analysis::daysFromCivil(year, month, d));
}

TEST(OverviewRows, OneSparklineScaleForEveryRow)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char *name;
        std::vector<double> extents;
        double halfRange;
    } cases[] = {
        {"no rows", {}, 0.5},
        {"quiet pairs: their noise stays noise", {0.05, 0.1, 0.2}, 0.5},
        {"one pair far off flattens none of the others", {0.3, 0.3, 0.4, 25}, 0.5},
        {"three in four inside, rounded up to 1", {0.6, 0.7, 0.8, 0.9}, 1},
        {"exactly on a step of the scale", {1, 1, 1, 1}, 1},
        {"just above it", {1.01, 1.01, 1.01, 1.01}, 2},
        {"then 5", {3, 3}, 5},
        {"then 20", {12}, 20},
        {"no number takes no part", {nan, 0.7}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(model::sparklineHalfRange(c.extents), c.halfRange);
    }
}

// Two segments 0.5 mm apart, an outlier and a possible step at the end: the
// sparkline is the difference less the current offset, without the outlier.
TEST(OverviewRows, FiguresOfACoordinate)
{
    analysis::Analysis a;
    const double start = day(2024, 1, 1);
    for (int k = 0; k < 40; ++k) {
        const double d = k < 20 ? 0.3 : 0.8;
        a.pairs.push_back({start + 7.0 * k, 5, 5 + d, d, false, k < 20 ? 0 : 1});
    }
    a.pairs[5].difference = 4;
    a.pairs[5].outlier = true;
    analysis::Segment first, second;
    first.firstPair = 0, first.lastPair = 19, first.median = 0.3, first.firstDate = start;
    second.firstPair = 20, second.lastPair = 39, second.median = 0.8, second.firstDate = start + 140;
    first.intercept = 0.3, second.intercept = 0.8; // flat lines: the current offset is the level
    a.segments = {first, second};
    analysis::Step step;
    step.segment = 1;
    step.when = start + 137;
    step.size = 0.5;
    a.steps = {step};
    a.possibleStep.present = true;
    a.possibleStep.when = start + 270;
    const double newest = start + 7 * 39;

    const model::OverviewFigures f = model::overviewFigures(a, newest, newest);
    ASSERT_EQ(f.sparkline.size(), 39u);
    EXPECT_EQ(f.sparkline.front().date, start);
    EXPECT_NEAR(f.sparkline.front().value, -0.5, 1e-12);
    EXPECT_NEAR(f.sparkline.back().value, 0, 1e-12);
    EXPECT_NEAR(f.extent, 0.5, 1e-12);
    EXPECT_EQ(f.stepDates, (std::vector<double>{start + 137}));
    EXPECT_EQ(f.possibleStepDate, start + 270);
    EXPECT_EQ(f.health.offset, 0.8);
    EXPECT_EQ(f.health.median, 0.8);
    EXPECT_EQ(f.health.mark, analysis::Mark::Red); // the step of 0.5 mm in the last 12 months
    EXPECT_EQ(f.check.pairs, 39u);
}

TEST(OverviewRows, MonthsFromTheDamsFirstReadingToItsNewest)
{
    model::DamEnds ends;
    ends.sensors[1] = {1, day(2015, 3, 10), day(2026, 11, 30)};
    ends.sensors[2] = {2, day(1985, 1, 7), day(2024, 5, 1)};
    ends.sensors[3] = {3, std::nullopt, std::nullopt};
    ends.newest = day(2026, 11, 30) + 0.9;
    const model::MonthRange range = model::damMonths(ends);
    EXPECT_EQ(range.first, analysis::monthIndex(day(1985, 1, 1)));
    EXPECT_EQ(range.last, analysis::monthIndex(day(2026, 11, 1)));
    EXPECT_EQ(range.count(), (2026 - 1985) * 12 + 11);
    EXPECT_EQ(model::damMonths(model::DamEnds{}).count(), 0);

    // A strip tells no sensor yet from a month without readings.
    model::OverviewMatch pair;
    pair.firstAutomatic = day(2015, 3, 10);
    pair.lastAutomatic = day(2026, 11, 30);
    pair.automaticMonths = {analysis::monthIndex(day(2015, 3, 1)), analysis::monthIndex(day(2015, 5, 1))};
    const model::OverviewRow row = model::overviewRow(pair, *ends.newest, range);
    ASSERT_EQ(row.automaticMonths.size(), static_cast<std::size_t>(range.count()));
    const auto at = [&](int year, int month) {
        return row.automaticMonths[static_cast<std::size_t>(analysis::monthIndex(day(year, month, 1)) - range.first)];
    };
    EXPECT_EQ(at(2015, 2), analysis::Presence::NoSensor);
    EXPECT_EQ(at(2015, 3), analysis::Presence::Readings);
    EXPECT_EQ(at(2015, 4), analysis::Presence::Nothing);
    EXPECT_EQ(at(2015, 5), analysis::Presence::Readings);
    // No manual sensor reading at all: no sensor, all along.
    for (analysis::Presence p : row.manualMonths)
        EXPECT_EQ(p, analysis::Presence::NoSensor);
}

TEST(OverviewRows, StripPixelsKeepASilenceVisible)
{
    using analysis::Presence;
    const Presence o = Presence::NoSensor, r = Presence::Readings, n = Presence::Nothing;
    struct Case {
        const char *name;
        std::vector<Presence> months;
        int pixels;
        std::vector<Presence> shown;
    } cases[] = {
        {"a pixel a month", {o, r, n, r}, 4, {o, r, n, r}},
        {"two pixels a month", {o, r}, 4, {o, o, r, r}},
        {"two months a pixel: a silent one wins", {r, n, r, r}, 2, {n, r}},
        {"readings win over no sensor yet", {o, o, o, r, r, r}, 2, {o, r}},
        {"uneven: three months on two pixels", {r, n, r}, 2, {n, n}},
        {"nothing to draw", {}, 3, {}},
        {"no room", {r}, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(model::stripPixels(c.months, c.pixels), c.shown);
    }
}

} // namespace

/*
 * Checks how the readings of two series become the date and value ranges a chart shows. Readings
 * are gathered into bounds, the bounds of both series are merged, and each axis is widened by 3 %
 * of its width at either end, or by 1 when the width is zero. Without readings an axis shows -1 to
 * 1. The later tests feed the same rules from real plot graphs and with NaN, infinite and very
 * large input, where the result must still be a range the chart's axis accepts.
 */
#include "ViewExtent.h"

#include <qcustomplot.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace chart;

namespace {

struct Point {
    double date;
    double value;
};

SeriesBounds boundsOf(const std::vector<Point>& points)
{
    // With no points the loop never runs and both bounds stay empty, which the "no readings at
    // all" case relies on.
    SeriesBounds b;
    for (const Point& p : points) {
        b.date.include(p.date);
        b.value.include(p.value);
    }
    return b;
}

void expectSpan(const Span& actual, double lower, double upper)
{
    // The tolerance is absolute, so it suits only ordinary magnitudes; the last test compares
    // relative to the size of the numbers instead.
    EXPECT_NEAR(actual.lower, lower, 1e-9);
    EXPECT_NEAR(actual.upper, upper, 1e-9);
}

struct ExtentCase {
    const char* name;
    std::vector<Point> manual;
    std::vector<Point> automatic;
    Span date;
    Span value;
};

} // namespace

TEST(FullExtent, FollowsTheReadingsOfBothSeries)
{
    // In "both series together" the dates run from 100 to 300 across the two series, so 3 % of 200
    // adds 6 at each end: 94 to 306. The values run from -2 to 5 and gain 0.21.
    const ExtentCase cases[] = {
        {"no readings at all", {}, {}, {-1, 1}, {-1, 1}},
        {"one manual reading", {{43000.5, 2}}, {}, {42999.5, 43001.5}, {1, 3}},
        {"one automatic reading", {}, {{43000.25, -0.5}}, {42999.25, 43001.25}, {-1.5, 0.5}},
        {"two readings widen by 3 %", {{100, 1}, {200, 3}}, {}, {97, 203}, {0.94, 3.06}},
        {"both series together", {{100, 1}, {150, 5}}, {{120, -2}, {300, 0}}, {94, 306}, {-2.21, 5.21}},
        {"equal values, different dates", {{10, 7}}, {{60, 7}}, {8.5, 61.5}, {6, 8}},
        {"same reading in both", {{10, 7}}, {{10, 7}}, {9, 11}, {6, 8}},
    };
    for (const ExtentCase& c : cases) {
        SCOPED_TRACE(c.name);
        const View view = fullExtent(boundsOf(c.manual), boundsOf(c.automatic));
        expectSpan(view.date, c.date.lower, c.date.upper);
        expectSpan(view.value, c.value.lower, c.value.upper);
    }
}

TEST(FullExtent, NaNIsNoReading)
{
    Bounds b;
    b.include(std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(b.empty);
    expectSpan(fullSpan(b), -1, 1);
    b.include(4);
    // A NaN after a real reading must not disturb the bounds: they stay at 4 alone, hence 3 to 5.
    b.include(std::numeric_limits<double>::quiet_NaN());
    expectSpan(fullSpan(b), 3, 5);
}

TEST(FullExtent, ReadsTheGraphsAsPlotted)
{
    QCustomPlot plot;
    QCPGraph* manual = plot.addGraph();
    QCPGraph* automatic = plot.addGraph();

    View view = fullExtent(manual, automatic);
    expectSpan(view.date, -1, 1);
    expectSpan(view.value, -1, 1);

    // The extremes of the values sit in the middle of the data, not at its ends.
    manual->addData({100, 110, 120, 130}, {0.5, 9.5, -4.5, 1});
    // The date 90 is earlier than all others, yet the expected range starts from 100: a point with
    // a NaN value must not contribute its date either.
    automatic->addData(90, std::numeric_limits<double>::quiet_NaN());
    automatic->addData(125, 2);
    view = fullExtent(manual, automatic);
    expectSpan(view.date, 100 - 0.9, 130 + 0.9);
    expectSpan(view.value, -4.5 - 0.42, 9.5 + 0.42);

    manual->data()->clear();
    view = fullExtent(manual, automatic);
    expectSpan(view.date, 124, 126);
    expectSpan(view.value, 1, 3);
    // A null graph counts as a series without readings.
    expectSpan(fullExtent(nullptr, automatic).value, 1, 3);
}

TEST(FullExtent, HugeReadingsKeepTheViewFiniteAndAcceptedByTheChart)
{
    constexpr double kMax = std::numeric_limits<double>::max();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const struct {
        const char* name;
        std::vector<double> values;
    } cases[] = {
        {"largest double either way", {kMax, -kMax}},
        {"largest double alone", {kMax}},
        {"lowest double alone", {-kMax}},
        {"largest double beside ordinary ones", {0.5, 1.25, kMax}},
        {"lowest double beside ordinary ones", {-kMax, 0.5}},
        {"infinity either way", {-kInf, kInf}},
        {"just above the chart's own limit", {2e250, -3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bounds b;
        for (double v : c.values)
            b.include(v);
        const Span span = fullSpan(b);
        EXPECT_TRUE(std::isfinite(span.lower));
        EXPECT_TRUE(std::isfinite(span.upper));
        EXPECT_LT(span.lower, span.upper);
        // Two finite ends are not enough: the width from -kMax to kMax overflows to infinity.
        EXPECT_TRUE(std::isfinite(span.upper - span.lower));
        EXPECT_TRUE(QCPRange::validRange(span.lower, span.upper));

        // the axis takes it, instead of keeping the view it had before
        QCustomPlot plot;
        // QCustomPlot ignores an invalid range, so a rejected span would leave -3 to 7 in place
        // and fail the comparisons below.
        plot.yAxis->setRange(-3, 7);
        plot.yAxis->setRange(span.lower, span.upper);
        EXPECT_EQ(plot.yAxis->range().lower, span.lower);
        EXPECT_EQ(plot.yAxis->range().upper, span.upper);
    }
}

TEST(FullExtent, OrdinaryReadingsAreNotClamped)
{
    Bounds b;
    b.include(-1e200);
    b.include(1e200);
    // The width is 2e200, and 3 % of it is 0.06e200.
    EXPECT_DOUBLE_EQ(fullSpan(b).lower, -1.06e200);
    EXPECT_DOUBLE_EQ(fullSpan(b).upper, 1.06e200);
    Bounds tiny;
    tiny.include(1e-9);
    tiny.include(3e-9);
    EXPECT_DOUBLE_EQ(fullSpan(tiny).lower, 1e-9 - 6e-11);
    EXPECT_DOUBLE_EQ(fullSpan(tiny).upper, 3e-9 + 6e-11);
}

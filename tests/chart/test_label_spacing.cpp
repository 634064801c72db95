// Label spacing on every surface the chart is drawn on: the labels must be
// planned for the axis length of the layout they are drawn with, not for the
// one before.
#include "AxisTickers.h"
#include "ChartSetup.h"
#include "LabelGaps.h"

#include <qcustomplot.h>

#include <QApplication>
#include <QDateTime>
#include <QFontMetrics>
#include <QPixmap>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

using namespace chart;
using testdb::labelGaps;

namespace {

// What one layout of the chart showed: the axis lengths and the label gaps.
struct LaidOut {
    double dateLength = 0;
    double valueLength = 0;
    QVector<double> dateGaps;
    QVector<double> valueGaps;
};

LaidOut current(const QCustomPlot& plot)
{
    return {axisLengthPixels(plot.xAxis), axisLengthPixels(plot.yAxis), labelGaps(plot.xAxis),
            labelGaps(plot.yAxis)};
}

void expectSpacedForThisLayout(const LaidOut& l)
{
    testdb::expectLabelGapsAsPromised(l.dateGaps, l.valueGaps);
}

class LabelSpacing : public testing::Test {
protected:
    void SetUp() override
    {
        handles = configureChart(&plot);
        // Twenty days of readings between -2.3 and 4.1 mm: day and hour steps,
        // which have fixed lengths, so every gap is the step's nominal length.
        for (int i = 0; i <= 200; ++i) {
            handles.manualSeries->addData(44256 + i * 0.1, -2.3 + 6.4 * (i % 17) / 16.0);
            handles.autoSeries->addData(44256.05 + i * 0.1, 0.5 + (i % 5) * 0.1);
        }
        QObject::connect(&plot, &QCustomPlot::afterReplot, [this] { ++redraws; });
    }

    void showAt(QSize size)
    {
        plot.resize(size);
        plot.show();
        plot.replot();
        settle();
    }

    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }

    QCustomPlot plot;
    ChartHandles handles;
    int redraws = 0;
};

struct Resize {
    const char* name;
    QSize from;
    QSize to;
};
void PrintTo(const Resize& c, std::ostream* os)
{
    *os << c.name;
}

class LabelSpacingAfterResize : public LabelSpacing, public testing::WithParamInterface<Resize> {};

TEST_P(LabelSpacingAfterResize, LabelsAreSpacedForTheNewSizeAtTheFirstRedraw)
{
    showAt(GetParam().from);
    const LaidOut before = current(plot);
    expectSpacedForThisLayout(before);

    const int redrawsBefore = redraws;
    plot.resize(GetParam().to);
    settle();
    ASSERT_GT(redraws, redrawsBefore);
    const LaidOut after = current(plot);
    ASSERT_TRUE(after.dateLength != before.dateLength || after.valueLength != before.valueLength);
    expectSpacedForThisLayout(after);
    // the labels are exactly those planned for the length as laid out
    const QFontMetrics metrics(plot.xAxis->tickLabelFont());
    const auto plan = DateTicker::plan(plot.xAxis->range().lower, plot.xAxis->range().upper, after.dateLength,
                                       labelWidthIn(metrics), labelClearance(metrics));
    ASSERT_TRUE(plan);
    EXPECT_EQ(plot.xAxis->tickVector(), plan->positions);
    EXPECT_EQ(plot.xAxis->tickVectorLabels(), plan->labels);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, LabelSpacingAfterResize,
    testing::Values(Resize{"DesignToNarrowest", {1047, 432}, {740, 300}},
                    Resize{"NarrowestToDesign", {740, 300}, {1047, 432}},
                    Resize{"DesignToWide", {1047, 432}, {2400, 1100}},
                    Resize{"WideToNarrowest", {2400, 1100}, {740, 300}},
                    Resize{"OnlyTaller", {1047, 432}, {1047, 1100}},
                    Resize{"OnlyWider", {1047, 432}, {1600, 432}}),
    [](const auto& info) { return std::string(info.param.name); });

// A picture drawn at another size than the screen's is laid out for its own
// size; the labels of the picture are planned for that layout.
struct PictureSize {
    const char* name;
    QSize size;
    double scale;
};
void PrintTo(const PictureSize& c, std::ostream* os)
{
    *os << c.name;
}

class LabelSpacingInPicture : public LabelSpacing, public testing::WithParamInterface<PictureSize> {};

TEST_P(LabelSpacingInPicture, PictureLabelsAreSpacedForThePicturesLayout)
{
    showAt({1047, 432});
    const LaidOut screen = current(plot);

    // What the chart had laid out when it drew the picture: caught right after
    // its layout (this connection comes after the chart's own).
    QVector<LaidOut> drawn;
    const auto probe =
        QObject::connect(&plot, &QCustomPlot::afterLayout, [&] { drawn << current(plot); });
    const QPixmap picture =
        plot.toPixmap(GetParam().size.width(), GetParam().size.height(), GetParam().scale);
    QObject::disconnect(probe);
    ASSERT_FALSE(picture.isNull());
    ASSERT_EQ(drawn.size(), 1);
    EXPECT_NE(drawn[0].dateLength, screen.dateLength);
    expectSpacedForThisLayout(drawn[0]);

    // the screen's next redraw has its own labels again
    plot.replot();
    const LaidOut again = current(plot);
    EXPECT_EQ(again.dateLength, screen.dateLength);
    EXPECT_EQ(again.dateGaps, screen.dateGaps);
    EXPECT_EQ(again.valueGaps, screen.valueGaps);
}

INSTANTIATE_TEST_SUITE_P(Sizes, LabelSpacingInPicture,
                         testing::Values(PictureSize{"Small", {600, 300}, 1.0},
                                         PictureSize{"Large", {2400, 1000}, 1.0},
                                         PictureSize{"TwiceTheDensity", {700, 350}, 2.0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LabelSpacing, RedrawAtAnUnchangedSizeLaysOutOnce)
{
    showAt({1047, 432});
    int layouts = 0;
    QObject::connect(&plot, &QCustomPlot::afterLayout, [&] { ++layouts; });
    const LaidOut before = current(plot);
    plot.replot();
    EXPECT_EQ(layouts, 1);
    EXPECT_EQ(plannedAxisLength(plot.xAxis), before.dateLength);
    EXPECT_EQ(plannedAxisLength(plot.yAxis), before.valueLength);
}

TEST(PlannedAxisLength, OnlyForTheChartsOwnTickersOnceTheyHavePlanned)
{
    QCustomPlot plot;
    EXPECT_FALSE(plannedAxisLength(plot.xAxis));
    EXPECT_FALSE(plannedAxisLength(nullptr));
    configureChart(&plot);
    EXPECT_FALSE(plannedAxisLength(plot.xAxis));
    plot.resize(800, 400);
    plot.replot();
    ASSERT_TRUE(plannedAxisLength(plot.xAxis));
    EXPECT_EQ(*plannedAxisLength(plot.xAxis), axisLengthPixels(plot.xAxis));
    EXPECT_EQ(*plannedAxisLength(plot.yAxis), axisLengthPixels(plot.yAxis));
}

// The date axis follows the dates only: readings at the limits of a double
// (their value labels make the plot narrower) leave two months labelled in
// days, as ordinary readings do, at every window width.
TEST(DateAxis, HugeValuesLeaveTheDateLabelsToTheDates)
{
    constexpr double kMax = std::numeric_limits<double>::max();
    const double from = 44136; // 01.11.2020
    for (int width = 740; width <= 1900; width += 9) {
        for (const bool huge : {false, true}) {
            SCOPED_TRACE(testing::Message() << width << " px" << (huge ? ", huge values" : ""));
            QCustomPlot plot;
            const ChartHandles h = configureChart(&plot);
            plot.resize(width, 432);
            for (int i = 0; i < 60 * 4; ++i)
                h.autoSeries->addData(from + i * 0.25, huge ? (i % 2 ? kMax : -kMax) : (i % 7) * 0.1);
            for (int i = 0; i < 9; ++i)
                h.manualSeries->addData(from + i * 7, huge ? -1.7e308 : 0.3);
            plot.show();
            plot.replot();
            plot.replot();
            EXPECT_EQ(plot.xAxis->label(), QStringLiteral("Дата / Время (день)"));
            for (const QString& label : plot.xAxis->tickVectorLabels())
                EXPECT_FALSE(label.contains(u':')) << label.toStdString();
        }
    }
}

// Date labels never run together: between the rectangles of any two
// neighbouring labels, as the chart draws them, stays at least the width of
// "00" in the axis font, at the narrowest window and at wider ones, over long
// and short ranges.
struct LabelRange {
    const char* name;
    QDateTime from;
    QDateTime to;
};
void PrintTo(const LabelRange& c, std::ostream* os)
{
    *os << c.name;
}

class DateLabelsStandApart : public testing::TestWithParam<LabelRange> {};

TEST_P(DateLabelsStandApart, AtEveryWidthNeighboursKeepTwoDigitsApart)
{
    const LabelRange& c = GetParam();
    const auto days = [](const QDateTime& t) {
        return QDateTime(QDate(1899, 12, 30), QTime(0, 0)).msecsTo(t) / 86400000.0;
    };
    // The chart's width at the narrowest window (740 px), a little less, the
    // design width and a wide screen.
    for (const int width : {700, 740, 1047, 1900}) {
        SCOPED_TRACE(testing::Message() << width << " px");
        QCustomPlot plot;
        const ChartHandles h = configureChart(&plot);
        plot.resize(width, 400);
        // Readings at both ends: the view fits them (with its small margins).
        h.manualSeries->addData(days(c.from), 0);
        h.manualSeries->addData(days(c.to), 1);
        plot.replot();
        plot.replot(); // the axis title may change with the unit: laid out again

        const QFontMetrics metrics(plot.xAxis->tickLabelFont());
        const double clearance = metrics.horizontalAdvance(QStringLiteral("00"));
        const QVector<double> ticks = plot.xAxis->tickVector();
        const QVector<QString> labels = plot.xAxis->tickVectorLabels();
        ASSERT_EQ(ticks.size(), labels.size());
        ASSERT_GE(ticks.size(), 2) << "fewer than two labels";
        QRectF previous;
        for (int i = 0; i < ticks.size(); ++i) {
            QRectF r = metrics.boundingRect(0, 0, 0, 0, Qt::TextDontClip | Qt::AlignHCenter, labels[i]);
            r.moveCenter(QPointF(plot.xAxis->coordToPixel(ticks[i]), 0));
            if (i > 0) {
                EXPECT_GE(r.left() - previous.right(), clearance - 0.5)
                    << labels[i - 1].toStdString() << " | " << labels[i].toStdString();
            }
            previous = r;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, DateLabelsStandApart,
    testing::Values(
        LabelRange{"Years1980To2026", QDateTime(QDate(1980, 1, 1), QTime(0, 0)), QDateTime(QDate(2026, 6, 1), QTime(0, 0))},
        LabelRange{"Century", QDateTime(QDate(1925, 1, 1), QTime(0, 0)), QDateTime(QDate(2026, 1, 1), QTime(0, 0))},
        LabelRange{"TwelveYears", QDateTime(QDate(2012, 3, 1), QTime(0, 0)), QDateTime(QDate(2024, 3, 1), QTime(0, 0))},
        LabelRange{"FiveYearsOfMonths", QDateTime(QDate(2016, 1, 1), QTime(0, 0)), QDateTime(QDate(2021, 1, 1), QTime(0, 0))},
        LabelRange{"TwoYears", QDateTime(QDate(2019, 11, 20), QTime(0, 0)), QDateTime(QDate(2021, 11, 20), QTime(0, 0))},
        LabelRange{"TwoMonths", QDateTime(QDate(2020, 10, 20), QTime(0, 0)), QDateTime(QDate(2020, 12, 20), QTime(0, 0))},
        LabelRange{"TwentyDaysOverAMonthEnd", QDateTime(QDate(2021, 3, 20), QTime(0, 0)), QDateTime(QDate(2021, 4, 9), QTime(0, 0))},
        LabelRange{"OneDay", QDateTime(QDate(2021, 3, 31), QTime(6, 0)), QDateTime(QDate(2021, 4, 1), QTime(6, 0))},
        LabelRange{"OneHour", QDateTime(QDate(2021, 3, 31), QTime(23, 30)), QDateTime(QDate(2021, 4, 1), QTime(0, 30))},
        LabelRange{"TwoMinutes", QDateTime(QDate(2021, 3, 31), QTime(23, 59)), QDateTime(QDate(2021, 4, 1), QTime(0, 1))}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

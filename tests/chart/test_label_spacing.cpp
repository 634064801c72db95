// Label spacing on every surface the chart is drawn on: the labels must be
// planned for the axis length of the layout they are drawn with, not for the
// one before.
#include "AxisTickers.h"
#include "ChartSetup.h"
#include "LabelGaps.h"

#include <qcustomplot.h>

#include <QApplication>
#include <QPixmap>

#include <gtest/gtest.h>

#include <cmath>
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
    const auto plan =
        DateTicker::plan(plot.xAxis->range().lower, plot.xAxis->range().upper, after.dateLength);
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

} // namespace

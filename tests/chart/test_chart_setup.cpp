/*
 * Checks the chart that configureChart builds on a QCustomPlot: its fixed look, the title band
 * above the plot, and the date axis title that follows the tick unit. The first three tests
 * inspect the plot directly, the last ones load two manual points, replot and compare the axis
 * label with a title recomputed from the range now shown. Their fixture counts finished redraws,
 * so the cost of a title change can be asserted as well as its text.
 */
#include "AxisTickers.h"
#include "ChartSetup.h"
#include "ChartTools.h"

#include <qcustomplot.h>

#include <QApplication>

#include <gtest/gtest.h>

#include <vector>

using namespace chart;

TEST(ChartSetup, FixedLookOfTheChart)
{
    QCustomPlot plot;
    const ChartHandles h = configureChart(&plot);

    // Stops the test here if a series is missing, since the checks below dereference both graphs.
    ASSERT_EQ(plot.graphCount(), 2);
    EXPECT_EQ(plot.graph(0), h.manualSeries);
    EXPECT_EQ(plot.graph(1), h.autoSeries);
    const struct {
        QCPGraph* graph;
        QString name;
        QColor colour;
    } series[] = {{h.manualSeries, "Ручной", QColor(255, 0, 0)}, {h.autoSeries, "ВЕЛТ", QColor(0, 128, 0)}};
    for (const auto& s : series) {
        SCOPED_TRACE(s.name.toStdString());
        EXPECT_EQ(s.graph->name(), s.name);
        EXPECT_EQ(s.graph->pen().color(), s.colour);
        EXPECT_EQ(s.graph->pen().widthF(), 1.0);
        EXPECT_EQ(s.graph->pen().style(), Qt::SolidLine);
        EXPECT_EQ(s.graph->lineStyle(), QCPGraph::lsLine);
        EXPECT_EQ(s.graph->scatterStyle().shape(), QCPScatterStyle::ssNone);
        EXPECT_TRUE(s.graph->adaptiveSampling());
        EXPECT_TRUE(plot.legend->hasItemWithPlottable(s.graph));
    }
    // Legend order matters too: the automatic series must be the second entry.
    EXPECT_EQ(plot.legend->itemWithPlottable(h.autoSeries), plot.legend->item(1));

    EXPECT_EQ(plot.yAxis->label(), "Смещение, мм");
    EXPECT_EQ(plot.xAxis->label(), "Дата / Время");
    EXPECT_FALSE(plot.xAxis->subTicks());
    EXPECT_FALSE(plot.yAxis->subTicks());
    EXPECT_EQ(plot.yAxis->numberFormat(), "g");
    EXPECT_EQ(plot.yAxis->numberPrecision(), 9);
    // The C locale keeps a dot as the decimal separator whatever the machine's settings.
    EXPECT_EQ(plot.locale(), QLocale::c());
    EXPECT_EQ(plot.xAxis->ticker(), h.dateTicker);
    // The cast gives a null pointer for a ticker of another type, so this checks the type as well
    // as presence.
    EXPECT_TRUE(plot.yAxis->ticker().dynamicCast<ValueAxisTicker>());

    EXPECT_TRUE(plot.legend->visible());
    EXPECT_EQ(plot.legend->layout(), plot.axisRect()->insetLayout());
    EXPECT_EQ(plot.axisRect()->insetLayout()->insetAlignment(0), Qt::AlignTop | Qt::AlignRight);
    // 185 of 255 is about 73% opaque, so curves under the legend still show through.
    EXPECT_EQ(plot.legend->brush().color().alpha(), 185);

    // An empty flag set means QCustomPlot's own dragging, zooming and selecting are off.
    EXPECT_EQ(plot.interactions(), QCP::Interactions());
    ASSERT_NE(h.tools, nullptr);
    EXPECT_FALSE(h.tools->isZoomed());
}

TEST(ChartSetup, TitleBandSpansTheChartAndMayBeEmpty)
{
    QCustomPlot plot;
    plot.resize(800, 500);
    const ChartHandles h = configureChart(&plot);
    plot.show();
    EXPECT_EQ(plot.plotLayout()->element(0, 0), h.title);

    // An empty title keeps its band, so the plot does not jump when a title appears.
    plot.replot();
    EXPECT_GT(plot.axisRect()->rect().height(), 300);
    EXPECT_GT(plot.axisRect()->rect().top(), h.title->outerRect().top());
    // Baseline for both later comparisons: setting the title and clearing it must each leave
    // exactly this rectangle.
    const QRect emptyTitlePlot = plot.axisRect()->rect();

    h.title->setText("Секция 1: Отвес 2 / Секция 3: Отвес 4, X");
    plot.replot();
    EXPECT_EQ(h.title->outerRect().width(), plot.width());
    EXPECT_LE(h.title->outerRect().bottom(), plot.axisRect()->rect().top());
    EXPECT_EQ(plot.axisRect()->rect(), emptyTitlePlot);

    h.title->setText(QString());
    plot.replot();
    EXPECT_EQ(plot.axisRect()->rect(), emptyTitlePlot);
}

TEST(DateAxisTitle, ChangesOnlyWhenTheUnitWordChanges)
{
    QCustomPlot plot;
    configureChart(&plot);
    EXPECT_TRUE(setDateAxisTitle(&plot, DateTimeStep::Hour));
    EXPECT_EQ(plot.xAxis->label(), "Дата / Время (час)");
    EXPECT_FALSE(setDateAxisTitle(&plot, DateTimeStep::Hour));
    // Week has no unit word, so leaving Hour changes the label to the plain title. Quarter has
    // none either, so the next call finds the same text and returns false.
    EXPECT_TRUE(setDateAxisTitle(&plot, DateTimeStep::Week));
    EXPECT_EQ(plot.xAxis->label(), "Дата / Время");
    EXPECT_FALSE(setDateAxisTitle(&plot, DateTimeStep::Quarter));
    EXPECT_TRUE(setDateAxisTitle(&plot, DateTimeStep::Year));
    EXPECT_EQ(plot.xAxis->label(), "Дата / Время (год)");
}

namespace {

class DateAxisTitleOnScreen : public testing::Test {
protected:
    void SetUp() override
    {
        plot.resize(800, 500);
        QObject::connect(&plot, &QCustomPlot::afterReplot, [this] { ++redraws; });
    }

    // Replaces the manual data with two points; addData appends, so the old points must go first.
    // Nothing is redrawn until the caller replots.
    void load(ChartHandles& h, double first, double last)
    {
        h.manualSeries->data()->clear();
        h.manualSeries->addData(first, 1);
        h.manualSeries->addData(last, 2);
    }

    // Title the axis should carry for the range it shows now.
    QString expectedTitle() const
    {
        // Uses the axis's own tick font, because label width and clearance decide which unit fits.
        const QFontMetrics metrics(plot.xAxis->tickLabelFont());
        const auto plan = DateTicker::plan(plot.xAxis->range().lower, plot.xAxis->range().upper,
                                           axisLengthPixels(plot.xAxis), labelWidthIn(metrics),
                                           labelClearance(metrics));
        return plan ? dateAxisTitle(plan->unit) : QString();
    }

    void settle()
    {
        // Repeated passes let redraws queued by earlier ones run, while the fixed number keeps the
        // wait bounded.
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }

    QCustomPlot plot;
    int redraws = 0;
};

} // namespace

TEST_F(DateAxisTitleOnScreen, NewUnitCostsOneMoreRedrawAndNoLoop)
{
    ChartHandles h = configureChart(&plot);
    plot.show();
    settle();

    load(h, 45000, 45002);
    // Drops the redraws caused by showing the window.
    redraws = 0;
    plot.replot();
    settle();
    const QString twoDays = plot.xAxis->label();
    EXPECT_EQ(twoDays, expectedTitle());
    EXPECT_NE(twoDays, "Дата / Время");

    // A reload that keeps the unit redraws once; one that changes it, twice.
    const int before = redraws;
    // The end moves by 0.01 day, about 14 minutes: the data differ but the unit stays.
    load(h, 45000, 45002.01);
    plot.replot();
    settle();
    EXPECT_EQ(plot.xAxis->label(), twoDays);
    EXPECT_EQ(redraws, before + 1);

    load(h, 40000, 45000);
    plot.replot();
    settle();
    EXPECT_EQ(plot.xAxis->label(), expectedTitle());
    EXPECT_NE(plot.xAxis->label(), twoDays);
    // One redraw for the previous reload plus two for this one: the new data, then the new title.
    EXPECT_EQ(redraws, before + 3);
}

TEST_F(DateAxisTitleOnScreen, WindowHandlerHearsEveryUnit)
{
    std::vector<DateTimeStep> heard;
    ChartHandles h = configureChart(&plot, [&heard](DateTimeStep unit) { heard.push_back(unit); });
    plot.show();
    load(h, 40000, 45000);
    plot.replot();
    // There is no settle() before this, so the handler must have been called by the time replot()
    // returns. Stopping on an empty list also protects back() below.
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(dateAxisTitle(heard.back()), expectedTitle());
    // The window handler decides what to do with the unit; the title stays as it was.
    EXPECT_EQ(plot.xAxis->label(), "Дата / Время");
}

/*
 * Checks what the chart's two series, the title and the summary panel hold after a load, for
 * different columns, date ranges, shifts and zoom states, and after a load that fails.
 * LoadedWindow fills a database and shows a window over it, so a test body begins with both series
 * already loaded. Tests that change a control or ask for a reload call waitForLoad before they
 * read the series. Expected points come from the shared standard readings, with the shift added
 * where a test sets one.
 */
#include "AppTestSupport.h"
#include "ChartTools.h"
#include "TestDb.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>
#include <ostream>
#include <memory>
#include <optional>
#include <qcustomplot.h>

namespace app {
namespace {

using testing::ErrorLog;
using testing::Viewer;

// A shown window over the standard installation.
class LoadedWindow {
protected:
    // The data must be in place before show(), which fills the sensor lists and loads the first
    // entries. The error log, being a member, exists before this body runs and so also catches
    // errors of that first load.
    LoadedWindow()
    {
        db.exec(testing::standardInstallation());
        viewer = std::make_unique<Viewer>(db.viewerSettings());
        viewer->show();
    }
    TForm1 &form() { return viewer->form; }

    // Members are destroyed in reverse order, so the window goes first, while the error log and
    // the database it uses still exist.
    testdb::Scratch db;
    ErrorLog errors;
    std::unique_ptr<Viewer> viewer;
};

class SeriesTest : public LoadedWindow, public ::testing::Test {};

// ---------------------------------------------------------------- coordinate column

struct ColumnCase {
    // The radio item picks the axis, 0 for x and 1 for y, and the check box picks the column with
    // the m in front: item 1 with the box checked gives "my".
    int radioItem;
    bool absolute;
    const char *column;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ColumnCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const ColumnCase &c, std::ostream *os)
{
    *os << c.column;
}

class ColumnTest : public LoadedWindow, public ::testing::TestWithParam<ColumnCase> {};

TEST_P(ColumnTest, PlotsTheChosenColumnAndNamesItInTheTitle)
{
    const ColumnCase &c = GetParam();
    form().setXyItemIndex(c.radioItem);
    form().RawDataCheckBox->setChecked(c.absolute);
    testing::waitForLoad(form());

    const testing::ColumnReadings expected = testing::standardReadings(QString::fromLatin1(c.column));
    EXPECT_EQ(testing::valuesOf(form().ManualSeries), expected.manual);
    EXPECT_EQ(testing::valuesOf(form().AutoSeries), expected.automatic);
    EXPECT_EQ(form().chartTitleText(),
              testing::kStandardTitleBase + QStringLiteral(" / координата ") + QString::fromLatin1(c.column).toUpper());
    // rows with an empty mx or my still count: the summary depends on x and y only
    EXPECT_EQ(form().statusPanelText(1), testing::kStandardSummary);
    EXPECT_TRUE(errors.messages().isEmpty()) << errors.messages().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Columns, ColumnTest,
                         ::testing::Values(ColumnCase{0, false, "x"}, ColumnCase{1, false, "y"},
                                           ColumnCase{0, true, "mx"}, ColumnCase{1, true, "my"}),
                         [](const auto &info) { return std::string(info.param.column); });

// Reads the series without a wait, so it relies on show() returning only when the first load is
// complete.
TEST_F(SeriesTest, PointsSitAtTheMomentsOfTheReadings)
{
    EXPECT_EQ(testing::keysOf(form().ManualSeries), testing::standardManualDates());
    EXPECT_EQ(testing::keysOf(form().AutoSeries), testing::standardAutomaticDates());
}

// ---------------------------------------------------------------- ranges without readings

struct RangeCase {
    const char *name;
    int manualItem;
    int automaticItem;
    QDate first;
    QDate last;
    // The dates in the summary are those of the first and last reading found, not the ends of the
    // chosen range. Without readings both are blank and only the dash between them stays.
    QString summary;
    int manualPoints;
    int automaticPoints;
};
// Cases print as their name, in test output and test names alike.
void PrintTo(const RangeCase &c, std::ostream *os)
{
    *os << c.name;
}

class RangeTest : public LoadedWindow, public ::testing::TestWithParam<RangeCase> {};

TEST_P(RangeTest, SummaryShowsEmptyDatesAndZeroForASensorWithoutReadings)
{
    const RangeCase &c = GetParam();
    form().ManualSensComboBox->setCurrentIndex(c.manualItem);
    form().AutoSensComboBox->setCurrentIndex(c.automaticItem);
    form().DateEditTo->setDate(c.last);
    form().DateEditFrom->setDate(c.first);
    testing::waitForLoad(form());

    EXPECT_EQ(form().statusPanelText(1), c.summary);
    EXPECT_EQ(form().ManualSeries->dataCount(), c.manualPoints);
    EXPECT_EQ(form().AutoSeries->dataCount(), c.automaticPoints);
    EXPECT_TRUE(errors.messages().isEmpty()) << errors.messages().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, RangeTest,
    ::testing::Values(
        RangeCase{"ManualSensorWithoutReadingsInRange", 1, 0, QDate(1980, 1, 1), QDate(2021, 3, 31),
                  QStringLiteral("Ручной:  -  (0 точек),   ВЕЛТ: 02.03.2021 - 20.03.2021 (5 точек)"), 0, 5},
        RangeCase{"AutomaticSensorWithoutReadings", 0, 1, QDate(1980, 1, 1), QDate(2021, 12, 31),
                  QStringLiteral("Ручной: 01.03.2021 - 10.03.2021 (3 точек),   ВЕЛТ:  -  (0 точек)"), 3, 0},
        RangeCase{"FirstDayAfterLastDay", 0, 0, QDate(2021, 3, 20), QDate(2021, 3, 1),
                  QStringLiteral("Ручной:  -  (0 точек),   ВЕЛТ:  -  (0 точек)"), 0, 0},
        // the last day counts up to its last second
        RangeCase{"OneDay", 0, 0, QDate(2021, 3, 20), QDate(2021, 3, 20),
                  QStringLiteral("Ручной:  -  (0 точек),   ВЕЛТ: 20.03.2021 - 20.03.2021 (1 точек)"), 0, 1}),
    [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- shift

struct ShiftCase {
    const char *name;
    int count;
    int scaleItem;
    double scale;       // the selected item's factor in millimetres
    bool typed;         // typed into the field rather than set
    bool russianLocale; // the system switched to a decimal comma while running
};
// Cases print as their name, in test output and test names alike.
void PrintTo(const ShiftCase &c, std::ostream *os)
{
    *os << c.name;
}

class ShiftTest : public LoadedWindow, public ::testing::TestWithParam<ShiftCase> {};

TEST_P(ShiftTest, MovesOnlyTheAutomaticSeriesByCountTimesScale)
{
    const ShiftCase &c = GetParam();
    // Declared outside the if so that the locale lasts through the load and the checks. The
    // fixture has already shown the window, so the switch happens under a running program.
    std::unique_ptr<testing::RussianLocale> russian;
    if (c.russianLocale) {
        russian = std::make_unique<testing::RussianLocale>();
        ASSERT_TRUE(russian->ok()) << "the ru_RU.UTF-8 locale is not installed";
    }
    form().ScaleComboBox->setCurrentIndex(c.scaleItem);
    if (c.typed) {
        QSpinBox *spin = form().AutoShiftSpinEdit;
        // Selects the old text, so that the typed number replaces it instead of being inserted
        // into it.
        QTest::keyClick(spin, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(spin, QString::number(c.count));
    } else {
        form().AutoShiftSpinEdit->setValue(c.count);
    }
    testing::waitForLoad(form());
    ASSERT_EQ(form().AutoShiftSpinEdit->value(), c.count);

    const testing::ColumnReadings stored = testing::standardReadings(QStringLiteral("x"));
    const QVector<double> automatic = testing::valuesOf(form().AutoSeries);
    // The loop below indexes both lists with one counter, so a difference in length has to end the
    // test here.
    ASSERT_EQ(automatic.size(), stored.automatic.size());
    for (int i = 0; i < automatic.size(); ++i)
        EXPECT_DOUBLE_EQ(automatic[i], stored.automatic[i] + c.count * c.scale) << "point " << i;
    EXPECT_EQ(testing::keysOf(form().AutoSeries), testing::standardAutomaticDates());
    EXPECT_EQ(testing::valuesOf(form().ManualSeries), stored.manual);
    EXPECT_EQ(form().statusPanelText(1), testing::kStandardSummary);
    EXPECT_TRUE(errors.messages().isEmpty()) << errors.messages().join('\n').toStdString();
}

// The shift is count times factor: -5 with 0.1 lowers each automatic value by 0.5 mm, and 3 with
// 0.01 raises it by 0.03 mm. Under a decimal comma, a locale-dependent conversion of "0.1" could
// stop at the point and yield 0, which would lose the shift; those two cases would show it.
INSTANTIATE_TEST_SUITE_P(Shifts, ShiftTest,
                         ::testing::Values(ShiftCase{"MinusFiveTenths", -5, 0, 0.1, false, false},
                                           ShiftCase{"MinusFiveTenthsTyped", -5, 0, 0.1, true, false},
                                           ShiftCase{"ThreeHundredths", 3, 1, 0.01, false, false},
                                           ShiftCase{"MinusFiveHundredths", -5, 1, 0.01, false, false},
                                           ShiftCase{"ThreeTenthsUnderDecimalComma", 3, 0, 0.1, false, true},
                                           ShiftCase{"ThreeHundredthsTypedUnderDecimalComma", 3, 1, 0.01, true,
                                                     true}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- view right after a reload

TEST_F(SeriesTest, ViewFitsTheNewPointsByTheTimeTheReloadIsShown)
{
    QCustomPlot *chart = form().Chart1;
    // moves the automatic series 5 mm up; the view is taken the moment the
    // reload is shown, before any other event runs
    {
        // With its signals blocked the field takes the value without starting a reload, so the
        // explicit LoadSeries() below is the one observed.
        const QSignalBlocker quiet(form().AutoShiftSpinEdit);
        form().AutoShiftSpinEdit->setValue(50);
    }
    // Stays empty if seriesLoaded is never emitted, which tells a missing signal from a wrong
    // view. The lambda runs inside the emission itself, so it records the ranges before the event
    // loop can change them.
    std::optional<chart::View> full;
    QCPRange dates, values;
    QObject::connect(&form(), &TForm1::seriesLoaded, [&] {
        full = form().chartTools()->fullExtent();
        dates = chart->xAxis->range();
        values = chart->yAxis->range();
    });
    form().LoadSeries();
    testing::waitForLoad(form());
    ASSERT_TRUE(full.has_value());
    // 50 steps of 0.1 mm lift the value 0.77777 to 5.77777, so an extent still computed from the
    // old points would end too low.
    EXPECT_GT(full->value.upper, 0.77777 + 5.0);
    EXPECT_EQ(dates, QCPRange(full->date.lower, full->date.upper));
    EXPECT_EQ(values, QCPRange(full->value.lower, full->value.upper));
    EXPECT_TRUE(errors.messages().isEmpty()) << errors.messages().join('\n').toStdString();
}

TEST_F(SeriesTest, FailedReloadRedrawsWhatTheSeriesHold)
{
    QCustomPlot *chart = form().Chart1;
    ASSERT_FALSE(form().ManualSeries->data()->isEmpty());
    const QCPRange oldValues = chart->yAxis->range();
    int redraws = 0;
    QObject::connect(chart, &QCustomPlot::afterReplot, [&redraws] { ++redraws; });

    // the manual statement fails and the automatic one is never reached:
    // neither series was read, and the panel says so under the same title
    const QString title = form().chartTitleText();
    db.exec("RENAME TABLE bobanchordata TO bobanchordata_gone;");
    QTest::mouseClick(form().RefreshButton, Qt::LeftButton);
    testing::waitForLoad(form());
    ASSERT_EQ(errors.messages().size(), 1);
    EXPECT_TRUE(form().ManualSeries->data()->isEmpty());
    EXPECT_TRUE(form().AutoSeries->data()->isEmpty());
    EXPECT_EQ(form().chartTitleText(), title);
    EXPECT_EQ(form().statusPanelText(1),
              QStringLiteral("Ручной: прервано после 0 точек,   ВЕЛТ: прервано после 0 точек"));

    // fitted at once, and drawn at the next turn of the event loop (the error box has one)
    const chart::View held = form().chartTools()->fullExtent();
    EXPECT_EQ(chart->yAxis->range(), QCPRange(held.value.lower, held.value.upper));
    // With both series empty the full extent differs from the one before the failure, so a view
    // left over from the old points is caught here.
    EXPECT_NE(chart->yAxis->range(), oldValues);
    testing::settle();
    EXPECT_GE(redraws, 1);
    EXPECT_EQ(chart->yAxis->range(), QCPRange(held.value.lower, held.value.upper));
    db.exec("RENAME TABLE bobanchordata_gone TO bobanchordata;");
}

// ---------------------------------------------------------------- zoom across reloads

class ZoomTest : public LoadedWindow, public ::testing::TestWithParam<bool> {
protected:
    // A left-button drag to the lower right over the middle of the plot area.
    void dragZoom()
    {
        // Runs from one quarter to three quarters of the plot area in both directions: in an area
        // 400 pixels wide, from 100 to 300. The view selected is therefore clearly smaller than
        // the full one.
        const QRect area = form().Chart1->axisRect()->rect();
        const QPoint from = area.topLeft() + QPoint(area.width() / 4, area.height() / 4);
        const QPoint to = area.topLeft() + QPoint(area.width() * 3 / 4, area.height() * 3 / 4);
        QTest::mousePress(form().Chart1, Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(form().Chart1, to);
        QTest::mouseRelease(form().Chart1, Qt::LeftButton, Qt::NoModifier, to);
        testing::settle();
    }
};

TEST_P(ZoomTest, ReloadKeepsAZoomedViewAndRefitsAnUnzoomedOne)
{
    const bool zoomed = GetParam();
    QCustomPlot *chart = form().Chart1;
    const QCPRange fullDates = chart->xAxis->range();
    const QCPRange fullValues = chart->yAxis->range();
    if (zoomed) {
        dragZoom();
        ASSERT_TRUE(form().chartTools()->isZoomed());
        ASSERT_LT(chart->xAxis->range().size(), fullDates.size());
    }
    // Taken after the drag, so in the zoomed case these are the zoomed ranges that the reload has
    // to leave alone.
    const QCPRange dates = chart->xAxis->range();
    const QCPRange values = chart->yAxis->range();

    // moves the automatic series 5 mm up, far above the view
    form().AutoShiftSpinEdit->setValue(50);
    // Setting the shift already starts a reload, as ShiftTest relies on, and this click asks for
    // another. The zoom has to outlast both.
    QTest::mouseClick(form().RefreshButton, Qt::LeftButton);
    testing::waitForLoad(form());

    if (zoomed) {
        EXPECT_EQ(chart->xAxis->range(), dates);
        EXPECT_EQ(chart->yAxis->range(), values);
        EXPECT_TRUE(form().chartTools()->isZoomed());
    } else {
        // A shift moves values and not dates, so refitting gives the same date range as before.
        EXPECT_EQ(chart->xAxis->range(), fullDates);
        // the view follows the shifted automatic series up to 5.77777 mm
        EXPECT_GT(chart->yAxis->range().upper, 0.77777 + 5.0);
        EXPECT_GT(chart->yAxis->range().upper, fullValues.upper);
    }
    EXPECT_TRUE(errors.messages().isEmpty()) << errors.messages().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Views, ZoomTest, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "Zoomed" : "Unzoomed"; });

} // namespace
} // namespace app

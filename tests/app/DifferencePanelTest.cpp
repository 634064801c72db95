#include "AppTestSupport.h"
#include "TestDb.h"

#include "AnalysisCommands.h"
#include "AnalysisModel.h"
#include "ChartTools.h"
#include "DifferencePanel.h"
#include "DifferenceText.h"
#include "PictureExport.h"
#include "ReadoutOverlay.h"
#include "Precision.h"
#include "SegmentsDialog.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <functional>
#include <memory>
#include <vector>
#include <qcustomplot.h>

// Texts in failure messages as text.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace app {
namespace {

using testing::ErrorLog;
using testing::Viewer;

const QString kMinus(QChar(0x2212));

// Manual sensor 12 read every three days at noon from 01.01.2021 to
// 30.06.2021 (60 readings), automatic sensor 34 every six hours. The plumb
// line moves 0.1 mm between two manual readings, around 1234 mm (absolute
// values, far wider labels than the differences'). The automatic sensor reads
// 0.3 mm above the manual one, ±0.02 mm, until it goes silent after
// 30.03.2021 00:00 for a day and a half; from 31.03.2021 18:00 it reads
// 0.8 mm above: one step of +0.5 mm inside that gap.
std::string oneStepInstallation()
{
    std::string sql =
        "INSERT INTO elements (id, name) VALUES (1, 'Секция 1');\n"
        "INSERT INTO sensors (id, name, element, sensortype) VALUES (12, 'ОТ-1', 1, 31), (34, 'ВТ-1', 1, 203);\n"
        "INSERT INTO bobanchordata (sensor, `date`, x, y, mx, my) VALUES\n";
    const QDateTime start(QDate(2021, 1, 1), QTime(12, 0));
    QStringList rows;
    for (int i = 0; i < 60; ++i) {
        const double value = 1234.0 + 0.1 * i;
        rows << QStringLiteral(" (12, '%1', %2, 0.1, %2, 50.1)")
                    .arg(start.addDays(3 * i).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")))
                    .arg(QString::number(value, 'f', 1));
    }
    const QDateTime gapFrom(QDate(2021, 3, 30), QTime(0, 0));
    const QDateTime gapTo(QDate(2021, 3, 31), QTime(18, 0));
    for (int k = 0; k < 4 * 182; ++k) {
        const QDateTime when = QDateTime(QDate(2021, 1, 1), QTime(0, 0)).addSecs(6 * 3600 * k);
        if (when > gapFrom && when < gapTo)
            continue;
        // The manual line at this moment, 0.1 mm every three days.
        const double line = 1234.0 + 0.1 * (start.secsTo(when) / 86400.0) / 3.0;
        const double offset = when < gapTo ? 0.3 : 0.8;
        const double wobble = 0.01 * ((k * 7) % 5 - 2);
        rows << QStringLiteral(" (34, '%1', %2, 0.12345, %2, 50.12345)")
                    .arg(when.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")))
                    .arg(QString::number(line + offset + wobble, 'f', 5));
    }
    return sql + rows.join(QStringLiteral(",\n")).toStdString() + ";\n";
}

// The readings of sensors 12 and 34 replaced: a manual reading every day at
// noon for 300 days from 01.01.2021, automatic ones every six hours reading
// 0.3 mm above the manual line, 0.8 mm on every other stretch of 10 days:
// 30 segments, a step of ±0.5 mm between each two.
std::string alternatingStepsReadings()
{
    const QDateTime start(QDate(2021, 1, 1), QTime(12, 0));
    QStringList rows;
    for (int i = 0; i < 300; ++i)
        rows << QStringLiteral(" (12, '%1', %2, 0.1, %2, 50.1)")
                    .arg(start.addDays(i).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")))
                    .arg(QString::number(1234.0 + 0.1 * (i % 7), 'f', 1));
    for (int k = 0; k < 4 * 300; ++k) {
        const QDateTime when = QDateTime(QDate(2021, 1, 1), QTime(3, 0)).addSecs(6 * 3600 * k);
        const double days = start.secsTo(when) / 86400.0;
        const int nearest = std::clamp(int(std::lround(days)), 0, 299);
        // The manual line between its readings, and the offset of the stretch.
        const double line = 1234.0 + 0.1 * (nearest % 7);
        const double offset = (nearest / 10) % 2 == 0 ? 0.3 : 0.8;
        rows << QStringLiteral(" (34, '%1', %2, 0.12345, %2, 50.12345)")
                    .arg(when.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")))
                    .arg(QString::number(line + offset + 0.01 * ((k * 7) % 5 - 2), 'f', 5));
    }
    return "DELETE FROM bobanchordata;\nINSERT INTO bobanchordata (sensor, `date`, x, y, mx, my) VALUES\n" +
           rows.join(QStringLiteral(",\n")).toStdString() + ";\n";
}

// The texts the dialog shows above its table.
QString dialogTexts(const SegmentsDialog &dialog)
{
    QStringList out;
    for (const QLabel *label : dialog.findChildren<QLabel *>())
        if (label->isVisibleTo(&dialog))
            out << label->text();
    return out.join(u'\n');
}

// The readings of sensors 12 and 34 replaced by five years (2017 to 2021) of
// a pair whose difference swings with the year by ±0.1 mm and never steps:
// the plumb line moves 0.5 mm with the seasons; the manual sensor is read
// every Monday at 10:00, rounded to 0.1 mm; the automatic one every six hours
// reads 0.3 mm above the line plus its own yearly term (largest in early
// spring), give or take 0.01 mm.
std::string seasonalReadings()
{
    const double year = 365.25;
    const auto line = [year](double days) { return 1234.0 + 0.5 * std::sin(2 * std::numbers::pi * days / year); };
    const QDateTime start(QDate(2017, 1, 2), QTime(10, 0));
    QStringList rows;
    for (int i = 0; i < 5 * 52; ++i) {
        const double value = std::round(line(7.0 * i) * 10) / 10;
        rows << QStringLiteral(" (12, '%1', %2, 0.1, %2, 50.1)")
                    .arg(start.addDays(7 * i).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")))
                    .arg(QString::number(value, 'f', 1));
    }
    const QDateTime first(QDate(2017, 1, 1), QTime(0, 0));
    for (int k = 0; k < 4 * 1826; ++k) {
        const QDateTime when = first.addSecs(6 * 3600 * k);
        const double days = start.secsTo(when) / 86400.0;
        const double season = 0.1 * std::sin(2 * std::numbers::pi * days / year + 1.0);
        rows << QStringLiteral(" (34, '%1', %2, 0.12345, %2, 50.12345)")
                    .arg(when.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")))
                    .arg(QString::number(line(days) + 0.3 + season + 0.005 * ((k * 7) % 5 - 2), 'f', 5));
    }
    return "DELETE FROM bobanchordata;\nINSERT INTO bobanchordata (sensor, `date`, x, y, mx, my) VALUES\n" +
           rows.join(QStringLiteral(",\n")).toStdString() + ";\n";
}

// The readings of sensors 12 and 34 replaced by four years (2018 to 2021) of
// a pair whose automatic sensor starts to creep up 0.3 mm a year from
// 01.01.2020, with no step: the plumb line moves 0.5 mm with the seasons; the
// manual sensor is read every Monday at 10:00, rounded to 0.1 mm; the
// automatic one every six hours reads 0.3 mm above the line until then.
std::string driftFromTheMiddleReadings()
{
    const double year = 365.25;
    const auto line = [year](double days) { return 1234.0 + 0.5 * std::sin(2 * std::numbers::pi * days / year); };
    const QDateTime start(QDate(2018, 1, 1), QTime(10, 0));
    const double middle = start.secsTo(QDateTime(QDate(2020, 1, 1), QTime(0, 0))) / 86400.0;
    QStringList rows;
    for (int i = 0; i < 4 * 52; ++i)
        rows << QStringLiteral(" (12, '%1', %2, 0.1, %2, 50.1)")
                    .arg(start.addDays(7 * i).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")))
                    .arg(QString::number(std::round(line(7.0 * i) * 10) / 10, 'f', 1));
    const QDateTime first(QDate(2018, 1, 1), QTime(0, 0));
    for (int k = 0; k < 4 * 1461; ++k) {
        const QDateTime when = first.addSecs(6 * 3600 * k);
        const double days = start.secsTo(when) / 86400.0;
        const double creep = days > middle ? 0.3 * (days - middle) / year : 0.0;
        rows << QStringLiteral(" (34, '%1', %2, 0.12345, %2, 50.12345)")
                    .arg(when.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")))
                    .arg(QString::number(line(days) + 0.3 + creep + 0.005 * ((k * 7) % 5 - 2), 'f', 5));
    }
    return "DELETE FROM bobanchordata;\nINSERT INTO bobanchordata (sensor, `date`, x, y, mx, my) VALUES\n" +
           rows.join(QStringLiteral(",\n")).toStdString() + ";\n";
}

class DifferencePanelWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        db.exec(oneStepInstallation());
        viewer = std::make_unique<Viewer>(db.viewerSettings());
        viewer->show();
        form().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form()));
        // Absolute values: labels of "1234.5" on the main plot.
        form().RawDataCheckBox->setChecked(true);
        testing::waitForLoad(form());
        ASSERT_EQ(form().ManualSeries->dataCount(), 60);
    }
    TForm1 &form() { return viewer->form; }
    QCustomPlot *chart() { return form().Chart1; }
    chart::DifferencePanel *panel() { return form().differencePanel(); }
    model::AnalysisModel *model() { return form().analysisModel(); }
    AnalysisCommands *commands() { return form().analysisCommands(); }
    QCPAxisRect *panelRect() { return panel()->axisRect(); }
    void key(int k, Qt::KeyboardModifiers modifiers)
    {
        QTest::keyClick(form().ManualSensComboBox, static_cast<Qt::Key>(k), modifiers);
        testing::waitForLoad(form());
    }
    void replotNow()
    {
        chart()->replot();
        testing::waitForLoad(form());
    }
    // A point in the panel's plot area at `date`.
    QPoint panelPointAt(double date)
    {
        return QPoint(qRound(panelRect()->axis(QCPAxis::atBottom)->coordToPixel(date)),
                      panelRect()->rect().center().y());
    }
    void rightClick(QPoint pos)
    {
        QTest::mouseClick(chart(), Qt::RightButton, Qt::NoModifier, pos);
        testing::waitForLoad(form());
    }
    QStringList menuTexts(const QMenu *menu)
    {
        QStringList out;
        for (const QAction *a : menu->actions())
            if (!a->isSeparator() && a->isVisible())
                out << a->text();
        return out;
    }
    void expectNoErrors() { EXPECT_TRUE(errors.messages().isEmpty()) << errors.messages().join('\n').toStdString(); }
    // Changes the readings with `sql`, reloads (F5) and switches the panel on.
    void reloadWithPanel(const std::string &sql)
    {
        db.exec(sql);
        key(Qt::Key_F5, Qt::NoModifier);
        key(Qt::Key_D, Qt::ControlModifier);
        replotNow();
    }
    // The texts of the panel's strip.
    QStringList labelTexts()
    {
        QStringList out;
        for (const chart::PanelLabel &l : panel()->labels())
            out << l.text;
        return out;
    }
    // The read-out's lines with the mouse at `at` (chart pixels).
    QStringList readoutLinesAt(QPoint at)
    {
        QTest::mouseMove(chart(), at + QPoint(1, 1));
        QTest::mouseMove(chart(), at);
        QStringList out;
        for (const chart::ReadoutLine &l : form().readout()->content().lines)
            out << l.text;
        return out;
    }

    testdb::Scratch db;
    QTemporaryDir dir;
    ErrorLog errors;
    std::unique_ptr<Viewer> viewer;
};

TEST_F(DifferencePanelWindow, OffTheChartIsLaidOutAsWithoutIt)
{
    const QImage before = output::chartPicture(chart()).toImage();
    ASSERT_EQ(chart()->axisRectCount(), 1);
    const int rows = chart()->plotLayout()->rowCount();
    EXPECT_FALSE(form().DifferenceAction->isChecked());
    EXPECT_FALSE(model()->hasResult()) << "the analysis ran with nothing showing it";

    key(Qt::Key_D, Qt::ControlModifier);
    ASSERT_TRUE(form().DifferenceAction->isChecked());
    ASSERT_TRUE(panel()->isOn());
    replotNow();
    ASSERT_EQ(chart()->axisRectCount(), 2);
    EXPECT_EQ(chart()->plotLayout()->rowCount(), rows + 1);
    // About a third of the height of both plots together.
    const QCPAxisRect *main = chart()->axisRect();
    const double share = double(panelRect()->outerRect().height()) /
                         (main->outerRect().height() + panelRect()->outerRect().height());
    EXPECT_NEAR(share, 1.0 / 3, 0.05);
    EXPECT_NE(output::chartPicture(chart()).toImage(), before);

    key(Qt::Key_D, Qt::ControlModifier);
    EXPECT_FALSE(panel()->isOn());
    EXPECT_FALSE(model()->hasResult());
    replotNow();
    EXPECT_EQ(chart()->axisRectCount(), 1);
    EXPECT_EQ(chart()->plotLayout()->rowCount(), rows);
    EXPECT_TRUE(output::chartPicture(chart()).toImage() == before) << "the chart changed after the panel went off";
    expectNoErrors();
}

TEST_F(DifferencePanelWindow, ShowsTheStepWithDatesLinedUpToThePixel)
{
    key(Qt::Key_D, Qt::ControlModifier);
    replotNow();
    ASSERT_TRUE(model()->hasResult());
    const analysis::Analysis &result = model()->result();
    EXPECT_EQ(result.pairs.size(), 60u);
    ASSERT_EQ(result.segments.size(), 2u);
    ASSERT_EQ(result.steps.size(), 1u);
    EXPECT_NEAR(result.steps[0].size, 0.5, 0.03);
    EXPECT_GE(result.steps[0].when, testing::days(2021, 3, 30));
    EXPECT_LE(result.steps[0].when, testing::days(2021, 3, 31, 18));

    // The value labels differ in width ("1234.5" against "0.4"), the plots'
    // edges and dates do not.
    const QCPAxisRect *main = chart()->axisRect();
    EXPECT_EQ(main->rect().left(), panelRect()->rect().left());
    EXPECT_EQ(main->rect().right(), panelRect()->rect().right());
    QCPAxis *panelDates = panelRect()->axis(QCPAxis::atBottom);
    for (double d : {testing::days(2021, 1, 10), testing::days(2021, 4, 1), testing::days(2021, 6, 20)})
        EXPECT_DOUBLE_EQ(chart()->xAxis->coordToPixel(d), panelDates->coordToPixel(d));
    // The dates and their title are written under the panel only.
    EXPECT_FALSE(chart()->xAxis->tickLabels());
    EXPECT_TRUE(chart()->xAxis->label().isEmpty());
    EXPECT_TRUE(panelDates->tickLabels());
    EXPECT_FALSE(panelDates->label().isEmpty());
    EXPECT_EQ(panelRect()->axis(QCPAxis::atLeft)->label(), QStringLiteral("ВЕЛТ − Ручной\n(без сдвига), мм"));
    // The title fits the panel's height.
    const QFontMetrics metrics(panelRect()->axis(QCPAxis::atLeft)->labelFont());
    for (const QString &line : panelRect()->axis(QCPAxis::atLeft)->label().split(u'\n'))
        EXPECT_LT(metrics.horizontalAdvance(line), panelRect()->outerRect().height()) << line.toStdString();

    // The step's label between the plots, clear of the plots themselves.
    const std::vector<chart::PanelLabel> labels = panel()->labels();
    ASSERT_EQ(labels.size(), 1u);
    // With the decimals the step's uncertainty supports.
    EXPECT_EQ(labels[0].text, chart::stepLabelText(result, result.steps[0]));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\+0\\.5\\d+ мм, 3[01]\\.03\\.2021$")).match(labels[0].text).hasMatch())
        << labels[0].text.toStdString();
    EXPECT_FALSE(labels[0].rect.intersects(main->rect()));
    EXPECT_FALSE(labels[0].rect.intersects(panelRect()->rect()));
    EXPECT_GT(labels[0].rect.top(), main->rect().bottom());

    // A date zoom on the panel moves both plots; Home brings both back.
    const QRect area = panelRect()->rect();
    const int from = qRound(panelDates->coordToPixel(testing::days(2021, 3, 1)));
    const int to = qRound(panelDates->coordToPixel(testing::days(2021, 5, 1)));
    QTest::mousePress(chart(), Qt::LeftButton, Qt::AltModifier, {from, area.top() + 3});
    QTest::mouseMove(chart(), {to, area.bottom() - 3});
    QTest::mouseRelease(chart(), Qt::LeftButton, Qt::AltModifier, {to, area.bottom() - 3});
    testing::waitForLoad(form());
    EXPECT_TRUE(form().chartTools()->isZoomed());
    EXPECT_NEAR(chart()->xAxis->range().lower, testing::days(2021, 3, 1), 1.0);
    EXPECT_NEAR(chart()->xAxis->range().upper, testing::days(2021, 5, 1), 1.0);
    EXPECT_EQ(chart()->xAxis->range(), panelDates->range());
    // A pan on the main plot moves the panel's dates too.
    const QPoint grab = main->rect().center();
    QTest::mousePress(chart(), Qt::RightButton, Qt::NoModifier, grab);
    QTest::mouseMove(chart(), grab + QPoint(40, 0));
    QTest::mouseRelease(chart(), Qt::RightButton, Qt::NoModifier, grab + QPoint(40, 0));
    testing::waitForLoad(form());
    EXPECT_LT(chart()->xAxis->range().lower, testing::days(2021, 3, 1) - 1);
    EXPECT_EQ(chart()->xAxis->range(), panelDates->range());
    key(Qt::Key_Home, Qt::NoModifier);
    EXPECT_FALSE(form().chartTools()->isZoomed());
    EXPECT_EQ(chart()->xAxis->range(), panelDates->range());
    const chart::Span extent = panel()->valueExtent();
    EXPECT_DOUBLE_EQ(panelRect()->axis(QCPAxis::atLeft)->range().lower, extent.lower);
    EXPECT_DOUBLE_EQ(panelRect()->axis(QCPAxis::atLeft)->range().upper, extent.upper);
    expectNoErrors();
}

TEST_F(DifferencePanelWindow, SwitchedOnWhileZoomedItShowsItsPointsOnTheZoomedDates)
{
    const QRect area = chart()->axisRect()->rect();
    const int from = qRound(chart()->xAxis->coordToPixel(testing::days(2021, 2, 1)));
    const int to = qRound(chart()->xAxis->coordToPixel(testing::days(2021, 5, 1)));
    QTest::mousePress(chart(), Qt::LeftButton, Qt::AltModifier, {from, area.top() + 3});
    QTest::mouseMove(chart(), {to, area.bottom() - 3});
    QTest::mouseRelease(chart(), Qt::LeftButton, Qt::AltModifier, {to, area.bottom() - 3});
    testing::waitForLoad(form());
    ASSERT_TRUE(form().chartTools()->isZoomed());
    const QCPRange dates = chart()->xAxis->range();

    key(Qt::Key_D, Qt::ControlModifier);
    replotNow();
    EXPECT_TRUE(form().chartTools()->isZoomed());
    EXPECT_EQ(panelRect()->axis(QCPAxis::atBottom)->range(), dates);
    // Its values fill the panel as unzoomed, not a range made before there were any.
    const QCPRange values = panelRect()->axis(QCPAxis::atLeft)->range();
    EXPECT_DOUBLE_EQ(values.lower, panel()->valueExtent().lower);
    EXPECT_DOUBLE_EQ(values.upper, panel()->valueExtent().upper);
    for (const analysis::Pair &p : model()->result().pairs)
        EXPECT_TRUE(values.contains(p.difference)) << p.difference;
    expectNoErrors();
}

TEST_F(DifferencePanelWindow, ReadoutOverThePanelShowsThePairWithoutRedrawingTheChart)
{
    key(Qt::Key_D, Qt::ControlModifier);
    replotNow();
    QSignalSpy redraws(chart(), &QCustomPlot::afterReplot);
    const QPoint at = panelPointAt(testing::days(2021, 4, 1, 14));
    QTest::mouseMove(chart(), at + QPoint(1, 1));
    QTest::mouseMove(chart(), at);
    ASSERT_TRUE(form().readout()->isShown());
    QStringList lines;
    for (const chart::ReadoutLine &l : form().readout()->content().lines)
        lines << l.text;
    ASSERT_EQ(lines.size(), 5) << lines.join('|').toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("01.04.2021 12:00:00"));
    EXPECT_EQ(lines[1], QStringLiteral("Ручной: 1237.0 мм"));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("ВЕЛТ без сдвига: 1237.8"))) << lines[2].toStdString();
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("ВЕЛТ − Ручной (без сдвига): 0.8"))) << lines[3].toStdString();
    EXPECT_EQ(lines[4], QStringLiteral("Участок 2: 01.04.2021 – 27.06.2021"));
    // The box keeps off the pointer, inside the two plots.
    const QRect box = form().readout()->boxRect();
    EXPECT_TRUE(chart()->axisRect()->rect().united(panelRect()->rect()).contains(box));
    EXPECT_FALSE(box.contains(at));
    EXPECT_EQ(redraws.count(), 0) << "a mouse move redrew the whole chart";
    expectNoErrors();
}

// The panel's read-out follows the main plot's rule: a pair counts only
// within 10 pixels' worth of dates of the pointer and inside the dates shown.
TEST_F(DifferencePanelWindow, ReadoutOverThePanelNamesOnlyAPairNearThePointer)
{
    key(Qt::Key_D, Qt::ControlModifier);
    replotNow();
    const auto readoutAt = [this](double date) {
        const QStringList lines = readoutLinesAt(panelPointAt(date));
        return std::make_pair(lines, form().readout()->content().markers.size());
    };
    // Unzoomed (about half a year over the width) a pair 6 hours off is near.
    {
        const auto [lines, markers] = readoutAt(testing::days(2021, 2, 3, 18));
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(lines[0], QStringLiteral("03.02.2021 12:00:00"));
        EXPECT_EQ(markers, 1u);
    }
    // Zoomed in between two pairs (31.01 and 03.02 at noon): neither is shown.
    // Two date zooms: a drag of a day and a half unzoomed is a few pixels only.
    for (const auto &[fromDate, toDate] : {std::pair(testing::days(2021, 1, 20), testing::days(2021, 2, 15)),
                                           std::pair(testing::days(2021, 2, 1), testing::days(2021, 2, 2, 12))}) {
        const QRect area = panelRect()->rect();
        QCPAxis *dates = panelRect()->axis(QCPAxis::atBottom);
        const int from = qRound(dates->coordToPixel(fromDate));
        const int to = qRound(dates->coordToPixel(toDate));
        QTest::mousePress(chart(), Qt::LeftButton, Qt::AltModifier, {from, area.top() + 3});
        QTest::mouseMove(chart(), {to, area.bottom() - 3});
        QTest::mouseRelease(chart(), Qt::LeftButton, Qt::AltModifier, {to, area.bottom() - 3});
        testing::waitForLoad(form());
    }
    ASSERT_TRUE(form().chartTools()->isZoomed());
    ASSERT_NEAR(chart()->xAxis->range().lower, testing::days(2021, 2, 1), 0.1);
    const auto [lines, markers] = readoutAt(testing::days(2021, 2, 1, 6));
    ASSERT_EQ(lines.size(), 2) << lines.join('|').toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("01.02.2021 0"))) << lines[0].toStdString(); // the pointer's date
    EXPECT_EQ(lines[1], QStringLiteral("нет пар рядом (ближайшая 31.01.2021)"));
    EXPECT_EQ(markers, 0u);
    expectNoErrors();
}

// Two manual readings misread by 5 mm, one each way: the panel's values fit
// the differences of 0.3 and 0.8 mm and their bands, not the spikes.
TEST_F(DifferencePanelWindow, SpikesDoNotSquashThePanel)
{
    reloadWithPanel("UPDATE bobanchordata SET x = x - 5, mx = mx - 5 WHERE sensor = 12 AND `date` = '2021-01-31 12:00:00';\n"
                    "UPDATE bobanchordata SET x = x + 5, mx = mx + 5 WHERE sensor = 12 AND `date` = '2021-05-16 12:00:00';\n");
    ASSERT_TRUE(model()->hasResult());
    const analysis::Analysis &result = model()->result();
    ASSERT_EQ(result.steps.size(), 1u);
    const QCPRange values = panelRect()->axis(QCPAxis::atLeft)->range();
    double low = INFINITY, high = -INFINITY;
    for (const analysis::Pair &p : result.pairs)
        if (!p.outlier) {
            low = std::min(low, p.difference);
            high = std::max(high, p.difference);
        }
    EXPECT_LT(low, 0.35);
    EXPECT_GT(high, 0.75);
    EXPECT_TRUE(values.contains(low) && values.contains(high)) << values.lower << " " << values.upper;
    EXPECT_LT(values.size(), 1.5) << "the spikes squash the panel: " << values.lower << " to " << values.upper;

    // The spikes: outliers, each a triangle at the edge it lies past, its value in the read-out.
    const std::vector<chart::EdgeMarker> marked = panel()->edgeMarkers();
    ASSERT_EQ(marked.size(), 2u);
    EXPECT_DOUBLE_EQ(marked[0].date, testing::days(2021, 1, 31, 12));
    EXPECT_TRUE(marked[0].above);
    EXPECT_NEAR(marked[0].difference, 5.32, 0.02);
    EXPECT_DOUBLE_EQ(marked[1].date, testing::days(2021, 5, 16, 12));
    EXPECT_FALSE(marked[1].above);
    const QImage picture = chart()->grab().toImage();
    const int x = qRound(panelRect()->axis(QCPAxis::atBottom)->coordToPixel(marked[0].date));
    const QColor tip = picture.pixelColor(QPoint(x, panelRect()->rect().top() + 6) * picture.devicePixelRatio());
    EXPECT_GT(tip.red(), 180);
    EXPECT_LT(tip.blue(), 80) << "no marker at the top edge: " << tip.name().toStdString();
    const QStringList lines = readoutLinesAt(panelPointAt(marked[0].date));
    ASSERT_EQ(lines.size(), 5) << lines.join('|').toStdString();
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("ВЕЛТ − Ручной (без сдвига): 5.3"))) << lines[3].toStdString();
    EXPECT_TRUE(lines[3].endsWith(QStringLiteral(" мм (выброс)"))) << lines[3].toStdString();

    // A zoom on the panel's values keeps what it covers; Home brings back the fit.
    const QRect area = panelRect()->rect();
    QCPAxis *valueAxis = panelRect()->axis(QCPAxis::atLeft);
    const int top = qRound(valueAxis->coordToPixel(0.6)), bottom = qRound(valueAxis->coordToPixel(0.2));
    QTest::mousePress(chart(), Qt::LeftButton, Qt::ShiftModifier, {area.center().x(), top});
    QTest::mouseMove(chart(), {area.center().x() + 3, bottom});
    QTest::mouseRelease(chart(), Qt::LeftButton, Qt::ShiftModifier, {area.center().x() + 3, bottom});
    testing::waitForLoad(form());
    EXPECT_NEAR(valueAxis->range().lower, 0.2, 0.02);
    EXPECT_NEAR(valueAxis->range().upper, 0.6, 0.02);
    EXPECT_EQ(panel()->edgeMarkers().size(), 2u);
    key(Qt::Key_Home, Qt::NoModifier);
    EXPECT_DOUBLE_EQ(valueAxis->range().lower, panel()->valueExtent().lower);
    EXPECT_DOUBLE_EQ(valueAxis->range().upper, panel()->valueExtent().upper);
    expectNoErrors();
}

TEST_F(DifferencePanelWindow, AlignsOnTheSegmentUnderTheMouseThroughTheMenu)
{
    key(Qt::Key_D, Qt::ControlModifier);
    replotNow();
    const QString first = QStringLiteral("01.01.2021 – 29.03.2021: сдвиг ") + kMinus +
                          QStringLiteral("3 × 0.1 мм (пар: 30, разброс: 0.01 мм)");
    const QString second = QStringLiteral("01.04.2021 – 27.06.2021: сдвиг ") + kMinus +
                           QStringLiteral("8 × 0.1 мм (пар: 30, разброс: 0.01 мм)");

    // Over the main plot: the segments in order, no model or sensitivity.
    rightClick(chart()->axisRect()->rect().center());
    ASSERT_TRUE(form().ChartMenu->isVisible());
    EXPECT_EQ(menuTexts(form().AlignSegmentMenu), (QStringList{first, second}));
    const QStringList items = menuTexts(form().ChartMenu);
    EXPECT_FALSE(items.contains(QStringLiteral("Модель")));
    // One shift over the whole range cannot fit: the item says so.
    EXPECT_TRUE(form().AlignAction->text().endsWith(
        QStringLiteral(" (в показанном диапазоне ступеней: 1 — выровняйте по участку)")))
        << form().AlignAction->text().toStdString();
    form().ChartMenu->hide();

    // Over the panel's later segment: that one first, and the panel's options.
    rightClick(panelPointAt(testing::days(2021, 5, 10)));
    ASSERT_TRUE(form().ChartMenu->isVisible());
    EXPECT_EQ(menuTexts(form().AlignSegmentMenu), (QStringList{second, first}));
    EXPECT_TRUE(menuTexts(form().ChartMenu).contains(QStringLiteral("Модель")));
    EXPECT_EQ(menuTexts(commands()->modelMenu()), (QStringList{"ступени и дрейф", "только ступени"}));
    EXPECT_EQ(menuTexts(commands()->sensitivityMenu()), (QStringList{"низкая", "обычная", "высокая"}));
    EXPECT_TRUE(commands()->modelMenu()->actions().at(0)->isChecked());
    EXPECT_TRUE(commands()->sensitivityMenu()->actions().at(1)->isChecked());

    // Choose it with the mouse: the submenu opens, its first item sets the field.
    QMenu *menu = form().ChartMenu;
    QTest::mouseMove(menu, menu->actionGeometry(form().AlignSegmentMenu->menuAction()).center());
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier,
                      menu->actionGeometry(form().AlignSegmentMenu->menuAction()).center());
    testing::waitForLoad(form());
    ASSERT_TRUE(form().AlignSegmentMenu->isVisible());
    const long long before = viewer->dm.statementCount();
    QTest::mouseClick(form().AlignSegmentMenu, Qt::LeftButton, Qt::NoModifier,
                      form().AlignSegmentMenu->actionGeometry(form().AlignSegmentMenu->actions().at(0)).center());
    testing::waitForLoad(form());
    EXPECT_EQ(form().AutoShiftSpinEdit->value(), -8);
    EXPECT_EQ(viewer->dm.statementCount() - before, 2) << "one reload";
    // The analysis takes the automatic values without the shift: the same segments.
    ASSERT_EQ(model()->result().segments.size(), 2u);
    EXPECT_NEAR(model()->result().segments[1].median, 0.8, 0.03);

    // "только ступени" from the panel's menu re-runs the analysis; it comes back at the default next time.
    rightClick(panelPointAt(testing::days(2021, 5, 10)));
    commands()->modelMenu()->actions().at(1)->trigger();
    form().ChartMenu->hide();
    testing::waitForLoad(form());
    EXPECT_EQ(model()->options().model, analysis::Model::StepsOnly);
    EXPECT_EQ(model()->result().steps.size(), 1u);
    key(Qt::Key_D, Qt::ControlModifier);
    key(Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(model()->options().model, analysis::Model::StepsAndDrift);
    expectNoErrors();
}

// A pair whose difference swings with the year shows its season and no step:
// the fitted line follows the swing, the strip and the dialog name it.
TEST_F(DifferencePanelWindow, ASeasonalPairShowsItsSeasonAndNoSteps)
{
    reloadWithPanel(seasonalReadings());
    ASSERT_EQ(form().ManualSeries->dataCount(), 260);
    ASSERT_TRUE(model()->hasResult());
    const analysis::Analysis &result = model()->result();
    EXPECT_TRUE(result.steps.empty());
    EXPECT_FALSE(result.possibleStep.present);
    ASSERT_TRUE(result.season.kept);
    EXPECT_NEAR(result.season.amplitude, 0.1, 0.02);

    const QStringList labels = labelTexts();
    const QString season = chart::seasonText(result.season);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^сезонная составляющая ±0\\.(09|10|11) мм$")).match(season).hasMatch())
        << season.toStdString();
    EXPECT_TRUE(labels.contains(season)) << labels.join(u'|').toStdString();
    for (const QString &l : labels)
        EXPECT_FALSE(l.contains(QStringLiteral(" мм, "))) << "a step label: " << l.toStdString();

    // The fitted line follows the swing: at a peak and a trough of the
    // season it lies near the differences there, a straight line would not.
    const double peak = testing::days(2019, 1, 1) + result.season.peakDayOfYear();
    for (const double date : {peak, peak + 365.25 / 2}) {
        const std::optional<double> fit = result.fitAt(date);
        ASSERT_TRUE(fit.has_value());
        const std::size_t segment = *result.segmentAt(date);
        EXPECT_NEAR(*fit - result.segments[segment].levelAt(date), result.season.at(date), 1e-12);
        EXPECT_GT(std::fabs(result.season.at(date)), 0.08);
    }
    const std::vector<QPointF> line = panel()->fittedLine(0);
    ASSERT_GT(line.size(), 20u) << "a straight line where the season should show";
    double low = INFINITY, high = -INFINITY;
    for (const QPointF &p : line) {
        EXPECT_NEAR(p.y(), *result.fitAt(p.x()), 1e-9);
        low = std::min(low, p.y());
        high = std::max(high, p.y());
    }
    EXPECT_GT(high - low, 0.15) << "the drawn line does not swing";

    key(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_NE(form().segmentsDialog(), nullptr);
    const QString texts = dialogTexts(*form().segmentsDialog());
    EXPECT_TRUE(texts.contains(chart::seasonText(result.season, true))) << texts.toStdString();
    EXPECT_EQ(form().segmentsDialog()->table()->rowCount(), static_cast<int>(result.segments.size()));
    expectNoErrors();
}

// A step before the last three readings is too fresh to be confirmed: the
// panel draws it hatched with its label and says it needs 5 readings; the
// dialog lists it on a line of its own, its table keeps its rows.
TEST_F(DifferencePanelWindow, AFreshStepAtTheEndIsShownAsAPossibleStep)
{
    reloadWithPanel("UPDATE bobanchordata SET x = x + 0.5, mx = mx + 0.5 WHERE sensor = 34 AND `date` >= '2021-06-20 00:00:00';\n");
    ASSERT_TRUE(model()->hasResult());
    const analysis::Analysis &result = model()->result();
    ASSERT_EQ(result.steps.size(), 1u) << "the confirmed step of March only";
    const analysis::PossibleStep &possible = result.possibleStep;
    ASSERT_TRUE(possible.present);
    EXPECT_NEAR(possible.size, 0.5, 0.05);
    EXPECT_EQ(possible.readings, 3u);
    EXPECT_EQ(possible.needed, 5u);
    EXPECT_GE(possible.when, testing::days(2021, 6, 18, 12));
    EXPECT_LE(possible.when, testing::days(2021, 6, 21, 12));

    const QStringList labels = labelTexts();
    const QString text = chart::possibleStepText(result);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^возможная ступень \\+0\\.[45]\\d+ мм, 18\\.06\\.2021 – 21\\.06\\.2021 "
                                                  "\\(отсчётов: 3 из 5 нужных\\)$"))
                    .match(text)
                    .hasMatch())
        << text.toStdString();
    EXPECT_TRUE(labels.contains(text)) << labels.join(u'|').toStdString();
    EXPECT_TRUE(labels.contains(chart::stepLabelText(result, result.steps[0]))) << labels.join(u'|').toStdString();

    // Hatched: the possible step's stretch of the panel is no longer plain white.
    const QImage picture = chart()->grab().toImage();
    QCPAxis *dates = panelRect()->axis(QCPAxis::atBottom);
    const int from = qRound(dates->coordToPixel(possible.when)) + 1;
    const int to = qRound(dates->coordToPixel(result.pairs.back().date));
    ASSERT_GT(to, from);
    int hatched = 0;
    for (int x = from; x <= to; ++x)
        for (int y = panelRect()->rect().top() + 2; y < panelRect()->rect().bottom() - 2; ++y) {
            const QColor c = picture.pixelColor(QPoint(x, y) * picture.devicePixelRatio());
            hatched += c.red() > c.green() + 60 && c.blue() > c.green() + 40; // the steps' purple
        }
    EXPECT_GT(hatched, (to - from + 1) * panelRect()->rect().height() / 20) << "no hatching";

    // The read-out over its last reading says it.
    const QStringList lines = readoutLinesAt(panelPointAt(result.pairs.back().date));
    EXPECT_TRUE(lines.contains(text)) << lines.join(u'|').toStdString();

    key(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_NE(form().segmentsDialog(), nullptr);
    EXPECT_TRUE(dialogTexts(*form().segmentsDialog()).contains(text)) << dialogTexts(*form().segmentsDialog()).toStdString();
    EXPECT_EQ(form().segmentsDialog()->table()->rowCount(), 2);
    expectNoErrors();
}

// A drift that starts mid-series, without a step, is labelled as a change of
// drift at its date, not drawn as a step; the dialog's step column stays empty.
TEST_F(DifferencePanelWindow, ADriftFromTheMiddleIsAChangeOfDriftNotAStep)
{
    reloadWithPanel(driftFromTheMiddleReadings());
    ASSERT_EQ(form().ManualSeries->dataCount(), 208);
    ASSERT_TRUE(model()->hasResult());
    const analysis::Analysis &result = model()->result();
    EXPECT_TRUE(result.steps.empty());
    ASSERT_EQ(result.driftChanges.size(), 1u);
    const analysis::DriftChange &change = result.driftChanges[0];
    EXPECT_NEAR(change.date, testing::days(2020, 1, 1), 120);
    EXPECT_NEAR(change.driftPerYear, 0.3, 0.1);
    ASSERT_EQ(result.segments.size(), 2u);

    const QStringList labels = labelTexts();
    const QString text = chart::driftChangeText(change, analysis::driftDecimals(result, result.segments[change.segment]));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^дрейф с \\d\\d\\.\\d\\d\\.20(19|20): \\+0\\.[234]\\d+ мм/год$"))
                    .match(text)
                    .hasMatch())
        << text.toStdString();
    EXPECT_TRUE(labels.contains(text)) << labels.join(u'|').toStdString();
    // Its segment's drift is in that label once, not again as a label of its own.
    EXPECT_FALSE(labels.contains(chart::driftLabelText(result.segments[1].driftPerYear,
                                                      analysis::driftDecimals(result, result.segments[1]))))
        << labels.join(u'|').toStdString();
    for (const QString &l : labels)
        EXPECT_FALSE(QRegularExpression(QStringLiteral("^[+−]\\d+\\.\\d\\d мм, ")).match(l).hasMatch())
            << "a step label: " << l.toStdString();

    key(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_NE(form().segmentsDialog(), nullptr);
    QTableWidget *table = form().segmentsDialog()->table();
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_TRUE(table->item(1, 8)->text().isEmpty());
    EXPECT_TRUE(table->item(1, 9)->text().isEmpty());
    expectNoErrors();
}

// A pair whose difference is beyond the range of numbers (the manual and the
// automatic reading near the two ends of it) is left out, and the panel and
// the dialog say so, as the main read-out does.
TEST_F(DifferencePanelWindow, PairsBeyondTheRangeOfNumbersAreSaidToBeLeftOut)
{
    reloadWithPanel("UPDATE bobanchordata SET x = -1.7e308, mx = -1.7e308 WHERE sensor = 12 AND `date` = '2021-02-03 12:00:00';\n"
                    "UPDATE bobanchordata SET x = 1.7e308, mx = 1.7e308 WHERE sensor = 34 AND `date` = '2021-02-03 12:00:00';\n");
    ASSERT_TRUE(model()->hasResult());
    const analysis::Analysis &result = model()->result();
    EXPECT_EQ(result.outOfRange, 1u);
    EXPECT_EQ(result.pairs.size(), 59u);
    EXPECT_EQ(result.steps.size(), 1u);
    const QString leftOut = QStringLiteral("разность вне допустимого диапазона (пар: 1)");
    const QStringList labels = labelTexts();
    EXPECT_TRUE(labels.join(u'|').contains(leftOut)) << labels.join(u'|').toStdString();

    key(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_NE(form().segmentsDialog(), nullptr);
    EXPECT_TRUE(dialogTexts(*form().segmentsDialog()).contains(leftOut)) << dialogTexts(*form().segmentsDialog()).toStdString();
    expectNoErrors();
}

// With many segments the submenu lists about 20: the one under the mouse
// first, then those over the dates shown; its last item opens the dialog.
TEST_F(DifferencePanelWindow, SegmentSubmenuStaysShortAndOffersTheDialog)
{
    reloadWithPanel(alternatingStepsReadings());
    ASSERT_EQ(form().ManualSeries->dataCount(), 300);
    ASSERT_TRUE(model()->hasResult());
    const analysis::Analysis &result = model()->result();
    ASSERT_GT(result.segments.size(), 25u);

    rightClick(panelPointAt(testing::days(2021, 9, 5)));
    ASSERT_TRUE(form().ChartMenu->isVisible());
    const QStringList items = menuTexts(form().AlignSegmentMenu);
    ASSERT_LE(items.size(), 21) << items.join('\n').toStdString();
    ASSERT_GE(items.size(), 11);
    const std::size_t under = *result.segmentAt(testing::days(2021, 9, 5));
    EXPECT_TRUE(items[0].startsWith(chart::segmentSpanText(result.segments[under]))) << items[0].toStdString();
    EXPECT_EQ(items.last(), QStringLiteral("Все участки…"));
    form().AlignSegmentMenu->actions().last()->trigger();
    form().ChartMenu->hide();
    testing::waitForLoad(form());
    ASSERT_NE(form().segmentsDialog(), nullptr);
    EXPECT_TRUE(form().segmentsDialog()->isVisible());
    EXPECT_EQ(form().segmentsDialog()->table()->rowCount(), static_cast<int>(result.segments.size()));
    expectNoErrors();
}

// The Menu key and Shift+F10 open the menu of the plot under the mouse: over
// the panel with its model and sensitivity and the segment there first; with
// the mouse away from the plots, the main menu with the panel's items.
TEST_F(DifferencePanelWindow, MenuKeysOpenThePanelsMenuOverThePanel)
{
    key(Qt::Key_D, Qt::ControlModifier);
    replotNow();
    ASSERT_TRUE(model()->hasResult());
    ASSERT_EQ(model()->result().segments.size(), 2u);
    const QString first = chart::segmentSpanText(model()->result().segments[0]);
    const QString second = chart::segmentSpanText(model()->result().segments[1]);
    std::vector<QPoint> asked;
    QObject::connect(form().chartTools(), &chart::ChartTools::contextMenuRequested,
                     [&asked](QPoint p) { asked.push_back(p); });
    const QPoint overPanel = panelPointAt(testing::days(2021, 5, 10));
    const QPoint overMain = chart()->axisRect()->rect().topLeft() + QPoint(40, 30);
    const QPoint mainCentre = chart()->axisRect()->rect().center();
    const struct {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers keys;
        QPoint mouse; // chart pixels
        QPoint menu;
        bool panelItems;
        QString firstSegment;
    } cases[] = {
        {"Menu over the panel", Qt::Key_Menu, Qt::NoModifier, overPanel, overPanel, true, second},
        {"Shift+F10 over the panel", Qt::Key_F10, Qt::ShiftModifier, overPanel, overPanel, true, second},
        {"Menu over the main plot", Qt::Key_Menu, Qt::NoModifier, overMain, overMain, false, first},
        {"Menu with the mouse away", Qt::Key_Menu, Qt::NoModifier, QPoint(-30, -30), mainCentre, true, first},
        {"Shift+F10 with the mouse away", Qt::Key_F10, Qt::ShiftModifier, QPoint(-30, -30), mainCentre, true, first},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        asked.clear();
        testing::pressKeyWithMouseOverChart(form(), c.mouse, c.key, c.keys);
        testing::waitForLoad(form());
        ASSERT_TRUE(form().ChartMenu->isVisible());
        EXPECT_EQ(asked, std::vector<QPoint>{c.menu});
        const QStringList items = menuTexts(form().ChartMenu);
        EXPECT_EQ(items.contains(QStringLiteral("Модель")), c.panelItems) << items.join('|').toStdString();
        EXPECT_EQ(items.contains(QStringLiteral("Чувствительность")), c.panelItems);
        const QStringList segments = menuTexts(form().AlignSegmentMenu);
        ASSERT_FALSE(segments.isEmpty());
        EXPECT_TRUE(segments[0].startsWith(c.firstSegment)) << segments[0].toStdString();
        form().ChartMenu->hide();
    }
    expectNoErrors();
}

TEST_F(DifferencePanelWindow, SegmentsDialogCopiesAndAligns)
{
    key(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    SegmentsDialog *dialog = form().segmentsDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    EXPECT_FALSE(dialog->isModal());
    EXPECT_FALSE(panel()->isOn()) << "the dialog needs no panel";
    QTableWidget *table = dialog->table();
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(QApplication::focusWidget(), table);

    const QString header = QStringLiteral("№\tс\tпо\tпар\tвыбросов\tВЕЛТ − Ручной (без сдвига), медиана\tотклонение от линии\t"
                                          "дрейф мм/год\tступень в начале мм\tкогда");
    QApplication::clipboard()->clear();
    QTest::mouseClick(dialog->copyButton(), Qt::LeftButton);
    const QStringList all = QApplication::clipboard()->text().split(u'\n');
    ASSERT_EQ(all.size(), 4) << QApplication::clipboard()->text().toStdString();
    EXPECT_EQ(all[0], header);
    const QStringList row1 = all[1].split(u'\t'), row2 = all[2].split(u'\t');
    ASSERT_EQ(row1.size(), 10);
    ASSERT_EQ(row2.size(), 10);
    EXPECT_EQ(row1.mid(0, 5), (QStringList{"1", "01.01.2021 12:00:00", "29.03.2021 12:00:00", "30", "0"}));
    EXPECT_EQ(row2.mid(0, 5), (QStringList{"2", "01.04.2021 12:00:00", "27.06.2021 12:00:00", "30", "0"}));
    // Numbers with "." and 5 decimals for millimetres, 3 for mm/year.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^0\\.[23]\\d{4}$")).match(row1[5]).hasMatch()) << row1[5].toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^-?\\d\\.\\d{3}$")).match(row1[7]).hasMatch()) << row1[7].toStdString();
    EXPECT_TRUE(row1[8].isEmpty());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^0\\.[45]\\d{4}$")).match(row2[8]).hasMatch()) << row2[8].toStdString();
    EXPECT_TRUE(row2[9].startsWith(QStringLiteral("3"))) << row2[9].toStdString();
    EXPECT_TRUE(all[3].isEmpty());

    // Ctrl+C in the table: the selected row the same way.
    table->setFocus();
    table->selectRow(1);
    QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), header + u'\n' + all[2] + u'\n');

    QTest::mouseClick(dialog->copyPairsButton(), Qt::LeftButton);
    const QStringList pairs = QApplication::clipboard()->text().split(u'\n');
    ASSERT_EQ(pairs.size(), 62);
    EXPECT_EQ(pairs[0], QStringLiteral("дата\tРучной\tВЕЛТ без сдвига\tВЕЛТ − Ручной (без сдвига)\tвыброс\tучасток"));
    EXPECT_TRUE(pairs[1].startsWith(QStringLiteral("01.01.2021 12:00:00\t1234.00000\t1234.")));
    EXPECT_TRUE(pairs[60].endsWith(QStringLiteral("\t0\t2")));

    // Enter on the first row aligns on it; the reload updates the table.
    table->selectRow(0);
    QTest::keyClick(table, Qt::Key_Return);
    testing::waitForLoad(form());
    EXPECT_EQ(form().AutoShiftSpinEdit->value(), -3);
    EXPECT_EQ(table->rowCount(), 2);
    // The button aligns on the selected row.
    table->selectRow(1);
    QTest::mouseClick(dialog->alignButton(), Qt::LeftButton);
    testing::waitForLoad(form());
    EXPECT_EQ(form().AutoShiftSpinEdit->value(), -8);

    // Closed, and with the panel off, nothing needs the analysis any more.
    dialog->close();
    testing::waitForLoad(form());
    EXPECT_FALSE(model()->hasResult());
    expectNoErrors();
}

// Ctrl+C at once after Ctrl+Shift+D copies the first row: the row the
// dialog selects is selected whatever keys are held while its rows arrive.
TEST_F(DifferencePanelWindow, CtrlCRightAfterCtrlShiftDCopiesTheFirstRow)
{
    key(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    SegmentsDialog *dialog = form().segmentsDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    QTableWidget *table = dialog->table();
    ASSERT_EQ(table->rowCount(), 2);
    QApplication::clipboard()->clear();
    QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
    const QString copied = QApplication::clipboard()->text();
    QTest::mouseClick(dialog->copyButton(), Qt::LeftButton);
    const QStringList all = QApplication::clipboard()->text().split(u'\n');
    ASSERT_EQ(all.size(), 4);
    EXPECT_EQ(copied.count(u'\n'), 2) << "the header and one row";
    EXPECT_EQ(copied.toStdString(), (all[0] + u'\n' + all[1] + u'\n').toStdString());
    expectNoErrors();
}

// Two segments of pairs: the automatic series 0.3 mm above the manual one,
// then 0.8 mm from the end of March 2021.
analysis::Analysis twoSegments()
{
    std::vector<analysis::Point> manual, automatic;
    const double start = 44197.5; // 01.01.2021 12:00
    for (int i = 0; i < 60; ++i)
        manual.push_back({start + 3 * i, 1234.0 + 0.1 * i});
    for (int k = 0; k < 4 * 182; ++k) {
        const double date = start - 0.5 + 0.25 * k;
        const double line = 1234.0 + 0.1 * (date - start) / 3;
        automatic.push_back({date, line + (date < start + 88 ? 0.3 : 0.8) + 0.01 * ((k * 7) % 5 - 2)});
    }
    return analysis::analyse(manual, automatic, 0);
}

// The table's selection does not depend on the keys held when new rows come
// in: the first row the first time, the row selected before after that
// (Ctrl would toggle the row off, Shift select from an old anchor).
TEST(SegmentsDialogRows, SelectedWhateverKeysAreHeld)
{
    const analysis::Analysis result = twoSegments();
    ASSERT_EQ(result.segments.size(), 2u);
    const struct {
        const char *name;
        std::vector<Qt::Key> held;
    } cases[] = {
        {"no key", {}},
        {"Shift", {Qt::Key_Shift}},
        {"Ctrl", {Qt::Key_Control}},
        {"Ctrl+Shift", {Qt::Key_Control, Qt::Key_Shift}},
        {"Alt", {Qt::Key_Alt}},
        {"Ctrl+Shift+Alt", {Qt::Key_Control, Qt::Key_Shift, Qt::Key_Alt}},
    };
    const auto modifierOf = [](Qt::Key k) {
        return k == Qt::Key_Shift ? Qt::ShiftModifier : k == Qt::Key_Control ? Qt::ControlModifier : Qt::AltModifier;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SegmentsDialog dialog(nullptr);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        // New rows while the keys are held down, as when Ctrl+Shift+D opens the dialog.
        const auto withKeysHeld = [&](const std::function<void()> &step) {
            // Every key up first, whatever the tests before left held.
            for (Qt::Key k : {Qt::Key_Control, Qt::Key_Shift, Qt::Key_Alt})
                QTest::keyRelease(dialog.table(), k, Qt::NoModifier);
            Qt::KeyboardModifiers down;
            for (Qt::Key k : c.held) {
                down |= modifierOf(k);
                QTest::keyPress(dialog.table(), k, down);
            }
            ASSERT_EQ(QGuiApplication::keyboardModifiers(), down);
            step();
            for (auto k = c.held.rbegin(); k != c.held.rend(); ++k) {
                down &= ~modifierOf(*k);
                QTest::keyRelease(dialog.table(), *k, down);
            }
        };
        withKeysHeld([&] { dialog.setAnalysis(result); });
        EXPECT_EQ(dialog.selectedSegments(), std::vector<std::size_t>{0});
        EXPECT_EQ(dialog.table()->currentRow(), 0);
        EXPECT_TRUE(dialog.alignButton()->isEnabled());

        dialog.table()->selectRow(1);
        withKeysHeld([&] { dialog.setAnalysis(result); });
        EXPECT_EQ(dialog.selectedSegments(), std::vector<std::size_t>{1});
        EXPECT_EQ(dialog.table()->currentRow(), 1);
    }
}

// Found by the fast approximate search: the dialog says so.
TEST(SegmentsDialogRows, SaysWhenTheSegmentsWereFoundApproximately)
{
    analysis::Analysis result = twoSegments();
    ASSERT_TRUE(result.exact);
    SegmentsDialog dialog(nullptr);
    dialog.setAnalysis(result);
    EXPECT_FALSE(dialogTexts(dialog).contains(QStringLiteral("приближённо"))) << dialogTexts(dialog).toStdString();
    result.exact = false;
    dialog.setAnalysis(result);
    EXPECT_TRUE(dialogTexts(dialog).contains(QStringLiteral("участки найдены приближённо (пар: 60)")))
        << dialogTexts(dialog).toStdString();
    EXPECT_EQ(dialog.table()->rowCount(), 2) << "the table keeps its rows";
}

// pdftotext's text of a PDF.
QString pdfText(const QString &pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

TEST_F(DifferencePanelWindow, PrintoutAndPictureShowThePanelAndNoReadout)
{
    const QImage without = output::chartPicture(chart()).toImage();
    key(Qt::Key_D, Qt::ControlModifier);
    replotNow();
    const QImage with = output::chartPicture(chart()).toImage();
    ASSERT_NE(with, without);

    // Copied and saved with the read-out over the panel: the same picture, no read-out.
    const QPoint at = panelPointAt(testing::days(2021, 4, 1, 14));
    QTest::mouseMove(chart(), at + QPoint(1, 1));
    QTest::mouseMove(chart(), at);
    ASSERT_TRUE(form().readout()->isShown());
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_FALSE(form().readout()->isShown());
    EXPECT_TRUE(QApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32) ==
                with.convertToFormat(QImage::Format_RGB32));

    const QString pdf = dir.filePath(QStringLiteral("panel.pdf"));
    form().printDialog = [pdf](QPrinter &printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return true;
    };
    key(Qt::Key_P, Qt::ControlModifier);
    const QString text = pdfText(pdf);
    ASSERT_FALSE(text.isEmpty());
    EXPECT_TRUE(text.contains(QStringLiteral("ВЕЛТ − Ручной"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("(без сдвига), мм"))) << text.toStdString();
    ASSERT_EQ(panel()->labels().size(), 1u);
    EXPECT_TRUE(text.contains(panel()->labels()[0].text)) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Участок 2"))) << "the read-out reached the printout";
    // The screen is laid out as before the printout.
    EXPECT_TRUE(output::chartPicture(chart()).toImage() == with);
    expectNoErrors();
}

} // namespace
} // namespace app

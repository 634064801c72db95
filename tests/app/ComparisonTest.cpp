/*
 * Drives the viewer's window with simulated mouse and keyboard input and checks how the chart
 * compares a manual sensor with an automatic one: the read-out box, the suggested alignment shift,
 * the chart's menu and keys, and the copied, saved and printed chart. Each test first calls
 * open(), which fills a scratch database and then builds the window over it. Where input starts a
 * load, the test waits for it before it reads the form. The count of database statements shows
 * whether a command reloaded the data, and the save and print dialogs are replaced by functions
 * set on the form.
 */
#include "AppTestSupport.h"
#include "TestDb.h"

#include "ChartTools.h"
#include "PictureExport.h"
#include "ReadoutOverlay.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPrinter>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>
#include <vector>
#include <qcustomplot.h>

namespace app {
namespace {

using testing::ErrorLog;
using testing::Viewer;

// Tests take the statement count before and after a command: a difference of 2 means exactly one
// reload, 0 means none. If a reload comes to need another query, this is the number to change.
constexpr long long kStatementsPerReload = 2;

// Manual sensor 12 read at noon every three days, automatic sensor 34 read at
// midnight every day, 0.32001 mm above the manual line: the automatic value
// at noon is 0.2 * d + 0.62001, the manual one 0.2 * d + 0.3.
std::string pairedInstallation()
{
    // d counts days from 01.03, so the manual rows are d = 1, 4 and 7 plus half a day; 05.03 gives
    // 0.2 * 4 + 0.3 = 1.1. The last row has no comma, because the loop below starts each of its
    // rows with one.
    std::string sql =
        "INSERT INTO elements (id, name) VALUES (1, 'Секция 1');\n"
        "INSERT INTO sensors (id, name, element, sensortype) VALUES (12, 'ОТ-1', 1, 31), (34, 'ВТ-1', 1, 203);\n"
        "INSERT INTO bobanchordata (sensor, `date`, x, y, mx, my) VALUES\n"
        " (12, '2021-03-02 12:00:00', 0.5, 0.1, 100.5, 50.1),\n"
        " (12, '2021-03-05 12:00:00', 1.1, 0.1, 101.1, 50.1),\n"
        " (12, '2021-03-08 12:00:00', 1.7, 0.1, 101.7, 50.1)";
    // Ten automatic readings, 01.03 to 10.03, so each manual noon lies between two of them and can
    // be interpolated.
    for (int d = 0; d <= 9; ++d) {
        // The value at midnight. Noon is halfway to the next day's, hence 0.1 more: for 05.03
        // (1.32001 + 1.52001) / 2 = 1.42001, which is 0.32001 above the manual 1.1.
        const QString value = QString::number(0.2 * d + 0.52001, 'f', 5);
        // The day is padded to two digits, since the literal needs '2021-03-05' and not
        // '2021-03-5'.
        sql += QStringLiteral(",\n (34, '2021-03-%1 00:00:00', %2, 0.12345, 100.0, 50.0)")
                   .arg(d + 1, 2, 10, QLatin1Char('0'))
                   .arg(value)
                   .toStdString();
    }
    return sql + ";\n";
}

// Owns the database, the temporary folder, the error log and the window of one test. GoogleTest
// makes a new fixture for each test, so shifts, zooms and added rows do not carry over.
class ComparisonWindow : public ::testing::Test {
protected:
    // Must return void, as the ASSERT_ macro inside it requires.
    void open(const std::string &installation)
    {
        // The rows go in before the window is built, so tests can use the plotted readings
        // straight after open() without a reload.
        db.exec(installation);
        viewer = std::make_unique<Viewer>(db.viewerSettings());
        viewer->show();
        form().activateWindow();
        // Qt matches shortcuts for the active window only, so the key tests depend on this wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form()));
        testing::settle();
    }
    TForm1 &form() { return viewer->form; }
    long long statements() const { return viewer->dm.statementCount(); }
    QCustomPlot *chart() { return form().Chart1; }

    QPoint pixelAt(double date, double value)
    {
        return QPoint(qRound(chart()->xAxis->coordToPixel(date)), qRound(chart()->yAxis->coordToPixel(value)));
    }
    // A point in the middle of the plot area's height at `date`.
    QPoint plotPointAt(double date)
    {
        return QPoint(qRound(chart()->xAxis->coordToPixel(date)), chart()->axisRect()->rect().center().y());
    }
    // A mouse move onto `pos` that the window system delivers even when the
    // pointer was last put there already.
    void hover(QPoint pos)
    {
        QTest::mouseMove(chart(), pos + QPoint(1, 1));
        QTest::mouseMove(chart(), pos);
    }
    // In order: the mouse's date-time, the manual sensor, the automatic one and, when the pointer
    // is near a manual reading, their difference. Tests that read a line with value(i) get an
    // empty string if it is missing, so they fail on the comparison and not on the index.
    QStringList readoutTexts()
    {
        QStringList out;
        for (const chart::ReadoutLine &l : form().readout()->content().lines)
            out << l.text;
        return out;
    }
    // Press and release fall on the same pixel, which makes it a click that opens the menu; a
    // right drag pans instead.
    void rightClick(QPoint pos)
    {
        QTest::mouseClick(chart(), Qt::RightButton, Qt::NoModifier, pos);
        testing::settle();
    }
    QString path(const QString &name) const { return dir.filePath(name); }

    // Members are destroyed in reverse order, so the window goes first, while its database, folder
    // and error log still exist. Keep the viewer last.
    testdb::Scratch db;
    QTemporaryDir dir;
    ErrorLog errors;
    std::unique_ptr<Viewer> viewer;
};

// ---------------------------------------------------------------- read-out

TEST_F(ComparisonWindow, ReadoutShowsEachSeriesAtItsNearestReading)
{
    open(pairedInstallation());
    // Nothing is shown until the mouse moves over the plot; this makes the check after the first
    // hover meaningful.
    ASSERT_FALSE(form().readout()->isShown());

    // On the manual reading of 05.03 12:00: the automatic readings lie 12 hours
    // either side, far from the pointer, so the box names the nearest one's
    // date and gives the difference with the value interpolated at noon.
    const QPoint at = plotPointAt(testing::days(2021, 3, 5, 12));
    hover(at);
    ASSERT_TRUE(form().readout()->isShown());
    EXPECT_EQ(form().readout()->mousePosition(), at);

    const QStringList lines = readoutTexts();
    ASSERT_EQ(lines.size(), 4);
    // The mouse's own date-time, to the pixel.
    const QDateTime mouse = QDateTime::fromString(lines[0], QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    ASSERT_TRUE(mouse.isValid()) << lines[0].toStdString();
    // The axis counts in days of 86400 seconds. With 10 days over 800 pixels, one pixel would be
    // 864000 / 800 = 1080 seconds, and a pointer placed on a whole pixel can miss noon by part of
    // that. The extra second below covers the fraction lost in the text.
    const double secondsPerPixel =
        86400.0 * chart()->xAxis->range().size() / chart()->axisRect()->width();
    EXPECT_LE(std::abs(mouse.secsTo(QDateTime(QDate(2021, 3, 5), QTime(12, 0)))), secondsPerPixel + 1);
    EXPECT_EQ(lines[1], QStringLiteral("Ручной: 1.1 мм (05.03.2021 12:00:00)"));
    EXPECT_EQ(lines[2], QStringLiteral("ВЕЛТ: нет отсчётов рядом (ближайший 05.03.2021)"));
    EXPECT_EQ(lines[3], QStringLiteral("ВЕЛТ − Ручной: 0.32001 мм (ВЕЛТ на 05.03.2021 12:00:00: 1.42001 мм)"));
    const chart::ReadoutContent content = form().readout()->content();
    EXPECT_EQ(content.lines[1].colour, form().ManualSeries->pen().color());
    EXPECT_EQ(content.lines[2].colour, form().AutoSeries->pen().color());
    // One marker, for the manual reading: a series with no reading near the pointer gets none.
    EXPECT_EQ(content.markers.size(), 1u);

    // On the automatic reading of 05.03 00:00 it is the other way round.
    hover(plotPointAt(testing::days(2021, 3, 5)));
    // Comparing everything after the first line also proves that no difference line follows when
    // the manual series has no reading near.
    EXPECT_EQ(readoutTexts().mid(1), (QStringList{QStringLiteral("Ручной: нет отсчётов рядом (ближайший 05.03.2021)"),
                                                  QStringLiteral("ВЕЛТ: 1.32001 мм (05.03.2021 00:00:00)")}));

    // The box stays inside the plot area and off the pointer, also in a corner.
    const QRect area = chart()->axisRect()->rect();
    // Besides the first point, three corners two pixels inside the plot area, where the box has
    // least room and must switch sides to stay inside without covering the pointer.
    for (const QPoint p : {at, area.topLeft() + QPoint(2, 2), area.bottomRight() - QPoint(2, 2),
                           QPoint(area.right() - 2, area.top() + 2)}) {
        hover(p);
        ASSERT_TRUE(form().readout()->isShown());
        EXPECT_TRUE(area.contains(form().readout()->boxRect()));
        EXPECT_FALSE(form().readout()->boxRect().contains(p));
    }

    // With the shift the automatic value is read as plotted; the difference too.
    QTest::keyClick(form().AutoShiftSpinEdit, Qt::Key_Down);
    // One key press down is a shift of -1 × 0.1 mm, so 1.32001 is read as 1.22001 and the
    // difference falls from 0.32001 to 0.22001. The lines are read after the reload, which brings
    // the shifted values.
    testing::waitForLoad(form());
    hover(plotPointAt(testing::days(2021, 3, 5)));
    EXPECT_EQ(readoutTexts().value(2), QStringLiteral("ВЕЛТ: 1.22001 мм (05.03.2021 00:00:00)"));
    hover(plotPointAt(testing::days(2021, 3, 5, 12)));
    EXPECT_EQ(readoutTexts().value(3), QStringLiteral("ВЕЛТ − Ручной: 0.22001 мм (ВЕЛТ на 05.03.2021 12:00:00: 1.32001 мм)"));

    // A manual reading with no automatic readings within 2 days says so.
    db.exec("INSERT INTO bobanchordata (sensor, `date`, x, y, mx, my) VALUES "
            "(12, '2021-03-20 12:00:00', 2.2, 0.1, 102.2, 50.1);");
    // Rows added behind the window's back show up only after a reload.
    QTest::mouseClick(form().RefreshButton, Qt::LeftButton);
    testing::waitForLoad(form());
    // The pixel is worked out again after the reload, because the new reading on 20.03 stretches
    // the date axis.
    hover(plotPointAt(testing::days(2021, 3, 20, 12)));
    EXPECT_EQ(readoutTexts().value(1), QStringLiteral("Ручной: 2.2 мм (20.03.2021 12:00:00)"));
    // The last automatic reading, 10.03 at midnight, is ten and a half days before this manual
    // one, far past the limit of 2 days, so there is nothing to interpolate either.
    EXPECT_EQ(readoutTexts().value(2), QStringLiteral("ВЕЛТ: нет отсчётов рядом (ближайший 10.03.2021)"));
    EXPECT_EQ(readoutTexts().value(3), QStringLiteral("ВЕЛТ − Ручной: нет отсчётов ВЕЛТ в пределах 2 суток"));

    // Leaving the plot area hides it.
    QTest::mouseMove(form().RefreshButton);
    EXPECT_FALSE(form().readout()->isShown());
    EXPECT_TRUE(errors.messages().isEmpty()) << errors.messages().join('\n').toStdString();
}

// The read-out must go at the press itself, before the mouse has moved, and stay away while the
// button is held, for either button.
TEST_F(ComparisonWindow, ReadoutDisappearsWhenADragStarts)
{
    open(pairedInstallation());
    const QPoint at = plotPointAt(testing::days(2021, 3, 5, 10));
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
        hover(at);
        ASSERT_TRUE(form().readout()->isShown());
        QTest::mousePress(chart(), button, Qt::NoModifier, at);
        EXPECT_FALSE(form().readout()->isShown());
        QTest::mouseMove(chart(), at + QPoint(40, 30));
        EXPECT_FALSE(form().readout()->isShown());
        QTest::mouseRelease(chart(), button, Qt::NoModifier, at + QPoint(40, 30));
        // The drag has changed the view. Showing the whole chart again puts the date back under
        // `at`, which was computed once for both rounds.
        form().ShowAllAction->trigger();
    }
    EXPECT_FALSE(form().ChartMenu->isVisible()); // a drag opens no menu
}

// ---------------------------------------------------------------- menu

TEST_F(ComparisonWindow, MenuOffersTheShiftAndApplyingItReloadsOnce)
{
    open(pairedInstallation());
    // Brings up the read-out first, so that the check after the right click shows the menu hiding
    // it.
    hover(plotPointAt(testing::days(2021, 3, 5)));
    rightClick(plotPointAt(testing::days(2021, 3, 5)));
    ASSERT_TRUE(form().ChartMenu->isVisible());
    EXPECT_FALSE(form().readout()->isShown());
    QStringList texts;
    // Each visible item becomes "text|keys", so texts, shortcuts and order are checked together,
    // and an item without a shortcut ends in a bare "|". The portable form keeps key names the
    // same in any language.
    for (const QAction *a : form().ChartMenu->actions())
        if (!a->isSeparator() && a->isVisible())
            texts << a->text() + QLatin1Char('|') + a->shortcut().toString(QKeySequence::PortableText);
    // The shift comes from the offset at noon: 0.32001 / 0.1 rounds to 3 steps, taken off, and
    // 0.32001 - 0.3 leaves the spread of 0.02001. The three pairs are the manual readings of
    // 02.03, 05.03 and 08.03.
    EXPECT_EQ(texts, (QStringList{
                         QStringLiteral("Выровнять ВЕЛТ по ручному: сдвиг −3 × 0.1 мм (пар: 3, разброс: 0.02001 мм)|Ctrl+L"),
                         QStringLiteral("Выровнять ВЕЛТ по участку|"),
                         QStringLiteral("Разность ВЕЛТ − Ручной|Ctrl+D"),
                         QStringLiteral("ВЕЛТ по участкам|Ctrl+Shift+L"),
                         QStringLiteral("Участки и ступени…|Ctrl+Shift+D"),
                         QStringLiteral("Обзор плотины…|Ctrl+Shift+O"),
                         QStringLiteral("Показать весь график|Home"),
                         QStringLiteral("Весь ряд|Ctrl+Home"),
                         QStringLiteral("Копировать график|Ctrl+C"),
                         QStringLiteral("Обновить|F5"),
                         QStringLiteral("Печать…|Ctrl+P"),
                         QStringLiteral("Сохранить рисунок…|Ctrl+S"),
                         QStringLiteral("Экспорт в Excel…|Ctrl+E"),
                         QStringLiteral("Сохранить выровненный ряд…|Ctrl+Shift+E"),
                         QStringLiteral("Отчёт по паре…|Ctrl+Shift+P"),
                         QStringLiteral("Печать отчёта по паре…|"),
                         QStringLiteral("Клавиши и команды…|F1"),
                     }));
    ASSERT_TRUE(form().AlignAction->isEnabled());

    // Kept for two checks: the first alignment costs one reload, and after the second the total is
    // still one.
    const long long before = statements();
    // Clicks the item where the menu draws it, so the whole way from mouse to command is
    // exercised, not just the action.
    QTest::mouseClick(form().ChartMenu, Qt::LeftButton, Qt::NoModifier,
                      form().ChartMenu->actionGeometry(form().AlignAction).center());
    testing::waitForLoad(form());
    EXPECT_FALSE(form().ChartMenu->isVisible());
    EXPECT_EQ(form().AutoShiftSpinEdit->value(), -3);
    EXPECT_EQ(statements() - before, kStatementsPerReload);
    // The plotted series already carries the shift: the first reading, 0.52001, moves down by 3 ×
    // 0.1.
    EXPECT_DOUBLE_EQ(testing::valuesOf(form().AutoSeries).first(), 0.52001 - 0.3);

    // The suggestion does not depend on the shift: applying it again changes nothing.
    EXPECT_EQ(form().AlignAction->text(),
              QStringLiteral("Выровнять ВЕЛТ по ручному: сдвиг −3 × 0.1 мм (пар: 3, разброс: 0.02001 мм)"));
    QTest::keyClick(form().ManualSensComboBox, Qt::Key_L, Qt::ControlModifier);
    // Checked before waiting, since a load that had started would be over after the wait and go
    // unnoticed.
    EXPECT_FALSE(form().isLoading());
    testing::waitForLoad(form());
    EXPECT_EQ(form().AutoShiftSpinEdit->value(), -3);
    EXPECT_EQ(statements() - before, kStatementsPerReload);

    // In hundredths the same readings ask for -32, and Ctrl+L applies it.
    QTest::keyClick(form().ScaleComboBox, Qt::Key_Down);
    // In steps of 0.01 mm, 0.32001 is 32 steps with 0.00001 left over. The finer unit shrinks the
    // spread as well as changing the shift.
    testing::waitForLoad(form());
    EXPECT_EQ(form().AlignAction->text(),
              QStringLiteral("Выровнять ВЕЛТ по ручному: сдвиг −32 × 0.01 мм (пар: 3, разброс: 0.00001 мм)"));
    // Counted from here, after the change of scale has loaded, so that only the key's own reload
    // is measured.
    const long long beforeKey = statements();
    QTest::keyClick(form().ManualSensComboBox, Qt::Key_L, Qt::ControlModifier);
    testing::waitForLoad(form());
    EXPECT_EQ(form().AutoShiftSpinEdit->value(), -32);
    EXPECT_EQ(statements() - beforeKey, kStatementsPerReload);
    EXPECT_TRUE(errors.messages().isEmpty()) << errors.messages().join('\n').toStdString();
}

// Zooming changes which manual readings count towards the suggestion, and the menu's text and
// enabled state must follow.
TEST_F(ComparisonWindow, AlignmentConsidersOnlyTheDatesShown)
{
    open(pairedInstallation());
    // Zoom to 01.03 .. 04.03 12:00 on the dates: only the reading of 02.03 remains.
    const QRect area = chart()->axisRect()->rect();
    const int from = qRound(chart()->xAxis->coordToPixel(testing::days(2021, 3, 1)));
    const int to = qRound(chart()->xAxis->coordToPixel(testing::days(2021, 3, 4, 12)));
    // A left drag with Alt held zooms the dates; the pixels were taken from the axis before the
    // drag, as the zoom moves it.
    QTest::mousePress(chart(), Qt::LeftButton, Qt::AltModifier, {from, area.top() + 5});
    QTest::mouseMove(chart(), {to, area.bottom() - 5});
    QTest::mouseRelease(chart(), Qt::LeftButton, Qt::AltModifier, {to, area.bottom() - 5});
    testing::settle();
    ASSERT_TRUE(form().chartTools()->isZoomed());
    rightClick(area.center());
    // One pair instead of three, but the same shift and spread, because the offset at noon is
    // 0.32001 on each of these days.
    EXPECT_EQ(form().AlignAction->text(),
              QStringLiteral("Выровнять ВЕЛТ по ручному: сдвиг −3 × 0.1 мм (пар: 1, разброс: 0.02001 мм)"));
    // An open menu is a popup and takes mouse and keys, so it is closed before the next drag.
    form().ChartMenu->hide();

    // A period without manual readings: nothing to align on.
    QTest::mousePress(chart(), Qt::LeftButton, Qt::AltModifier, {area.left() + 2, area.top() + 5});
    // The strip is 18 pixels wide at the left edge of a view of 84 hours. The reading of 02.03
    // 12:00 lies 36 hours in, well to the right of it.
    QTest::mouseMove(chart(), {area.left() + 20, area.bottom() - 5});
    QTest::mouseRelease(chart(), Qt::LeftButton, Qt::AltModifier, {area.left() + 20, area.bottom() - 5});
    testing::settle();
    rightClick(area.center());
    EXPECT_EQ(form().AlignAction->text(),
              QStringLiteral("Выровнять ВЕЛТ по ручному: нет ручных отсчётов на показанном участке"));
    EXPECT_FALSE(form().AlignAction->isEnabled());
    form().ChartMenu->hide();

    // Home: the full view again, and the three pairs.
    QTest::keyClick(form().ManualSensComboBox, Qt::Key_Home);
    testing::settle();
    EXPECT_FALSE(form().chartTools()->isZoomed());
    EXPECT_TRUE(form().AlignAction->text().contains(QStringLiteral("(пар: 3,")));
}

// A disabled alignment gives its reason in the item's own text, and its shortcut must be as dead
// as the item.
TEST_F(ComparisonWindow, AlignmentIsDisabledWithTheReason)
{
    // The standard readings: no manual reading has automatic ones within 2 days on both sides.
    open(testing::standardInstallation());
    rightClick(chart()->axisRect()->rect().center());
    ASSERT_TRUE(form().ChartMenu->isVisible());
    EXPECT_EQ(form().AlignAction->text(), QStringLiteral("Выровнять ВЕЛТ по ручному: нет отсчётов ВЕЛТ в пределах 2 "
                                                         "суток от ручных на показанном участке"));
    EXPECT_FALSE(form().AlignAction->isEnabled());
    form().ChartMenu->hide();
    // Ctrl+L on the disabled action must start no load, leave the shift at 0 and send no
    // statement.
    const long long before = statements();
    QTest::keyClick(form().ManualSensComboBox, Qt::Key_L, Qt::ControlModifier);
    EXPECT_FALSE(form().isLoading());
    testing::waitForLoad(form());
    EXPECT_EQ(form().AutoShiftSpinEdit->value(), 0);
    EXPECT_EQ(statements(), before);
}

// With no automatic sensor chosen the text names that cause, not missing readings.
TEST_F(ComparisonWindow, AlignmentWithoutAnAutomaticSensorIsDisabled)
{
    open(testing::manualOnlyInstallation());
    rightClick(chart()->axisRect()->rect().center());
    EXPECT_EQ(form().AlignAction->text(), QStringLiteral("Выровнять ВЕЛТ по ручному: не выбран датчик ВЕЛТ"));
    EXPECT_FALSE(form().AlignAction->isEnabled());
}

// ---------------------------------------------------------------- keys and outputs

TEST_F(ComparisonWindow, KeysRunTheCommandsFromAnywhereInTheWindow)
{
    open(testing::standardInstallation());
    QStringList filters;
    // Stands in for the file dialog: it records the filter asked for and declines, so no dialog
    // waits for a user.
    form().saveDialog = [&filters](const QString &filter) {
        filters << filter;
        return QString();
    };
    int printAsked = 0;
    // Returning false declines the printing, so the count shows only that the command asked.
    form().printDialog = [&printAsked](QPrinter &) {
        ++printAsked;
        return false;
    };
    form().ManualSensComboBox->setFocus();
    long long before = statements();
    // Sent to whatever widget has the focus, not to the form, to show that the shortcuts work from
    // inside a control.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
    testing::waitForLoad(form());
    EXPECT_EQ(statements() - before, kStatementsPerReload);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_E, Qt::ControlModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_P, Qt::ControlModifier);
    // The order matters: the picture's filter comes from Ctrl+S, the workbook's from Ctrl+E.
    // Printing goes through its own dialog and adds no filter.
    EXPECT_EQ(filters, (QStringList{QStringLiteral("Portable Network Graphic|*.png"), QStringLiteral("Excel|*.xlsx")}));
    EXPECT_EQ(printAsked, 1);

    // The toolbar buttons run the same commands.
    before = statements();
    // The three clicks follow each other without a wait, so saving and printing may come while the
    // refresh still loads; together they must cost no more than that one reload.
    QTest::mouseClick(form().RefreshButton, Qt::LeftButton);
    QTest::mouseClick(form().SavePictureButton, Qt::LeftButton);
    QTest::mouseClick(form().PrintButton, Qt::LeftButton);
    testing::waitForLoad(form());
    EXPECT_EQ(statements() - before, kStatementsPerReload);
    EXPECT_EQ(filters.size(), 3);
    EXPECT_EQ(printAsked, 2);
    EXPECT_TRUE(errors.messages().isEmpty()) << errors.messages().join('\n').toStdString();
}

// The Menu key and Shift+F10 open the chart's menu from anywhere in the
// window: at the mouse when it is over the plot, else at the plot's centre.
// The shift field keeps its own menu on them.
TEST_F(ComparisonWindow, MenuKeyAndShiftF10OpenTheChartMenu)
{
    open(pairedInstallation());
    const QRect area = chart()->axisRect()->rect();
    const QPoint overPlot = area.topLeft() + QPoint(40, 30);
    auto *tools = chart()->findChild<chart::ChartTools *>();
    ASSERT_NE(tools, nullptr);
    std::vector<QPoint> asked;
    // Records the points the chart asks a menu for, as the menu's own position on the screen
    // cannot be compared with them.
    QObject::connect(tools, &chart::ChartTools::contextMenuRequested, [&asked](QPoint p) { asked.push_back(p); });
    // `mouse` is where the pointer is put and `menu` where the menu must be asked for. (-30, -30)
    // lies outside the chart, so those rows expect the plot's centre.
    const struct {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers keys;
        QPoint mouse; // chart pixels
        QPoint menu;  // chart pixels
    } cases[] = {
        {"Menu, mouse over the plot", Qt::Key_Menu, Qt::NoModifier, overPlot, overPlot},
        {"Shift+F10, mouse over the plot", Qt::Key_F10, Qt::ShiftModifier, overPlot, overPlot},
        {"Menu, mouse elsewhere", Qt::Key_Menu, Qt::NoModifier, QPoint(-30, -30), area.center()},
        {"Shift+F10, mouse elsewhere", Qt::Key_F10, Qt::ShiftModifier, QPoint(-30, -30), area.center()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each case: the comparison with a one-element vector then also proves that a
        // key press asks for the menu once, not twice.
        asked.clear();
        testing::pressKeyWithMouseOverChart(form(), c.mouse, c.key, c.keys);
        testing::settle();
        ASSERT_TRUE(form().ChartMenu->isVisible());
        // Asked for at that point (the menu itself moves to stay on the screen).
        EXPECT_EQ(asked, std::vector<QPoint>{c.menu});
        form().ChartMenu->hide();
    }

    // In the shift field the key opens the field's own menu.
    bool ownMenu = false;
    // Queued before the key press, because the field's menu runs its own event loop and the key
    // click does not return until it closes. The timer fires inside that loop, notes the menu and
    // closes it.
    QTimer::singleShot(0, [&ownMenu] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            ownMenu = true;
            menu->close();
        }
    });
    form().AutoShiftSpinEdit->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Menu);
    testing::settle();
    EXPECT_TRUE(ownMenu);
    EXPECT_FALSE(form().ChartMenu->isVisible());
    EXPECT_TRUE(errors.messages().isEmpty()) << errors.messages().join('\n').toStdString();
}

// Ctrl+C and Home also belong to the chart; while the shift field has the focus they must act on
// its text instead.
TEST_F(ComparisonWindow, CtrlCInTheShiftFieldCopiesItsText)
{
    open(testing::standardInstallation());
    // Cleared so that content left by an earlier copy cannot satisfy the checks.
    QApplication::clipboard()->clear();
    form().AutoShiftSpinEdit->setFocus();
    // Selects the old text, so that typing replaces it and does not add to it.
    QTest::keyClick(form().AutoShiftSpinEdit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(form().AutoShiftSpinEdit, QStringLiteral("-7"));
    ASSERT_EQ(form().AutoShiftSpinEdit->value(), -7);
    QTest::keyClick(form().AutoShiftSpinEdit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(form().AutoShiftSpinEdit, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("-7"));
    // No image on the clipboard: the key stayed in the field and the chart was not copied as well.
    EXPECT_TRUE(QApplication::clipboard()->image().isNull());

    // Home in the field moves its cursor.
    QTest::keyClick(form().AutoShiftSpinEdit, Qt::Key_Home);
    EXPECT_EQ(form().AutoShiftSpinEdit->findChild<QLineEdit *>()->cursorPosition(), 0);

    // Elsewhere in the window the same key copies the chart.
    form().ScaleComboBox->setFocus();
    QTest::keyClick(form().ScaleComboBox, Qt::Key_C, Qt::ControlModifier);
    EXPECT_FALSE(QApplication::clipboard()->image().isNull());
}

TEST_F(ComparisonWindow, CopiedChartIsTheSavedPictureAndNeitherShowsTheReadout)
{
    open(pairedInstallation());
    // Taken before any hover, as the reference that has never had a read-out on it.
    const QImage plain = output::chartPicture(chart()).toImage();

    // With the read-out on screen, copy and save by their keys.
    hover(plotPointAt(testing::days(2021, 3, 5, 10)));
    ASSERT_TRUE(form().readout()->isShown());
    QTest::keyClick(form().ManualSensComboBox, Qt::Key_C, Qt::ControlModifier);
    const QImage copied = QApplication::clipboard()->image();
    EXPECT_FALSE(form().readout()->isShown());

    // Copying has hidden the read-out, so it is brought back; otherwise the save would not be
    // tested with it on screen.
    hover(plotPointAt(testing::days(2021, 3, 5, 10)));
    ASSERT_TRUE(form().readout()->isShown());
    const QString file = path(QStringLiteral("chart.png"));
    form().saveDialog = [file](const QString &) { return file; };
    QTest::keyClick(form().ManualSensComboBox, Qt::Key_S, Qt::ControlModifier);
    QImage saved;
    ASSERT_TRUE(saved.load(file, "PNG"));

    ASSERT_EQ(copied.size(), chart()->size());
    // Both are brought to one pixel format first, since the PNG and the clipboard image may be
    // stored in different ones and would then differ with equal pixels. The next check ties the
    // saved picture to the reference, and so the copied one too.
    EXPECT_TRUE(copied.convertToFormat(QImage::Format_RGB32) == saved.convertToFormat(QImage::Format_RGB32));
    EXPECT_TRUE(saved.convertToFormat(QImage::Format_RGB32) == plain.convertToFormat(QImage::Format_RGB32))
        << "the saved picture differs from the chart without the read-out";
    EXPECT_TRUE(errors.messages().isEmpty()) << errors.messages().join('\n').toStdString();
}

// The PDF without its creation date, which differs from run to run.
QByteArray pdfWithoutDate(const QString &file)
{
    QFile f(file);
    // An unreadable file gives an empty result; the caller checks one side for that, so two
    // missing printouts cannot pass as equal.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray pdf = f.readAll();
    static const QRegularExpression date(QStringLiteral("/CreationDate \\([^)]*\\)"));
    // Latin-1 maps each byte to one character and back, so the PDF's binary parts survive the trip
    // through QString; decoding as UTF-8 would damage them.
    return QString::fromLatin1(pdf).remove(date).toLatin1();
}

// Prints the same chart twice, without and with the read-out on screen, and compares the files
// byte for byte apart from their creation date.
TEST_F(ComparisonWindow, PrintoutNeverShowsTheReadout)
{
    open(pairedInstallation());
    auto printTo = [this](const QString &file) {
        // Only sets the answer the print dialog will give; the printing itself happens when the
        // command runs. The file name is captured by value, as this function outlives the call
        // that made it.
        form().printDialog = [file](QPrinter &printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(file);
            return true;
        };
    };
    printTo(path(QStringLiteral("plain.pdf")));
    // Printed before the first hover, so this file is the reference.
    form().PrintAction->trigger();

    hover(plotPointAt(testing::days(2021, 3, 5, 10)));
    ASSERT_TRUE(form().readout()->isShown());
    printTo(path(QStringLiteral("hovered.pdf")));
    QTest::keyClick(form().ManualSensComboBox, Qt::Key_P, Qt::ControlModifier);
    EXPECT_FALSE(form().readout()->isShown());

    const QByteArray plain = pdfWithoutDate(path(QStringLiteral("plain.pdf")));
    // Without this, a printout that was not written would read as empty and could match another
    // empty one.
    ASSERT_FALSE(plain.isEmpty());
    EXPECT_TRUE(pdfWithoutDate(path(QStringLiteral("hovered.pdf"))) == plain)
        << "the printout differs from the one made without the read-out";
}

} // namespace
} // namespace app

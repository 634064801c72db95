/*
 * Acts on the main window's widgets as a user would, against a scratch database, and checks what
 * each action costs in statements and changes on screen. Every test gets its own database and its
 * own viewer from a shared base, so no state passes from one test to the next. The table-driven
 * test runs one action per case and compares the whole visible outcome; the detail tests follow
 * longer sequences. The common order is to note the statement count, act, wait for the load to end
 * and only then read the texts and series, since a reload may still be running when the action
 * returns.
 */
#include "AppTestSupport.h"
#include "TestDb.h"
#include "Controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QToolButton>
#include <QAction>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <qcustomplot.h>

namespace app {
namespace {

using testing::ErrorLog;
using testing::Viewer;

const QString kTenths = QStringLiteral("Сдвиг в десятых долях мм");
const QString kHundredths = QStringLiteral("Сдвиг в сотых долях мм");
// The ids of the pair selected when the window opens; cases that change no sensor expect this text
// unchanged.
const QString kStandardPanel0 = QStringLiteral("ID ручной: 12, ID ВЕЛТ: 34");
// One statement per series: the summary comes from the same rows.
constexpr long long kStatementsPerReload = 2;

// Not derived from a gtest class on purpose: it is combined once with TestWithParam and once with
// Test, and a Test base here would give those fixtures two of them.
class HandlerWindow {
protected:
    HandlerWindow()
    {
        // The rows must be stored before the viewer opens, because its sensor lists are not
        // extended by a later refresh. The tests read the panels and the counter without a further
        // wait, so they rely on the first load having ended when the constructor returns.
        db.exec(testing::standardInstallation());
        viewer = std::make_unique<Viewer>(db.viewerSettings());
        viewer->show();
    }
    TForm1 &form() { return viewer->form; }
    // A running total that includes the statements of opening the window, so tests compare
    // differences and not the value itself.
    long long statements() const { return viewer->dm.statementCount(); }

    // The order of the members matters: they are destroyed in reverse, so the viewer goes first,
    // while the database it was opened on and the error log still exist.
    testdb::Scratch db;
    ErrorLog errors;
    std::unique_ptr<Viewer> viewer;
};

// Button 0 is X and button 1 is Y. An index out of range gives a null pointer, because value()
// returns a default for it.
QRadioButton *radio(TForm1 &f, int item)
{
    return f.XYRadioGroup->findChildren<QRadioButton *>().value(item);
}

// A click on the check box's square, where a user clicks.
void clickCheckBox(QCheckBox *box)
{
    // Without a position QTest clicks the widget's centre, which in a box stretched wider than its
    // text can miss the part that reacts. The style computes the square from the option, so the
    // option needs the widget's rectangle and state first.
    QStyleOptionButton option;
    option.initFrom(box);
    const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, indicator.center());
}

// One action with the complete state expected after it; whatever the action should leave alone
// holds its standard value. The action receives the form as an argument because the cases are
// built before any window exists. The name becomes part of the test's name, so it must be unique
// and hold only letters, digits and underscores.
struct HandlerCase {
    const char *name;
    std::function<void(TForm1 &)> act; // what the user does to the widget
    QString panel0;
    QString hint;
    QString title;
    QString summary;
    std::optional<double> firstAutomaticValue; // nothing: no automatic point
};
// Cases print as their name, in test output and test names alike.
void PrintTo(const HandlerCase &c, std::ostream *os)
{
    *os << c.name;
}

class HandlerTest : public HandlerWindow, public ::testing::TestWithParam<HandlerCase> {};

TEST_P(HandlerTest, ReloadsExactlyOnceAndTouchesOnlyItsOwnTexts)
{
    const HandlerCase &c = GetParam();
    // Fixes the starting point, so that an unchanged text later means the action left it alone.
    ASSERT_EQ(form().statusPanelText(0), kStandardPanel0);
    ASSERT_EQ(form().shiftHint(), kTenths);
    const long long before = statements();

    c.act(form());
    testing::waitForLoad(form());

    // An exact count catches both faults: no reload gives 0, a doubled one gives 4.
    EXPECT_EQ(statements() - before, kStatementsPerReload);
    EXPECT_EQ(form().statusPanelText(0), c.panel0);
    EXPECT_EQ(form().shiftHint(), c.hint);
    EXPECT_EQ(form().chartTitleText(), c.title);
    EXPECT_EQ(form().statusPanelText(1), c.summary);
    const QVector<double> automatic = testing::valuesOf(form().AutoSeries);
    // The emptiness check has to stop the test, as first() on an empty vector is undefined.
    if (c.firstAutomaticValue) {
        ASSERT_FALSE(automatic.isEmpty());
        EXPECT_DOUBLE_EQ(automatic.first(), *c.firstAutomaticValue);
    } else {
        EXPECT_TRUE(automatic.isEmpty());
    }
    EXPECT_TRUE(errors.messages().isEmpty()) << errors.messages().join('\n').toStdString();
}

const QString kTitleX = testing::kStandardTitleBase + QStringLiteral(" / координата X");

INSTANTIATE_TEST_SUITE_P(
    Handlers, HandlerTest,
    ::testing::Values(
        HandlerCase{"ManualSensorList", [](TForm1 &f) { QTest::keyClick(f.ManualSensComboBox, Qt::Key_Down); },
                    QStringLiteral("ID ручной: 15, ID ВЕЛТ: 34"), kTenths,
                    QStringLiteral("Секция 2: ОТ-2 - Секция 1: ВТ-1 / координата X"),
                    QStringLiteral("Ручной: 01.04.2021 - 01.04.2021 (1 точек),   ВЕЛТ: 02.03.2021 - 20.03.2021 (5 точек)"),
                    0.12345},
        HandlerCase{"AutomaticSensorList", [](TForm1 &f) { QTest::keyClick(f.AutoSensComboBox, Qt::Key_Down); },
                    QStringLiteral("ID ручной: 12, ID ВЕЛТ: 36"), kTenths,
                    QStringLiteral("Секция 1: ОТ-1 - Секция 2: ВТ-2 / координата X"),
                    QStringLiteral("Ручной: 01.03.2021 - 10.03.2021 (3 точек),   ВЕЛТ:  -  (0 точек)"), std::nullopt},
        HandlerCase{"FirstDay", [](TForm1 &f) { f.DateEditFrom->setDate(QDate(2021, 3, 5)); }, kStandardPanel0,
                    kTenths, kTitleX,
                    QStringLiteral("Ручной: 05.03.2021 - 10.03.2021 (2 точек),   ВЕЛТ: 09.03.2021 - 20.03.2021 (3 точек)"),
                    -0.33333},
        HandlerCase{"FirstDayStepped", [](TForm1 &f) { QTest::keyClick(f.DateEditFrom, Qt::Key_Up); },
                    kStandardPanel0, kTenths, kTitleX, testing::kStandardSummary, 0.12345},
        HandlerCase{"LastDay", [](TForm1 &f) { f.DateEditTo->setDate(QDate(2021, 3, 5)); }, kStandardPanel0, kTenths,
                    kTitleX,
                    QStringLiteral("Ручной: 01.03.2021 - 05.03.2021 (2 точек),   ВЕЛТ: 02.03.2021 - 04.03.2021 (2 точек)"),
                    0.12345},
        HandlerCase{"CoordinateY", [](TForm1 &f) { QTest::mouseClick(radio(f, 1), Qt::LeftButton); },
                    kStandardPanel0, kTenths, testing::kStandardTitleBase + QStringLiteral(" / координата Y"),
                    testing::kStandardSummary, -0.54321},
        HandlerCase{"AbsoluteValues", [](TForm1 &f) { clickCheckBox(f.RawDataCheckBox); }, kStandardPanel0, kTenths,
                    testing::kStandardTitleBase + QStringLiteral(" / координата MX"), testing::kStandardSummary,
                    100.12345},
        HandlerCase{"ShiftStep", [](TForm1 &f) { QTest::keyClick(f.AutoShiftSpinEdit, Qt::Key_Up); },
                    kStandardPanel0, kTenths, kTitleX, testing::kStandardSummary, 0.12345 + 0.1},
        HandlerCase{"Scale", [](TForm1 &f) { QTest::keyClick(f.ScaleComboBox, Qt::Key_Down); }, kStandardPanel0,
                    kHundredths, kTitleX, testing::kStandardSummary, 0.12345},
        HandlerCase{"Refresh", [](TForm1 &f) { QTest::mouseClick(f.RefreshButton, Qt::LeftButton); },
                    kStandardPanel0, kTenths, kTitleX, testing::kStandardSummary, 0.12345}),
    [](const auto &info) { return std::string(info.param.name); });

class HandlerDetailTest : public HandlerWindow, public ::testing::Test {};

// A checked radio button still emits clicked() when clicked again, so the absence of a reload has
// to be tested and not assumed.
TEST_F(HandlerDetailTest, ClickingTheCoordinateAlreadyChosenDoesNotReload)
{
    const long long before = statements();
    QTest::mouseClick(radio(form(), 0), Qt::LeftButton);
    // Asked before the wait, since after it the answer would be no even if a reload had run.
    EXPECT_FALSE(form().isLoading());
    testing::waitForLoad(form());
    EXPECT_EQ(statements(), before);
    EXPECT_EQ(form().xyItemIndex(), 0);

    QTest::mouseClick(radio(form(), 1), Qt::LeftButton);
    testing::waitForLoad(form());
    QTest::mouseClick(radio(form(), 1), Qt::LeftButton);
    EXPECT_FALSE(form().isLoading());
    testing::waitForLoad(form());
    // The count was noted before all the clicks, so two statements in total mean that the first
    // click on Y reloaded and the second did not.
    EXPECT_EQ(statements() - before, kStatementsPerReload);
    EXPECT_EQ(form().xyItemIndex(), 1);
}

// Another window selects a pair through selectPair alone: one reload for
// both lists and the coordinate, what it leaves unset stays as it is, and a
// sensor missing from the lists changes nothing.
TEST_F(HandlerDetailTest, SelectPairReloadsOnceAndRefusesASensorNotInTheLists)
{
    // Y is chosen first because it differs from the initial X: a selection that leaves the
    // coordinate unset must still show index 1 afterwards.
    QTest::mouseClick(radio(form(), 1), Qt::LeftButton);
    testing::waitForLoad(form());
    long long before = statements();

    TForm1::PairSelection pick;
    pick.manual = 15;
    pick.automatic = 36;
    form().selectPair(pick);
    testing::waitForLoad(form());
    EXPECT_EQ(statements() - before, kStatementsPerReload);
    EXPECT_EQ(selectedId(form().ManualSensComboBox), 15);
    EXPECT_EQ(selectedId(form().AutoSensComboBox), 36);
    EXPECT_EQ(form().xyItemIndex(), 1);
    EXPECT_EQ(form().statusPanelText(0), QStringLiteral("ID ручной: 15, ID ВЕЛТ: 36"));
    EXPECT_FALSE(form().DifferenceAction->isChecked());

    // The same two sensors again, so only the coordinate calls for a reload; showing the
    // difference must add no statements of its own.
    pick.coordinate = 0;
    pick.showDifference = true;
    before = statements();
    form().selectPair(pick);
    testing::waitForLoad(form());
    EXPECT_EQ(statements() - before, kStatementsPerReload) << "only the coordinate changed";
    EXPECT_EQ(form().xyItemIndex(), 0);
    EXPECT_TRUE(form().DifferenceAction->isChecked());

    TForm1::PairSelection unknown = pick;
    unknown.automatic = 99;
    unknown.automaticName = QStringLiteral("Секция 9: ВТ-9");
    before = statements();
    // Caught by hand because the message is checked too; the name given in the selection appears
    // in it.
    try {
        form().selectPair(unknown);
        ADD_FAILURE() << "a sensor not in the list was selected";
    } catch (const std::runtime_error &e) {
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  QStringLiteral("Датчика «Секция 9: ВТ-9» нет в списке главного окна: обновите списки (F5)"));
    }
    // No wait here: the refusal must come before any reload is started, and both lists keep the
    // pair chosen earlier.
    EXPECT_FALSE(form().isLoading());
    EXPECT_EQ(statements(), before);
    EXPECT_EQ(selectedId(form().ManualSensComboBox), 15);
    EXPECT_EQ(selectedId(form().AutoSensComboBox), 36);
}

TEST_F(HandlerDetailTest, RefreshShowsReadingsStoredSinceTheLastLoadButNoNewSensor)
{
    // One new reading for each sensor of the pair on show, and one new manual sensor that no list
    // should gain.
    db.exec("INSERT INTO bobanchordata (sensor, `date`, x, y, mx, my) VALUES "
            "(12, '2021-03-12 07:00:00', 1.7, 0.8, 101.7, 50.8), "
            "(34, '2021-03-25 01:02:03', 0.11111, 0.22222, 100.11111, 50.22222);"
            "INSERT INTO sensors (id, name, element, sensortype) VALUES (13, 'ОТ-0', 1, 31);");
    // Storing rows changes nothing on the chart until the button is clicked; then three manual
    // points become four and five automatic ones become six.
    ASSERT_EQ(form().ManualSeries->dataCount(), 3);

    QTest::mouseClick(form().RefreshButton, Qt::LeftButton);
    testing::waitForLoad(form());

    EXPECT_EQ(form().statusPanelText(1),
              QStringLiteral("Ручной: 01.03.2021 - 12.03.2021 (4 точек),   ВЕЛТ: 02.03.2021 - 25.03.2021 (6 точек)"));
    EXPECT_EQ(testing::valuesOf(form().ManualSeries).last(), 1.7);
    EXPECT_EQ(testing::keysOf(form().AutoSeries).last(), testing::days(2021, 3, 25, 1, 2, 3));
    EXPECT_EQ(form().ManualSensComboBox->count(), 2);
    EXPECT_EQ(form().statusPanelText(0), kStandardPanel0);
}

TEST_F(HandlerDetailTest, EveryChangeGivenTimeToEndReloadsOnce)
{
    const long long before = statements();
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(form().AutoShiftSpinEdit, Qt::Key_Up);
        // Waiting inside the loop lets each reload end before the next key press, which is what
        // makes the count exactly 3 × 2 = 6.
        testing::waitForLoad(form());
    }
    EXPECT_EQ(statements() - before, 3 * kStatementsPerReload);
    // The steps add up on the stored value: 0.12345 + 0.3 = 0.42345.
    EXPECT_DOUBLE_EQ(testing::valuesOf(form().AutoSeries).first(), 0.12345 + 3 * 0.1);
}

} // namespace
} // namespace app

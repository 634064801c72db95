#include "AppTestSupport.h"
#include "TestDb.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <ostream>
#include <memory>
#include <qcustomplot.h>
#include <utility>

namespace app {
namespace {

using testing::ErrorLog;
using testing::Viewer;

const QString kTenthsHint = QStringLiteral("Сдвиг в десятых долях мм");

QVector<std::pair<QString, int>> entries(const QComboBox *list)
{
    QVector<std::pair<QString, int>> out;
    for (int i = 0; i < list->count(); ++i)
        out.push_back({list->itemText(i), list->itemData(i).toInt()});
    return out;
}

// ---------------------------------------------------------------- first show

struct FirstShowCase {
    const char *name;
    std::string (*installation)();
    QVector<std::pair<QString, int>> manualEntries;
    QVector<std::pair<QString, int>> automaticEntries;
    QString panel0;
    QString title;
    QString panel1;
    long long statements; // two catalogue statements and one per loaded series
};
// Cases print as their name, in test output and test names alike.
void PrintTo(const FirstShowCase &c, std::ostream *os)
{
    *os << c.name;
}

std::string nothingInstalled()
{
    return "INSERT INTO elements (id, name) VALUES (1, 'Секция 1');";
}

// Ids at both ends of the positive range, each with one reading.
std::string extremeIds()
{
    return "INSERT INTO elements (id, name) VALUES (1, 'Секция 1');"
           "INSERT INTO sensors (id, name, element, sensortype) VALUES (2147483647, 'ОТ-1', 1, 31), (1, 'ВТ-1', 1, 203);"
           "INSERT INTO bobanchordata (sensor, `date`, x, y) VALUES (2147483647, '2021-03-01 10:00:00', 1.2, 0.5),"
           " (1, '2021-03-02 11:00:00', 0.12345, 0.54321);";
}

// A missing element or sensor name reads as empty text.
std::string missingNames()
{
    return "INSERT INTO elements (id, name) VALUES (1, NULL), (2, 'Б');"
           "INSERT INTO sensors (id, name, element, sensortype) VALUES (20, 'А', 1, 31), (21, NULL, 2, 31),"
           " (30, 'Д', 2, 203);";
}

class FirstShowTest : public ::testing::TestWithParam<FirstShowCase> {
protected:
    testdb::Scratch db;
    ErrorLog errors;
};

TEST_P(FirstShowTest, FillsBothListsSelectsTheFirstEntriesAndLoadsThem)
{
    const FirstShowCase &c = GetParam();
    db.exec(c.installation());
    Viewer viewer(db.viewerSettings());
    viewer.show();
    const TForm1 &f = viewer.form;

    EXPECT_TRUE(errors.messages().isEmpty()) << errors.messages().join('\n').toStdString();
    EXPECT_EQ(entries(f.ManualSensComboBox), c.manualEntries);
    EXPECT_EQ(entries(f.AutoSensComboBox), c.automaticEntries);
    EXPECT_EQ(f.ManualSensComboBox->currentIndex(), c.manualEntries.isEmpty() ? -1 : 0);
    EXPECT_EQ(f.AutoSensComboBox->currentIndex(), c.automaticEntries.isEmpty() ? -1 : 0);
    EXPECT_EQ(f.statusPanelText(0), c.panel0);
    EXPECT_EQ(f.chartTitleText(), c.title);
    EXPECT_EQ(f.statusPanelText(1), c.panel1);
    EXPECT_EQ(f.shiftHint(), kTenthsHint);
    EXPECT_EQ(viewer.dm.statementCount(), c.statements);
    EXPECT_EQ(viewer.dm.connectCount(), 1);
    if (c.manualEntries.isEmpty()) {
        EXPECT_TRUE(f.ManualSeries->data()->isEmpty());
    }
    if (c.automaticEntries.isEmpty()) {
        EXPECT_TRUE(f.AutoSeries->data()->isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Installations, FirstShowTest,
    ::testing::Values(
        FirstShowCase{"Standard", testing::standardInstallation,
                      // other kind codes and sensors of no existing element never show
                      {{QStringLiteral("Секция 1: ОТ-1"), 12}, {QStringLiteral("Секция 2: ОТ-2"), 15}},
                      {{QStringLiteral("Секция 1: ВТ-1"), 34}, {QStringLiteral("Секция 2: ВТ-2"), 36}},
                      QStringLiteral("ID ручной: 12, ID ВЕЛТ: 34"),
                      testing::kStandardTitleBase + QStringLiteral(" / координата X"), testing::kStandardSummary, 4},
        FirstShowCase{"AutomaticOnly", testing::automaticOnlyInstallation, {},
                      {{QStringLiteral("Секция 1: ВТ-1"), 34}}, QStringLiteral("ID ВЕЛТ: 34"),
                      QStringLiteral("Секция 1: ВТ-1 / координата X"),
                      QStringLiteral("ВЕЛТ: 02.03.2021 - 20.03.2021 (5 точек)"), 3},
        FirstShowCase{"ManualOnly", testing::manualOnlyInstallation, {{QStringLiteral("Секция 1: ОТ-1"), 12}}, {},
                      QStringLiteral("ID ручной: 12"), QStringLiteral("Секция 1: ОТ-1 / координата X"),
                      QStringLiteral("Ручной: 01.03.2021 - 10.03.2021 (3 точек)"), 3},
        FirstShowCase{"NoSensors", nothingInstalled, {}, {}, QString(), QString(), QString(), 2},
        FirstShowCase{"ExtremeIds", extremeIds, {{QStringLiteral("Секция 1: ОТ-1"), 2147483647}},
                      {{QStringLiteral("Секция 1: ВТ-1"), 1}}, QStringLiteral("ID ручной: 2147483647, ID ВЕЛТ: 1"),
                      testing::kStandardTitleBase + QStringLiteral(" / координата X"),
                      QStringLiteral("Ручной: 01.03.2021 - 01.03.2021 (1 точек),   ВЕЛТ: 02.03.2021 - 02.03.2021 (1 точек)"),
                      4},
        FirstShowCase{"MissingNames", missingNames, {{QStringLiteral(": А"), 20}, {QStringLiteral("Б: "), 21}},
                      {{QStringLiteral("Б: Д"), 30}}, QStringLiteral("ID ручной: 20, ID ВЕЛТ: 30"),
                      QStringLiteral(": А - Б: Д / координата X"),
                      QStringLiteral("Ручной:  -  (0 точек),   ВЕЛТ:  -  (0 точек)"), 4}),
    [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- failures at first show

TEST(FirstShowFailure, MissingDatabaseNameIsReportedOnceAndLeavesBothListsEmpty)
{
    ErrorLog errors;
    data::ConnectionSettings settings;
    settings.server = "127.0.0.1";
    settings.user = "someone";
    Viewer viewer(settings);
    viewer.show();

    EXPECT_EQ(errors.messages(), QStringList{QStringLiteral("Database connect string (DatabaseName) not filled in!")});
    EXPECT_EQ(viewer.form.ManualSensComboBox->count(), 0);
    EXPECT_EQ(viewer.form.AutoSensComboBox->count(), 0);
    EXPECT_EQ(viewer.form.statusPanelText(0), QString());
    EXPECT_EQ(viewer.form.chartTitleText(), QString());
    // the tooltip is set before the lists are asked for
    EXPECT_EQ(viewer.form.shiftHint(), kTenthsHint);
    EXPECT_EQ(viewer.dm.connectCount(), 0);
}

struct ManualListFailure {
    const char *name;
    const char *sql;
    bool automaticListLoadable; // the automatic statement alone would succeed
};
// Cases print as their name, in test output and test names alike.
void PrintTo(const ManualListFailure &c, std::ostream *os)
{
    *os << c.name;
}

class ManualListFailureTest : public ::testing::TestWithParam<ManualListFailure> {
protected:
    testdb::Scratch db;
    ErrorLog errors;
};

TEST_P(ManualListFailureTest, LeavesTheAutomaticListUnloaded)
{
    db.exec(testing::standardInstallation());
    db.exec(GetParam().sql);
    Viewer viewer(db.viewerSettings());
    viewer.show();
    TForm1 &f = viewer.form;

    ASSERT_EQ(errors.messages().size(), 1);
    EXPECT_EQ(f.ManualSensComboBox->count(), 0);
    EXPECT_EQ(f.AutoSensComboBox->count(), 0);
    EXPECT_EQ(f.statusPanelText(0), QString());
    EXPECT_EQ(f.chartTitleText(), QString());
    EXPECT_TRUE(f.AutoSeries->data()->isEmpty());

    if (GetParam().automaticListLoadable) {
        // the automatic list stayed empty because the show stopped, not because it failed too
        f.LoadAutoSensors();
        EXPECT_EQ(f.AutoSensComboBox->count(), 2);
        EXPECT_EQ(errors.messages().size(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, ManualListFailureTest,
    ::testing::Values(
        ManualListFailure{"SensorsTableDropped", "DROP TABLE sensors;", false},
        ManualListFailure{"ManualNamesUnreadable",
                          "RENAME TABLE sensors TO sensor_rows;\n"
                          "CREATE FUNCTION sensor_name(kind INT, name VARCHAR(255)) RETURNS VARCHAR(255) "
                          "DETERMINISTIC BEGIN IF kind = 31 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = "
                          "'manual sensor names are unreadable'; END IF; RETURN name; END;\n"
                          "CREATE VIEW sensors AS SELECT id, sensor_name(sensortype, name) AS name, element, "
                          "sensortype, x0, y0 FROM sensor_rows;",
                          true}),
    [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- formats and dates

enum class LocaleSwitch { Never, BeforeCreation, AfterShow };

class DateRangeTest : public ::testing::TestWithParam<LocaleSwitch> {
protected:
    testdb::Scratch db;
    ErrorLog errors;
};

// Tells every widget that the regional settings changed, as the system does.
void announceLocaleChange()
{
    const auto widgets = QApplication::allWidgets();
    for (QWidget *w : widgets) {
        QEvent e(QEvent::LocaleChange);
        QApplication::sendEvent(w, &e);
    }
    testing::settle();
}

TEST_P(DateRangeTest, StartsAtFirstOfJanuary1980AndTodayShownAsDayMonthYear)
{
    db.exec(testing::standardInstallation());
    std::unique_ptr<testing::RussianLocale> russian;
    if (GetParam() == LocaleSwitch::BeforeCreation)
        russian = std::make_unique<testing::RussianLocale>();
    Viewer viewer(db.viewerSettings());
    viewer.show();
    if (GetParam() == LocaleSwitch::AfterShow) {
        russian = std::make_unique<testing::RussianLocale>();
        announceLocaleChange();
    }
    if (russian) {
        ASSERT_TRUE(russian->ok()) << "the ru_RU.UTF-8 locale is not installed";
    }

    TForm1 &f = viewer.form;
    EXPECT_EQ(f.DateEditFrom->text(), QStringLiteral("01.01.1980"));
    EXPECT_EQ(f.DateEditFrom->date(), QDate(1980, 1, 1));
    const QDate today = QDate::currentDate();
    EXPECT_EQ(f.DateEditTo->text(), QStringLiteral("%1.%2.%3")
                                        .arg(today.day(), 2, 10, QLatin1Char('0'))
                                        .arg(today.month(), 2, 10, QLatin1Char('0'))
                                        .arg(today.year()));
    EXPECT_EQ(f.DateEditTo->date(), today);
    // dates sent to the server and dates shown read the same whatever the locale
    QTest::mouseClick(f.RefreshButton, Qt::LeftButton);
    EXPECT_EQ(f.statusPanelText(1), testing::kStandardSummary);
    EXPECT_TRUE(errors.messages().isEmpty()) << errors.messages().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Locales, DateRangeTest,
                         ::testing::Values(LocaleSwitch::Never, LocaleSwitch::BeforeCreation, LocaleSwitch::AfterShow),
                         [](const auto &info) {
                             switch (info.param) {
                             case LocaleSwitch::Never:
                                 return "Never";
                             case LocaleSwitch::BeforeCreation:
                                 return "RussianBeforeCreation";
                             case LocaleSwitch::AfterShow:
                                 return "RussianAfterShow";
                             }
                             return "";
                         });

} // namespace
} // namespace app

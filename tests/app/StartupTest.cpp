#include "AppTestSupport.h"
#include "ChildProcess.h"
#include "ErrorDisplay.h"
#include "TestDb.h"
#include "ToolkitSetup.h"
#include "Dialogs.h"

#include <QAbstractButton>
#include <QCalendarWidget>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QTableView>
#include <QTreeView>
#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QDirIterator>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>
#include <clocale>
#include <functional>
#include <map>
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

// Names with a line break and an unclosed right-to-left override.
std::string hostileNames()
{
    return "INSERT INTO elements (id, name) VALUES (1, 'Секция\n1'), (2, 'Б');"
           "INSERT INTO sensors (id, name, element, sensortype) VALUES (20, 'ОТ-\u202E1', 1, 31),"
           " (30, 'ВТ-1', 2, 203);";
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
                      QStringLiteral("Ручной:  -  (0 точек),   ВЕЛТ:  -  (0 точек)"), 4},
        // each list entry on one line, the override kept inside the isolate of
        // the sensor's own name; the title isolates the entry once more
        FirstShowCase{"HostileNames", hostileNames,
                      {{QStringLiteral("Секция 1: \u2068ОТ-\u202E1\u2069"), 20}}, {{QStringLiteral("Б: ВТ-1"), 30}},
                      QStringLiteral("ID ручной: 20, ID ВЕЛТ: 30"),
                      QStringLiteral("\u2068Секция 1: \u2068ОТ-\u202E1\u2069\u2069 - Б: ВТ-1 / координата X"),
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

// A settings file that cannot be read reaches the error box with its name
// and reason, in place of the missing database name it would otherwise seem
// to lack; the window goes on with empty lists.
TEST(FirstShowFailure, SettingsFileThatCannotBeReadIsNamedInTheErrorBox)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("dbconn.ini"));
    ASSERT_TRUE(QDir().mkdir(path)); // a folder where the file should be
    ErrorLog errors;
    Viewer viewer(data::readConnectionSettings(path));
    viewer.show();

    EXPECT_EQ(errors.messages(),
              QStringList{QStringLiteral("Не удалось прочитать файл настроек «%1»: это папка, а не файл").arg(path)});
    EXPECT_EQ(viewer.form.ManualSensComboBox->count(), 0);
    EXPECT_EQ(viewer.form.AutoSensComboBox->count(), 0);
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
        testing::waitForLoad(f);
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

// The locale the system has when the viewer starts, or switches to while it runs.
struct LocaleCase {
    const char *name;
    const char *locale; // nullptr: the test machine's own
    bool afterShow;     // switched while the window is shown instead of before it is made
};
// Cases print as their name, in test output and test names alike.
void PrintTo(const LocaleCase &c, std::ostream *os)
{
    *os << c.name;
}

// Makes `name` the locale of the C library (when it is installed) and Qt's
// default, as a system set to that language gives it, and puts both back at the end.
class SystemLocale {
public:
    explicit SystemLocale(const char *name) : m_savedC(std::setlocale(LC_ALL, nullptr)), m_savedQt(QLocale())
    {
        std::setlocale(LC_ALL, (std::string(name) + ".UTF-8").c_str());
        QLocale::setDefault(QLocale(QString::fromLatin1(name)));
    }
    ~SystemLocale()
    {
        std::setlocale(LC_ALL, m_savedC.c_str());
        QLocale::setDefault(m_savedQt);
    }
    SystemLocale(const SystemLocale &) = delete;
    SystemLocale &operator=(const SystemLocale &) = delete;

private:
    std::string m_savedC;
    QLocale m_savedQt;
};

class DateRangeTest : public ::testing::TestWithParam<LocaleCase> {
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
    const LocaleCase &c = GetParam();
    db.exec(testing::standardInstallation());
    std::unique_ptr<testing::RussianLocale> russian;
    std::unique_ptr<SystemLocale> other;
    auto switchLocale = [&] {
        if (!c.locale)
            return;
        if (std::string(c.locale) == "ru_RU")
            russian = std::make_unique<testing::RussianLocale>();
        else
            other = std::make_unique<SystemLocale>(c.locale);
        // the locale gives other digits or another decimal point than the fixed formats
        const QLocale system;
        EXPECT_TRUE(system.toString(5) != QStringLiteral("5") || system.decimalPoint() != QStringLiteral("."))
            << c.name;
    };
    if (!c.afterShow)
        switchLocale();
    Viewer viewer(db.viewerSettings());
    viewer.show();
    if (c.afterShow) {
        switchLocale();
        announceLocaleChange();
    }
    if (russian) {
        ASSERT_TRUE(russian->ok()) << "the ru_RU.UTF-8 locale is not installed";
    }

    TForm1 &f = viewer.form;
    EXPECT_EQ(f.DateEditFrom->text(), QStringLiteral("01.01.1980"));
    EXPECT_EQ(f.DateEditFrom->date(), QDate(1980, 1, 1));
    const QDate today = QDate::currentDate();
    const QString todayText = QStringLiteral("%1.%2.%3")
                                  .arg(today.day(), 2, 10, QLatin1Char('0'))
                                  .arg(today.month(), 2, 10, QLatin1Char('0'))
                                  .arg(today.year());
    EXPECT_EQ(f.DateEditTo->text(), todayText);
    EXPECT_EQ(f.DateEditTo->date(), today);
    // every control that shows a number shows Latin digits
    f.AutoShiftSpinEdit->setValue(-25);
    EXPECT_EQ(f.AutoShiftSpinEdit->text(), QStringLiteral("-25"));
    EXPECT_EQ(f.AutoShiftSpinEdit->locale().toString(1234567), QStringLiteral("1234567"));
    f.AutoShiftSpinEdit->setValue(0);
    EXPECT_EQ(f.AutoShiftSpinEdit->text(), QStringLiteral("0"));
    EXPECT_EQ(f.DateEditFrom->locale().toString(QDate(2021, 3, 9), QStringLiteral("dd.MM.yyyy")),
              QStringLiteral("09.03.2021"));
    EXPECT_EQ(f.ScaleComboBox->itemText(0), QStringLiteral("0.1"));
    EXPECT_EQ(f.ScaleComboBox->itemText(1), QStringLiteral("0.01"));
    // a date in the fixed form reads back in it
    EXPECT_EQ(f.DateEditFrom->locale().toDate(QStringLiteral("02.03.2021"), QStringLiteral("dd.MM.yyyy")),
              QDate(2021, 3, 2));
    // dates sent to the server and dates shown read the same whatever the locale
    QTest::mouseClick(f.RefreshButton, Qt::LeftButton);
    testing::waitForLoad(f);
    EXPECT_EQ(f.statusPanelText(1), testing::kStandardSummary);
    EXPECT_EQ(f.statusPanelText(0), QStringLiteral("ID ручной: 12, ID ВЕЛТ: 34"));
    EXPECT_TRUE(errors.messages().isEmpty()) << errors.messages().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Locales, DateRangeTest,
                         ::testing::Values(LocaleCase{"Never", nullptr, false},
                                           LocaleCase{"RussianBeforeCreation", "ru_RU", false},
                                           LocaleCase{"RussianAfterShow", "ru_RU", true},
                                           LocaleCase{"ArabicEgyptBeforeCreation", "ar_EG", false},
                                           LocaleCase{"PersianBeforeCreation", "fa_IR", false},
                                           LocaleCase{"ArabicEgyptAfterShow", "ar_EG", true}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- error box

// Runs `inspect` on the error box once it is open, then closes it with its Ok button.
void showErrorBox(const QString &message, const std::function<void(QMessageBox *)> &inspect)
{
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        seen = true;
        inspect(box);
        box->button(QMessageBox::Ok)->click();
    });
    ErrorDisplay::show(message);
    EXPECT_TRUE(seen);
}

TEST(ErrorBox, ShowsServerTextLiterallyNeverAsMarkup)
{
    ErrorLog restoresTheTestSinkAfterwards;
    ErrorDisplay::setSink({});
    const QString message = QStringLiteral("<h1>Big</h1><img src=\"/some/local/file.png\">"
                                           "<a href=\"https://example.invalid\">re-enter password</a>");
    showErrorBox(message, [&](QMessageBox *box) {
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        EXPECT_EQ(box->text(), message);
        // the label the user reads shows the tags themselves
        const auto labels = box->findChildren<QLabel *>();
        bool literal = false;
        for (const QLabel *label : labels) {
            if (label->text() == message) {
                EXPECT_EQ(label->textFormat(), Qt::PlainText);
                literal = true;
            }
        }
        EXPECT_TRUE(literal);
    });
}

TEST(ErrorBox, ShortTextsStayAsTheyAreLongOnesRunOnAndEndInAnEllipsis)
{
    const struct {
        const char *name;
        QString message;
        int lines;
        int characters;
        QString shown;
    } cases[] = {
        {"one line", "Нет связи", 3, 100, "Нет связи"},
        {"as many lines as allowed", "а\nб\nв", 3, 100, "а\nб\nв"},
        {"one line too many", "а\nб\nв\nг", 3, 100, "а\nб\nв г"},
        {"every kind of break", QString::fromUtf16(u"а\r\nб\rв\x2028г\x2029д\nе"), 3, 100, "а\nб\nв г д е"},
        {"six hundred breaks", "x" + QString(600, u'\n') + "y", 2, 1000, "x\n" + QString(599, u' ') + "y"},
        {"too long", QString(30, u'ж'), 3, 10, QString(9, u'ж') + "…"},
        {"no lines at all asked for", "а\nб", 0, 100, "а б"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(boxText(c.message, c.lines, c.characters), c.shown);
    }
}

// A server text of hundreds of lines makes no box taller than the screen:
// the box and its buttons stay on the screen, and the whole text is kept
// under the details.
TEST(ErrorBox, NeverTallerThanTheScreen)
{
    ErrorLog restoresTheTestSinkAfterwards;
    ErrorDisplay::setSink({});
    const struct {
        const char *name;
        QString message;
    } cases[] = {
        {"600 line breaks", "Ошибка сервера:" + QString(600, u'\n') + "конец"},
        {"600 lines of text", QStringLiteral("строка сообщения сервера\n").repeated(600)},
        {"one line of 100000 characters", QString(100000, u'ж')},
        {"long words between breaks", (QString(300, u'ж') + "\n").repeated(200)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        showErrorBox(c.message, [&](QMessageBox *box) {
            const QRect screen = box->screen()->availableGeometry();
            EXPECT_LE(box->frameGeometry().height(), screen.height());
            EXPECT_LE(box->height(), screen.height());
            for (QAbstractButton *button : box->buttons()) {
                const QRect onScreen(button->mapToGlobal(QPoint(0, 0)), button->size());
                EXPECT_TRUE(screen.contains(onScreen)) << button->text().toStdString();
            }
            EXPECT_EQ(box->detailedText(), c.message);
        });
    }
}

// Every way of closing the error box but its Abort button continues as Ok:
// Esc too, which is also the key that cancels a load and may be meant for it.
TEST(ErrorBox, OnlyItsAbortButtonEndsTheProgram)
{
    const struct {
        const char *name;
        std::function<void(QMessageBox *)> close;
        QMessageBox::StandardButton result;
    } cases[] = {
        {"Esc", [](QMessageBox *box) { QTest::keyClick(box, Qt::Key_Escape); }, QMessageBox::Ok},
        {"Enter", [](QMessageBox *box) { QTest::keyClick(box, Qt::Key_Return); }, QMessageBox::Ok},
        {"the window's close button", [](QMessageBox *box) { box->close(); }, QMessageBox::Ok},
        {"the Ok button", [](QMessageBox *box) { box->button(QMessageBox::Ok)->click(); }, QMessageBox::Ok},
        {"the Abort button", [](QMessageBox *box) { box->button(QMessageBox::Abort)->click(); }, QMessageBox::Abort},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<QMessageBox> box =
            errorBox(QStringLiteral("Не удалось подключиться к серверу базы данных: нет ответа"), nullptr);
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Ok));
        EXPECT_EQ(box->escapeButton(), box->button(QMessageBox::Ok));
        QTimer::singleShot(0, box.get(), [&] { c.close(box.get()); });
        EXPECT_EQ(box->exec(), c.result);
        EXPECT_EQ(box->clickedButton(), box->button(c.result));
    }
}

// The whole way, without a sink: Esc on the box that ErrorDisplay::show
// opens returns to the caller and the program goes on. Run in a child, so
// that a box that ends the program ends only the child.
TEST(ErrorBox, EscOnTheShownBoxReturnsToTheProgram)
{
    const QString outcome = testsupport::runInChild(
        [] {
            ::alarm(20);
            return true;
        },
        [] {
            ErrorDisplay::setSink({});
            QString seen;
            QTimer::singleShot(0, [&seen] {
                if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                    seen = box->text();
                    QTest::keyClick(box, Qt::Key_Escape);
                }
            });
            ErrorDisplay::show(QStringLiteral("Ошибка при загрузке"));
            return QStringLiteral("returned after a box with \"%1\"").arg(seen);
        });
    EXPECT_EQ(outcome.toStdString(), "returned after a box with \"Ошибка при загрузке\"");
}

TEST(ToolkitTranslation, RussianSystemGetsRussianButtonsInTheErrorBox)
{
    ErrorLog restoresTheTestSinkAfterwards;
    ErrorDisplay::setSink({});
    testing::RussianLocale russian;
    ASSERT_TRUE(russian.ok()) << "the ru_RU.UTF-8 locale is not installed";
    std::unique_ptr<QTranslator> translation(installToolkitTranslation(QLocale(QLocale::Russian, QLocale::Russia)));
    ASSERT_NE(translation, nullptr) << "qtbase_ru.qm not found (package qt6-translations-l10n)";
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);
    showErrorBox(QStringLiteral("Ошибка"), [](QMessageBox *box) {
        EXPECT_EQ(box->button(QMessageBox::Abort)->text(), QStringLiteral("Прервать"));
        EXPECT_EQ(box->button(QMessageBox::Ok)->text().remove(u'&'), QStringLiteral("OK"));
    });
    translation.reset();
    showErrorBox(QStringLiteral("Error"), [](QMessageBox *box) {
        EXPECT_EQ(box->button(QMessageBox::Abort)->text().remove(u'&'), QStringLiteral("Abort"));
    });
}

// The program has one language: the toolkit's texts are Russian on a system
// set to English (or to C.UTF-8, as many managed machines are), and the
// number and date formats stay the program's own.
TEST(ToolkitTranslation, NonRussianSystemStillGetsRussianDialogsAndButtons)
{
    ErrorLog restoresTheTestSinkAfterwards;
    ErrorDisplay::setSink({});
    SystemLocale english("en_US");
    ASSERT_NE(QLocale::system().language(), QLocale::Russian)
        << "run this test under an English or C locale (LANG=en_US.UTF-8 or C.UTF-8)";
    const QLocale formatsBefore;
    std::unique_ptr<QTranslator> translation(installToolkitTranslation());
    ASSERT_NE(translation, nullptr) << "qtbase_ru.qm not found (package qt6-translations-l10n)";
    EXPECT_EQ(QLocale(), formatsBefore);
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);

    showErrorBox(QStringLiteral("Ошибка"), [](QMessageBox *box) {
        EXPECT_EQ(box->button(QMessageBox::Abort)->text().remove(u'&'), QStringLiteral("Прервать"));
    });

    // The toolkit's own file dialog, as the desktops without a native one show it.
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    const struct {
        QFileDialog::DialogLabel label;
        const char *english;
    } labels[] = {{QFileDialog::LookIn, "Look in:"},
                  {QFileDialog::FileName, "File name:"},
                  {QFileDialog::FileType, "Files of type:"},
                  {QFileDialog::Accept, "Save"},
                  {QFileDialog::Reject, "Cancel"}};
    for (const auto &l : labels) {
        const QString text = dialog.labelText(l.label).remove(u'&');
        EXPECT_FALSE(text.isEmpty()) << l.english;
        EXPECT_NE(text, QString::fromLatin1(l.english));
        EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("[а-яА-Я]")))) << text.toStdString();
    }
}

// Under any system locale the calendars of the date fields name the months
// and days in Russian, and the file dialog's list gives a folder's type in
// Russian and the dates in the program's format, not the system's; the
// controls keep the fixed formats.
TEST(ToolkitLanguage, CalendarsAndTheFileDialogSpeakRussianUnderAnyLocale)
{
    testdb::Scratch db;
    db.exec(testing::standardInstallation());
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Отчёты")));
    {
        QFile file(dir.filePath(QStringLiteral("readings.xlsx")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(2048, 'x'));
    }
    // As the program starts: the toolkit's translation first.
    const std::unique_ptr<QTranslator> translation(installToolkitTranslation());
    ASSERT_NE(translation, nullptr) << "qtbase_ru.qm not found (package qt6-translations-l10n)";
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    const QRegularExpression cyrillic(QStringLiteral("^[^A-Za-z]*[а-яА-ЯёЁ][^A-Za-z]*$"));
    for (const char *system : {"en_US", "de_DE", "C"}) {
        SCOPED_TRACE(system);
        SystemLocale other(system);
        ErrorLog errors;
        Viewer viewer(db.viewerSettings());
        viewer.show();
        TForm1 &f = viewer.form;

        QCalendarWidget *calendar = f.DateEditFrom->calendarWidget();
        ASSERT_NE(calendar, nullptr);
        const auto *month = calendar->findChild<QToolButton *>(QStringLiteral("qt_calendar_monthbutton"));
        ASSERT_NE(month, nullptr);
        EXPECT_EQ(month->text(), russian.standaloneMonthName(calendar->monthShown()));
        EXPECT_TRUE(cyrillic.match(month->text()).hasMatch()) << month->text().toStdString();
        const auto *days = calendar->findChild<QTableView *>(QStringLiteral("qt_calendar_calendarview"));
        ASSERT_NE(days, nullptr);
        QStringList heading, expected;
        for (int c = 0; c < days->model()->columnCount(); ++c) {
            const QString name = days->model()->data(days->model()->index(0, c)).toString();
            if (!name.isEmpty())
                heading << name;
        }
        for (int d = Qt::Monday; d <= Qt::Sunday; ++d)
            expected << russian.dayName(d, QLocale::ShortFormat);
        EXPECT_EQ(heading.join(u' ').toStdString(), expected.join(u' ').toStdString());
        // The fixed formats stay.
        EXPECT_EQ(f.DateEditFrom->text(), QStringLiteral("01.01.1980"));
        f.AutoShiftSpinEdit->setValue(-1234);
        EXPECT_EQ(f.AutoShiftSpinEdit->text(), QStringLiteral("-1234"));
        f.AutoShiftSpinEdit->setValue(0);

        const std::unique_ptr<QFileDialog> dialog = makeSaveDialog(&f, QStringLiteral("Excel|*.xlsx"));
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        auto *files = dialog->findChild<QFileSystemModel *>();
        ASSERT_NE(files, nullptr);
        bool loaded = false;
        QObject::connect(files, &QFileSystemModel::directoryLoaded,
                         [&](const QString &path) { loaded = loaded || QDir(path) == QDir(dir.path()); });
        dialog->setDirectory(dir.path());
        ASSERT_TRUE(QTest::qWaitFor([&] { return loaded; }, 30000));
        const auto *list = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
        ASSERT_NE(list, nullptr);
        const QAbstractItemModel *shown = list->model();
        std::map<QString, int> rows;
        for (int r = 0; r < shown->rowCount(list->rootIndex()); ++r)
            rows[shown->index(r, 0, list->rootIndex()).data().toString()] = r;
        ASSERT_EQ(rows.count(QStringLiteral("Отчёты")), 1u);
        ASSERT_EQ(rows.count(QStringLiteral("readings.xlsx")), 1u);
        const auto cell = [&](const QString &name, int column) {
            return shown->index(rows[name], column, list->rootIndex()).data().toString();
        };
        EXPECT_EQ(cell(QStringLiteral("Отчёты"), 2), QStringLiteral("Папка"));
        for (const QString &name : {QStringLiteral("Отчёты"), QStringLiteral("readings.xlsx")}) {
            const QDateTime changed = QFileInfo(dir.filePath(name)).lastModified();
            EXPECT_EQ(cell(name, 3), QLocale::c().toString(changed, QStringLiteral("dd.MM.yyyy HH:mm")));
        }
        EXPECT_TRUE(cyrillic.match(cell(QStringLiteral("readings.xlsx"), 1)).hasMatch())
            << cell(QStringLiteral("readings.xlsx"), 1).toStdString();
        for (int c = 0; c < 4; ++c) {
            const QString title = shown->headerData(c, Qt::Horizontal).toString();
            EXPECT_TRUE(cyrillic.match(title).hasMatch()) << title.toStdString();
        }
        EXPECT_TRUE(errors.messages().isEmpty()) << errors.messages().join('\n').toStdString();
    }
}

TEST(ToolkitTranslation, LanguageWithoutTranslationKeepsTheToolkitsTexts)
{
    EXPECT_EQ(installToolkitTranslation(QLocale(QLocale::Zulu, QLocale::SouthAfrica)), nullptr);
}

// ---------------------------------------------------------------- no settings written

TEST(FileDialog, OpeningAndClosingWritesNothingIntoTheUsersConfigurationFolder)
{
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    ASSERT_EQ(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation), config.path());
    keepToolkitSettingsUnwritten();

    testdb::Scratch db;
    db.exec(testing::standardInstallation());
    ErrorLog errors;
    Viewer viewer(db.viewerSettings());
    viewer.show();

    // The window's own dialog function, opened and cancelled, twice (a second
    // opening would read what the first one stored).
    for (int round = 0; round < 2; ++round) {
        bool opened = false;
        QTimer::singleShot(50, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            opened = true;
            dialog->reject();
        });
        EXPECT_EQ(viewer.form.saveDialog(QStringLiteral("Portable Network Graphic|*.png")), QString());
        EXPECT_TRUE(opened);
    }
    QDirIterator it(config.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    QStringList written;
    while (it.hasNext())
        written << it.next();
    EXPECT_TRUE(written.isEmpty()) << written.join(u' ').toStdString();
    EXPECT_TRUE(errors.messages().isEmpty());
    qunsetenv("XDG_CONFIG_HOME");
}

} // namespace
} // namespace app

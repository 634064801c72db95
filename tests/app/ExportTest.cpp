/*
 * Tests the spreadsheet export of the main form against a scratch database, comparing the workbook
 * read back with a table of expected cells. A shared fixture fills the database, opens the window
 * and collects error messages. The content cases call the export directly, while the command cases
 * click the button with the save dialog replaced by a lambda that returns a path. Failure cases
 * then check what is left behind and that a later export from the same window succeeds.
 */
#include "AppTestSupport.h"
#include "ChartTools.h"
#include "SpreadsheetExport.h"
#include "TestDb.h"
#include "../output/OutputTestSupport.h"

#include <QCheckBox>
#include <QDir>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QJsonArray>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <ostream>
#include <functional>
#include <memory>
#include <qcustomplot.h>

namespace app {
namespace {

using testing::ErrorLog;
using testing::Viewer;

// Cells of the standard installation's export over the whole range.
QJsonObject standardCells()
{
    // The comparison is of whole objects, so an extra cell fails a test just as a missing one
    // does. The two lists have different lengths: three manual readings fill A2 to C4 and five
    // automatic ones fill D2 to F6, so A5 to C6 must be absent, not blank. The order of the
    // entries here does not matter.
    return QJsonObject{
        {"A1", "Дата"},
        {"B1", "Ручной X"},
        {"C1", "Ручной Y"},
        {"D1", "Дата - время"},
        {"E1", "Авто X"},
        {"F1", "Авто Y"},
        {"A2", "2021-03-01T10:00:00"},
        {"B2", 1.2},
        {"C2", -0.7},
        {"A3", "2021-03-05T14:30:00"},
        {"B3", 2.3},
        {"C3", 0.4},
        {"A4", "2021-03-10T09:00:00"},
        {"B4", 1.5},
        {"C4", 0.9},
        {"D2", "2021-03-02T00:00:00"},
        {"E2", 0.12345},
        {"F2", -0.54321},
        {"D3", "2021-03-04T06:15:30"},
        {"E3", 0.1234567},
        {"F3", 0.22222},
        {"D4", "2021-03-09T12:00:00"},
        {"E4", -0.33333},
        {"F4", 0.44444},
        {"D5", "2021-03-15T18:45:00"},
        {"E5", 0.55555},
        {"F5", -0.66666},
        {"D6", "2021-03-20T23:59:59"},
        {"E6", 0.77777},
        {"F6", 0.88888},
    };
}

// Picks the six titles out of the full table, so their wording is kept in one place and a changed
// title needs one edit.
QJsonObject headerOnly()
{
    QJsonObject header;
    const QJsonObject all = standardCells();
    for (const char *ref : {"A1", "B1", "C1", "D1", "E1", "F1"})
        header[ref] = all[ref];
    return header;
}

// Has no GoogleTest base of its own, so that a test class can combine it with either Test or
// TestWithParam. The constructor runs the installation script before creating the viewer, which
// takes its settings from that database.
class ExportWindow {
protected:
    explicit ExportWindow(const std::string &installation = testing::standardInstallation())
    {
        db.exec(installation);
        viewer = std::make_unique<Viewer>(db.viewerSettings());
        viewer->show();
    }
    TForm1 &form() { return viewer->form; }
    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }

    // Declaration order matters: members are destroyed in reverse, so the viewer goes first, while
    // the database, the folder and the error log still exist.
    testdb::Scratch db;
    QTemporaryDir dir;
    ErrorLog errors;
    std::unique_ptr<Viewer> viewer;
};

// ---------------------------------------------------------------- what the file holds

struct ExportCase {
    const char *name;
    std::function<void(TForm1 &)> arrange; // view settings made before the export
    // A function rather than a finished object, so the expected cells are built when the case runs
    // and several cases can share one table.
    QJsonObject (*cells)();
    bool russianLocale; // the system switched to a decimal comma while running
};
// Cases print as their name, in test output and test names alike.
void PrintTo(const ExportCase &c, std::ostream *os)
{
    *os << c.name;
}

class ExportContentTest : public ExportWindow, public ::testing::TestWithParam<ExportCase> {};

TEST_P(ExportContentTest, WritesBothSensorsReadingsSideBySide)
{
    const ExportCase &c = GetParam();
    // Stays null unless the case asks for the locale. The fixture has already opened the window by
    // now, so the switch happens under a running form, and the object lives until the test ends.
    std::unique_ptr<testing::RussianLocale> russian;
    if (c.russianLocale) {
        russian = std::make_unique<testing::RussianLocale>();
        ASSERT_TRUE(russian->ok()) << "the ru_RU.UTF-8 locale is not installed";
    }
    c.arrange(form());
    const QString file = path("readings.xlsx");
    form().ExportToSpreadsheet(file);

    const QJsonObject book = testing::readWorkbook(file);
    EXPECT_EQ(book["sheets"].toArray(), QJsonArray{"Лист1"});
    EXPECT_EQ(book["cells"].toObject(), c.cells());
}

// Gives cases without preparation something to call, since calling an empty std::function would
// throw.
void leaveAlone(TForm1 &) {}

// Every view setting the chart has: none of them is the export's business.
void changeEveryViewSetting(TForm1 &f)
{
    f.RawDataCheckBox->setChecked(true);
    f.setXyItemIndex(1);
    f.ScaleComboBox->setCurrentIndex(1);
    f.AutoShiftSpinEdit->setValue(7);
    // Waits for loading to finish before the chart is measured and dragged on, so that the drag
    // meets a settled chart.
    testing::waitForLoad(f);
    const QRect area = f.Chart1->axisRect()->rect();
    // Drags from the centre of the plot area 40 pixels right and 30 down, which has to leave the
    // chart zoomed.
    QTest::mousePress(f.Chart1, Qt::LeftButton, Qt::NoModifier, area.center());
    QTest::mouseRelease(f.Chart1, Qt::LeftButton, Qt::NoModifier, area.center() + QPoint(40, 30));
    // A failed ASSERT returns from this helper alone: the calling test still runs its export, but
    // is marked as failed.
    ASSERT_TRUE(f.chartTools()->isZoomed());
}

// The case name becomes part of the test name, so it must be unique here and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Exports, ExportContentTest,
    ::testing::Values(ExportCase{"WholeRange", leaveAlone, standardCells, false},
                      ExportCase{"ViewSettingsChanged", changeEveryViewSetting, standardCells, false},
                      ExportCase{"FirstDayAfterLastDay",
                                 [](TForm1 &f) {
                                     // The range runs from 21 March back to 1 March, so no reading
                                     // can fall inside it and the titles are all that remains.
                                     f.DateEditFrom->setDate(QDate(2021, 3, 21));
                                     f.DateEditTo->setDate(QDate(2021, 3, 1));
                                 },
                                 headerOnly, false},
                      ExportCase{"DecimalCommaLocale", leaveAlone, standardCells, true}),
    [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- the command

class ExcelButtonTest : public ExportWindow, public ::testing::Test {};

TEST_F(ExcelButtonTest, AsksForANameWithTheExcelFilterAndWritesThere)
{
    QStringList filters;
    const QString file = path("chosen.xlsx");
    // Stands in for the dialog: it records the filter it was given and answers with the chosen
    // path. The file is read straight after the click, so the export has to be complete when the
    // click returns.
    form().saveDialog = [&](const QString &filter) {
        filters << filter;
        return file;
    };
    QTest::mouseClick(form().ExcelButton, Qt::LeftButton);

    EXPECT_EQ(filters, QStringList{QStringLiteral("Excel|*.xlsx")});
    EXPECT_EQ(testing::readWorkbook(file)["cells"].toObject(), standardCells());
    EXPECT_TRUE(errors.messages().isEmpty()) << errors.messages().join('\n').toStdString();
}

TEST_F(ExcelButtonTest, CancelledDialogWritesNothing)
{
    int asked = 0;
    // An empty name is how the dialog reports that the user cancelled.
    form().saveDialog = [&](const QString &) {
        ++asked;
        return QString();
    };
    // Taken after the window has opened, so the statements of its start are already counted. An
    // equal count after the click shows that cancelling came before any query.
    const long long before = viewer->dm.statementCount();
    QTest::mouseClick(form().ExcelButton, Qt::LeftButton);

    EXPECT_EQ(asked, 1);
    EXPECT_EQ(viewer->dm.statementCount(), before);
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
    EXPECT_TRUE(errors.messages().isEmpty());
}

// Runs with one of the two sensors missing. The parameter true installs the automatic sensor
// alone, false the manual one alone.
class ExcelButtonWithoutSecondSensorTest : public ExportWindow, public ::testing::TestWithParam<bool> {
protected:
    // GetParam() is static, so it can be used here although the ExportWindow base is constructed
    // before TestWithParam.
    ExcelButtonWithoutSecondSensorTest()
        : ExportWindow(GetParam() ? testing::automaticOnlyInstallation() : testing::manualOnlyInstallation())
    {
    }
};

TEST_P(ExcelButtonWithoutSecondSensorTest, DoesNotAskForAName)
{
    int asked = 0;
    // Returns a usable path on purpose: if the dialog were asked after all, an export could then
    // show up in the folder as well as in the counter.
    form().saveDialog = [&](const QString &) {
        ++asked;
        return path("never.xlsx");
    };
    QTest::mouseClick(form().ExcelButton, Qt::LeftButton);
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
    EXPECT_TRUE(errors.messages().isEmpty());
}

// The name tells which sensor is absent, so true, the automatic-only installation, becomes
// NoManualSensor.
INSTANTIATE_TEST_SUITE_P(MissingList, ExcelButtonWithoutSecondSensorTest, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "NoManualSensor" : "NoAutomaticSensor"; });

TEST_F(ExcelButtonTest, UnwritableTargetIsReportedAndTheWindowGoesOn)
{
    // The subfolder is never created, so the file cannot be opened for writing.
    const QString file = path("missing-folder/readings.xlsx");
    form().saveDialog = [&](const QString &) { return file; };
    QTest::mouseClick(form().ExcelButton, Qt::LeftButton);
    EXPECT_EQ(errors.messages().size(), 1);
    EXPECT_FALSE(QFile::exists(file));

    form().saveDialog = [&](const QString &) { return path("second.xlsx"); };
    QTest::mouseClick(form().ExcelButton, Qt::LeftButton);
    EXPECT_EQ(testing::readWorkbook(path("second.xlsx"))["cells"].toObject(), standardCells());
    // Still one message, the one from the first attempt, so the second export added none.
    EXPECT_EQ(errors.messages().size(), 1);
}

// With the temporary folder on a full disk the export fails with the system's
// reason, and afterwards nothing is held: no open descriptor, no space on that
// disk, the earlier file as it was. The next export works.
TEST_F(ExcelButtonTest, FailedExportHoldsNothingAndTheNextOneWorks)
{
    const QString temp = path("temp");
    MOUNT_SMALL_FILE_SYSTEM(fs, temp, 1024);
    ASSERT_TRUE(fs.fill());
    // Measured with the disk already full, so anything the failed export leaves there would show
    // as a difference.
    const qint64 used = fs.used();
    const QByteArray savedTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(temp));
    // Restores the variable in a destructor, so a failed ASSERT that leaves the test early
    // restores it too. A null saved value means the variable was not set, which differs from set
    // but empty, and is restored by unsetting it.
    struct RestoreTmp {
        QByteArray saved;
        ~RestoreTmp() { saved.isNull() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", saved); }
    } restore{savedTmp};

    const QString file = path("readings.xlsx");
    output::testing::writeBytes(file, "an earlier export");
    form().saveDialog = [&](const QString &) { return file; };
    // Counted after the earlier file is written and right before the click, so the difference
    // covers the export alone.
    const int descriptors = output::testing::openDescriptors();
    QTest::mouseClick(form().ExcelButton, Qt::LeftButton);
    ASSERT_EQ(errors.messages().size(), 1);
    EXPECT_TRUE(errors.messages()[0].contains(output::testing::noSpaceReason())) << errors.messages()[0].toStdString();
    EXPECT_EQ(output::testing::openDescriptors(), descriptors);
    EXPECT_EQ(fs.used(), used);
    EXPECT_EQ(output::testing::fileBytes(file), "an earlier export");

    // Frees the space while TMPDIR still points at the small disk, so the second export succeeds
    // under the same setup that failed before.
    QFile::remove(temp + "/filler");
    QTest::mouseClick(form().ExcelButton, Qt::LeftButton);
    EXPECT_EQ(errors.messages().size(), 1);
    EXPECT_EQ(output::testing::openDescriptors(), descriptors);
    EXPECT_EQ(testing::readWorkbook(file)["cells"].toObject(), standardCells());
}

// More readings than one sheet takes: the export stops at the first one past
// the limit instead of reading them all, and says so in the error box; the
// earlier file stays and the connection goes on working.
TEST_F(ExcelButtonTest, MoreReadingsThanASheetTakesAreRefusedAtTheFirstOnePast)
{
    // Just over the limit, added after the window loaded its chart, so that
    // only the export reads them: 1048678 readings with the three of March
    // 2021, the count a message would give after reading them all.
    db.exec("INSERT INTO bobanchordata (sensor, `date`, x, y) SELECT 12, '2022-01-01' + INTERVAL seq SECOND, "
            "1.5, 2.5 FROM seq_1_to_1048675");
    const QString file = path("readings.xlsx");
    output::testing::writeBytes(file, "an earlier export");
    form().saveDialog = [&](const QString &) { return file; };
    QTest::mouseClick(form().ExcelButton, Qt::LeftButton);

    ASSERT_EQ(errors.messages().size(), 1);
    const QString message = errors.messages()[0];
    EXPECT_TRUE(message.contains(QStringLiteral("ручного датчика"))) << message.toStdString();
    // One past the limit is all that is known when reading stops there, hence the wording "at
    // least". A full count would give 1048675 + 3 = 1048678 instead.
    EXPECT_TRUE(message.contains(QStringLiteral("не меньше %1").arg(output::kMaxSheetReadings + 1)))
        << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("пределе %1").arg(output::kMaxSheetReadings))) << message.toStdString();
    EXPECT_EQ(output::testing::fileBytes(file), "an earlier export");

    // The connection goes on: the readings of 2021 alone export as ever.
    form().DateEditTo->setDate(QDate(2021, 12, 31));
    // The added readings lie one second apart, from 2022-01-01 00:00:01 to 2022-01-13 03:17:55, so
    // an end date in 2021 excludes them all and the standard cells replace the earlier file.
    QTest::mouseClick(form().ExcelButton, Qt::LeftButton);
    EXPECT_EQ(errors.messages().size(), 1);
    EXPECT_EQ(testing::readWorkbook(file)["cells"].toObject(), standardCells());
}

} // namespace
} // namespace app

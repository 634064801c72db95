/*
 * Exercises the export of two blocks of readings, manual and automatic, into one xlsx sheet. The
 * tests write a workbook into a temporary folder and read it back as JSON, in which each cell is
 * looked up by its reference, or they make the export fail and compare the folder and file bytes
 * with what was there before. Manual readings fill columns A to C and automatic ones D to F, both
 * from row 2 under a shared header row. The last test covers the block container by itself, which
 * applies the row limit while readings are being added.
 */
#include "OutputTestSupport.h"
#include "TestDb.h"
#include "SpreadsheetExport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>

namespace output {
namespace {

using namespace output::testing;


// Switches the process locale for a scope and puts the previous one back.
class ScopedLocale {
public:
    // The name is copied into a std::string because the buffer setlocale returns may be
    // overwritten by the next call. The copy is made in the initializer list, before the body
    // switches the locale.
    explicit ScopedLocale(const char* name) : saved_(std::setlocale(LC_ALL, nullptr))
    {
        // An unknown name makes setlocale return null and leaves the locale as it was, so ok() has
        // to be asked before relying on the switch.
        ok_ = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~ScopedLocale() { std::setlocale(LC_ALL, saved_.c_str()); }
    bool ok() const { return ok_; }

private:
    std::string saved_;
    bool ok_ = false;
};

// 05.03.2021 14:30 in days since 30.12.1899.
constexpr double kMarch5At1430 = 44260.0 + 14.5 / 24.0;

class SpreadsheetExportTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for every test, so each one starts with an empty folder,
    // which is deleted with the fixture. The exact folder listings below depend on that.
    QTemporaryDir dir;

    QJsonObject readBack(const QString& path) { return testdb::readWorkbook(path); }

    // The file name is fixed, so a second call within one test replaces the workbook of the first.
    QJsonObject writeAndRead(const std::vector<Reading>& manual, const std::vector<Reading>& automatic)
    {
        const QString path = dir.filePath("readings.xlsx");
        writeReadingsWorkbook(path, manual, automatic);
        return readBack(path);
    }
};

// A missing cell comes back as an empty object, whose value reads as 0, false or an empty string.
// Where absence matters, test with contains() instead.
QJsonObject cell(const QJsonObject& book, const char* ref)
{
    return book["cells"].toObject()[ref].toObject();
}

std::string str(const QJsonValue& v)
{
    return v.toString().toStdString();
}

void expectSheetFrame(const QJsonObject& book)
{
    EXPECT_EQ(book["sheets"].toArray(), QJsonArray{"Лист1"});
    EXPECT_EQ(str(book["defaultFont"]), "Arial");
    EXPECT_EQ(book["defaultSize"].toDouble(), 10.0);
    // Width 20 characters as shown; the file stores it with Excel's padding of
    // five pixels for a seven-pixel digit: (20 * 7 + 5) / 7 = 20.71.
    EXPECT_NEAR(book["widthD"].toDouble(), 20.71, 0.01);
    EXPECT_TRUE(book["customWidthD"].toBool());

    const char* refs[] = {"A1", "B1", "C1", "D1", "E1", "F1"};
    const char* titles[] = {"Дата", "Ручной X", "Ручной Y", "Дата - время", "Авто X", "Авто Y"};
    for (int i = 0; i < 6; ++i) {
        const QJsonObject c = cell(book, refs[i]);
        EXPECT_EQ(str(c["value"]), titles[i]) << refs[i];
        EXPECT_TRUE(c["bold"].toBool()) << refs[i];
        EXPECT_EQ(str(c["font"]), "Arial") << refs[i];
        EXPECT_EQ(c["size"].toDouble(), 10.0) << refs[i];
    }
}

// Reading k lies k days after firstDay, with x rising and y falling by one per day, so any cell
// can be worked out from its row. For readings(3, 44000.0, 1.5, -2.5) the last one is day 44002
// with 3.5 and -4.5, found in row 4.
std::vector<Reading> readings(int count, double firstDay, double x0, double y0)
{
    std::vector<Reading> r;
    for (int k = 0; k < count; ++k)
        r.push_back({firstDay + k, x0 + k, y0 - k});
    return r;
}

TEST_F(SpreadsheetExportTest, BlocksStartUnderHeaderAndShorterOneLeavesCellsEmpty)
{
    const QJsonObject book =
        writeAndRead(readings(3, 44000.0, 1.5, -2.5), readings(5, 44100.25, 0.125, -0.25));
    expectSheetFrame(book);

    const QJsonObject cells = book["cells"].toObject();
    // Six titles, three manual rows and five automatic rows of three cells each: 6 + 9 + 15 = 30.
    // The count also catches stray cells written for the shorter block, which ends at row 4 while
    // the other goes on to row 6.
    EXPECT_EQ(cells.size(), 6 + 3 * 3 + 5 * 3);
    for (const char* ref : {"A5", "B5", "C5", "A6", "B6", "C6", "A7", "D7"})
        EXPECT_FALSE(cells.contains(ref)) << ref;

    // 44000 is 18.06.2020, 44100.25 is 26.09.2020 06:00.
    EXPECT_EQ(str(cell(book, "A2")["value"]), "2020-06-18T00:00:00");
    EXPECT_EQ(str(cell(book, "A4")["value"]), "2020-06-20T00:00:00");
    // Exact comparison works because the inputs are sums of powers of two: 1.5 + 2 = 3.5 here, and
    // 0.125 + 4 = 4.125 in E6.
    EXPECT_EQ(cell(book, "B4")["value"].toDouble(), 3.5);
    EXPECT_EQ(cell(book, "C4")["value"].toDouble(), -4.5);
    EXPECT_EQ(str(cell(book, "D2")["value"]), "2020-09-26T06:00:00");
    EXPECT_EQ(str(cell(book, "D6")["value"]), "2020-09-30T06:00:00");
    EXPECT_EQ(cell(book, "E6")["value"].toDouble(), 4.125);
    EXPECT_EQ(cell(book, "F6")["value"].toDouble(), -4.25);

    struct Expected {
        const char* ref;
        const char* format;
    };
    // The formats go with the columns, so one cell from each is enough. Checking for an explicit
    // format also proves that the cell exists, which the bold check alone would not.
    for (const Expected& e : {Expected{"A3", "dd.mm.yyyy"}, Expected{"B3", "0.0"},
                              Expected{"C3", "0.0"}, Expected{"D5", "dd.mm.yyyy hh:mm:ss"},
                              Expected{"E5", "0.00000"}, Expected{"F5", "0.00000"}}) {
        const QJsonObject c = cell(book, e.ref);
        EXPECT_EQ(str(c["format"]), e.format) << e.ref;
        EXPECT_FALSE(c["bold"].toBool()) << e.ref;
        EXPECT_EQ(str(c["font"]), "Arial") << e.ref;
        EXPECT_EQ(c["size"].toDouble(), 10.0) << e.ref;
    }
}

TEST_F(SpreadsheetExportTest, EmptyBlocksLeaveTheirColumnsEmpty)
{
    struct Case {
        int manual, automatic;
    };
    // With no readings at all the header must still be there, leaving 6 cells; two readings in
    // either block make it 12.
    for (const Case c : {Case{0, 0}, Case{0, 2}, Case{2, 0}}) {
        const QJsonObject book = writeAndRead(readings(c.manual, 44000.0, 1.0, 2.0),
                                              readings(c.automatic, 44000.0, 3.0, 4.0));
        expectSheetFrame(book);
        EXPECT_EQ(book["cells"].toObject().size(), 6 + 3 * (c.manual + c.automatic))
            << c.manual << " manual, " << c.automatic << " automatic";
    }
}

// Values are stored unrounded and only displayed with their decimals; dates
// keep their time of day also where only the date is shown. The same file
// comes out under a locale whose decimal separator is a comma.
TEST_F(SpreadsheetExportTest, ValuesAndMomentsKeptExactlyInAnyLocale)
{
    for (const char* locale : {"C", "ru_RU.UTF-8"}) {
        QJsonObject book;
        {
            // The inner scope covers both writing and reading back. The destructor restores the
            // previous locale before the values are compared, and also when the loop continues
            // early or an assertion leaves the test.
            ScopedLocale scoped(locale);
            if (!scoped.ok()) {
                ADD_FAILURE() << locale << " is missing: run scripts/deps";
                continue;
            }
            // Proves that the switch reached number formatting. Without a decimal comma in effect,
            // the second pass would merely repeat the first.
            char probe[16];
            std::snprintf(probe, sizeof probe, "%.1f", 2.5);
            if (std::string(locale) != "C") {
                ASSERT_STREQ(probe, "2,5") << "the locale should print a decimal comma";
            }
            // Each value has more digits than its format shows: -0.05 under one decimal and -1e-9
            // under five. Rounding on the way into the file would therefore be noticed below.
            book = writeAndRead({{kMarch5At1430, 2.3, -0.05}}, {{kMarch5At1430, 0.1234567, -1e-9}});
        }
        expectSheetFrame(book);
        EXPECT_EQ(str(cell(book, "A2")["value"]), "2021-03-05T14:30:00") << locale;
        EXPECT_EQ(str(cell(book, "D2")["value"]), "2021-03-05T14:30:00") << locale;
        EXPECT_EQ(cell(book, "B2")["value"].toDouble(), 2.3) << locale;
        EXPECT_EQ(str(cell(book, "B2")["format"]), "0.0");
        EXPECT_EQ(cell(book, "C2")["value"].toDouble(), -0.05) << locale;
        EXPECT_EQ(cell(book, "E2")["value"].toDouble(), 0.1234567) << locale;
        EXPECT_EQ(str(cell(book, "E2")["format"]), "0.00000");
        EXPECT_EQ(cell(book, "F2")["value"].toDouble(), -1e-9) << locale;
    }
}

TEST_F(SpreadsheetExportTest, ExistingFileIsReplaced)
{
    // The name has no extension, so this also shows that the export writes to the path exactly as
    // given.
    const QString path = dir.filePath("readings");
    writeBytes(path, "not a workbook");
    writeReadingsWorkbook(path, readings(1, 44000.0, 1.0, 2.0), {});
    // Has to come before the copy below, which adds a second entry. A single entry means no
    // temporary file stayed behind.
    EXPECT_EQ(folderEntries(dir.path()), QStringList{"readings"});
    // openpyxl reads only names ending in .xlsx.
    ASSERT_TRUE(QFile::copy(path, dir.filePath("copy.xlsx")));
    const QJsonObject book = readBack(dir.filePath("copy.xlsx"));
    EXPECT_EQ(cell(book, "B2")["value"].toDouble(), 1.0);
}

// A block longer than one sheet can hold is refused before anything is
// written; the message names the block, the count and the limit.
TEST_F(SpreadsheetExportTest, TooManyReadingsForOneSheetWritesNothing)
{
    const QString path = dir.filePath("readings.xlsx");
    const QByteArray earlier = "an earlier export";
    writeBytes(path, earlier);
    // An xlsx sheet has 1048576 rows and the header takes one, leaving 1048575 for readings. One
    // reading more makes the count 1048576, and the message must contain both numbers.
    const std::vector<Reading> tooMany(kMaxSheetReadings + 1, Reading{44000.0, 1.0, 1.0});
    const std::vector<Reading> few = readings(2, 44000.0, 1.0, 2.0);

    // Holds references so that the vector of over a million readings isn't copied for each case.
    // They must refer to named vectors that outlive the loop.
    struct Case {
        const std::vector<Reading>& manual;
        const std::vector<Reading>& automatic;
        const char* block;
    };
    // The long block is tried on either side, since the limit applies to each block separately and
    // the message must name the right one.
    for (const Case& c : {Case{tooMany, few, "ручного датчика"},
                          Case{few, tooMany, "автоматического датчика"}}) {
        try {
            writeReadingsWorkbook(path, c.manual, c.automatic);
            ADD_FAILURE() << "no error for " << c.block;
        } catch (const std::runtime_error& e) {
            const QString message = QString::fromUtf8(e.what());
            EXPECT_TRUE(message.contains(c.block)) << e.what();
            EXPECT_TRUE(message.contains("1048576")) << e.what();
            EXPECT_TRUE(message.contains("1048575")) << e.what();
            EXPECT_TRUE(message.contains("диапазон дат")) << e.what();
        }
        EXPECT_EQ(folderEntries(dir.path()), QStringList{"readings.xlsx"});
        EXPECT_EQ(fileBytes(path), earlier);
    }
}

// The progress callback is told the rows written per block and once more
// when the workbook is complete; refusing at any call, the last one
// included, leaves the folder and an earlier file as they were.
TEST_F(SpreadsheetExportTest, ProgressCountsTheRowsAndRefusingItWritesNothing)
{
    // Three full progress steps and a remainder of five rows, so the last report doesn't fall on a
    // multiple of the step.
    const std::size_t rows = 3 * kProgressBlockRows + 5;
    const std::vector<Reading> manual = readings(static_cast<int>(rows), 44000.0, 1.0, 2.0);
    const std::vector<Reading> automatic = readings(7, 44000.0, 1.0, 2.0);
    const QString path = dir.filePath("readings.xlsx");

    std::vector<std::pair<std::size_t, std::size_t>> told;
    writeReadingsWorkbook(path, manual, automatic, [&](std::size_t written, std::size_t total) {
        told.emplace_back(written, total);
        return true;
    });
    // The total is the length of the longer block, not the sum: the seven automatic readings share
    // rows with the manual ones and add nothing to it.
    const std::vector<std::pair<std::size_t, std::size_t>> expected{
        {0, rows}, {kProgressBlockRows, rows}, {2 * kProgressBlockRows, rows}, {3 * kProgressBlockRows, rows}, {rows, rows}};
    EXPECT_EQ(told, expected);
    EXPECT_EQ(cell(readBack(path), "B2")["value"].toDouble(), 1.0);

    // Taken from the successful export above. The refused exports use other values (x from 3.0
    // instead of 1.0), so a replaced file would differ in its bytes.
    const QByteArray earlier = fileBytes(path);
    for (std::size_t refuseAt = 0; refuseAt < expected.size(); ++refuseAt) {
        SCOPED_TRACE(refuseAt);
        std::size_t calls = 0;
        // The callback accepts refuseAt calls and refuses the next. With refuseAt = 2 it returns
        // true, true, false and leaves calls at 3; a larger count would mean the export went on
        // reporting after the refusal.
        EXPECT_THROW(writeReadingsWorkbook(path, readings(static_cast<int>(rows), 44000.0, 3.0, 4.0), automatic,
                                           [&](std::size_t, std::size_t) { return calls++ < refuseAt; }),
                     ExportCancelled);
        EXPECT_EQ(calls, refuseAt + 1);
        EXPECT_EQ(folderEntries(dir.path()), QStringList{"readings.xlsx"});
        EXPECT_EQ(fileBytes(path), earlier);
    }
}

TEST_F(SpreadsheetExportTest, UnwritableTargetThrowsAndLeavesFolderAsItWas)
{
    // The helper chooses the targets and hands each to the lambda, which only has to attempt a
    // write. Both blocks have rows, so a failure can't be put down to empty input.
    expectUnwritableTargetsRefused(dir.path(), ".xlsx", [](const QString& target) {
        writeReadingsWorkbook(target, readings(3, 44000.0, 1.0, 2.0), readings(5, 44000.0, 1.0, 2.0));
    });
}

TEST_F(SpreadsheetExportTest, ValueThatIsNotANumberIsRefusedAndNothingWritten)
{
    const QString path = dir.filePath("readings.xlsx");
    // Neither value can be stored as a number in a cell. The folder starts out empty and must stay
    // so, which rules out a partly written file as well.
    for (const double bad : {std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity()}) {
        EXPECT_THROW(writeReadingsWorkbook(path, {}, {{44000.0, 1.0, bad}}), std::runtime_error);
        EXPECT_TRUE(folderEntries(dir.path()).isEmpty());
    }
}

// A block takes readings up to its limit and refuses the first one past it,
// at once, naming the sensor kind, the count reached and the limit.
TEST(SheetBlockTest, RefusesTheFirstReadingPastTheLimit)
{
    struct Case {
        bool automatic;
        std::size_t limit;
        const char* kind;
    };
    // A limit of 0 refuses the very first reading; with 3, the fourth is refused with "не меньше 4
    // при пределе 3".
    for (const Case c : {Case{false, 0, "ручного датчика"}, Case{false, 3, "ручного датчика"},
                         Case{true, 5, "автоматического датчика"}}) {
        SheetBlock block(c.automatic, c.limit);
        for (std::size_t k = 0; k < c.limit; ++k)
            block.add({44000.0 + double(k), 1.0, 2.0});
        EXPECT_EQ(block.readings().size(), c.limit);
        try {
            block.add({45000.0, 1.0, 2.0});
            ADD_FAILURE() << "no error at " << c.limit + 1;
        } catch (const std::runtime_error& e) {
            const QString message = QString::fromUtf8(e.what());
            EXPECT_TRUE(message.contains(c.kind)) << e.what();
            // The wording is "at least" because the block stops at the first reading too many and
            // can't know how many more would have followed.
            EXPECT_TRUE(message.contains(QStringLiteral("не меньше %1 при пределе %2").arg(c.limit + 1).arg(c.limit)))
                << e.what();
            EXPECT_TRUE(message.contains("диапазон дат")) << e.what();
        }
        // The refused reading must not have been stored; the block keeps what it held before the
        // throw.
        EXPECT_EQ(block.readings().size(), c.limit);
    }
    // The sheet's own limit by default.
    SheetBlock block(false);
    block.add({44000.0, 1.0, 2.0});
    EXPECT_EQ(block.readings().size(), 1u);
}

} // namespace
} // namespace output

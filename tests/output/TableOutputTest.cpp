/*
 * Checks one kind of table in four outputs: tab-separated text, an xlsx workbook, the split into
 * pages, and a printed PDF. Most tests start from the same generated table, whose cells follow
 * from the row number, so the expected texts, dates and sheet cells can be worked out by hand. The
 * workbook and the PDF are written into a temporary folder and read back through
 * `testdb::readWorkbook`, `pdfinfo` and `pdftotext`, so the finished file is judged, not the calls
 * that made it. The page split is tested with plain numbers, without a printer.
 */
#include "OutputTestSupport.h"
#include "Table.h"
#include "TablePrinter.h"
#include "TableWorkbook.h"
#include "TestDb.h"

#include <QLocale>
#include <QPrinter>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

// Texts in failure messages as text.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace output {
namespace {

using namespace output::testing;
using model::Table;
using model::TableCell;

// Days since 30.12.1899 of 15.03.2023, with the time of day 16:48.
constexpr double kMarch15 = 45000.7;

// Row r, counted from 0, holds "Секция r+1", the number -1.5 + r and the date kMarch15 + r. The
// tests rely on this: with 150 rows, "-1.50" stands in the first row alone, and the last row has r
// = 149, which gives "Секция 150" and 11.08.2023.
Table sample(int rows = 2)
{
    Table t;
    t.name = QStringLiteral("Обзор плотины");
    t.header = {QStringLiteral("Состояние"), QStringLiteral("Элемент"), QStringLiteral("Смещение, мм"),
                QStringLiteral("Дата")};
    for (int r = 0; r < rows; ++r)
        t.rows.push_back({model::TableCell::textCell(QStringLiteral("красный"), QColor(220, 60, 60)),
                          model::TableCell::textCell(QStringLiteral("Секция %1").arg(r + 1)),
                          model::TableCell::numberCell(-1.5 + r, 2), model::TableCell::dateCell(kMarch15 + r)});
    return t;
}

TEST(TableText, CellsAsOtherProgramsReadThem)
{
    // A default-constructed QLocale is a copy of the current default, kept here because
    // `setDefault` acts on the whole process and would reach later tests.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::Russian)); // a decimal comma, which must not show
    struct Case {
        model::TableCell cell;
        QString text;
    } cases[] = {
        {model::TableCell::numberCell(-1.5, 2), "-1.50"},
        {model::TableCell::numberCell(-0.004, 2), "0.00"}, // no "-0.00"
        {model::TableCell::numberCell(1234.5678, 3), "1234.568"},
        {model::TableCell::numberCell(7, 0), "7"},
        {model::TableCell::dateCell(kMarch15), "15.03.2023"},
        {model::TableCell::textCell("ВЕЛТ молчит 40 сут."), "ВЕЛТ молчит 40 сут."},
        {model::TableCell{}, ""},
    };
    // EXPECT, not ASSERT: a failed case must not leave the test before the locale is put back.
    for (const Case &c : cases)
        EXPECT_EQ(model::cellText(c.cell), c.text);
    QLocale::setDefault(saved);

    Table lists;
    lists.name = QStringLiteral("Списки");
    lists.header = {QStringLiteral("Список"), QStringLiteral("Датчик")};
    // The tab and the line break inside this text would split it into extra columns and rows, so
    // each is expected as a space: "Отвес 7 новый".
    lists.rows.push_back({model::TableCell::textCell("без пары"), model::TableCell::textCell("Отвес\t7\nновый")});
    // Tables are separated by an empty line, and their names are not written.
    EXPECT_EQ(model::tabSeparated({sample(), lists}),
              "Состояние\tЭлемент\tСмещение, мм\tДата\n"
              "красный\tСекция 1\t-1.50\t15.03.2023\n"
              "красный\tСекция 2\t-0.50\t16.03.2023\n"
              "\n"
              "Список\tДатчик\n"
              "без пары\tОтвес 7 новый\n");
}

TEST(TableWorkbook, NumbersAsNumbersDatesAsDatesOneSheetATable)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("overview.xlsx");
    // The workbook has to replace a file already standing at the target.
    writeBytes(file, "an earlier file");
    Table lists;
    lists.name = QStringLiteral("К проверке: и без пары"); // ":" is no part of a sheet's name
    lists.header = {QStringLiteral("Список")};
    lists.rows.push_back({model::TableCell::textCell("без пары")});
    writeTableWorkbook(file, {sample(), lists});

    const QJsonObject book = testdb::readWorkbook(file);
    // The colon becomes a space, which with the one after it makes two in the sheet's name.
    EXPECT_EQ(book["sheets"].toArray(), (QJsonArray{"Обзор плотины", "К проверке  и без пары"}));
    EXPECT_EQ(book["frozen"].toString(), "A2");
    EXPECT_EQ(book["defaultFont"].toString(), "Arial");
    const QJsonObject cells = book["cells"].toObject();
    EXPECT_TRUE(cells["A1"].toObject()["bold"].toBool());
    EXPECT_EQ(cells["A2"].toObject()["value"].toString(), "красный");
    // The cell's colour (220, 60, 60) in hexadecimal, after an opaque alpha of FF.
    EXPECT_EQ(cells["A2"].toObject()["fill"].toString(), "FFDC3C3C");
    EXPECT_EQ(cells["C2"].toObject()["value"].toDouble(), -1.5);
    EXPECT_EQ(cells["C2"].toObject()["format"].toString(), "0.00");
    // Sheet row 3 is r = 1, so 45001.7; the fraction, a time of day, is dropped and midnight is
    // left.
    EXPECT_EQ(cells["D3"].toObject()["value"].toString(), "2023-03-16T00:00:00");
    EXPECT_EQ(cells["D3"].toObject()["format"].toString(), "dd.mm.yyyy");
    // The header and two rows end at sheet row 3.
    EXPECT_FALSE(cells.contains("A4"));
    const QJsonObject second = testdb::readWorkbook(file, 1)["cells"].toObject();
    EXPECT_EQ(second["A2"].toObject()["value"].toString(), "без пары");

    EXPECT_THROW(writeTableWorkbook(dir.filePath("no such folder/overview.xlsx"), {sample()}), std::runtime_error);
    // Neither the successful write nor the refused one may leave another file or folder behind.
    EXPECT_EQ(folderEntries(dir.path()), QStringList{"overview.xlsx"});
}

// What a cell cannot hold does not block the workbook: a value beyond the
// range of numbers is written as its text, a text beyond the format's limit
// cut with a mark; the rest as usual.
TEST(TableWorkbook, WritesWhatACellCannotHoldAsFarAsItCan)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("overview.xlsx");
    Table t = sample(3);
    // The header is sheet row 1, so `rows[0][2]` is read back as C2 and `rows[2][1]` as B4.
    t.rows[0][2] = model::TableCell::numberCell(std::numeric_limits<double>::infinity(), 2);
    t.rows[1][2] = model::TableCell::numberCell(-std::numeric_limits<double>::infinity(), 2);
    t.rows[2][1] = model::TableCell::textCell(QString(1 << 20, u'я'));
    writeTableWorkbook(file, {t});
    const QJsonObject cells = testdb::readWorkbook(file)["cells"].toObject();
    EXPECT_EQ(cells["C2"].toObject()["value"].toString(), "вне диапазона чисел");
    EXPECT_EQ(cells["C3"].toObject()["value"].toString(), "вне диапазона чисел");
    // The untouched number of the third row, -1.5 + 2, is still a number beside the replaced ones.
    EXPECT_EQ(cells["C4"].toObject()["value"].toDouble(), 0.5);
    const QString cut = cells["B4"].toObject()["value"].toString();
    // 32000 characters are kept and the mark is added after them, so the result is longer than
    // 32000.
    EXPECT_EQ(cut.size(), 32000 + QStringLiteral("… (текст обрезан)").size());
    EXPECT_TRUE(cut.startsWith(QString(32000, u'я')));
    EXPECT_TRUE(cut.endsWith(QStringLiteral("… (текст обрезан)")));
    EXPECT_EQ(cells["B2"].toObject()["value"].toString(), "Секция 1");
}

TEST(TablePages, FittedToTheWidthRowsToTheHeight)
{
    struct Case {
        const char *name;
        double width;
        std::size_t rows;
        QSizeF page;
        double scale;
        std::vector<std::size_t> firstRows;
    } cases[] = {
        // Title and header take 20 of the 100 units, rows of 10 each.
        {"narrower than the page", 50, 20, {100, 100}, 1, {0, 8, 16}},
        {"exactly as wide", 100, 8, {100, 100}, 1, {0}},
        {"twice as wide: half the size, twice the rows", 200, 20, {100, 100}, 0.5, {0, 18}},
        {"no rows: one page with the header", 50, 0, {100, 100}, 1, {0}},
        {"a page too low for a row still takes one", 50, 3, {100, 25}, 1, {0, 1, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Worked through: at scale 1, (100 - 20) / 10 = 8 rows fit, so 20 rows start pages at 0, 8
        // and 16. At scale 0.5 the page is 200 units high and takes (200 - 20) / 10 = 18. Exactly
        // 8 rows must not open an empty second page.
        const TablePages pages = fitTablePages(c.width, 10, 10, 10, c.rows, c.page);
        EXPECT_DOUBLE_EQ(pages.scale, c.scale);
        EXPECT_EQ(pages.firstRows, c.firstRows);
    }
}

// A table of many rows on A4: several pages, each with the title, its number
// and the header row; the second table starts on a page of its own.
TEST(TablePrinter, HeaderOnEveryPage)
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath("overview.pdf");
    QPrinter printer(QPrinter::HighResolution);
    printToA4Pdf(printer, pdf, QPageLayout::Landscape);
    Table lists;
    lists.name = QStringLiteral("Списки");
    lists.header = {QStringLiteral("Список")};
    lists.rows.push_back({model::TableCell::textCell("без пары")});
    printTables({sample(150), lists}, &printer);

    QString error;
    const QByteArray info = runProgram("pdfinfo", {pdf}, &error);
    // `runProgram` returns nothing on failure, so a missing `pdfinfo` shows up as no match, with
    // its reason in `error`.
    const auto m = QRegularExpression("Pages:\\s+(\\d+)").match(QString::fromUtf8(info));
    ASSERT_TRUE(m.hasMatch()) << error.toStdString();
    const int pages = m.captured(1).toInt();
    // At least two pages for the 150 rows and one for the second table; fewer would leave the
    // repeated header untested.
    ASSERT_GE(pages, 3);
    for (int p = 1; p <= pages; ++p) {
        SCOPED_TRACE(p);
        // Equal `-f` and `-l` extract a single page, and "-" sends the text to standard output.
        const QString text = QString::fromUtf8(
            runProgram("pdftotext", {"-f", QString::number(p), "-l", QString::number(p), pdf, "-"}, &error));
        EXPECT_TRUE(text.contains(QStringLiteral("стр. %1 из %2").arg(p).arg(pages))) << text.toStdString();
        // The second table has one row and so fills just the last page; the pages before it belong
        // to the first table.
        if (p < pages) {
            EXPECT_TRUE(text.contains("Обзор плотины"));
            EXPECT_TRUE(text.contains("Смещение, мм"));
            // Compared both ways: the first row must be on page 1 and must not be repeated on a
            // later one.
            EXPECT_TRUE(text.contains("-1.50") == (p == 1));
        } else {
            EXPECT_TRUE(text.contains("Списки"));
            EXPECT_TRUE(text.contains("без пары")) << text.toStdString();
            EXPECT_FALSE(text.contains("Секция"));
        }
    }
    // The whole text shows that the page breaks did not lose the end of the long table.
    const QString all = QString::fromUtf8(runProgram("pdftotext", {pdf, "-"}, &error));
    EXPECT_TRUE(all.contains("Секция 150")) << all.right(600).toStdString();
    EXPECT_TRUE(all.contains("11.08.2023")); // the last row's date
}

} // namespace
} // namespace output

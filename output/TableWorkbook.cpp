#include "TableWorkbook.h"

#include "WorkbookFile.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace output {

namespace {

using namespace workbook;

// Limits of a column's width, in characters.
constexpr double kNarrowest = 6, kWidest = 60;

// What a cell shows for a value beyond the range of numbers.
const QString kBeyondRange = QStringLiteral("вне диапазона чисел");

// The longest text a cell holds (the format's limit is 32,767 characters);
// a longer one is cut there with kCutMark at its end.
constexpr qsizetype kLongestText = 32000;
const QString kCutMark = QStringLiteral("… (текст обрезан)");

// A text as a cell holds it: whole, or cut within the limit (never inside a
// surrogate pair) with the mark.
QByteArray cellText(const QString& text)
{
    if (text.size() <= kLongestText)
        return text.toUtf8();
    qsizetype keep = kLongestText;
    if (text[keep - 1].isHighSurrogate())
        --keep;
    return (text.left(keep) + kCutMark).toUtf8();
}

// What a cell shows, as its column's width counts it.
QString shownText(const model::TableCell& cell)
{
    if (cell.kind == model::TableCell::Kind::Number && !std::isfinite(cell.value))
        return kBeyondRange;
    return model::cellText(cell).left(kLongestText);
}

// A sheet's name as the format allows it: at most 31 characters, none of []:*?/\.
QString sheetName(const QString& name, int index)
{
    QString out;
    for (QChar c : name)
        out += QStringLiteral("[]:*?/\\").contains(c) ? QChar(u' ') : c;
    out = out.trimmed().left(31);
    return out.isEmpty() ? QStringLiteral("Лист%1").arg(index + 1) : out;
}

// The formats the cells are written in: the header's and the date's made
// first, a number's and a mark's the first time one is asked for.
class CellFormats {
public:
    CellFormats(lxw_workbook* book, const QString& fileName) : m_book(book), m_fileName(fileName)
    {
        m_header = made(arialFormat(book));
        format_set_bold(m_header);
        m_date = made(numberFormat(book, "dd.mm.yyyy"));
    }
    lxw_format* header() const { return m_header; }
    lxw_format* date() const { return m_date; }
    lxw_format* number(int decimals)
    {
        auto& f = m_numbers[decimals];
        if (!f) {
            const std::string code = decimals > 0 ? "0." + std::string(static_cast<std::size_t>(decimals), '0') : "0";
            f = made(numberFormat(m_book, code.c_str()));
        }
        return f;
    }
    lxw_format* mark(const QColor& colour)
    {
        auto& f = m_marks[colour.rgb()];
        if (!f) {
            f = made(arialFormat(m_book));
            format_set_pattern(f, LXW_PATTERN_SOLID);
            format_set_bg_color(f, colour.rgb() & 0xFFFFFF);
        }
        return f;
    }

private:
    lxw_format* made(lxw_format* format) const
    {
        if (!format)
            failWriting(m_fileName, QStringLiteral("не хватает памяти"));
        return format;
    }

    lxw_workbook* m_book;
    const QString& m_fileName;
    lxw_format* m_header = nullptr;
    lxw_format* m_date = nullptr;
    std::map<int, lxw_format*> m_numbers;
    std::map<QRgb, lxw_format*> m_marks;
};

// The columns as wide as their longest text (within limits).
class ColumnWidths {
public:
    explicit ColumnWidths(std::size_t columns) : m_widths(columns, kNarrowest) {}
    void widen(std::size_t col, const QString& text)
    {
        if (col >= m_widths.size())
            m_widths.resize(col + 1, kNarrowest);
        m_widths[col] = std::clamp(static_cast<double>(text.size()) + 2, m_widths[col], kWidest);
    }
    void apply(lxw_worksheet* sheet, const QString& fileName) const
    {
        for (std::size_t c = 0; c < m_widths.size(); ++c)
            checkWritten(fileName, worksheet_set_column(sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                                                        m_widths[c], nullptr));
    }

private:
    std::vector<double> m_widths;
};

// One cell of the table's row r (the sheet's row r + 1), in its kind's format.
void writeCell(lxw_worksheet* sheet, std::size_t r, std::size_t c, const model::TableCell& cell, CellFormats& formats,
               const QString& fileName)
{
    const auto row = static_cast<lxw_row_t>(r + 1);
    const auto col = static_cast<lxw_col_t>(c);
    switch (cell.kind) {
    case model::TableCell::Kind::Empty:
        break;
    case model::TableCell::Kind::Text:
        if (!cell.text.isEmpty())
            checkWritten(fileName, worksheet_write_string(sheet, row, col, cellText(cell.text).constData(),
                                                          cell.mark.isValid() ? formats.mark(cell.mark) : nullptr));
        break;
    case model::TableCell::Kind::Number:
        // A value no cell can hold as a number is written as its text.
        if (std::isfinite(cell.value))
            checkWritten(fileName, worksheet_write_number(sheet, row, col, cell.value, formats.number(cell.decimals)));
        else
            checkWritten(fileName, worksheet_write_string(sheet, row, col, kBeyondRange.toUtf8().constData(), nullptr));
        break;
    case model::TableCell::Kind::Date:
        checkWritten(fileName, worksheet_write_number(sheet, row, col, std::floor(cell.value), formats.date()));
        break;
    }
}

// A table on a sheet of its own: the header, the rows, the widths, the header kept in view.
void writeSheet(lxw_workbook* book, const model::Table& table, int index, CellFormats& formats,
                const QString& fileName)
{
    const QByteArray name = sheetName(table.name, index).toUtf8();
    lxw_worksheet* sheet = workbook_add_worksheet(book, name.constData());
    if (!sheet)
        failWriting(fileName, QStringLiteral("не удалось добавить лист «%1»").arg(QString::fromUtf8(name)));
    ColumnWidths widths(static_cast<std::size_t>(table.header.size()));
    for (int c = 0; c < table.header.size(); ++c) {
        checkWritten(fileName, worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c),
                                                      table.header[c].toUtf8().constData(), formats.header()));
        widths.widen(static_cast<std::size_t>(c), table.header[c]);
    }
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        for (std::size_t c = 0; c < table.rows[r].size(); ++c) {
            writeCell(sheet, r, c, table.rows[r][c], formats, fileName);
            widths.widen(c, shownText(table.rows[r][c]));
        }
    }
    widths.apply(sheet, fileName);
    worksheet_freeze_panes(sheet, 1, 0);
}

void buildWorkbook(const QByteArray& path, const QByteArray& scratchDir, const std::vector<model::Table>& tables,
                   const QString& fileName)
{
    WorkbookPtr book = newWorkbook(path, scratchDir, lxw_workbook_options{}, fileName);
    CellFormats formats(book.get(), fileName);
    for (std::size_t t = 0; t < tables.size(); ++t)
        writeSheet(book.get(), tables[t], static_cast<int>(t), formats, fileName);
    closeWorkbook(book, fileName);
}

} // namespace

void writeTableWorkbook(const QString& fileName, const std::vector<model::Table>& tables)
{
    writeReplacing(fileName, [&](const QByteArray& path, const QByteArray& scratchDir) {
        buildWorkbook(path, scratchDir, tables, fileName);
    });
}

} // namespace output

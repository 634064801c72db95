#include "TableWorkbook.h"

#include "WorkbookFile.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace output {

namespace {

using namespace workbook;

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

// A sheet's name as the format allows it: at most 31 characters, none of []:*?/\.
QString sheetName(const QString& name, int index)
{
    QString out;
    for (QChar c : name)
        out += QStringLiteral("[]:*?/\\").contains(c) ? QChar(u' ') : c;
    out = out.trimmed().left(31);
    return out.isEmpty() ? QStringLiteral("Лист%1").arg(index + 1) : out;
}

void buildWorkbook(const QByteArray& path, const QByteArray& scratchDir, const std::vector<model::Table>& tables,
                   const QString& fileName)
{
    lxw_workbook_options options{};
    options.tmpdir = const_cast<char*>(scratchDir.constData());
    WorkbookPtr book(workbook_new_opt(path.constData(), &options));
    if (!book)
        failWriting(fileName, QStringLiteral("не удалось создать книгу"));
    setDefaultFont(book.get());
    const auto made = [&](lxw_format* format) {
        if (!format)
            failWriting(fileName, QStringLiteral("не хватает памяти"));
        return format;
    };
    lxw_format* header = made(arialFormat(book.get()));
    format_set_bold(header);
    lxw_format* date = made(numberFormat(book.get(), "dd.mm.yyyy"));
    std::map<int, lxw_format*> numbers;
    const auto numberOf = [&](int decimals) {
        auto& f = numbers[decimals];
        if (!f) {
            const std::string code = decimals > 0 ? "0." + std::string(static_cast<std::size_t>(decimals), '0') : "0";
            f = made(numberFormat(book.get(), code.c_str()));
        }
        return f;
    };
    std::map<QRgb, lxw_format*> marks;
    const auto markOf = [&](const QColor& colour) {
        auto& f = marks[colour.rgb()];
        if (!f) {
            f = made(arialFormat(book.get()));
            format_set_pattern(f, LXW_PATTERN_SOLID);
            format_set_bg_color(f, colour.rgb() & 0xFFFFFF);
        }
        return f;
    };
    const auto check = [&](lxw_error error) { checkWritten(fileName, error); };

    for (std::size_t t = 0; t < tables.size(); ++t) {
        const model::Table& table = tables[t];
        const QByteArray name = sheetName(table.name, static_cast<int>(t)).toUtf8();
        lxw_worksheet* sheet = workbook_add_worksheet(book.get(), name.constData());
        if (!sheet)
            failWriting(fileName, QStringLiteral("не удалось добавить лист «%1»").arg(QString::fromUtf8(name)));
        std::vector<double> widths(static_cast<std::size_t>(table.header.size()), kNarrowest);
        const auto widen = [&](std::size_t col, const QString& text) {
            if (col >= widths.size())
                widths.resize(col + 1, kNarrowest);
            widths[col] = std::clamp(static_cast<double>(text.size()) + 2, widths[col], kWidest);
        };
        for (int c = 0; c < table.header.size(); ++c) {
            check(worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c), table.header[c].toUtf8().constData(),
                                         header));
            widen(static_cast<std::size_t>(c), table.header[c]);
        }
        for (std::size_t r = 0; r < table.rows.size(); ++r) {
            const auto row = static_cast<lxw_row_t>(r + 1);
            for (std::size_t c = 0; c < table.rows[r].size(); ++c) {
                const model::TableCell& cell = table.rows[r][c];
                const auto col = static_cast<lxw_col_t>(c);
                switch (cell.kind) {
                case model::TableCell::Kind::Empty:
                    break;
                case model::TableCell::Kind::Text:
                    if (!cell.text.isEmpty())
                        check(worksheet_write_string(sheet, row, col, cellText(cell.text).constData(),
                                                     cell.mark.isValid() ? markOf(cell.mark) : nullptr));
                    break;
                case model::TableCell::Kind::Number:
                    // A value no cell can hold as a number is written as its text.
                    if (std::isfinite(cell.value))
                        check(worksheet_write_number(sheet, row, col, cell.value, numberOf(cell.decimals)));
                    else
                        check(worksheet_write_string(sheet, row, col, kBeyondRange.toUtf8().constData(), nullptr));
                    break;
                case model::TableCell::Kind::Date:
                    check(worksheet_write_number(sheet, row, col, std::floor(cell.value), date));
                    break;
                }
                widen(c, cell.kind == model::TableCell::Kind::Number && !std::isfinite(cell.value)
                             ? kBeyondRange
                             : model::cellText(cell).left(kLongestText));
            }
        }
        for (std::size_t c = 0; c < widths.size(); ++c)
            check(worksheet_set_column(sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), widths[c], nullptr));
        worksheet_freeze_panes(sheet, 1, 0);
    }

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

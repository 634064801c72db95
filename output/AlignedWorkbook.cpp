/*
 * Writes an automatic series with its segment corrections into an xlsx workbook of three sheets
 * through libxlsxwriter. writeAlignedWorkbook refuses an empty list of corrections, then does all
 * the building inside the callback of writeReplacing, so that the target is replaced only after
 * the workbook is closed. The formats are made first because every sheet shares them, and the
 * sheets are added in the order their tabs appear. Each write goes through a check that carries
 * the target's name, so a failure ends the whole job with a message about that file.
 */
#include "AlignedWorkbook.h"

#include "WorkbookFile.h"

#include <xlsxwriter.h>

#include <cmath>

namespace output {

namespace {

using namespace workbook;

// The pointers are borrowed: libxlsxwriter keeps formats with the workbook that made them and
// frees them with it, so they must not be used after the book is closed.
struct Formats {
    lxw_format* header = nullptr;
    lxw_format* dateTime = nullptr;
    lxw_format* mm = nullptr;
};

// Passes the format through so that creation and check fit in one expression. It counts on
// failWriting throwing, or a null would be returned.
lxw_format* made(lxw_format* format, const QString& fileName)
{
    if (!format)
        failWriting(fileName, QStringLiteral("не хватает памяти"));
    return format;
}

lxw_worksheet* addSheet(lxw_workbook* book, const char* name, const QStringList& header, const Formats& f,
                        const QString& fileName)
{
    lxw_worksheet* sheet = workbook_add_worksheet(book, name);
    if (!sheet)
        failWriting(fileName, QStringLiteral("не удалось добавить лист «%1»").arg(QString::fromUtf8(name)));
    for (int c = 0; c < header.size(); ++c) {
        checkWritten(fileName, worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c),
                                                      header[c].toUtf8().constData(), f.header));
        // The width is in characters and follows the title, with 12 as the least: "Дата" has 4, so
        // it gets 12, while "Исправленное значение, мм" has 25 and gets 27.
        checkWritten(fileName, worksheet_set_column(sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                                                    std::max<double>(12, header[c].size() + 2), nullptr));
    }
    // One row and no column are frozen, so the titles stay in view while the rows scroll.
    worksheet_freeze_panes(sheet, 1, 0);
    return sheet;
}

void number(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t col, double value, lxw_format* format,
            const QString& fileName)
{
    // A worksheet cell cannot hold NaN or infinity as a number, so such a value stops the export.
    // Library rows count from 0 and the spreadsheet's from 1, hence the +1: row index 4 is
    // reported as 5.
    if (!std::isfinite(value))
        failWriting(fileName, QStringLiteral("в строке %1 значение не является числом").arg(row + 1));
    checkWritten(fileName, worksheet_write_number(sheet, row, col, value, format));
}

void writeReadings(lxw_workbook* book, std::span<const StoredReading> readings,
                   std::span<const analysis::Correction> corrections, const Formats& f, const QString& fileName)
{
    lxw_worksheet* sheet = addSheet(book, "ВЕЛТ по участкам",
                                    {QStringLiteral("Дата"), QStringLiteral("Значение, мм"),
                                     QStringLiteral("Поправка, мм"), QStringLiteral("Исправленное значение, мм")},
                                    f, fileName);
    // Must follow addSheet, whose width for this column it replaces: the title "Дата" would leave
    // 12, but a date with its time takes 19 characters.
    checkWritten(fileName, worksheet_set_column(sheet, 0, 0, 20, nullptr));
    // Row 0 holds the titles, so data starts at 1.
    lxw_row_t row = 1;
    for (const StoredReading& r : readings) {
        // The result is dereferenced without a test, so correctionAt has to yield a value for the
        // reading's date. The caller has already turned away an empty list.
        const double correction = *analysis::correctionAt(corrections, r.date);
        // The stored date counts days from 30.12.1899, as spreadsheet serial dates do, so it is
        // written as it is and only the format makes it a date.
        number(sheet, row, 0, r.date, f.dateTime, fileName);
        number(sheet, row, 1, r.value, f.mm, fileName);
        number(sheet, row, 2, correction, f.mm, fileName);
        number(sheet, row, 3, analysis::correctedValue(r.value, correction), f.mm, fileName);
        ++row;
    }
}

void writeCorrections(lxw_workbook* book, std::span<const analysis::Correction> corrections, const Formats& f,
                      const QString& fileName)
{
    lxw_worksheet* sheet = addSheet(book, "Поправки",
                                    {QStringLiteral("Участок"), QStringLiteral("С"), QStringLiteral("По"),
                                     QStringLiteral("Поправка, мм"), QStringLiteral("Шагов сдвига"),
                                     QStringLiteral("Пар")},
                                    f, fileName);
    checkWritten(fileName, worksheet_set_column(sheet, 1, 2, 20, nullptr));
    lxw_row_t row = 1;
    for (const analysis::Correction& c : corrections) {
        // Segments count from 0 in the analysis and from 1 on the sheet. A null format leaves the
        // cell in the workbook's default style.
        number(sheet, row, 0, static_cast<double>(c.segment + 1), nullptr, fileName);
        number(sheet, row, 1, c.from, f.dateTime, fileName);
        number(sheet, row, 2, c.to, f.dateTime, fileName);
        number(sheet, row, 3, c.offsetMm, f.mm, fileName);
        number(sheet, row, 4, c.count, nullptr, fileName);
        number(sheet, row, 5, static_cast<double>(c.pairs), nullptr, fileName);
        ++row;
    }
}

void writeSource(lxw_workbook* book, const AlignedSource& s, const Formats& f, const QString& fileName)
{
    lxw_worksheet* sheet = addSheet(book, "Пара", {QStringLiteral("Ряд"), QStringLiteral("Датчик"),
                                                   QStringLiteral("Код"), QStringLiteral("Координата")},
                                    f, fileName);
    checkWritten(fileName, worksheet_set_column(sheet, 1, 1, 40, nullptr));
    // Writes one sensor as a row. The coordinate is taken from `s` both times, because the two
    // sensors are compared on the same one.
    const auto line = [&](lxw_row_t row, const char* kind, const QString& name, int id) {
        checkWritten(fileName, worksheet_write_string(sheet, row, 0, kind, nullptr));
        checkWritten(fileName, worksheet_write_string(sheet, row, 1, name.toUtf8().constData(), nullptr));
        number(sheet, row, 2, id, nullptr, fileName);
        checkWritten(fileName, worksheet_write_string(sheet, row, 3, s.coordinate.toUtf8().constData(), nullptr));
    };
    line(1, "Ручной", s.manualName, s.manualId);
    line(2, "ВЕЛТ", s.automaticName, s.automaticId);
}

} // namespace

void writeAlignedWorkbook(const QString& fileName, std::span<const StoredReading> readings,
                          std::span<const analysis::Correction> corrections, const AlignedSource& source)
{
    // Checked before writeReplacing starts, so a refusal leaves an existing file alone.
    if (corrections.empty())
        failWriting(fileName, QStringLiteral("поправок по участкам нет: анализ разности не нашёл участков"));
    writeReplacing(fileName, [&](const QByteArray& path, const QByteArray& scratchDir) {
        // The book is built at `path`, which writeReplacing supplies; `fileName` serves only for
        // messages in here.
        WorkbookPtr book = newWorkbook(path, scratchDir, lxw_workbook_options{}, fileName);
        Formats f;
        f.header = made(arialFormat(book.get()), fileName);
        format_set_bold(f.header);
        f.dateTime = made(numberFormat(book.get(), "dd.mm.yyyy hh:mm:ss"), fileName);
        f.mm = made(numberFormat(book.get(), "0.00##"), fileName);
        writeReadings(book.get(), readings, corrections, f, fileName);
        writeCorrections(book.get(), corrections, f, fileName);
        writeSource(book.get(), source, f, fileName);
        // libxlsxwriter assembles the file only on closing, so errors such as a full disk can
        // first show here. Closing inside the callback lets them surface before the target is
        // replaced.
        closeWorkbook(book, fileName);
    });
}

} // namespace output

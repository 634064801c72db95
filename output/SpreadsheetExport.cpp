#include "SpreadsheetExport.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <cmath>
#include <locale.h>
#include <memory>
#include <stdexcept>

namespace output {

namespace {

[[noreturn]] void failWriting(const QString& fileName, const QString& reason)
{
    throw std::runtime_error(QStringLiteral("Не удалось записать книгу Excel в файл «%1»: %2")
                                 .arg(QDir::toNativeSeparators(fileName), reason)
                                 .toStdString());
}

void checkBlockFits(std::size_t count, const char* sensorKind)
{
    if (count <= kMaxSheetReadings)
        return;
    throw std::runtime_error(
        QStringLiteral("Слишком много показаний %1 для одного листа Excel: %2 при пределе %3. "
                       "Выберите более короткий диапазон дат.")
            .arg(QString::fromUtf8(sensorKind))
            .arg(count)
            .arg(kMaxSheetReadings)
            .toStdString());
}

// The workbook library prints numbers with snprintf, which follows LC_NUMERIC:
// under a decimal-comma locale the sheet would hold "2,3" and be unreadable.
// The C locale is switched on for this thread only, for the whole writing.
class CNumericLocale {
public:
    CNumericLocale()
    {
        c_ = newlocale(LC_ALL_MASK, "C", locale_t(0));
        if (c_ == locale_t(0))
            throw std::runtime_error("Не удалось включить локаль C для записи книги Excel");
        previous_ = uselocale(c_);
    }
    ~CNumericLocale()
    {
        uselocale(previous_);
        freelocale(c_);
    }
    CNumericLocale(const CNumericLocale&) = delete;
    CNumericLocale& operator=(const CNumericLocale&) = delete;

private:
    locale_t c_;
    locale_t previous_;
};

struct WorkbookFree {
    void operator()(lxw_workbook* workbook) const { lxw_workbook_free(workbook); }
};
using WorkbookPtr = std::unique_ptr<lxw_workbook, WorkbookFree>;

lxw_format* arialFormat(lxw_workbook* workbook)
{
    // Every added format starts as Calibri 11, the library's own default.
    lxw_format* format = workbook_add_format(workbook);
    if (format) {
        format_set_font_name(format, "Arial");
        format_set_font_size(format, 10);
    }
    return format;
}

lxw_format* numberFormat(lxw_workbook* workbook, const char* code)
{
    lxw_format* format = arialFormat(workbook);
    if (format)
        format_set_num_format(format, code);
    return format;
}

// Fills the workbook in the temporary folder; the caller moves it into place.
void buildWorkbook(const QByteArray& path, const QByteArray& tmpDir,
                   const std::vector<Reading>& manual, const std::vector<Reading>& automatic,
                   const QString& fileName)
{
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE; // rows go to disk as they are written
    options.tmpdir = const_cast<char*>(tmpDir.constData());
    options.use_zip64 = LXW_FALSE;

    WorkbookPtr workbook(workbook_new_opt(path.constData(), &options));
    if (!workbook)
        failWriting(fileName, QStringLiteral("не удалось создать книгу"));

    // The first format of the workbook is its default one, written as font 0:
    // the font every cell without a format of its own is shown in.
    lxw_format* defaultFormat = STAILQ_FIRST(workbook->formats);
    format_set_font_name(defaultFormat, "Arial");
    format_set_font_size(defaultFormat, 10);

    lxw_format* header = arialFormat(workbook.get());
    if (header)
        format_set_bold(header);
    lxw_format* manualDate = numberFormat(workbook.get(), "dd.mm.yyyy");
    lxw_format* manualValue = numberFormat(workbook.get(), "0.0");
    lxw_format* autoDateTime = numberFormat(workbook.get(), "dd.mm.yyyy hh:mm:ss");
    lxw_format* autoValue = numberFormat(workbook.get(), "0.00000");
    if (!header || !manualDate || !manualValue || !autoDateTime || !autoValue)
        failWriting(fileName, QStringLiteral("не хватает памяти"));

    lxw_worksheet* sheet = workbook_add_worksheet(workbook.get(), "Лист1");
    if (!sheet)
        failWriting(fileName, QStringLiteral("не удалось добавить лист"));

    auto check = [&fileName](lxw_error error) {
        if (error != LXW_NO_ERROR)
            failWriting(fileName, QString::fromUtf8(lxw_strerror(error)));
    };
    auto number = [&](lxw_row_t row, lxw_col_t col, double value, lxw_format* format) {
        if (!std::isfinite(value))
            failWriting(fileName, QStringLiteral("в строке %1 значение не является числом")
                                      .arg(row + 1));
        check(worksheet_write_number(sheet, row, col, value, format));
    };

    check(worksheet_set_column(sheet, 3, 3, 20, nullptr));

    static const char* const titles[] = {"Дата", "Ручной X", "Ручной Y",
                                         "Дата - время", "Авто X", "Авто Y"};
    for (lxw_col_t col = 0; col < 6; ++col)
        check(worksheet_write_string(sheet, 0, col, titles[col], header));

    // Constant-memory mode takes the rows strictly in order, so the two
    // unrelated blocks are written side by side, row by row.
    const std::size_t rows = std::max(manual.size(), automatic.size());
    for (std::size_t k = 0; k < rows; ++k) {
        const lxw_row_t row = lxw_row_t(k + 1);
        if (k < manual.size()) {
            const Reading& r = manual[k];
            number(row, 0, r.dateTime, manualDate);
            number(row, 1, r.x, manualValue);
            number(row, 2, r.y, manualValue);
        }
        if (k < automatic.size()) {
            const Reading& r = automatic[k];
            number(row, 3, r.dateTime, autoDateTime);
            number(row, 4, r.x, autoValue);
            number(row, 5, r.y, autoValue);
        }
    }

    // workbook_close frees the workbook whatever it returns.
    check(workbook_close(workbook.release()));
}

} // namespace

void writeReadingsWorkbook(const QString& fileName, const std::vector<Reading>& manual,
                           const std::vector<Reading>& automatic)
{
    checkBlockFits(manual.size(), "ручного датчика");
    checkBlockFits(automatic.size(), "автоматического датчика");

    // Opened first so that an unwritable target fails before the long part.
    // Its temporary file beside the target replaces the target only on commit.
    QSaveFile target(fileName);
    if (!target.open(QIODevice::WriteOnly))
        failWriting(fileName, target.errorString());

    QTemporaryDir scratch;
    if (!scratch.isValid())
        failWriting(fileName, QStringLiteral("нет временной папки: %1").arg(scratch.errorString()));
    const QString built = scratch.filePath(QStringLiteral("workbook.xlsx"));

    {
        CNumericLocale cLocale;
        buildWorkbook(QFile::encodeName(built), QFile::encodeName(scratch.path()), manual,
                      automatic, fileName);
    }

    QFile source(built);
    if (!source.open(QIODevice::ReadOnly))
        failWriting(fileName, source.errorString());
    QByteArray chunk;
    while (!(chunk = source.read(1 << 20)).isEmpty()) {
        if (target.write(chunk) != chunk.size())
            failWriting(fileName, target.errorString());
    }
    if (source.error() != QFileDevice::NoError)
        failWriting(fileName, source.errorString());
    if (!target.commit())
        failWriting(fileName, target.errorString());
}

} // namespace output

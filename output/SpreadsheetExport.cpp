#include "SpreadsheetExport.h"

#include "WorkbookFile.h"

#include <QDir>
#include <QFile>

#include <xlsxwriter.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <filesystem>
#include <system_error>

namespace output {

namespace {

using namespace workbook;

QString tooManyReadings(bool automatic, const QString& count, std::size_t limit)
{
    return QStringLiteral("Слишком много показаний %1 для одного листа Excel: %2 при пределе %3. "
                          "Выберите более короткий диапазон дат.")
        .arg(automatic ? QStringLiteral("автоматического датчика") : QStringLiteral("ручного датчика"),
             count)
        .arg(limit);
}

void checkBlockFits(std::size_t count, bool automatic)
{
    if (count <= kMaxSheetReadings)
        return;
    throw std::runtime_error(
        tooManyReadings(automatic, QString::number(count), kMaxSheetReadings).toStdString());
}

// The uncompressed size of one member of a zip file, from its central
// directory; -1 when the file holds no such member or is no zip file.
qint64 zipMemberSize(const QString& path, const QByteArray& member)
{
    QFile zip(path);
    if (!zip.open(QIODevice::ReadOnly))
        return -1;
    const qint64 size = zip.size();
    const qint64 tailStart = std::max<qint64>(0, size - (22 + 65535));
    zip.seek(tailStart);
    const QByteArray tail = zip.readAll();
    const qsizetype end = tail.lastIndexOf(QByteArray("PK\x05\x06", 4));
    if (end < 0 || end + 22 > tail.size())
        return -1;
    auto u16 = [](const char* p) { return quint32(quint8(p[0])) | quint32(quint8(p[1])) << 8; };
    auto u32 = [&](const char* p) { return u16(p) | u16(p + 2) << 16; };
    const char* eocd = tail.constData() + end;
    const quint32 directorySize = u32(eocd + 12);
    const quint32 directoryStart = u32(eocd + 16);
    if (!zip.seek(directoryStart))
        return -1;
    const QByteArray directory = zip.read(directorySize);
    for (qsizetype at = 0; at + 46 <= directory.size();) {
        const char* entry = directory.constData() + at;
        if (QByteArray(entry, 4) != QByteArray("PK\x01\x02", 4))
            return -1;
        const quint32 nameLength = u16(entry + 28);
        const quint32 skip = 46 + nameLength + u16(entry + 30) + u16(entry + 32);
        if (at + qsizetype(skip) > directory.size())
            return -1;
        if (QByteArray(entry + 46, int(nameLength)) == member)
            return u32(entry + 24);
        at += skip;
    }
    return -1;
}

// The sheet of the two blocks with its formats, in a workbook that writes
// its rows to disk as they come.
struct ReadingsSheet {
    WorkbookPtr workbook;
    lxw_worksheet* sheet = nullptr;
    // The header's; the manual block's date and values; the automatic block's date-time and values.
    lxw_format* header = nullptr;
    lxw_format *manualDate = nullptr, *manualValue = nullptr;
    lxw_format *autoDateTime = nullptr, *autoValue = nullptr;
};

ReadingsSheet openReadingsSheet(const QByteArray& path, const QByteArray& tmpDir, const QString& fileName)
{
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE; // rows go to disk as they are written
    options.use_zip64 = LXW_FALSE;

    ReadingsSheet out;
    out.workbook = newWorkbook(path, tmpDir, options, fileName);
    lxw_workbook* book = out.workbook.get();

    out.header = arialFormat(book);
    if (out.header)
        format_set_bold(out.header);
    out.manualDate = numberFormat(book, "dd.mm.yyyy");
    out.manualValue = numberFormat(book, "0.0");
    out.autoDateTime = numberFormat(book, "dd.mm.yyyy hh:mm:ss");
    out.autoValue = numberFormat(book, "0.00000");
    if (!out.header || !out.manualDate || !out.manualValue || !out.autoDateTime || !out.autoValue)
        failWriting(fileName, QStringLiteral("не хватает памяти"));

    out.sheet = workbook_add_worksheet(book, "Лист1");
    if (!out.sheet)
        failWriting(fileName, QStringLiteral("не удалось добавить лист"));
    checkWritten(fileName, worksheet_set_column(out.sheet, 3, 3, 20, nullptr));
    static const char* const titles[] = {"Дата", "Ручной X", "Ручной Y", "Дата - время", "Авто X", "Авто Y"};
    for (lxw_col_t col = 0; col < 6; ++col)
        checkWritten(fileName, worksheet_write_string(out.sheet, 0, col, titles[col], out.header));
    return out;
}

// Constant-memory mode keeps the rows in a temporary file and does not check
// its writes: a full temporary folder would silently give a sheet with rows
// missing. The file's error flag is watched instead; the reason is the error
// number of the write that failed.
class RowFileWatch {
public:
    RowFileWatch(FILE* rowFile, const QByteArray& tmpDir, const QString& fileName)
        : m_file(rowFile), m_tmpDir(tmpDir), m_fileName(fileName)
    {
    }
    void check() const
    {
        if (m_file && ferror(m_file))
            fail(errno);
    }
    // Flushes the rows written; their size in bytes (0 without the file).
    qint64 flushed() const
    {
        if (!m_file)
            return 0;
        if (fflush(m_file) != 0)
            fail(errno);
        check();
        return ftell(m_file);
    }

private:
    [[noreturn]] void fail(int error) const
    {
        failWriting(m_fileName, QStringLiteral("временный файл в «%1»: %2")
                                    .arg(QDir::toNativeSeparators(QFile::decodeName(m_tmpDir)),
                                         systemReason(error, QStringLiteral("ошибка записи"))));
    }

    FILE* m_file;
    const QByteArray& m_tmpDir;
    const QString& m_fileName;
};

// Constant-memory mode takes the rows strictly in order, so the two
// unrelated blocks are written side by side, row by row.
void writeReadingRows(const ReadingsSheet& out, const std::vector<Reading>& manual,
                      const std::vector<Reading>& automatic, const RowFileWatch& rowFile, const QString& fileName,
                      const WriteProgress& progress)
{
    auto number = [&](lxw_row_t row, lxw_col_t col, double value, lxw_format* format) {
        if (!std::isfinite(value))
            failWriting(fileName, QStringLiteral("в строке %1 значение не является числом").arg(row + 1));
        checkWritten(fileName, worksheet_write_number(out.sheet, row, col, value, format));
    };
    const std::size_t rows = std::max(manual.size(), automatic.size());
    for (std::size_t k = 0; k < rows; ++k) {
        if (k % 1024 == 0)
            rowFile.check();
        if (progress && k % kProgressBlockRows == 0 && !progress(k, rows))
            throw ExportCancelled();
        const lxw_row_t row = lxw_row_t(k + 1);
        if (k < manual.size()) {
            const Reading& r = manual[k];
            number(row, 0, r.dateTime, out.manualDate);
            number(row, 1, r.x, out.manualValue);
            number(row, 2, r.y, out.manualValue);
        }
        if (k < automatic.size()) {
            const Reading& r = automatic[k];
            number(row, 3, r.dateTime, out.autoDateTime);
            number(row, 4, r.x, out.autoValue);
            number(row, 5, r.y, out.autoValue);
        }
    }
}

// Closing copies the rows into the sheet in a further temporary file and
// packs everything, again without checking those writes: it is begun only
// when the folder has room for the copy and the packed file.
void checkRoomToClose(const QByteArray& tmpDir, qint64 rowBytes, const QString& fileName)
{
    std::error_code unknown;
    const std::filesystem::space_info space =
        rowBytes > 0 ? std::filesystem::space(QFile::decodeName(tmpDir).toStdU16String(), unknown)
                     : std::filesystem::space_info{};
    if (rowBytes > 0 && !unknown) {
        const double room = double(space.available);
        if (room < 1.25 * double(rowBytes) + (64 << 10))
            failWriting(fileName, QStringLiteral("временная папка «%1»: %2")
                                      .arg(QDir::toNativeSeparators(QFile::decodeName(tmpDir)),
                                           systemReason(ENOSPC, QString())));
    }
}

// Fills the workbook in the temporary folder; the caller moves it into place.
void buildWorkbook(const QByteArray& path, const QByteArray& tmpDir,
                   const std::vector<Reading>& manual, const std::vector<Reading>& automatic,
                   const QString& fileName, const WriteProgress& progress)
{
    ReadingsSheet out = openReadingsSheet(path, tmpDir, fileName);
    const RowFileWatch rowFile(out.sheet->optimize_tmpfile, tmpDir, fileName);
    writeReadingRows(out, manual, automatic, rowFile, fileName, progress);
    const qint64 rowBytes = rowFile.flushed();
    checkRoomToClose(tmpDir, rowBytes, fileName);

    const int closeError = closeWorkbook(out.workbook, fileName);

    // The sheet holds at least every row written to the temporary file;
    // anything shorter lost rows in a write the library did not check.
    const qint64 sheetBytes = zipMemberSize(QFile::decodeName(path), "xl/worksheets/sheet1.xml");
    if (sheetBytes < rowBytes)
        failWriting(fileName, QStringLiteral("лист записан не полностью: %1")
                                  .arg(systemReason(closeError, QStringLiteral("ошибка записи временного файла"))));
}

} // namespace

void writeReadingsWorkbook(const QString& fileName, const std::vector<Reading>& manual,
                           const std::vector<Reading>& automatic, const WriteProgress& progress)
{
    checkBlockFits(manual.size(), false);
    checkBlockFits(automatic.size(), true);

    writeReplacing(fileName, [&](const QByteArray& path, const QByteArray& scratchDir) {
        buildWorkbook(path, scratchDir, manual, automatic, fileName, progress);
        const std::size_t rows = std::max(manual.size(), automatic.size());
        if (progress && !progress(rows, rows))
            throw ExportCancelled();
    });
}

SheetBlock::SheetBlock(bool automatic, std::size_t limit) : automatic_(automatic), limit_(limit) {}

void SheetBlock::add(const Reading& reading)
{
    if (readings_.size() >= limit_)
        throw std::runtime_error(
            tooManyReadings(automatic_, QStringLiteral("не меньше %1").arg(readings_.size() + 1), limit_)
                .toStdString());
    readings_.push_back(reading);
}

} // namespace output

#include "SpreadsheetExport.h"

#include "FileReplace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <locale.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#ifdef Q_OS_UNIX
#include <dirent.h>
#include <sys/statvfs.h>
#include <unistd.h>
#endif

namespace output {

namespace {

[[noreturn]] void failWriting(const QString& fileName, const QString& reason)
{
    throw std::runtime_error(QStringLiteral("Не удалось записать книгу Excel в файл «%1»: %2")
                                 .arg(QDir::toNativeSeparators(fileName), reason)
                                 .toStdString());
}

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

// The system's text for an error number, or `fallback` when there is none;
// in the process's language also while the C locale is on for this thread.
QString systemReason(int error, const QString& fallback)
{
    if (error == 0)
        return fallback;
    const locale_t current = uselocale(LC_GLOBAL_LOCALE);
    const QString reason = qt_error_string(error);
    uselocale(current);
    return reason;
}

// The workbook library keeps a temporary file open when writing the workbook
// fails (already deleted, so its space stays taken until the process ends).
// Once the library is done, every descriptor still open on a file in the
// export's own temporary folder is closed.
class ScratchDescriptorsClosed {
public:
    explicit ScratchDescriptorsClosed(const QByteArray& folder) : prefix_(folder + '/') {}
    ~ScratchDescriptorsClosed()
    {
#ifdef Q_OS_LINUX
        DIR* fds = opendir("/proc/self/fd");
        if (!fds)
            return;
        std::vector<int> held;
        while (const dirent* entry = readdir(fds)) {
            char* end = nullptr;
            const long fd = std::strtol(entry->d_name, &end, 10);
            if (end == entry->d_name || *end != '\0')
                continue;
            std::error_code unreadable;
            const std::filesystem::path target =
                std::filesystem::read_symlink(std::string("/proc/self/fd/") + entry->d_name, unreadable);
            if (!unreadable && QByteArray::fromStdString(target.native()).startsWith(prefix_))
                held.push_back(int(fd));
        }
        closedir(fds);
        for (const int fd : held)
            ::close(fd);
#endif
    }
    ScratchDescriptorsClosed(const ScratchDescriptorsClosed&) = delete;
    ScratchDescriptorsClosed& operator=(const ScratchDescriptorsClosed&) = delete;

private:
    QByteArray prefix_;
};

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
                   const QString& fileName, const WriteProgress& progress)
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

    // Constant-memory mode keeps the rows in a temporary file and does not
    // check its writes: a full temporary folder would silently give a sheet
    // with rows missing. The file's error flag is watched instead; the
    // reason is the error number of the write that failed.
    FILE* rowFile = sheet->optimize_tmpfile;
    auto checkRowFile = [&] {
        if (rowFile && ferror(rowFile)) {
            const int error = errno;
            failWriting(fileName, QStringLiteral("временный файл в «%1»: %2")
                                      .arg(QDir::toNativeSeparators(QFile::decodeName(tmpDir)),
                                           systemReason(error, QStringLiteral("ошибка записи"))));
        }
    };

    // Constant-memory mode takes the rows strictly in order, so the two
    // unrelated blocks are written side by side, row by row.
    const std::size_t rows = std::max(manual.size(), automatic.size());
    for (std::size_t k = 0; k < rows; ++k) {
        if (k % 1024 == 0)
            checkRowFile();
        if (progress && k % kProgressBlockRows == 0 && !progress(k, rows))
            throw ExportCancelled();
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

    qint64 rowBytes = 0;
    if (rowFile) {
        if (fflush(rowFile) != 0) {
            const int error = errno;
            failWriting(fileName, QStringLiteral("временный файл в «%1»: %2")
                                      .arg(QDir::toNativeSeparators(QFile::decodeName(tmpDir)),
                                           systemReason(error, QStringLiteral("ошибка записи"))));
        }
        checkRowFile();
        rowBytes = ftell(rowFile);
    }

    // Closing copies the rows into the sheet in a further temporary file and
    // packs everything, again without checking those writes: it is begun only
    // when the folder has room for the copy and the packed file.
#ifdef Q_OS_UNIX
    struct statvfs space {};
    if (rowBytes > 0 && statvfs(tmpDir.constData(), &space) == 0) {
        const double room = double(space.f_bavail) * double(space.f_frsize);
        if (room < 1.25 * double(rowBytes) + (64 << 10))
            failWriting(fileName, QStringLiteral("временная папка «%1»: %2")
                                      .arg(QDir::toNativeSeparators(QFile::decodeName(tmpDir)),
                                           systemReason(ENOSPC, QString())));
    }
#endif

    // workbook_close frees the workbook whatever it returns. A write it
    // reports as failed leaves its error number behind.
    errno = 0;
    const lxw_error closed = workbook_close(workbook.release());
    const int closeError = errno;
    if (closed != LXW_NO_ERROR)
        failWriting(fileName, systemReason(closeError, QString::fromUtf8(lxw_strerror(closed))));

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

    // Opened first so that an unwritable target fails before the long part.
    // Its temporary file beside the target replaces the target only on commit.
    ReplacingFile target(fileName);
    if (!target.open())
        failWriting(fileName, target.errorString());

    QTemporaryDir scratch;
    if (!scratch.isValid())
        failWriting(fileName, QStringLiteral("нет временной папки: %1").arg(scratch.errorString()));
    // Canonical, so that the descriptors on its files are recognised by path.
    const QString scratchPath = QFileInfo(scratch.path()).canonicalFilePath();
    const QString built = scratchPath + QStringLiteral("/workbook.xlsx");

    {
        ScratchDescriptorsClosed closeLeftovers(QFile::encodeName(scratchPath));
        CNumericLocale cLocale;
        buildWorkbook(QFile::encodeName(built), QFile::encodeName(scratchPath), manual, automatic,
                      fileName, progress);
    }
    const std::size_t rows = std::max(manual.size(), automatic.size());
    if (progress && !progress(rows, rows))
        throw ExportCancelled();

    QFile source(built);
    if (!source.open(QIODevice::ReadOnly))
        failWriting(fileName, source.errorString());
    if (!target.commit(source))
        failWriting(fileName, target.errorString());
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

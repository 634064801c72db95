#include "WorkbookFile.h"

#include "FileReplace.h"
#include "ThreadLocale.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>
#ifdef Q_OS_UNIX
#include <dirent.h>
#include <unistd.h>
#endif

namespace output::workbook {

namespace {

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

} // namespace

void failWriting(const QString& fileName, const QString& reason)
{
    throw std::runtime_error(QStringLiteral("Не удалось записать книгу Excel в файл «%1»: %2")
                                 .arg(QDir::toNativeSeparators(fileName), reason)
                                 .toStdString());
}

QString systemReason(int error, const QString& fallback)
{
    if (error == 0)
        return fallback;
    return errnoText(error);
}

void checkWritten(const QString& fileName, int error)
{
    if (error != LXW_NO_ERROR)
        failWriting(fileName, QString::fromUtf8(lxw_strerror(static_cast<lxw_error>(error))));
}

int closeWorkbook(WorkbookPtr& workbook, const QString& fileName)
{
    // A write the library reports as failed leaves its error number behind.
    errno = 0;
    const lxw_error closed = workbook_close(workbook.release());
    const int closeError = errno;
    if (closed != LXW_NO_ERROR)
        failWriting(fileName, systemReason(closeError, QString::fromUtf8(lxw_strerror(closed))));
    return closeError;
}

void WorkbookFree::operator()(lxw_workbook* workbook) const
{
    lxw_workbook_free(workbook);
}

WorkbookPtr newWorkbook(const QByteArray& path, const QByteArray& scratchDir, const lxw_workbook_options& options,
                        const QString& fileName)
{
    lxw_workbook_options withScratch = options;
    withScratch.tmpdir = const_cast<char*>(scratchDir.constData());
    WorkbookPtr book(workbook_new_opt(path.constData(), &withScratch));
    if (!book)
        failWriting(fileName, QStringLiteral("не удалось создать книгу"));
    setDefaultFont(book.get());
    return book;
}

void setDefaultFont(lxw_workbook* workbook)
{
    // The first format of the workbook is its default one, written as font 0:
    // the font every cell without a format of its own is shown in.
    lxw_format* defaultFormat = STAILQ_FIRST(workbook->formats);
    format_set_font_name(defaultFormat, "Arial");
    format_set_font_size(defaultFormat, 10);
}

lxw_format* arialFormat(lxw_workbook* workbook)
{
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

void writeReplacing(const QString& fileName,
                    const std::function<void(const QByteArray& path, const QByteArray& scratchDir)>& build)
{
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
        build(QFile::encodeName(built), QFile::encodeName(scratchPath));
    }

    QFile source(built);
    if (!source.open(QIODevice::ReadOnly))
        failWriting(fileName, source.errorString());
    if (!target.commit(source))
        failWriting(fileName, target.errorString());
}

} // namespace output::workbook

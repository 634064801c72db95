#include "FileReplace.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#ifndef _WIN32
#include <unistd.h>
#endif

namespace output {

namespace {

constexpr qint64 kChunk = 1 << 20;

// Writes all of `data`; false with the system's reason on failure. The file
// is unbuffered, so a failed write shows here and not in a later flush, and
// a short write is followed by one for the rest, which reports the error.
bool writeAll(QFileDevice& to, const char* data, qint64 size, QString* reason)
{
    while (size > 0) {
        errno = 0;
        const qint64 written = to.write(data, size);
        if (written <= 0) {
            const int error = errno;
            *reason = to.error() != QFileDevice::NoError || error == 0 ? to.errorString()
                                                                      : qt_error_string(error);
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

// Copies `from` into `to` to its end; false with the reason on failure.
bool copyAll(QIODevice& from, QFileDevice& to, QString* reason)
{
    QByteArray chunk;
    for (;;) {
        chunk = from.read(kChunk);
        if (chunk.isEmpty())
            break;
        if (!writeAll(to, chunk.constData(), chunk.size(), reason))
            return false;
    }
    if (!from.atEnd()) {
        *reason = from.errorString();
        return false;
    }
    if (auto* file = qobject_cast<QFileDevice*>(&from); file && file->error() != QFileDevice::NoError) {
        *reason = file->errorString();
        return false;
    }
    return true;
}

// Whether `path` lies on a file system mounted read-only, where no file can
// be written whatever its permissions say.
bool onReadOnlyDisk(const QString& path)
{
#ifndef _WIN32
    return ::access(QFile::encodeName(path).constData(), W_OK) != 0 && errno == EROFS;
#else
    Q_UNUSED(path);
    return false;
#endif
}

} // namespace

ReplacingFile::ReplacingFile(const QString& fileName) : fileName_(fileName) {}

ReplacingFile::~ReplacingFile() = default; // an uncommitted QSaveFile removes its temporary file

bool ReplacingFile::open()
{
    error_.clear();
    inPlace_ = false;
    temporary_ = std::make_unique<QSaveFile>(fileName_);
    if (temporary_->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        opened_ = true;
        return true;
    }
    const QString reason = temporary_->errorString();
    temporary_.reset();

    // No temporary file beside the target: in place, if the folder refuses new
    // files to us while the file itself may be written.
    const QFileInfo target(fileName_);
    const QFileInfo folder(target.absolutePath());
    if (target.isFile() && target.isWritable() && folder.isDir() && !folder.isWritable()) {
        inPlace_ = true;
        opened_ = true;
        return true;
    }
    // The toolkit calls a file on a read-only disk protected, or gives the
    // system's English text: the disk is named instead.
    if (folder.isDir() && (onReadOnlyDisk(folder.filePath()) || (target.exists() && onReadOnlyDisk(fileName_))))
        return fail(QStringLiteral("диск или папка «%1» открыты только для чтения")
                        .arg(QDir::toNativeSeparators(folder.filePath())));
    return fail(reason);
}

bool ReplacingFile::commit(const QByteArray& contents)
{
    QBuffer buffer;
    buffer.setData(contents);
    buffer.open(QIODevice::ReadOnly);
    return commit(buffer);
}

bool ReplacingFile::commit(QIODevice& contents)
{
    if (!opened_)
        return fail(error_.isEmpty() ? QStringLiteral("файл не открыт") : error_);
    opened_ = false;
    QString reason;
    if (!inPlace_) {
        if (!copyAll(contents, *temporary_, &reason)) {
            temporary_->cancelWriting();
            temporary_.reset();
            return fail(reason);
        }
        if (!temporary_->commit()) {
            reason = temporary_->errorString();
            temporary_.reset();
            return fail(reason);
        }
        temporary_.reset();
        return true;
    }

    QFile target(fileName_);
    if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return fail(target.errorString()); // not opened, so not changed
    bool written = copyAll(contents, target, &reason);
    if (written && !target.flush()) {
        reason = target.errorString();
        written = false;
    }
    target.close();
    if (written && target.error() != QFileDevice::NoError) {
        reason = target.errorString();
        written = false;
    }
    if (!written)
        return fail(QStringLiteral("%1; файл записывался на месте и мог остаться недописанным")
                        .arg(reason));
    return true;
}

bool ReplacingFile::fail(const QString& reason)
{
    error_ = reason;
    return false;
}

} // namespace output

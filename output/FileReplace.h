#pragma once

#include <QSaveFile>
#include <QString>

#include <memory>

class QIODevice;

namespace output {

// Replaces a file with new contents so that it is never left half-written:
// the contents go to a temporary file beside the target, which takes the
// target's name only once it is complete. On any failure the target keeps its
// bytes and the temporary file is removed.
// One exception, for shared folders where a file may be written but no file
// created beside it: when the folder takes no temporary file but the target
// exists and may be written, the target is written in place. Nothing is
// touched before the contents are complete; should that write fail, the
// reason says the file may be incomplete.
// Reasons are the system's own ("No space left on device"), but for a target
// on a read-only disk: "диск или папка «<folder>» открыты только для чтения".
class ReplacingFile {
public:
    explicit ReplacingFile(const QString& fileName);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Makes the temporary file, or finds that the target is to be written in
    // place. False, with errorString(), when neither is possible (a missing
    // folder, a folder in the file's place, a target that may not be written).
    bool open();

    // Writes everything `contents` holds, from its current position to its end,
    // and puts it in place. False, with errorString(), on any failure.
    bool commit(QIODevice& contents);
    bool commit(const QByteArray& contents);

    // True when the target is written in place (after a successful open()).
    bool inPlace() const { return inPlace_; }
    QString errorString() const { return error_; }

private:
    bool fail(const QString& reason);

    QString fileName_;
    std::unique_ptr<QSaveFile> temporary_;
    bool inPlace_ = false;
    bool opened_ = false;
    QString error_;
};

} // namespace output

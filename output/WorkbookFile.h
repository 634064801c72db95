#pragma once

// What every workbook the viewer writes shares: the C numeric locale while
// the workbook library prints numbers, Arial 10 as the default font, the
// messages naming the file, and the way the file is put in place (built in a
// temporary folder of its own, then replacing the target whole).

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

struct lxw_workbook;
struct lxw_format;
struct lxw_workbook_options;

namespace output::workbook {

// "Не удалось записать книгу Excel в файл «<file>»: <reason>", thrown as std::runtime_error.
[[noreturn]] void failWriting(const QString& fileName, const QString& reason);

// The system's text for an error number, or `fallback` when there is none;
// in the process's language also while the C locale is on for this thread.
QString systemReason(int error, const QString& fallback);

// Fails with the library's text when a call into it reported `error` (an
// lxw_error), else does nothing.
void checkWritten(const QString& fileName, int error);

struct WorkbookFree {
    void operator()(lxw_workbook* workbook) const;
};
using WorkbookPtr = std::unique_ptr<lxw_workbook, WorkbookFree>;

// Closes the workbook, which the library frees whatever it returns, and
// fails when the close reports an error, naming the system's reason where it
// left one. Returns the error number the close left behind (0 for none).
int closeWorkbook(WorkbookPtr& workbook, const QString& fileName);

// A new workbook at `path` with `options` (its temporary files in
// `scratchDir`), its default font set (setDefaultFont); fails naming
// `fileName` when the library cannot make it.
WorkbookPtr newWorkbook(const QByteArray& path, const QByteArray& scratchDir, const lxw_workbook_options& options,
                        const QString& fileName);

// Makes the workbook's first format, which cells without one of their own are
// shown in, Arial 10.
void setDefaultFont(lxw_workbook* workbook);
// A new format in Arial 10 (every added format starts as the library's Calibri 11);
// null when out of memory.
lxw_format* arialFormat(lxw_workbook* workbook);
// The same with a number format ("0.00", "dd.mm.yyyy").
lxw_format* numberFormat(lxw_workbook* workbook, const char* code);

// Writes `fileName` whole or not at all: `build` gets the path of the workbook
// to make inside a temporary folder of its own and that folder (for the
// library's own temporary files), and runs with the C numeric locale on for
// this thread; once it returns, the workbook replaces the file (ReplacingFile).
// The target is opened first, so an unwritable one fails before the work.
// Descriptors the library leaves open on the folder's files are closed, and
// nothing is left behind. Errors are thrown as std::runtime_error (failWriting).
void writeReplacing(const QString& fileName,
                    const std::function<void(const QByteArray& path, const QByteArray& scratchDir)>& build);

} // namespace output::workbook

#pragma once

// The file and print dialogs the window asks with, and its wait cursor.

#include <QApplication>
#include <QString>
#include <memory>

class QFileDialog;
class QPrinter;
class QWidget;

namespace app {

// The wait cursor while the window is busy with a file or the printer.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

// "Excel|*.xlsx" as a file dialog filter: "Excel (*.xlsx)".
QString fileDialogFilter(const QString &filter);
// The file dialog for a name to save under, with a filter as above: its file
// list gives dates in the program's format and types and sizes in its
// language (the toolkit takes them from the system's settings, or leaves a
// folder's type untranslated).
std::unique_ptr<QFileDialog> makeSaveDialog(QWidget *parent, const QString &filter);
// That dialog, shown; the name chosen, empty when cancelled.
QString askSaveFileName(QWidget *parent, const QString &filter);
// The print dialog on `printer`; whether the user confirmed.
bool askPrinter(QWidget *parent, QPrinter &printer);

} // namespace app

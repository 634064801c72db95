#pragma once

#include <QApplication>
#include <QList>
#include <QString>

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

// Captions keep their place but never cut their text when the system font is
// wider than the one the layout was drawn with: a caption that ends left of
// `controlsLeft` (x in its parent) keeps its right edge and grows to the
// left, the others grow to the right.
void fitCaptions(const QList<QWidget *> &captions, int controlsLeft);

} // namespace app

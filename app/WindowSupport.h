#pragma once

#include <QApplication>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <memory>
#include <optional>

class QComboBox;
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

// Places a window in the middle of its screen, whole, its frame counted in: a
// window larger than the screen's free area (less task bars and docks) is
// made smaller, down to its minimum size, and one that cannot fit even so
// keeps its title bar on the screen. Before the window manager has framed the
// window, its frame is estimated; should the real one come out larger, the
// window is placed again as soon as it is known.
void placeWholeOnScreen(QWidget *window);

// Where a window of its own opens beside the main window: `main` the main
// window's frame, `available` the free part of its screen. Of the four sides
// the one where the window gets the largest area (its `wanted` size cut to
// the room there, at least `least` in both directions), with a gap of
// kBesideGap pixels, lined up with the main window's top (or left) edge
// as far as the screen lets it; on the right when sides are equal. Where no
// side has that room, `wanted` cut to the screen, against its right and
// bottom edges. Always inside `available`.
inline constexpr int kBesideGap = 8;
inline constexpr QSize kLeastBeside(360, 240);
QRect besideRect(const QRect &main, const QRect &available, QSize wanted, QSize least = kLeastBeside);

// Keeps a window of its own (the segments dialog, the overview) out of the
// main window's way for the run: its first show places it beside `main`
// (besideRect, its frame counted), every later one where the user left it
// (still inside the screen); it is no transient of the main window, so it
// never stays above it when that is activated. Its least size becomes
// kLeastBeside.
void keepBeside(QWidget *window, QWidget *main, QSize wanted);

// The id a list's selected entry carries, and its text; nothing without a selection.
std::optional<int> selectedId(const QComboBox *list);
std::optional<QString> selectedText(const QComboBox *list);

// Captions keep their place but never cut their text when the system font is
// wider than the one the layout was drawn with: a caption that ends left of
// `controlsLeft` (x in its parent) keeps its right edge and grows to the
// left, the others grow to the right.
void fitCaptions(const QList<QWidget *> &captions, int controlsLeft);

} // namespace app

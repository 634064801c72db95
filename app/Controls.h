#pragma once

// Reading and fitting the main window's controls.

#include <QList>
#include <QString>
#include <optional>

class QComboBox;
class QWidget;

namespace app {

// The id a list's selected entry carries, and its text; nothing without a selection.
std::optional<int> selectedId(const QComboBox *list);
std::optional<QString> selectedText(const QComboBox *list);

// Captions keep their place but never cut their text when the system font is
// wider than the one the layout was drawn with: a caption that ends left of
// `controlsLeft` (x in its parent) keeps its right edge and grows to the
// left, the others grow to the right.
void fitCaptions(const QList<QWidget *> &captions, int controlsLeft);

} // namespace app

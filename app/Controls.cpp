/*
 * Reads combo box selections with "nothing selected" kept apart from a value, and widens captions
 * that are too narrow for their text.
 */
#include "Controls.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QPrintDialog>
#include <QPrinter>
#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QWindow>
#include <QStyle>
#include <QWidget>

#include <algorithm>

namespace app {

std::optional<int> selectedId(const QComboBox *list)
{
    if (list->currentIndex() < 0)
        return std::nullopt;
    // An entry whose data is not a number gives 0, not an empty result.
    return list->currentData().toInt();
}

std::optional<QString> selectedText(const QComboBox *list)
{
    if (list->currentIndex() < 0)
        return std::nullopt;
    return list->currentText();
}

void fitCaptions(const QList<QWidget *> &captions, int controlsLeft)
{
    for (QWidget *w : captions) {
        const int needed = w->sizeHint().width();
        QRect g = w->geometry();
        if (needed <= g.width())
            continue;
        // At x 50 and 40 wide, right() is 89; needing 60, the left edge moves to 30. Growth stops
        // at the parent's edge.
        if (g.right() < controlsLeft)
            g.setLeft(std::max(0, g.right() + 1 - needed));
        else
            g.setWidth(needed);
        g.setHeight(std::max(g.height(), w->sizeHint().height()));
        w->setGeometry(g);
    }
}

} // namespace app

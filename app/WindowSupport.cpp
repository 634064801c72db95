/*
 * Stateless helpers between a window and Qt: the dialog calls block until the user answers, list
 * readers turn a missing selection into nullopt, and captions are resized from their size hints.
 */
#include "WindowSupport.h"

#include <QComboBox>
#include <QFileDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace app {

QString fileDialogFilter(const QString &filter)
{
    const qsizetype bar = filter.indexOf(u'|');
    if (bar < 0)
        return filter;
    return QStringLiteral("%1 (%2)").arg(filter.left(bar), filter.mid(bar + 1));
}

QString askSaveFileName(QWidget *parent, const QString &filter)
{
    return QFileDialog::getSaveFileName(parent, QString(), QString(), fileDialogFilter(filter));
}

bool askPrinter(QWidget *parent, QPrinter &printer)
{
    QPrintDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

void centreOnScreen(QWidget *window)
{
    if (const QScreen *s = window->screen()) {
        QRect frame = window->frameGeometry();
        // move() places the frame, title bar included, so the frame is what gets centred.
        frame.moveCenter(s->availableGeometry().center());
        window->move(frame.topLeft());
    }
}

std::optional<int> selectedId(const QComboBox *list)
{
    // Without this check a missing selection would read as id 0.
    if (list->currentIndex() < 0)
        return std::nullopt;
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
        // right() is left + width - 1, hence the + 1: at x 50, 60 wide and needing 80, right() is
        // 109 and the new left 30. The clamp to 0 can leave a caption narrower than needed.
        if (g.right() < controlsLeft)
            g.setLeft(std::max(0, g.right() + 1 - needed));
        else
            g.setWidth(needed);
        g.setHeight(std::max(g.height(), w->sizeHint().height()));
        w->setGeometry(g);
    }
}

} // namespace app

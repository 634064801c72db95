#include "WindowSupport.h"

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

void fitCaptions(const QList<QWidget *> &captions, int controlsLeft)
{
    for (QWidget *w : captions) {
        const int needed = w->sizeHint().width();
        QRect g = w->geometry();
        if (needed <= g.width())
            continue;
        if (g.right() < controlsLeft)
            g.setLeft(std::max(0, g.right() + 1 - needed));
        else
            g.setWidth(needed);
        g.setHeight(std::max(g.height(), w->sizeHint().height()));
        w->setGeometry(g);
    }
}

} // namespace app

/*
 * Draws the label's text cut to the current width, measuring it again at each paint.
 */
#include "ElidedLabel.h"

#include <QPainter>
#include <QStyle>

namespace app {

ElidedLabel::ElidedLabel(QWidget *parent) : QLabel(parent)
{
    // Ignored makes the layout disregard the text's width, so a long text cannot widen the row.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QSize ElidedLabel::minimumSizeHint() const
{
    return QSize(0, QLabel::minimumSizeHint().height());
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect area = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    style()->drawItemText(&painter, area, int(alignment()), palette(), isEnabled(), shown, foregroundRole());
}

} // namespace app

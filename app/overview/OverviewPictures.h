#pragma once

#include <QStyledItemDelegate>

namespace model {
class OverviewModel;
}
namespace app {

// Draws the overview's two pictures in their cells: the sparkline of
// ВЕЛТ − Ручной less the current offset on the one value scale of every
// line (the zero line, the points, a dashed line at each step and a dotted
// one at a possible step; a value beyond the scale sits on the cell's edge
// with a triangle there pointing past it), and the months' strips, the
// manual sensor's above the automatic one's (readings in stripColour, a
// month without readings grey, no sensor yet blank). The other columns as
// the standard delegate, a mark's colour kept when its line is selected.
class OverviewPictureDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    OverviewPictureDelegate(const model::OverviewModel *model, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The strips' colour of readings, and the mark of a clipped value.
    static QColor stripColour(bool automatic);
    static QColor clipColour();

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

private:
    const model::OverviewModel *m_model;
};

} // namespace app

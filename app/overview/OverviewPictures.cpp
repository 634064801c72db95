/*
 * Paints the two picture columns of the overview table over an ordinary cell background and leaves
 * the other columns to the standard delegate. paint lets the style draw the cell, fetches the
 * row's pointer and the coordinate through the model's roles, then calls paintSparkline or
 * paintStrip inside the cell's margins. The sparkline takes its date range and half range from the
 * model, so rows can be compared by eye. The same paint works outside a table view, on any painter
 * and rectangle.
 */
#include "OverviewPictures.h"

#include "OverviewModel.h"
#include "Palette.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace app {

namespace {

const QColor kZeroColour(200, 200, 200);
const QColor kClipColour(20, 20, 20);
const QColor kSilentColour(215, 215, 215);

// Starting widths in pixels, given to the view through sizeHint; the pictures scale to whatever
// width the cell has.
constexpr int kSparklineWidth = 220, kMonthsWidth = 240;

// A small triangle on the cell's edge pointing past it: a value beyond the scale.
void paintClipped(QPainter &p, double x, const QRectF &box, bool above)
{
    // y grows downwards, so a mark at the top edge has its base 4 pixels below the tip and one at
    // the bottom 4 pixels above it: the triangle stays inside the box.
    const double edge = above ? box.top() : box.bottom(), inward = above ? 4 : -4;
    const QPointF tip(x, edge), left(x - 3, edge + inward), right(x + 3, edge + inward);
    p.setPen(Qt::NoPen);
    p.setBrush(kClipColour);
    p.drawPolygon(QPolygonF({tip, left, right}));
}

// Dates map linearly to the box's width and values to half its height around the centre. With a
// half range of 5 in a box 22 high, 2.5 lies 5.5 pixels above the centre, while 8 is clamped to
// 1.0 and runs along the top edge.
void paintSparkline(QPainter &p, const QRectF &box, const model::OverviewFigures &f, const model::OverviewModel &model)
{
    const double from = model.firstDate(), to = model.lastDate(), half = model.sparklineHalfRange();
    // Written as negations so that NaN also ends here; an empty date range or a zero scale would
    // otherwise divide by zero below.
    if (!(to > from) || !(half > 0))
        return;
    const auto x = [&](double date) { return box.left() + (date - from) / (to - from) * box.width(); };
    const auto y = [&](double value) {
        return box.center().y() - std::clamp(value / half, -1.0, 1.0) * box.height() / 2;
    };
    p.setPen(QPen(kZeroColour, 0));
    p.drawLine(QPointF(box.left(), box.center().y()), QPointF(box.right(), box.center().y()));
    QPen step(chart::palette::kStep, 1, Qt::DashLine);
    p.setPen(step);
    for (double d : f.stepDates)
        p.drawLine(QPointF(x(d), box.top()), QPointF(x(d), box.bottom()));
    if (f.possibleStepDate) {
        step.setStyle(Qt::DotLine);
        p.setPen(step);
        p.drawLine(QPointF(x(*f.possibleStepDate), box.top()), QPointF(x(*f.possibleStepDate), box.bottom()));
    }
    QPainterPath path;
    for (std::size_t k = 0; k < f.sparkline.size(); ++k) {
        const QPointF at(x(f.sparkline[k].date), y(f.sparkline[k].value));
        if (k == 0)
            path.moveTo(at);
        else
            path.lineTo(at);
    }
    // The line is drawn before the triangles because drawPath fills with the current brush, and
    // paintClipped sets one.
    p.setPen(QPen(chart::palette::kPoint, 1));
    p.drawPath(path);
    // Where the line runs along an edge, the values are beyond the scale:
    // one mark a clipped run of points at each pixel column at most.
    double lastMark = -1e9;
    for (const analysis::Point &point : f.sparkline) {
        if (!(std::abs(point.value) > half))
            continue;
        const double at = x(point.date);
        // The distance counts from the last mark drawn, and 6 pixels is a triangle's width, so
        // marks may touch but not overlap. Clipped points at 10, 13 and 17 give marks at 10 and
        // 17. The points must come in order of date.
        if (at - lastMark < 6)
            continue;
        paintClipped(p, at, box, point.value > 0);
        lastMark = at;
    }
}

void paintStrip(QPainter &p, const QRectF &box, const std::vector<analysis::Presence> &months, const QColor &colour)
{
    // stripPixels turns the months into one state a pixel, so each entry is a bar one pixel wide
    // and a fraction of the box's width is dropped.
    const int pixels = static_cast<int>(box.width());
    const std::vector<analysis::Presence> shown = model::stripPixels(months, pixels);
    for (int k = 0; k < static_cast<int>(shown.size()); ++k) {
        if (shown[static_cast<std::size_t>(k)] == analysis::Presence::NoSensor)
            continue;
        p.fillRect(QRectF(box.left() + k, box.top(), 1, box.height()),
                   shown[static_cast<std::size_t>(k)] == analysis::Presence::Readings ? colour : kSilentColour);
    }
}

} // namespace

// The model is not owned and must outlive the painting; its scale is read anew at each paint, so a
// changed range needs only a repaint.
OverviewPictureDelegate::OverviewPictureDelegate(const model::OverviewModel *model, QObject *parent)
    : QStyledItemDelegate(parent), m_model(model)
{
}

QColor OverviewPictureDelegate::stripColour(bool automatic)
{
    // Blues: "readings here", apart from the red, amber and green of the
    // marks, also for a red-green colour-blind eye; the two sensors told
    // apart by lightness and by their place (manual above).
    return automatic ? QColor(110, 165, 230) : QColor(30, 80, 160);
}

QColor OverviewPictureDelegate::clipColour()
{
    return kClipColour;
}

void OverviewPictureDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // A mark's colour stays the mark's colour when its line is selected (the
    // style would tint it with the selection's colour: amber turns olive).
    const QVariant decoration = index.data(Qt::DecorationRole);
    if (decoration.typeId() == QMetaType::QColor && !option->icon.isNull()) {
        QPixmap swatch(option->decorationSize);
        swatch.fill(decoration.value<QColor>());
        QIcon icon;
        // The same pixmap is given for each of these modes, so the style has no need to derive a
        // tinted one. The base call must come first, as it sets the icon and its size.
        for (QIcon::Mode mode : {QIcon::Normal, QIcon::Selected, QIcon::Active})
            icon.addPixmap(swatch, mode);
        option->icon = icon;
    }
}

void OverviewPictureDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const
{
    const int column = index.column();
    if (column != model::SparklineColumn && column != model::MonthsColumn) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // The cell's background and selection as any other cell's.
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    const auto *row = reinterpret_cast<const model::OverviewRow *>(index.data(model::OverviewModel::RowRole).value<quintptr>());
    // The variant gives 0 when the index carries no row; the background is drawn by then, so the
    // cell is left plain.
    if (!row)
        return;
    const bool y = index.data(model::OverviewModel::YRole).toBool();
    // The 3 pixels of margin take the half width of a clipped mark that falls on the first or last
    // date.
    const QRectF box = QRectF(option.rect).adjusted(3, 3, -3, -3);
    painter->save();
    painter->setClipRect(option.rect);
    if (column == model::SparklineColumn) {
        painter->setRenderHint(QPainter::Antialiasing, true);
        paintSparkline(*painter, box, row->of(y), *m_model);
    } else {
        // The two strips share the height with one pixel between them: in a box 22 high each gets
        // 10.5.
        const double half = (box.height() - 1) / 2;
        paintStrip(*painter, QRectF(box.left(), box.top(), box.width(), half), row->manualMonths, stripColour(false));
        paintStrip(*painter, QRectF(box.left(), box.top() + half + 1, box.width(), half), row->automaticMonths,
                   stripColour(true));
    }
    painter->restore();
}

QSize OverviewPictureDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QSize text = QStyledItemDelegate::sizeHint(option, index);
    if (index.column() == model::SparklineColumn)
        return {kSparklineWidth, std::max(text.height(), 24)};
    if (index.column() == model::MonthsColumn)
        return {kMonthsWidth, std::max(text.height(), 24)};
    return text;
}

} // namespace app

#include "OverviewPictures.h"

#include "OverviewModel.h"
#include "Palette.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace app {

namespace {

const QColor kZeroColour(200, 200, 200);
const QColor kSilentColour(215, 215, 215);

constexpr int kSparklineWidth = 220, kMonthsWidth = 240;

void paintSparkline(QPainter &p, const QRectF &box, const model::OverviewFigures &f, const model::OverviewModel &model)
{
    const double from = model.firstDate(), to = model.lastDate(), half = model.sparklineHalfRange();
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
    p.setPen(QPen(chart::palette::kPoint, 1));
    p.drawPath(path);
}

void paintStrip(QPainter &p, const QRectF &box, const std::vector<analysis::Presence> &months, const QColor &colour)
{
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

OverviewPictureDelegate::OverviewPictureDelegate(const model::OverviewModel *model, QObject *parent)
    : QStyledItemDelegate(parent), m_model(model)
{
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
    if (!row)
        return;
    const bool y = index.data(model::OverviewModel::YRole).toBool();
    const QRectF box = QRectF(option.rect).adjusted(3, 3, -3, -3);
    painter->save();
    painter->setClipRect(option.rect);
    if (column == model::SparklineColumn) {
        painter->setRenderHint(QPainter::Antialiasing, true);
        paintSparkline(*painter, box, row->of(y), *m_model);
    } else {
        const double half = (box.height() - 1) / 2;
        paintStrip(*painter, QRectF(box.left(), box.top(), box.width(), half), row->manualMonths, chart::palette::kManual);
        paintStrip(*painter, QRectF(box.left(), box.top() + half + 1, box.width(), half), row->automaticMonths,
                   chart::palette::kAutomatic);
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

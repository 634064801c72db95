/*
 * Turns mouse gestures on a chart into zoom, pan and restore, and keeps the axes on the full data
 * extent until the user changes the view. Free functions decide the tool, the drag's outcome and
 * the resulting ranges without touching the chart, and the class applies them. An event filter
 * feeds press, move and release, which share the tool, button, press point and area set at the
 * press. Before a replot the fit step resets the axes unless m_zoomed is set, so code that changes
 * the view has to set that flag before the replot runs.
 */
#include "ChartTools.h"

#include <qcustomplot.h>

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>

#include <algorithm>
#include <cstdlib>

namespace chart {

namespace {

const QString kOutlineLayer = QStringLiteral("overlay");

Span ordered(double a, double b)
{
    return {std::min(a, b), std::max(a, b)};
}

} // namespace

MouseTool toolForPress(Qt::MouseButtons held, Qt::KeyboardModifiers modifiers)
{
    // Other modifier bits, such as the keypad flag, are masked off so they cannot spoil the exact
    // comparisons below.
    const Qt::KeyboardModifiers keys = modifiers
        & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (held == Qt::LeftButton) {
        if (keys == Qt::NoModifier)
            return MouseTool::ZoomBoth;
        if (keys == Qt::AltModifier)
            return MouseTool::ZoomDate;
        if (keys == Qt::ShiftModifier)
            return MouseTool::ZoomValue;
    }
    if (held == Qt::RightButton && keys == Qt::NoModifier)
        return MouseTool::Pan;
    return MouseTool::None;
}

DragOutcome dragOutcome(MouseTool tool, QPoint press, QPoint release, int minimum)
{
    const int dx = release.x() - press.x();
    const int dy = release.y() - press.y();
    // At least one pixel is demanded even for a minimum of 0; otherwise a click without movement
    // would pass the next test, fail the one for Zoom and end as Restore.
    const int least = std::max(minimum, 1);
    const bool dates = tool != MouseTool::ZoomValue;
    const bool values = tool != MouseTool::ZoomDate;
    if ((dates && std::abs(dx) < least) || (values && std::abs(dy) < least))
        return DragOutcome::Nothing;
    // With a minimum of 10, a drag by dx 40, dy -30 is a Zoom for ZoomDate, which ignores dy, but
    // a Restore for ZoomBoth, since both directions have to be positive there.
    if ((!dates || dx > 0) && (!values || dy > 0))
        return DragOutcome::Zoom;
    return DragOutcome::Restore;
}

bool reachedDragDistance(QPoint press, QPoint current, int minimum)
{
    return (current - press).manhattanLength() >= std::max(minimum, 1);
}

View zoomedView(MouseTool tool, QPointF pressCoord, QPointF releaseCoord, const View& full)
{
    // Pixels grow downwards while values normally grow upwards, so a downward drag gives the
    // larger value at the press; sorting each pair keeps lower <= upper whatever the direction.
    View view{ordered(pressCoord.x(), releaseCoord.x()), ordered(pressCoord.y(), releaseCoord.y())};
    if (tool == MouseTool::ZoomDate)
        view.value = full.value;
    else if (tool == MouseTool::ZoomValue)
        view.date = full.date;
    return view;
}

QRect zoomOutline(MouseTool tool, QPoint press, QPoint current, const QRect& plotArea)
{
    // QRect built from two corners includes both, so press and current at the same pixel give a 1
    // x 1 outline, not an empty one.
    QRect outline(QPoint(std::min(press.x(), current.x()), std::min(press.y(), current.y())),
                  QPoint(std::max(press.x(), current.x()), std::max(press.y(), current.y())));
    if (tool == MouseTool::ZoomDate) {
        outline.setTop(plotArea.top());
        outline.setBottom(plotArea.bottom());
    } else if (tool == MouseTool::ZoomValue) {
        outline.setLeft(plotArea.left());
        outline.setRight(plotArea.right());
    }
    return outline;
}

ChartTools::ChartTools(QCustomPlot* chart, QCPGraph* manualSeries, QCPGraph* autoSeries)
    : QObject(chart)
    , m_chart(chart)
    , m_manual(manualSeries)
    , m_auto(autoSeries)
{
    // The outline is redrawn on its own buffered layer so a drag never
    // repaints the series.
    if (!m_chart->layer(kOutlineLayer))
        m_chart->addLayer(kOutlineLayer);
    m_chart->layer(kOutlineLayer)->setMode(QCPLayer::lmBuffered);

    // The signal comes before anything is drawn, so ranges set in the slot take effect in the same
    // replot. The slot itself only sets ranges and must not ask for another replot.
    connect(m_chart, &QCustomPlot::beforeReplot, this, &ChartTools::fitIfUnzoomed);
    m_chart->installEventFilter(this);
}

View ChartTools::fullExtent() const
{
    return chart::fullExtent(m_manual, m_auto);
}

void ChartTools::setPanel(QCPAxisRect* panel, std::function<Span()> valueExtent)
{
    // A gesture running in the old panel falls back to the main axes, because dateAxis() and
    // valueAxis() use those when m_area is null. The panel pointer is raw, so a removed panel has
    // to be reported here before the next replot or mouse event uses it.
    if (m_area && m_area == m_panel)
        m_area = nullptr;
    m_panel = panel;
    m_panelExtent = panel ? std::move(valueExtent) : std::function<Span()>();
    // Runs even while zoomed: a new panel starts with its full value range but takes the dates the
    // main axis shows now.
    if (m_panel)
        fitPanel();
}

void ChartTools::fitPanel()
{
    if (!m_panel || !m_panelExtent)
        return;
    const Span value = m_panelExtent();
    m_panel->axis(QCPAxis::atLeft)->setRange(value.lower, value.upper);
    // Copies the main date range, so callers that change that range have to do it before calling
    // fitPanel().
    m_panel->axis(QCPAxis::atBottom)->setRange(m_chart->xAxis->range());
}

void ChartTools::fitIfUnzoomed()
{
    if (m_zoomed)
        return;
    const View full = fullExtent();
    m_chart->xAxis->setRange(full.date.lower, full.date.upper);
    m_chart->yAxis->setRange(full.value.lower, full.value.upper);
    fitPanel();
}

void ChartTools::restore()
{
    // Cleared first, since fitIfUnzoomed() returns without doing anything while the flag is set.
    m_zoomed = false;
    m_area = nullptr;
    fitIfUnzoomed();
    m_chart->replot();
}

QCPAxisRect* ChartTools::areaAt(QPoint pos) const
{
    // Positions outside both plot areas, such as margins and axis labels, count as the main area,
    // so a gesture may start there as well.
    if (m_panel && m_panel->rect().contains(pos))
        return m_panel;
    return m_chart->axisRect();
}

QCPAxis* ChartTools::dateAxis() const
{
    return m_area ? m_area->axis(QCPAxis::atBottom) : m_chart->xAxis;
}

QCPAxis* ChartTools::valueAxis() const
{
    return m_area ? m_area->axis(QCPAxis::atLeft) : m_chart->yAxis;
}

View ChartTools::fullExtentOf(const QCPAxisRect* area) const
{
    View view = fullExtent();
    if (area && area == m_panel && m_panelExtent)
        view.value = m_panelExtent();
    return view;
}

// The dates go onto the area's date axis, which the panel's owner keeps equal
// to the main one.
void ChartTools::applyView(const View& view)
{
    dateAxis()->setRange(view.date.lower, view.date.upper);
    valueAxis()->setRange(view.value.lower, view.value.upper);
}

bool ChartTools::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_chart)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto* e = static_cast<QMouseEvent*>(event);
        press(e->position().toPoint(), e->button(), e->buttons(), e->modifiers());
        break;
    }
    case QEvent::MouseMove:
        move(static_cast<QMouseEvent*>(event)->position().toPoint());
        break;
    case QEvent::MouseButtonRelease: {
        const auto* e = static_cast<QMouseEvent*>(event);
        release(e->position().toPoint(), e->button());
        break;
    }
    default:
        // A double click arrives as its own event type and starts no gesture.
        break;
    }
    // Events are only observed; returning false lets the chart go on handling them itself.
    return false;
}

void ChartTools::press(QPoint pos, Qt::MouseButton button, Qt::MouseButtons held,
                       Qt::KeyboardModifiers modifiers)
{
    if (m_tool != MouseTool::None) {
        // A drag keeps its tool until its own button comes up; a press with that
        // button already up means its release got lost, so the drag is over.
        if (held & m_button)
            return;
        m_moved = true; // a lost release is no click
        // Releasing at the press point ends the stale gesture without effect: a zoom has moved 0
        // pixels and gives Nothing, and a pan restores the cursor but opens no menu because
        // m_moved is set. The new press is then handled normally.
        release(m_pressPos, m_button);
    }
    m_tool = toolForPress(held, modifiers);
    if (m_tool == MouseTool::None)
        return;
    // Set before the axes are read or the outline is drawn, as both depend on m_area.
    m_area = areaAt(pos);
    m_button = button;
    m_pressPos = pos;
    m_moved = false;
    if (m_tool == MouseTool::Pan) {
        m_pressView = {{dateAxis()->range().lower, dateAxis()->range().upper},
                       {valueAxis()->range().lower, valueAxis()->range().upper}};
        // Remembers whether the chart had a cursor of its own. If not, the release unsets the
        // cursor so that the widget inherits its parent's again, instead of fixing a copy of it.
        m_hadCursor = m_chart->testAttribute(Qt::WA_SetCursor);
        m_savedCursor = m_chart->cursor();
        m_chart->setCursor(Qt::SizeAllCursor);
    } else {
        showOutline(pos);
    }
}

void ChartTools::move(QPoint pos)
{
    if (m_tool == MouseTool::None)
        return;
    // Once set, the flag stays for the whole gesture, so dragging away and back to the press point
    // is still no click.
    if (!m_moved && reachedDragDistance(m_pressPos, pos, QApplication::startDragDistance()))
        m_moved = true;
    if (m_tool != MouseTool::Pan) {
        showOutline(pos);
        return;
    }
    // Within the drag distance the right button is still a click: the view
    // stays as it is and the chart keeps following the data.
    if (!m_moved)
        return;
    // Shift from the view at the press so the point grabbed stays under the mouse.
    QCPAxis* x = dateAxis();
    QCPAxis* y = valueAxis();
    // pixelToCoord() depends on the current range, so the range at the press is put back first;
    // otherwise the shift of earlier moves would be added again. Example: 0..100 over 500 pixels,
    // grabbed at pixel 300 (60) and moved to 250 (50), becomes 10..110, which puts 60 at pixel
    // 250.
    x->setRange(m_pressView.date.lower, m_pressView.date.upper);
    y->setRange(m_pressView.value.lower, m_pressView.value.upper);
    x->moveRange(x->pixelToCoord(m_pressPos.x()) - x->pixelToCoord(pos.x()));
    y->moveRange(y->pixelToCoord(m_pressPos.y()) - y->pixelToCoord(pos.y()));
    // Has to be set before the queued replot runs, or fitIfUnzoomed() would undo the pan. Queuing
    // merges the replots of quick successive moves.
    m_zoomed = true;
    m_chart->replot(QCustomPlot::rpQueuedReplot);
}

void ChartTools::release(QPoint pos, Qt::MouseButton button)
{
    if (m_tool == MouseTool::None || button != m_button)
        return;
    // The gesture is closed before its outcome is carried out, so slots run by the signal or the
    // replots below find no tool active.
    const MouseTool tool = m_tool;
    m_tool = MouseTool::None;
    m_button = Qt::NoButton;

    if (tool == MouseTool::Pan) {
        m_area = nullptr;
        if (m_hadCursor)
            m_chart->setCursor(m_savedCursor);
        else
            m_chart->unsetCursor();
        // The distance is measured again because the release may lie further away than the last
        // move event reported.
        if (!m_moved && !reachedDragDistance(m_pressPos, pos, QApplication::startDragDistance()))
            emit contextMenuRequested(m_pressPos);
        return;
    }

    dropOutline();
    switch (dragOutcome(tool, m_pressPos, pos, QApplication::startDragDistance())) {
    case DragOutcome::Nothing:
        m_area = nullptr;
        // Removing the item does not repaint by itself; only its layer needs redrawing here, while
        // the other two outcomes replot the whole chart.
        m_chart->layer(kOutlineLayer)->replot();
        break;
    case DragOutcome::Zoom: {
        const auto toCoord = [this](QPoint p) {
            return QPointF(dateAxis()->pixelToCoord(p.x()), valueAxis()->pixelToCoord(p.y()));
        };
        // The conversions and applyView() choose their axes through m_area, so it may be cleared
        // only afterwards.
        applyView(zoomedView(tool, toCoord(m_pressPos), toCoord(pos), fullExtentOf(m_area)));
        m_area = nullptr;
        m_zoomed = true;
        m_chart->replot();
        break;
    }
    case DragOutcome::Restore:
        restore();
        break;
    }
}

void ChartTools::requestMenuFromKeyboard()
{
    const QRect area = m_chart->axisRect()->rect();
    // A key press carries no mouse position, so the cursor is looked up and mapped to widget
    // pixels.
    const QPoint mouse = m_chart->mapFromGlobal(QCursor::pos());
    const bool overPlot = m_chart->isVisible() && m_chart->rect().contains(mouse) &&
                          (area.contains(mouse) || (m_panel && m_panel->rect().contains(mouse)));
    emit contextMenuRequested(overPlot ? mouse : area.center(), overPlot);
}

void ChartTools::showOutline(QPoint current)
{
    if (!m_outline) {
        m_outline = new QCPItemRect(m_chart);
        m_outline->setLayer(kOutlineLayer);
        m_outline->setSelectable(false);
        m_outline->setPen(QPen(QColor(64, 64, 64), 1, Qt::DashLine));
        m_outline->setBrush(Qt::NoBrush);
        // Absolute positions are widget pixels, matching what zoomOutline() returns, so no axis
        // range enters into them.
        m_outline->topLeft->setType(QCPItemPosition::ptAbsolute);
        m_outline->bottomRight->setType(QCPItemPosition::ptAbsolute);
    }
    const QCPAxisRect* area = m_area ? m_area : m_chart->axisRect();
    const QRect r = zoomOutline(m_tool, m_pressPos, current, area->rect());
    m_outline->topLeft->setCoords(r.left(), r.top());
    m_outline->bottomRight->setCoords(r.right(), r.bottom());
    m_chart->layer(kOutlineLayer)->replot();
}

void ChartTools::dropOutline()
{
    if (!m_outline)
        return;
    // removeItem() deletes the item, so the pointer is cleared and the next showOutline() creates
    // a new one.
    m_chart->removeItem(m_outline);
    m_outline = nullptr;
}

} // namespace chart

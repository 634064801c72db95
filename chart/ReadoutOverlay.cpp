/*
 * Turns the chart's mouse events into a cursor read-out drawn over the plot. The event filter
 * sends each move to showAt() or hide(), which record the position, the plot it lies in and the
 * visibility, then replot the read-out's own layer. Drawing keeps no results: draw() works out the
 * content afresh from the stored position, so markers and box follow the current axis ranges. The
 * flag for the panel steers the plot area, the content and the clipping alike, so it must be set
 * before the replot.
 */
#include "ReadoutOverlay.h"

#include "DifferencePanel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>

#include <algorithm>

namespace chart {

namespace {

const QString kReadoutLayer = QStringLiteral("readout");
constexpr int kPadding = 6;
constexpr int kMarkerRadius = 4;

// The read-out's own layer, on top of all others and buffered.
QString readoutLayer(QCustomPlot* chart)
{
    // Runs while the base class is being constructed, since QCPLayerable looks the layer up by
    // name and it must exist by then.
    if (!chart->layer(kReadoutLayer)) {
        chart->addLayer(kReadoutLayer); // above the highest layer
        chart->layer(kReadoutLayer)->setMode(QCPLayer::lmBuffered);
    }
    return kReadoutLayer;
}

ReadoutSeries readoutSeries(const QCPGraph* graph, int decimals)
{
    return {graph->name(), graph->pen().color(), readingsOf(graph), decimals};
}

} // namespace

ReadoutOverlay::ReadoutOverlay(QCustomPlot* chart, QCPGraph* manualSeries, QCPGraph* autoSeries)
    : QCPLayerable(chart, readoutLayer(chart))
    , m_chart(chart)
    , m_manual(manualSeries)
    , m_auto(autoSeries)
{
    setVisible(false);
    // Without tracking Qt reports moves only while a button is held, and the filter takes those
    // for drags, so the read-out would never show.
    m_chart->setMouseTracking(true);
    m_chart->installEventFilter(this);
}

void ReadoutOverlay::setPanel(DifferencePanel* panel)
{
    m_panel = panel;
}

QCPAxisRect* ReadoutOverlay::area() const
{
    // The panel pointer turns null when the panel is destroyed, so a flag left set falls back to
    // the main plot.
    if (m_overPanel && m_panel && m_panel->axisRect())
        return m_panel->axisRect();
    return m_chart->axisRect();
}

QRect ReadoutOverlay::plotArea() const
{
    return area()->rect();
}

QRect ReadoutOverlay::boxArea() const
{
    // The panel is low: its box may reach up over the main plot.
    if (area() != m_chart->axisRect())
        return m_chart->axisRect()->rect().united(plotArea());
    return plotArea();
}

void ReadoutOverlay::showAt(QPoint pos)
{
    if (m_chart->axisRect()->rect().contains(pos)) {
        m_overPanel = false;
    } else if (m_panel && m_panel->contains(pos)) {
        m_overPanel = true;
    } else {
        hide();
        return;
    }
    m_mouse = pos;
    setVisible(true);
    layer()->replot();
}

void ReadoutOverlay::hide()
{
    // Returning early spares a replot for every further move of a drag.
    if (!visible())
        return;
    setVisible(false);
    // While the chart is being destroyed its layers are gone already.
    if (QCPLayer* own = layer())
        own->replot();
}

ReadoutContent ReadoutOverlay::content() const
{
    if (m_overPanel && m_panel && m_panel->isOn())
        return m_panel->readoutAt(m_mouse);
    // Manual readings carry one decimal, automatic ones five.
    const QCPAxis* dates = m_chart->xAxis;
    const double length = plotArea().width();
    // Days covered by one pixel: 365 days over 730 pixels give 0.5. A plot without width gives 0
    // instead of a division by zero.
    const double daysPerPixel = length > 0 ? dates->range().size() / length : 0.0;
    return readoutContent(dates->pixelToCoord(m_mouse.x()), readoutSeries(m_manual, 1), readoutSeries(m_auto, 5),
                          {dates->range().lower, dates->range().upper}, daysPerPixel);
}

QSize ReadoutOverlay::boxSize(const ReadoutContent& content) const
{
    const QFontMetrics metrics(m_chart->font());
    int width = 0;
    for (const ReadoutLine& line : content.lines)
        width = std::max(width, metrics.horizontalAdvance(line.text));
    const int lines = static_cast<int>(content.lines.size());
    // Padding counts on both sides: three lines spaced 15 pixels apart need 3 * 15 + 2 * 6 = 57
    // pixels of height.
    return {width + 2 * kPadding, lines * metrics.lineSpacing() + 2 * kPadding};
}

QRect ReadoutOverlay::boxFor(const ReadoutContent& content) const
{
    return readoutBox(boxSize(content), m_mouse, boxArea());
}

QRect ReadoutOverlay::boxRect() const
{
    return visible() ? boxFor(content()) : QRect();
}

bool ReadoutOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_chart)
        return false;
    switch (event->type()) {
    case QEvent::MouseMove: {
        const auto* e = static_cast<QMouseEvent*>(event);
        if (e->buttons() != Qt::NoButton)
            hide(); // a drag is running
        else
            showAt(e->position().toPoint());
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Leave:
    case QEvent::Hide:
        hide();
        break;
    default:
        break;
    }
    // The event is only observed, so the chart still receives it and its own dragging and zooming
    // go on working.
    return false;
}

void ReadoutOverlay::applyDefaultAntialiasingHint(QCPPainter* painter) const
{
    painter->setAntialiasing(false);
}

QRect ReadoutOverlay::clipRect() const
{
    // Clipping to the plot area alone would cut off a box that reaches from the panel up over the
    // main plot.
    return boxArea();
}

void ReadoutOverlay::draw(QCPPainter* painter)
{
    const QRect area = plotArea();
    // The local rectangle hides the method of the same name, hence the explicit this.
    const QCPAxisRect* axes = this->area();
    const ReadoutContent shown = content();

    painter->setPen(QPen(QColor(90, 90, 90), 1));
    // The line stands at the mouse, not at a reading's date, so markers may lie to either side of
    // it.
    painter->drawLine(QPoint(m_mouse.x(), area.top()), QPoint(m_mouse.x(), area.bottom()));

    painter->setAntialiasing(true);
    for (const ReadoutMarker& m : shown.markers) {
        const QPointF p(axes->axis(QCPAxis::atBottom)->coordToPixel(m.date),
                        axes->axis(QCPAxis::atLeft)->coordToPixel(m.value));
        // A reading beyond the visible value range gets no marker, though its text stays in the
        // box.
        if (!area.contains(p.toPoint()))
            continue;
        painter->setPen(QPen(m.colour, 2));
        painter->setBrush(Qt::white);
        painter->drawEllipse(p, kMarkerRadius, kMarkerRadius);
    }
    painter->setAntialiasing(false);
    if (shown.lines.empty())
        return;

    const QRect box = boxFor(shown);
    painter->setPen(QPen(QColor(120, 120, 120), 1));
    painter->setBrush(QColor(255, 255, 255));
    // The pen adds a pixel at the right and bottom: a box 100 wide is drawn as 99 plus the outline
    // and so keeps to its size.
    painter->drawRect(box.adjusted(0, 0, -1, -1));
    painter->setFont(m_chart->font());
    const QFontMetrics metrics(m_chart->font());
    // Text is placed by its baseline, so the ascent is added: a box top of 50 and an ascent of 12
    // give 50 + 6 + 12 = 68.
    int baseline = box.top() + kPadding + metrics.ascent();
    for (const ReadoutLine& line : shown.lines) {
        painter->setPen(line.colour);
        painter->drawText(QPoint(box.left() + kPadding, baseline), line.text);
        baseline += metrics.lineSpacing();
    }
}

} // namespace chart

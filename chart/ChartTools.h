#pragma once

#include "ViewExtent.h"

#include <QCursor>
#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QRect>

#include <functional>

class QCustomPlot;
class QCPAxis;
class QCPAxisRect;
class QCPGraph;
class QCPItemRect;

namespace chart {

// What a mouse gesture on the chart does, fixed at the press.
enum class MouseTool {
    None,
    ZoomBoth,  // left button: rectangle zoom on both axes
    ZoomDate,  // Alt + left: zoom of the date axis only
    ZoomValue, // Shift + left: zoom of the value axis only
    Pan,       // right button: move the view
};

// The tool for a press. `held` is every button down just after the press (the
// pressed one included); the buttons and the Shift/Ctrl/Alt/Meta keys must match
// a tool exactly, so a second button or an extra key means no tool at all.
MouseTool toolForPress(Qt::MouseButtons held, Qt::KeyboardModifiers modifiers);

// What releasing a zoom drag does.
enum class DragOutcome {
    Nothing, // a click, or too little movement along an axis the tool zooms
    Zoom,    // dragged the zoomed way: right (dates), down (values)
    Restore, // any other direction: back to the full extent
};

// Direction of a drag of zoom tool `tool` from press to release, in widget
// pixels (y grows downwards), counted along the axes the tool zooms only: x
// for the dates (ZoomDate), y for the values (ZoomValue), both for ZoomBoth.
// A drag that moves less than `minimum` pixels along one of them does
// nothing, so a careless click, in which real mice and touchpads move a
// pixel or two, never changes the view; movement along an axis the tool
// does not zoom counts for nothing. The chart passes the platform's drag
// distance (QApplication::startDragDistance()).
DragOutcome dragOutcome(MouseTool tool, QPoint press, QPoint release, int minimum = 1);

// Whether the mouse at `current` has gone far enough from the press point for
// a gesture of any button to be a drag: `minimum` pixels or more, counted
// along x plus along y, as the toolkit counts its own drags. Below it a
// gesture is a click (a right click opens the menu).
bool reachedDragDistance(QPoint press, QPoint current, int minimum);

// The view after a zoom drag between two corners given in axis units (days,
// millimetres). The date-only tool keeps the full value range and the value-only
// tool the full date range, whatever the view was before.
View zoomedView(MouseTool tool, QPointF pressCoord, QPointF releaseCoord, const View& full);

// The outline drawn while a zoom drag is held, in widget pixels: the dragged
// rectangle, stretched over the whole height (date-only tool) or width
// (value-only tool) of the plot area so it shows what the zoom will keep.
QRect zoomOutline(MouseTool tool, QPoint press, QPoint current, const QRect& plotArea);

// The chart's view state and mouse tools. Unzoomed, every redraw fits the view
// to the full extent of both series, so a reload shows all new points; a zoom or
// a pan freezes the view, across reloads, until a restore drag. The chart's own
// QCustomPlot interactions must stay off.
class ChartTools : public QObject {
    Q_OBJECT
public:
    // Watches the chart's mouse events and its redraws; owned by the chart.
    ChartTools(QCustomPlot* chart, QCPGraph* manualSeries, QCPGraph* autoSeries);

    bool isZoomed() const { return m_zoomed; }

    // Puts the full extent on the axes unless the user has zoomed or panned.
    // Runs by itself before every redraw; calling it after a reload is harmless.
    void fitIfUnzoomed();

    // Back to the full extent; the view follows the data again from now on.
    void restore();

    // Full extent of the two series as they are now (days, millimetres).
    View fullExtent() const;

    // A second plot area under the main one, on the same dates (the
    // difference panel; its date axis kept equal to the main one by its
    // owner): a gesture that starts in it zooms and pans its value axis and
    // the common dates, and the view state covers both. `valueExtent` gives
    // its full value range. nullptr takes it away again.
    void setPanel(QCPAxisRect* panel, std::function<Span()> valueExtent);

    // The chart's context menu asked for from the keyboard (the Menu key,
    // Shift+F10): at the mouse when it is over the plot area or the panel's,
    // else at the centre of the main plot area, not under the mouse.
    void requestMenuFromKeyboard();

signals:
    // A right click that stayed within the drag distance of its press point
    // (widget pixels, the press point): the chart's context menu goes there.
    // A right drag pans and asks nothing. `underMouse` is false for a menu
    // asked from the keyboard with the mouse away from the plot areas: the
    // menu of no plot in particular.
    void contextMenuRequested(QPoint pos, bool underMouse = true);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void press(QPoint pos, Qt::MouseButton button, Qt::MouseButtons held,
               Qt::KeyboardModifiers modifiers);
    void move(QPoint pos);
    void release(QPoint pos, Qt::MouseButton button);
    void applyView(const View& view);
    // The plot area a gesture at `pos` works in: the panel's when it starts
    // there, else the main one.
    QCPAxisRect* areaAt(QPoint pos) const;
    QCPAxis* dateAxis() const;
    QCPAxis* valueAxis() const;
    View fullExtentOf(const QCPAxisRect* area) const;
    void fitPanel();
    void showOutline(QPoint current);
    void dropOutline();

    QCustomPlot* m_chart;
    QCPGraph* m_manual;
    QCPGraph* m_auto;
    bool m_zoomed = false;
    QCPAxisRect* m_panel = nullptr;
    std::function<Span()> m_panelExtent;
    QCPAxisRect* m_area = nullptr; // of the running gesture

    MouseTool m_tool = MouseTool::None;
    Qt::MouseButton m_button = Qt::NoButton;
    QPoint m_pressPos;
    bool m_moved = false; // the mouse went the drag distance from the press point
    View m_pressView;
    QCPItemRect* m_outline = nullptr;
    bool m_hadCursor = false;
    QCursor m_savedCursor;
};

} // namespace chart

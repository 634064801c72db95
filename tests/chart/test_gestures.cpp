#include "ChartTools.h"

#include <qcustomplot.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

using namespace chart;

// ---- rules on plain values -------------------------------------------------

TEST(ToolForPress, ButtonsAndKeysMustMatchExactly)
{
    const struct {
        Qt::MouseButtons held;
        Qt::KeyboardModifiers keys;
        MouseTool tool;
    } cases[] = {
        {Qt::LeftButton, Qt::NoModifier, MouseTool::ZoomBoth},
        {Qt::LeftButton, Qt::AltModifier, MouseTool::ZoomDate},
        {Qt::LeftButton, Qt::ShiftModifier, MouseTool::ZoomValue},
        {Qt::RightButton, Qt::NoModifier, MouseTool::Pan},
        {Qt::LeftButton, Qt::KeypadModifier, MouseTool::ZoomBoth},
        {Qt::LeftButton, Qt::ControlModifier, MouseTool::None},
        {Qt::LeftButton, Qt::MetaModifier, MouseTool::None},
        {Qt::LeftButton, Qt::AltModifier | Qt::ShiftModifier, MouseTool::None},
        {Qt::LeftButton | Qt::RightButton, Qt::NoModifier, MouseTool::None},
        {Qt::RightButton, Qt::AltModifier, MouseTool::None},
        {Qt::RightButton, Qt::ShiftModifier, MouseTool::None},
        {Qt::MiddleButton, Qt::NoModifier, MouseTool::None},
        {Qt::NoButton, Qt::NoModifier, MouseTool::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "buttons " << c.held.toInt() << " keys " << c.keys.toInt());
        EXPECT_EQ(toolForPress(c.held, c.keys), c.tool);
    }
}

// The direction along the axes the tool zooms decides: right and down for
// both, right for the dates, down for the values; movement along an axis
// the tool does not zoom counts for nothing.
TEST(DragOutcome, DirectionOfTheDragAlongTheZoomedAxesDecides)
{
    const QPoint p(100, 100);
    const struct {
        QPoint release;
        DragOutcome both, dates, values;
    } cases[] = {
        {{100, 100}, DragOutcome::Nothing, DragOutcome::Nothing, DragOutcome::Nothing},
        {{160, 100}, DragOutcome::Nothing, DragOutcome::Zoom, DragOutcome::Nothing},
        {{40, 100}, DragOutcome::Nothing, DragOutcome::Restore, DragOutcome::Nothing},
        {{100, 160}, DragOutcome::Nothing, DragOutcome::Nothing, DragOutcome::Zoom},
        {{100, 40}, DragOutcome::Nothing, DragOutcome::Nothing, DragOutcome::Restore},
        {{101, 101}, DragOutcome::Zoom, DragOutcome::Zoom, DragOutcome::Zoom},
        {{99, 99}, DragOutcome::Restore, DragOutcome::Restore, DragOutcome::Restore},
        {{160, 40}, DragOutcome::Restore, DragOutcome::Zoom, DragOutcome::Restore},
        {{40, 160}, DragOutcome::Restore, DragOutcome::Restore, DragOutcome::Zoom},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.release.x() << "," << c.release.y());
        EXPECT_EQ(dragOutcome(MouseTool::ZoomBoth, p, c.release), c.both);
        EXPECT_EQ(dragOutcome(MouseTool::ZoomDate, p, c.release), c.dates);
        EXPECT_EQ(dragOutcome(MouseTool::ZoomValue, p, c.release), c.values);
    }
}

// Below the drag distance (counted along x plus along y) any button's gesture is a click.
TEST(ReachedDragDistance, CountsAlongXPlusAlongY)
{
    const QPoint p(100, 100);
    const struct {
        QPoint current;
        int minimum;
        bool drag;
    } cases[] = {
        {{100, 100}, 10, false}, {{109, 100}, 10, false}, {{110, 100}, 10, true}, {{100, 90}, 10, true},
        {{95, 104}, 10, false},  {{95, 95}, 10, true},    {{101, 100}, 0, true},  {{100, 100}, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.current.x() << "," << c.current.y() << " minimum " << c.minimum);
        EXPECT_EQ(reachedDragDistance(p, c.current, c.minimum), c.drag);
    }
}

TEST(ZoomedView, OneAxisToolsTakeTheFullRangeOfTheOtherAxis)
{
    const View full{{90, 210}, {-3, 3}};
    // Press at the top left, release at the bottom right: y falls as the mouse goes down.
    const QPointF press(120, 2), release(150, -1);
    EXPECT_EQ(zoomedView(MouseTool::ZoomBoth, press, release, full), (View{{120, 150}, {-1, 2}}));
    EXPECT_EQ(zoomedView(MouseTool::ZoomDate, press, release, full), (View{{120, 150}, {-3, 3}}));
    EXPECT_EQ(zoomedView(MouseTool::ZoomValue, press, release, full), (View{{90, 210}, {-1, 2}}));
}

TEST(ZoomOutline, OneAxisToolsSpanThePlotArea)
{
    const QRect area(50, 30, 700, 400);
    const QPoint press(300, 200), current(200, 260); // dragged left and down
    EXPECT_EQ(zoomOutline(MouseTool::ZoomBoth, press, current, area), QRect(QPoint(200, 200), QPoint(300, 260)));
    EXPECT_EQ(zoomOutline(MouseTool::ZoomDate, press, current, area), QRect(QPoint(200, 30), QPoint(300, 429)));
    EXPECT_EQ(zoomOutline(MouseTool::ZoomValue, press, current, area), QRect(QPoint(50, 200), QPoint(749, 260)));
}

// ---- gestures on a real chart ----------------------------------------------

namespace {

struct Reading {
    double date;
    double value;
};

class ChartGestures : public testing::Test {
protected:
    void SetUp() override
    {
        plot.resize(800, 500);
        manual = plot.addGraph();
        automatic = plot.addGraph();
        tools = new ChartTools(&plot, manual, automatic);
        plot.show();
        load({{100, 1}, {200, 3}}, {{150, 2}, {250, 5}});
    }

    // What a reload does: new points, then a redraw.
    void load(const std::vector<Reading>& m, const std::vector<Reading>& a)
    {
        manual->data()->clear();
        automatic->data()->clear();
        for (const Reading& r : m)
            manual->addData(r.date, r.value);
        for (const Reading& r : a)
            automatic->addData(r.date, r.value);
        plot.replot();
    }

    View view() const
    {
        return {{plot.xAxis->range().lower, plot.xAxis->range().upper},
                {plot.yAxis->range().lower, plot.yAxis->range().upper}};
    }

    QPoint pixel(double date, double value) const
    {
        return QPoint(qRound(plot.xAxis->coordToPixel(date)), qRound(plot.yAxis->coordToPixel(value)));
    }

    QPointF coord(QPoint p) const
    {
        return {plot.xAxis->pixelToCoord(p.x()), plot.yAxis->pixelToCoord(p.y())};
    }

    void send(QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers keys)
    {
        QMouseEvent e(type, pos, plot.mapToGlobal(pos), button, buttons, keys);
        QApplication::sendEvent(&plot, &e);
    }

    void press(QPoint pos, Qt::MouseButton button, Qt::KeyboardModifiers keys = Qt::NoModifier)
    {
        send(QEvent::MouseButtonPress, pos, button, button, keys);
    }

    void moveTo(QPoint pos, Qt::MouseButton held, Qt::KeyboardModifiers keys = Qt::NoModifier)
    {
        send(QEvent::MouseMove, pos, Qt::NoButton, held, keys);
    }

    void release(QPoint pos, Qt::MouseButton button, Qt::KeyboardModifiers keys = Qt::NoModifier)
    {
        send(QEvent::MouseButtonRelease, pos, button, Qt::NoButton, keys);
    }

    void drag(QPoint from, QPoint to, Qt::MouseButton button = Qt::LeftButton,
              Qt::KeyboardModifiers keys = Qt::NoModifier)
    {
        press(from, button, keys);
        moveTo((from + to) / 2, button, keys);
        moveTo(to, button, keys);
        release(to, button, keys);
    }

    // A plain zoom into the middle of the data, to have a view that differs from the full extent.
    View zoomIn()
    {
        const QPoint from = pixel(160, 3.5), to = pixel(190, 2.5);
        const View expected{{coord(from).x(), coord(to).x()}, {coord(to).y(), coord(from).y()}};
        drag(from, to);
        return expected;
    }

    QCustomPlot plot;
    QCPGraph* manual = nullptr;
    QCPGraph* automatic = nullptr;
    ChartTools* tools = nullptr;
};

void expectView(const View& actual, const View& expected)
{
    EXPECT_DOUBLE_EQ(actual.date.lower, expected.date.lower);
    EXPECT_DOUBLE_EQ(actual.date.upper, expected.date.upper);
    EXPECT_DOUBLE_EQ(actual.value.lower, expected.value.lower);
    EXPECT_DOUBLE_EQ(actual.value.upper, expected.value.upper);
}

} // namespace

TEST_F(ChartGestures, UnzoomedViewFollowsEveryReload)
{
    expectView(view(), {{95.5, 254.5}, {0.88, 5.12}});
    load({}, {});
    expectView(view(), {{-1, 1}, {-1, 1}});
    load({{45000.5, 7}}, {});
    expectView(view(), {{44999.5, 45001.5}, {6, 8}});
    EXPECT_FALSE(tools->isZoomed());
}

TEST_F(ChartGestures, DragRightAndDownZoomsToTheRectangle)
{
    const View zoomed = zoomIn();
    expectView(view(), zoomed);
    EXPECT_TRUE(tools->isZoomed());
    EXPECT_EQ(plot.itemCount(), 0); // the outline is gone
}

TEST_F(ChartGestures, OtherDirectionsRestoreTheFullExtent)
{
    const std::pair<QPoint, QPoint> drags[] = {
        {{400, 300}, {300, 200}}, // left and up
        {{300, 300}, {400, 200}}, // right and up
        {{400, 200}, {300, 300}}, // left and down
    };
    for (const auto& [from, to] : drags) {
        SCOPED_TRACE(testing::Message() << to.x() - from.x() << "," << to.y() - from.y());
        zoomIn();
        ASSERT_TRUE(tools->isZoomed());
        drag(from, to);
        EXPECT_FALSE(tools->isZoomed());
        expectView(view(), tools->fullExtent());
    }
}

// A click, or a drag along the one axis a tool does not zoom (or along one
// axis only, for the tool that zooms both), leaves the view alone.
TEST_F(ChartGestures, ClickOrStraightDragLeavesTheViewAlone)
{
    const View zoomed = zoomIn();
    const struct {
        QPoint from, to;
        std::vector<Qt::KeyboardModifier> keys;
    } drags[] = {
        {{300, 200}, {300, 200}, {Qt::NoModifier, Qt::AltModifier, Qt::ShiftModifier}}, // click
        {{300, 200}, {450, 200}, {Qt::NoModifier, Qt::ShiftModifier}},                  // only right
        {{300, 200}, {150, 200}, {Qt::NoModifier, Qt::ShiftModifier}},                  // only left
        {{300, 200}, {300, 350}, {Qt::NoModifier, Qt::AltModifier}},                    // only down
        {{300, 200}, {300, 50}, {Qt::NoModifier, Qt::AltModifier}},                     // only up
    };
    for (const auto& d : drags) {
        SCOPED_TRACE(testing::Message() << d.to.x() - d.from.x() << "," << d.to.y() - d.from.y());
        for (const auto keys : d.keys) {
            drag(d.from, d.to, Qt::LeftButton, keys);
            expectView(view(), zoomed);
            EXPECT_TRUE(tools->isZoomed());
            EXPECT_EQ(plot.itemCount(), 0);
        }
    }
}

// The drag distance counts along the axis a tool zooms: the dates for Alt,
// the values for Shift, both for a plain drag. So a one-axis zoom needs no
// movement along the other axis, and its direction is that of its own axis:
// to the right (Alt) or down (Shift) zooms, the other way restores.
TEST_F(ChartGestures, OneAxisZoomsNeedOnlyTheirOwnAxisToGoTheDragDistance)
{
    const int d = QApplication::startDragDistance();
    const int below = d - 1; // below the distance
    enum class Then { Alone, ZoomDates, ZoomValues, Restore };
    const struct {
        const char* name;
        Qt::KeyboardModifier keys;
        QPoint by;
        Then then;
    } cases[] = {
        {"Alt, far right and a little down", Qt::AltModifier, {300, below}, Then::ZoomDates},
        {"Alt, far right and a little up", Qt::AltModifier, {300, -below}, Then::ZoomDates},
        {"Alt, only right", Qt::AltModifier, {300, 0}, Then::ZoomDates},
        {"Alt, the drag distance right", Qt::AltModifier, {d, 0}, Then::ZoomDates},
        {"Alt, far left", Qt::AltModifier, {-300, below}, Then::Restore},
        {"Alt, a little right and far down", Qt::AltModifier, {below, 300}, Then::Alone},
        {"Shift, far down and a little right", Qt::ShiftModifier, {below, 300}, Then::ZoomValues},
        {"Shift, far down and a little left", Qt::ShiftModifier, {-below, 300}, Then::ZoomValues},
        {"Shift, the drag distance down", Qt::ShiftModifier, {0, d}, Then::ZoomValues},
        {"Shift, far up", Qt::ShiftModifier, {below, -300}, Then::Restore},
        {"Shift, far right and a little down", Qt::ShiftModifier, {300, below}, Then::Alone},
        {"plain, far right and a little down", Qt::NoModifier, {300, below}, Then::Alone},
        {"plain, a little right and far down", Qt::NoModifier, {below, 300}, Then::Alone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tools->restore();
        const View zoomed = zoomIn();
        const QPoint from(300, 150), to = from + c.by;
        const auto ordered = [](double a, double b) { return Span{std::min(a, b), std::max(a, b)}; };
        const Span dates = ordered(coord(from).x(), coord(to).x());
        const Span values = ordered(coord(from).y(), coord(to).y());
        drag(from, to, Qt::LeftButton, c.keys);
        const View full = tools->fullExtent();
        switch (c.then) {
        case Then::Alone:
            expectView(view(), zoomed);
            break;
        case Then::ZoomDates:
            expectView(view(), {dates, full.value});
            break;
        case Then::ZoomValues:
            expectView(view(), {full.date, values});
            break;
        case Then::Restore:
            expectView(view(), full);
            break;
        }
        EXPECT_EQ(tools->isZoomed(), c.then != Then::Restore);
        EXPECT_EQ(plot.itemCount(), 0);
    }
}

TEST_F(ChartGestures, AltZoomsTheDatesAndShowsAllValues)
{
    zoomIn();
    const QPoint from = pixel(170, 3), to = pixel(180, 2.8);
    const Span dragged{coord(from).x(), coord(to).x()};
    press(from, Qt::LeftButton, Qt::AltModifier);
    moveTo(to, Qt::LeftButton, Qt::AltModifier);
    // While held, the outline covers the whole height of the plot area.
    ASSERT_EQ(plot.itemCount(), 1);
    const auto* outline = qobject_cast<QCPItemRect*>(plot.item(0));
    ASSERT_NE(outline, nullptr);
    const QRect area = plot.axisRect()->rect();
    EXPECT_EQ(outline->topLeft->pixelPosition(), QPointF(from.x(), area.top()));
    EXPECT_EQ(outline->bottomRight->pixelPosition(), QPointF(to.x(), area.bottom()));
    release(to, Qt::LeftButton, Qt::AltModifier);

    const View full = tools->fullExtent();
    expectView(view(), {dragged, full.value});
    EXPECT_TRUE(tools->isZoomed());
    EXPECT_EQ(plot.itemCount(), 0);
}

TEST_F(ChartGestures, ShiftZoomsTheValuesAndShowsAllDates)
{
    zoomIn();
    const QPoint from = pixel(170, 3.3), to = pixel(180, 2.9);
    const Span dragged{coord(to).y(), coord(from).y()};
    drag(from, to, Qt::LeftButton, Qt::ShiftModifier);
    const View full = tools->fullExtent();
    expectView(view(), {full.date, dragged});
    EXPECT_TRUE(tools->isZoomed());
}

TEST_F(ChartGestures, OtherButtonsAndKeysDoNothing)
{
    const View before = view();
    const QPoint from(300, 200), to(450, 320);
    drag(from, to, Qt::LeftButton, Qt::ControlModifier);
    drag(from, to, Qt::MiddleButton);
    drag(from, to, Qt::RightButton, Qt::ShiftModifier);
    drag(from, to, Qt::LeftButton, Qt::AltModifier | Qt::ShiftModifier);

    // Right button held, then left pressed and dragged: two buttons match no tool.
    send(QEvent::MouseButtonPress, from, Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    send(QEvent::MouseButtonRelease, from, Qt::RightButton, Qt::NoButton, Qt::NoModifier);
    send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton | Qt::RightButton, Qt::NoModifier);
    send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton | Qt::RightButton, Qt::NoModifier);
    send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::RightButton, Qt::NoModifier);
    send(QEvent::MouseButtonRelease, to, Qt::RightButton, Qt::NoButton, Qt::NoModifier);

    // A double click, dragged on after the second press.
    press(from, Qt::LeftButton);
    release(from, Qt::LeftButton);
    send(QEvent::MouseButtonDblClick, from, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    moveTo(to, Qt::LeftButton);
    release(to, Qt::LeftButton);

    // The wheel does not zoom.
    QWheelEvent wheel(QPointF(from), plot.mapToGlobal(QPointF(from)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&plot, &wheel);

    expectView(view(), before);
    EXPECT_FALSE(tools->isZoomed());
    EXPECT_EQ(plot.itemCount(), 0);
    load({{0, 0}, {10, 1}}, {});
    expectView(view(), tools->fullExtent()); // still following the data
}

TEST_F(ChartGestures, PanMovesTheViewBeyondTheDataWithTheSizingCursor)
{
    const View before = view();
    const QPoint from(400, 250);
    const QPoint to(from.x() + 1000, from.y() - 900); // far beyond the plot, to the right and up
    const double daysPerPixel = coord(from + QPoint(1, 0)).x() - coord(from).x();
    const double mmPerPixel = coord(from).y() - coord(from + QPoint(0, 1)).y();

    press(from, Qt::RightButton);
    EXPECT_EQ(plot.cursor().shape(), Qt::SizeAllCursor);
    moveTo(to, Qt::RightButton);
    EXPECT_EQ(plot.cursor().shape(), Qt::SizeAllCursor);
    release(to, Qt::RightButton);
    EXPECT_EQ(plot.cursor().shape(), Qt::ArrowCursor);

    // The grabbed point moved with the mouse: the view went left and down in data terms.
    const View panned = view();
    EXPECT_NEAR(panned.date.lower, before.date.lower - 1000 * daysPerPixel, 1e-6);
    EXPECT_NEAR(panned.date.upper - panned.date.lower, before.date.upper - before.date.lower, 1e-9);
    EXPECT_NEAR(panned.value.lower, before.value.lower - 900 * mmPerPixel, 1e-6);
    EXPECT_NEAR(panned.value.upper - panned.value.lower, before.value.upper - before.value.lower, 1e-9);
    EXPECT_LT(panned.date.upper, 95.5); // nothing of the data left in view
    EXPECT_TRUE(tools->isZoomed());

    // A drag up and to the right brings everything back.
    drag({300, 300}, {400, 200});
    EXPECT_FALSE(tools->isZoomed());
    expectView(view(), before);
}

TEST_F(ChartGestures, PanKeepsAnExplicitCursor)
{
    plot.setCursor(Qt::CrossCursor);
    drag({400, 250}, {450, 260}, Qt::RightButton);
    EXPECT_EQ(plot.cursor().shape(), Qt::CrossCursor);
}

TEST_F(ChartGestures, ZoomSurvivesReloadsUntilRestored)
{
    const View zoomed = zoomIn();
    load({{1000, -20}, {2000, 40}}, {{1500, 0}});
    expectView(view(), zoomed);
    tools->fitIfUnzoomed();
    expectView(view(), zoomed);

    drag({400, 300}, {300, 200}); // restore
    expectView(view(), {{970, 2030}, {-21.8, 41.8}});
    load({{10, 1}}, {});
    expectView(view(), {{9, 11}, {0, 2}});
}

TEST_F(ChartGestures, RightClickWithoutMovingAsksForTheMenuAndADragPans)
{
    std::vector<QPoint> asked;
    QObject::connect(tools, &ChartTools::contextMenuRequested, [&asked](QPoint p) { asked.push_back(p); });
    const View before = view();

    press({400, 250}, Qt::RightButton);
    release({400, 250}, Qt::RightButton);
    EXPECT_EQ(asked, std::vector<QPoint>{QPoint(400, 250)});
    expectView(view(), before);
    EXPECT_FALSE(tools->isZoomed());

    // A right drag pans exactly as before and asks for nothing, also when it
    // comes back to where it started.
    drag({400, 250}, {450, 260}, Qt::RightButton);
    press({300, 200}, Qt::RightButton);
    moveTo({310, 200}, Qt::RightButton);
    moveTo({300, 200}, Qt::RightButton);
    release({300, 200}, Qt::RightButton);
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_TRUE(tools->isZoomed());

    // A left click, a right click with a key, or a lost right release: no menu.
    press({300, 200}, Qt::LeftButton);
    release({300, 200}, Qt::LeftButton);
    press({300, 200}, Qt::RightButton, Qt::ShiftModifier);
    release({300, 200}, Qt::RightButton, Qt::ShiftModifier);
    press({300, 200}, Qt::RightButton);
    press({300, 200}, Qt::LeftButton); // the right button's release never came
    release({300, 200}, Qt::LeftButton);
    EXPECT_EQ(asked.size(), 1u);
}

TEST(DragOutcome, MovesBelowTheMinimumAlongAZoomedAxisAreClicks)
{
    const QPoint p(100, 100);
    const struct {
        MouseTool tool;
        QPoint release;
        int minimum;
        DragOutcome outcome;
    } cases[] = {
        {MouseTool::ZoomBoth, {109, 109}, 10, DragOutcome::Nothing},
        {MouseTool::ZoomBoth, {110, 110}, 10, DragOutcome::Zoom},
        {MouseTool::ZoomBoth, {91, 91}, 10, DragOutcome::Nothing},
        {MouseTool::ZoomBoth, {90, 90}, 10, DragOutcome::Restore},
        {MouseTool::ZoomBoth, {150, 109}, 10, DragOutcome::Nothing},
        {MouseTool::ZoomBoth, {150, 90}, 10, DragOutcome::Restore},
        {MouseTool::ZoomBoth, {101, 101}, 2, DragOutcome::Nothing},
        {MouseTool::ZoomBoth, {102, 102}, 2, DragOutcome::Zoom},
        {MouseTool::ZoomBoth, {101, 101}, 0, DragOutcome::Zoom}, // no platform distance: one pixel counts
        // The one-axis tools: the dates' or the values' distance alone (a drag of 300 x 8 px).
        {MouseTool::ZoomDate, {400, 108}, 10, DragOutcome::Zoom},
        {MouseTool::ZoomDate, {109, 400}, 10, DragOutcome::Nothing},
        {MouseTool::ZoomDate, {110, 100}, 10, DragOutcome::Zoom},
        {MouseTool::ZoomDate, {90, 400}, 10, DragOutcome::Restore},
        {MouseTool::ZoomValue, {108, 400}, 10, DragOutcome::Zoom},
        {MouseTool::ZoomValue, {400, 109}, 10, DragOutcome::Nothing},
        {MouseTool::ZoomValue, {100, 110}, 10, DragOutcome::Zoom},
        {MouseTool::ZoomValue, {400, 90}, 10, DragOutcome::Restore},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "tool " << static_cast<int>(c.tool) << " to " << c.release.x() << ","
                                        << c.release.y() << " minimum " << c.minimum);
        EXPECT_EQ(dragOutcome(c.tool, p, c.release, c.minimum), c.outcome);
    }
}

// Every button, dragged 0, 1, 2, d - 1, d and more pixels (d: the platform's
// drag distance): below d a gesture is a click and leaves the view and the
// zoomed state alone; a right click opens the menu.
TEST_F(ChartGestures, MovesWithinTheDragDistanceAreClicks)
{
    const int d = QApplication::startDragDistance();
    ASSERT_GE(d, 3) << "the platform's drag distance is too small to tell these cases apart";
    std::vector<QPoint> asked;
    QObject::connect(tools, &ChartTools::contextMenuRequested, [&asked](QPoint p) { asked.push_back(p); });
    const struct {
        int pixels;
        bool click;
    } distances[] = {{0, true}, {1, true}, {2, true}, {d - 1, true}, {d, false}, {d + 25, false}};
    const QPoint from(400, 250);

    for (const auto& c : distances) {
        SCOPED_TRACE(testing::Message() << c.pixels << " px of " << d);

        // Right button, moved to the right and released there.
        tools->restore();
        asked.clear();
        const View before = view();
        drag(from, from + QPoint(c.pixels, 0), Qt::RightButton);
        EXPECT_EQ(asked.size(), c.click ? 1u : 0u);
        if (c.click) {
            EXPECT_EQ(asked.front(), from);
            expectView(view(), before);
        } else {
            EXPECT_NE(view(), before);
        }
        EXPECT_EQ(tools->isZoomed(), !c.click);

        // Right button moved away and back before the release: a drag once it
        // went the distance, even though it ends where it started.
        tools->restore();
        asked.clear();
        press(from, Qt::RightButton);
        moveTo(from + QPoint(0, c.pixels), Qt::RightButton);
        moveTo(from, Qt::RightButton);
        release(from, Qt::RightButton);
        EXPECT_EQ(asked.size(), c.click ? 1u : 0u);
        EXPECT_EQ(tools->isZoomed(), !c.click);

        // Left button, down and to the right: a zoom only from the distance on.
        tools->restore();
        drag(from, from + QPoint(c.pixels, c.pixels));
        EXPECT_EQ(tools->isZoomed(), !c.click);
        if (c.click)
            expectView(view(), before);

        // Left button, up and to the left from a zoomed view: a restore only
        // from the distance on.
        const View zoomed = zoomIn();
        drag(from, from - QPoint(c.pixels, c.pixels));
        EXPECT_EQ(tools->isZoomed(), c.click);
        expectView(view(), c.click ? zoomed : tools->fullExtent());

        // The one-axis zooms count both directions the same way.
        for (auto keys : {Qt::AltModifier, Qt::ShiftModifier}) {
            tools->restore();
            drag(from, from + QPoint(c.pixels, c.pixels), Qt::LeftButton, keys);
            EXPECT_EQ(tools->isZoomed(), !c.click) << keys;
        }
        EXPECT_EQ(plot.itemCount(), 0);
    }
}

TEST_F(ChartGestures, MenuFromTheKeyboardGoesToTheMouseOverThePlotElseToItsCentre)
{
    std::vector<QPoint> asked;
    QObject::connect(tools, &ChartTools::contextMenuRequested, [&asked](QPoint p) { asked.push_back(p); });
    const QRect area = plot.axisRect()->rect();
    const struct {
        const char* name;
        QPoint mouse; // widget pixels
        QPoint menu;
    } cases[] = {
        {"over the plot", area.topLeft() + QPoint(30, 40), area.topLeft() + QPoint(30, 40)},
        {"over the axis labels", QPoint(area.left() - 5, area.center().y()), area.center()},
        {"outside the chart", QPoint(-200, -200), area.center()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QCursor::setPos(plot.mapToGlobal(c.mouse));
        if (QCursor::pos() != plot.mapToGlobal(c.mouse))
            GTEST_SKIP() << "this platform cannot place the mouse";
        asked.clear();
        tools->requestMenuFromKeyboard();
        EXPECT_EQ(asked, std::vector<QPoint>{c.menu});
    }
}

/*
 * Exercises the readout box that follows the mouse over the chart. Synthetic mouse events go
 * straight to the plot, and the tests then look at the overlay's state, its text lines and grabbed
 * images of the widget. A counter of full redraws shows that moving the mouse leaves the series
 * alone, while an explicit redraw refreshes the text from the current data.
 */
#include "ChartTools.h"
#include "ReadoutOverlay.h"

#include <qcustomplot.h>

#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

using namespace chart;

namespace {

// Holds two graphs whose values follow from the date: manual is date / 100 on three dates,
// automatic is 0.3 higher every half day. Expected texts can therefore be worked out by hand.
class Readout : public testing::Test {
protected:
    void SetUp() override
    {
        plot.resize(800, 500);
        manual = plot.addGraph();
        manual->setName(QStringLiteral("Ручной"));
        manual->setPen(QPen(Qt::red));
        automatic = plot.addGraph();
        automatic->setName(QStringLiteral("ВЕЛТ"));
        automatic->setPen(QPen(QColor(0, 128, 0)));
        tools = new ChartTools(&plot, manual, automatic);
        overlay = new ReadoutOverlay(&plot, manual, automatic);
        for (double d : {100.0, 130.0, 160.0})
            manual->addData(d, d / 100);
        // The step of 0.5 is exact in binary, so the loop hits the manual dates 100, 130 and 160
        // exactly and includes 170.
        for (double d = 90; d <= 170; d += 0.5)
            automatic->addData(d, d / 100 + 0.3);
        plot.show();
        plot.replot();
        // Connected after the first redraw, so the count starts at zero for the test body.
        QObject::connect(&plot, &QCustomPlot::afterReplot, [this] { ++replots; });
    }

    // The event is delivered before sendEvent returns, so a test can check the overlay on the next
    // line without running the event loop. For a move, button is NoButton and the held ones go in
    // buttons.
    void send(QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QMouseEvent e(type, pos, plot.mapToGlobal(pos), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(&plot, &e);
    }
    void hover(QPoint pos) { send(QEvent::MouseMove, pos, Qt::NoButton, Qt::NoButton); }
    // Mouse positions are whole pixels, so the date under the returned point can differ slightly
    // from the one asked for. The axes must have been laid out first.
    QPoint pixel(double date, double value) const
    {
        return QPoint(qRound(plot.xAxis->coordToPixel(date)), qRound(plot.yAxis->coordToPixel(value)));
    }
    QImage screen() { return plot.grab().toImage(); }

    QCustomPlot plot;
    QCPGraph* manual = nullptr;
    QCPGraph* automatic = nullptr;
    ChartTools* tools = nullptr;
    ReadoutOverlay* overlay = nullptr;
    int replots = 0;
};

} // namespace

TEST_F(Readout, FollowsTheMouseOverThePlotWithoutRedrawingTheSeries)
{
    EXPECT_FALSE(overlay->isShown());
    const QImage before = screen();
    const QPoint at = pixel(131, 1.2);
    hover(at);
    ASSERT_TRUE(overlay->isShown());
    EXPECT_EQ(overlay->mousePosition(), at);

    const ReadoutContent c = overlay->content();
    ASSERT_EQ(c.lines.size(), 4u);
    // Date 131 lies nearest to the manual reading at 130, hence 1.3, while the automatic series
    // has a reading at 131 itself: 1.31 + 0.3 = 1.61.
    EXPECT_TRUE(c.lines[1].text.startsWith(QStringLiteral("Ручной: 1.3 мм (")));
    EXPECT_EQ(c.lines[1].colour, QColor(Qt::red));
    EXPECT_TRUE(c.lines[2].text.startsWith(QStringLiteral("ВЕЛТ: 1.61000 мм (")));
    // The difference is taken at the manual reading's date, not under the mouse: 1.60 - 1.30 =
    // 0.30 at date 130, which counted from 30.12.1899 is 09.05.1900.
    EXPECT_EQ(c.lines[3].text, QStringLiteral("ВЕЛТ − Ручной: 0.30000 мм (ВЕЛТ на 09.05.1900 00:00:00: 1.60000 мм)"));

    // The box is inside the plot area, off the pointer, and on screen.
    const QRect box = overlay->boxRect();
    EXPECT_TRUE(plot.axisRect()->rect().contains(box));
    EXPECT_FALSE(box.contains(at));
    const QImage shown = screen();
    EXPECT_NE(shown, before);
    // Samples the middle of the box two pixels or so above its bottom edge, where the plain white
    // background is expected.
    EXPECT_EQ(shown.pixelColor(box.center() + QPoint(0, box.height() / 2 - 2)), QColor(255, 255, 255));

    // Many moves, and not one redraw of the whole chart.
    for (int x = 60; x < 700; x += 10)
        hover({x, 200});
    EXPECT_EQ(replots, 0);
    EXPECT_TRUE(overlay->isShown());
    // The loop stops before 700, so its last move was to x = 690.
    EXPECT_EQ(overlay->mousePosition(), QPoint(690, 200));
    EXPECT_FALSE(overlay->boxRect().contains(QPoint(690, 200)));
    EXPECT_TRUE(plot.axisRect()->rect().contains(overlay->boxRect()));
}

TEST_F(Readout, HidesOutsideThePlotOnLeavingAndDuringDrags)
{
    const QImage before = screen();
    const QPoint inside = pixel(131, 1.2);
    const QRect area = plot.axisRect()->rect();

    hover(inside);
    hover({area.left() - 5, inside.y()}); // over the value axis
    EXPECT_FALSE(overlay->isShown());
    // An identical image means that hiding the box also repainted what was under it.
    EXPECT_EQ(screen(), before);

    hover(inside);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&plot, &leave);
    EXPECT_FALSE(overlay->isShown());

    // A zoom drag: gone at the press and while the button is held.
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
        hover(inside);
        send(QEvent::MouseButtonPress, inside, button, button);
        EXPECT_FALSE(overlay->isShown());
        send(QEvent::MouseMove, inside + QPoint(30, 20), Qt::NoButton, button);
        EXPECT_FALSE(overlay->isShown());
        send(QEvent::MouseButtonRelease, inside + QPoint(30, 20), button, Qt::NoButton);
        EXPECT_FALSE(overlay->isShown());
        hover(inside); // back with the next move
        EXPECT_TRUE(overlay->isShown());
        tools->restore();
    }
}

TEST_F(Readout, HiddenItTakesNoPartInAPicture)
{
    // Taken before the first hover, at the widget's own size and scale 1, as the reference for the
    // pixel-by-pixel comparisons.
    const QPixmap plain = plot.toPixmap(plot.width(), plot.height(), 1.0);
    hover(pixel(131, 1.2));
    // Shown, a picture would carry it: that is why every output hides it first.
    EXPECT_NE(plot.toPixmap(plot.width(), plot.height(), 1.0).toImage(), plain.toImage());
    overlay->hide();
    EXPECT_EQ(plot.toPixmap(plot.width(), plot.height(), 1.0).toImage(), plain.toImage());
    EXPECT_TRUE(overlay->boxRect().isNull());
}

TEST_F(Readout, AFullRedrawShowsTheNewPoints)
{
    const QPoint at = pixel(131, 1.2);
    hover(at);
    // A reload under the mouse: the next redraw reads the new points.
    automatic->data()->clear();
    // No mouse move follows the clearing, so the redraw alone has to bring the text up to date.
    plot.replot();
    ASSERT_TRUE(overlay->isShown());
    const ReadoutContent c = overlay->content();
    // The automatic series has lost its line, which moves the difference line from index 3 to
    // index 2.
    ASSERT_EQ(c.lines.size(), 3u);
    EXPECT_EQ(c.lines[2].text, QStringLiteral("ВЕЛТ − Ручной: нет отсчётов ВЕЛТ в пределах 2 суток"));
}

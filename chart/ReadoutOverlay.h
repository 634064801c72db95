#pragma once

#include "Comparison.h"

#include <qcustomplot.h>

#include <QPoint>
#include <QPointer>
#include <QRect>

namespace chart {

class DifferencePanel;

// The read-out under the mouse: a thin vertical line at the mouse's date, a
// marker on each series' nearest reading and a box with the texts of
// readoutContent(). It lives on a layer of its own in buffered mode, so a
// mouse move redraws only that layer and never the series (a full redraw
// takes about 11 ms at a million points). It shows while the mouse is over
// the plot area with no button held, and hides when the mouse leaves the
// area, a button goes down (a zoom or pan drag) or hide() is called; hidden it
// takes no part in any drawing, so callers hide it before a printout or a
// picture. Owned by the chart.
class ReadoutOverlay : public QCPLayerable {
    Q_OBJECT
public:
    ReadoutOverlay(QCustomPlot* chart, QCPGraph* manualSeries, QCPGraph* autoSeries);

    // Over the difference panel, while it is on, the read-out shows the pair
    // nearest the mouse's date (DifferencePanel::readoutAt) in the panel.
    void setPanel(DifferencePanel* panel);
    // The automatic series it reads: the one shown (the chart's, or the one
    // lined up by segment while that view is on).
    void setAutomaticSeries(QCPGraph* series) { m_auto = series; }

    bool isShown() const { return visible(); }
    // The mouse position it shows (widget pixels).
    QPoint mousePosition() const { return m_mouse; }

    // Shows the read-out for the mouse at `pos` (widget pixels); outside the
    // plot area it hides instead.
    void showAt(QPoint pos);
    void hide();

    // What the box shows now, and where it is drawn (widget pixels); the box
    // rectangle is empty while hidden.
    ReadoutContent content() const;
    QRect boxRect() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void applyDefaultAntialiasingHint(QCPPainter* painter) const override;
    void draw(QCPPainter* painter) override;
    QRect clipRect() const override;

private:
    // The plot area the read-out is shown in: the main one or the panel's.
    QRect plotArea() const;
    QCPAxisRect* area() const;
    // Where the box may go: the plot area, over the panel both plots.
    QRect boxArea() const;
    QSize boxSize(const ReadoutContent& content) const;
    QRect boxFor(const ReadoutContent& content) const;

    QCustomPlot* m_chart;
    QCPGraph* m_manual;
    QCPGraph* m_auto;
    QPoint m_mouse;
    QPointer<DifferencePanel> m_panel;
    bool m_overPanel = false;
};

} // namespace chart

#pragma once

#include "DateTicker.h"
#include "ValueTicker.h"

#include <QFontMetrics>
#include <QPointer>
#include <functional>
#include <optional>
#include <qcustomplot.h>

namespace chart {

// Width of a tick label as the chart draws it in a font.
LabelWidth labelWidthIn(const QFontMetrics &metrics);

// The least room between two date labels: two digits' width, so that labels
// never read as one number.
double labelClearance(const QFontMetrics &metrics);

// A chart axis' ticks and labels planned for its current length in pixels
// (read at every computation); no sub ticks. The two tickers below differ
// only in their plan.
class PlannedAxisTicker : public QCPAxisTicker {
public:
    // Leaves ticks and labels empty when the plan gives none (an empty range).
    void generate(const QCPRange &range, const QLocale &locale, QChar formatChar, int precision,
                  QVector<double> &ticks, QVector<double> *subTicks,
                  QVector<QString> *tickLabels) final;

    // Axis length in pixels the labels were last planned for; -1 before the first time.
    double plannedLength() const { return mPlannedLength; }

protected:
    struct Plan {
        QVector<double> positions;
        QVector<QString> labels;
    };
    // axis: the axis served, read for its length; null plans for length 0.
    explicit PlannedAxisTicker(QCPAxis *axis) : mAxis(axis) {}
    virtual std::optional<Plan> plan(const QCPRange &range, double axisPixels) = 0;
    const QCPAxis *axis() const { return mAxis; }

private:
    QPointer<QCPAxis> mAxis;
    double mPlannedLength = -1;
};

// Date labels for a chart axis: the tick positions (days since 30.12.1899) and texts
// come from DateTicker for the axis' current length in pixels and the width of
// its labels in the axis' label font.
class DateAxisTicker : public PlannedAxisTicker {
public:
    using StepCallback = std::function<void(DateTimeStep)>;

    // onStep: told the chosen unit after each computation that produced labels;
    // nobody is told when the range is empty or no unit fits. The callback runs
    // in the middle of a replot and must not replot.
    explicit DateAxisTicker(QCPAxis *axis, StepCallback onStep = {});

    void setStepCallback(StepCallback onStep);

protected:
    std::optional<Plan> plan(const QCPRange &range, double axisPixels) override;

private:
    StepCallback mOnStep;
};

// Value labels for a chart axis (millimetres), 10 to 50 pixels apart, from
// ValueTicker for the axis' current length.
class ValueAxisTicker : public PlannedAxisTicker {
public:
    explicit ValueAxisTicker(QCPAxis *axis) : PlannedAxisTicker(axis) {}

protected:
    std::optional<Plan> plan(const QCPRange &range, double axisPixels) override;
};

// Length of the axis in pixels as last laid out (width of the axis rectangle for a
// horizontal axis, height for a vertical one); 0 without an axis or axis rectangle.
double axisLengthPixels(const QCPAxis *axis);

// The axis length the labels of an axis were last planned for, when its ticker is
// a PlannedAxisTicker and has planned; nothing otherwise.
std::optional<double> plannedAxisLength(const QCPAxis *axis);

// The chart picks its ticks before it lays itself out, so on its own it would
// space the labels for the axis length of the previous layout: after a resize,
// and whenever it draws onto another surface (a printer page, a picture of
// another size), they would be too dense or too sparse. This makes the chart
// lay itself out once more, right after its layout, whenever an axis came out
// with another length than its labels were planned for (at most a few times,
// as new labels can shift the margins by a pixel or two). Every path that lays
// the chart out gets it: replot, toPixmap, toPainter. A redraw at an unchanged
// size costs one comparison per axis.
void keepLabelsPlannedForTheLayout(QCustomPlot *chart);

// The extra layout passes above, run at once: for whoever changes the layout
// right after the chart laid itself out (a margin set from the new geometry).
void layOutAgainForLabels(QCustomPlot *chart);

} // namespace chart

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

// Date labels for a chart axis: the tick positions (days since 30.12.1899) and texts
// come from DateTicker for the axis' current length in pixels and the width of
// its labels in the axis' label font; no sub ticks.
class DateAxisTicker : public QCPAxisTicker {
public:
    using StepCallback = std::function<void(DateTimeStep)>;

    // axis: the axis this ticker serves, read for its length at every computation.
    // onStep: told the chosen unit after each computation that produced labels.
    explicit DateAxisTicker(QCPAxis *axis, StepCallback onStep = {});

    void setStepCallback(StepCallback onStep);

    // Leaves ticks and labels empty, and tells nobody, when the range is empty or
    // no unit fits; the callback runs in the middle of a replot and must not replot.
    void generate(const QCPRange &range, const QLocale &locale, QChar formatChar, int precision,
                  QVector<double> &ticks, QVector<double> *subTicks,
                  QVector<QString> *tickLabels) override;

    // Axis length in pixels the labels were last planned for; -1 before the first time.
    double plannedLength() const { return mPlannedLength; }

private:
    QPointer<QCPAxis> mAxis;
    StepCallback mOnStep;
    double mPlannedLength = -1;
};

// Value labels for a chart axis (millimetres), 10 to 50 pixels apart, from
// ValueTicker for the axis' current length; no sub ticks.
class ValueAxisTicker : public QCPAxisTicker {
public:
    explicit ValueAxisTicker(QCPAxis *axis);

    // Leaves ticks and labels empty when the range is empty.
    void generate(const QCPRange &range, const QLocale &locale, QChar formatChar, int precision,
                  QVector<double> &ticks, QVector<double> *subTicks,
                  QVector<QString> *tickLabels) override;

    // Axis length in pixels the labels were last planned for; -1 before the first time.
    double plannedLength() const { return mPlannedLength; }

private:
    QPointer<QCPAxis> mAxis;
    double mPlannedLength = -1;
};

// Length of the axis in pixels as last laid out (width of the axis rectangle for a
// horizontal axis, height for a vertical one); 0 without an axis or axis rectangle.
double axisLengthPixels(const QCPAxis *axis);

// The axis length the labels of an axis were last planned for, when its ticker is
// one of the two above and has planned; nothing otherwise.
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

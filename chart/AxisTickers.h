#pragma once

#include "DateTicker.h"
#include "ValueTicker.h"

#include <QPointer>
#include <functional>
#include <qcustomplot.h>

namespace chart {

// Date labels for a chart axis: the tick positions (days since 30.12.1899) and texts
// come from DateTicker for the axis' current length in pixels; no sub ticks.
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

private:
    QPointer<QCPAxis> mAxis;
    StepCallback mOnStep;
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

private:
    QPointer<QCPAxis> mAxis;
};

// Length of the axis in pixels as last laid out (width of the axis rectangle for a
// horizontal axis, height for a vertical one); 0 without an axis or axis rectangle.
double axisLengthPixels(const QCPAxis *axis);

} // namespace chart

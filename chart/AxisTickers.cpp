#include "AxisTickers.h"

#include <utility>

namespace chart {

namespace {

void clearOutput(QVector<double> &ticks, QVector<double> *subTicks, QVector<QString> *tickLabels)
{
    ticks.clear();
    if (subTicks)
        subTicks->clear();
    if (tickLabels)
        tickLabels->clear();
}

} // namespace

double axisLengthPixels(const QCPAxis *axis)
{
    if (!axis || !axis->axisRect())
        return 0;
    const QCPAxisRect *rect = axis->axisRect();
    return axis->orientation() == Qt::Horizontal ? rect->width() : rect->height();
}

DateAxisTicker::DateAxisTicker(QCPAxis *axis, StepCallback onStep)
    : mAxis(axis), mOnStep(std::move(onStep))
{
}

void DateAxisTicker::setStepCallback(StepCallback onStep)
{
    mOnStep = std::move(onStep);
}

void DateAxisTicker::generate(const QCPRange &range, const QLocale &, QChar, int,
                              QVector<double> &ticks, QVector<double> *subTicks,
                              QVector<QString> *tickLabels)
{
    clearOutput(ticks, subTicks, tickLabels);
    const auto plan = DateTicker::plan(range.lower, range.upper, axisLengthPixels(mAxis));
    if (!plan)
        return;
    ticks = plan->positions;
    if (tickLabels)
        *tickLabels = plan->labels;
    if (mOnStep)
        mOnStep(plan->unit);
}

ValueAxisTicker::ValueAxisTicker(QCPAxis *axis) : mAxis(axis) {}

void ValueAxisTicker::generate(const QCPRange &range, const QLocale &, QChar, int,
                               QVector<double> &ticks, QVector<double> *subTicks,
                               QVector<QString> *tickLabels)
{
    clearOutput(ticks, subTicks, tickLabels);
    const auto plan = ValueTicker::plan(range.lower, range.upper, axisLengthPixels(mAxis));
    if (!plan)
        return;
    ticks = plan->positions;
    if (tickLabels)
        *tickLabels = plan->labels;
}

} // namespace chart

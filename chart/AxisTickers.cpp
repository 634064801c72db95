/*
 * Supplies ticks and labels for chart axes, spaced for the axis length in pixels, and repeats the
 * layout when that length turns out different. The chart calls generate() in its preparation
 * phase; it measures the axis, remembers the length and asks the subclass for a plan. After the
 * layout, the remembered length is compared with the actual one, and a mismatch runs the phases
 * again. The remembered length is thus the link between the two halves, and must be set on every
 * computation.
 */
#include "AxisTickers.h"

#include <QFontMetrics>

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

// The metrics are captured by value, so the returned function stays usable after the caller's
// object is gone.
LabelWidth labelWidthIn(const QFontMetrics &metrics)
{
    // The rectangle the chart itself draws a tick label in.
    return [metrics](const QString &text) {
        return double(metrics.boundingRect(0, 0, 0, 0, Qt::TextDontClip | Qt::AlignHCenter, text).width());
    };
}

double labelClearance(const QFontMetrics &metrics)
{
    return metrics.horizontalAdvance(QStringLiteral("00"));
}

double axisLengthPixels(const QCPAxis *axis)
{
    if (!axis || !axis->axisRect())
        return 0;
    const QCPAxisRect *rect = axis->axisRect();
    return axis->orientation() == Qt::Horizontal ? rect->width() : rect->height();
}

void PlannedAxisTicker::generate(const QCPRange &range, const QLocale &, QChar, int,
                                 QVector<double> &ticks, QVector<double> *subTicks,
                                 QVector<QString> *tickLabels)
{
    clearOutput(ticks, subTicks, tickLabels);
    // Stored before planning, so that an empty plan also counts as done for this length; otherwise
    // the layout check would keep seeing a mismatch and use up its passes.
    mPlannedLength = axisLengthPixels(mAxis);
    std::optional<Plan> planned = plan(range, mPlannedLength);
    if (!planned)
        return;
    ticks = std::move(planned->positions);
    if (tickLabels)
        *tickLabels = std::move(planned->labels);
}

DateAxisTicker::DateAxisTicker(QCPAxis *axis, StepCallback onStep)
    : PlannedAxisTicker(axis), mOnStep(std::move(onStep))
{
}

void DateAxisTicker::setStepCallback(StepCallback onStep)
{
    mOnStep = std::move(onStep);
}

std::optional<PlannedAxisTicker::Plan> DateAxisTicker::plan(const QCPRange &range, double axisPixels)
{
    std::optional<DateTickPlan> dates;
    // The axis pointer turns null once the axis is destroyed. The metrics are built anew each
    // time, so a changed label font takes effect at the next computation.
    if (axis()) {
        const QFontMetrics metrics(axis()->tickLabelFont());
        dates = DateTicker::plan(range.lower, range.upper, axisPixels, labelWidthIn(metrics), labelClearance(metrics));
    } else {
        dates = DateTicker::plan(range.lower, range.upper, axisPixels);
    }
    if (!dates)
        return std::nullopt;
    // Extra layout passes plan again, so one replot can call this several times.
    if (mOnStep)
        mOnStep(dates->unit);
    return Plan{dates->positions, dates->labels};
}

std::optional<PlannedAxisTicker::Plan> ValueAxisTicker::plan(const QCPRange &range, double axisPixels)
{
    const auto plan = ValueTicker::plan(range.lower, range.upper, axisPixels);
    if (!plan)
        return std::nullopt;
    return Plan{plan->positions, plan->labels};
}

std::optional<double> plannedAxisLength(const QCPAxis *axis)
{
    if (!axis)
        return std::nullopt;
    const auto *ticker = dynamic_cast<const PlannedAxisTicker *>(axis->ticker().data());
    // A negative length means not planned yet, while 0 is a real planned length.
    if (!ticker || ticker->plannedLength() < 0)
        return std::nullopt;
    return ticker->plannedLength();
}

namespace {

// Two passes settle it in practice: the second one only moves a margin when a
// label of new width appeared; the limit keeps a pathological case from looping.
constexpr int kMaxExtraLayouts = 3;

bool labelsPlannedForOtherLength(QCustomPlot *chart)
{
    const QList<QCPAxisRect *> rects = chart->axisRects();
    for (const QCPAxisRect *rect : rects) {
        const QList<QCPAxis *> axes = rect->axes();
        for (const QCPAxis *axis : axes) {
            if (!axis->visible())
                continue;
            const auto planned = plannedAxisLength(axis);
            // Exact comparison works because both values are whole pixel counts from
            // axisLengthPixels().
            if (planned && *planned != axisLengthPixels(axis))
                return true;
        }
    }
    return false;
}

} // namespace

void layOutAgainForLabels(QCustomPlot *chart)
{
    // For example, labels planned for 600 pixels on an axis laid out at 592 cause one pass; if it
    // stays at 592, the next check ends the loop.
    for (int pass = 0; pass < kMaxExtraLayouts && labelsPlannedForOtherLength(chart); ++pass) {
        // The same three phases as the chart's own layout; the preparation
        // phase plans the labels anew for the lengths just laid out.
        QCPLayoutGrid *layout = chart->plotLayout();
        layout->update(QCPLayoutElement::upPreparation);
        layout->update(QCPLayoutElement::upMargins);
        layout->update(QCPLayoutElement::upLayout);
    }
}

void keepLabelsPlannedForTheLayout(QCustomPlot *chart)
{
    // With the chart as context, the connection ends with it, so the captured pointer cannot
    // dangle. The extra passes update the layout directly, which does not emit afterLayout again.
    QObject::connect(chart, &QCustomPlot::afterLayout, chart, [chart] { layOutAgainForLabels(chart); });
}

} // namespace chart

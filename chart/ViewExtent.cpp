#include "ViewExtent.h"

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

namespace chart {

namespace {
constexpr double kExpandFraction = 0.03;

// The largest magnitude a view reaches. The chart refuses a range reaching
// QCPRange::maxRange (1e250) or wider, and would keep the previous view;
// readings beyond this (up to 1.8e308) are clamped, so ends, span and
// widening always stay finite and within what the chart accepts.
const double kLargestShown = QCPRange::maxRange / 4;

double clamped(double v)
{
    return std::clamp(v, -kLargestShown, kLargestShown);
}
} // namespace

void Bounds::include(double v)
{
    if (std::isnan(v))
        return;
    if (empty) {
        min = max = v;
        empty = false;
        return;
    }
    min = std::min(min, v);
    max = std::max(max, v);
}

void Bounds::include(const Bounds& other)
{
    if (other.empty)
        return;
    include(other.min);
    include(other.max);
}

Span fullSpan(const Bounds& bounds)
{
    if (bounds.empty)
        return {-1, 1};
    const double min = clamped(bounds.min);
    const double max = clamped(bounds.max);
    if (min == max) {
        // Beyond 2^53 one millimetre (or day) is lost in rounding: then a
        // span of 3 % either side.
        if (min - 1 != max + 1)
            return {min - 1, max + 1};
        const double margin = std::abs(min) * kExpandFraction;
        return {min - margin, max + margin};
    }
    const double margin = (max - min) * kExpandFraction;
    return {min - margin, max + margin};
}

View fullExtent(const SeriesBounds& manual, const SeriesBounds& automatic)
{
    Bounds date = manual.date;
    date.include(automatic.date);
    Bounds value = manual.value;
    value.include(automatic.value);
    return {fullSpan(date), fullSpan(value)};
}

SeriesBounds graphBounds(QCPGraph* graph)
{
    SeriesBounds result;
    if (!graph)
        return result;
    const auto data = graph->data();
    bool found = false;
    const QCPRange keys = data->keyRange(found);
    if (found) {
        result.date.include(keys.lower);
        result.date.include(keys.upper);
    }
    const QCPRange values = data->valueRange(found);
    if (found) {
        result.value.include(values.lower);
        result.value.include(values.upper);
    }
    return result;
}

View fullExtent(QCPGraph* manual, QCPGraph* automatic)
{
    return fullExtent(graphBounds(manual), graphBounds(automatic));
}

} // namespace chart

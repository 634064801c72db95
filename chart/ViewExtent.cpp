#include "ViewExtent.h"

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

namespace chart {

namespace {
constexpr double kExpandFraction = 0.03;
}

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
    if (bounds.min == bounds.max)
        return {bounds.min - 1, bounds.max + 1};
    const double margin = (bounds.max - bounds.min) * kExpandFraction;
    return {bounds.min - margin, bounds.max + margin};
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

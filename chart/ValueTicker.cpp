#include "ValueTicker.h"

#include "DateTicker.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace chart {

namespace {

// No real axis needs more labels; the bound keeps absurd lengths from building huge
// vectors.
constexpr double kMaxLabels = 10000.0;

// Far below any step a double range can ask for; the step search stops long before.
constexpr int kLowestPower = -400;

// k times the step, rounded to the step's decimals so that 3 x 0.1 is the double
// nearest 0.3 rather than 0.30000000000000004.
double multipleOf(double step, double k)
{
    const double value = k * step;
    const double decimals = std::ceil(-std::log10(step) - 1e-9);
    if (decimals <= 0 || decimals > 22)
        return value;
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

} // namespace

std::optional<ValueTickPlan> ValueTicker::plan(double lo, double hi, double axisPixels)
{
    if (!std::isfinite(lo) || !std::isfinite(hi) || !std::isfinite(axisPixels) || !(lo < hi) ||
        axisPixels <= 0)
        return std::nullopt;
    const double span = hi - lo;
    const auto step = largestNiceStep(axisPixels / span, kMinLength, kMaxLength, kLowestPower);
    if (!step || span / *step > kMaxLabels)
        return std::nullopt;

    // A label a rounding error outside the range still belongs to it.
    const double tolerance =
        8.0 * std::numeric_limits<double>::epsilon() * std::max(std::abs(lo), std::abs(hi)) +
        1e-6 * span / axisPixels;
    const double first = std::ceil((lo - tolerance) / *step);
    const double last = std::floor((hi + tolerance) / *step);

    ValueTickPlan result;
    result.step = *step;
    for (double k = first; k <= last; k += 1.0) {
        // k == 0 gives exactly zero (never -0), so zero always reads "0".
        const double value = k == 0 ? 0.0 : multipleOf(*step, k);
        result.positions.append(std::clamp(value, lo, hi));
        result.labels.append(valueLabel(value));
    }
    return result;
}

QString valueLabel(double value)
{
    if (value == 0)
        return QStringLiteral("0");
    // QString::asprintf ignores the locale: the decimal point is always ".".
    return QString::asprintf("%.9g", value);
}

} // namespace chart

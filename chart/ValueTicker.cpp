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

    // A label a rounding error outside the range still belongs to it; far
    // from zero that error can span several steps, of which none belongs.
    const double tolerance = std::min(
        8.0 * std::numeric_limits<double>::epsilon() * std::max(std::abs(lo), std::abs(hi)) + 1e-6 * span / axisPixels,
        0.01 * *step);
    const double first = std::ceil((lo - tolerance) / *step);
    const double last = std::floor((hi + tolerance) / *step);

    ValueTickPlan result;
    result.step = *step;
    QVector<double> values;
    // Counted in whole numbers: far from zero k += 1 would stop moving.
    const auto count = static_cast<long long>(last - first) + 1;
    for (long long i = 0; i < count; ++i) {
        const double k = first + double(i);
        // k == 0 gives exactly zero (never -0), so zero always reads "0".
        const double value = k == 0 ? 0.0 : multipleOf(*step, k);
        values.append(value);
        result.positions.append(std::clamp(value, lo, hi));
    }
    // Far from zero (after a large shift) nine digits cannot tell the labels
    // apart: as many more as it takes, up to all a double holds.
    for (int digits = kLabelDigits; digits <= kMostLabelDigits; ++digits) {
        result.labels.clear();
        for (double value : values)
            result.labels.append(valueLabel(value, digits));
        if (std::adjacent_find(result.labels.cbegin(), result.labels.cend()) == result.labels.cend())
            break;
    }
    return result;
}

QString valueLabel(double value, int digits)
{
    if (value == 0)
        return QStringLiteral("0");
    // QString::asprintf ignores the locale: the decimal point is always ".".
    return QString::asprintf("%.*g", std::clamp(digits, 1, kMostLabelDigits), value);
}

} // namespace chart

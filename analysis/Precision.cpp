/*
 * Turns an analysis's noise and its segments' pair counts into standard uncertainties, and those
 * into decimals to print. Each figure has an uncertainty function and a thin wrapper that hands
 * its result to decimalsFor(). A figure that cannot be judged travels between them as infinity,
 * not as an error.
 */
#include "Precision.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace analysis {

namespace {

double used(const Segment &s)
{
    // Compared before subtracting, so that outliers outnumbering pairs give 0, not a negative or
    // wrapped count.
    return static_cast<double>(s.pairs > s.outliers ? s.pairs - s.outliers : 0);
}

constexpr double kNotKnown = std::numeric_limits<double>::infinity();

} // namespace

int decimalsFor(double uncertainty, int least, int most)
{
    if (!std::isfinite(uncertainty) || uncertainty <= 0)
        return most;
    // 0.03 gives 2; 12 gives -1, then 0 for its leading 1, and the clamp lifts that to `least`.
    int decimals = static_cast<int>(-std::floor(std::log10(uncertainty)));
    // Its first significant digit a 1: one digit more.
    if (uncertainty * std::pow(10.0, decimals) < 2)
        ++decimals;
    return std::clamp(decimals, least, most);
}

double stepUncertainty(const Analysis &analysis, const Step &step)
{
    // Segment 0 has no segment before it to measure a step from.
    if (step.segment == 0 || step.segment >= analysis.segments.size())
        return kNotKnown;
    const double before = used(analysis.segments[step.segment - 1]), after = used(analysis.segments[step.segment]);
    if (before <= 0 || after <= 0)
        return kNotKnown;
    return analysis.sigma * std::sqrt(1 / before + 1 / after);
}

double possibleStepUncertainty(const Analysis &analysis)
{
    if (!analysis.possibleStep.present || analysis.segments.empty() || analysis.possibleStep.readings == 0)
        return kNotKnown;
    const double last = used(analysis.segments.back());
    if (last <= 0)
        return kNotKnown;
    return analysis.sigma * std::sqrt(1 / static_cast<double>(analysis.possibleStep.readings) + 1 / last);
}

double spreadUncertainty(const Analysis &analysis, const Segment &segment)
{
    const double n = used(segment);
    return n > 0 ? analysis.sigma / std::sqrt(n) : kNotKnown;
}

double driftUncertainty(const Analysis &analysis, const Segment &segment)
{
    const double n = used(segment);
    const double years = (segment.lastDate - segment.firstDate) / kDaysPerYear;
    // Negated so that a NaN length is caught along with a zero one.
    if (n <= 0 || !(years > 0))
        return kNotKnown;
    // Times spread evenly over a length L have variance L²/12, hence the 12 in the slope's error.
    return analysis.sigma * std::sqrt(12 / n) / years;
}

int stepDecimals(const Analysis &analysis, const Step &step)
{
    return decimalsFor(stepUncertainty(analysis, step));
}

int possibleStepDecimals(const Analysis &analysis)
{
    return decimalsFor(possibleStepUncertainty(analysis));
}

int spreadDecimals(const Analysis &analysis, const Segment &segment)
{
    return decimalsFor(spreadUncertainty(analysis, segment));
}

int driftDecimals(const Analysis &analysis, const Segment &segment)
{
    return decimalsFor(driftUncertainty(analysis, segment));
}

} // namespace analysis

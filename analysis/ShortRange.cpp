/*
 * Squares the ratio of noise to prior, 0.2 over 0.1 giving 4; NaN input gives 0.
 */
#include "ShortRange.h"

#include <cmath>

namespace analysis::detail {

double seasonRidge(double sigma, double prior)
{
    if (!(prior > 0) || !std::isfinite(prior) || !(sigma > 0) || !std::isfinite(sigma))
        return 0;
    const double ratio = sigma / prior;
    return ratio * ratio;
}

} // namespace analysis::detail

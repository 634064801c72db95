#pragma once

// What keeps a season from being traded for a step on a short range: a prior
// on the season's size, and the test a step passes with the season fitted
// again without it. Inside the library, not part of its interface.

#include <cstddef>

namespace analysis::detail {

// The size of season the difference of two sensors of one plumb line is
// expected to have: the prior's standard deviation of each seasonal
// coefficient, mm, so that the yearly amplitude's root mean square is the
// manual readings' rounding step (0.1 mm). Over several years the readings
// decide the season alone; over a year or two a step and a larger season
// explain the pairs nearly alike, and this is what tells them apart.
inline constexpr double kSeasonPriorMm = 0.1 / 1.4142135623730951;

// The weight added to the diagonal of the seasonal terms' normal equations
// (ridge regression, the Gaussian prior's maximum a posteriori) for noise
// `sigma` and a prior of `prior` (both in the same units): (sigma / prior)^2,
// so the fits minimise the sum of squares plus that weight times the squared
// coefficients. 0 without a prior (prior <= 0 or not finite) or noise.
double seasonRidge(double sigma, double prior);

} // namespace analysis::detail

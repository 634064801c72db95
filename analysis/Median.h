#pragma once

// Order statistics shared by the analysis' rules and the suggested shift.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace analysis {

// Median of the values; reorders them. Empty gives 0.
inline double medianOf(std::vector<double> &v)
{
    if (v.empty())
        return 0;
    const std::size_t mid = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid), v.end());
    const double upper = v[mid];
    if (v.size() % 2 == 1)
        return upper;
    const double lower = *std::max_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid));
    return lower + (upper - lower) / 2;
}

// The q-quantile (0 to 1) of the values: the nearest rank at or above q of
// them (the smallest value that at least q of them do not exceed), so one
// wild value among a few moves no quantile below it; reorders them. Empty
// gives 0. The one quantile (percentile) rule of the viewer.
inline double quantileOf(std::vector<double> &v, double q)
{
    if (v.empty())
        return 0;
    const double rank = std::ceil(std::clamp(q, 0.0, 1.0) * static_cast<double>(v.size()));
    const std::size_t k = std::min(v.size() - 1, static_cast<std::size_t>(std::max(rank, 1.0)) - 1);
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
    return v[k];
}

// Median absolute deviation from `centre`; reorders nothing of the caller's.
inline double madAbout(const std::vector<double> &v, double centre, std::vector<double> &scratch)
{
    scratch.resize(v.size());
    for (std::size_t i = 0; i < v.size(); ++i)
        scratch[i] = v[i] > centre ? v[i] - centre : centre - v[i];
    return medianOf(scratch);
}

// The factor that makes a MAD a standard deviation for normal noise.
inline constexpr double kMadToSigma = 1.4826;

} // namespace analysis

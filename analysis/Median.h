#pragma once

// Order statistics shared by the analysis' rules and the suggested shift.

#include <algorithm>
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

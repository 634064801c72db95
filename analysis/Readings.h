#pragma once

// Rules on a series of readings sorted by date that the read-out, the
// suggested shift and the difference analysis share, whatever type holds a
// reading: any type whose date and value the two accessors give (days since
// 30.12.1899, millimetres).

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>

namespace analysis {

// Days in a mean calendar year: drift per day to drift per year.
inline constexpr double kDaysPerYear = 365.25;

// How far, in days, an automatic reading may lie from a manual reading's date
// on either side for the automatic series to count as known there.
inline constexpr double kPairWindowDays = 2.0;

// The first reading at or after `date` (binary search).
template <class T, class DateOf>
typename std::span<const T>::iterator firstAtOrAfter(std::span<const T> readings, double date, DateOf dateOf)
{
    return std::lower_bound(readings.begin(), readings.end(), date,
                            [&](const T &r, double d) { return dateOf(r) < d; });
}

// The series' value at `date`: the first reading at that very date as it is;
// otherwise the line between the nearest readings on each side, only when
// both lie within `window` days of it. A reading whose value is NaN is no
// reading and is passed over; an infinite value is a value (an overflow the
// caller reports). Nothing for a non-finite date, or outside the readings.
template <class T, class DateOf, class ValueOf>
std::optional<double> interpolateAt(std::span<const T> readings, double date, double window, DateOf dateOf,
                                    ValueOf valueOf)
{
    if (readings.empty() || !std::isfinite(date))
        return std::nullopt;
    const auto begin = readings.begin(), end = readings.end();
    auto after = firstAtOrAfter(readings, date, dateOf);
    while (after != end && dateOf(*after) - date <= window && std::isnan(valueOf(*after)))
        ++after;
    if (after == end || dateOf(*after) - date > window)
        return std::nullopt;
    if (dateOf(*after) == date)
        return valueOf(*after);
    auto before = firstAtOrAfter(readings, date, dateOf);
    while (before != begin) {
        --before;
        if (date - dateOf(*before) > window)
            return std::nullopt;
        if (!std::isnan(valueOf(*before))) {
            const double from = dateOf(*before), to = dateOf(*after);
            const double f = (date - from) / (to - from);
            return valueOf(*before) + f * (valueOf(*after) - valueOf(*before));
        }
    }
    return std::nullopt;
}

} // namespace analysis

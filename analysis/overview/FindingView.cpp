#include "FindingView.h"

#include "Calendar.h"

#include <algorithm>
#include <cmath>

namespace analysis {

double addMonths(double date, int months)
{
    const CivilDay c = civilFromDays(date);
    const int index = c.year * 12 + (c.month - 1) + months;
    const int year = index >= 0 ? index / 12 : (index - 11) / 12;
    const int month = index - year * 12 + 1;
    // The last day of the target month: the first of the next one less a day.
    const long long first = daysFromCivil(year, month, 1);
    const long long nextFirst = month == 12 ? daysFromCivil(year + 1, 1, 1) : daysFromCivil(year, month + 1, 1);
    const long long day = std::min<long long>(first + c.day - 1, nextFirst - 1);
    return static_cast<double>(day) + (date - std::floor(date));
}

double silentSince(double lastAutomatic)
{
    return std::floor(lastAutomatic) + 1;
}

std::optional<DateSpan> findingView(const Health::Item &item, const FindingEnds &ends)
{
    switch (item.finding) {
    case Finding::Jump: // the sensor's own jump: as a step, when dated
        if (item.date <= 0)
            return std::nullopt;
        [[fallthrough]];
    case Finding::Step:
    case Finding::PossibleStep: {
        double from = addMonths(item.date, -kStepContextMonths), to = addMonths(item.date, kStepContextMonths);
        // Enough pairs on each side for the step to be found over the dates shown.
        const std::vector<double> &d = ends.pairDates;
        const auto after = std::upper_bound(d.begin(), d.end(), item.date);
        const auto need = static_cast<std::ptrdiff_t>(kStepContextPairs);
        if (after - d.begin() >= need)
            from = std::min(from, std::floor(*(after - need)));
        else if (after != d.begin())
            from = std::min(from, std::floor(d.front()));
        if (d.end() - after >= need)
            to = std::max(to, *(after + need - 1));
        else if (after != d.end()) // as many as there are: to the end
            to = std::max(to, ends.newestOfDam);
        return DateSpan{from, std::max(item.date, std::min(to, ends.newestOfDam))};
    }
    case Finding::Silent:
        if (!ends.lastAutomatic)
            return std::nullopt;
        return DateSpan{*ends.lastAutomatic - 7.0 * kSilenceContextWeeks, std::max(ends.newestOfDam, *ends.lastAutomatic)};
    case Finding::Drift:
        return DateSpan{item.date, std::max(ends.newestOfDam, item.date)};
    case Finding::Stuck: // from the weeks before it began
    case Finding::NoiseRise:
        if (item.date <= 0)
            return std::nullopt;
        return DateSpan{item.date - 7.0 * kSilenceContextWeeks, std::max(ends.newestOfDam, item.date)};
    case Finding::Noisy: // of the whole series
    case Finding::Unconfirmed:
    case Finding::Scale:
    case Finding::Future: // dated past the end of today, which the dates shown never pass
        return std::nullopt;
    case Finding::FewData: {
        std::optional<double> earlier, later;
        for (const std::optional<double> &last : {ends.lastManual, ends.lastAutomatic}) {
            if (!last)
                continue;
            earlier = earlier ? std::min(*earlier, *last) : *last;
            later = later ? std::max(*later, *last) : *last;
        }
        if (!earlier)
            return std::nullopt;
        return DateSpan{addMonths(*earlier, -kFewDataContextMonths), *later};
    }
    }
    return std::nullopt;
}

} // namespace analysis

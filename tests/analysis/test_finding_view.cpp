// The dates a finding of the overview is opened over in the main window.

#include "Calendar.h"
#include "FindingView.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace analysis;

namespace {

double day(int y, int m, int d)
{
    return static_cast<double>(daysFromCivil(y, m, d));
}

Health::Item item(Mark mark, Finding finding, double value, double date)
{
    Health::Item i;
    i.mark = mark, i.finding = finding, i.value = value, i.date = date;
    return i;
}

std::string text(const std::optional<DateSpan> &span)
{
    return span ? dateText(span->from) + " – " + dateText(span->to) : "nothing";
}

TEST(FindingView, AddMonthsKeepsTheDayOrTakesTheMonthsLast)
{
    EXPECT_EQ(dateText(addMonths(day(2026, 3, 12), 4)), "12.07.2026");
    EXPECT_EQ(dateText(addMonths(day(2026, 3, 12), -4)), "12.11.2025");
    EXPECT_EQ(dateText(addMonths(day(2024, 3, 31), -1)), "29.02.2024");
    EXPECT_EQ(dateText(addMonths(day(2023, 10, 31), 4)), "29.02.2024");
    EXPECT_EQ(dateText(addMonths(day(2025, 12, 15), 1)), "15.01.2026");
    EXPECT_DOUBLE_EQ(addMonths(day(2025, 1, 10) + 0.25, 2) - day(2025, 3, 10), 0.25); // the time of day kept
}

TEST(FindingView, EachFindingItsDates)
{
    const double newest = day(2026, 11, 30) + 23.0 / 24;
    const FindingEnds ends{newest, day(2023, 12, 18) + 0.4, day(2026, 10, 27) + 23.0 / 24, {}};
    struct Case {
        const char *what;
        Health::Item item;
        FindingEnds ends;
        std::string expected;
    };
    const Case cases[] = {
        {"a step: a year either side, no later than the newest reading", item(Mark::Red, Finding::Step, 0.5, day(2026, 3, 12) + 0.5), ends,
         "12.03.2025 – 30.11.2026"},
        {"a step near the end: no later than the newest reading",
         item(Mark::Red, Finding::Step, 0.5, day(2026, 10, 1)), ends, "01.10.2025 – 30.11.2026"},
        {"a possible step at the very end", item(Mark::Amber, Finding::PossibleStep, 0.4, newest), ends,
         "30.11.2025 – 30.11.2026"},
        {"a silence with six weeks before it", item(Mark::Red, Finding::Silent, 34, 0), ends, "15.09.2026 – 30.11.2026"},
        {"a sensor that never read", item(Mark::Red, Finding::Silent, 0, 0), {newest, day(2023, 1, 1), std::nullopt, {}},
         "nothing"},
        {"a drift over its segment", item(Mark::Amber, Finding::Drift, 0.25, day(2015, 1, 21)), ends,
         "21.01.2015 – 30.11.2026"},
        {"few data: the last readings of both", item(Mark::Grey, Finding::FewData, 0, 0), ends, "18.09.2023 – 27.10.2026"},
        {"few data, the manual sensor never read", item(Mark::Grey, Finding::FewData, 0, 0),
         {newest, std::nullopt, day(2026, 5, 31), {}}, "28.02.2026 – 31.05.2026"},
        {"few data, neither read", item(Mark::Grey, Finding::FewData, 0, 0), {newest, std::nullopt, std::nullopt, {}},
         "nothing"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(text(findingView(c.item, c.ends)), c.expected) << c.what;
}

// Quarterly pairs: a year holds too few for the step to be found again, so
// the dates widen to ten pairs on each side, or to the end where fewer follow.
TEST(FindingView, AStepTakesInEnoughPairsOnEachSide)
{
    const double newest = day(2026, 11, 30);
    FindingEnds ends{newest, day(2026, 10, 16), newest, {}};
    for (int q = 0; q < 32; ++q) // the 16th of January, April, July and October, 2019 to 2026
        ends.pairDates.push_back(day(2019 + q / 4, 3 * (q % 4) + 1, 16) + 0.4);
    const Health::Item step = item(Mark::Red, Finding::Step, 0.5, day(2026, 3, 12));
    EXPECT_EQ(text(findingView(step, ends)), "16.10.2023 – 30.11.2026");
    // Early in the pairs: a year before it (no pair is earlier), ten pairs after it.
    EXPECT_EQ(text(findingView(item(Mark::Red, Finding::Step, 0.5, day(2019, 6, 12)), ends)),
              "12.06.2018 – 16.10.2021");
    // At the end: ten pairs before it, to the newest reading.
    EXPECT_EQ(text(findingView(item(Mark::Amber, Finding::PossibleStep, 0.4, day(2026, 10, 20)), ends)),
              "16.07.2024 – 30.11.2026");
    // Weekly pairs: a year holds plenty.
    FindingEnds weekly{newest, newest, newest, {}};
    for (int w = 0; w < 100; ++w)
        weekly.pairDates.push_back(day(2025, 1, 6) + 7.0 * w);
    EXPECT_EQ(text(findingView(item(Mark::Red, Finding::Step, 0.5, day(2025, 11, 12)), weekly)),
              "12.11.2024 – 12.11.2026");
}

TEST(FindingView, SilentSinceTheFirstDayWithoutReadings)
{
    EXPECT_EQ(dateText(silentSince(day(2026, 10, 27) + 23.0 / 24)), "28.10.2026");
    EXPECT_EQ(dateText(silentSince(day(2026, 10, 27))), "28.10.2026");
}

} // namespace

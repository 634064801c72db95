#include "AxisTickers.h"
#include "DateTicker.h"

#include <QDate>
#include <QStringList>
#include <gtest/gtest.h>
#include <ostream>

#include <cmath>
#include <limits>
#include <vector>

using chart::DateTickPlan;
using chart::DateTicker;
using chart::DateTimeStep;

namespace {

// Days since 30.12.1899 worked out with Qt's calendar, independent of the ticker's own.
double dayNumber(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    return double(QDate(1899, 12, 30).daysTo(QDate(year, month, day))) +
           (hour * 3600 + minute * 60 + second) / 86400.0;
}

QStringList texts(const DateTickPlan &plan)
{
    return QStringList(plan.labels.begin(), plan.labels.end());
}

QStringList everyTwoHoursOverTwoDays()
{
    QStringList labels;
    for (int i = 0; i <= 24; ++i)
        labels << QStringLiteral("%1:00").arg((2 * i) % 24, 2, 10, QLatin1Char('0'));
    return labels;
}

const DateTimeStep kAxisUnits[] = {DateTimeStep::Year, DateTimeStep::Month,  DateTimeStep::Day,
                                   DateTimeStep::Hour, DateTimeStep::Minute, DateTimeStep::Second};

// Whether some step of 1, 2 or 5 times 10^k (k >= 0) units puts labels 30 to 70 px apart.
// Steps of a unit stay below one of the field its labels do not name: a day
// step below a year, an hour step below a day, and so on.
double longestStep(DateTimeStep unit)
{
    switch (unit) {
    case DateTimeStep::Day:
        return 365;
    case DateTimeStep::Hour:
        return 24;
    case DateTimeStep::Minute:
        return 1440;
    case DateTimeStep::Second:
        return 3600;
    default:
        return 1e300;
    }
}

// Whether a nice whole step below `below` units puts labels 30 to 70 px apart.
bool unitHasNiceStep(double pixelsPerUnit, double below = 1e300)
{
    for (double power = 1; power < 1e30; power *= 10)
        for (double m : {1.0, 2.0, 5.0}) {
            if (m * power >= below)
                continue;
            const double spacing = m * power * pixelsPerUnit;
            if (spacing >= 30 - 1e-6 && spacing <= 70 + 1e-6)
                return true;
        }
    return false;
}

bool isNiceWholeStep(double step)
{
    for (double power = 1; power < 1e30; power *= 10)
        for (double m : {1.0, 2.0, 5.0})
            if (std::abs(step - m * power) <= 1e-9 * step)
                return true;
    return false;
}

struct LabelCase {
    const char *name;
    double lo;
    double hi;
    double pixels;
    DateTimeStep unit;
    double step;
    QStringList labels;
};
// Cases print as their name, in test output and test names alike.
void PrintTo(const LabelCase &c, std::ostream *os)
{
    *os << c.name;
}

class DateTickerLabels : public ::testing::TestWithParam<LabelCase> {};

TEST_P(DateTickerLabels, ChoosesUnitStepAndTexts)
{
    const LabelCase &c = GetParam();
    const auto plan = DateTicker::plan(c.lo, c.hi, c.pixels);
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(plan->unit, c.unit);
    EXPECT_DOUBLE_EQ(plan->step, c.step);
    EXPECT_FALSE(plan->evenDivision);
    EXPECT_EQ(texts(*plan), c.labels);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DateTickerLabels,
    ::testing::Values(
        // 2 hours are about 42 px; 5 hours would be 104 px and no day step fits.
        LabelCase{"TwoDaysOn1000px", dayNumber(2024, 5, 1), dayNumber(2024, 5, 3), 1000,
                  DateTimeStep::Hour, 2, everyTwoHoursOverTwoDays()},
        // The range with no data at all: 29.12.1899 to 31.12.1899.
        LabelCase{"EmptyChartMinusOneToOne", -1, 1, 1000, DateTimeStep::Hour, 2,
                  everyTwoHoursOverTwoDays()},
        LabelCase{"DecadesInTwoYearSteps", dayNumber(1985, 1, 1), dayNumber(2026, 1, 1), 1000,
                  DateTimeStep::Year, 2,
                  {"1985", "1987", "1989", "1991", "1993", "1995", "1997", "1999", "2001", "2003",
                   "2005", "2007", "2009", "2011", "2013", "2015", "2017", "2019", "2021", "2023",
                   "2025"}},
        // Labels counted from 1 January of the first year, not from the range start.
        LabelCase{"YearStepsCountFromFirstJanuary", dayNumber(1986, 6, 1), dayNumber(2026, 6, 1),
                  1000, DateTimeStep::Year, 2,
                  {"1988", "1990", "1992", "1994", "1996", "1998", "2000", "2002", "2004", "2006",
                   "2008", "2010", "2012", "2014", "2016", "2018", "2020", "2022", "2024", "2026"}},
        LabelCase{"CenturyInFiveYearSteps", dayNumber(1900, 1, 1), dayNumber(2000, 1, 1), 1000,
                  DateTimeStep::Year, 5,
                  {"1900", "1905", "1910", "1915", "1920", "1925", "1930", "1935", "1940", "1945",
                   "1950", "1955", "1960", "1965", "1970", "1975", "1980", "1985", "1990", "1995",
                   "2000"}},
        LabelCase{"MonthsAcrossNewYear", dayNumber(2023, 10, 1), dayNumber(2024, 4, 1), 300,
                  DateTimeStep::Month, 1, {"10.2023", "11", "12", "01.2024", "02", "03", "04"}},
        // Two-month steps start at January, so March 2023 and not the range start leads.
        LabelCase{"TwoMonthStepsFromJanuary", dayNumber(2023, 2, 15), dayNumber(2024, 3, 1), 220,
                  DateTimeStep::Month, 2, {"03.2023", "05", "07", "09", "11", "01.2024", "03"}},
        LabelCase{"DaysAcrossMonthEnd", dayNumber(2024, 4, 30), dayNumber(2024, 5, 4), 200,
                  DateTimeStep::Day, 1, {"30.04", "01.05", "02", "03", "04"}},
        LabelCase{"LeapDay", dayNumber(2024, 2, 27), dayNumber(2024, 3, 2), 200,
                  DateTimeStep::Day, 1, {"27.02", "28", "29", "01.03", "02"}},
        LabelCase{"NoLeapDayIn1900", dayNumber(1900, 2, 27), dayNumber(1900, 3, 3), 200,
                  DateTimeStep::Day, 1, {"27.02", "28", "01.03", "02", "03"}},
        LabelCase{"LeapDayIn1600BeforeDayZero", dayNumber(1600, 2, 27), dayNumber(1600, 3, 2), 200,
                  DateTimeStep::Day, 1, {"27.02", "28", "29", "01.03", "02"}},
        LabelCase{"DaysIn1850", dayNumber(1850, 4, 30), dayNumber(1850, 5, 4), 200,
                  DateTimeStep::Day, 1, {"30.04", "01.05", "02", "03", "04"}},
        LabelCase{"MinutesAcrossFullHour", dayNumber(2024, 5, 1, 10, 50), dayNumber(2024, 5, 1, 11, 10),
                  400, DateTimeStep::Minute, 2,
                  {"10:50", "52", "54", "56", "58", "11:00", "02", "04", "06", "08", "10"}},
        LabelCase{"SecondsAcrossFullMinute", dayNumber(2024, 5, 1, 10, 0, 50),
                  dayNumber(2024, 5, 1, 10, 1, 10), 400, DateTimeStep::Second, 2,
                  {"00:50", "52", "54", "56", "58", "01:00", "02", "04", "06", "08", "10"}},
        // Hours are 90 px apart and half an hour is below one unit, so minutes take
        // over (20 minutes = 30 px); each new hour shows in full.
        LabelCase{"FourHoursAcrossMidnight", dayNumber(2024, 5, 1, 22), dayNumber(2024, 5, 2, 2), 360,
                  DateTimeStep::Minute, 20,
                  {"22:00", "20", "40", "23:00", "20", "40", "00:00", "20", "40", "01:00", "20",
                   "40", "02:00"}}),
    [](const ::testing::TestParamInfo<LabelCase> &info) { return std::string(info.param.name); });

TEST(DateTicker, TwoDaysOn1000pxLabelsEveryTwoHoursAtTheirTimes)
{
    const double lo = dayNumber(2024, 5, 1);
    const auto plan = DateTicker::plan(lo, dayNumber(2024, 5, 3), 1000);
    ASSERT_TRUE(plan.has_value());
    ASSERT_EQ(plan->positions.size(), 25);
    for (int i = 0; i < plan->positions.size(); ++i)
        EXPECT_NEAR(plan->positions[i], lo + i / 12.0, 1e-9) << i;
    EXPECT_EQ(chart::dateAxisTitle(plan->unit), QStringLiteral("Дата / Время (час)"));
}

TEST(DateTicker, EmptyChartRangeRunsOnEvenlyBeforeDayZero)
{
    const auto plan = DateTicker::plan(-1, 1, 1000);
    ASSERT_TRUE(plan.has_value());
    EXPECT_DOUBLE_EQ(plan->positions.front(), -1);
    EXPECT_DOUBLE_EQ(plan->positions.back(), 1);
    // -11/12 of a day is 29.12.1899 02:00, the second label.
    EXPECT_NEAR(plan->positions[1], -11.0 / 12.0, 1e-12);
    EXPECT_EQ(plan->labels[1], QStringLiteral("02:00"));
}

// Long year steps have a fixed length of step x 365.25 days counted from day 0, so they
// drift against the calendar; the label names the calendar year each one falls in.
TEST(DateTicker, LongYearStepsHaveFixedLengthFromDayZero)
{
    const auto plan = DateTicker::plan(dayNumber(1510, 1, 1), dayNumber(2490, 1, 1), 980);
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(plan->unit, DateTimeStep::Year);
    EXPECT_DOUBLE_EQ(plan->step, 50);
    ASSERT_FALSE(plan->positions.isEmpty());
    const double length = 50 * 365.25;
    for (int i = 0; i < plan->positions.size(); ++i) {
        const double k = plan->positions[i] / length;
        EXPECT_NEAR(k, std::round(k), 1e-9) << i;
        const QDate date = QDate(1899, 12, 30).addDays(qint64(std::floor(plan->positions[i])));
        EXPECT_EQ(plan->labels[i], QString::number(date.year())) << i;
    }
    EXPECT_TRUE(plan->labels.contains(QStringLiteral("1899")));
    EXPECT_TRUE(plan->labels.contains(QStringLiteral("2200"))); // 2199-12-30 plus 2.25 days of drift
}

// 50 minutes on 725 px: no nice minute step fits (2 min = 29 px, 5 min = 72.5 px), and an
// even cut would give 5-minute labels 72.5 px apart. Seconds have a nice step, so they win
// although 200 seconds is a larger count than 5 minutes.
TEST(DateTicker, NiceStepOfFinerUnitBeatsEvenDivision)
{
    const auto plan =
        DateTicker::plan(dayNumber(2024, 5, 1, 10), dayNumber(2024, 5, 1, 10, 50), 725);
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(plan->unit, DateTimeStep::Second);
    EXPECT_DOUBLE_EQ(plan->step, 200);
    EXPECT_FALSE(plan->evenDivision);
    EXPECT_EQ(texts(*plan).mid(0, 4), (QStringList{"00:00", "03:20", "06:40", "10:00"}));
}

// 1000/14.5 seconds on 1000 px: 2 s = 29 px and 5 s = 72.5 px, no coarser unit fits at all;
// the range is cut into floor(1001/70) = 14 equal parts.
TEST(DateTicker, EvenDivisionWhenNoNiceStepFits)
{
    const double lo = dayNumber(2024, 5, 1, 12);
    const double seconds = 1000 / 14.5;
    const double hi = lo + seconds / 86400;
    const auto plan = DateTicker::plan(lo, hi, 1000);
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(plan->unit, DateTimeStep::Second);
    EXPECT_TRUE(plan->evenDivision);
    EXPECT_NEAR(plan->step, seconds / 14, 1e-6);
    ASSERT_GE(plan->positions.size(), 14);
    for (int i = 1; i < plan->positions.size(); ++i)
        EXPECT_NEAR((plan->positions[i] - plan->positions[i - 1]) * 86400, seconds / 14, 1e-3);
}

TEST(DateTicker, NothingWithoutUsableRange)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double day = dayNumber(2024, 5, 1);
    struct Case {
        const char *what;
        double lo, hi, pixels;
    };
    const Case cases[] = {
        {"half a second on 1000 px: not one second per label", day, day + 0.5 / 86400, 1000},
        {"empty range", day, day, 1000},
        {"reversed range", day + 1, day, 1000},
        {"no pixels", day, day + 2, 0},
        {"negative length", day, day + 2, -500},
        {"not a number", nan, day, 1000},
        {"infinite end", day, inf, 1000},
        {"span beyond double", -1e308, 1.7e308, 1000},
        {"infinite length", day, day + 2, inf},
        {"one-second labels by the hundred thousand", day, day + 2, 1e7},
        {"entirely before year 1", -1e9, -9e8, 1000},
    };
    for (const Case &c : cases)
        EXPECT_FALSE(DateTicker::plan(c.lo, c.hi, c.pixels).has_value()) << c.what;
}

TEST(DateTicker, AbsurdRangeLabelsOnlyNameableYears)
{
    const auto plan = DateTicker::plan(-1e300, 1e300, 1000);
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(plan->unit, DateTimeStep::Year);
    EXPECT_EQ(plan->positions, QVector<double>{0.0});
    EXPECT_EQ(texts(*plan), QStringList{"1899"});
}

TEST(DateTicker, CalendarEndsBoundTheLabels)
{
    const auto late = DateTicker::plan(dayNumber(9990, 1, 1), dayNumber(10010, 1, 1), 1000);
    ASSERT_TRUE(late.has_value());
    EXPECT_EQ(late->unit, DateTimeStep::Year);
    EXPECT_EQ(late->labels.front(), QStringLiteral("9990"));
    EXPECT_EQ(late->labels.back(), QStringLiteral("9999"));

    const double firstJanuaryYear1 = dayNumber(1, 1, 1);
    const auto early = DateTicker::plan(firstJanuaryYear1 - 3652, firstJanuaryYear1 + 3653, 1000);
    ASSERT_TRUE(early.has_value());
    EXPECT_EQ(early->unit, DateTimeStep::Year);
    EXPECT_DOUBLE_EQ(early->positions.front(), firstJanuaryYear1);
    EXPECT_EQ(early->labels.front(), QStringLiteral("0001"));
    EXPECT_EQ(early->labels.back(), QStringLiteral("0011"));
}

// Labels at nice steps always lie 30 to 70 px apart (calendar months and years vary a
// little around their nominal length); an even division only happens when no unit has
// a nice step; positions are increasing and inside the range.
TEST(DateTicker, SweepOverRangesAndWidths)
{
    const double lo = dayNumber(2003, 7, 17, 13, 21, 7) + 0.123 / 86400;
    const double widths[] = {100, 173, 317, 550, 1000, 1733, 3000};
    int plans = 0;
    int evenDivisions = 0;
    for (double spanSeconds = 2; spanSeconds < 300 * 365.25 * 86400; spanSeconds *= 1.37) {
        const double span = spanSeconds / 86400;
        const double hi = lo + span;
        for (double width : widths) {
            SCOPED_TRACE(testing::Message() << "span " << spanSeconds << " s, width " << width);
            bool anyNice = false;
            for (DateTimeStep unit : kAxisUnits)
                anyNice = anyNice || unitHasNiceStep(width * chart::nominalDays(unit) / span, longestStep(unit));
            const auto plan = DateTicker::plan(lo, hi, width);
            if (!plan) {
                // Only when even one second is more than 70 px long.
                EXPECT_FALSE(anyNice);
                EXPECT_GT(width / spanSeconds, 70);
                continue;
            }
            ++plans;
            ASSERT_EQ(plan->positions.size(), plan->labels.size());
            ASSERT_FALSE(plan->positions.isEmpty());
            EXPECT_GE(plan->step, 1 - 1e-9);
            EXPECT_LT(plan->step, longestStep(plan->unit)); // labels keep the field above theirs
            for (int i = 0; i < plan->positions.size(); ++i) {
                EXPECT_GE(plan->positions[i], lo);
                EXPECT_LE(plan->positions[i], hi);
                EXPECT_FALSE(plan->labels[i].isEmpty());
                if (i > 0) {
                    EXPECT_GT(plan->positions[i], plan->positions[i - 1]);
                }
            }
            if (plan->evenDivision) {
                ++evenDivisions;
                EXPECT_FALSE(anyNice);
                continue;
            }
            EXPECT_TRUE(isNiceWholeStep(plan->step)) << plan->step;
            const double pixelsPerDay = width / span;
            const double nominal = plan->step * chart::nominalDays(plan->unit) * pixelsPerDay;
            EXPECT_GE(nominal, 30 - 1e-6);
            EXPECT_LE(nominal, 70 + 1e-6);
            double low = 1, high = 1;
            if (plan->unit == DateTimeStep::Month) {
                low = 28 / 30.4375;
                high = 31 / 30.4375;
            } else if (plan->unit == DateTimeStep::Year) {
                low = 365 / 365.25;
                high = 366 / 365.25;
            }
            for (int i = 1; i < plan->positions.size(); ++i) {
                const double spacing = (plan->positions[i] - plan->positions[i - 1]) * pixelsPerDay;
                EXPECT_GE(spacing, 30 * low - 1e-3);
                EXPECT_LE(spacing, 70 * high + 1e-3);
            }
        }
    }
    EXPECT_GT(plans, 200);
    EXPECT_GT(evenDivisions, 0);
}

// Hour and minute labels ("12:00", "16:00") never name the day: over two
// months, at every axis length, the labels are days (or coarser), never steps
// of 100 hours or 5000 minutes. (A plot made narrower by wide value labels, as huge values give,
// once fell between the day steps and got hours.)
TEST(DateTicker, HoursNeverStepOverWholeDays)
{
    const double lo = dayNumber(2020, 10, 30, 4, 48);
    const double hi = dayNumber(2021, 1, 1, 13, 1);
    for (double length = 300; length <= 2600; length += 1) {
        SCOPED_TRACE(testing::Message() << length << " px");
        const auto plan = DateTicker::plan(lo, hi, length);
        ASSERT_TRUE(plan.has_value());
        EXPECT_TRUE(plan->unit == DateTimeStep::Day || plan->unit == DateTimeStep::Month) << int(plan->unit);
        ASSERT_GE(plan->labels.size(), 2);
        for (const QString &label : plan->labels)
            EXPECT_FALSE(label.contains(u':')) << label.toStdString();
    }
    // Within a day hours still serve.
    const auto day = DateTicker::plan(dayNumber(2024, 5, 1), dayNumber(2024, 5, 2), 1000);
    ASSERT_TRUE(day.has_value());
    EXPECT_EQ(day->unit, DateTimeStep::Hour);
}

TEST(DateTicker, NominalLengthsOfAllUnits)
{
    const std::pair<DateTimeStep, double> cases[] = {
        {DateTimeStep::Year, 365.25},         {DateTimeStep::Quarter, 91.3125},
        {DateTimeStep::Month, 30.4375},       {DateTimeStep::Week, 7},
        {DateTimeStep::Day, 1},               {DateTimeStep::Hour, 1.0 / 24},
        {DateTimeStep::Minute, 1.0 / 1440},   {DateTimeStep::Second, 1.0 / 86400},
        {DateTimeStep::Millisecond, 1.0 / 86400000}};
    for (const auto &[unit, days] : cases)
        EXPECT_DOUBLE_EQ(chart::nominalDays(unit), days) << int(unit);
}

TEST(DateTicker, AxisTitleNamesTheUnit)
{
    const std::pair<DateTimeStep, const char *> cases[] = {
        {DateTimeStep::Year, "Дата / Время (год)"},
        {DateTimeStep::Quarter, "Дата / Время"},
        {DateTimeStep::Month, "Дата / Время (месяц)"},
        {DateTimeStep::Week, "Дата / Время"},
        {DateTimeStep::Day, "Дата / Время (день)"},
        {DateTimeStep::Hour, "Дата / Время (час)"},
        {DateTimeStep::Minute, "Дата / Время (минута)"},
        {DateTimeStep::Second, "Дата / Время (секунда)"},
        {DateTimeStep::Millisecond, "Дата / Время"}};
    for (const auto &[unit, title] : cases)
        EXPECT_EQ(chart::dateAxisTitle(unit), QString::fromUtf8(title)) << int(unit);
    EXPECT_EQ(chart::dateStepWord(DateTimeStep::Week), QString());
}

TEST(DateTicker, LargestNiceStepGoesFromLargePowersDown)
{
    struct Case {
        double pixelsPerUnit;
        int lowestPower;
        std::optional<double> step;
    };
    const Case cases[] = {
        {1000.0 / 41, 0, 2},   // 40-odd years on 1000 px: 2 years = 49 px
        {30, 0, 2},            // 1 and 2 both fit; the larger wins
        {14.5, 0, std::nullopt}, // 29 px and 72.5 px straddle the window
        {100, 0, 0.5},         // only half a unit fits
        {500, 0, std::nullopt}, // would need 0.1 of a unit
        {500, -5, 0.1},
        {0, 0, std::nullopt},
    };
    for (const Case &c : cases) {
        const auto step = chart::largestNiceStep(c.pixelsPerUnit, 30, 70, c.lowestPower);
        EXPECT_EQ(step.has_value(), c.step.has_value()) << c.pixelsPerUnit;
        if (step && c.step) {
            EXPECT_DOUBLE_EQ(*step, *c.step) << c.pixelsPerUnit;
        }
    }
}

TEST(DateAxisTicker, FillsAxisFromItsWidthAndReportsUnit)
{
    QCustomPlot plot;
    plot.setViewport(QRect(0, 0, 1100, 500));
    std::vector<DateTimeStep> reported;
    auto ticker = QSharedPointer<chart::DateAxisTicker>::create(
        plot.xAxis, [&reported](DateTimeStep unit) { reported.push_back(unit); });
    plot.xAxis->setTicker(ticker);
    const double lo = dayNumber(2024, 5, 1);
    plot.xAxis->setRange(lo, lo + 2);
    plot.replot();
    plot.replot();

    const double width = plot.axisRect()->width();
    ASSERT_GT(width, 720); // 2 hours stay within 30-70 px from 720 to 1680 px
    ASSERT_LT(width, 1680);
    // The axis plans with the widths of its labels in its own font.
    const QFontMetrics metrics(plot.xAxis->tickLabelFont());
    const auto plan = DateTicker::plan(lo, lo + 2, width, chart::labelWidthIn(metrics), chart::labelClearance(metrics));
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(plot.xAxis->tickVector(), plan->positions);
    EXPECT_EQ(plot.xAxis->tickVectorLabels(), plan->labels);
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.back(), DateTimeStep::Hour);

    // Ten years on the same width: a coarser unit comes back.
    plot.xAxis->setRange(dayNumber(2015, 1, 1), dayNumber(2025, 1, 1));
    plot.replot();
    EXPECT_EQ(reported.back(), DateTimeStep::Month);
}

TEST(DateAxisTicker, EmptyRangeGivesNoTicksAndNoReport)
{
    QCustomPlot plot;
    plot.resize(800, 400);
    int reports = 0;
    chart::DateAxisTicker ticker(plot.xAxis, [&reports](DateTimeStep) { ++reports; });
    QVector<double> ticks{1, 2};
    QVector<double> subTicks{1.5};
    QVector<QString> labels{"a", "b"};
    ticker.generate(QCPRange(5, 5), QLocale::c(), 'g', 6, ticks, &subTicks, &labels);
    EXPECT_TRUE(ticks.isEmpty());
    EXPECT_TRUE(subTicks.isEmpty());
    EXPECT_TRUE(labels.isEmpty());
    EXPECT_EQ(reports, 0);

    // Without an axis there is no length, hence nothing either.
    chart::DateAxisTicker detached(nullptr);
    detached.generate(QCPRange(0, 2), QLocale::c(), 'g', 6, ticks, nullptr, nullptr);
    EXPECT_TRUE(ticks.isEmpty());
}

} // namespace

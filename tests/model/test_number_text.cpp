#include "DateText.h"
#include "Formats.h"
#include "NumberText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace model;

namespace {
const QString M = QString(model::kMinusSign);
} // namespace

TEST(DisplayNumber, FixedDecimalsTheMinusSignAndExponentFormWhenHuge)
{
    constexpr double kMax = std::numeric_limits<double>::max();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        int decimals;
        bool plus;
        QString text;
    } cases[] = {
        {-2.3, 1, false, M + "2.3"},
        {0.39672, 5, false, "0.39672"},
        {0.5, 2, true, "+0.50"},
        {-0.000001, 5, false, "0.00000"}, // rounds to zero: no sign
        {-0.000001, 5, true, "0.00000"},
        {999999999.5, 1, false, "999999999.5"}, // just below the limit: fixed
        {1e9, 5, false, "1.00000e+09"},
        {-1e9, 1, false, M + "1.0e+09"},
        {kMax, 5, false, "1.79769e+308"},
        {-kMax, 5, false, M + "1.79769e+308"},
        {-kMax, 1, false, M + "1.8e+308"},
        {kMax, 0, true, "+1.8e+308"}, // the mantissa keeps one decimal
        {kInf, 5, false, "∞"},
        {-kInf, 5, false, M + "∞"},
        {kInf, 5, true, "+∞"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " decimals " << c.decimals);
        EXPECT_EQ(model::displayNumber(c.value, c.decimals, c.plus), c.text);
        EXPECT_LE(model::displayNumber(c.value, c.decimals, c.plus).size(), 24);
    }
}

TEST(DisplayInteger, TheMinusSignOfTheOnScreenTexts)
{
    EXPECT_EQ(model::displayInteger(-3), M + "3");
    EXPECT_EQ(model::displayInteger(0, true), "0");
    EXPECT_EQ(model::displayInteger(12, true), "+12");
    EXPECT_EQ(model::displayInteger(-2147483648LL), M + "2147483648");
}

TEST(PlainNumber, TheHyphenMinusForOtherProgramsAndTheSameDigitsAsOnScreen)
{
    const struct {
        double value;
        int decimals;
        QString text;
    } cases[] = {
        {-2.3, 1, "-2.3"},
        {0.39672, 5, "0.39672"},
        {-0.000001, 5, "0.00000"}, // rounds to zero: no sign
        {-0.4, 0, "0"},
        {1e9, 2, "1000000000.00"}, // no exponent form for other programs
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " decimals " << c.decimals);
        EXPECT_EQ(model::plainNumber(c.value, c.decimals), c.text);
        if (std::fabs(c.value) < model::kLargestFixed) {
            EXPECT_EQ(model::displayNumber(c.value, c.decimals), QString(c.text).replace(u'-', model::kMinusSign));
        }
    }
}

// The day of a date-time is the day its "dd.mm.yyyy hh:mm:ss" text is on:
// both round to the millisecond, so a moment within half a millisecond of
// midnight is named by the day after.
TEST(DateText, TheDayTheDateTimeTextIsOn)
{
    constexpr double kMs = 1.0 / 86400000.0;
    const double june10 = data::toDateTime(2025, 6, 10);
    const struct {
        double date;
        const char* day;
    } cases[] = {
        {june10, "10.06.2025"},
        {june10 + 0.99, "10.06.2025"},
        {june10 + 1 - 0.6 * kMs, "10.06.2025"}, // 23:59:59.999
        {june10 + 1 - 0.4 * kMs, "11.06.2025"}, // 00:00:00.000 of the next day
        {june10 - 0.4 * kMs, "10.06.2025"},
        {june10 - 0.6 * kMs, "09.06.2025"},
        {-0.25, "29.12.1899"}, // before day 0 the time of day still counts up
        {-0.4 * kMs, "30.12.1899"},
        {data::toDateTime(2024, 2, 29, 12), "29.02.2024"},
        {data::toDateTime(1, 1, 1), "01.01.0001"},
        {data::toDateTime(9999, 12, 31, 23, 59, 59), "31.12.9999"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.day);
        EXPECT_EQ(model::dateText(c.date), QString::fromLatin1(c.day));
        EXPECT_EQ(data::dateTimeText(c.date).left(10), QString::fromLatin1(c.day));
    }
}

// The calendar rule the plain rules and the date axis use, and the one of the
// database's dates (Qt's), are one calendar.
TEST(DateText, TheOneCalendarAgreesWithTheDatabasesDates)
{
    const int days[][3] = {{1, 1, 1},     {1582, 10, 4}, {1600, 2, 29}, {1899, 12, 30}, {1900, 3, 1},
                           {1970, 1, 1},  {2000, 2, 29}, {2100, 3, 1},  {2400, 2, 29},  {9999, 12, 31}};
    for (const auto& d : days) {
        SCOPED_TRACE(testing::Message() << d[2] << "." << d[1] << "." << d[0]);
        const double date = data::toDateTime(d[0], d[1], d[2]);
        EXPECT_EQ(static_cast<double>(analysis::daysFromCivil(d[0], d[1], d[2])), date);
        const analysis::CivilDay c = analysis::civilFromDays(date + 0.75);
        EXPECT_EQ(c.year, d[0]);
        EXPECT_EQ(c.month, d[1]);
        EXPECT_EQ(c.day, d[2]);
    }
}

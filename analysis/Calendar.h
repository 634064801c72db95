#pragma once

// Calendar arithmetic on dates as days since 30.12.1899 (fraction = time of
// day), for the plain rules that count months and years. Proleptic Gregorian.

#include <cmath>
#include <string>

namespace analysis {

struct CivilDay {
    int year = 1899, month = 12, day = 30;
};

// Days since 30.12.1899 of a calendar day: the one conversion of the viewer
// (the date axis, the overview's months and the texts below all use it).
inline long long daysFromCivil(long long year, int month, int day)
{
    year -= month <= 2;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const long long yoe = year - era * 400;
    const long long doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468 + 25569; // 01.01.1970 is day 25569
}

// The calendar day of a whole day number (days since 30.12.1899).
inline CivilDay civilFromDayNumber(long long dayNumber)
{
    const long long z = dayNumber - 25569 + 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    CivilDay c;
    c.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    c.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    c.year = static_cast<int>(yoe + era * 400 + (c.month <= 2));
    return c;
}

// The calendar day a date falls on.
inline CivilDay civilFromDays(double date)
{
    return civilFromDayNumber(static_cast<long long>(std::floor(date)));
}

// The same moment one calendar year earlier (29 February to 28 February).
inline double yearBefore(double date)
{
    const CivilDay c = civilFromDays(date);
    const int day = c.month == 2 && c.day == 29 ? 28 : c.day;
    return static_cast<double>(daysFromCivil(c.year - 1, c.month, day)) + (date - std::floor(date));
}

// Months counted from January of year 0: consecutive months, consecutive numbers.
inline int monthIndex(double date)
{
    const CivilDay c = civilFromDays(date);
    return c.year * 12 + (c.month - 1);
}

// The first moment of a month given by monthIndex().
inline double monthStart(int index)
{
    const int year = index >= 0 ? index / 12 : (index - 11) / 12;
    return static_cast<double>(daysFromCivil(year, index - year * 12 + 1, 1));
}

// "dd.mm.yyyy" of the day a date-time is shown on: the moment rounded to the
// millisecond first, as the date-time text "dd.mm.yyyy hh:mm:ss" rounds it, so
// that a reading 0.4 ms before midnight is named by the day its time reads
// 00:00:00 on. The year has at least four digits.
inline std::string dateText(double date)
{
    constexpr double kMsPerDay = 86400000.0;
    const CivilDay c = civilFromDays(std::floor(std::round(date * kMsPerDay) / kMsPerDay));
    auto two = [](int v) { return std::string(1, static_cast<char>('0' + v / 10)) + static_cast<char>('0' + v % 10); };
    std::string year = std::to_string(c.year);
    if (c.year >= 0 && year.size() < 4)
        year.insert(0, 4 - year.size(), '0');
    return two(c.day) + "." + two(c.month) + "." + year;
}

} // namespace analysis

#include "DateTicker.h"

#include "Calendar.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>
#include <limits>

namespace chart {

namespace {

constexpr double kMsPerDay = 86400000.0;
constexpr std::int64_t kMsPerDayInt = 86400000;

// Day numbers of 1.1.0001 and 1.1.10000: the labels name four-digit years only,
// so label positions outside these are never produced.
constexpr double kFirstNameableDay = -693593.0;
constexpr double kEndNameableDay = 2958466.0;

// No real axis needs more labels; the bound keeps absurd ranges and lengths from
// building huge vectors.
constexpr double kMaxLabels = 10000.0;

// The units the date axis may choose, coarsest first (ties go to the earlier one).
constexpr std::array<DateTimeStep, 6> kAxisUnits{DateTimeStep::Year,   DateTimeStep::Month,
                                                 DateTimeStep::Day,    DateTimeStep::Hour,
                                                 DateTimeStep::Minute, DateTimeStep::Second};

// A step below one whole unit cannot be labelled in that unit; the slack absorbs
// rounding of an even division that should come out at exactly one unit.
constexpr double kWholeUnit = 1.0 - 1e-9;

std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

struct Moment {
    analysis::CivilDay date;
    int hour;
    int minute;
    int second;
};

// The time of day is the fraction above the whole day below, so the axis runs on
// evenly also before 30.12.1899 (-0.25 is 29.12.1899 18:00).
Moment momentAt(double days)
{
    const std::int64_t ms = std::llround(days * kMsPerDay);
    const std::int64_t day = floorDiv(ms, kMsPerDayInt);
    const std::int64_t msOfDay = ms - day * kMsPerDayInt;
    const int secondOfDay = int(msOfDay / 1000);
    return {analysis::civilFromDayNumber(day), secondOfDay / 3600, secondOfDay / 60 % 60, secondOfDay % 60};
}

double snapToMs(double days)
{
    return std::round(days * kMsPerDay) / kMsPerDay;
}

QString twoDigits(int value)
{
    return QString::number(value).rightJustified(2, QLatin1Char('0'));
}

// Formats are the program's own and independent of the system locale:
// date separator ".", time separator ":".
QString formatLabel(DateTimeStep unit, const Moment &m, bool shortForm)
{
    switch (unit) {
    case DateTimeStep::Year:
        return QString::number(m.date.year).rightJustified(4, QLatin1Char('0'));
    case DateTimeStep::Month:
        return shortForm ? twoDigits(m.date.month)
                         : twoDigits(m.date.month) + QLatin1Char('.') +
                               QString::number(m.date.year).rightJustified(4, QLatin1Char('0'));
    case DateTimeStep::Day:
        return shortForm ? twoDigits(m.date.day)
                         : twoDigits(m.date.day) + QLatin1Char('.') + twoDigits(m.date.month);
    case DateTimeStep::Hour:
        return shortForm ? twoDigits(m.hour) + QStringLiteral(":00")
                         : twoDigits(m.hour) + QLatin1Char(':') + twoDigits(m.minute);
    case DateTimeStep::Minute:
        return shortForm ? twoDigits(m.minute)
                         : twoDigits(m.hour) + QLatin1Char(':') + twoDigits(m.minute);
    case DateTimeStep::Second:
        return shortForm ? twoDigits(m.second)
                         : twoDigits(m.minute) + QLatin1Char(':') + twoDigits(m.second);
    default:
        return {};
    }
}

// A later label drops the part that the previous label already told.
bool sameLeadingField(DateTimeStep unit, const Moment &a, const Moment &b)
{
    switch (unit) {
    case DateTimeStep::Month:
        return a.date.year == b.date.year;
    case DateTimeStep::Day:
        return a.date.month == b.date.month;
    case DateTimeStep::Hour:
        return a.date.day == b.date.day;
    case DateTimeStep::Minute:
        return a.hour == b.hour;
    case DateTimeStep::Second:
        return a.minute == b.minute;
    default:
        return false;
    }
}

// Steps of a unit stay below this many units: a label names its own field
// and the one above it ("dd.mm", "hh:mm", "mm:ss"), so a step as long as the
// field above that would leave the axis without it (100 hours over two
// months read "12:00 16:00 ..." without a single date). Coarser units take
// over there.
double longestStep(DateTimeStep unit)
{
    switch (unit) {
    case DateTimeStep::Day:
        return 365.0; // labels without the year
    case DateTimeStep::Hour:
        return 24.0; // without the day
    case DateTimeStep::Minute:
        return 1440.0; // without the day
    case DateTimeStep::Second:
        return 3600.0; // without the hour
    default:
        return std::numeric_limits<double>::infinity();
    }
}

struct UnitChoice {
    DateTimeStep unit;
    double step;
    bool evenDivision;
};

// Picks the unit whose step is the fewest of its units. A unit that only fits by
// cutting the range evenly is used only when no unit has a nice step of at least
// one unit: an even cut gives odd label times and spacings beyond 70 pixels, so any
// nice step, even of a finer unit, reads better.
std::optional<UnitChoice> chooseUnit(double span, double axisPixels)
{
    std::optional<UnitChoice> bestNice;
    std::optional<UnitChoice> bestEven;
    const double evenParts =
        std::max(2.0, std::floor((axisPixels + 1.0) / DateTicker::kMaxLength));
    for (DateTimeStep unit : kAxisUnits) {
        const double unitsInRange = span / nominalDays(unit);
        const double pixelsPerUnit = axisPixels / unitsInRange;
        if (!std::isfinite(unitsInRange) || !std::isfinite(pixelsPerUnit) || pixelsPerUnit <= 0)
            continue;
        if (const auto nice = largestNiceStep(pixelsPerUnit, DateTicker::kMinLength,
                                              DateTicker::kMaxLength, 0)) {
            if (*nice >= kWholeUnit && *nice < longestStep(unit) && (!bestNice || *nice < bestNice->step))
                bestNice = UnitChoice{unit, *nice, false};
            continue;
        }
        const double even = unitsInRange / evenParts;
        if (even >= kWholeUnit && even < longestStep(unit) && (!bestEven || even < bestEven->step))
            bestEven = UnitChoice{unit, even, true};
    }
    return bestNice ? bestNice : bestEven;
}

// Every step the axis can take, finest first: in each unit the 1, 2, 5 x 10^k
// steps shorter than one of the next coarser unit (years without end).
const std::vector<UnitChoice> &stepLadder()
{
    static const std::vector<UnitChoice> ladder = [] {
        std::vector<UnitChoice> steps;
        for (std::size_t u = 0; u < kAxisUnits.size(); ++u) {
            const double unitDays = nominalDays(kAxisUnits[u]);
            const double bound = u == 0 ? 10000.0 * 365.25 : nominalDays(kAxisUnits[u - 1]);
            for (double scale = 1; scale * unitDays < bound; scale *= 10) {
                for (double multiple : {1.0, 2.0, 5.0}) {
                    if (multiple * scale * unitDays < bound)
                        steps.push_back({kAxisUnits[u], multiple * scale, false});
                }
            }
        }
        std::sort(steps.begin(), steps.end(), [](const UnitChoice &a, const UnitChoice &b) {
            return a.step * nominalDays(a.unit) < b.step * nominalDays(b.unit);
        });
        return steps;
    }();
    return ladder;
}

// Whether two neighbouring labels, each centred on its position, come closer
// than `clearance` pixels.
bool labelsCrowd(const DateTickPlan &plan, double lo, double hi, double axisPixels, const LabelWidth &width,
                 double clearance)
{
    const double pixelsPerDay = axisPixels / (hi - lo);
    double previousRight = 0;
    for (int i = 0; i < plan.positions.size(); ++i) {
        const double centre = (plan.positions[i] - lo) * pixelsPerDay;
        const double half = width(plan.labels[i]) / 2;
        if (i > 0 && centre - half - previousRight < clearance)
            return true;
        previousRight = centre + half;
    }
    return false;
}

} // namespace

double nominalDays(DateTimeStep unit)
{
    switch (unit) {
    case DateTimeStep::Year:
        return 365.25;
    case DateTimeStep::Quarter:
        return 91.3125;
    case DateTimeStep::Month:
        return 30.4375;
    case DateTimeStep::Week:
        return 7.0;
    case DateTimeStep::Day:
        return 1.0;
    case DateTimeStep::Hour:
        return 1.0 / 24.0;
    case DateTimeStep::Minute:
        return 1.0 / 1440.0;
    case DateTimeStep::Second:
        return 1.0 / 86400.0;
    case DateTimeStep::Millisecond:
        return 1.0 / 86400000.0;
    }
    return 1.0;
}

std::optional<double> largestNiceStep(double pixelsPerUnit, double minPixels, double maxPixels,
                                      int lowestPower)
{
    if (!std::isfinite(pixelsPerUnit) || pixelsPerUnit <= 0 || !(minPixels <= maxPixels))
        return std::nullopt;
    // Relative slack so that a spacing meant to be exactly 30 or 70 pixels passes.
    const double lowest = minPixels * (1.0 - 1e-9);
    const double highest = maxPixels * (1.0 + 1e-9);
    // Start at the power whose 0.2 step is about the largest spacing allowed (one
    // above, against rounding of the logarithm) and go down.
    const double top = std::floor(std::log10(maxPixels / (0.2 * pixelsPerUnit))) + 1.0;
    if (!std::isfinite(top) || top < lowestPower)
        return std::nullopt;
    for (int power = int(std::min(top, 400.0)); power >= lowestPower; --power) {
        // Steps as integers 10, 5, 2 times 10^(power-1), divided rather than
        // multiplied by negative powers so that 0.2 is the double nearest 0.2.
        const double scale = std::pow(10.0, std::abs(power - 1));
        for (double multiple : {10.0, 5.0, 2.0}) {
            const double step = power - 1 >= 0 ? multiple * scale : multiple / scale;
            const double spacing = step * pixelsPerUnit;
            if (spacing >= lowest && spacing <= highest)
                return step;
        }
        // Every smaller power only gives closer labels.
        const double largestSpacing = (power - 1 >= 0 ? 2.0 * scale : 2.0 / scale) * pixelsPerUnit;
        if (largestSpacing < lowest)
            break;
    }
    return std::nullopt;
}

namespace {

// Hands `offer` the candidate positions of one unit and step from `from` on,
// until it returns false: whole years and months on the calendar, other
// steps as multiples of their length in days.
template <class Offer>
void offerCandidates(const UnitChoice &choice, double from, double tolerance, double stepDays, Offer &offer)
{
    const bool wholeStep = choice.step == std::floor(choice.step);
    const std::int64_t firstYear = momentAt(from).date.year;
    const int maxCandidates = int(kMaxLabels) + 16;
    if (choice.unit == DateTimeStep::Year && wholeStep && choice.step <= 10) {
        const auto yearStep = std::int64_t(choice.step);
        for (int i = 0; i < maxCandidates; ++i) {
            const std::int64_t year = firstYear + i * yearStep;
            if (!offer(double(analysis::daysFromCivil(year, 1, 1))))
                break;
        }
    } else if (choice.unit == DateTimeStep::Month && wholeStep) {
        const auto monthStep = std::int64_t(choice.step);
        for (int i = 0; i < maxCandidates; ++i) {
            const std::int64_t monthIndex = firstYear * 12 + i * monthStep;
            const std::int64_t year = floorDiv(monthIndex, 12);
            const int month = int(monthIndex - year * 12) + 1;
            if (!offer(double(analysis::daysFromCivil(year, month, 1))))
                break;
        }
    } else {
        const double firstMultiple = std::floor((from - tolerance) / stepDays);
        for (int i = 0; i < maxCandidates; ++i) {
            if (!offer(snapToMs((firstMultiple + i) * stepDays)))
                break;
        }
    }
}

// The labels of one unit and step over [lo, hi].
std::optional<DateTickPlan> placeLabels(double lo, double hi, double axisPixels, const UnitChoice *choice)
{
    const double span = hi - lo;
    // Labels are made only where the calendar can name them.
    const double from = std::max(lo, kFirstNameableDay);
    const double to = std::min(hi, kEndNameableDay);
    if (from > to)
        return std::nullopt;

    const double stepDays = choice->step * nominalDays(choice->unit);
    if ((to - from) / stepDays > kMaxLabels)
        return std::nullopt;

    // A label a rounding error outside the range still belongs to it; its position is
    // pulled onto the range end.
    const double tolerance = 8.0 * std::numeric_limits<double>::epsilon() *
                                 std::max(std::abs(lo), std::abs(hi)) +
                             1e-6 * span / axisPixels;

    DateTickPlan result;
    result.unit = choice->unit;
    result.step = choice->step;
    result.evenDivision = choice->evenDivision;

    std::optional<Moment> previous;
    // Returns false once the candidate lies past the range end.
    auto offer = [&](double position) {
        if (position > to + tolerance || position >= kEndNameableDay)
            return false;
        if (position < from - tolerance || position < kFirstNameableDay)
            return true;
        const Moment moment = momentAt(position);
        const bool shortForm = previous && sameLeadingField(choice->unit, *previous, moment);
        result.positions.append(std::clamp(position, lo, hi));
        result.labels.append(formatLabel(choice->unit, moment, shortForm));
        previous = moment;
        return true;
    };

    offerCandidates(*choice, from, tolerance, stepDays, offer);
    return result;
}

} // namespace

std::optional<DateTickPlan> DateTicker::plan(double lo, double hi, double axisPixels, const LabelWidth &width,
                                             double clearance)
{
    if (!std::isfinite(lo) || !std::isfinite(hi) || !std::isfinite(axisPixels) || !(lo < hi) ||
        axisPixels <= 0)
        return std::nullopt;
    const double span = hi - lo;
    if (!std::isfinite(span))
        return std::nullopt;

    const auto choice = chooseUnit(span, axisPixels);
    if (!choice)
        return std::nullopt;
    auto result = placeLabels(lo, hi, axisPixels, &*choice);
    if (!result || !width || !labelsCrowd(*result, lo, hi, axisPixels, width, clearance))
        return result;
    // Labels that run together read as one: the next coarser steps until
    // they stand apart (at worst one label, or none, is left).
    const double chosenDays = choice->step * nominalDays(choice->unit) * (1 + 1e-9);
    for (const UnitChoice &coarser : stepLadder()) {
        if (coarser.step * nominalDays(coarser.unit) <= chosenDays)
            continue;
        auto wider = placeLabels(lo, hi, axisPixels, &coarser);
        if (wider && !labelsCrowd(*wider, lo, hi, axisPixels, width, clearance))
            return wider;
    }
    return result;
}

QString dateStepWord(DateTimeStep unit)
{
    switch (unit) {
    case DateTimeStep::Year:
        return QStringLiteral("год");
    case DateTimeStep::Month:
        return QStringLiteral("месяц");
    case DateTimeStep::Day:
        return QStringLiteral("день");
    case DateTimeStep::Hour:
        return QStringLiteral("час");
    case DateTimeStep::Minute:
        return QStringLiteral("минута");
    case DateTimeStep::Second:
        return QStringLiteral("секунда");
    default:
        return {};
    }
}

QString dateAxisTitle(DateTimeStep unit)
{
    const QString base = QStringLiteral("Дата / Время");
    const QString word = dateStepWord(unit);
    return word.isEmpty() ? base : QStringLiteral("%1 (%2)").arg(base, word);
}

} // namespace chart

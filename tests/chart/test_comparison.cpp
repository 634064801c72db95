#include "Comparison.h"

#include <qcustomplot.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <vector>

using namespace chart;

namespace {

using Points = std::vector<QCPGraphData>;

Readings view(const Points& p)
{
    return Readings(p.data(), p.size());
}

// The displacement both sensors follow (mm at day t).
double line(double t)
{
    return 0.05 * t + 0.4 * std::sin(t / 9.0);
}

// Automatic readings every `step` days over [from, to], `offset` mm above the line.
Points automaticReadings(double from, double to, double step, double offset)
{
    Points p;
    for (double t = from; t <= to + 1e-9; t += step)
        p.push_back({t, line(t) + offset});
    return p;
}

// Manual readings on the line at the given days, each with its own error (mm).
Points manualReadings(const std::vector<double>& daysList, const std::vector<double>& errors = {})
{
    Points p;
    for (std::size_t i = 0; i < daysList.size(); ++i)
        p.push_back({daysList[i], line(daysList[i]) + (i < errors.size() ? errors[i] : 0.0)});
    return p;
}

// The same readings with `shift` mm added, as the chart plots them after a shift.
Points shifted(const Points& p, double shift)
{
    Points out = p;
    for (QCPGraphData& d : out)
        d.value = d.value + shift;
    return out;
}

} // namespace

// ---------------------------------------------------------------- nearest reading

TEST(NearestReading, BinarySearchPicksTheNearestDate)
{
    const Points p{{1, 10}, {2, 20}, {2, 21}, {4, 40}, {10, 100}};
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double date;
        std::optional<std::size_t> index;
    } cases[] = {
        {-5, 0},  {1, 0},   {1.4, 0}, {1.5, 0}, // a tie goes to the earlier reading
        {1.6, 1},                               // the first of two readings at the same date
        {2, 1},   {3, 1},   {3.1, 3}, {6.9, 3}, {7, 3}, {7.1, 4}, {10, 4}, {1e9, 4},
        {-inf, 0}, {inf, 4}, {std::nan(""), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "date " << c.date);
        EXPECT_EQ(nearestReading(view(p), c.date), c.index);
    }
    EXPECT_EQ(nearestReading({}, 3.0), std::nullopt);
    const Points one{{5, 1}};
    EXPECT_EQ(nearestReading(view(one), -100), 0u);
    EXPECT_EQ(nearestReading(view(one), 100), 0u);
}

TEST(NearestReading, FindsTheReadingInAMillionPoints)
{
    Points p(1000000);
    for (std::size_t i = 0; i < p.size(); ++i)
        p[i] = {40000.0 + static_cast<double>(i) / 144.0, 0.0}; // every 10 minutes
    EXPECT_EQ(nearestReading(view(p), 40000.0 + 123456.4 / 144.0), 123456u);
    EXPECT_EQ(nearestReading(view(p), 40000.0 + 123456.6 / 144.0), 123457u);
}

TEST(ValueAt, InterpolatesOnlyBetweenNeighboursWithinTwoDays)
{
    const Points p{{0, 0}, {1, 10}, {4, 40}, {8, 0}, {8.5, 5}};
    const struct {
        double date;
        std::optional<double> value;
    } cases[] = {
        {0.5, 5.0},          {1, 10.0},           // a reading at the date itself
        {2, 20.0},           {2.5, 25.0},         // 1 and 4: both within 2 days
        {3, 30.0},           {1.9, std::nullopt}, // 4 is 2.1 days away
        {5.5, std::nullopt}, {6, 20.0},           // 4 and 8 are exactly 2 days away
        {0, 0.0},            {8.5, 5.0},          // the first and the last reading
        {-0.1, std::nullopt}, {8.6, std::nullopt}, // outside: one side missing
        {std::nan(""), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "date " << c.date);
        const std::optional<double> v = valueAt(view(p), c.date);
        ASSERT_EQ(v.has_value(), c.value.has_value());
        if (v) {
            EXPECT_NEAR(*v, *c.value, 1e-12);
        }
    }
    EXPECT_EQ(valueAt({}, 1.0), std::nullopt);
}

// ---------------------------------------------------------------- suggested shift

namespace {

struct ShiftCase {
    const char* name;
    Points manual;
    Points automatic;
    double plottedShift; // already added to the automatic points
    Span range;
    double step;
    std::optional<int> count;
    NoShiftReason reason; // when there is no count
    std::size_t pairs;
    double spread; // mm
    double spreadTolerance;
};

std::vector<ShiftCase> shiftCases()
{
    const Points hourly = automaticReadings(0, 400, 1.0 / 24, 0.3);
    const std::vector<double> monthly{15, 45, 75, 105, 135, 165, 195, 225, 255, 285, 315, 345};
    const Points manual = manualReadings(monthly);
    // Noise of up to 0.04 mm and two wild readings.
    const std::vector<double> noise{0.02, -0.01, 0.04, -0.03, 0.0, 5.0, 0.01, -0.02, 0.03, -8.0, -0.04, 0.02};
    const Points noisy = manualReadings(monthly, noise);
    const Span all{0, 400};

    // Automatic readings with gaps: 10 to 13.5 (3.5 days without readings) and a
    // regular stretch around day 20 and day 30.
    const Points gappy{{9, line(9) + 0.3},   {10, line(10) + 0.3}, {13.5, line(13.5) + 0.3},
                       {19, line(19) + 0.3}, {21, line(21) + 0.3}, {28, line(28) + 0.3},
                       {32, line(32) + 0.3}};

    return {
        {"constant offset, tenths", manual, hourly, 0, all, 0.1, -3, {}, 12, 0, 1e-3},
        {"constant offset, hundredths", manual, hourly, 0, all, 0.01, -30, {}, 12, 0, 1e-3},
        {"automatic below the manual: a positive count", manual, automaticReadings(0, 400, 1.0 / 24, -0.52), 0, all,
         0.1, 5, {}, 12, 0.02, 1e-3},
        {"negative offset at hundredths", manual, automaticReadings(0, 400, 1.0 / 24, 0.473), 0, all, 0.01, -47, {},
         12, 0.003, 1e-3},
        {"noise and outliers do not move the median", noisy, hourly, 0, all, 0.1, -3, {}, 12, 0.025, 1e-5},
        {"no overlap", manualReadings({-500, -400}), hourly, 0, {-1000, 1000}, 0.1, {}, NoShiftReason::NoPairs, 0, 0,
         0},
        {"no manual reading in the range", manual, hourly, 0, {500, 600}, 0.1, {},
         NoShiftReason::NoManualReadings, 0, 0, 0},
        {"no manual readings at all", {}, hourly, 0, all, 0.1, {}, NoShiftReason::NoManualReadings, 0, 0, 0},
        {"no automatic readings at all", manual, {}, 0, all, 0.1, {}, NoShiftReason::NoPairs, 0, 0, 0},
        {"one pair", manualReadings({100.25}, {0.04}), hourly, 0, all, 0.1, -3, {}, 1, 0.04, 1e-6},
        {"automatic gaps longer than 2 days leave readings unpaired",
         // 11: 10 and 13.5 (2.5 days away); 20: 19 and 21; 30: 28 and 32 (exactly 2 days)
         manualReadings({11, 20, 30}), gappy, 0, all, 0.1, -3, {}, 2, 0, 0.02},
        {"only the range shown counts", manualReadings({15, 45, 75}, {-0.3, 0.0, 0.0}), hourly, 0, {40, 80}, 0.1, -3,
         {}, 2, 0, 1e-5},
        {"a shift already applied does not change the suggestion", manual, shifted(hourly, 17 * 0.1), 17 * 0.1, all,
         0.1, -3, {}, 12, 0, 1e-3},
        {"a negative shift already applied", manual, shifted(hourly, -250 * 0.01), -250 * 0.01, all, 0.01, -30, {}, 12,
         0, 1e-3},
        {"a half step rounds away from zero", {{5, 1.25}}, {{5, 1.0}}, 0, all, 0.1, 3, {}, 1, 0.05, 1e-9},
        {"a negative half step rounds away from zero", {{5, 1.0}}, {{5, 1.25}}, 0, all, 0.1, -3, {}, 1, 0.05, 1e-9},
        {"a half step of hundredths", {{5, 0.015}}, {{5, 0.0}}, 0, all, 0.01, 2, {}, 1, 0.005, 1e-9},
        {"an even number of pairs takes the middle of the two middle differences",
         {{1, 0.0}, {2, 0.0}, {3, 0.0}, {4, 0.0}}, {{1, -0.1}, {2, -0.2}, {3, -0.4}, {4, -0.9}}, 0, all, 0.1, 3, {}, 4,
         0.15, 1e-9},
        {"the largest count that fits 32 bits", {{5, 214748364.7}}, {{5, 0.0}}, 0, all, 0.1, 2147483647, {}, 1, 0,
         1e-6},
        {"a count beyond 32 bits is refused", {{5, 214748364.9}}, {{5, 0.0}}, 0, all, 0.1, {},
         NoShiftReason::OutOfRange, 1, 0, 0},
        {"a negative count beyond 32 bits is refused", {{5, 0.0}}, {{5, 3e9}}, 0, all, 0.01, {},
         NoShiftReason::OutOfRange, 1, 0, 0},
        {"a step that is no number", manual, hourly, 0, all, 0.0, {}, NoShiftReason::BadStep, 0, 0, 0},
    };
}

} // namespace

TEST(SuggestShift, Table)
{
    for (const ShiftCase& c : shiftCases()) {
        SCOPED_TRACE(c.name);
        const ShiftSuggestion s = suggestShift(view(c.manual), view(c.automatic), c.plottedShift, c.range, c.step);
        EXPECT_EQ(s.count, c.count);
        if (!c.count) {
            EXPECT_EQ(s.reason, c.reason);
        }
        EXPECT_EQ(s.pairs, c.pairs);
        if (c.count) {
            EXPECT_NEAR(s.spreadMm, c.spread, c.spreadTolerance);
        }
    }
}

TEST(SuggestShift, ApplyingTheSuggestionTwiceChangesNothing)
{
    // Offsets that fall on a half step and right beside one, at both scales,
    // with the shift added the way the chart adds it.
    std::mt19937 random(7);
    for (const double step : {0.1, 0.01}) {
        for (const double offset : {0.25, -0.25, 0.35, -0.05, 0.015, -0.015, 0.3, -1.2345, 7.77777}) {
            SCOPED_TRACE(testing::Message() << "step " << step << " offset " << offset);
            Points automatic = automaticReadings(0, 400, 1.0 / 24, offset);
            // Round to what the database holds: five decimals.
            for (QCPGraphData& d : automatic)
                d.value = std::round(d.value * 1e5) / 1e5;
            // Manual readings at automatic readings' dates, so the differences
            // are the offset itself, halves included.
            std::uniform_int_distribution<std::size_t> index(0, automatic.size() - 1);
            Points manual;
            for (int i = 0; i < 25; ++i) {
                const QCPGraphData& a = automatic[index(random)];
                manual.push_back({a.key, std::round((a.value - offset) * 1e5) / 1e5});
            }
            std::sort(manual.begin(), manual.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
            const Span all{0, 400};
            const ShiftSuggestion first = suggestShift(view(manual), view(automatic), 0, all, step);
            ASSERT_TRUE(first.count);
            const double applied = *first.count * step; // as the window computes the shift
            const Points plotted = shifted(automatic, applied);
            const ShiftSuggestion second = suggestShift(view(manual), view(plotted), applied, all, step);
            EXPECT_EQ(second.count, first.count);
            EXPECT_NEAR(second.spreadMm, first.spreadMm, 1e-9);
            // The suggestion is never worse than no shift at all.
            EXPECT_LE(first.spreadMm, std::fabs(offset) + 1e-9);
        }
    }
}

TEST(SuggestShift, RoundingNoiseAtAHalfStepNeverFlipsTheCount)
{
    // Readings whose difference is a half step, where adding and removing the
    // shift moves the difference across the half by a few units in the last
    // place: -15.85 and -16.0 give -0.15000000000000036 as read but
    // -0.1499999999999986 once -0.2 has been added and taken away again.
    const struct {
        double automatic, manual, step;
        int count;
    } cases[] = {
        {-15.85, -16.0, 0.1, -2},
        {0.105, 0.13, 0.01, 3},
        {1.0, 1.25, 0.1, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.automatic << " / " << c.manual << " at " << c.step);
        const Points manual{{10, c.manual}};
        const Points automatic{{9, c.automatic}, {11, c.automatic}};
        const ShiftSuggestion first = suggestShift(view(manual), view(automatic), 0, {0, 20}, c.step);
        EXPECT_EQ(first.count, c.count);
        ASSERT_TRUE(first.count);
        const double applied = *first.count * c.step; // as the window computes the shift
        const ShiftSuggestion second =
            suggestShift(view(manual), view(shifted(automatic, applied)), applied, {0, 20}, c.step);
        EXPECT_EQ(second.count, c.count);
    }
}

TEST(AlignCommandText, NumbersOrTheReason)
{
    ShiftSuggestion s;
    s.count = -3;
    s.pairs = 112;
    s.spreadMm = 0.012345;
    EXPECT_EQ(alignCommandText(s, QStringLiteral("0.1")),
              QStringLiteral("Выровнять ВЕЛТ по ручному: сдвиг −3 × 0.1 мм (пар: 112, разброс: 0.01235 мм)"));
    // The count's minus is the sign of the read-out, U+2212, never a hyphen.
    EXPECT_FALSE(alignCommandText(s, QStringLiteral("0.1")).contains(u'-'));
    s.count = 0;
    s.spreadMm = 0;
    EXPECT_EQ(alignCommandText(s, QStringLiteral("0.01")),
              QStringLiteral("Выровнять ВЕЛТ по ручному: сдвиг 0 × 0.01 мм (пар: 112, разброс: 0.00000 мм)"));
    ShiftSuggestion none;
    none.reason = NoShiftReason::NoPairs;
    EXPECT_EQ(alignCommandText(none, QStringLiteral("0.1")),
              QStringLiteral("Выровнять ВЕЛТ по ручному: нет отсчётов ВЕЛТ в пределах 2 суток от ручных на "
                             "показанном участке"));
    EXPECT_EQ(alignCommandTextWithoutSensor(), QStringLiteral("Выровнять ВЕЛТ по ручному: не выбран датчик ВЕЛТ"));
}

// ---------------------------------------------------------------- read-out

namespace {

double at(int day, int hour = 0, int minute = 0, int second = 0)
{
    // 01.03.2021 is day 44256.
    return 44256.0 + (day - 1) + (hour * 3600 + minute * 60 + second) / 86400.0;
}

std::vector<QString> texts(const ReadoutContent& c)
{
    std::vector<QString> out;
    for (const ReadoutLine& l : c.lines)
        out.push_back(l.text);
    return out;
}

} // namespace

// The whole of March 2021 on the axis, an hour a pixel: every reading near
// the pointer counts as near.
const Span kMarch{at(1), at(32)};
constexpr double kHourPerPixel = 1.0 / 24.0;
const QString M = QString(QChar(0x2212));

TEST(ReadoutContent, EachSeriesAtItsOwnNearestReading)
{
    const Points manual{{at(1, 10), 1.2}, {at(5, 14, 30), -2.3}};
    const Points automatic{{at(4, 6, 15, 30), 0.1234567}, {at(5, 6), -0.5}, {at(6, 12), 0.75}, {at(20), 3.0}};
    const ReadoutSeries m{QStringLiteral("Ручной"), Qt::red, view(manual), 1};
    const ReadoutSeries a{QStringLiteral("ВЕЛТ"), QColor(0, 128, 0), view(automatic), 5};

    // Mouse on 05.03 at 10:00, a pixel a day: manual 05.03 14:30, automatic
    // 05.03 06:00; the difference at 14:30 lies between 05.03 06:00 and 06.03 12:00.
    const double mouse = at(5, 10);
    const ReadoutContent c = readoutContent(mouse, m, a, kMarch, 1.0);
    const double expectedAuto = -0.5 + (8.5 / 30.0) * 1.25;
    EXPECT_EQ(texts(c), (std::vector<QString>{
                            QStringLiteral("05.03.2021 10:00:00"),
                            "Ручной: " + M + "2.3 мм (05.03.2021 14:30:00)",
                            "ВЕЛТ: " + M + "0.50000 мм (05.03.2021 06:00:00)",
                            QStringLiteral("ВЕЛТ − Ручной: %1 мм (ВЕЛТ на 05.03.2021 14:30:00: %2 мм)")
                                .arg(expectedAuto + 2.3, 0, 'f', 5)
                                .arg(M + QString::number(-expectedAuto, 'f', 5)),
                        }));
    ASSERT_EQ(c.lines.size(), 4u);
    EXPECT_EQ(c.lines[1].colour, QColor(Qt::red));
    EXPECT_EQ(c.lines[2].colour, QColor(0, 128, 0));
    ASSERT_EQ(c.markers.size(), 2u);
    EXPECT_DOUBLE_EQ(c.markers[0].date, at(5, 14, 30));
    EXPECT_DOUBLE_EQ(c.markers[0].value, -2.3);
    EXPECT_DOUBLE_EQ(c.markers[1].date, at(5, 6));

    // Near 01.03 the manual reading has no automatic readings within 2 days.
    EXPECT_EQ(texts(readoutContent(at(1, 9), m, a, kMarch, 1.0)),
              (std::vector<QString>{
                  QStringLiteral("01.03.2021 09:00:00"),
                  QStringLiteral("Ручной: 1.2 мм (01.03.2021 10:00:00)"),
                  QStringLiteral("ВЕЛТ: 0.12346 мм (04.03.2021 06:15:30)"),
                  QStringLiteral("ВЕЛТ − Ручной: нет отсчётов ВЕЛТ в пределах 2 суток"),
              }));
}

// The difference line can be checked by hand: the automatic value it names,
// minus the manual value on the line above, is the difference.
TEST(ReadoutContent, DifferenceNamesItsDateAndTheAutomaticValue)
{
    const Points manual{{at(23, 13, 15), -1.0}};
    const Points automatic{{at(23, 1), -0.7}, {at(24, 1), -0.5}};
    const ReadoutSeries m{QStringLiteral("Ручной"), Qt::red, view(manual), 1};
    const ReadoutSeries a{QStringLiteral("ВЕЛТ"), Qt::darkGreen, view(automatic), 5};
    const ReadoutContent c = readoutContent(at(23, 13), m, a, kMarch, kHourPerPixel);
    ASSERT_EQ(c.lines.size(), 4u);
    // -0.7 + 0.2 * 12.25 / 24 = -0.59792; minus -1.0 is 0.40208.
    EXPECT_EQ(c.lines[3].text, "ВЕЛТ − Ручной: 0.40208 мм (ВЕЛТ на 23.03.2021 13:15:00: " + M + "0.59792 мм)");
}

// A nearest reading farther than kNearPixels pixels of dates from the pointer,
// or outside the dates shown, is named by its date and not marked.
TEST(ReadoutContent, ReadingsFarFromThePointerAreNamedNotMarked)
{
    const Points manual{{at(10, 12), -1.0}};
    const Points automatic{{at(10, 13), 0.5}, {at(10, 14), 0.6}};
    const ReadoutSeries m{QStringLiteral("Ручной"), Qt::red, view(manual), 1};
    const ReadoutSeries a{QStringLiteral("ВЕЛТ"), Qt::darkGreen, view(automatic), 5};
    const double pixel = kHourPerPixel / 6; // ten minutes a pixel
    const struct {
        const char* name;
        double mouse;
        Span shown;
        double daysPerPixel;
        std::vector<QString> lines;
        std::size_t markers;
    } cases[] = {
        {"both near", at(10, 12, 30), kMarch, pixel, {}, 2},
        {"manual just within the limit", at(10, 12) - (kNearPixels - 0.01) * pixel, kMarch, pixel, {}, 1},
        {"manual just beyond the limit",
         at(10, 12) - (kNearPixels + 0.5) * pixel,
         kMarch,
         pixel,
         {"Ручной: нет отсчётов рядом (ближайший 10.03.2021)", "ВЕЛТ: нет отсчётов рядом (ближайший 10.03.2021)"},
         0},
        {"ten years away",
         at(10) + 3652,
         {at(10) + 3000, at(10) + 4000},
         1.0,
         {"Ручной: нет отсчётов рядом (ближайший 10.03.2021)", "ВЕЛТ: нет отсчётов рядом (ближайший 10.03.2021)"},
         0},
        {"near but outside the dates shown",
         at(10, 11, 59),
         {at(10, 11), at(10, 11, 59)},
         1.0,
         {"Ручной: нет отсчётов рядом (ближайший 10.03.2021)", "ВЕЛТ: нет отсчётов рядом (ближайший 10.03.2021)"},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadoutContent content = readoutContent(c.mouse, m, a, c.shown, c.daysPerPixel);
        EXPECT_EQ(content.markers.size(), c.markers);
        std::vector<QString> lines = texts(content);
        lines.erase(lines.begin()); // the pointer's date
        if (!c.lines.empty()) {
            EXPECT_EQ(lines, c.lines);
            EXPECT_EQ(content.lines[1].colour, QColor(Qt::red));
            EXPECT_EQ(content.lines[2].colour, QColor(Qt::darkGreen));
        } else {
            EXPECT_TRUE(lines.front().startsWith("Ручной: " + M + "1.0 мм"));
        }
    }
}

// Readings at the limits of a double: short texts in exponent form, and a
// difference that overflows is called what it is.
TEST(ReadoutContent, HugeValuesInExponentFormAndAnOverflowingDifferenceSaysSo)
{
    constexpr double kMax = std::numeric_limits<double>::max();
    const struct {
        const char* name;
        double manual;
        double automatic;
        QString manualText;
        QString difference;
    } cases[] = {
        {"opposite extremes", -kMax, kMax, "Ручной: " + M + "1.8e+308 мм (10.03.2021 12:00:00)",
         "ВЕЛТ − Ручной: разность вне допустимого диапазона"},
        {"both at the top", kMax, kMax, "Ручной: 1.8e+308 мм (10.03.2021 12:00:00)",
         "ВЕЛТ − Ручной: 0.00000 мм (ВЕЛТ на 10.03.2021 12:00:00: 1.79769e+308 мм)"},
        {"just above a million kilometres", 1e9, 1e9 + 0.5, "Ручной: 1.0e+09 мм (10.03.2021 12:00:00)",
         "ВЕЛТ − Ручной: 0.50000 мм (ВЕЛТ на 10.03.2021 12:00:00: 1.00000e+09 мм)"},
        {"infinite automatic value", 1.0, std::numeric_limits<double>::infinity(),
         "Ручной: 1.0 мм (10.03.2021 12:00:00)", "ВЕЛТ − Ручной: разность вне допустимого диапазона"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Points manual{{at(10, 12), c.manual}};
        const Points automatic{{at(10, 12), c.automatic}};
        const ReadoutSeries m{QStringLiteral("Ручной"), Qt::red, view(manual), 1};
        const ReadoutSeries a{QStringLiteral("ВЕЛТ"), Qt::darkGreen, view(automatic), 5};
        const std::vector<QString> lines = texts(readoutContent(at(10, 12), m, a, kMarch, kHourPerPixel));
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[1], c.manualText);
        EXPECT_EQ(lines[3], c.difference);
        for (const QString& l : lines)
            EXPECT_LE(l.size(), 80) << l.toStdString();
    }
}

TEST(ReadoutContent, SeriesWithoutPointsAreLeftOut)
{
    const Points automatic{{at(2), -0.000001}};
    const ReadoutSeries none{QStringLiteral("Ручной"), Qt::red, {}, 1};
    const ReadoutSeries a{QStringLiteral("ВЕЛТ"), QColor(0, 128, 0), view(automatic), 5};
    // Without manual readings there is no difference line; -0.000001 shows without a minus.
    EXPECT_EQ(texts(readoutContent(at(3), none, a, kMarch, 1.0)),
              (std::vector<QString>{QStringLiteral("03.03.2021 00:00:00"),
                                    QStringLiteral("ВЕЛТ: 0.00000 мм (02.03.2021 00:00:00)")}));
    const ReadoutSeries noneAuto{QStringLiteral("ВЕЛТ"), QColor(0, 128, 0), {}, 5};
    EXPECT_EQ(texts(readoutContent(at(3), none, noneAuto, kMarch, 1.0)),
              (std::vector<QString>{QStringLiteral("03.03.2021 00:00:00")}));
    EXPECT_TRUE(readoutContent(at(3), none, noneAuto, kMarch, 1.0).markers.empty());
}

TEST(ReadoutBox, BesideThePointerAndInsideThePlot)
{
    const QRect plot(50, 30, 700, 400); // x 50..749, y 30..429
    const QSize box(200, 80);
    const struct {
        QPoint mouse;
        QPoint topLeft;
    } cases[] = {
        {{100, 100}, {112, 112}}, // right and below
        {{700, 100}, {489, 112}}, // no room on the right: left
        {{100, 400}, {112, 309}}, // no room below: above
        {{700, 400}, {489, 309}}, // bottom-right corner: left and above
        {{50, 30}, {62, 42}},     // the corner of the area itself
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mouse.x() << "," << c.mouse.y());
        EXPECT_EQ(readoutBox(box, c.mouse, plot), QRect(c.topLeft, box));
    }
    // Everywhere in the area: inside it and never under the pointer.
    for (int x = plot.left(); x <= plot.right(); x += 7) {
        for (int y = plot.top(); y <= plot.bottom(); y += 7) {
            const QRect r = readoutBox(box, {x, y}, plot);
            ASSERT_TRUE(plot.contains(r)) << x << "," << y;
            ASSERT_FALSE(r.contains(QPoint(x, y))) << x << "," << y;
        }
    }
    // Wider than the area: pinned to its left edge, still off the pointer's row.
    const QRect wide = readoutBox({800, 80}, {100, 100}, plot);
    EXPECT_EQ(wide.topLeft(), QPoint(50, 112));
    EXPECT_FALSE(wide.contains(QPoint(100, 100)));
    // Wider and taller than the area: pinned to its top-left corner.
    EXPECT_EQ(readoutBox({800, 500}, {100, 100}, plot).topLeft(), QPoint(50, 30));
}

#include "DifferencePanel.h"
#include "DifferenceText.h"
#include "Formats.h"

#include <gtest/gtest.h>

#include <limits>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

using namespace chart;

namespace {

double day(int d, int hour = 12)
{
    return data::toDateTime(2021, 3, d, hour);
}

// Ten pairs on 1..10 March 2021 at noon in two segments of five; the
// automatic sensor reads `levels[k]` mm above the manual one in segment k,
// give or take `wobble`; pair 7 is an outlier.
analysis::Analysis twoSegments(double level0, double level1, std::vector<double> wobble = {0.01, -0.01, 0, 0, 0.02})
{
    analysis::Analysis a;
    for (int i = 0; i < 10; ++i) {
        analysis::Pair p;
        p.date = day(i + 1);
        p.manual = 1.0 + 0.1 * i;
        p.difference = (i < 5 ? level0 : level1) + wobble[static_cast<std::size_t>(i % 5)];
        p.automatic = p.manual + p.difference;
        p.segment = i < 5 ? 0 : 1;
        p.outlier = i == 7;
        a.pairs.push_back(p);
    }
    a.outliers = 1;
    a.sigma = 0.012;
    for (int k = 0; k < 2; ++k) {
        analysis::Segment s;
        s.firstPair = 5 * static_cast<std::size_t>(k);
        s.lastPair = s.firstPair + 4;
        s.firstDate = a.pairs[s.firstPair].date;
        s.lastDate = a.pairs[s.lastPair].date;
        s.pairs = 5;
        s.outliers = k == 1 ? 1 : 0;
        s.median = k == 0 ? level0 : level1;
        s.spread = 0.01;
        s.intercept = s.median;
        s.slope = k == 1 ? 0.05 / 365.25 : 0;
        s.driftPerYear = k == 1 ? 0.05 : 0;
        a.segments.push_back(s);
    }
    analysis::Step step;
    step.segment = 1;
    step.size = level1 - level0;
    step.intervalFrom = day(5);
    step.intervalTo = day(6);
    step.from = day(5, 18);
    step.to = day(6, 6);
    step.when = day(6, 0);
    step.dating = analysis::StepDating::Gap;
    a.steps.push_back(step);
    return a;
}

const QString kMinus(QChar(0x2212));

} // namespace

TEST(SegmentShift, UsesTheRoundingOfTheShiftOverTheShownRange)
{
    struct Case {
        const char* name;
        double level;
        std::vector<double> wobble;
        double step;
        std::optional<int> count;
        NoShiftReason reason;
        double spread;
    };
    const Case cases[] = {
        {"tenths", 0.3, {0.01, -0.01, 0, 0, 0.02}, 0.1, -3, {}, 0.01},
        {"hundredths", 0.3, {0.01, -0.01, 0, 0, 0.02}, 0.01, -30, {}, 0.01},
        {"below the manual line", -0.8, {0, 0, 0, 0, 0}, 0.1, 8, {}, 0},
        // A median of exactly half a step rounds away from zero, also when
        // the subtraction leaves it a hair short of the half.
        {"half a step", 0.25, {0, 0, 0, 0, 0}, 0.1, -3, {}, 0.05},
        {"a hair under half a step", 0.25 - 1e-12, {0, 0, 0, 0, 0}, 0.1, -3, {}, 0.05},
        {"negative half", -0.25, {0, 0, 0, 0, 0}, 0.1, 3, {}, 0.05},
        {"just under half", 0.249, {0, 0, 0, 0, 0}, 0.1, -2, {}, 0.049},
        {"beyond the field", 3e7, {0, 0, 0, 0, 0}, 0.01, std::nullopt, NoShiftReason::OutOfRange, 0},
        {"no step", 0.3, {0, 0, 0, 0, 0}, 0, std::nullopt, NoShiftReason::BadStep, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const analysis::Analysis a = twoSegments(c.level, 0.8, c.wobble);
        const ShiftSuggestion s = segmentShift(a, 0, c.step);
        EXPECT_EQ(s.count, c.count);
        if (!c.count) {
            EXPECT_EQ(s.reason, c.reason);
            continue;
        }
        EXPECT_EQ(s.pairs, 5u);
        EXPECT_NEAR(s.spreadMm, c.spread, 1e-9);
    }
    // Outliers count: the median keeps them from moving the shift.
    const ShiftSuggestion later = segmentShift(twoSegments(0.3, 0.8), 1, 0.1);
    EXPECT_EQ(later.count, -8);
    EXPECT_EQ(later.pairs, 5u);
    EXPECT_EQ(segmentShift(twoSegments(0.3, 0.8), 2, 0.1).reason, NoShiftReason::NoPairs);
}

TEST(SegmentShift, MenuTextsListEverySegmentWithTheOneUnderTheMouseFirst)
{
    const analysis::Analysis a = twoSegments(0.3, 0.8);
    const QString first = QStringLiteral("01.03.2021 – 05.03.2021: сдвиг ") + kMinus +
                          QStringLiteral("3 × 0.1 мм (пар: 5, разброс: 0.01 мм)");
    const QString second = QStringLiteral("06.03.2021 – 10.03.2021: сдвиг ") + kMinus +
                           QStringLiteral("8 × 0.1 мм (пар: 5, разброс: 0.01 мм)");
    const struct {
        std::optional<std::size_t> under;
        std::vector<std::size_t> order;
    } cases[] = {{std::nullopt, {0, 1}}, {0, {0, 1}}, {1, {1, 0}}, {7, {0, 1}}};
    for (const auto& c : cases) {
        const std::vector<SegmentCommand> items = segmentCommands(a, c.under, {day(1), day(10)}, 0.1, QStringLiteral("0.1"));
        ASSERT_EQ(items.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(items[i].segment, c.order[i]);
            EXPECT_EQ(items[i].text, c.order[i] == 0 ? first : second);
            EXPECT_TRUE(items[i].enabled);
        }
    }
    const std::vector<SegmentCommand> tooFar = segmentCommands(twoSegments(3e7, 0.8), {}, {day(1), day(10)}, 0.01, "0.01");
    EXPECT_EQ(tooFar[0].text, QStringLiteral("01.03.2021 – 05.03.2021: сдвиг вне допустимого диапазона"));
    EXPECT_FALSE(tooFar[0].enabled);
    EXPECT_TRUE(segmentCommands(analysis::Analysis(), {}, {day(1), day(10)}, 0.1, "0.1").empty());
}

// Sixty segments of two pairs, one a day from 1 March 2021 (segment i on day i).
analysis::Analysis sixtySegments()
{
    analysis::Analysis a;
    for (std::size_t i = 0; i < 60; ++i) {
        analysis::Segment s;
        s.firstPair = 2 * i;
        s.lastPair = 2 * i + 1;
        s.firstDate = day(1) + static_cast<double>(i);
        s.lastDate = s.firstDate + 0.25;
        s.pairs = 2;
        a.segments.push_back(s);
        for (double date : {s.firstDate, s.lastDate}) {
            analysis::Pair p;
            p.date = date;
            p.difference = i % 2 ? 0.8 : 0.3;
            p.segment = static_cast<int>(i);
            a.pairs.push_back(p);
        }
    }
    return a;
}

// The submenu keeps to about 20 segments: the one under the mouse, those over
// the dates shown, then the nearest to them; the rest are in the dialog.
TEST(SegmentShift, MenuListsAtMostTwentySegmentsThoseShownFirst)
{
    const analysis::Analysis a = sixtySegments();
    const auto range = [](std::size_t from, std::size_t to) {
        std::vector<std::size_t> out;
        for (std::size_t i = from; i <= to; ++i)
            out.push_back(i);
        return out;
    };
    const auto join = [](std::vector<std::size_t> a, const std::vector<std::size_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const Span everything{day(1), day(1) + 60};
    const struct {
        const char* name;
        std::optional<std::size_t> under;
        Span shown;
        std::size_t most;
        std::vector<std::size_t> order;
    } cases[] = {
        {"unzoomed: the first twenty", std::nullopt, everything, 20, range(0, 19)},
        {"the one under the mouse first", 45, everything, 20, join({45}, range(0, 18))},
        {"zoomed on 30 to 34: they and the nearest around them", std::nullopt, {day(1) + 30, day(1) + 34.25}, 20,
         range(22, 41)},
        {"zoomed on the last days", 59, {day(1) + 55, day(1) + 61}, 20, join({59}, range(40, 58))},
        {"zoomed past the end", std::nullopt, {day(1) + 100, day(1) + 101}, 20, range(40, 59)},
        {"room for all", 3, everything, 60, join({3}, join(range(0, 2), range(4, 59)))},
        {"room for one", 7, everything, 1, {7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<SegmentCommand> items = segmentCommands(a, c.under, c.shown, 0.1, QStringLiteral("0.1"), c.most);
        std::vector<std::size_t> order;
        for (const SegmentCommand& item : items)
            order.push_back(item.segment);
        EXPECT_EQ(order, c.order);
    }
    EXPECT_EQ(segmentCommands(a, {}, everything, 0.1, QStringLiteral("0.1")).size(), kSegmentMenuItems);
    EXPECT_EQ(allSegmentsText(), QStringLiteral("Все участки…"));
}

TEST(DifferenceTexts, LabelsWarningsAndMessages)
{
    const analysis::Analysis a = twoSegments(0.3, 0.8);
    EXPECT_EQ(stepLabelText(a.steps[0]), QStringLiteral("+0.50 мм, 06.03.2021"));
    EXPECT_EQ(stepSizeText(-0.504), kMinus + QStringLiteral("0.50 мм"));
    EXPECT_EQ(stepSizeText(-0.001), QStringLiteral("0.00 мм"));
    EXPECT_EQ(driftLabelText(0.06), QStringLiteral("дрейф +0.06 мм/год"));
    EXPECT_EQ(driftLabelText(-0.061), QStringLiteral("дрейф ") + kMinus + QStringLiteral("0.06 мм/год"));
    EXPECT_EQ(nothingFoundText(133, 0.0712), QStringLiteral("Ступеней и дрейфа не найдено (пар: 133, шум: 0.07 мм)"));
    // A noise beyond the range of numbers in words, never "∞ мм" (nor 312 digits).
    EXPECT_EQ(nothingFoundText(10, std::numeric_limits<double>::infinity()),
              QStringLiteral("Ступеней и дрейфа не найдено (пар: 10, шум: вне диапазона чисел)"));
    EXPECT_EQ(noiseText(1.7e308), QStringLiteral("вне диапазона чисел"));
    EXPECT_EQ(noiseText(0.604), QStringLiteral("0.60 мм"));

    const struct {
        double from, to;
        std::size_t steps;
    } ranges[] = {{day(1), day(10), 1}, {day(6, 0), day(6, 0), 1}, {day(1), day(5, 23), 0}, {day(6, 1), day(10), 0}};
    for (const auto& r : ranges)
        EXPECT_EQ(stepsWithin(a, {r.from, r.to}), r.steps);
    EXPECT_EQ(stepsWarningText(0), QString());
    EXPECT_EQ(stepsWarningText(2), QStringLiteral(" (в показанном диапазоне ступеней: 2 — выровняйте по участку)"));

    EXPECT_FALSE(foundNothing(a));
    analysis::Analysis flat = twoSegments(0.3, 0.3);
    flat.steps.clear();
    flat.segments.resize(1);
    EXPECT_TRUE(foundNothing(flat));
    flat.segments[0].drifts = true;
    EXPECT_FALSE(foundNothing(flat));
    analysis::Analysis none;
    none.reason = analysis::NoAnalysisReason::NoPairs;
    EXPECT_FALSE(foundNothing(none));
    EXPECT_TRUE(noAnalysisText(none.reason).contains(QStringLiteral("в пределах 2 суток")));
    EXPECT_TRUE(noAnalysisText(analysis::NoAnalysisReason::NoAutomaticReadings).contains(QStringLiteral("ВЕЛТ")));
    EXPECT_TRUE(noAnalysisText(analysis::NoAnalysisReason::NoManualReadings).contains(QStringLiteral("ручных")));
}

TEST(DifferenceTexts, SeasonPossibleStepDriftChangeAndMessages)
{
    analysis::Season season;
    season.amplitude = 0.0812;
    EXPECT_EQ(seasonText(season), QString()); // not kept
    season.kept = true;
    EXPECT_EQ(seasonText(season), QStringLiteral("сезонная составляющая ±0.08 мм"));
    const struct {
        double peakDay; // days after 1 January
        const char* text;
    } peaks[] = {{0, "01.01"}, {73.4, "15.03"}, {364.9, "31.12"}};
    for (const auto& p : peaks) {
        SCOPED_TRACE(p.text);
        // The largest value where 2 pi date / 365.25 + phase = pi / 2; 1 January 2000 is day 36526.
        season.phase = std::numbers::pi / 2 - 2 * std::numbers::pi * (36526 + p.peakDay) / analysis::kDaysPerYear;
        EXPECT_NEAR(season.peakDayOfYear(), p.peakDay, 1e-6);
        EXPECT_EQ(seasonText(season, true),
                  QStringLiteral("сезонная составляющая ±0.08 мм, наибольшая около ") + QString::fromLatin1(p.text));
    }

    analysis::PossibleStep possible;
    EXPECT_EQ(possibleStepText(possible), QString());
    const struct {
        double size;
        std::size_t readings;
        QString text;
    } possibles[] = {
        {0.504, 3, QStringLiteral("возможная ступень +0.50 мм, 05.03.2021 – 06.03.2021 (отсчётов: 3 из 5 нужных)")},
        {-0.2, 1,
         QStringLiteral("возможная ступень ") + kMinus + QStringLiteral("0.20 мм, 05.03.2021 – 06.03.2021 (отсчётов: 1 из 5 нужных)")},
    };
    for (const auto& c : possibles) {
        possible.present = true;
        possible.size = c.size;
        possible.readings = c.readings;
        possible.intervalFrom = day(5, 9);
        possible.intervalTo = day(6, 15);
        EXPECT_EQ(possibleStepText(possible), c.text);
    }

    analysis::DriftChange change;
    change.date = day(6);
    change.driftPerYear = 0.1;
    EXPECT_EQ(driftChangeText(change), QStringLiteral("дрейф с 06.03.2021: +0.10 мм/год"));
    change.driftPerYear = -0.004;
    EXPECT_EQ(driftChangeText(change), QStringLiteral("дрейф с 06.03.2021: 0.00 мм/год"));

    analysis::Analysis a = twoSegments(0.3, 0.8);
    EXPECT_EQ(fallbackText(a), QString());
    a.exact = false;
    EXPECT_EQ(fallbackText(a), QStringLiteral("участки найдены приближённо (пар: 10)"));
    EXPECT_EQ(outOfRangeText(0), QString());
    EXPECT_EQ(outOfRangeText(3), QStringLiteral("разность вне допустимого диапазона (пар: 3)"));
    EXPECT_TRUE(noAnalysisText(analysis::NoAnalysisReason::OutOfRange)
                    .contains(QStringLiteral("разность вне допустимого диапазона")));
}

TEST(DifferenceTexts, ARowWhoseSegmentStartsWithADriftChangeHasNoStep)
{
    // Three segments: a drift change starts the second, the step the third.
    analysis::Analysis a = twoSegments(0.3, 0.8);
    a.segments.push_back(a.segments[1]);
    a.steps[0].segment = 2;
    a.driftChanges.push_back({1, a.segments[1].firstDate, 0.05, 0});
    EXPECT_EQ(segmentRowTexts(a, 1).value(8), QString());
    EXPECT_EQ(segmentRowTexts(a, 1).value(9), QString());
    // On screen with the decimals the step's uncertainty supports (σ̂ 0.012 mm, five pairs a side).
    EXPECT_EQ(segmentRowTexts(a, 2).value(8), QStringLiteral("0.500"));
    EXPECT_EQ(segmentRowTexts(a, 2).value(9), QStringLiteral("06.03.2021 00:00:00"));
}

TEST(DifferenceTexts, ReadoutOverThePanelShowsTheNearestPair)
{
    const analysis::Analysis a = twoSegments(0.3, 0.8);
    const QColor red(Qt::red), green(Qt::green);
    const Span all{day(1) - 1, day(10) + 1};
    // 8 March 20:00 lies 8 hours after the pair of the 8th and 16 before that of the 9th.
    const ReadoutContent c = pairReadout(a, day(8, 20), all, 0.05, red, green);
    ASSERT_EQ(c.lines.size(), 5u);
    EXPECT_EQ(c.lines[0].text, QStringLiteral("08.03.2021 12:00:00"));
    EXPECT_EQ(c.lines[1].text, QStringLiteral("Ручной: 1.7 мм"));
    EXPECT_EQ(c.lines[1].colour, red);
    EXPECT_EQ(c.lines[2].text, QStringLiteral("ВЕЛТ без сдвига: 2.50000 мм"));
    EXPECT_EQ(c.lines[2].colour, green);
    EXPECT_EQ(c.lines[3].text, QStringLiteral("ВЕЛТ − Ручной (без сдвига): 0.80000 мм (выброс)"));
    EXPECT_EQ(c.lines[4].text, QStringLiteral("Участок 2: 06.03.2021 – 10.03.2021"));
    ASSERT_EQ(c.markers.size(), 1u);
    EXPECT_DOUBLE_EQ(c.markers[0].date, day(8));
    EXPECT_DOUBLE_EQ(c.markers[0].value, 0.8);
    EXPECT_TRUE(pairReadout(analysis::Analysis(), day(3), all, 0.05, red, green).lines.empty());
}

// The main read-out's rule: the nearest pair counts only within 10 pixels'
// worth of dates of the pointer and inside the dates shown; otherwise the
// read-out names its date and marks nothing.
TEST(DifferenceTexts, ReadoutOverThePanelNamesOnlyAPairNearThePointer)
{
    const analysis::Analysis a = twoSegments(0.3, 0.8);
    const Span all{day(1) - 1, day(10) + 1};
    const struct {
        const char* name;
        double pointer;
        Span shown;
        double daysPerPixel; // ten pixels' worth: ten times as many days
        QString first;       // the first line
        QString second;      // the second line when no pair is near; empty when the pair is shown
    } cases[] = {
        {"8 hours off, half a day's reach", day(8, 20), all, 0.05, QStringLiteral("08.03.2021 12:00:00"), {}},
        {"halfway, exactly at the reach: the earlier", day(9, 0), all, 0.05, QStringLiteral("08.03.2021 12:00:00"), {}},
        {"8 hours off, 2.4 hours' reach", day(8, 20), all, 0.01, QStringLiteral("08.03.2021 20:00:00"),
         QStringLiteral("нет пар рядом (ближайшая 08.03.2021)")},
        {"a month before the first", day(1, 0) - 30, {day(1, 0) - 40, day(10)}, 0.05,
         QStringLiteral("30.01.2021 00:00:00"), QStringLiteral("нет пар рядом (ближайшая 01.03.2021)")},
        // Decades over the width: ten pixels are still only months.
        {"decades after the last", day(10) + 9000, {day(1), day(10) + 10000}, 11.1,
         QStringLiteral("30.10.2045 12:00:00"), QStringLiteral("нет пар рядом (ближайшая 10.03.2021)")},
        {"near but outside the dates shown", day(8, 14), {day(8, 13), day(8, 23)}, 0.05,
         QStringLiteral("08.03.2021 14:00:00"), QStringLiteral("нет пар рядом (ближайшая 08.03.2021)")},
        {"no scale", day(8, 13), all, std::nan(""), QStringLiteral("08.03.2021 13:00:00"),
         QStringLiteral("нет пар рядом (ближайшая 08.03.2021)")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadoutContent r = pairReadout(a, c.pointer, c.shown, c.daysPerPixel, Qt::red, Qt::green);
        ASSERT_FALSE(r.lines.empty());
        EXPECT_EQ(r.lines[0].text, c.first);
        if (c.second.isEmpty()) {
            EXPECT_EQ(r.lines.size(), 5u);
            EXPECT_EQ(r.markers.size(), 1u);
        } else {
            ASSERT_EQ(r.lines.size(), 2u);
            EXPECT_EQ(r.lines[1].text, c.second);
            EXPECT_TRUE(r.markers.empty());
        }
    }
}

// The panel, its read-out, the dialog and the copied pairs show the
// difference without the shift, the main read-out with it: each says which.
// The dialog's scatter about the fitted line is not the alignment's
// "разброс" (about the rounded shift), so it has a name of its own.
TEST(DifferenceTexts, TheDifferenceWithoutTheShiftIsNamedApart)
{
    const analysis::Analysis a = twoSegments(0.3, 0.8);
    const QString unshifted = QStringLiteral("ВЕЛТ − Ручной (без сдвига)");
    const QStringList header = segmentsTableHeader();
    const QStringList pairsHeader = pairsTableText(a).section(u'\n', 0, 0).split(u'\t');
    const struct {
        const char* place;
        QString text;
        QString expected;
    } cases[] = {
        // On two lines: one would run past the ends of the low panel.
        {"the panel's axis title", differenceAxisTitle(), QStringLiteral("ВЕЛТ − Ручной\n(без сдвига), мм")},
        {"the panel's read-out", pairReadout(a, day(2), {day(1), day(10)}, 0.05, Qt::red, Qt::green).lines.at(3).text,
         unshifted + QStringLiteral(": 0.29000 мм")},
        {"the dialog's median column", header.value(5), unshifted + QStringLiteral(", медиана")},
        {"the dialog's scatter column", header.value(6), QStringLiteral("отклонение от линии")},
        {"the copied pairs' header", pairsHeader.value(3), unshifted},
        // The alignment's figure keeps its word.
        {"the segment item", segmentCommands(a, {}, {day(1), day(10)}, 0.1, QStringLiteral("0.1")).at(0).text,
         QStringLiteral("01.03.2021 – 05.03.2021: сдвиг ") + kMinus + QStringLiteral("3 × 0.1 мм (пар: 5, разброс: 0.01 мм)")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.place);
        EXPECT_EQ(c.text, c.expected);
    }
}

TEST(DifferenceTexts, CopiedTablesUsePlainNumbersForSpreadsheets)
{
    analysis::Analysis a = twoSegments(-0.3, 0.2);
    a.segments[1].driftPerYear = -0.0456;
    const std::vector<std::size_t> both{0, 1};
    EXPECT_EQ(segmentsTableText(a, both),
              QStringLiteral("№\tс\tпо\tпар\tвыбросов\tВЕЛТ − Ручной (без сдвига), медиана\tотклонение от линии\tдрейф мм/год\t"
                             "ступень в начале мм\tкогда\n"
                             "1\t01.03.2021 12:00:00\t05.03.2021 12:00:00\t5\t0\t-0.30000\t0.01000\t0.000\t\t\n"
                             "2\t06.03.2021 12:00:00\t10.03.2021 12:00:00\t5\t1\t0.20000\t0.01000\t-0.046\t0.50000\t"
                             "06.03.2021 00:00:00\n"));
    const std::vector<std::size_t> second{1};
    EXPECT_TRUE(segmentsTableText(a, second).endsWith(QStringLiteral("\n2\t06.03.2021 12:00:00\t10.03.2021 12:00:00\t5\t1\t"
                                                                      "0.20000\t0.01000\t-0.046\t0.50000\t06.03.2021 00:00:00\n")));
    // On screen the same row takes the typographic minus.
    const QStringList row = segmentRowTexts(a, 1);
    // A drift over five days is known to no better than about ±1 mm/year: one decimal.
    EXPECT_EQ(row.value(7), QStringLiteral("0.0"));
    EXPECT_EQ(segmentRowTexts(a, 0).value(5), kMinus + QStringLiteral("0.30000"));

    const QStringList pairs = pairsTableText(a).split(u'\n');
    ASSERT_EQ(pairs.size(), 12); // header, ten pairs, the empty rest after the last line end
    EXPECT_EQ(pairs[0], QStringLiteral("дата\tРучной\tВЕЛТ без сдвига\tВЕЛТ − Ручной (без сдвига)\tвыброс\tучасток"));
    EXPECT_EQ(pairs[1], QStringLiteral("01.03.2021 12:00:00\t1.00000\t0.71000\t-0.29000\t0\t1"));
    EXPECT_EQ(pairs[8], QStringLiteral("08.03.2021 12:00:00\t1.70000\t1.90000\t0.20000\t1\t2"));
    EXPECT_EQ(pairs[11], QString());
}

TEST(PanelLabels, StaggeredIntoRowsWithoutOverlap)
{
    const struct {
        const char* name;
        std::vector<LabelRequest> labels;
        std::vector<LabelPlace> places;
    } cases[] = {
        {"apart", {{10, 50, -50}, {100, 50, 0}}, {{10, 0}, {100, 0}}},
        {"too close", {{10, 50, -50}, {60, 50, 0}}, {{10, 0}, {60, 1}}},
        {"the gap counts", {{10, 50, -50}, {67, 50, 0}}, {{10, 0}, {67, 1}}},
        {"just clear", {{10, 50, -50}, {68, 50, 0}}, {{10, 0}, {68, 0}}},
        {"three close, then room again", {{10, 50, 0}, {20, 50, 0}, {30, 50, 0}, {75, 50, 0}},
         {{10, 0}, {20, 1}, {30, 2}, {75, 0}}},
        // Past the right end a label goes to the left of its line.
        {"flipped at the end", {{10, 50, 0}, {380, 50, 322}}, {{10, 0}, {322, 0}}},
        {"given in any order", {{100, 50, 0}, {10, 50, 0}, {40, 50, 0}}, {{100, 0}, {10, 0}, {40, 1}}},
        // The first given keeps its row; a later one fills a hole another row left.
        {"earlier ones first", {{60, 50, 0}, {10, 50, 0}, {130, 50, 0}}, {{60, 0}, {10, 1}, {130, 0}}},
        // No room in the rows allowed: left out, never piled on the last row.
        {"no room left", {{10, 50, 0}, {20, 50, 0}, {30, 50, 0}, {40, 50, 0}, {200, 50, 0}},
         {{10, 0}, {20, 1}, {30, 2}, {40, -1}, {200, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<LabelPlace> got = stackLabelsInRows(c.labels, 400, 8, 3);
        ASSERT_EQ(got.size(), c.places.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].left, c.places[i].left) << i;
            EXPECT_EQ(got[i].row, c.places[i].row) << i;
        }
    }
}

// The panel's values fit the pairs the fits use and the bands, never a spike.
TEST(PanelValues, FitTheInliersAndTheBands)
{
    // twoSegments: differences 0.29..0.32 and 0.79..0.82, σ 0.012 (bands ±0.024), pair 7 an outlier at 0.80.
    const auto spiked = [](std::vector<std::pair<std::size_t, double>> spikes, double sigma = 0.012) {
        analysis::Analysis a = twoSegments(0.3, 0.8);
        a.sigma = sigma;
        for (const auto& [i, value] : spikes) {
            a.pairs[i].difference = value;
            a.pairs[i].outlier = true;
        }
        return a;
    };
    analysis::Analysis allOut = spiked({{0, 5.3}, {9, -4.2}});
    for (analysis::Pair& p : allOut.pairs)
        p.outlier = true;
    const struct {
        const char* name;
        analysis::Analysis result;
        double low, high; // before the margin (5 % of the span, at least 0.05 mm)
    } cases[] = {
        {"no spike", spiked({}), 0.3 - 0.024, 0.8 + 0.024},
        {"a spike up", spiked({{2, 5.3}}), 0.3 - 0.024, 0.8 + 0.024},
        {"spikes both ways", spiked({{2, 5.3}, {6, -4.2}}), 0.3 - 0.024, 0.8 + 0.024},
        {"bands wider than the points", spiked({}, 0.1), 0.3 - 0.2, 0.8 + 0.2},
        {"every pair an outlier", allOut, -4.2, 5.3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Span got = differenceValueExtent(c.result);
        const double margin = std::max(0.05 * (c.high - c.low), 0.05);
        // The bands reach from each segment's level (the later one drifts by
        // 0.0005 mm over its days); the points' wobble lies inside them here.
        EXPECT_NEAR(got.lower, c.low - margin, 1e-3);
        EXPECT_NEAR(got.upper, c.high + margin, 1e-3);
    }
    const Span none = differenceValueExtent(analysis::Analysis());
    EXPECT_EQ(none.lower, -1);
    EXPECT_EQ(none.upper, 1);
}

TEST(PanelValues, OutliersBeyondTheValuesShownAreMarkedAtTheirEdge)
{
    analysis::Analysis a = twoSegments(0.3, 0.8); // pair 7 (8 March) an outlier at 0.80
    a.pairs[2].difference = 5.3;
    a.pairs[2].outlier = true;
    a.pairs[4].difference = -4.2; // not an outlier: an inlier off the values is simply not in view
    const Span all{day(1), day(10)};
    const struct {
        const char* name;
        Span dates, values;
        std::vector<std::pair<double, bool>> marked; // date, above
    } cases[] = {
        {"fitted to the inliers", all, {0.2, 0.9}, {{day(3), true}}},
        {"zoomed on the lower segment", all, {0.2, 0.4}, {{day(3), true}, {day(8), true}}},
        {"zoomed above everything", all, {6, 7}, {{day(8), false}, {day(3), false}}},
        {"wide enough for the spike", all, {-5, 6}, {}},
        {"dates without the spike", {day(4), day(10)}, {0.2, 0.9}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<EdgeMarker> got = outliersBeyond(a, c.dates, c.values);
        std::vector<std::pair<double, bool>> marked;
        for (const EdgeMarker& m : got)
            marked.emplace_back(m.date, m.above);
        std::sort(marked.begin(), marked.end());
        auto expected = c.marked;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(marked, expected);
    }
}

// The strip's texts, before they are placed, for the dates shown.
using StripTexts = std::vector<std::pair<StripLabel::Kind, QString>>;
StripTexts stripOf(const analysis::Analysis& a, Span shown)
{
    StripTexts out;
    for (const StripLabel& l : stripLabels(a, shown))
        out.emplace_back(l.kind, l.text);
    return out;
}

// Cases of the strip's texts: an analysis, the dates shown, the texts expected.
struct StripCase {
    const char* name;
    analysis::Analysis result;
    Span shown;
    StripTexts labels;
};
void expectStrips(const std::vector<StripCase>& cases)
{
    for (const StripCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stripOf(c.result, c.shown), c.labels);
    }
}

TEST(PanelStrip, StepsAndDriftsOverTheDatesShownOrTheMessage)
{
    using K = StripLabel::Kind;
    analysis::Analysis drifting = twoSegments(0.3, 0.8);
    drifting.segments[1].drifts = true;
    analysis::Analysis flat = twoSegments(0.3, 0.3);
    flat.steps.clear();
    flat.segments.resize(1);
    // With the decimals their uncertainty supports: σ̂ 0.012 mm and five pairs a
    // side date the step to ±0.008 mm; a drift over four days is known to about ±1 mm/year.
    const QString step = QStringLiteral("+0.500 мм, 06.03.2021");
    const QString drift = QStringLiteral("дрейф +0.1 мм/год");
    expectStrips({
        {"a step", twoSegments(0.3, 0.8), {day(1), day(10)}, {{K::Step, step}}},
        {"a step and a drift", drifting, {day(1), day(10)}, {{K::Step, step}, {K::Drift, drift}}},
        {"zoomed before the step", drifting, {day(1), day(5)}, {}},
        {"zoomed after the step", drifting, {day(7), day(9)}, {{K::Drift, drift}}},
        {"nothing found", flat, {day(1), day(10)},
         {{K::Message, QStringLiteral("Ступеней и дрейфа не найдено (пар: 10, шум: 0.01 мм)")}}},
        {"no pairs", analysis::Analysis(), {day(1), day(10)}, {}},
    });
    // A drift label stands in the middle of the segment's part shown.
    const std::vector<StripLabel> zoomed = stripLabels(drifting, {day(7), day(20)});
    ASSERT_EQ(zoomed.size(), 1u);
    EXPECT_DOUBLE_EQ(zoomed[0].date, (day(7) + day(10)) / 2);
}

// Found by the fast approximate search: the strip says so, with steps or without.
TEST(PanelStrip, SaysWhenTheSegmentsWereFoundApproximately)
{
    analysis::Analysis flat = twoSegments(0.3, 0.3);
    flat.steps.clear();
    flat.segments.resize(1);
    const QString approximate = QStringLiteral("участки найдены приближённо (пар: 10)");
    const struct {
        const char* name;
        analysis::Analysis result;
        bool exact;
        bool said;
    } cases[] = {
        {"steps, exact", twoSegments(0.3, 0.8), true, false},
        {"steps, approximate", twoSegments(0.3, 0.8), false, true},
        {"nothing found, approximate", flat, false, true},
        {"nothing found, exact", flat, true, false},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        c.result.exact = c.exact;
        const std::vector<StripLabel> labels = stripLabels(c.result, {day(1), day(10)});
        const bool said = std::any_of(labels.begin(), labels.end(),
                                      [&](const StripLabel& l) { return l.text.contains(approximate); });
        EXPECT_EQ(said, c.said);
    }
}

// The remarks on the whole analysis, those that apply, in one line.
TEST(DifferenceTexts, NotesOnTheWholeAnalysis)
{
    const QString season = QStringLiteral("сезонная составляющая ±0.08 мм");
    const struct {
        const char* name;
        bool season;
        bool exact;
        std::size_t outOfRange;
        double wander; // mm over a year; 0: it does not wander
        QString notes;
    } cases[] = {
        {"none", false, true, 0, 0, QString()},
        {"a season", true, true, 0, 0, season},
        {"approximate", false, false, 0, 0, QStringLiteral("участки найдены приближённо (пар: 10)")},
        {"pairs left out", false, true, 2, 0, QStringLiteral("разность вне допустимого диапазона (пар: 2)")},
        {"both", false, false, 1, 0,
         QStringLiteral("участки найдены приближённо (пар: 10); разность вне допустимого диапазона (пар: 1)")},
        {"all three", true, false, 1, 0,
         season + QStringLiteral("; участки найдены приближённо (пар: 10); разность вне допустимого диапазона (пар: 1)")},
        {"a wander", false, true, 0, 0.126, QStringLiteral("разность блуждает сильнее шума: ±0.13 мм за год")},
        {"a season and a wander", true, false, 0, 0.05,
         season + QStringLiteral("; разность блуждает сильнее шума: ±0.05 мм за год; участки найдены приближённо (пар: 10)")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        analysis::Analysis a = twoSegments(0.3, 0.8);
        a.exact = c.exact;
        a.outOfRange = c.outOfRange;
        a.wanders = c.wander > 0;
        a.wanderPerYear = c.wander;
        a.season.kept = c.season;
        a.season.amplitude = c.season ? 0.08 : 0;
        a.season.phase = std::numbers::pi / 2 - 2 * std::numbers::pi * (36526 + 73.4) / analysis::kDaysPerYear; // largest on 15 March
        EXPECT_EQ(analysisNotesText(a), c.notes);
        // The dialog's line names the season's peak as well.
        EXPECT_EQ(analysisNotesText(a, true).contains(QStringLiteral(", наибольшая около 15.03")), c.season);
    }
}

// A range too short to judge a season is said, whether no season was looked
// for or a step was left out that the season explains as well.
TEST(DifferenceTexts, ARangeTooShortForASeasonIsSaid)
{
    const QString tooShort = QStringLiteral("диапазон короток, чтобы судить о сезонной составляющей");
    const struct {
        const char* name;
        bool seasonTooShort;
        std::size_t stepsLikeSeason;
        bool said;
    } cases[] = {
        {"neither", false, 0, false},
        {"under a third of a year", true, 0, true},
        {"a step like the season left out", false, 1, true},
        {"both", true, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        analysis::Analysis a = twoSegments(0.3, 0.8);
        a.seasonTooShort = c.seasonTooShort;
        a.stepsLikeSeason = c.stepsLikeSeason;
        EXPECT_EQ(analysisNotesText(a), c.said ? tooShort : QString());
    }
}

// A season kept: each segment's line follows it, and the values hold its swing.
TEST(PanelValues, TheFittedLineFollowsTheSeason)
{
    analysis::Analysis a = twoSegments(0.3, 0.8);
    const Span all{day(1), day(10)};
    // Without a season: the ends of the segment's part shown.
    const std::vector<QPointF> straight = fittedLine(a, 1, all, 50);
    ASSERT_EQ(straight.size(), 2u);
    EXPECT_DOUBLE_EQ(straight[0].x(), day(6));
    EXPECT_DOUBLE_EQ(straight[1].x(), day(10));
    EXPECT_DOUBLE_EQ(straight[0].y(), 0.8);
    EXPECT_TRUE(fittedLine(a, 0, {day(6), day(10)}, 50).empty()) << "segment 1 lies before the dates shown";
    EXPECT_TRUE(fittedLine(a, 2, all, 50).empty());

    // A large yearly swing, so that it moves the fit over these few days.
    a.season.kept = true;
    a.season.amplitude = 0.5;
    a.season.phase = 0.3;
    const struct {
        const char* name;
        std::size_t segment;
        Span dates;
        int pieces;
        double from, to;
    } cases[] = {
        {"the whole segment", 1, all, 8, day(6), day(10)},
        {"its part shown", 0, {day(2, 6), day(4)}, 5, day(2, 6), day(4)},
        {"one piece at the least", 1, all, 0, day(6), day(10)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<QPointF> line = fittedLine(a, c.segment, c.dates, c.pieces);
        ASSERT_EQ(line.size(), static_cast<std::size_t>(std::max(1, c.pieces) + 1));
        EXPECT_DOUBLE_EQ(line.front().x(), c.from);
        EXPECT_DOUBLE_EQ(line.back().x(), c.to);
        for (const QPointF& p : line) {
            EXPECT_NEAR(p.y(), *a.fitAt(p.x()), 1e-12);
            EXPECT_NEAR(p.y() - a.segments[c.segment].levelAt(p.x()), a.season.at(p.x()), 1e-12);
        }
    }
    // The values hold the bands about the fit, season included.
    const Span values = differenceValueExtent(a);
    for (std::size_t s = 0; s < 2; ++s)
        for (const QPointF& p : fittedLine(a, s, all, 40)) {
            EXPECT_LE(values.lower, p.y() - 2 * a.sigma + 0.02);
            EXPECT_GE(values.upper, p.y() + 2 * a.sigma - 0.02);
        }
}

// Readings at the end too few to confirm a step: a finding of its own, shown
// before anything else, never hidden by "nothing found".
TEST(PanelStrip, APossibleStepAtTheEnd)
{
    using K = StripLabel::Kind;
    // One flat segment; its last three pairs (8 to 10 March) stand 0.5 mm higher.
    analysis::Analysis a = twoSegments(0.3, 0.3);
    a.steps.clear();
    a.segments.resize(1);
    a.segments[0].lastPair = 9;
    a.segments[0].lastDate = day(10);
    a.segments[0].pairs = 10;
    for (std::size_t i = 7; i < 10; ++i) {
        a.pairs[i].difference += 0.5;
        a.pairs[i].outlier = false;
        a.pairs[i].segment = 0;
    }
    a.outliers = 0;
    EXPECT_TRUE(foundNothing(a));
    analysis::PossibleStep& p = a.possibleStep;
    p.present = true;
    p.size = 0.5;
    p.firstPair = 7;
    p.readings = 3;
    p.intervalFrom = day(7);
    p.intervalTo = day(8);
    p.from = day(7, 18);
    p.to = day(7, 20);
    p.when = day(7, 19);
    EXPECT_FALSE(foundNothing(a)) << "nothing found must not hide a possible step";
    const QString text = QStringLiteral("возможная ступень +0.500 мм, 07.03.2021 – 08.03.2021 (отсчётов: 3 из 5 нужных)");

    analysis::Analysis withStep = a;
    withStep.segments = twoSegments(0.3, 0.8).segments;
    withStep.steps = twoSegments(0.3, 0.8).steps;
    expectStrips({
        {"alone", a, {day(1), day(10)}, {{K::PossibleStep, text}}},
        {"before a step", withStep, {day(1), day(10)},
         {{K::PossibleStep, text}, {K::Step, QStringLiteral("+0.500 мм, 06.03.2021")}}},
        {"zoomed away from it", a, {day(1), day(5)}, {}},
        {"zoomed on its last reading", a, {day(9, 18), day(10, 18)}, {{K::PossibleStep, text}}},
    });
    const std::optional<Span> stretch = possibleStepStretch(a);
    ASSERT_TRUE(stretch.has_value());
    EXPECT_DOUBLE_EQ(stretch->lower, day(7, 19));
    EXPECT_DOUBLE_EQ(stretch->upper, day(10));
    EXPECT_FALSE(possibleStepStretch(twoSegments(0.3, 0.8)).has_value());

    // The segment's fitted line stops at the last pair its fit uses.
    const std::vector<QPointF> line = fittedLine(a, 0, {day(1), day(10)}, 10);
    ASSERT_EQ(line.size(), 2u);
    EXPECT_DOUBLE_EQ(line.back().x(), day(7));

    // The read-out over its pairs says it; over the others not.
    const auto says = [&](double date) {
        const ReadoutContent r = pairReadout(a, date, {day(1), day(10)}, 0.05, Qt::red, Qt::green);
        return std::any_of(r.lines.begin(), r.lines.end(), [&](const ReadoutLine& l) { return l.text == text; });
    };
    EXPECT_TRUE(says(day(8)));
    EXPECT_TRUE(says(day(10)));
    EXPECT_FALSE(says(day(7)));
}

// A boundary where only the drift changes is labelled with its date and new
// drift, not as a step; while that label shows, the segment it starts gets
// no second drift label.
TEST(PanelStrip, ChangesOfDriftAreLabelledAtTheirDate)
{
    using K = StripLabel::Kind;
    // Three segments: a drift change starts the second (6 March), a step the third.
    analysis::Analysis a = twoSegments(0.3, 0.8);
    a.segments.insert(a.segments.begin() + 1, a.segments[0]);
    a.segments[1].firstDate = day(4);
    a.segments[1].drifts = true;
    a.segments[1].driftPerYear = 0.1;
    a.segments[2].drifts = true;
    a.segments[2].driftPerYear = 0.05;
    a.steps[0].segment = 2;
    a.driftChanges.push_back({1, day(4), 0.1, 0});
    // (decimals as their uncertainty supports: segments of a few days, one for a drift)
    const QString change = QStringLiteral("дрейф с 04.03.2021: +0.1 мм/год");
    const QString step = QStringLiteral("+0.500 мм, 06.03.2021");
    expectStrips({
        {"everything", a, {day(1), day(10)},
         {{K::Step, step}, {K::DriftChange, change}, {K::Drift, QStringLiteral("дрейф +0.1 мм/год")}}},
        {"before the change", a, {day(1), day(3)}, {}},
        {"from the change to before the step", a, {day(4), day(5, 23)}, {{K::DriftChange, change}}},
        // The change out of sight: the segment's drift has a label of its own.
        {"inside the changed segment only", a, {day(4, 18), day(5)},
         {{K::Drift, QStringLiteral("дрейф +0.1 мм/год")}}},
    });
    EXPECT_FALSE(foundNothing(a));
}

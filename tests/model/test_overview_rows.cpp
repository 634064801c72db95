/*
 * Checks the figures behind the overview of matched sensor pairs, from a hand-built analysis to
 * the text that is copied out. The tests fill analysis results or matches by hand, pass them
 * through the row-building functions and compare sparkline points, month strips, health marks and
 * findings. Later tests take finished rows further, into the model's cells, the default sort and
 * the tab-separated table. Lines refer to rows by pointer, so the rows have to stay in place while
 * lines or tables are built from them. Screen text and copied text are checked separately because
 * they use different minus signs.
 */
#include "Calendar.h"
#include "FindingText.h"
#include "OverviewModel.h"
#include "OverviewRows.h"
#include "OverviewTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// Dates here are day numbers held as double, so a fraction can carry the time of day and weeks can
// be added as 7.0 * k.
double day(int year, int month, int d)
{
    return static_cast<double>(analysis::daysFromCivil(year, month, d));
}

// The scale has to hold three quarters of the extents and is then rounded up to a step. For {0.3,
// 0.3, 0.4, 25} three of four lie within 0.4, which rounds up to 0.5, and the 25 has no say. For
// {0.6, 0.7, 0.8, 0.9} the third value is 0.8, which gives 1. The result does not go below 0.5,
// even with no rows at all.
TEST(OverviewRows, OneSparklineScaleForEveryRow)
{
    // NaN stands for a row without an extent. It has to be dropped before any ordering, since NaN
    // compares false with everything and would upset a sort.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char *name;
        std::vector<double> extents;
        double halfRange;
    } cases[] = {
        {"no rows", {}, 0.5},
        {"quiet pairs: their noise stays noise", {0.05, 0.1, 0.2}, 0.5},
        {"one pair far off flattens none of the others", {0.3, 0.3, 0.4, 25}, 0.5},
        {"three in four inside, rounded up to 1", {0.6, 0.7, 0.8, 0.9}, 1},
        {"exactly on a step of the scale", {1, 1, 1, 1}, 1},
        {"just above it", {1.01, 1.01, 1.01, 1.01}, 2},
        {"then 5", {3, 3}, 5},
        {"then 20", {12}, 20},
        {"no number takes no part", {nan, 0.7}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Exact comparison works because the result is one of the fixed steps, and those expected
        // here have exact double values.
        EXPECT_EQ(model::sparklineHalfRange(c.extents), c.halfRange);
    }
}

// Two segments 0.5 mm apart, an outlier and a possible step at the end: the
// sparkline is the difference less the current offset, without the outlier.
TEST(OverviewRows, FiguresOfACoordinate)
{
    analysis::Analysis a;
    const double start = day(2024, 1, 1);
    for (int k = 0; k < 40; ++k) {
        const double d = k < 20 ? 0.3 : 0.8;
        // The fields are the date, the manual reading, the automatic reading, their difference,
        // the outlier flag and the index of the segment. Pairs 0 to 19 belong to segment 0 and
        // pairs 20 to 39 to segment 1, which must agree with firstPair and lastPair below.
        a.pairs.push_back({start + 7.0 * k, 5, 5 + d, d, false, k < 20 ? 0 : 1});
    }
    // Left in, this pair would give a sparkline value of 4 - 0.8 = 3.2 and so set the extent. The
    // expected extent of 0.5 therefore proves that it was dropped.
    a.pairs[5].difference = 4;
    a.pairs[5].outlier = true;
    analysis::Segment first, second;
    first.firstPair = 0, first.lastPair = 19, first.median = 0.3, first.firstDate = start;
    second.firstPair = 20, second.lastPair = 39, second.median = 0.8, second.firstDate = start + 140;
    first.intercept = 0.3, second.intercept = 0.8; // flat lines: the current offset is the level
    a.segments = {first, second};
    analysis::Step step;
    step.segment = 1;
    // Day 137 lies between the last pair of the first segment (7 * 19 = 133) and the first pair of
    // the second (140).
    step.when = start + 137;
    step.size = 0.5;
    a.steps = {step};
    a.possibleStep.present = true;
    // Day 270 falls between the last two pairs, at 266 and 273, so this step has a single reading
    // after it.
    a.possibleStep.when = start + 270;
    const double newest = start + 7 * 39;

    const model::OverviewFigures f = model::overviewFigures(a, newest, newest);
    // 40 pairs less the one outlier. The check is an ASSERT because front() and back() below are
    // undefined on an empty vector.
    ASSERT_EQ(f.sparkline.size(), 39u);
    EXPECT_EQ(f.sparkline.front().date, start);
    // The first difference less the current offset: 0.3 - 0.8 = -0.5. The last pair sits on the
    // current level, so its value is 0.
    EXPECT_NEAR(f.sparkline.front().value, -0.5, 1e-12);
    EXPECT_NEAR(f.sparkline.back().value, 0, 1e-12);
    // The extent is a magnitude: the farthest point is at -0.5 and the extent is +0.5.
    EXPECT_NEAR(f.extent, 0.5, 1e-12);
    EXPECT_EQ(f.stepDates, (std::vector<double>{start + 137}));
    EXPECT_EQ(f.possibleStepDate, start + 270);
    EXPECT_EQ(f.health.offset, 0.8);
    EXPECT_EQ(f.health.median, 0.8);
    EXPECT_EQ(f.health.mark, analysis::Mark::Red); // the step of 0.5 mm in the last 12 months
    // The data check leaves the outlier out as well, as the sparkline does.
    EXPECT_EQ(f.check.pairs, 39u);
}

TEST(OverviewRows, MonthsFromTheDamsFirstReadingToItsNewest)
{
    // The range starts at the earliest first reading of the sensors, here that of sensor 2, and
    // ends at the dam's newest reading. A sensor without readings, such as sensor 3, has no dates
    // and takes no part.
    model::DamEnds ends;
    ends.sensors[1] = {1, day(2015, 3, 10), day(2026, 11, 30)};
    ends.sensors[2] = {2, day(1985, 1, 7), day(2024, 5, 1)};
    ends.sensors[3] = {3, std::nullopt, std::nullopt};
    // The fraction puts the reading late on the last day of November. Rounding it up instead of
    // down would move the end of the range into December.
    ends.newest = day(2026, 11, 30) + 0.9;
    const model::MonthRange range = model::damMonths(ends);
    EXPECT_EQ(range.first, analysis::monthIndex(day(1985, 1, 1)));
    EXPECT_EQ(range.last, analysis::monthIndex(day(2026, 11, 1)));
    // Both end months count: 41 whole years from January 1985 give 492 months, and January to
    // November 2026 add 11, so 503.
    EXPECT_EQ(range.count(), (2026 - 1985) * 12 + 11);
    // Without any reading the range is empty, not one month long.
    EXPECT_EQ(model::damMonths(model::DamEnds{}).count(), 0);

    // A strip tells no sensor yet from a month without readings.
    model::OverviewMatch pair;
    pair.firstAutomatic = day(2015, 3, 10);
    pair.lastAutomatic = day(2026, 11, 30);
    // Only March and May 2015 have readings. April lies inside the sensor's life and has none,
    // which is what the strip has to show as a silence.
    pair.automaticMonths = {analysis::monthIndex(day(2015, 3, 1)), analysis::monthIndex(day(2015, 5, 1))};
    const model::OverviewRow row = model::overviewRow(pair, *ends.newest, range);
    // The lambda below indexes without a bounds check, so a strip of another length has to stop
    // the test here.
    ASSERT_EQ(row.automaticMonths.size(), static_cast<std::size_t>(range.count()));
    // Element 0 is the first month of the range, not of the sensor. March 2015 is 30 years and 2
    // months after January 1985, so it is element 362.
    const auto at = [&](int year, int month) {
        return row.automaticMonths[static_cast<std::size_t>(analysis::monthIndex(day(year, month, 1)) - range.first)];
    };
    // February 2015 is before the first automatic reading.
    EXPECT_EQ(at(2015, 2), analysis::Presence::NoSensor);
    EXPECT_EQ(at(2015, 3), analysis::Presence::Readings);
    EXPECT_EQ(at(2015, 4), analysis::Presence::Nothing);
    EXPECT_EQ(at(2015, 5), analysis::Presence::Readings);
    // No manual sensor reading at all: no sensor, all along.
    for (analysis::Presence p : row.manualMonths)
        EXPECT_EQ(p, analysis::Presence::NoSensor);
}

// When several months share a pixel, a month without readings wins, so a gap cannot vanish on a
// narrow strip. With three months on two pixels each pixel covers one and a half months; the
// silent middle month touches both, and both show it. No months or no pixels give an empty strip.
TEST(OverviewRows, StripPixelsKeepASilenceVisible)
{
    using analysis::Presence;
    const Presence o = Presence::NoSensor, r = Presence::Readings, n = Presence::Nothing;
    struct Case {
        const char *name;
        std::vector<Presence> months;
        int pixels;
        std::vector<Presence> shown;
    } cases[] = {
        {"a pixel a month", {o, r, n, r}, 4, {o, r, n, r}},
        {"two pixels a month", {o, r}, 4, {o, o, r, r}},
        {"two months a pixel: a silent one wins", {r, n, r, r}, 2, {n, r}},
        {"readings win over no sensor yet", {o, o, o, r, r, r}, 2, {o, r}},
        {"uneven: three months on two pixels", {r, n, r}, 2, {n, n}},
        {"nothing to draw", {}, 3, {}},
        {"no room", {r}, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(model::stripPixels(c.months, c.pixels), c.shown);
    }
}

} // namespace

// A match whose readings move against each other (r = -0.46 or so): both
// lines amber, the reason in `Причина`, however quiet the difference.
TEST(OverviewRows, AnUnconfirmedMatchIsAmberWithItsReason)
{
    model::OverviewMatch match;
    const double start = day(2025, 1, 1);
    // Both coordinates get the same data, so the two lines of the match must come out alike. The
    // loop goes over pointers so that the match itself is filled.
    for (analysis::Analysis *a : {&match.x, &match.y}) {
        for (int k = 0; k < 50; ++k) {
            // The automatic reading swings against the manual one at half its amplitude, which
            // makes the correlation clearly negative. The k % 3 term adds a small ripple of at
            // most 0.1.
            const double m = 5 + std::sin(k * 0.4), automatic = 5 - 0.5 * std::sin(k * 0.4) + 0.05 * (k % 3);
            a->pairs.push_back({start + 7.0 * k, m, automatic, automatic - m, false, 0});
        }
        analysis::Segment s;
        // The segment is set by hand as flat, with a low spread, so that the disagreement of the
        // readings is what turns the mark amber.
        s.firstPair = 0, s.lastPair = 49, s.median = 0, s.spread = 0.02, s.firstDate = start;
        a->segments = {s};
        a->sigma = 0.05;
    }
    const double newest = start + 7 * 49;
    match.lastAutomatic = newest;
    const model::OverviewRow row = model::overviewRow(match, newest, {});
    EXPECT_FALSE(row.confirmed);
    for (bool y : {false, true}) {
        const analysis::Health &h = row.of(y).health;
        EXPECT_EQ(h.mark, analysis::Mark::Amber);
        // An empty list has to end the test here, since front() is called on it next.
        ASSERT_FALSE(h.findings.empty());
        EXPECT_EQ(h.findings.front().finding, analysis::Finding::Unconfirmed);
        // Only the start of the sentence is compared, so the test holds the sign and the wording
        // but not the digits of r.
        EXPECT_TRUE(model::reasonText(h, model::Signs::Plain).startsWith(QStringLiteral("не подтверждена данными: r = -")))
            << model::reasonText(h).toStdString();
    }
    // The window shows the minus sign U+2212 in `Причина` and `Данные`, as in
    // its number columns; the copy keeps "-" for a spreadsheet.
    model::OverviewModel lines;
    lines.setDam({}, newest);
    lines.putRow(row);
    // One match takes two lines, one for each coordinate.
    ASSERT_EQ(lines.rowCount(), 2);
    const QString minusR = QStringLiteral("r = ") + model::kMinusSign;
    for (int column : {model::ReasonColumn, model::DataColumn}) {
        const QString shown = lines.index(0, column).data(Qt::DisplayRole).toString();
        EXPECT_TRUE(shown.contains(minusR)) << shown.toStdString();
        EXPECT_FALSE(shown.contains(QStringLiteral("r = -"))) << shown.toStdString();
    }
    const QString copied = model::tabSeparated({model::pairsTable({lines.lineAt(0)}, QStringLiteral("Обзор"))});
    // The tab before the words shows that the reason starts its cell, with nothing put in front of
    // it.
    EXPECT_TRUE(copied.contains(QStringLiteral("\tне подтверждена данными: r = -"))) << copied.toStdString();
    EXPECT_TRUE(copied.contains(QStringLiteral("рассеяние разности"))) << copied.toStdString();
    const QString copiedRow = copied.section(u'\n', 1); // the header's "ВЕЛТ − Ручной" is a name
    EXPECT_FALSE(copiedRow.contains(model::kMinusSign)) << copied.toStdString();
}

// Elements (then the sensors) in the order people read numbers.
TEST(OverviewRows, TheDefaultOrderReadsNumbersAsNumbers)
{
    std::vector<model::OverviewRow> rows;
    int id = 0;
    for (const char *element : {"Секция 10", "Секция 2", "Секция 1", "Секция 11", "Секция 19", "Секция 3"}) {
        model::OverviewRow row;
        row.manual = ++id;
        row.automatic = 100 + id;
        row.element = QString::fromUtf8(element);
        row.manualName = QStringLiteral("Отвес");
        rows.push_back(row);
    }
    rows[1].manualName = QStringLiteral("Отвес 10");
    // A copy, not a reference: push_back below may move the vector's elements.
    model::OverviewRow nine = rows[1];
    nine.manual = 50;
    nine.manualName = QStringLiteral("Отвес 9");
    rows.push_back(nine);
    std::vector<model::Line> lines;
    // Each line keeps the address of its row, so rows must not grow from here on.
    for (const model::OverviewRow &row : rows)
        lines.push_back({&row, false});
    std::sort(lines.begin(), lines.end(), model::defaultOrder);
    QStringList order;
    for (const model::Line &line : lines)
        order << line.row->element + " " + line.row->manualName;
    // Compared as plain text, 10, 11 and 19 would come before 2. Within the second element the
    // same rule puts 9 before 10, so names are compared after elements.
    EXPECT_EQ(order.join(", "), QStringLiteral("Секция 1 Отвес, Секция 2 Отвес 9, Секция 2 Отвес 10, Секция 3 Отвес, "
                                               "Секция 10 Отвес, Секция 11 Отвес, Секция 19 Отвес"));
    EXPECT_LT(model::compareNames(QStringLiteral("Секция 9"), QStringLiteral("Секция 10")), 0);
}

// Figures beyond the range of numbers and names that could spill or
// reverse: plain text in every output of the overview, and Копировать keeps
// a spreadsheet from taking a name for a formula.
TEST(OverviewRows, FiguresBeyondTheRangeAndNamesThatCouldSpill)
{
    model::OverviewRow row;
    // A newline and a tab are the row and cell separators of the copied text, so left as they are
    // they would split this one cell.
    row.element = QStringLiteral("Секция\n1\t2");
    row.manualName = QString::fromUtf8("=HYPERLINK(\"x\")");
    // U+202E turns the direction of the text after it and could reverse the neighbouring cells
    // too.
    row.automaticName = QStringLiteral("Отвес \u202Eабв");
    row.x.health.offset = 0.25;
    // Still a finite double, yet it has to be worded like infinity, so a test for infinity alone
    // would not be enough.
    row.x.health.spread = 1.7e308;
    row.x.health.sigma = std::numeric_limits<double>::infinity();
    row.x.health.drift = 0.1234;
    analysis::Step step;
    step.size = -std::numeric_limits<double>::infinity();
    row.x.health.lastStep = step;
    const auto text = [&](int column) { return model::cellText(model::cellOf(row, false, column)); };
    EXPECT_EQ(text(model::SigmaColumn), "вне диапазона чисел");
    EXPECT_EQ(text(model::SpreadColumn), "вне диапазона чисел");
    EXPECT_EQ(text(model::StepSizeColumn), "вне диапазона чисел");
    EXPECT_EQ(text(model::OffsetColumn), "0.25");
    EXPECT_EQ(text(model::DriftColumn), "0.12");
    EXPECT_EQ(text(model::ElementColumn), "Секция 1 2");
    const QString automatic = text(model::AutomaticColumn);
    // U+2068 and U+2069 open and close a directional isolate, which keeps the override inside this
    // cell.
    EXPECT_TRUE(automatic.startsWith(QChar(0x2068)) && automatic.endsWith(QChar(0x2069))) << automatic.toStdString();

    const model::Table table = model::pairsTable({{&row, false}}, QStringLiteral("Обзор"));
    const QString copied = model::tabSeparated({model::forPasting(table)});
    EXPECT_EQ(copied.count(u'\n'), 2); // the header and one row
    EXPECT_TRUE(copied.contains(QStringLiteral("\t'=HYPERLINK"))) << copied.toStdString();
    EXPECT_TRUE(copied.contains(QStringLiteral("\t0.25\t"))) << copied.toStdString(); // numbers stay numbers
    model::Table signs;
    // Text that starts with +, - or @ gets an apostrophe in front. A minus further inside a name
    // does not, and neither does a negative number cell, which has to stay a number.
    signs.rows.push_back({model::TableCell::textCell("+7"), model::TableCell::textCell("-x"),
                          model::TableCell::textCell("@a"), model::TableCell::textCell("Отвес -1"),
                          model::TableCell::numberCell(-1.5, 1)});
    // The table has no columns, so its header is an empty line and the text begins with a newline.
    EXPECT_EQ(model::tabSeparated({model::forPasting(signs)}), "\n'+7\t'-x\t'@a\tОтвес -1\t-1.5\n");
}

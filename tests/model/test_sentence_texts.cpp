// The words of the overview's and the panel's sentences: counts with their
// Russian form, a step with its date in one form, and each sign where it
// belongs (U+2212 on screen, "-" for other programs).

#include "Calendar.h"
#include "CountText.h"
#include "FindingText.h"
#include "NumberText.h"
#include "OverviewTable.h"
#include "SeriesLoader.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// The minus sign for the screen is built from its code, as it is hard to tell from a hyphen in the
// source.
const QString kMinus = QString(QChar(0x2212));

// The last two digits decide first: 11 to 14 take the third form, so 111 and 112 do too. Otherwise
// the last digit decides: 1 takes the first form, 2 to 4 the second and the rest the third, so 21
// is like 1 and 22 like 2. A negative count takes the form of its magnitude.
TEST(CountText, RussianFormsAfterACount)
{
    const QString one = QStringLiteral("пара"), few = QStringLiteral("пары"), many = QStringLiteral("пар");
    struct Case {
        long long count;
        QString form;
    } cases[] = {
        {1, one},   {2, few},    {5, many},   {11, many}, {12, many}, {21, one},
        {22, few},  {25, many},  {111, many}, {0, many},  {4, few},   {14, many},
        {101, one}, {112, many}, {1001, one}, {-1, one},  {-22, few},
        {std::numeric_limits<long long>::min(), many}, // ...808: no overflow
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(model::pluralForm(c.count, one, few, many), c.form);
    }
    // An adjective has one form for both few and many, so the same word is passed twice.
    const QString manual = QStringLiteral("ручной"), manuals = QStringLiteral("ручных");
    EXPECT_EQ(model::countText(1, manual, manuals, manuals), QStringLiteral("1 ручной"));
    EXPECT_EQ(model::countText(2, manual, manuals, manuals), QStringLiteral("2 ручных"));
    EXPECT_EQ(model::countText(21, manual, manuals, manuals), QStringLiteral("21 ручной"));
    // The number gets the screen's minus, and the form follows the 3.
    EXPECT_EQ(model::countText(-3, one, few, many), kMinus + QStringLiteral("3 пары"));
}

TEST(StepWithDate, OneFormOnScreenAndForOtherPrograms)
{
    // Half a day is added to show that the time of day does not reach the text or move the date.
    const double date = static_cast<double>(analysis::daysFromCivil(2026, 3, 12)) + 0.5;
    struct Case {
        // The size is rounded to two decimals before its sign is chosen: -0.001 becomes 0.00 and
        // carries neither plus nor minus. A size too large to print is replaced by words, without
        // the unit, and the date still follows.
        double size;
        model::Signs signs;
        QString text;
    } cases[] = {
        {0.57204, model::Signs::Screen, QStringLiteral("+0.57 мм, 12.03.2026")},
        {-0.57204, model::Signs::Screen, kMinus + QStringLiteral("0.57 мм, 12.03.2026")},
        {-0.57204, model::Signs::Plain, QStringLiteral("-0.57 мм, 12.03.2026")},
        {0.57204, model::Signs::Plain, QStringLiteral("+0.57 мм, 12.03.2026")},
        {-0.001, model::Signs::Screen, QStringLiteral("0.00 мм, 12.03.2026")},
        {std::numeric_limits<double>::max(), model::Signs::Screen, QStringLiteral("вне диапазона чисел, 12.03.2026")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(model::stepWithDateText(c.size, date, c.signs), c.text);
    }
}

TEST(FindingText, TheOverviewsSentencesWithEachSignWhereItBelongs)
{
    const double step = static_cast<double>(analysis::daysFromCivil(2026, 3, 12)) + 0.5;
    const double since = static_cast<double>(analysis::daysFromCivil(2015, 1, 21)) + 0.5;
    analysis::Health h;
    h.silentDays = 34;
    // The optional has to hold a value before its fields are set through the arrow.
    h.possibleStep = analysis::PossibleStep{};
    // These two numbers become the "2 из 5" in the possible step's sentence; the finding itself
    // holds only the size and the date.
    h.possibleStep->readings = 2;
    h.possibleStep->needed = 5;
    using analysis::Finding;
    using analysis::Mark;
    // Each item holds its mark, kind, value, date and a ready-made text, which is empty here, so
    // the sentences are built from the numbers. A finding that shows no date has 0 in its place.
    h.findings = {{Mark::Red, Finding::Step, -0.57204, step, {}},
                  {Mark::Red, Finding::Silent, 34.7, 0, {}},
                  {Mark::Amber, Finding::PossibleStep, 0.4, step, {}},
                  {Mark::Amber, Finding::Drift, -0.25, since, {}},
                  {Mark::Amber, Finding::Noisy, 0.6, 0, {}},
                  {Mark::Amber, Finding::Unconfirmed, -0.46, 0, {}},
                  {Mark::Grey, Finding::FewData, 0, 0, {}}};
    // The sentences stand in the order of the findings and are read by the same index, so both
    // lists must keep the same length. The silence of 34.7 days is shown as 34 whole days, not
    // rounded up to 35.
    const QString screen[] = {
        QStringLiteral("ступень ") + kMinus + QStringLiteral("0.57 мм, 12.03.2026"),
        QStringLiteral("ВЕЛТ молчит 34 сут."),
        QStringLiteral("возможная ступень +0.40 мм, 12.03.2026 (пар: 2 из 5)"),
        QStringLiteral("дрейф ") + kMinus + QStringLiteral("0.25 мм/год с 21.01.2015"),
        QStringLiteral("шум σ̂ 0.60 мм"),
        QStringLiteral("не подтверждена данными: r = ") + kMinus + QStringLiteral("0.46"),
        QStringLiteral("мало данных: 0 из 5 пар за 12 мес."),
    };
    QStringList all;
    for (std::size_t i = 0; i < h.findings.size(); ++i) {
        SCOPED_TRACE(i);
        const QString shown = model::findingText(h, h.findings[i]);
        EXPECT_EQ(shown, screen[i]);
        // replace() changes the string in place, so it works on a copy and the screen form stays
        // intact for the joined list.
        QString plain = screen[i];
        EXPECT_EQ(model::findingText(h, h.findings[i], model::Signs::Plain), plain.replace(kMinus, QStringLiteral("-")));
        all << screen[i];
    }
    // The full text joins the findings in their stored order, while the reason is just the first
    // of them. The order of the list therefore decides what the reader sees as the cause.
    EXPECT_EQ(model::findingsText(h), all.join(QStringLiteral("; ")));
    EXPECT_EQ(model::reasonText(h), screen[0]);
    // Without findings the reason is an empty string, not a phrase saying that all is well.
    EXPECT_EQ(model::reasonText(analysis::Health{}), QString());
}

TEST(FindingText, TheDataChecksOwnNames)
{
    analysis::DataCheck check;
    check.pairs = 780;
    check.correlation = -0.46;
    // Lengths are shown with two decimals: 1.234 becomes 1.23 and 2 becomes 2.00.
    check.spread = 1.234;
    check.range = 2;
    EXPECT_EQ(model::uncheckedDataText(check),
              QStringLiteral("не подтверждена данными: r = ") + kMinus +
                  QStringLiteral("0.46, рассеяние разности 1.23 мм, размах ручного 2.00 мм, пар 780"));
    EXPECT_EQ(model::uncheckedDataText(check, model::Signs::Plain),
              QStringLiteral("не подтверждена данными: r = -0.46, рассеяние разности 1.23 мм, размах ручного 2.00 мм, пар 780"));
    // NaN and infinity are told apart. A correlation that does not exist is shown as a dash, while
    // a spread beyond the range is put in words and loses its unit.
    check.correlation = std::numeric_limits<double>::quiet_NaN();
    check.spread = std::numeric_limits<double>::infinity();
    EXPECT_EQ(model::uncheckedDataText(check),
              QStringLiteral("не подтверждена данными: r = —, рассеяние разности вне диапазона чисел, размах ручного 2.00 мм, пар 780"));
}

TEST(OverviewTable, EachSpreadHasItsOwnName)
{
    // The segment's distance from its line, as the segments dialog names it;
    // `разброс` stays the alignment's distance from the rounded shift.
    EXPECT_EQ(model::columnTitle(model::SpreadColumn), QStringLiteral("Отклонение от линии, мм"));
}

} // namespace

namespace {

TEST(CountText, TheStatusBarsCountsTakeTheirForm)
{
    // After this preposition the noun has two forms, so 2 takes the same form as 0, while 1, 21
    // and 1 000 001 take the singular. Large counts are grouped by thousands.
    struct Case {
        long long rows;
        QString text;
    } cases[] = {
        {0, QStringLiteral("ВЕЛТ: прервано после 0 точек")},
        {1, QStringLiteral("ВЕЛТ: прервано после 1 точки")},
        {2, QStringLiteral("ВЕЛТ: прервано после 2 точек")},
        {21, QStringLiteral("ВЕЛТ: прервано после 21 точки")},
        {523000, QStringLiteral("ВЕЛТ: прервано после 523 000 точек")},
        {1000001, QStringLiteral("ВЕЛТ: прервано после 1 000 001 точки")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(model::interruptedText(true, c.rows), c.text);
    // The flag picks the name of the series, and 11 takes the plural although it ends in 1.
    EXPECT_EQ(model::interruptedText(false, 11), QStringLiteral("Ручной: прервано после 11 точек"));
}

} // namespace

namespace {

// The sentences the analysis writes itself keep "-" for other programs and
// show U+2212 on screen; a hyphen that starts no number stays.
TEST(FindingText, TheAnalysisOwnSentencesTakeTheScreensMinus)
{
    const QString m = kMinus;
    struct Case {
        // A hyphen turns into a minus at the start of the text, after a space or after a bracket,
        // when a digit follows. After a letter or a digit it stays, which keeps names such as О-9
        // and the years 2019-2020 whole, and so does a hyphen on its own.
        QString plain, shown;
    } cases[] = {
        {QStringLiteral("скачок ВЕЛТ -0.50 мм 12.03.2026 10:00"), QStringLiteral("скачок ВЕЛТ ") + m + QStringLiteral("0.50 мм 12.03.2026 10:00")},
        {QStringLiteral("-3 (масштаб -1.020)"), m + QStringLiteral("3 (масштаб ") + m + QStringLiteral("1.020)")},
        {QStringLiteral("ВЕЛТ-1 и О-9, 2019-2020"), QStringLiteral("ВЕЛТ-1 и О-9, 2019-2020")},
        {QStringLiteral("масштаб ВЕЛТ 1.020 ± 0.010"), QStringLiteral("масштаб ВЕЛТ 1.020 ± 0.010")},
        {QStringLiteral("-"), QStringLiteral("-")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(model::screenSigns(c.plain), c.shown) << c.plain.toStdString();

    analysis::Health h;
    analysis::Health::Item jump{analysis::Mark::Amber, analysis::Finding::Jump, -0.5, 0, {}};
    // A finding that brings its own text is shown with that text, not with a sentence built from
    // its value. The screen form only changes the sign, and the plain form gives the text back
    // unchanged.
    jump.text = "скачок ВЕЛТ -0.50 мм 12.03.2026 10:00";
    h.findings = {jump};
    EXPECT_EQ(model::findingText(h, jump), cases[0].shown);
    EXPECT_EQ(model::findingText(h, jump, model::Signs::Plain), cases[0].plain);
}

} // namespace

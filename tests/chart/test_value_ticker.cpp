/*
 * Checks how tick positions and label texts are chosen for a chart's value axis. ValueTicker::plan
 * takes both ends of a range and the axis length in pixels and returns a step, positions and
 * labels, or no value when the input gives no usable axis. A table pins exact results, a sweep
 * tests the spacing and rounding rules over many ranges, and further tests cover the texts of
 * valueLabel, the locale and labels far from zero. ValueAxisTicker is run through QCustomPlot to
 * show that an axis gets the same ticks as a direct call to plan.
 */
#include "AxisTickers.h"
#include "ValueTicker.h"

#include <QLocale>
#include <QStringList>
#include <gtest/gtest.h>
#include <ostream>

#include <cmath>
#include <limits>

using chart::ValueTicker;

namespace {

// Gives the labels the same type as the expected lists, so that the two can be compared directly.
QStringList texts(const chart::ValueTickPlan &plan)
{
    return QStringList(plan.labels.begin(), plan.labels.end());
}

// One row of the table: a range from lo to hi on an axis `pixels` long, with the step and the
// complete list of labels expected, lowest first.
struct ValueCase {
    const char *name;
    double lo;
    double hi;
    double pixels;
    double step;
    QStringList labels;
};
// Cases print as their name, in test output and test names alike.
void PrintTo(const ValueCase &c, std::ostream *os)
{
    *os << c.name;
}

class ValueTickerLabels : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ValueTickerLabels, ChoosesStepAndTexts)
{
    const ValueCase &c = GetParam();
    const auto plan = ValueTicker::plan(c.lo, c.hi, c.pixels);
    // A fatal check, because the lines below read through the optional.
    ASSERT_TRUE(plan.has_value());
    EXPECT_DOUBLE_EQ(plan->step, c.step);
    EXPECT_EQ(texts(*plan), c.labels);
}

// The step is the largest of 1, 2 or 5 x 10^k that keeps labels at most 50 px apart. For 0 to 10
// on 500 px, step 1 gives exactly 50 px, which is still allowed; for 12345 to 67890 on 200 px,
// 10000 gives 36 px and 20000 would give 72. In the narrow range the ends are multiples 617 and
// 628 of 0.0002, so rounding must not lose either of the 12 labels.
INSTANTIATE_TEST_SUITE_P(
    Table, ValueTickerLabels,
    ::testing::Values(
        ValueCase{"WholeMillimetres", 0, 10, 500, 1,
                  {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
        // The empty chart's value range; 0.5 would be 100 px.
        ValueCase{"EmptyChartMinusOneToOne", -1, 1, 400, 0.2,
                  {"-1", "-0.8", "-0.6", "-0.4", "-0.2", "0", "0.2", "0.4", "0.6", "0.8", "1"}},
        // Tenths must read 0.3, not 0.30000000000000004.
        ValueCase{"TenthsAroundZero", -0.37, 0.52, 300, 0.1,
                  {"-0.3", "-0.2", "-0.1", "0", "0.1", "0.2", "0.3", "0.4", "0.5"}},
        ValueCase{"NarrowRangeBothEndsLabelled", 0.1234, 0.1256, 300, 0.0002,
                  {"0.1234", "0.1236", "0.1238", "0.124", "0.1242", "0.1244", "0.1246", "0.1248",
                   "0.125", "0.1252", "0.1254", "0.1256"}},
        ValueCase{"SmallNegativeSteps", -0.003, 0.0015, 450, 0.0005,
                  {"-0.003", "-0.0025", "-0.002", "-0.0015", "-0.001", "-0.0005", "0", "0.0005",
                   "0.001", "0.0015"}},
        ValueCase{"LargeValues", 12345, 67890, 200, 10000,
                  {"20000", "30000", "40000", "50000", "60000"}},
        // Beyond nine digits the general format switches to an exponent.
        ValueCase{"HugeValuesInExponentForm", 0, 4e9, 400, 5e8,
                  {"0", "500000000", "1e+09", "1.5e+09", "2e+09", "2.5e+09", "3e+09", "3.5e+09",
                   "4e+09"}}),
    [](const ::testing::TestParamInfo<ValueCase> &info) { return std::string(info.param.name); });

TEST(ValueTicker, NothingWithoutUsableRange)
{
    // Comparisons with NaN are false, so a plain test for hi <= lo does not catch it.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char *what;
        double lo, hi, pixels;
    };
    // The span from -1e308 to 1.7e308 would be 2.7e308, which overflows to infinity although both
    // ends are finite. On 1e7 px, labels at most 50 px apart would number at least 200000, so plan
    // declines rather than build them.
    const Case cases[] = {
        {"empty range", 1, 1, 400},        {"reversed range", 2, 1, 400},
        {"no pixels", 0, 1, 0},            {"negative length", 0, 1, -10},
        {"not a number", nan, 1, 400},     {"infinite end", 0, inf, 400},
        {"span beyond double", -1e308, 1.7e308, 400},
        {"labels by the hundred thousand", 0, 1, 1e7},
    };
    for (const Case &c : cases)
        EXPECT_FALSE(ValueTicker::plan(c.lo, c.hi, c.pixels).has_value()) << c.what;
}

// Over many ranges and lengths: labels 10 to 50 px apart at 0.2/0.5/1 x 10^k, the
// largest such step, inside the range, texts that read back as their positions, and
// zero always printed "0".
TEST(ValueTicker, SweepOverRangesAndLengths)
{
    // Spans grow by 1.7 from 1e-6 to just under 1e6, 53 of them, so with five starts and five
    // lengths 1325 plans are checked. A start of 1234.5 with the smallest spans also needs labels
    // of more than nine digits.
    const double starts[] = {-7.3, -0.0123, 0, 3.14159, 1234.5};
    const double lengths[] = {37, 100, 317, 600, 1999};
    for (double lo : starts)
        for (double span = 1e-6; span < 1e6; span *= 1.7)
            for (double length : lengths) {
                SCOPED_TRACE(testing::Message() << "lo " << lo << " span " << span << " length "
                                                << length);
                const double hi = lo + span;
                const auto plan = ValueTicker::plan(lo, hi, length);
                ASSERT_TRUE(plan.has_value());
                const double pixelsPerUnit = length / span;
                const double spacing = plan->step * pixelsPerUnit;
                EXPECT_GE(spacing, 10 - 1e-6);
                EXPECT_LE(spacing, 50 + 1e-6);
                // The small addition guards against a logarithm that lands just below a whole
                // number: for a step of 0.001, a result slightly under -3 would floor to -4 and
                // make the mantissa 10 instead of 1.
                const double exponent = std::floor(std::log10(plan->step) + 1e-9);
                const double mantissa = plan->step / std::pow(10.0, exponent);
                EXPECT_TRUE(std::abs(mantissa - 1) < 1e-9 || std::abs(mantissa - 2) < 1e-9 ||
                            std::abs(mantissa - 5) < 1e-9)
                    << plan->step;
                // The next larger nice step would put labels too far apart.
                const double larger = plan->step * (std::abs(mantissa - 2) < 1e-9 ? 2.5 : 2);
                // From 1 to 2 and from 5 to 10 the factor is 2, from 2 to 5 it is 2.5. A spacing
                // that passes 50 px when multiplied by at most 2.5 is itself above 20 px.
                EXPECT_GT(larger * pixelsPerUnit, 50);

                // Positions and labels are parallel lists; the loop below uses one index for both.
                ASSERT_EQ(plan->positions.size(), plan->labels.size());
                // A step of at most 50 px always has a multiple on an axis that long.
                if (length >= 50) {
                    EXPECT_GE(plan->positions.size(), 1);
                }
                for (int i = 0; i < plan->positions.size(); ++i) {
                    const double position = plan->positions[i];
                    EXPECT_GE(position, lo);
                    EXPECT_LE(position, hi);
                    if (i > 0) {
                        EXPECT_GT(position, plan->positions[i - 1]);
                    }
                    bool ok = false;
                    const double read = plan->labels[i].toDouble(&ok);
                    EXPECT_TRUE(ok) << plan->labels[i].toStdString();
                    // Nine significant digits round by at most 5e-9 of the value, which the second
                    // term covers; the first takes over near zero, where a relative bound would
                    // shrink to nothing.
                    EXPECT_NEAR(read, position,
                                std::max(plan->step * 1e-6, std::abs(position) * 1e-8))
                        << plan->labels[i].toStdString();
                }
                if (lo <= 0 && hi >= 0) {
                    // Zero is a multiple of any step, so it must have a tick here. The exact text
                    // is looked for because a position computed with rounding could otherwise
                    // print as a tiny number, or negative zero as "-0".
                    EXPECT_TRUE(plan->labels.contains(QStringLiteral("0")));
                    EXPECT_FALSE(plan->labels.contains(QStringLiteral("-0")));
                }
            }
}

TEST(ValueTicker, LabelFormat)
{
    // Nine significant digits turn 0.30000000000000004 into 0.3. Ten digits before the point bring
    // the exponent form, nine do not, and at the small end the change comes between 0.00012 and
    // 0.000012.
    const std::pair<double, const char *> cases[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {0.1 + 0.2, "0.3"},
        {-2.5, "-2.5"},
        {1234567891.0, "1.23456789e+09"},
        {123456789.0, "123456789"},
        {0.00012, "0.00012"},
        {0.000012, "1.2e-05"},
    };
    for (const auto &[value, text] : cases)
        EXPECT_EQ(chart::valueLabel(value), QString::fromLatin1(text)) << value;
}

TEST(ValueTicker, DecimalPointIgnoresLocale)
{
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const auto plan = ValueTicker::plan(0, 1, 100);
    // Restored before the first assertion, since a failing ASSERT leaves the test and would pass
    // the German default, with its decimal comma, on to later tests.
    QLocale::setDefault(previous);
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(texts(*plan), (QStringList{"0", "0.5", "1"}));
}

TEST(ValueAxisTicker, FillsAxisFromItsHeight)
{
    QCustomPlot plot;
    plot.setViewport(QRect(0, 0, 800, 400));
    plot.yAxis->setTicker(QSharedPointer<chart::ValueAxisTicker>::create(plot.yAxis));
    plot.yAxis->setRange(-1, 1);
    plot.replot();
    // QCustomPlot prepares the ticks before the layout sizes the axis rect, so the first replot
    // may still use an old height; the second works with the settled one.
    plot.replot();

    const double height = plot.axisRect()->height();
    ASSERT_GT(height, 0);
    const auto plan = ValueTicker::plan(-1, 1, height);
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(plot.yAxis->tickVector(), plan->positions);
    EXPECT_EQ(plot.yAxis->tickVectorLabels(), plan->labels);
    EXPECT_TRUE(plot.yAxis->tickVectorLabels().contains(QStringLiteral("0")));
}

TEST(ValueAxisTicker, EmptyRangeGivesNoTicks)
{
    QCustomPlot plot;
    chart::ValueAxisTicker ticker(plot.yAxis);
    // The three lists start filled, so the test shows that stale ticks and labels are cleared and
    // not merely left without additions.
    QVector<double> ticks{1, 2};
    QVector<double> subTicks{1.5};
    QVector<QString> labels{"1", "2"};
    ticker.generate(QCPRange(3, 3), QLocale::c(), 'g', 6, ticks, &subTicks, &labels);
    EXPECT_TRUE(ticks.isEmpty());
    EXPECT_TRUE(subTicks.isEmpty());
    EXPECT_TRUE(labels.isEmpty());
}

} // namespace

// Far from zero nine digits cannot tell neighbouring labels apart (after a
// shift of 2147483647 tenths all labels read 214748365): each label differs
// from its neighbours and reads its own value back.
TEST(ValueTicker, LabelsFarFromZeroStillDiffer)
{
    // In the first case 2.2 units on 400 px give a step of 0.2, about 36 px, so labels differ in
    // their tenth digit. The sixteen-digit case has a step of 1 at 37.5 px, and the huge one a
    // step of 1e189, which shows in the twelfth digit of the mantissa.
    const struct {
        const char *name;
        double lo;
        double hi;
        double pixels;
    } cases[] = {
        {"largest shift in tenths", 214748364.1, 214748366.3, 400},
        {"largest shift in hundredths", 21474836.2, 21474836.9, 400},
        {"largest negative shift in tenths", -214748366.3, -214748364.1, 250},
        {"sixteen digits", 4.5e15, 4.5e15 + 8, 300},
        {"huge, exponent form", 1.0e200, 1.0e200 * (1 + 1e-10), 400},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto plan = ValueTicker::plan(c.lo, c.hi, c.pixels);
        ASSERT_TRUE(plan.has_value());
        ASSERT_GE(plan->labels.size(), 3);
        for (int i = 0; i < plan->labels.size(); ++i) {
            const QString &label = plan->labels[i];
            if (i > 0) {
                EXPECT_NE(label, plan->labels[i - 1]);
            }
            bool ok = false;
            const double read = label.toDouble(&ok);
            ASSERT_TRUE(ok) << label.toStdString();
            // Within a quarter of a step, a label lies nearer to its own tick than to either
            // neighbour, so it cannot be read as the wrong one.
            EXPECT_NEAR(read, plan->positions[i], plan->step / 4) << label.toStdString();
        }
    }
    // Near zero the labels keep their nine digits.
    EXPECT_EQ(texts(*ValueTicker::plan(0, 10, 500))[3], QStringLiteral("3"));
}

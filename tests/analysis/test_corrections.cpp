/*
 * Checks how the differences of a segment become one correction, from which day to which it holds,
 * and how it is added to a reading. Hand-made segments go through segmentCorrections, and
 * correctionAt then looks a date up in the result. A correction has the opposite sign to the
 * difference (automatic - manual): a sensor reading 0.3 mm too high gets -0.3. The helper fills in
 * no steps, so a test that needs a dated boundary adds the step itself.
 */
#include "Corrections.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace analysis;

namespace {
// Segments of pairs one day apart starting at day 100: `levels` gives each
// segment's differences (automatic - manual), one vector of values a segment.
Analysis segmentsOf(const std::vector<std::vector<double>>& levels)
{
    Analysis a;
    double date = 100;
    for (std::size_t k = 0; k < levels.size(); ++k) {
        Segment s;
        s.firstPair = a.pairs.size();
        for (double d : levels[k]) {
            Pair p;
            p.date = date;
            // Five pairs from day 100 end on day 104 and leave the date at 105; the 9 added after
            // the loop puts the next segment at 114.
            date += 1;
            p.manual = 5;
            p.automatic = 5 + d;
            p.difference = d;
            p.segment = static_cast<int>(k);
            a.pairs.push_back(p);
        }
        // The index of the last pair is inclusive, so each segment needs at least one value: an
        // empty one would put lastPair before firstPair.
        s.lastPair = a.pairs.size() - 1;
        s.firstDate = a.pairs[s.firstPair].date;
        s.lastDate = a.pairs[s.lastPair].date;
        s.pairs = levels[k].size();
        a.segments.push_back(s);
        date += 9; // a gap of ten days between segments
    }
    return a;
}
} // namespace

TEST(SegmentCorrections, EachSegmentsMedianInWholeStepsHalvesAwayFromZero)
{
    struct Case {
        const char* what;
        std::vector<std::vector<double>> levels;
        double step;
        // The expected whole steps, sign included: a median of 0.57 at a step of 0.1 is 5.7 steps,
        // hence -6, and at 0.01 it is -57. In binary 0.3 / 0.1 falls just below 3, so cutting off
        // the fraction would give 2.
        std::vector<int> counts;
    } cases[] = {
        {"one segment", {{0.31, 0.29, 0.30, 0.33, 0.28}}, 0.1, {-3}},
        {"a step of +0.57 between two", {{0.0, 0.01, -0.01, 0.02, 0.0}, {0.57, 0.56, 0.58, 0.57, 0.59}}, 0.1, {0, -6}},
        {"hundredths", {{0.0, 0.01, -0.01, 0.02, 0.0}, {0.57, 0.56, 0.58, 0.57, 0.59}}, 0.01, {0, -57}},
        {"an outlier does not move the median", {{-1.2, -1.2, 9.0, -1.2, -1.21}}, 0.1, {12}},
        {"half a step rounds away from zero", {{0.05, 0.05, 0.05}, {-0.05, -0.05, -0.05}}, 0.1, {-1, 1}},
        {"0.3 mm is 3 steps, not 2", {{-0.3, -0.3, -0.3}}, 0.1, {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Correction> out = segmentCorrections(segmentsOf(c.levels), c.step);
        ASSERT_EQ(out.size(), c.counts.size());
        for (std::size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i].segment, i);
            EXPECT_EQ(out[i].count, c.counts[i]);
            EXPECT_DOUBLE_EQ(out[i].offsetMm, c.counts[i] * c.step);
            EXPECT_EQ(out[i].pairs, c.levels[i].size());
        }
    }
}

TEST(SegmentCorrections, DatesRunFromTheStepOrHalfWayToTheNextSegment)
{
    Analysis a = segmentsOf({{0, 0, 0, 0, 0}, {0.5, 0.5, 0.5, 0.5, 0.5}, {1, 1, 1, 1, 1}});
    // Segments: days 100-104, 114-118, 128-132. A step dated day 110 starts the second.
    Step step;
    // The index of the segment after the step. Day 110 is deliberately not 109, half way from 104
    // to 114, so the two rules for a boundary give different answers here.
    step.segment = 1;
    step.when = 110;
    a.steps.push_back(step);
    const std::vector<Correction> out = segmentCorrections(a, 0.1);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].from, 100);
    EXPECT_EQ(out[0].to, 110);
    EXPECT_EQ(out[1].from, 110);
    EXPECT_EQ(out[1].to, 123); // no step: half way from 118 to 128
    EXPECT_EQ(out[2].from, 123);
    EXPECT_EQ(out[2].to, 132);

    struct Case {
        double date;
        double mm;
    } readings[] = {
        {50, 0.0},       // before the first segment: the first's
        {104, 0.0},      {109.99, 0.0}, {110, -0.5}, // the step's date belongs to the later segment
        {122.9, -0.5},   {123, -1.0},   {500, -1.0}, // after the last: the last's
    };
    for (const Case& r : readings) {
        SCOPED_TRACE(r.date);
        const std::optional<double> c = correctionAt(out, r.date);
        ASSERT_TRUE(c.has_value());
        EXPECT_NEAR(*c, r.mm, 1e-12);
    }
}

TEST(SegmentCorrections, TheCorrectedValueIsTheSumOfTheDecimals)
{
    struct Case {
        double value, correction, sum;
    } cases[] = {
        {1.23, -0.3, 0.93}, {0.1, 0.2, 0.3}, {-5.00001, 0.57, -4.43001}, {12.345, 0, 12.345}, {1e300, 0.1, 1e300},
    };
    for (const Case& c : cases)
        EXPECT_EQ(correctedValue(c.value, c.correction), c.sum) << c.value << " " << c.correction;
    EXPECT_NE(1.23 + -0.3, 0.93) << "the plain sum carries binary noise";
    // Compared exactly: -3 * 0.1 in binary is -0.30000000000000004, so the bare product would fail
    // here, though it passes the looser EXPECT_DOUBLE_EQ above.
    EXPECT_EQ(segmentCorrections(segmentsOf({{0.3, 0.3, 0.3}}), 0.1).front().offsetMm, -0.3);
}

TEST(SegmentCorrections, NothingWithoutSegmentsOrAStep)
{
    EXPECT_TRUE(segmentCorrections(Analysis{}, 0.1).empty());
    EXPECT_FALSE(correctionAt({}, 100).has_value());
    const Analysis a = segmentsOf({{0.3, 0.3, 0.3}});
    // NAN and INFINITY are floats; without the casts the list would mix types and not compile.
    for (double step : {0.0, -0.1, double(NAN), double(INFINITY)})
        EXPECT_TRUE(segmentCorrections(a, step).empty()) << step;
    // A pair beyond the range of numbers takes no part in the median.
    Analysis b = segmentsOf({{0.3, 0.3, 0.3}});
    // The segment still holds three pairs, but only the two finite ones are counted and give the
    // median of 0.3.
    b.pairs[0].difference = INFINITY;
    const auto out = segmentCorrections(b, 0.1);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].pairs, 2u);
    EXPECT_EQ(out[0].count, -3);
}

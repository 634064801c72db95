// The decimals a figure of the analysis can carry, from its uncertainty.

#include "Precision.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace analysis;

namespace {

TEST(Precision, DecimalsFollowTheUncertaintysFirstDigit)
{
    const struct {
        double uncertainty;
        int decimals;
    } cases[] = {
        {0.3, 1},    {0.2, 1},   {0.15, 2},  {0.1, 2},   {0.099, 2}, {0.05, 2}, {0.02, 2},
        {0.012, 3},  {0.005, 3}, {0.0004, 3}, // no more than 3
        {2.5, 1},    {40, 1},    // no fewer than 1
        {0, 3},      {-1, 3},    {std::numeric_limits<double>::infinity(), 3},
        {std::numeric_limits<double>::quiet_NaN(), 3},
    };
    for (const auto &c : cases)
        EXPECT_EQ(decimalsFor(c.uncertainty), c.decimals) << c.uncertainty;
    EXPECT_EQ(decimalsFor(0.0004, 0, 5), 4);
    EXPECT_EQ(decimalsFor(40, 0, 5), 0);
}

Analysis twoSegments(std::size_t before, std::size_t after, double sigma)
{
    Analysis a;
    a.sigma = sigma;
    Segment s1, s2;
    s1.pairs = before + 2;
    s1.outliers = 2; // left out of the count
    s1.firstDate = 0;
    s1.lastDate = 2 * kDaysPerYear;
    s2.pairs = after;
    s2.firstDate = s1.lastDate + 30;
    s2.lastDate = s2.firstDate + kDaysPerYear;
    a.segments = {s1, s2};
    Step step;
    step.segment = 1;
    a.steps = {step};
    return a;
}

TEST(Precision, UncertaintiesOfStepsSpreadsAndDrifts)
{
    const Analysis a = twoSegments(100, 4, 0.04);
    EXPECT_NEAR(stepUncertainty(a, a.steps[0]), 0.04 * std::sqrt(1.0 / 100 + 1.0 / 4), 1e-12);
    EXPECT_EQ(stepDecimals(a, a.steps[0]), 2);  // ±0.0204
    EXPECT_NEAR(spreadUncertainty(a, a.segments[0]), 0.004, 1e-12);
    EXPECT_EQ(spreadDecimals(a, a.segments[0]), 3);
    EXPECT_NEAR(driftUncertainty(a, a.segments[0]), 0.04 * std::sqrt(12.0 / 100) / 2, 1e-12);
    EXPECT_EQ(driftDecimals(a, a.segments[1]), 2); // 4 pairs over a year: ±0.069 mm/year
    // Many pairs on both sides: more decimals.
    const Analysis many = twoSegments(400, 400, 0.03);
    EXPECT_EQ(stepDecimals(many, many.steps[0]), 3);
    // A step without segments around it, or a segment of no length: the most decimals.
    Step lone;
    lone.segment = 5;
    EXPECT_EQ(stepDecimals(a, lone), kMostDecimals);
    Analysis flat = a;
    flat.segments[1].lastDate = flat.segments[1].firstDate;
    EXPECT_FALSE(std::isfinite(driftUncertainty(flat, flat.segments[1])));
    // The possible step: over its readings and the last segment.
    Analysis possible = a;
    possible.possibleStep.present = true;
    possible.possibleStep.readings = 2;
    EXPECT_NEAR(possibleStepUncertainty(possible), 0.04 * std::sqrt(0.5 + 0.25), 1e-12);
    EXPECT_EQ(possibleStepDecimals(possible), 2);
}

} // namespace

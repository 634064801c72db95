// The small chart of a report page: the automatic values drawn as the
// analysis took them, or with the segments' corrections, when it is given them.

#include "OutputTestSupport.h"
#include "PairChartPicture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace output {
namespace {

using namespace output::testing;

// Forty monthly pairs of a moving dam; the automatic sensor reads 0.3 mm
// above the manual one, 0.9 mm above from the twenty-first on.
analysis::Analysis steppedPairs()
{
    std::vector<analysis::Pair> pairs;
    for (int i = 0; i < 40; ++i) {
        analysis::Pair p;
        p.date = 45000 + 30.4 * i;
        p.manual = std::round(10 * (2.0 + std::sin(i / 3.0))) / 10;
        p.automatic = p.manual + (i < 20 ? 0.3 : 0.9);
        p.difference = p.automatic - p.manual;
        pairs.push_back(p);
    }
    return analysis::analysePairs(pairs);
}

TEST(PairChartPicture, WithTheCorrectionsTheAutomaticValuesLieOnTheManualOnes)
{
    const analysis::Analysis a = steppedPairs();
    ASSERT_EQ(a.steps.size(), 1u);
    const std::vector<analysis::Correction> corrections = analysis::segmentCorrections(a, 0.1);
    ASSERT_EQ(corrections.size(), 2u);
    EXPECT_DOUBLE_EQ(corrections[0].offsetMm, -0.3);
    EXPECT_DOUBLE_EQ(corrections[1].offsetMm, -0.9);

    const QSize size(1200, 330);
    const QImage plain = pairChartPicture(a, size);
    const QImage aligned = pairChartPicture(a, size, corrections);
    ASSERT_EQ(plain.size(), size);
    ASSERT_EQ(aligned.size(), size);
    // The values' plot, the upper half: the manual dots (red) beside the
    // automatic ones (green) as stored, covered by them when corrected.
    const QRect values(0, 0, size.width(), size.height() / 2);
    const int manualPlain = countPixels(plain, values, isRedish);
    const int manualAligned = countPixels(aligned, values, isRedish);
    EXPECT_GT(countPixels(plain, values, isGreenish), 100);
    EXPECT_GT(countPixels(aligned, values, isGreenish), 100);
    EXPECT_GT(manualPlain, 200);
    EXPECT_LT(manualAligned, manualPlain / 10) << manualAligned << " of " << manualPlain;
    // The differences' plot below is the same: only the values are corrected.
    const QRect differences(0, size.height() * 3 / 5, size.width(), size.height() * 2 / 5);
    EXPECT_EQ(countPixels(plain, differences, isRedish), countPixels(aligned, differences, isRedish));
    // No corrections: the picture as the analysis took the values.
    EXPECT_EQ(pairChartPicture(a, size, {}), plain);
}

} // namespace
} // namespace output

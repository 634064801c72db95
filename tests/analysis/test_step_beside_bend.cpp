// A step beside the start of a drift: the line that bends at one place and
// jumps at the boundary, and the analysis of series whose drift starts a
// little before or after a step.

#include "Analysis.h"
#include "Fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace analysis;

namespace {

constexpr double kStart = 43831; // 1 January 2020

// Weekly values over `years`: flat until `bendYears`, then `slope` mm/year,
// and a jump of `jump` from `jumpYears`.
struct Shape {
    double years, bendYears, slope, jumpYears, jump;
};

void valuesOf(const Shape &s, std::vector<double> &t, std::vector<double> &y)
{
    t.clear(), y.clear();
    for (int k = 0; k < static_cast<int>(s.years * 52); ++k) {
        const double date = kStart + 7.0 * k, years = 7.0 * k / kDaysPerYear;
        t.push_back(date);
        y.push_back(std::max(0.0, years - s.bendYears) * s.slope + (years >= s.jumpYears ? s.jump : 0.0));
    }
}

std::size_t indexAt(const std::vector<double> &t, double years)
{
    return static_cast<std::size_t>(std::lower_bound(t.begin(), t.end(), kStart + years * kDaysPerYear) - t.begin());
}

} // namespace

TEST(StepBesideBend, TheCostOfABendAndAJump)
{
    struct Case {
        std::string name;
        Shape shape;
        double cutYears;
        bool fits;         // the bend and the jump at the cut take in every value
        bool twoLinesBend; // a line that only bends fits as well (twoLines' bent near 0)
    };
    const Case cases[] = {
        {"a drift from 3 years, a jump at 5: one bend and the jump", {8, 3, 0.1, 5, 0.15}, 5, true, false},
        {"the jump 1 year before the drift starts", {8, 5, 0.1, 4, -0.15}, 4, true, false},
        {"a bend alone: the jump at the cut is none", {8, 3, 0.1, 99, 0}, 5, true, true},
        {"a jump alone: the bend changes no slope", {8, 99, 0, 4, 0.15}, 4, true, false},
        // The cut at the bend, the jump elsewhere: a jump at the cut cannot take it in.
        {"the cut at the bend, the jump 2 years later", {8, 3, 0.1, 5, 0.15}, 3, false, false},
    };
    for (const Case &c : cases) {
        std::vector<double> t, y;
        valuesOf(c.shape, t, y);
        const std::size_t cut = indexAt(t, c.cutYears);
        const double both = detail::bentWithStep(t, y, 0, cut, t.size(), kMinSegmentPairs, kSlopeMinDays);
        const detail::TwoLines two = detail::twoLines(t, y, 0, cut, t.size(), kMinSegmentPairs);
        ASSERT_TRUE(std::isfinite(both)) << c.name;
        if (c.fits)
            EXPECT_LT(both, 1e-4) << c.name;
        else
            EXPECT_GT(both, 0.05) << c.name; // at 0.15 mm over about 150 values
        if (c.twoLinesBend)
            EXPECT_LT(two.bent, 1e-4) << c.name;
        else
            EXPECT_GT(two.bent, 0.05) << c.name;
    }
}

TEST(StepBesideBend, NoPlaceForABend)
{
    std::vector<double> t, y;
    valuesOf({3, 1, 0.1, 2, 0.15}, t, y);
    const std::size_t cut = indexAt(t, 2), n = t.size();
    const double inf = std::numeric_limits<double>::infinity();
    // Every bend within two years of the cut is too near it.
    EXPECT_EQ(detail::bentWithStep(t, y, 0, cut, n, kMinSegmentPairs, 2 * kDaysPerYear), inf);
    // The cut too near an end, or too few values for two parts.
    EXPECT_EQ(detail::bentWithStep(t, y, 0, 2, n, kMinSegmentPairs, kSlopeMinDays), inf);
    EXPECT_EQ(detail::bentWithStep(t, y, 0, n - 2, n, kMinSegmentPairs, kSlopeMinDays), inf);
    EXPECT_EQ(detail::bentWithStep(t, y, 0, 5, 9, kMinSegmentPairs, kSlopeMinDays), inf);
    // Half a year each side of the bend: no bend in the first or last half year.
    std::vector<double> shortT(t.begin(), t.begin() + 40), shortY(y.begin(), y.begin() + 40);
    EXPECT_EQ(detail::bentWithStep(shortT, shortY, 0, 20, 40, kMinSegmentPairs, kSlopeMinDays), inf);
}

namespace {

// Weekly pairs over 12 years, noise 0.07 mm, flat for 6 years then a drift of
// `driftPerYear`, a step of `step` mm `offsetYears` from the drift's start.
std::vector<Pair> driftPairs(unsigned seed, double driftPerYear, double step, double offsetYears)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0, 0.07);
    std::vector<Pair> pairs;
    for (int k = 0; k < 12 * 52; ++k) {
        const double years = 7.0 * k / kDaysPerYear;
        Pair p;
        p.date = kStart + 7.0 * k;
        p.manual = 0;
        p.difference = std::max(0.0, years - 6) * driftPerYear + (years >= 6 + offsetYears ? step : 0) + noise(random);
        p.automatic = p.difference;
        pairs.push_back(p);
    }
    return pairs;
}

std::size_t firstAfter(const std::vector<Pair> &pairs, double years)
{
    std::size_t k = 0;
    while (k < pairs.size() && pairs[k].date < kStart + years * kDaysPerYear)
        ++k;
    return k;
}

} // namespace

TEST(StepBesideBend, AStepNearTheDriftsStartIsFound)
{
    // A 0.15 mm step a year before or after a 0.1 mm/year drift starts: the
    // search may take the two for one boundary, which must still be a step
    // of the right sign at the step, and bring few steps elsewhere.
    struct Case {
        double drift, step, offset;
    };
    const Case cases[] = {{0.1, 0.15, -1.0}, {-0.1, 0.15, 1.0}, {0.1, -0.15, 1.2}, {-0.1, -0.15, -1.2}};
    int found = 0, others = 0, series = 0;
    for (const Case &c : cases) {
        for (unsigned seed = 1; seed <= 20; ++seed) {
            const std::vector<Pair> pairs = driftPairs(seed * 7 + 3, c.drift, c.step, c.offset);
            const Analysis a = analysePairs(pairs, {Model::StepsAndDrift, Sensitivity::Normal, {}});
            const std::size_t at = firstAfter(pairs, 6 + c.offset);
            bool near = false;
            for (const Step &s : a.steps) {
                const std::size_t first = a.segments[s.segment].firstPair;
                const bool here = (first > at ? first - at : at - first) <= 4;
                near = near || (here && s.size * c.step > 0);
                others += !here;
            }
            found += near;
            ++series;
        }
    }
    // 65 of 80 found, 11 steps elsewhere (without a step beside a bend: 55 and 10).
    EXPECT_GE(found, 62);
    EXPECT_LE(others, 14);
}

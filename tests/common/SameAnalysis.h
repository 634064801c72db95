/*
 * Compares two analysis results field by field with gtest: pairs, overall figures, segments,
 * steps, then the possible step. List lengths are asserted before their elements are compared,
 * while the figures are only expected, so one run reports each compared figure that differs until
 * a length mismatch ends it.
 */
#pragma once

// Two analyses of the same readings made along different paths (the pairs
// first and the dating after, a part of the automatic readings fetched, the
// overview's statements) must agree figure for figure.

#include "Analysis.h"

#include <gtest/gtest.h>

namespace testing {

// Has to return void, because a failing ASSERT leaves the function with a bare return; the calling
// test carries on after it.
inline void expectSameAnalysis(const analysis::Analysis &a, const analysis::Analysis &b)
{
    // The loop indexes b by a's length, so with 40 pairs against 39 it would read past b's end;
    // the assertion stops first.
    ASSERT_EQ(a.pairs.size(), b.pairs.size());
    for (std::size_t k = 0; k < a.pairs.size(); ++k) {
        EXPECT_EQ(a.pairs[k].date, b.pairs[k].date);
        EXPECT_EQ(a.pairs[k].difference, b.pairs[k].difference);
        EXPECT_EQ(a.pairs[k].outlier, b.pairs[k].outlier);
        EXPECT_EQ(a.pairs[k].segment, b.pairs[k].segment);
    }
    // EXPECT_EQ compares with ==, without a tolerance, so a floating-point difference in the last
    // bit already fails.
    EXPECT_EQ(a.sigma, b.sigma);
    EXPECT_EQ(a.season.amplitude, b.season.amplitude);
    EXPECT_EQ(a.season.harmonic, b.season.harmonic);
    EXPECT_EQ(a.season.change, b.season.change);
    EXPECT_EQ(a.stepsLikeSeason, b.stepsLikeSeason);
    ASSERT_EQ(a.segments.size(), b.segments.size());
    for (std::size_t k = 0; k < a.segments.size(); ++k) {
        EXPECT_EQ(a.segments[k].firstPair, b.segments[k].firstPair);
        EXPECT_EQ(a.segments[k].intercept, b.segments[k].intercept);
        EXPECT_EQ(a.segments[k].slope, b.segments[k].slope);
        EXPECT_EQ(a.segments[k].median, b.segments[k].median);
        EXPECT_EQ(a.segments[k].driftPerYear, b.segments[k].driftPerYear);
    }
    ASSERT_EQ(a.steps.size(), b.steps.size());
    for (std::size_t k = 0; k < a.steps.size(); ++k) {
        EXPECT_EQ(a.steps[k].segment, b.steps[k].segment);
        EXPECT_EQ(a.steps[k].when, b.steps[k].when);
        EXPECT_EQ(a.steps[k].from, b.steps[k].from);
        EXPECT_EQ(a.steps[k].to, b.steps[k].to);
        EXPECT_EQ(a.steps[k].intervalFrom, b.steps[k].intervalFrom);
        EXPECT_EQ(a.steps[k].intervalTo, b.steps[k].intervalTo);
        EXPECT_EQ(a.steps[k].dating, b.steps[k].dating);
        EXPECT_EQ(a.steps[k].size, b.steps[k].size);
    }
    EXPECT_EQ(a.possibleStep.present, b.possibleStep.present);
    EXPECT_EQ(a.possibleStep.when, b.possibleStep.when);
    EXPECT_EQ(a.possibleStep.from, b.possibleStep.from);
    EXPECT_EQ(a.possibleStep.to, b.possibleStep.to);
    EXPECT_EQ(a.possibleStep.dating, b.possibleStep.dating);
    EXPECT_EQ(a.possibleStep.size, b.possibleStep.size);
    // Only the number of drift changes is compared, not their contents.
    EXPECT_EQ(a.driftChanges.size(), b.driftChanges.size());
}

} // namespace testing

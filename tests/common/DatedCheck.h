// One check of a dated change against a table's row: the kind of dating and
// its interval, to the second, or to the hour where a gap dates it.
#pragma once

#include "Analysis.h"
#include "Fit.h"

#include <gtest/gtest.h>

inline void expectDated(const analysis::detail::Dated &dated, analysis::StepDating dating, double from, double to)
{
    EXPECT_EQ(dated.dating, dating);
    const double tolerance = dating == analysis::StepDating::Gap ? 1.0 / 24 : 1e-9;
    EXPECT_NEAR(dated.from, from, tolerance);
    EXPECT_NEAR(dated.to, to, tolerance);
}

// One check of a dated change against a table's row (DatedCase): the kind of dating and
// its interval, to the second, or to the hour where a gap dates it.
#pragma once

#include "Analysis.h"
#include "Fit.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

// A row of such a table: the automatic level over days (2 and 9 are the
// manual dates around it), its outages (from, to), the step the pairs saw,
// and where the dating should put it.
struct DatedCase {
    const char *name;
    double size;
    std::function<double(double)> level;
    std::vector<std::pair<double, double>> gaps;
    analysis::StepDating dating;
    double from, to;
};

inline void expectDated(const analysis::detail::Dated &dated, analysis::StepDating dating, double from, double to)
{
    EXPECT_EQ(dated.dating, dating);
    const double tolerance = dating == analysis::StepDating::Gap ? 1.0 / 24 : 1e-9;
    EXPECT_NEAR(dated.from, from, tolerance);
    EXPECT_NEAR(dated.to, to, tolerance);
}

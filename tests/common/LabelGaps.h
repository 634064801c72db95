#pragma once

// Checks of axis label spacing shared by the chart and window tests: the
// gaps between neighbouring labels of an axis as it is laid out now, and the
// bounds the tickers promise (date labels 30 to 70 px apart, value labels 10
// to 50 px). Date labels that would come closer than two digits' width take
// the next coarser step, which can be up to 2.5 times as long (a 2 to 5
// step): their gaps may then reach 175 px.

#include "DateTicker.h"
#include "ValueTicker.h"

#include <qcustomplot.h>

#include <gtest/gtest.h>

#include <cmath>

namespace testdb {

// Distances in pixels between neighbouring labels of an axis as laid out now.
inline QVector<double> labelGaps(const QCPAxis *axis)
{
    QVector<double> gaps;
    const QVector<double> ticks = axis->tickVector();
    for (int i = 1; i < ticks.size(); ++i)
        gaps << std::abs(axis->coordToPixel(ticks[i]) - axis->coordToPixel(ticks[i - 1]));
    return gaps;
}

// Every gap within low..high (with a hundredth of a pixel for rounding); at
// least one gap, so an axis without two labels fails.
inline void expectGapsWithin(const QVector<double> &gaps, double low, double high, const char *what)
{
    ASSERT_FALSE(gaps.isEmpty()) << what << ": fewer than two labels";
    for (double g : gaps) {
        EXPECT_GE(g, low - 0.01) << what;
        EXPECT_LE(g, high + 0.01) << what;
    }
}

// Date and value label gaps within what the tickers promise.
inline void expectLabelGapsAsPromised(const QVector<double> &dateGaps, const QVector<double> &valueGaps)
{
    expectGapsWithin(dateGaps, chart::DateTicker::kMinLength, 2.5 * chart::DateTicker::kMaxLength, "date labels");
    expectGapsWithin(valueGaps, chart::ValueTicker::kMinLength, chart::ValueTicker::kMaxLength, "value labels");
}

} // namespace testdb

#pragma once

// A small chart of one coordinate's analysis for a report page, drawn from
// the analysis alone (no reading): above, the manual and the automatic
// values at the pairs' dates; below, on the same date axis, the differences
// with each segment's fitted line and the steps marked, as the difference
// panel draws them. Drawn on a chart never shown.

#include "Analysis.h"

#include <QImage>
#include <QSize>

namespace output {

// The chart `size` pixels large, its text `fontPixels` high; a null image
// when the analysis has no pairs.
QImage pairChartPicture(const analysis::Analysis &analysis, QSize size, int fontPixels = 20);

} // namespace output

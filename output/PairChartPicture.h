#pragma once

// A small chart of one coordinate's analysis for a report page, drawn from
// the analysis alone (no reading): above, the manual and the automatic
// values at the pairs' dates; below, on the same date axis, the differences
// with each segment's fitted line and the steps marked, as the difference
// panel draws them. Drawn on a chart never shown.

#include "Analysis.h"
#include "Corrections.h"

#include <QImage>
#include <QSize>

#include <span>

namespace output {

// The chart `size` pixels large, its text `fontPixels` high; a null image
// when the analysis has no pairs. With `corrections` (the segments'
// alignment, analysis::segmentCorrections) the automatic values are drawn
// with them, as the view "ВЕЛТ по участкам" draws them, and the values'
// axis says so; without, as the analysis took them (the shift 0). The
// differences stay as the analysis took them either way.
QImage pairChartPicture(const analysis::Analysis &analysis, QSize size,
                        std::span<const analysis::Correction> corrections = {}, int fontPixels = 20);

} // namespace output

#pragma once

#include <QColor>

namespace chart {

// The viewer's colours, in one place: the two series, the difference panel's
// marks, and the overview's sparklines, which draw the same things (the two
// series, the pairs' points, the steps) in the same colours.
namespace palette {

inline const QColor kManual(255, 0, 0);
inline const QColor kAutomatic(0, 128, 0);
inline const QColor kPoint(70, 70, 70);      // a pair's point
inline const QColor kOutlier(230, 110, 0);   // a pair left out of the fits
inline const QColor kFit(0, 90, 200);        // a segment's fitted line, a drift
inline const QColor kBand(0, 90, 200, 38);   // the band around the fitted line
inline const QColor kStep(180, 0, 150);      // a step, a possible step
inline const QColor kMessage(60, 60, 60);    // what the panel says instead of a finding

} // namespace palette

} // namespace chart

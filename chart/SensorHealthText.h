#pragma once

// The automatic sensor's own health as the difference panel and the segments
// dialog show it: its findings (stuck, jumps, noise rises, an off scale) in
// the panel's remarks, the finding under the pointer in the read-out, and
// every finding with the noise and scale figures in the dialog. Texts of
// analysis/health with the typographic minus.

#include "Analysis.h"
#include "Comparison.h"
#include "SensorHealth.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace chart {

// The findings joined by "; ": "ВЕЛТ без изменений с 02.03.2024 14:00; шум ВЕЛТ …"; empty for none.
QString sensorNotesText(const analysis::SensorHealth& health, const analysis::Analysis& result);

// Every finding, then the figures: "шум ВЕЛТ 0.012 мм", "масштаб ВЕЛТ 1.020 ± 0.002".
QStringList sensorSummaryTexts(const analysis::SensorHealth& health, const analysis::Analysis& result);

// The findings at `date` (days): a stuck stretch or noise rise holding it, a
// jump within kNearPixels pixels of `daysPerPixel`.
std::vector<ReadoutLine> sensorReadoutLines(const analysis::SensorHealth& health, const analysis::Analysis& result,
                                            double date, double daysPerPixel);

} // namespace chart

#pragma once

#include "Corrections.h"
#include "OverviewTable.h"
#include "ReportDocument.h"

#include <QImage>
#include <QString>

#include <functional>
#include <vector>

namespace app {

// The step the dam report aligns the automatic series in: the shift field's
// first scale, the rounding of the manual readings, mm.
inline constexpr double kDamReportStepMm = analysis::kRoundingStepMm;

// The alignment a red or amber line's page applies: each segment of the
// line's analysis lined up with the manual series on its own, in steps of
// kDamReportStepMm (as the view "ВЕЛТ по участкам" does); empty without an
// analysis or segments, when the page shows the series as stored (the shift 0).
std::vector<analysis::Correction> lineCorrections(const model::Line &line);

// "Отчёт по плотине": the overview's lines for filing. The dam's table (mark,
// reason, element, sensors, coordinate, the current offset, the last step,
// the drift), each mark's cell filled with its colour; a key to the marks and
// the limits they use; then a page for each red or amber line, in the pair
// report's order: the pair (names, ids, element, coordinate), the alignment
// applied (lineCorrections, or the shift 0), every finding, its figures, its
// picture (the chart drawn with that alignment, the sparkline and the months'
// strips as the overview draws them, from `picture`; none when it gives a
// null image) and the corrections' table.
output::ReportContent damReportContent(const std::vector<model::Line> &lines, const QString &damTitle,
                                       const QString &footer,
                                       const std::function<QImage(std::size_t line)> &picture = {});

// The key to the marks with the limits of `limits`, one line a mark.
QStringList markKeyLines(const analysis::HealthLimits &limits = {});

} // namespace app

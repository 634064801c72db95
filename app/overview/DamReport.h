#pragma once

#include "OverviewTable.h"
#include "ReportDocument.h"

#include <QImage>
#include <QString>

#include <functional>
#include <vector>

namespace app {

// "Отчёт по плотине": the overview's lines for filing. The dam's table (mark,
// reason, element, sensors, coordinate, the current offset, the last step,
// the drift), each mark's cell filled with its colour; a key to the marks and
// the limits they use; then a page for each red or amber line, in the pair
// report's order: the pair (names, ids, element, coordinate), every finding,
// its figures and its picture (the sparkline and the months' strips as the
// overview draws them, from `picture`; none when it gives a null image).
output::ReportContent damReportContent(const std::vector<model::Line> &lines, const QString &damTitle,
                                       const QString &footer,
                                       const std::function<QImage(std::size_t line)> &picture = {});

// The key to the marks with the limits of `limits`, one line a mark.
QStringList markKeyLines(const analysis::HealthLimits &limits = {});

} // namespace app

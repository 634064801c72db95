#pragma once

// Texts of the corrections by segment ("ВЕЛТ по участкам"): the segments
// dialog's table of them and the same table copied as tab-separated text.

#include "Corrections.h"

#include <QString>
#include <QStringList>

#include <span>

namespace chart {

// "участок", "с", "по", "поправка, мм", "шагов", "пар".
QStringList correctionsTableHeader();
// One row for the screen: the segment's number (from 1), the dates
// dd.mm.yyyy hh:mm:ss, the correction with its sign and 2 decimals
// (typographic minus), the count and the pairs.
QStringList correctionRowTexts(const analysis::Correction& correction);
// The header line and a line a correction, tab-separated, numbers with "."
// and "-" and 5 decimals for mm; every line ends with "\n".
QString correctionsTableText(std::span<const analysis::Correction> corrections);
// "поправки по участкам: 2 (−0.60 мм … 0.00 мм)" for a short summary; "поправок нет" for none.
QString correctionsSummaryText(std::span<const analysis::Correction> corrections);

} // namespace chart

#pragma once

// Texts of the difference analysis: the panel's labels and messages, the
// alignment by segment, the read-out over the panel and the tables copied
// from the segments dialog. Plain functions of the analysis' result.

#include "Comparison.h"
#include "Analysis.h"

#include <QColor>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <optional>
#include <span>

namespace chart {

// The title of the panel's value axis: "ВЕЛТ − Ручной\n(без сдвига), мм".
QString differenceAxisTitle();

// "+0.50 мм": a step's size with its sign and `decimals` decimals.
QString stepSizeText(double mm, int decimals = 2);
// The label of a step line: "+0.50 мм, 01.06.2022" (the step's date), the
// form the overview names a step in as well (model::stepWithDateText).
QString stepLabelText(const analysis::Step& step, int decimals = 2);
// The same with the decimals the step's uncertainty supports (analysis::stepDecimals).
QString stepLabelText(const analysis::Analysis& result, const analysis::Step& step);
// "дрейф +0.06 мм/год".
QString driftLabelText(double mmPerYear, int decimals = 2);
// "Ступеней и дрейфа не найдено (пар: 133, шум: 0.07 мм)".
QString nothingFoundText(std::size_t pairs, double sigmaMm);
// The noise as the panel names it: "0.07 мм", or "вне диапазона чисел" for a
// noise beyond the range of numbers (never "∞ мм").
QString noiseText(double sigmaMm);
// Why there is no analysis, for the panel: names what is missing.
QString noAnalysisText(analysis::NoAnalysisReason reason);
// Whether the analysis found neither a step nor a drift nor a possible step at the end.
bool foundNothing(const analysis::Analysis& result);

// The yearly term of the differences, when kept: "сезонная составляющая
// ±0.08 мм"; empty when not. With `peak`, the day it is largest as well:
// "сезонная составляющая ±0.08 мм, наибольшая около 15.03".
QString seasonText(const analysis::Season& season, bool peak = false);
// Readings at the end too few to confirm a step:
// "возможная ступень +0.50 мм, 10.10.2023 – 17.10.2023 (отсчётов: 3 из 5 нужных)",
// between the manual readings around it; empty when there is none.
QString possibleStepText(const analysis::PossibleStep& step, int decimals = 2);
// The same with the decimals its uncertainty supports (analysis::possibleStepDecimals).
QString possibleStepText(const analysis::Analysis& result);
// A boundary where only the drift changes: "дрейф с 01.06.2022: +0.10 мм/год".
QString driftChangeText(const analysis::DriftChange& change, int decimals = 2);
// When the partition fell back to the fast approximate search:
// "участки найдены приближённо (пар: 120000)"; empty when it was exact.
QString fallbackText(const analysis::Analysis& result);
// A difference that wanders more than its noise explains:
// "разность блуждает сильнее шума: ±0.13 мм за год", the scatter the wander
// adds over a year; empty when it does not wander.
QString wanderText(const analysis::Analysis& result);
// Pairs left out as beyond the range of numbers:
// "разность вне допустимого диапазона (пар: 3)"; empty for none.
QString outOfRangeText(std::size_t pairs);

// Remarks on the analysis as a whole, for the panel's strip and a line of the
// segments dialog: the season (seasonText, with its peak when `seasonPeak`),
// the wander (wanderText), the approximate search (fallbackText) and the
// pairs left out as beyond the
// range of numbers (outOfRangeText), those that apply, joined by "; "; empty
// for none.
QString analysisNotesText(const analysis::Analysis& result, bool seasonPeak = false);

// "12.06.2020 – 14.03.2022": the dates of a segment's first and last pair.
QString segmentSpanText(const analysis::Segment& segment);

// The shift that lines the automatic series up with the manual one over one
// segment: every pair of the segment (outliers too, as the median keeps them
// from moving it), with the rounding of the shift over the shown range
// (shiftFromDifferences). Nothing for a segment index out of range.
ShiftSuggestion segmentShift(const analysis::Analysis& result, std::size_t segment, double stepMm);

// The submenu item of a segment:
// "12.06.2020 – 14.03.2022: сдвиг −8 × 0.1 мм (пар: 77, разброс: 0.05 мм)",
// or the reason in place of the numbers.
QString segmentAlignText(const analysis::Segment& segment, const ShiftSuggestion& suggestion,
                         const QString& scaleText);

// One item of the submenu "Выровнять ВЕЛТ по участку".
struct SegmentCommand {
    std::size_t segment = 0; // index into the analysis' segments
    QString text;            // segmentAlignText()
    bool enabled = false;    // a count could be worked out
};
// Most segments the submenu lists; the segments dialog lists them all.
inline constexpr std::size_t kSegmentMenuItems = 20;
// The submenu's segments: the segment `first` (the one under the mouse) at
// the top, then the others in date order, at most `most` in all. When there
// are more, those over the `shown` dates are taken first, then those nearest
// to them in date (of equally near ones the earlier).
std::vector<SegmentCommand> segmentCommands(const analysis::Analysis& result, std::optional<std::size_t> first,
                                            Span shown, double stepMm, const QString& scaleText,
                                            std::size_t most = kSegmentMenuItems);
// The submenu's last item when it leaves segments out: it opens the segments dialog.
QString allSegmentsText();

// Steps whose date lies inside `range` (days, inclusive).
std::size_t stepsWithin(const analysis::Analysis& result, Span range);
// What the alignment over the shown range adds when that range holds steps:
// " (в показанном диапазоне ступеней: 2 — выровняйте по участку)"; empty for none.
QString stepsWarningText(std::size_t steps);

// The read-out over the panel at `date` (days), with `shown` the date range on
// the axis and `daysPerPixel` its scale: the pair nearest in date, when it is
// near the pointer by the main read-out's rule (nearPointer): its date-time,
// the manual value, the automatic value interpolated at its date (without the
// shift), the difference and the segment it belongs to (for a pair of the
// possible step at the end, possibleStepText() as well), and a marker on its
// point (date, difference). Otherwise the pointer's date-time and
// "нет пар рядом (ближайшая dd.mm.yyyy)", no marker. Empty without pairs.
ReadoutContent pairReadout(const analysis::Analysis& result, double date, Span shown, double daysPerPixel,
                           const QColor& manualColour, const QColor& automaticColour);

// The segments table: column titles, and the texts of one row for the screen
// (numbers with the typographic minus).
QStringList segmentsTableHeader();
QStringList segmentRowTexts(const analysis::Analysis& result, std::size_t segment);

// Tab-separated text of the given segment rows with the header line, for a
// spreadsheet: dates dd.mm.yyyy hh:mm:ss, numbers with "." and "-", 5
// decimals for mm and 3 for mm/year. Lines end with "\n".
QString segmentsTableText(const analysis::Analysis& result, std::span<const std::size_t> segments);
// Every pair the same way: date, manual, automatic interpolated (without the
// shift), difference, outlier (1 or 0), segment number (from 1).
QString pairsTableText(const analysis::Analysis& result);

} // namespace chart

#pragma once

#include "ViewExtent.h"
#include "Readings.h"

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

class QCPGraph;
class QCPGraphData;

namespace chart {

// Readings of one series as plotted, sorted by date: key = days since
// 30.12.1899, value = millimetres. A graph's own points serve directly.
using Readings = std::span<const QCPGraphData>;

// The points of a graph, without copying; empty for nullptr.
Readings readingsOf(const QCPGraph* graph);

// How far, in days, an automatic reading may lie from a date on either side
// for the automatic series to count as known there: the analysis' pairing window.
inline constexpr double kNeighbourWindowDays = analysis::kPairWindowDays;

// Index of the reading nearest in date to `date` (binary search, O(log n)).
// Of two equally near readings the earlier one; of several readings at the
// same date the first. Nothing when there are no readings or `date` is NaN.
std::optional<std::size_t> nearestReading(Readings readings, double date);

// The series' value at `date` by the analysis' one interpolation
// (analysis::interpolateAt): linearly between its two readings around that
// date, only when both lie within `window` days of it; a reading exactly at
// `date` is taken as it is. Nothing otherwise.
std::optional<double> valueAt(Readings readings, double date, double window = kNeighbourWindowDays);

// Why no shift can be suggested.
enum class NoShiftReason {
    NoManualReadings, // no manual reading inside the date range
    NoPairs,          // no manual reading there has automatic readings on both sides within 2 days
    OutOfRange,       // the count does not fit a 32-bit signed integer
    BadStep,          // the scale step is not a positive number
};

// The shift that lines the automatic series up with the manual one.
struct ShiftSuggestion {
    std::optional<int> count; // in scale steps; nothing when no suggestion
    NoShiftReason reason = NoShiftReason::NoPairs; // meaningful only without a count
    std::size_t pairs = 0;    // manual readings used
    double medianMm = 0;      // median of manual - automatic (without shift) over the pairs
    double spreadMm = 0;      // median |manual - shifted automatic| after applying count
};

// Suggests the shift count for the automatic series.
// `automatic` holds the automatic readings as plotted; `plottedShiftMm` is the
// shift already added to them (0 for values as read), so the suggestion never
// depends on the current shift. Pairs: each manual reading with date inside
// `range` (inclusive) where valueAt() knows the automatic series. The shift in
// mm is the median of (manual - automatic) over the pairs, so a few bad
// readings cannot move it; the count is that divided by `stepMm` (0.1 or
// 0.01), rounded to the nearest whole number, halves away from zero. A
// quotient within a millionth of a step of a half counts as that half, so the
// rounding noise of adding and removing the shift cannot flip the count. The
// spread is the median absolute difference between manual and shifted
// automatic values, in mm. Non-finite values take no part.
ShiftSuggestion suggestShift(Readings manual, Readings automatic, double plottedShiftMm, Span range,
                             double stepMm);

// The shift count for differences manual - automatic (mm, automatic values
// without the shift), with the rounding of suggestShift(): median, divided by
// `stepMm`, snapped to a half within a millionth of a step, halves away from
// zero, within the 32-bit range; the spread after applying it. Non-finite
// differences take no part; none left gives NoPairs.
ShiftSuggestion shiftFromDifferences(std::vector<double> differences, double stepMm);

// Short Russian text of a reason, for the menu.
QString reasonText(NoShiftReason reason);

// "Выровнять ВЕЛТ по ручному: сдвиг N × 0.1 мм (пар: K, разброс: R мм)" with
// the scale text as given and the spread in mm to 5 decimals; the reason in
// place of the numbers when there is no suggestion.
QString alignCommandText(const ShiftSuggestion& suggestion, const QString& scaleText);
// The same command when no automatic sensor is selected.
QString alignCommandTextWithoutSensor();

// ---------------------------------------------------------------- read-out

// One series as the read-out shows it.
struct ReadoutSeries {
    QString name;     // legend name
    QColor colour;    // line colour
    Readings readings;
    int decimals = 5; // value decimals: 1 for manual readings, 5 for automatic ones
};

struct ReadoutLine {
    QString text;
    QColor colour;
};

// A reading that the read-out marks on the chart (days, mm).
struct ReadoutMarker {
    double date = 0;
    double value = 0;
    QColor colour;
};

struct ReadoutContent {
    std::vector<ReadoutLine> lines;
    std::vector<ReadoutMarker> markers;
};

// How far, in pixels of the date axis, a reading may lie from the pointer for
// the read-out to show and mark it.
inline constexpr double kNearPixels = 10.0;

// Whether a reading at `readingDate` is near enough to the pointer at `date`
// (days) to be shown: inside the `shown` date range and at most kNearPixels
// pixels of `daysPerPixel` days away. Never for a non-finite scale.
bool nearPointer(double readingDate, double date, Span shown, double daysPerPixel);

// What the read-out shows for the mouse at `date` (days), with `shown` the
// date range on the axis and `daysPerPixel` its scale: the date-time
// "dd.mm.yyyy hh:mm:ss"; for each series with points, when its reading
// nearest in date is near the pointer (nearPointer), its name, that reading's
// value and date-time, and a marker on it; otherwise
// "<name>: нет отсчётов рядом (ближайший dd.mm.yyyy)" and no marker. Then,
// when a manual reading is shown, "ВЕЛТ − Ручной: D мм (ВЕЛТ на <its
// date-time>: A мм)" with A the automatic value interpolated at the manual
// reading's date (valueAt), or a line saying that the automatic series has no
// readings near that date, or that the difference is beyond the range of
// numbers. Values as displayNumber() writes them (exponent form when huge).
ReadoutContent readoutContent(double date, const ReadoutSeries& manual, const ReadoutSeries& automatic, Span shown,
                              double daysPerPixel);

// Where the read-out box of `size` goes for the mouse at `mouse` in the plot
// area `plot` (widget pixels): beside the pointer at `gap` pixels, to the
// right and below when there is room, else to the left or above, always inside
// the plot area and never under the pointer as long as the box fits beside it
// along one axis. A box larger than the area is pinned to its top-left corner.
QRect readoutBox(QSize size, QPoint mouse, const QRect& plot, int gap = 12);

} // namespace chart

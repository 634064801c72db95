#pragma once

// The dam overview's table as every output of it sees it: its columns, the
// cell of a pair's coordinate in each, the marks' words and colours, and the
// lists of sensors without a sure partner. The window's model shows these
// cells, Копировать writes them as text, the workbook and the printout as
// typed cells: one definition, so the four cannot drift apart.

#include "OverviewRows.h"
#include "Stations.h"
#include "NumberText.h"
#include "Table.h"

#include <QColor>
#include <QString>

#include <vector>

namespace model {

enum Column {
    MarkColumn,      // "Состояние": the mark's word, its colour beside it
    ReasonColumn,    // "Причина": every finding, worst first
    ElementColumn,
    ManualColumn,
    AutomaticColumn,
    CoordinateColumn, // X or Y
    SparklineColumn, // pictures: in the window only
    MonthsColumn,
    LastManualColumn,
    LastAutomaticColumn,
    PairsColumn,
    RecentPairsColumn,
    OffsetColumn,    // ВЕЛТ − Ручной now: the last segment's line at the dam's newest reading
    MedianColumn,    // the last segment's median
    SpreadColumn,    // "Отклонение от линии": the last segment's distance from its line
    SigmaColumn,
    StepDateColumn,  // the last confirmed step
    StepSizeColumn,
    DriftColumn,     // the last segment's drift, where the analysis sees one
    DataColumn,      // the data check
    SensorColumn,    // the automatic sensor's noise and scale (RecentHealth)
    ColumnCount
};

// A figure of the overview beyond this (mm, and never a finite one) shows as
// kBeyondRange: no figure of a plumb line means anything there.
inline constexpr double kLargestFigure = 1e9;
inline const QString kBeyondRange = kBeyondRangeText;

QString columnTitle(int column);
// The sparkline and the months' strip: drawn in the window, in no text.
bool isPicture(int column);

// The mark's word ("красный", "жёлтый", "серый", "зелёный") and colour.
QString markText(analysis::Mark mark);
QColor markColour(analysis::Mark mark);

// The cell of one coordinate of a pair in a column (Empty for a picture).
// Names as model::displayEntryText shows them (one line, their direction
// isolated, a very long one cut), so that no output lets a name spill into
// other rows or reverse the text around it.
model::TableCell cellOf(const model::OverviewRow &row, bool y, int column);

// One row of the table: a pair and a coordinate.
struct Line {
    const model::OverviewRow *row = nullptr;
    bool y = false;
};

// The table of those lines, without the pictures' columns.
model::Table pairsTable(const std::vector<Line> &lines, const QString &name);

// `к проверке` (each manual sensor with its candidates) and `без пары`
// (manual, then automatic), one row a sensor: list, element, sensor, kind,
// candidates.
model::Table listsTable(const analysis::SensorMatching &matching);

// Two names in the order people read them (Russian collation, runs of
// digits as numbers: "Секция 2" before "Секция 10"): <0, 0 or >0.
int compareNames(const QString &a, const QString &b);

// The tables as Копировать puts them on the clipboard: a text starting with
// "=", "+", "-" or "@" gets a leading "'", so that a spreadsheet pasting it
// takes it for text and not for a formula. Numbers stay numbers.
model::Table forPasting(model::Table table);

// The default order of the lines: the pair's worse mark (red, amber, grey,
// green), then element, manual and automatic name (compareNames), then the worse coordinate
// first (X when as bad).
bool defaultOrder(const Line &a, const Line &b);

} // namespace model

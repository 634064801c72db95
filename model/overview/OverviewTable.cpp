/*
 * Turns the rows of the dam overview into typed cells and tables, and defines the order of their
 * lines. cellOf is the centre: it takes the figures of one coordinate and hands each value to a
 * small helper that settles whether the cell is a number, a date, text or empty. pairsTable runs
 * it over the lines in the order they arrive, so a caller who wants the default order sorts with
 * defaultOrder first. listsTable builds its rows straight from the sensor matching, and forPasting
 * reworks a finished table. Nothing is kept between calls but one shared collator.
 */
#include "OverviewTable.h"

#include "Calendar.h"
#include "FindingText.h"
#include "TitleText.h"
#include "RecentHealth.h"

#include <QCollator>

#include <cmath>
#include <tuple>

namespace model {

namespace {

using model::TableCell;

// A missing date becomes a default cell and not date 0, which would read as a real day.
TableCell dateOrEmpty(const std::optional<double> &date)
{
    return date ? TableCell::dateCell(*date) : TableCell{};
}

// A figure of the overview as a number, or as plain text beyond the range
// a figure in mm can mean (a spread of 312 digits, σ̂ `inf`).
TableCell figureCell(double value, int decimals)
{
    // The limit is exclusive and holds for both signs: 999999999 is still a number, 1e9 and -1e9
    // become text. NaN and infinity are caught by isfinite before the comparison.
    return std::isfinite(value) && std::abs(value) < kLargestFigure ? TableCell::numberCell(value, decimals)
                                                                     : TableCell::textCell(kBeyondRange);
}

TableCell numberOrEmpty(const std::optional<double> &value, int decimals)
{
    return value ? figureCell(*value, decimals) : TableCell{};
}

// A name as every output of the overview shows it: on one line, its
// direction isolated, a very long one cut in its middle (model::displayEntryText).
TableCell nameCell(const QString &name)
{
    return TableCell::textCell(model::displayEntryText(name));
}

// The data check: empty without an analysis.
TableCell dataCell(const model::OverviewRow &row, const model::OverviewFigures &f)
{
    if (f.reason != analysis::NoAnalysisReason::None)
        return TableCell::textCell({});
    // Moving in phase says nothing of the amplitudes: a scale far off 1 is said too.
    const QString amplitudes = analysis::amplitudesDiffer(f.sensor.scale)
                                   ? QStringLiteral(", ") + QString::fromStdString(analysis::amplitudeText(f.sensor.scale))
                                   : QString();
    // From here on `amplitudes` is either empty or starts with its own comma, so both branches
    // append it without a test.
    if (row.confirmed)
        return TableCell::sentenceCell(QStringLiteral("подтверждена") + amplitudes,
                                       QStringLiteral("подтверждена") + screenSigns(amplitudes));
    // uncheckedDataText takes the style of the signs itself, while `amplitudes` exists in plain
    // form only and goes through screenSigns for the second variant.
    return TableCell::sentenceCell(uncheckedDataText(f.check, Signs::Plain) + amplitudes,
                                   uncheckedDataText(f.check, Signs::Screen) + screenSigns(amplitudes));
}

const QCollator &collator()
{
    // Built on the first call and reused, so that sorting does not make a collator for every
    // comparison. The lambda sets numeric mode before the object becomes const.
    static const QCollator c = [] {
        QCollator made(QLocale(QLocale::Russian, QLocale::Russia));
        made.setNumericMode(true); // "Секция 2" before "Секция 10"
        return made;
    }();
    return c;
}

} // namespace

QString columnTitle(int column)
{
    switch (column) {
    case MarkColumn:
        return QStringLiteral("Состояние");
    case ReasonColumn:
        return QStringLiteral("Причина");
    case ElementColumn:
        return QStringLiteral("Элемент");
    case ManualColumn:
        return QStringLiteral("Ручной");
    case AutomaticColumn:
        return QStringLiteral("ВЕЛТ");
    case CoordinateColumn:
        return QStringLiteral("Коорд.");
    case LastManualColumn:
        return QStringLiteral("Посл. ручной");
    case LastAutomaticColumn:
        return QStringLiteral("Посл. ВЕЛТ");
    case PairsColumn:
        return QStringLiteral("Пар");
    case RecentPairsColumn:
        return QStringLiteral("Пар за 12 мес.");
    case OffsetColumn:
        return QStringLiteral("ВЕЛТ − Ручной, мм");
    case MedianColumn:
        return QStringLiteral("Медиана участка, мм");
    case SpreadColumn:
        return QStringLiteral("Отклонение от линии, мм");
    case SigmaColumn:
        return QStringLiteral("σ̂, мм");
    case StepDateColumn:
        return QStringLiteral("Посл. ступень");
    case StepSizeColumn:
        return QStringLiteral("Ступень, мм");
    case DriftColumn:
        return QStringLiteral("Дрейф, мм/год");
    case DataColumn:
        return QStringLiteral("Данные");
    case SensorColumn:
        return QStringLiteral("Шум ВЕЛТ; масштаб");
    case SparklineColumn:
        return QStringLiteral("ВЕЛТ − Ручной − смещение");
    case MonthsColumn:
        return QStringLiteral("Месяцы: ручной / ВЕЛТ");
    }
    // Reached by a number that is no column, ColumnCount included: the title is then a null
    // string, not an error.
    return {};
}

bool isPicture(int column)
{
    return column == SparklineColumn || column == MonthsColumn;
}

QString markText(analysis::Mark mark)
{
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // here when a mark is added. The return after the switch answers a value outside the enum.
    switch (mark) {
    case analysis::Mark::Red:
        return QStringLiteral("красный");
    case analysis::Mark::Amber:
        return QStringLiteral("жёлтый");
    case analysis::Mark::Grey:
        return QStringLiteral("серый");
    case analysis::Mark::Green:
        return QStringLiteral("зелёный");
    }
    return {};
}

QColor markColour(analysis::Mark mark)
{
    switch (mark) {
    case analysis::Mark::Red:
        return QColor(220, 60, 60);
    case analysis::Mark::Amber:
        return QColor(235, 170, 40);
    case analysis::Mark::Grey:
        return QColor(160, 160, 160);
    case analysis::Mark::Green:
        return QColor(70, 170, 80);
    }
    // A default QColor is invalid, which differs from black: isValid() tells the two apart.
    return {};
}

model::TableCell cellOf(const model::OverviewRow &row, bool y, int column)
{
    // `f` holds what differs between X and Y. Names and last dates are read from `row` itself, so
    // both lines of a pair show the same ones.
    const model::OverviewFigures &f = row.of(y);
    const analysis::Health &h = f.health;
    switch (column) {
    case MarkColumn:
        return TableCell::textCell(markText(h.mark), markColour(h.mark));
    case ReasonColumn:
        return TableCell::sentenceCell(findingsText(h, Signs::Plain), findingsText(h, Signs::Screen));
    case ElementColumn:
        return nameCell(row.element);
    case ManualColumn:
        return nameCell(row.manualName);
    case AutomaticColumn:
        return nameCell(row.automaticName);
    case CoordinateColumn:
        return TableCell::textCell(y ? QStringLiteral("Y") : QStringLiteral("X"));
    case LastManualColumn:
        return dateOrEmpty(row.lastManual);
    case LastAutomaticColumn:
        return dateOrEmpty(row.lastAutomatic);
    case PairsColumn:
        // The counts are plain numbers, so a pair without readings in common shows 0 here, while
        // the optional figures below stay empty.
        return TableCell::numberCell(static_cast<double>(h.pairs), 0);
    case RecentPairsColumn:
        return TableCell::numberCell(static_cast<double>(h.recentPairs), 0);
    case OffsetColumn:
        return numberOrEmpty(h.offset, 2);
    case MedianColumn:
        return numberOrEmpty(h.median, 2);
    case SpreadColumn:
        // The number of decimals comes with the health figures for spread, step and drift; offset
        // and median have a fixed two, sigma three.
        return numberOrEmpty(h.spread, h.spreadDecimals);
    case SigmaColumn:
        // sigma has no empty state of its own, so the presence of the offset decides whether it is
        // shown.
        return h.offset ? figureCell(h.sigma, 3) : TableCell{};
    case StepDateColumn:
        // Date and size of the step hang on the same optional, so the two columns are filled or
        // empty together.
        return h.lastStep ? TableCell::dateCell(h.lastStep->when) : TableCell{};
    case StepSizeColumn:
        return h.lastStep ? figureCell(h.lastStep->size, h.stepDecimals) : TableCell{};
    case DriftColumn:
        return numberOrEmpty(h.drift, h.driftDecimals);
    case DataColumn:
        return dataCell(row, f);
    case SensorColumn: {
        const QString figures = sensorFiguresText(f.sensor);
        return TableCell::sentenceCell(figures, screenSigns(figures));
    }
    }
    // The pictures' columns have no case above and end here with an empty cell, as does a number
    // that is no column.
    return {};
}

// Positions in the result are not Column values once the pictures are left out: LastManualColumn
// is 8 in the enum but stands at index 6 of the header and of each row. Of the 21 columns 19
// remain.
model::Table pairsTable(const std::vector<Line> &lines, const QString &name)
{
    model::Table table;
    table.name = name;
    for (int c = 0; c < ColumnCount; ++c) {
        if (!isPicture(c))
            table.header << columnTitle(c);
    }
    for (const Line &line : lines) {
        std::vector<TableCell> cells;
        for (int c = 0; c < ColumnCount; ++c) {
            // The same test as for the header keeps cells under their titles. `line.row` is
            // dereferenced unchecked, so a default Line with its null row must not be passed in.
            if (!isPicture(c))
                cells.push_back(cellOf(*line.row, line.y, c));
        }
        table.rows.push_back(std::move(cells));
    }
    return table;
}

// Each row gets five cells to match the header, whichever list it comes from.
model::Table listsTable(const analysis::SensorMatching &matching)
{
    model::Table table;
    table.name = QStringLiteral("К проверке и без пары");
    table.header = {QStringLiteral("Список"), QStringLiteral("Элемент"), QStringLiteral("Датчик"),
                    QStringLiteral("Вид"), QStringLiteral("Кандидаты")};
    const auto text = [](const std::string &s) { return nameCell(QString::fromStdString(s)); };
    const auto kind = [](const analysis::Sensor &s) {
        return TableCell::textCell(s.automatic ? QStringLiteral("ВЕЛТ") : QStringLiteral("ручной"));
    };
    for (const analysis::SensorMatching::Unsure &u : matching.unsure) {
        QStringList candidates;
        // Each candidate is shaped on its own before joining, so the isolation and the cut apply
        // to single names and not to the whole list.
        for (const analysis::Sensor &c : u.candidates)
            candidates << model::displayEntryText(QString::fromStdString(c.name));
        table.rows.push_back({TableCell::textCell(QStringLiteral("к проверке")), text(u.manual.element),
                              text(u.manual.name), kind(u.manual), TableCell::textCell(candidates.join(QStringLiteral(", ")))});
    }
    for (const std::vector<analysis::Sensor> *list : {&matching.lonelyManual, &matching.lonelyAutomatic}) {
        // The closing {} is the empty candidates cell; without it the row would be one cell short
        // of the header.
        for (const analysis::Sensor &s : *list)
            table.rows.push_back({TableCell::textCell(QStringLiteral("без пары")), text(s.element), text(s.name), kind(s), {}});
    }
    return table;
}

// Works on its own copy, since the parameter is taken by value; the caller's table keeps its texts
// unless it is moved in.
model::Table forPasting(model::Table table)
{
    for (std::vector<TableCell> &row : table.rows) {
        for (TableCell &cell : row) {
            // The emptiness test must come first, as front() needs at least one character. A text
            // cell "-5" becomes "'-5", while a number cell holding -5 is of another kind and
            // passes unchanged.
            if (cell.kind == TableCell::Kind::Text && !cell.text.isEmpty() &&
                QStringLiteral("=+-@").contains(cell.text.front()))
                cell.text.prepend(u'\'');
        }
    }
    return table;
}

int compareNames(const QString &a, const QString &b)
{
    return collator().compare(a, b);
}

// A strict ordering fit for std::sort: each key decides only when the ones before it are equal,
// and a line compared with itself gives false.
bool defaultOrder(const Line &a, const Line &b)
{
    const int rankA = model::pairRank(*a.row), rankB = model::pairRank(*b.row);
    if (rankA != rankB)
        return rankA < rankB;
    // The pairs hold pointers, so no name is copied during a sort. The first name that differs
    // settles the order.
    for (auto [s, t] : {std::pair{&a.row->element, &b.row->element}, std::pair{&a.row->manualName, &b.row->manualName},
                        std::pair{&a.row->automaticName, &b.row->automaticName}}) {
        if (const int c = compareNames(*s, *t))
            return c < 0;
    }
    // Different rows with equal names are separated by `manual` and `automatic`, so their X and Y
    // lines do not interleave when those values differ.
    if (a.row != b.row)
        return std::tie(a.row->manual, a.row->automatic) < std::tie(b.row->manual, b.row->automatic);
    // The worse coordinate first, X when as bad.
    const bool yFirst = &analysis::worseOf(a.row->x.health, a.row->y.health) == &a.row->y.health;
    // Both lines belong to one pair here. If Y is the worse, (Y, X) gives true and (X, Y) false;
    // two lines of the same coordinate give false both ways, as a strict order requires.
    return a.y == yFirst && b.y != yFirst;
}

} // namespace model

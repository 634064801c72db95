/*
 * Keeps the pairs read as a sorted table of lines, two for each pair, and answers the view's
 * questions about their cells. m_rows owns the rows, while m_lines holds bare pointers into them,
 * so a row's lines must go before the row is released. Changes to the lines are followed by
 * updateScales(), which works out the scale and first date that the sparklines share and has the
 * pictures repainted when these change.
 */
#include "OverviewModel.h"

#include "NumberText.h"

#include <QBrush>
#include <QDate>

#include <algorithm>
#include <cmath>
#include <limits>

namespace model {

namespace {

// Cells without a value sort after every value.
constexpr double kNoValue = std::numeric_limits<double>::max();

// A text cell shows its `shown` form when it has one, else the plain text.
QString displayText(const model::TableCell &cell)
{
    switch (cell.kind) {
    case model::TableCell::Kind::Number:
        return model::displayNumber(cell.value, cell.decimals);
    case model::TableCell::Kind::Text:
        return cell.shown.isEmpty() ? cell.text : cell.shown;
    default:
        return model::cellText(cell);
    }
}

} // namespace

OverviewModel::OverviewModel(QObject *parent) : QAbstractTableModel(parent) {}

int OverviewModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_lines.size());
}

int OverviewModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant OverviewModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const model::Line &line = lineAt(index.row());
    const int column = index.column();
    switch (role) {
    case RowRole:
        // The pointer holds only until the pair is put in again, dropped by keepPairs() or
        // cleared, so a caller must not keep it.
        return QVariant::fromValue(reinterpret_cast<quintptr>(line.row));
    case YRole:
        return line.y;
    default:
        break;
    }
    // Picture columns have no text, so they leave before cellOf(); the sparkline still sorts by
    // its extent, and the other pictures all sort as equal.
    if (model::isPicture(column)) {
        if (role == SortRole)
            return column == SparklineColumn ? line.row->of(line.y).extent : kNoValue;
        return {};
    }
    const model::TableCell cell = model::cellOf(*line.row, line.y, column);
    switch (role) {
    case Qt::DisplayRole:
        return displayText(cell);
    case Qt::ToolTipRole:
        if (column == ReasonColumn)
            return model::readNote(*line.row, line.y, QDate::currentDate());
        // A text of 31 characters gets a tooltip, one of 30 none; the length counted is that of
        // cell.text, even where another form is shown.
        return cell.kind == model::TableCell::Kind::Text && cell.text.size() > 30 ? displayText(cell) : QVariant();
    case Qt::DecorationRole:
        return cell.mark.isValid() ? QVariant(cell.mark) : QVariant();
    case Qt::TextAlignmentRole:
        return cell.kind == model::TableCell::Kind::Number || cell.kind == model::TableCell::Kind::Date
                   ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                   : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::ForegroundRole:
        if (column == DataColumn && !line.row->confirmed && !cell.text.isEmpty())
            return QBrush(model::markColour(analysis::Mark::Red).darker(130));
        return {};
    case SortRole:
        switch (cell.kind) {
        case model::TableCell::Kind::Empty:
            return kNoValue;
        case model::TableCell::Kind::Number:
        case model::TableCell::Kind::Date:
            return cell.value;
        case model::TableCell::Kind::Text:
            if (column == MarkColumn)
                return model::pairRank(*line.row); // the default order, as the lines are kept

            return cell.text;
        }
        return {};
    default:
        return {};
    }
}

QVariant OverviewModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return model::columnTitle(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

void OverviewModel::keepPairs(const std::vector<Key> &pairs)
{
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (std::find(pairs.begin(), pairs.end(), it->first) == pairs.end()) {
            // The lines go first, while the row they point to is still alive; erase() then gives
            // the next pair to look at.
            removeLines(it->second.get());
            it = m_rows.erase(it);
        } else {
            ++it;
        }
    }
    updateScales();
}

void OverviewModel::putRow(model::OverviewRow row)
{
    const Key key{row.manual, row.automatic};
    auto shared = std::make_shared<const model::OverviewRow>(std::move(row));
    // The old row is released by the assignment below, so its lines must be gone by then.
    if (const auto old = m_rows.find(key); old != m_rows.end())
        removeLines(old->second.get());
    m_rows[key] = shared;
    // The lines of X and Y are placed one by one, as the order may put other pairs' lines between
    // them; each insertion is announced with its own position.
    for (bool y : {false, true}) {
        const model::Line line{shared.get(), y};
        const auto at = std::upper_bound(m_lines.begin(), m_lines.end(), line, model::defaultOrder);
        const int position = static_cast<int>(at - m_lines.begin());
        beginInsertRows({}, position, position);
        m_lines.insert(at, line);
        endInsertRows();
    }
    updateScales();
}

void OverviewModel::clear()
{
    beginResetModel();
    m_lines.clear();
    m_rows.clear();
    endResetModel();
    updateScales();
}

void OverviewModel::removeLines(const model::OverviewRow *row)
{
    // Runs backwards, so that erasing line k does not shift the lines still to be looked at.
    for (int k = rowCount() - 1; k >= 0; --k) {
        if (m_lines[static_cast<std::size_t>(k)].row == row) {
            beginRemoveRows({}, k, k);
            m_lines.erase(m_lines.begin() + k);
            endRemoveRows();
        }
    }
}

void OverviewModel::setDam(model::MonthRange months, double newest)
{
    m_months = months;
    m_lastDate = newest;
    // Forced, because the months and the newest date are not among the values updateScales()
    // compares.
    updateScales(true);
}

void OverviewModel::updateScales(bool force)
{
    std::vector<double> extents;
    // Starts from the dam's newest reading and moves back to the earliest sparkline: with a newest
    // date of 45000 and sparklines starting at 42000 and 40000, it ends at 40000. Without
    // sparklines it stays at the newest date.
    double first = m_lastDate;
    for (const model::Line &line : m_lines) {
        const model::OverviewFigures &f = line.row->of(line.y);
        if (f.sparkline.empty())
            continue;
        extents.push_back(f.extent);
        first = std::min(first, f.sparkline.front().date);
    }
    const double halfRange = model::sparklineHalfRange(extents);
    // Every line's pictures only when what they share changed: a line put
    // in paints itself, and repainting every line for each pair read would
    // keep the window busy for the whole pass.
    const bool changed = force || halfRange != m_halfRange || first != m_firstDate;
    m_halfRange = halfRange;
    m_firstDate = first;
    // With no lines there is no valid index to name, so nothing is emitted, though the new scale
    // is kept.
    if (changed && !m_lines.empty())
        emit dataChanged(index(0, SparklineColumn), index(rowCount() - 1, MonthsColumn));
}

} // namespace model

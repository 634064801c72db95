#pragma once

#include "OverviewTable.h"

#include <QAbstractTableModel>

#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace model {

// The dam overview's table: one line a pair and coordinate, in the default
// order (model::defaultOrder); the cells of model::cellOf, shown with
// the viewer's on-screen number and date formats. Pairs come one at a time
// as they are read; a pair read again replaces its lines. Also holds what
// every line's pictures share: the sparklines' one value scale and dates,
// and the months the strips cover.
class OverviewModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role {
        SortRole = Qt::UserRole + 1, // what a column sorts by: numbers, dates, texts; the mark by the pair's worse one
        RowRole,                     // the line's pair (const model::OverviewRow *, as quintptr)
        YRole,                       // the line's coordinate: true for Y
    };

    explicit OverviewModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    using Key = std::pair<int, int>; // manual id, automatic id
    // Keeps only the pairs named (the others' lines go).
    void keepPairs(const std::vector<Key> &pairs);
    // Puts a pair read in, in place of its earlier lines.
    void putRow(model::OverviewRow row);
    void clear();

    const model::Line &lineAt(int row) const { return m_lines.at(static_cast<std::size_t>(row)); }

    // The sparklines' scale (half their height, mm) and dates: from the
    // first pair of any line to the dam's newest reading.
    double sparklineHalfRange() const { return m_halfRange; }
    double firstDate() const { return m_firstDate; }
    double lastDate() const { return m_lastDate; }
    // The months the strips cover, and the dam's newest reading.
    void setDam(model::MonthRange months, double newest);
    model::MonthRange months() const { return m_months; }

private:
    void removeLines(const model::OverviewRow *row);
    void updateScales(bool force = false);

    std::map<Key, std::shared_ptr<const model::OverviewRow>> m_rows;
    std::vector<model::Line> m_lines;
    double m_halfRange = 0.5;
    double m_firstDate = 0, m_lastDate = 0;
    model::MonthRange m_months;
};

} // namespace model

#pragma once

#include "Database.h"

#include <QDate>
#include <QSharedPointer>
#include <QString>
#include <optional>

class QCPGraphData;
template <class T> class QCPDataContainer;
using QCPGraphDataContainer = QCPDataContainer<QCPGraphData>;

namespace data {
struct ReadingRow;
}

namespace model {

// First and last date (dd.mm.yyyy, empty when there are none) and the number
// of the rows a sensor's statement selected.
struct SeriesSummary {
    QString firstDate;
    QString lastDate;
    long long count = 0;
};

// "Ручной: %s - %s (%s точек)" or "ВЕЛТ: %s - %s (%s точек)".
QString summaryText(bool automatic, const SeriesSummary &summary);

// Status text of both series: the manual text, ",   " when both are present, the automatic text.
QString joinSummaries(const QString &manualText, const QString &automaticText);

// Chart title: the selected entries' texts joined by " - ", then
// " / координата <COLUMN>" in capitals; empty when no entry is selected.
// Each entry shows as displayEntryText gives it (unchanged for ordinary names).
QString chartTitle(const std::optional<QString> &manualEntry, const std::optional<QString> &automaticEntry,
                   const QString &column);

// Status panel 0: "ID ручной: 12, ID ВЕЛТ: 34", each part only for a sensor selected.
QString sensorIdsText(std::optional<int> manualId, std::optional<int> automaticId);

// The shift field's hint for the scale item selected (0: tenths, 1: hundredths); empty for none.
QString shiftHintText(int scaleIndex);

// Shift of the automatic series in millimetres: count x scale, the scale text
// read with a point as decimal separator. Nothing when the scale does not parse.
std::optional<double> automaticShift(int count, const QString &scaleText);

// A count with its digits in groups of three: "1 000 000".
QString groupedCount(long long count);

// "ВЕЛТ: прервано после 523 000 точек": the summary of a series whose
// reading was given up or failed after `rows` rows (digits in groups of three).
QString interruptedText(bool automatic, long long rows);

// The points and the summary of one sensor's rows, gathered as they arrive
// (in ascending date order) into a point container of the caller's: one
// point per row with a valid date whose value exceeds 1e-10 in magnitude, at
// X = its date (days since 30.12.1899) and Y = value + shift (millimetres).
// The summary covers every row, plotted or not, as the server's
// MIN/MAX/COUNT over the same statement would.
class SeriesBuilder {
public:
    // Empties `points` (keeping its memory) and gathers into it.
    SeriesBuilder(QCPGraphDataContainer &points, double shift);
    void add(const data::ReadingRow &row);
    long long rows() const { return m_rows; }
    SeriesSummary summary() const;

private:
    QCPGraphDataContainer &m_points;
    double m_shift;
    long long m_rows = 0;
    bool m_anyDate = false;
    data::Query::Moment m_first, m_last; // of the first and the last dated row
};

} // namespace model

#include "SeriesLoader.h"

#include "Formats.h"
#include "MeasurementQuery.h"
#include "TitleText.h"

#include <qcustomplot.h>

namespace chart {

namespace {
// The server's DATE_FORMAT(..., "%d.%m.%Y").
QString serverDayText(const data::Query::Moment &m)
{
    return QStringLiteral("%1.%2.%3")
        .arg(m.day, 2, 10, QLatin1Char('0'))
        .arg(m.month, 2, 10, QLatin1Char('0'))
        .arg(m.year, 4, 10, QLatin1Char('0'));
}
} // namespace

QString summaryText(bool automatic, const SeriesSummary &s)
{
    // All three texts go into one arg() call, so a percent sign inside one of them is not taken
    // for a placeholder.
    return (automatic ? QStringLiteral("ВЕЛТ: %1 - %2 (%3 точек)") : QStringLiteral("Ручной: %1 - %2 (%3 точек)"))
        .arg(s.firstDate, s.lastDate, QString::number(s.count));
}

QString joinSummaries(const QString &manualText, const QString &automaticText)
{
    if (!manualText.isEmpty() && !automaticText.isEmpty())
        return manualText + QStringLiteral(",   ") + automaticText;
    return manualText + automaticText;
}

QString chartTitle(const std::optional<QString> &manualEntry, const std::optional<QString> &automaticEntry,
                   const QString &column)
{
    QString title;
    if (manualEntry)
        title = displayEntryText(*manualEntry);
    if (automaticEntry) {
        // Tests the text rather than the manual entry, so an entry that displays as nothing leaves
        // no leading dash.
        if (!title.isEmpty())
            title += QStringLiteral(" - ");
        title += displayEntryText(*automaticEntry);
    }
    if (!title.isEmpty())
        title += QStringLiteral(" / координата %1").arg(column.toUpper());
    return title;
}

std::optional<double> automaticShift(int count, const QString &scaleText)
{
    double scale = 0;
    // An empty result lets the caller tell an unreadable scale from a shift of zero; 5 with "0.1"
    // gives 0.5 mm.
    if (!data::parseDecimal(scaleText, scale))
        return std::nullopt;
    return count * scale;
}

SeriesSummary loadSeries(data::Query &query, QCPGraph *graph, int sensorId, bool automatic, QDate first,
                         QDate last, const QString &column, double shift)
{
    // Rows arrive in date order, so each point is a plain append onto the
    // memory the previous load left (clearing keeps it); on an error the
    // points read so far stay.
    QCPGraphDataContainer &points = *graph->data();
    points.clear();
    SeriesSummary summary;
    data::Query::Moment firstMoment, lastMoment;
    bool anyDate = false;
    summary.count = data::readMeasurements(
        query, sensorId, automatic, first, last, column, [&](const data::ReadingRow &row) {
            // Rows come in ascending date order, so the first and the last
            // dated row hold the earliest and the latest date.
            if (!row.dateNull) {
                if (!anyDate)
                    firstMoment = row.moment;
                lastMoment = row.moment;
                anyDate = true;
            }
            if (row.dateValid && data::isReading(row.value))
                points.add(QCPGraphData(row.dateTime, row.value + shift));
        });
    if (anyDate) {
        summary.firstDate = serverDayText(firstMoment);
        summary.lastDate = serverDayText(lastMoment);
    }
    return summary;
}

} // namespace chart

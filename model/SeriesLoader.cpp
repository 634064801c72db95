/*
 * Turns a sensor's rows into chart points and builds the texts shown around the chart.
 * SeriesBuilder takes the rows one at a time through add(), which fills the caller's container and
 * keeps the row count and the end dates. summary() hands these over in the form summaryText
 * prints, and joinSummaries puts the texts of both series together. The remaining functions keep
 * no state and work from their arguments alone.
 */
#include "SeriesLoader.h"

#include "CountText.h"
#include "Formats.h"
#include "NumberText.h"
#include "MeasurementQuery.h"
#include "TitleText.h"

#include <qcustomplot.h>

namespace model {

namespace {
// The server's DATE_FORMAT(..., "%d.%m.%Y").
QString serverDayText(const data::Query::Moment &m)
{
    // Zero padding keeps the widths fixed: day 5, month 3, year 2024 gives "05.03.2024".
    return QStringLiteral("%1.%2.%3")
        .arg(m.day, 2, 10, QLatin1Char('0'))
        .arg(m.month, 2, 10, QLatin1Char('0'))
        .arg(m.year, 4, 10, QLatin1Char('0'));
}
} // namespace

QString summaryText(bool automatic, const SeriesSummary &s)
{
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
        if (!title.isEmpty())
            title += QStringLiteral(" - ");
        title += displayEntryText(*automaticEntry);
    }
    // Tests the text gathered, not the selection, so a selected entry with an empty text gets no
    // suffix. The column is put into the suffix before it is appended, so a "%1" inside a name
    // stays as it is.
    if (!title.isEmpty())
        title += QStringLiteral(" / координата %1").arg(column.toUpper());
    return title;
}

QString sensorIdsText(std::optional<int> manualId, std::optional<int> automaticId)
{
    QString text;
    if (manualId)
        text = QStringLiteral("ID ручной: %1").arg(*manualId);
    if (automaticId) {
        if (!text.isEmpty())
            text += QStringLiteral(", ");
        text += QStringLiteral("ID ВЕЛТ: %1").arg(*automaticId);
    }
    return text;
}

QString shiftHintText(int scaleIndex)
{
    switch (scaleIndex) {
    case 0:
        return QStringLiteral("Сдвиг в десятых долях мм");
    case 1:
        return QStringLiteral("Сдвиг в сотых долях мм");
    default:
        return QString();
    }
}

std::optional<double> automaticShift(int count, const QString &scaleText)
{
    double scale = 0;
    if (!data::parseDecimal(scaleText, scale))
        return std::nullopt;
    // Count 5 with the scale text "0.01" gives 0.05 mm; a negative count shifts the other way.
    return count * scale;
}

QString groupedCount(long long count)
{
    QString digits = QString::number(count < 0 ? -count : count);
    // Working from the right keeps the positions still to come valid: "1234567" gets a blank at 4,
    // then at 1, giving "1 234 567". Three digits start at 0 and stay whole.
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, u' ');
    return count < 0 ? model::kMinusSign + digits : digits;
}

QString interruptedText(bool automatic, long long rows)
{
    // "после 1 точки", "после 2 точек", "после 21 точки".
    const QString points = pluralForm(rows, QStringLiteral("точки"), QStringLiteral("точек"), QStringLiteral("точек"));
    return (automatic ? QStringLiteral("ВЕЛТ: прервано после %1 %2") : QStringLiteral("Ручной: прервано после %1 %2"))
        .arg(groupedCount(rows), points);
}

// The container is held by reference, so it must outlive the builder.
SeriesBuilder::SeriesBuilder(QCPGraphDataContainer &points, double shift) : m_points(points), m_shift(shift)
{
    // Rows arrive in date order, so each point is a plain append onto the
    // memory the previous load left (clearing keeps it).
    m_points.clear();
}

void SeriesBuilder::add(const data::ReadingRow &row)
{
    // Counted before any test: three dated rows, one of them with value 0, give a count of 3 but
    // two points.
    ++m_rows;
    // Rows come in ascending date order, so the first and the last dated row
    // hold the earliest and the latest date.
    if (!row.dateNull) {
        if (!m_anyDate)
            m_first = row.moment;
        m_last = row.moment;
        m_anyDate = true;
    }
    // A date can be present yet not valid: such a row has moved the summary's dates above but
    // gives no point.
    if (row.dateValid && data::isReading(row.value))
        m_points.add(QCPGraphData(row.dateTime, row.value + m_shift));
}

SeriesSummary SeriesBuilder::summary() const
{
    SeriesSummary s;
    s.count = m_rows;
    if (m_anyDate) {
        s.firstDate = serverDayText(m_first);
        s.lastDate = serverDayText(m_last);
    }
    return s;
}

} // namespace model

/*
 * Builds the SQL that selects one sensor's manual or automatic readings and turns the result into
 * ReadingRow values. The condition is nested in the filter, and the filter in the full statement,
 * so all of them tell the two kinds apart the same way. The reader runs that statement
 * asynchronously: field positions are looked up first, then each row is decoded and handed on.
 */
#include "MeasurementQuery.h"

#include "Formats.h"

namespace data {

QString CoordinateColumn(int radioIndex, bool absolute)
{
    if (radioIndex == 0)
        return absolute ? QStringLiteral("mx") : QStringLiteral("x");
    if (radioIndex == 1)
        return absolute ? QStringLiteral("my") : QStringLiteral("y");
    return QString();
}

QString MeasurementCondition(bool automatic, const QString &table)
{
    const QString threshold = formatFixed(kEmptyThreshold, 10);
    const QString t = table.isEmpty() ? QString() : table + QLatin1Char('.');
    QString condition = QStringLiteral("%2x IS NOT NULL AND %2y IS NOT NULL AND ABS(%2x) > \"%1\" AND ABS(%2y) > \"%1\" ")
                            .arg(threshold, t);
    // A reading is automatic when x or y has digits past the first decimal: 1.25 rounds to 1.3 and
    // 1.25, which differ, while 1.2 gives 1.2 twice and counts as manual if y does too.
    if (automatic)
        condition += QStringLiteral("AND ((round(%1x, 1) != round(%1x, 5) OR round(%1y, 1) != round(%1y, 5))) ").arg(t);
    else
        condition += QStringLiteral("AND ((round(%1x, 1) = round(%1x, 5) AND round(%1y, 1) = round(%1y, 5))) ").arg(t);
    return condition;
}

QString BuildMeasurementFilter(bool automatic, QDate first, QDate last)
{
    QString tail = QStringLiteral("FROM bobanchordata WHERE sensor = :sens_id AND ") + MeasurementCondition(automatic);
    auto day = [](QDate d) {
        return QStringLiteral("%1.%2.%3")
            .arg(d.year(), 4, 10, QLatin1Char('0'))
            .arg(d.month(), 2, 10, QLatin1Char('0'))
            .arg(d.day(), 2, 10, QLatin1Char('0'));
    };
    // The quotes also matter to parseNamedParameters, which copies quoted text untouched; outside
    // them the ":59" parts would be taken for parameters.
    tail += QStringLiteral("AND (`date` >= \"%1\" AND `date` <= \"%2 23:59:59\") ORDER BY `date` ASC")
                .arg(day(first), day(last));
    return tail;
}

void setMeasurementStatement(Query &q, int sensorId, bool automatic, QDate first, QDate last)
{
    q.setSql(QStringLiteral("SELECT * ") + BuildMeasurementFilter(automatic, first, last));
    q.setParamInt("sens_id", sensorId);
}

MeasurementFields measurementFields(const Query &q, const QString &column)
{
    MeasurementFields f;
    f.date = q.fieldIndex("date");
    f.x = q.fieldIndex("x");
    f.y = q.fieldIndex("y");
    f.value = q.fieldIndex(column.toLatin1().constData());
    return f;
}

void readRow(const Query &q, const MeasurementFields &f, ReadingRow &row)
{
    row.moment = q.asMoment(f.date);
    row.dateNull = q.isNull(f.date);
    row.dateValid = !row.dateNull && QDate::isValid(row.moment.year, row.moment.month, row.moment.day);
    // 0 is also the valid moment 30.12.1899 00:00, so callers must check dateValid before using
    // dateTime.
    row.dateTime = row.dateValid ? q.asDateTime(f.date) : 0;
    row.x = q.asDouble(f.x);
    row.y = q.asDouble(f.y);
    row.value = q.asDouble(f.value);
}

MeasurementReader::MeasurementReader(TDM &dm, QObject *parent) : QObject(parent), m_query(new AsyncQuery(dm, this)) {}

void MeasurementReader::start(int sensorId, bool automatic, QDate first, QDate last, const QString &column,
                              RowHandler onRow, DoneHandler onDone)
{
    setMeasurementStatement(m_query->nextStatement(), sensorId, automatic, first, last);
    m_query->start([this, column](const Query &q) { m_fields = measurementFields(q, column); },
                   [this, onRow = std::move(onRow)](const Query &q) {
                       // m_row is reused for each row, so a handler that keeps a reading must copy
                       // it.
                       readRow(q, m_fields, m_row);
                       onRow(m_row);
                   },
                   std::move(onDone));
}

} // namespace data

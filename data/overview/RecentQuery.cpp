/*
 * Fetches one sensor's automatic readings between two moments with a single date-bounded
 * statement, then puts them in their final order in memory.
 */
#include "RecentQuery.h"

#include "MeasurementQuery.h"

namespace data {

std::vector<XYReading> readRecentAutomatic(Query &q, int automaticSensor, double from, double to)
{
    q.setSql(QStringLiteral("SELECT id, `date`, x, y FROM bobanchordata WHERE sensor = :sens_id AND %1"
                            "AND `date` >= %2 AND `date` <= %3 ORDER BY `date` ASC")
                 .arg(MeasurementCondition(true), momentExpression(QStringLiteral("from")),
                      momentExpression(QStringLiteral("to"))));
    q.setParamInt("sens_id", automaticSensor);
    bindMoment(q, QStringLiteral("from"), from);
    bindMoment(q, QStringLiteral("to"), to);
    q.open();
    const int id = q.fieldIndex("id"), date = q.fieldIndex("date"), x = q.fieldIndex("x"), y = q.fieldIndex("y");
    std::vector<XYReading> out;
    while (q.next()) {
        if (q.isNull(date) || q.asDateTime(date) == 0)
            continue; // no calendar day: no place in time
        // The statement selects no checksum, so crc keeps its default 0.
        out.push_back({q.asInt(id), q.asDateTime(date), q.asDouble(x), q.asDouble(y)});
    }
    q.close();
    // The SQL orders by date alone, which leaves rows of equal date in no fixed order; this
    // settles them by id.
    sortReadings(out);
    return out;
}

} // namespace data

#include "OverviewQuery.h"

#include "MeasurementQuery.h"

#include <algorithm>
#include <cmath>

namespace data {

namespace {

constexpr long long kSecondsPerDay = 86400;

QString condition(bool automatic, const QString &table = QString())
{
    return MeasurementCondition(automatic, table);
}

// Reads every row of an opened statement of the columns id, date, x, y.
std::vector<XYReading> readAll(Query &q)
{
    q.open();
    const int id = q.fieldIndex("id"), date = q.fieldIndex("date"), x = q.fieldIndex("x"), y = q.fieldIndex("y");
    std::vector<XYReading> out;
    while (q.next()) {
        if (q.isNull(date) || q.asDateTime(date) == 0)
            continue; // no calendar day: no place in time, as on the chart
        out.push_back({q.asInt(id), q.asDateTime(date), q.asDouble(x), q.asDouble(y)});
    }
    q.close();
    return out;
}

} // namespace

void sortReadings(std::vector<XYReading> &readings)
{
    std::sort(readings.begin(), readings.end(), [](const XYReading &a, const XYReading &b) {
        return a.date != b.date ? a.date < b.date : a.id < b.id;
    });
    readings.erase(std::unique(readings.begin(), readings.end(),
                               [](const XYReading &a, const XYReading &b) { return a.id == b.id; }),
                   readings.end());
}

QString momentExpression(const QString &name)
{
    return QStringLiteral("(TIMESTAMP'1899-12-30 00:00:00' + INTERVAL :%1_d DAY + INTERVAL :%1_s SECOND)").arg(name);
}

void bindMoment(Query &q, const QString &name, double date)
{
    const long long seconds = std::llround(date * kSecondsPerDay);
    long long days = seconds / kSecondsPerDay, rest = seconds % kSecondsPerDay;
    if (rest < 0) {
        rest += kSecondsPerDay;
        --days;
    }
    q.setParamInt((name + QStringLiteral("_d")).toStdString(), static_cast<int>(days));
    q.setParamInt((name + QStringLiteral("_s")).toStdString(), static_cast<int>(rest));
}

std::vector<SensorEnds> readSensorEnds(Query &q, std::span<const int> sensors, bool automatic)
{
    std::vector<SensorEnds> ends(sensors.size());
    if (sensors.empty())
        return ends;
    QString sql;
    for (std::size_t k = 0; k < sensors.size(); ++k) {
        for (const char *order : {"ASC", "DESC"}) {
            if (!sql.isEmpty())
                sql += QStringLiteral(" UNION ALL ");
            sql += QStringLiteral("(SELECT %1 AS k, %2 AS side, `date` FROM bobanchordata WHERE sensor = :s%1 AND %3"
                                  "ORDER BY `date` %4 LIMIT 1)")
                       .arg(k)
                       .arg(order[0] == 'A' ? 0 : 1)
                       .arg(condition(automatic), QLatin1String(order));
        }
    }
    q.setSql(sql);
    for (std::size_t k = 0; k < sensors.size(); ++k) {
        ends[k].sensor = sensors[k];
        q.setParamInt("s" + std::to_string(k), sensors[k]);
    }
    q.open();
    const int kField = q.fieldIndex("k"), side = q.fieldIndex("side"), date = q.fieldIndex("date");
    while (q.next()) {
        const auto k = static_cast<std::size_t>(q.asInt(kField));
        if (k >= ends.size() || q.asDateTime(date) == 0)
            continue;
        (q.asInt(side) == 0 ? ends[k].first : ends[k].last) = q.asDateTime(date);
    }
    q.close();
    return ends;
}

std::vector<double> readLastDates(Query &q, int sensor, bool automatic, int count)
{
    q.setSql(QStringLiteral("SELECT `date` FROM bobanchordata WHERE sensor = :sens_id AND %1"
                            "ORDER BY `date` DESC LIMIT :n")
                 .arg(condition(automatic)));
    q.setParamInt("sens_id", sensor);
    q.setParamInt("n", count);
    q.open();
    std::vector<double> dates;
    while (q.next()) {
        if (q.asDateTime(0) != 0)
            dates.push_back(q.asDateTime(0));
    }
    q.close();
    return dates;
}

std::vector<XYReading> readReadings(Query &q, int sensor, bool automatic, double from, double to)
{
    q.setSql(QStringLiteral("SELECT id, `date`, x, y FROM bobanchordata WHERE sensor = :sens_id AND %1"
                            "AND `date` >= %2 AND `date` <= %3 ORDER BY `date` ASC")
                 .arg(condition(automatic), momentExpression(QStringLiteral("from")),
                      momentExpression(QStringLiteral("to"))));
    q.setParamInt("sens_id", sensor);
    bindMoment(q, QStringLiteral("from"), from);
    bindMoment(q, QStringLiteral("to"), to);
    std::vector<XYReading> out = readAll(q);
    sortReadings(out);
    return out;
}

std::vector<XYReading> readAutomaticNear(Query &q, int manualSensor, int automaticSensor, double from, double to,
                                         int windowSeconds)
{
    // The automatic sensor is bounded on both sides by an expression of the
    // manual row (0 * m.id): with a constant, or with an equality or BETWEEN
    // (which the optimizer makes an equality), it reads the whole sensor
    // through the index's first part and tests every date against every
    // manual row; this way it has no key value to use before the manual row
    // is known and looks the range up in the index anew for each manual row.
    q.setSql(QStringLiteral("SELECT a.id, a.`date`, a.x, a.y FROM bobanchordata m JOIN bobanchordata a ON "
                            "a.sensor >= :auto_id + 0 * m.id AND a.sensor <= :auto_id + 0 * m.id AND "
                            "a.`date` BETWEEN m.`date` - INTERVAL :w SECOND AND m.`date` + INTERVAL :w SECOND AND %1"
                            "WHERE m.sensor = :manual_id AND %2AND m.`date` >= %3 AND m.`date` <= %4")
                 .arg(condition(true, QStringLiteral("a")), condition(false, QStringLiteral("m")),
                      momentExpression(QStringLiteral("from")), momentExpression(QStringLiteral("to"))));
    q.setParamInt("auto_id", automaticSensor);
    q.setParamInt("manual_id", manualSensor);
    q.setParamInt("w", windowSeconds);
    bindMoment(q, QStringLiteral("from"), from);
    bindMoment(q, QStringLiteral("to"), to);
    std::vector<XYReading> out = readAll(q);
    sortReadings(out);
    return out;
}

std::vector<XYReading> readAutomaticBeside(Query &q, int automaticSensor, std::span<const double> dates,
                                           int windowSeconds)
{
    std::vector<XYReading> out;
    for (std::size_t start = 0; start < dates.size(); start += kBesideBatch) {
        const std::size_t n = std::min(kBesideBatch, dates.size() - start);
        QString sql;
        for (std::size_t k = 0; k < n; ++k) {
            const QString at = momentExpression(QStringLiteral("t%1").arg(k));
            if (k)
                sql += QStringLiteral(" UNION ALL ");
            sql += QStringLiteral("(SELECT id, `date`, x, y FROM bobanchordata WHERE sensor = :auto_id AND %1"
                                  "AND `date` < %2 AND `date` >= %2 - INTERVAL :w SECOND "
                                  "ORDER BY `date` DESC, id DESC LIMIT 1) UNION ALL "
                                  "(SELECT id, `date`, x, y FROM bobanchordata WHERE sensor = :auto_id AND %1"
                                  "AND `date` >= %2 AND `date` <= %2 + INTERVAL :w SECOND "
                                  "ORDER BY `date` ASC, id ASC LIMIT 1)")
                       .arg(condition(true), at);
        }
        q.setSql(sql);
        q.setParamInt("auto_id", automaticSensor);
        q.setParamInt("w", windowSeconds);
        for (std::size_t k = 0; k < n; ++k)
            bindMoment(q, QStringLiteral("t%1").arg(k), dates[start + k]);
        std::vector<XYReading> part = readAll(q);
        out.insert(out.end(), part.begin(), part.end());
    }
    sortReadings(out);
    return out;
}

std::vector<XYReading> readAutomaticSpan(Query &q, int automaticSensor, double from, double to, int context)
{
    const QString cond = condition(true);
    const QString head = QStringLiteral("SELECT id, `date`, x, y FROM bobanchordata WHERE sensor = :auto_id AND ");
    q.setSql(QStringLiteral("(%1%2AND `date` < %3 ORDER BY `date` DESC, id DESC LIMIT :n) UNION ALL "
                            "(%1%2AND `date` >= %3 AND `date` <= %4) UNION ALL "
                            "(%1%2AND `date` > %4 ORDER BY `date` ASC, id ASC LIMIT :n)")
                 .arg(head, cond, momentExpression(QStringLiteral("from")), momentExpression(QStringLiteral("to"))));
    q.setParamInt("auto_id", automaticSensor);
    q.setParamInt("n", context);
    bindMoment(q, QStringLiteral("from"), from);
    bindMoment(q, QStringLiteral("to"), to);
    std::vector<XYReading> out = readAll(q);
    sortReadings(out);
    return out;
}

std::optional<double> readNextReadingDate(Query &q, int sensor, bool automatic, double from)
{
    q.setSql(QStringLiteral("SELECT `date` FROM bobanchordata WHERE sensor = :sens_id AND %1AND `date` >= %2 "
                            "ORDER BY `date` ASC LIMIT 1")
                 .arg(condition(automatic), momentExpression(QStringLiteral("from"))));
    q.setParamInt("sens_id", sensor);
    bindMoment(q, QStringLiteral("from"), from);
    q.open();
    std::optional<double> date;
    if (q.next() && q.asDateTime(0) != 0)
        date = q.asDateTime(0);
    q.close();
    return date;
}

} // namespace data

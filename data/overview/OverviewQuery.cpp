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

// Calls `part(start, count, size)` for consecutive chunks of `n` items: the
// largest of `sizes` (largest first) while more are left than it holds, then
// the smallest that holds the rest (its parts beyond `count` are padding,
// which finds nothing). A pass thus sends only texts of these sizes.
template <class Part> void inChunks(std::size_t n, std::span<const std::size_t> sizes, Part part)
{
    for (std::size_t start = 0; start < n;) {
        const std::size_t left = n - start;
        std::size_t size = sizes.front();
        for (std::size_t s : sizes) {
            if (s >= left)
                size = s;
        }
        const std::size_t count = std::min(size, left);
        part(start, count, size);
        start += count;
    }
}

// The server's checksum of a row as the fingerprints take it.
QString rowChecksum(const QString &table = QString())
{
    const QString t = table.isEmpty() ? QString() : table + QLatin1Char('.');
    return QStringLiteral("CRC32(CONCAT_WS(',', %1id, %1`date`, %1x, %1y))").arg(t);
}

// The readings of an opened statement of the columns k, id, date, x, y, c: the
// part each came from (k below `count`) and the reading, ascending by part,
// date and id, each reading once a part; every row added to its part's sum.
std::vector<DiveReading> readParts(Query &q, std::size_t first, std::size_t count, std::vector<Fingerprint> *sums)
{
    q.open();
    const int k = q.fieldIndex("k"), id = q.fieldIndex("id"), date = q.fieldIndex("date"), x = q.fieldIndex("x"),
              y = q.fieldIndex("y"), c = q.fieldIndex("c");
    std::vector<DiveReading> out;
    while (q.next()) {
        const auto part = static_cast<std::size_t>(q.asInt(k));
        if (part >= count)
            continue; // padding
        const long long crc = q.asInt(c);
        if (sums)
            (*sums)[first + part].add(q.asInt(id), crc);
        if (q.isNull(date) || q.asDateTime(date) == 0)
            continue; // no calendar day: no place in time, as on the chart
        out.push_back({first + part, {q.asInt(id), q.asDateTime(date), q.asDouble(x), q.asDouble(y), crc}});
    }
    q.close();
    std::sort(out.begin(), out.end(), [](const DiveReading &a, const DiveReading &b) {
        return a.dive != b.dive ? a.dive < b.dive
                                : (a.reading.date != b.reading.date ? a.reading.date < b.reading.date
                                                                    : a.reading.id < b.reading.id);
    });
    out.erase(std::unique(out.begin(), out.end(),
                          [](const DiveReading &a, const DiveReading &b) {
                              return a.dive == b.dive && a.reading.id == b.reading.id;
                          }),
              out.end());
    return out;
}

QString moment(const char *name, std::size_t k)
{
    return momentExpression(QStringLiteral("%1%2").arg(QLatin1String(name)).arg(k));
}

void bindMomentOf(Query &q, const char *name, std::size_t k, double date)
{
    bindMoment(q, QStringLiteral("%1%2").arg(QLatin1String(name)).arg(k), date);
}

std::string param(const char *name, std::size_t k)
{
    return name + std::to_string(k);
}

// One dive's part of a statement, k its place.
QString divePart(std::size_t k, bool automatic, bool descending)
{
    const QString order = descending ? QStringLiteral("`date` DESC, id DESC") : QStringLiteral("`date` ASC, id ASC");
    return QStringLiteral("(SELECT %1 AS k, id, `date`, x, y, %6 AS c FROM bobanchordata WHERE sensor = :s%1 AND %2"
                          "AND `date` >= %3 AND `date` <= %4 ORDER BY %5 LIMIT :n%1)")
        .arg(k)
        .arg(condition(automatic), moment("f", k), moment("t", k), order, rowChecksum());
}

// The text of a statement of `size` dives; with `both`, `size` more the other way.
QString diveStatement(std::size_t size, bool automatic, bool descending, bool both = false)
{
    QString sql;
    for (std::size_t k = 0; k < (both ? 2 * size : size); ++k) {
        if (k)
            sql += QStringLiteral(" UNION ALL ");
        sql += divePart(k, automatic, k < size ? descending : !descending);
    }
    return sql;
}

void bindDive(Query &q, std::size_t k, const Dive &d)
{
    q.setParamInt(param("s", k), d.sensor);
    q.setParamInt(param("n", k), d.limit);
    bindMomentOf(q, "f", k, d.from);
    bindMomentOf(q, "t", k, d.to);
}

// The join of the automatic readings within a window of each manual reading
// of job k, with the columns `columns` (of `a`, the automatic rows) and the
// automatic rows meeting `automaticCondition`.
QString nearJoin(std::size_t k, const QString &columns, const QString &automaticCondition)
{
    // The automatic sensor is bounded on both sides by an expression of the
    // manual row (0 * m.id): with a constant, or with an equality or BETWEEN
    // (which the optimizer makes an equality), it reads the whole sensor
    // through the index's first part and tests every date against every
    // manual row; this way it has no key value to use before the manual row
    // is known and looks the range up in the index anew for each manual row.
    return QStringLiteral("SELECT %1 AS k, %2 FROM bobanchordata m JOIN bobanchordata a ON "
                          "a.sensor >= :a%1 + 0 * m.id AND a.sensor <= :a%1 + 0 * m.id AND "
                          "a.`date` BETWEEN m.`date` - INTERVAL :w%1 SECOND AND m.`date` + INTERVAL :w%1 SECOND %3"
                          "WHERE m.sensor = :m%1 AND %4AND m.`date` >= %5 AND m.`date` <= %6")
        .arg(k)
        .arg(columns, automaticCondition, condition(false, QStringLiteral("m")), moment("f", k), moment("t", k));
}

// The neighbour join's automatic rows: its condition.
QString automaticInJoin()
{
    return QStringLiteral("AND ") + condition(true, QStringLiteral("a"));
}

void bindJob(Query &q, std::size_t k, const NearJob &job)
{
    q.setParamInt(param("m", k), job.manual);
    q.setParamInt(param("a", k), job.automatic);
    q.setParamInt(param("w", k), job.windowSeconds);
    bindMomentOf(q, "f", k, job.from);
    bindMomentOf(q, "t", k, job.to);
}

constexpr std::size_t kJobSizes[] = {kNearJobs, 4, 1};
// The check's: a dam's matches in one statement or a few.
constexpr std::size_t kCheckJobSizes[] = {kCheckJobs, kNearJobs, 4, 1};

// Binds the jobs of a chunk, the padding as jobs of an empty range.
void bindJobs(Query &q, std::span<const NearJob> jobs, std::size_t start, std::size_t count, std::size_t size)
{
    for (std::size_t k = 0; k < size; ++k)
        bindJob(q, k, k < count ? jobs[start + k] : NearJob{jobs[start].manual, jobs[start].automatic, 1, 0, 60});
}

} // namespace

void Fingerprint::add(long long id, long long crc)
{
    ++rows;
    idSum += id;
    maxId = std::max(maxId, id);
    checksum += crc;
}

void Fingerprint::add(const Fingerprint &other)
{
    rows += other.rows;
    idSum += other.idSum;
    maxId = std::max(maxId, other.maxId);
    checksum += other.checksum;
}

namespace {

// A moment in whole seconds, as bindMoment hands it to the server.
long long wholeSeconds(double date)
{
    return std::llround(date * kSecondsPerDay);
}

} // namespace

std::vector<DateRange> mergeRanges(std::vector<DateRange> ranges)
{
    std::sort(ranges.begin(), ranges.end(),
              [](const DateRange &a, const DateRange &b) { return a.from != b.from ? a.from < b.from : a.to < b.to; });
    std::vector<DateRange> out;
    for (const DateRange &r : ranges) {
        if (wholeSeconds(r.to) < wholeSeconds(r.from))
            continue;
        if (!out.empty() && wholeSeconds(r.from) <= wholeSeconds(out.back().to) + 1)
            out.back().to = std::max(out.back().to, r.to);
        else
            out.push_back(r);
    }
    return out;
}

std::optional<DateRange> rangeRead(const Dive &dive, bool descending, std::size_t found, double firstFound,
                                   double lastFound)
{
    if (dive.to < dive.from)
        return std::nullopt;
    if (found < static_cast<std::size_t>(dive.limit))
        return DateRange{dive.from, dive.to};
    // Readings of the same second beyond the limit are in the range but were
    // not read: the check then finds a difference and the match is read anew.
    return descending ? DateRange{firstFound, dive.to} : DateRange{dive.from, lastFound};
}

Fingerprint fingerprintWithin(const std::vector<XYReading> &readings, const std::vector<DateRange> &ranges)
{
    std::vector<XYReading> sorted = readings;
    sortReadings(sorted);
    Fingerprint out;
    // Compared in whole seconds, as the server compares them.
    auto r = ranges.begin();
    for (const XYReading &reading : sorted) {
        const long long t = wholeSeconds(reading.date);
        while (r != ranges.end() && wholeSeconds(r->to) < t)
            ++r;
        if (r == ranges.end())
            break;
        if (t >= wholeSeconds(r->from))
            out.add(reading.id, reading.crc);
    }
    return out;
}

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

std::vector<DiveReading> readDives(Query &q, std::span<const Dive> dives, bool automatic, bool descending,
                                   std::vector<Fingerprint> *sums)
{
    std::vector<DiveReading> out;
    inChunks(dives.size(), kDiveSizes, [&](std::size_t start, std::size_t count, std::size_t size) {
        q.setSql(diveStatement(size, automatic, descending));
        for (std::size_t k = 0; k < size; ++k) // the padding: an empty range, which the index answers at once
            bindDive(q, k, k < count ? dives[start + k] : Dive{dives[start].sensor, 1, 0, 1});
        std::vector<DiveReading> part = readParts(q, start, count, sums);
        out.insert(out.end(), part.begin(), part.end());
    });
    return out;
}

std::vector<SensorEnds> readSensorEnds(Query &q, std::span<const int> sensors, bool automatic, double from, double to)
{
    std::vector<SensorEnds> ends(sensors.size());
    for (std::size_t k = 0; k < sensors.size(); ++k)
        ends[k].sensor = sensors[k];
    // The first and the last reading of each sensor in one statement: parts
    // 0 .. size-1 ascending, size .. 2 size-1 descending.
    inChunks(sensors.size(), kDiveSizes, [&](std::size_t start, std::size_t count, std::size_t size) {
        q.setSql(diveStatement(size, automatic, false, true));
        for (std::size_t k = 0; k < 2 * size; ++k) {
            const std::size_t i = k % size;
            bindDive(q, k, i < count ? Dive{sensors[start + i], from, to, 1} : Dive{sensors[start], 1, 0, 1});
        }
        for (const DiveReading &r : readParts(q, 0, 2 * size, nullptr)) {
            const std::size_t i = r.dive % size;
            if (i < count)
                (r.dive < size ? ends[start + i].first : ends[start + i].last) = r.reading.date;
        }
    });
    return ends;
}

std::vector<FutureReadings> readFutureReadings(Query &q, std::span<const int> manual, std::span<const int> automatic,
                                               double after)
{
    std::vector<FutureReadings> out;
    QString sql;
    std::size_t n = 0;
    for (bool isAutomatic : {false, true}) {
        const std::span<const int> sensors = isAutomatic ? automatic : manual;
        if (sensors.empty())
            continue;
        QString list;
        for (std::size_t k = 0; k < sensors.size(); ++k)
            list += (k ? QStringLiteral(", :s%1") : QStringLiteral(":s%1")).arg(n + k);
        sql += QStringLiteral("%1(SELECT sensor, COUNT(*) AS n, MAX(`date`) AS last FROM bobanchordata WHERE sensor IN "
                              "(%2) AND `date` > %3 AND %4GROUP BY sensor)")
                   .arg(sql.isEmpty() ? QString() : QStringLiteral(" UNION ALL "), list,
                        momentExpression(QStringLiteral("after")), condition(isAutomatic));
        for (std::size_t k = 0; k < sensors.size(); ++k)
            q.setParamInt("s" + std::to_string(n + k), sensors[k]);
        n += sensors.size();
    }
    if (sql.isEmpty())
        return out;
    q.setSql(sql);
    bindMoment(q, QStringLiteral("after"), after);
    q.open();
    while (q.next())
        out.push_back({static_cast<int>(q.asInt(0)), q.asInt(1), q.asDateTime(2)});
    q.close();
    return out;
}

std::vector<DiveReading> readAutomaticNear(Query &q, std::span<const NearJob> jobs, std::vector<Fingerprint> *sums)
{
    std::vector<DiveReading> out;
    inChunks(jobs.size(), kJobSizes, [&](std::size_t start, std::size_t count, std::size_t size) {
        QString sql;
        for (std::size_t k = 0; k < size; ++k) {
            sql += (k ? QStringLiteral(" UNION ALL (") : QStringLiteral("(")) +
                   nearJoin(k, QStringLiteral("a.id, a.`date`, a.x, a.y, %1 AS c").arg(rowChecksum(QStringLiteral("a"))),
                            automaticInJoin()) +
                   QStringLiteral(")");
        }
        q.setSql(sql);
        bindJobs(q, jobs, start, count, size);
        std::vector<DiveReading> part = readParts(q, start, count, sums);
        out.insert(out.end(), part.begin(), part.end());
    });
    return out;
}

namespace {

// One part of the check's range scans: up to kRangesAPart ranges of one job.
struct RangePart {
    std::size_t job = 0;   // in the jobs checked
    std::size_t first = 0; // its first range in the job's
};

// The text of `size` parts of range scans, part p counted as k = p, side 3;
// with `startsStatement`, the first part begins the statement.
QString rangeParts(std::size_t size, bool startsStatement)
{
    QString sql;
    for (std::size_t p = 0; p < size; ++p) {
        QString any;
        for (std::size_t j = 0; j < kRangesAPart; ++j) {
            const QString name = QStringLiteral("%1_%2").arg(p).arg(j);
            any += QStringLiteral("%1(`date` >= %2 AND `date` <= %3)")
                       .arg(j ? QStringLiteral(" OR ") : QString(), momentExpression(QStringLiteral("u") + name),
                            momentExpression(QStringLiteral("v") + name));
        }
        sql += QStringLiteral("%1(SELECT %2 AS k, 3 AS side, COUNT(*) AS n, SUM(id) AS s, MAX(id) AS mx, SUM(%3) AS c "
                              "FROM bobanchordata WHERE sensor = :b%2 AND %4AND (%5))")
                   .arg(p || !startsStatement ? QStringLiteral(" UNION ALL ") : QString())
                   .arg(p)
                   .arg(rowChecksum(), condition(true), any);
    }
    return sql;
}

// How many parts of range scans the next statement holds for `left` parts.
std::size_t rangePartsSize(std::size_t left)
{
    if (left == 0)
        return 0;
    std::size_t size = kRangeParts[0];
    for (std::size_t s : kRangeParts) {
        if (s >= left)
            size = s;
    }
    return size;
}

} // namespace

std::vector<MatchFingerprint> readFingerprints(Query &q, std::span<const CheckJob> jobs)
{
    std::vector<MatchFingerprint> out(jobs.size());
    std::vector<NearJob> nearby;
    for (const CheckJob &j : jobs)
        nearby.push_back(j.nearby);
    inChunks(jobs.size(), kCheckJobSizes, [&](std::size_t start, std::size_t count, std::size_t size) {
        std::vector<RangePart> parts;
        for (std::size_t j = start; j < start + count; ++j) {
            for (std::size_t i = 0; i < jobs[j].ranges.size(); i += kRangesAPart)
                parts.push_back({j, i});
        }
        // The first statement holds the jobs' aggregates and the first range
        // parts; further ones (many ranges) only range parts.
        for (std::size_t done = 0, round = 0; round == 0 || done < parts.size(); ++round) {
            const std::size_t partCount = rangePartsSize(parts.size() - done);
            const std::size_t used = std::min(partCount, parts.size() - done);
            QString sql;
            if (round == 0) {
                const QString sums = QStringLiteral("COUNT(*) AS n, SUM(%1id) AS s, MAX(%1id) AS mx, SUM(%2) AS c");
                for (std::size_t k = 0; k < size; ++k) {
                    sql += QStringLiteral("%1(SELECT %2 AS k, 0 AS side, %3 FROM bobanchordata WHERE sensor = :m%2 AND %4"
                                          "AND `date` >= %5 AND `date` <= %6) UNION ALL (%7)"
                                          " UNION ALL (SELECT %2 AS k, 2 AS side, %3 FROM bobanchordata WHERE sensor = :a%2 AND "
                                          "%8AND `date` >= %9 AND `date` <= %10)")
                               .arg(k ? QStringLiteral(" UNION ALL ") : QString())
                               .arg(k)
                               .arg(sums.arg(QString(), rowChecksum()), condition(false), moment("g", k), moment("h", k),
                                    nearJoin(k, QStringLiteral("1 AS side, ") +
                                                    sums.arg(QStringLiteral("a."), rowChecksum(QStringLiteral("a"))),
                                             automaticInJoin()),
                                    condition(true), moment("r", k), moment("q", k));
                }
            }
            sql += rangeParts(partCount, round != 0);
            q.setSql(sql);
            if (round == 0) {
                bindJobs(q, nearby, start, count, size);
                for (std::size_t k = 0; k < size; ++k) { // the padding: empty ranges
                    const CheckJob &j = jobs[start + std::min(k, count - 1)];
                    bindMomentOf(q, "g", k, k < count ? j.manualFrom : 1);
                    bindMomentOf(q, "h", k, k < count ? j.manualTo : 0);
                    bindMomentOf(q, "r", k, k < count ? j.recentFrom : 1);
                    bindMomentOf(q, "q", k, k < count ? j.recentTo : 0);
                }
            }
            for (std::size_t p = 0; p < partCount; ++p) {
                const RangePart *part = p < used ? &parts[done + p] : nullptr;
                const CheckJob &j = jobs[part ? part->job : start];
                q.setParamInt(param("b", p), j.nearby.automatic);
                for (std::size_t i = 0; i < kRangesAPart; ++i) {
                    const std::size_t r = part ? part->first + i : j.ranges.size();
                    const DateRange range = r < j.ranges.size() ? j.ranges[r] : DateRange{1, 0}; // padding: empty
                    const QString name = QStringLiteral("%1_%2").arg(p).arg(i);
                    bindMoment(q, QStringLiteral("u") + name, range.from);
                    bindMoment(q, QStringLiteral("v") + name, range.to);
                }
            }
            q.open();
            while (q.next()) {
                const auto k = static_cast<std::size_t>(q.asInt(0));
                const long long side = q.asInt(1);
                const Fingerprint f{q.asInt(2), q.asInt(3), q.asInt(4), q.asInt(5)};
                if (side == 3) {
                    if (k < used)
                        out[parts[done + k].job].ranges.add(f);
                    continue;
                }
                if (k >= count)
                    continue;
                MatchFingerprint &m = out[start + k];
                (side == 0 ? m.manual : side == 1 ? m.nearby : m.recent) = f;
            }
            q.close();
            done += used;
        }
    });
    return out;
}

} // namespace data

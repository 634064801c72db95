/*
 * Loads series of readings from a scratch database into a plot and compares the summary and the
 * points with two independent answers. The server gives the first and last date and the count
 * through an aggregate query over the same filter; the expected points are worked out from the
 * stored rows in the test's own memory. Each load goes through a reader that hands rows to a
 * builder, which writes into the graph's data and keeps the summary. A row can be counted without
 * being plotted, when its value is empty or its date is no calendar day.
 */
#include "Database.h"
#include "MeasurementQuery.h"
#include "RunToEnd.h"
#include "SeriesLoader.h"
#include "TestDb.h"

#include <qcustomplot.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// One stored reading; kind tells which list it belongs to by its precision:
// 'M' manual, 'A' automatic, 'E' empty (selected by neither).
struct Stored {
    // An optional without a value stands for NULL. x and y are the relative values, mx and my the
    // absolute ones.
    int sensor;
    QDateTime date;
    std::optional<double> x, y, mx, my;
    char kind;
};

// UTC keeps the clock time as written, with no daylight saving shift, both in the SQL text and in
// the expected keys.
QDateTime at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

// Within a sensor the rows must stay in date order, because the test takes the expected points in
// the order of this list. The kind is set by hand and has to fit the values: one decimal in both x
// and y is manual, more decimals in either is automatic, and a zero, a NULL or 1e-10 in either
// makes the row empty.
std::vector<Stored> fixture()
{
    const std::nullopt_t null = std::nullopt;
    return {
        // Sensor 1: manual readings from the first to the last day of January, one before and one after.
        {1, at(2022, 12, 31, 23, 59, 59), 1.2, -0.4, 5, 6, 'M'},
        {1, at(2023, 1, 1, 0, 0, 0), 1.2, -0.4, 10.5, -20.25, 'M'},
        {1, at(2023, 1, 10, 6, 0, 0), 1.3, 0.4, null, -21, 'M'},   // absolute X missing
        {1, at(2023, 1, 12, 18, 0, 0), 1.4, 0.5, 0, 0, 'M'},        // absolute values zero
        {1, at(2023, 1, 15, 8, 30, 0), 1.5, 0.6, 11.75, null, 'M'},
        {1, at(2023, 1, 20, 12, 0, 0), 1.23, 0.6, 12, 12, 'A'},     // automatic reading of the same sensor
        {1, at(2023, 1, 21, 12, 0, 0), 0, 0.6, 12, 12, 'E'},
        {1, at(2023, 1, 22, 12, 0, 0), 1.2, null, 12, 12, 'E'},
        {1, at(2023, 1, 31, 23, 59, 59), 1.6, 0.7, 1e-10, 13, 'M'},  // absolute X counts as empty
        {1, at(2023, 2, 1, 0, 0, 0), 1.7, 0.8, 14, 14, 'M'},
        // Sensor 2: automatic readings, the first of them on the first day.
        {2, at(2023, 1, 1, 0, 0, 1), 0.123, 0.456, null, null, 'A'},
        {2, at(2023, 1, 1, 12, 0, 0), 0.124, 0.457, 100.001, 200.002, 'A'},
        {2, at(2023, 1, 5, 9, 15, 30), 0.125, -0.458, -100.003, 0, 'A'},
        {2, at(2023, 1, 30, 23, 0, 0), -0.126, 0.459, 2e-10, -2e-10, 'A'},
        {2, at(2023, 1, 31, 0, 0, 0), 0.2, 0.3, 7, 8, 'M'},
        // Sensor 3: readings, but none in January 2023.
        {3, at(2022, 6, 1, 12, 0, 0), 1.2, 0.5, 1, 1, 'M'},
        {3, at(2023, 6, 1, 12, 0, 0), 1.25, 0.5, 1, 1, 'A'},
        // Sensor 4: only empty readings.
        {4, at(2023, 1, 15, 12, 0, 0), null, 0.5, 1, 1, 'E'},
        {4, at(2023, 1, 16, 12, 0, 0), 1e-10, 0.35, 1, 1, 'E'},
        // Sensor 5: a single reading on the last day.
        {5, at(2023, 1, 31, 17, 45, 0), 2.5, 3.5, 4.5, 5.5, 'M'},
    };
}

// Seventeen significant digits let a double come back from its text unchanged, so the values can
// later be compared closely.
std::string sqlValue(const std::optional<double> &v)
{
    return v ? QString::number(*v, 'g', 17).toStdString() : std::string("NULL");
}

// All rows go into one INSERT statement. The list must not be empty, or the statement would end
// after VALUES.
void store(const testdb::Scratch &db, const std::vector<Stored> &rows)
{
    std::string sql = "INSERT INTO bobanchordata (sensor, `date`, x, y, mx, my) VALUES ";
    for (size_t i = 0; i < rows.size(); ++i) {
        const Stored &r = rows[i];
        // The comma is put before each row but the first, so none is left at the end.
        sql += (i ? "," : "") + std::string("(") + std::to_string(r.sensor) + ", '" +
               r.date.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString() + "', " + sqlValue(r.x) + ", " +
               sqlValue(r.y) + ", " + sqlValue(r.mx) + ", " + sqlValue(r.my) + ")";
    }
    db.exec(sql);
}

// A name other than x, y or mx falls through to my, so a misspelt column would not be noticed
// here.
std::optional<double> columnOf(const Stored &r, const QString &column)
{
    if (column == QStringLiteral("x"))
        return r.x;
    if (column == QStringLiteral("y"))
        return r.y;
    if (column == QStringLiteral("mx"))
        return r.mx;
    return r.my;
}

// The values are kept as the text the server formats, so they are compared with what the summary
// shows and not with dates parsed again.
struct ServerSummary {
    QString mindt, maxdt, cnt;
};

// What the server itself says about the rows the same tail selects.
ServerSummary serverSummary(data::Query &q, int sensor, bool automatic, QDate first, QDate last)
{
    // An aggregate without GROUP BY returns one row even when nothing matches; the dates are then
    // NULL and the count is 0. That is why a second row is checked for below and an empty result
    // needs no special case.
    q.setSql(QStringLiteral("SELECT DATE_FORMAT(MIN(date), \"%d.%m.%Y\") as mindt, DATE_FORMAT(MAX(date), "
                            "\"%d.%m.%Y\") as maxdt, count(*) as cnt ") +
             data::BuildMeasurementFilter(automatic, first, last));
    q.setParamInt("sens_id", sensor);
    q.open();
    ServerSummary s;
    if (q.next())
        s = {q.asText(q.fieldIndex("mindt")), q.asText(q.fieldIndex("maxdt")), q.asText(q.fieldIndex("cnt"))};
    EXPECT_FALSE(q.next());
    q.close();
    return s;
}

// Reloads one series as the window does: the graph's points gathered from
// the sensor's rows as they arrive; the summary of the rows.
model::SeriesSummary loadSeries(data::TDM &dm, QCPGraph *graph, int sensor, bool automatic, QDate first, QDate last,
                                const QString &column, double shift)
{
    // The builder writes straight into the graph's own container, so no separate step hands the
    // points over.
    model::SeriesBuilder builder(*graph->data(), shift);
    data::MeasurementReader reader(dm);
    // The row callback refers to the builder, which therefore has to outlive the read. runToEnd
    // gets the error text passed to done, and the summary is taken only after it has returned.
    const QString error = testdb::runToEnd([&](auto done) {
        reader.start(sensor, automatic, first, last, column, [&](const data::ReadingRow &r) { builder.add(r); }, done);
    });
    // EXPECT and not ASSERT, since ASSERT returns without a value and does not compile in a
    // function that returns one.
    EXPECT_EQ(error, QString());
    return builder.summary();
}

} // namespace

TEST(SeriesSummary, MatchesWhatTheServerCountsAndPlotsTheReadings)
{
    testdb::Scratch db;
    const std::vector<Stored> rows = fixture();
    store(db, rows);
    data::TDM dm(db.viewerSettings());
    QCustomPlot plot;
    QCPGraph *graph = plot.addGraph();

    // The cases cover both kinds of list, each value column, a shift either way, and ranges that
    // select nothing, including one whose first day is after its last.
    struct LoadCase {
        const char *name;
        int sensor;
        bool automatic;
        QDate first, last;
        QString column;
        double shift;
    };
    const QDate jan1(2023, 1, 1), jan31(2023, 1, 31);
    const LoadCase cases[] = {
        {"manual, relative X", 1, false, jan1, jan31, QStringLiteral("x"), 0},
        {"manual, absolute X with NULL and zero values", 1, false, jan1, jan31, QStringLiteral("mx"), 0},
        {"manual, absolute Y", 1, false, jan1, jan31, QStringLiteral("my"), 0},
        {"manual list's sensor read as automatic", 1, true, jan1, jan31, QStringLiteral("y"), 0},
        {"manual over a wider range", 1, false, QDate(2022, 12, 1), QDate(2023, 2, 28), QStringLiteral("x"), 0},
        {"automatic, relative Y, shifted up", 2, true, jan1, jan31, QStringLiteral("y"), 0.3},
        {"automatic, absolute X, shifted down", 2, true, jan1, jan31, QStringLiteral("mx"), -0.05},
        {"automatic, absolute Y", 2, true, jan1, jan31, QStringLiteral("my"), 0},
        {"automatic list's sensor read as manual", 2, false, jan1, jan31, QStringLiteral("x"), 0},
        {"only the first day", 2, true, jan1, jan1, QStringLiteral("x"), 0},
        {"no readings in the range", 3, false, jan1, jan31, QStringLiteral("x"), 0},
        {"no readings in the range, automatic", 3, true, jan1, jan31, QStringLiteral("mx"), 0.1},
        {"only empty readings", 4, false, jan1, jan31, QStringLiteral("x"), 0},
        {"only empty readings, automatic", 4, true, jan1, jan31, QStringLiteral("y"), 0},
        {"one reading on the last day", 5, false, jan1, jan31, QStringLiteral("my"), 0},
        {"first day after the last day", 1, false, jan31, jan1, QStringLiteral("x"), 0},
        {"unknown sensor", 99, true, jan1, jan31, QStringLiteral("x"), 0},
    };
    for (const LoadCase &c : cases) {
        SCOPED_TRACE(c.name);
        // These two points must be gone after the load. Should they stay, the point count below
        // would be too high, most plainly in the cases that expect no points.
        graph->data()->set(QVector<QCPGraphData>{{1.0, 1.0}, {2.0, 2.0}}); // left from an earlier load

        const model::SeriesSummary summary =
            loadSeries(dm, graph, c.sensor, c.automatic, c.first, c.last, c.column, c.shift);
        data::Query query(dm);
        const ServerSummary server = serverSummary(query, c.sensor, c.automatic, c.first, c.last);
        EXPECT_EQ(summary.firstDate, server.mindt);
        EXPECT_EQ(summary.lastDate, server.maxdt);
        EXPECT_EQ(QString::number(summary.count), server.cnt);
        // The expected text is built from the server's values and not from the summary, so an
        // error in the summary cannot hide itself.
        const QString format = c.automatic ? QStringLiteral("ВЕЛТ: %1 - %2 (%3 точек)")
                                           : QStringLiteral("Ручной: %1 - %2 (%3 точек)");
        EXPECT_EQ(model::summaryText(c.automatic, summary), format.arg(server.mindt, server.maxdt, server.cnt));

        // The points: every selected row with a value beyond 1e-10, in date order.
        std::vector<QCPGraphData> expected;
        long long selected = 0;
        for (const Stored &r : rows) {
            // Both days belong to the range in full. A reading at 23:59:59 on 31 January is in,
            // and one at 00:00:00 on 1 February is out.
            const bool inRange = r.date.date() >= c.first && r.date.date() <= c.last;
            if (r.sensor != c.sensor || !inRange || r.kind != (c.automatic ? 'A' : 'M'))
                continue;
            // Counted before the value is looked at, since the summary counts rows and not points.
            // For the manual absolute X of January five rows are selected, but NULL, 0 and 1e-10
            // are not plotted, so the graph has two points.
            ++selected;
            const std::optional<double> v = columnOf(r, c.column);
            // The limit itself counts as empty, while 2e-10 and -2e-10 are plotted. The stored
            // value is tested before the shift is added, so a shift cannot bring an empty value
            // back.
            if (v && (*v > 1e-10 || *v < -1e-10)) {
                // The key is the number of days since 30 December 1899, with the time of day as a
                // fraction. Noon on 1 January 2023 is 44927.5.
                const double days = static_cast<double>(QDate(1899, 12, 30).daysTo(r.date.date())) +
                                    r.date.time().msecsSinceStartOfDay() / 86400000.0;
                expected.push_back(QCPGraphData(days, *v + c.shift));
            }
        }
        EXPECT_EQ(summary.count, selected);
        // The loop below reads the expected points by the graph's index, so a different number has
        // to stop the test first.
        ASSERT_EQ(graph->dataCount(), static_cast<int>(expected.size()));
        int i = 0;
        for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it, ++i) {
            // A tolerance of 1e-9 days is less than a tenth of a millisecond, far finer than the
            // whole seconds stored.
            EXPECT_NEAR(it->key, expected[static_cast<size_t>(i)].key, 1e-9) << i;
            EXPECT_DOUBLE_EQ(it->value, expected[static_cast<size_t>(i)].value) << i;
        }
    }
}

TEST(SeriesSummary, EmptyRangeGivesEmptyDatesAndZero)
{
    testdb::Scratch db;
    data::TDM dm(db.viewerSettings());
    QCustomPlot plot;
    // Nothing was inserted, so the read ends without an error and without calling the builder for
    // a row.
    const model::SeriesSummary s =
        loadSeries(dm, plot.addGraph(), 1, false, QDate(2023, 1, 1), QDate(2023, 1, 31), QStringLiteral("x"), 0);
    data::Query query(dm);
    const ServerSummary server = serverSummary(query, 1, false, QDate(2023, 1, 1), QDate(2023, 1, 31));
    // The server's MIN and MAX over no rows are NULL, which arrives here as an empty text.
    EXPECT_TRUE(server.mindt.isEmpty());
    EXPECT_TRUE(server.maxdt.isEmpty());
    EXPECT_EQ(server.cnt, QStringLiteral("0"));
    // The pattern stays as it is with both dates empty, which leaves two spaces on either side of
    // the dash.
    EXPECT_EQ(model::summaryText(false, s), QStringLiteral("Ручной:  -  (0 точек)"));
    EXPECT_EQ(plot.graph(0)->dataCount(), 0);
}

TEST(SeriesSummary, DaysThatAreNoCalendarDayAreCountedButNotPlotted)
{
    testdb::Scratch db;
    // The mode is set in the same call as the INSERT because it holds for one session only. It
    // lets the server keep 30 February, and since it replaces the whole mode, day 0 and the
    // all-zero date are accepted too. The mx values differ from row to row, so a plotted point
    // shows which row it came from.
    db.exec("SET SESSION sql_mode = 'ALLOW_INVALID_DATES';"
            "INSERT INTO bobanchordata (sensor, `date`, x, y, mx, my) VALUES "
            "(6, '2023-01-15 10:00:00', 1.2, 0.5, 1, 1),"
            "(6, '2023-02-00 10:00:00', 1.2, 0.5, 2, 2),"
            "(6, '2023-02-30 10:00:00', 1.2, 0.5, 3, 3),"
            "(6, NULL, 1.2, 0.5, 4, 4),"
            "(6, '0000-00-00 00:00:00', 1.2, 0.5, 5, 5)");
    data::TDM dm(db.viewerSettings());
    QCustomPlot plot;
    const model::SeriesSummary s = loadSeries(dm, plot.addGraph(), 6, false, QDate(2023, 1, 1), QDate(2023, 3, 31),
                                              QStringLiteral("mx"), 0);
    data::Query query(dm);
    const ServerSummary server = serverSummary(query, 6, false, QDate(2023, 1, 1), QDate(2023, 3, 31));
    // The server takes 30 February as the latest date, and the summary has to repeat it as it
    // stands and not move it into March.
    EXPECT_EQ(server.maxdt, QStringLiteral("30.02.2023"));
    EXPECT_EQ(s.firstDate, server.mindt);
    EXPECT_EQ(s.lastDate, server.maxdt);
    EXPECT_EQ(QString::number(s.count), server.cnt);
    // 15 January, day 0 of February and 30 February lie in the range. The NULL date and the
    // all-zero date do not.
    EXPECT_EQ(s.count, 3);
    ASSERT_EQ(plot.graph(0)->dataCount(), 1);
    // The value 1 belongs to the row of 15 January, the only one of the three with a real date.
    EXPECT_EQ(plot.graph(0)->data()->constBegin()->value, 1.0);
    // Ten o'clock is 10/24 of a day after midnight.
    EXPECT_NEAR(plot.graph(0)->data()->constBegin()->key,
                QDate(1899, 12, 30).daysTo(QDate(2023, 1, 15)) + 10.0 / 24.0, 1e-9);
}

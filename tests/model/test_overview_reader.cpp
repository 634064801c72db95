#include "Calendar.h"
#include "Database.h"
#include "MeasurementQuery.h"
#include "OverviewQuery.h"
#include "OverviewReader.h"
#include "FindingText.h"
#include "OverviewRows.h"
#include "RecentHealth.h"
#include "RunToEnd.h"
#include "SameAnalysis.h"
#include "TestDb.h"
#include "ThrottleProxy.h"

#include <gtest/gtest.h>

#include <QDate>

#include <string>
#include <vector>

namespace {

double at(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    return static_cast<double>(analysis::daysFromCivil(year, month, day)) + (hour * 3600 + minute * 60 + second) / 86400.0;
}

// A manual sensor 1 and an automatic sensor 2 with a few readings each,
// among them rows of the other kind and empty ones that no statement may bring.
void fillSmall(const testdb::Scratch &db)
{
    db.exec("INSERT INTO elements (id, name) VALUES (1, 'Секция 1');"
            "INSERT INTO sensors (id, name, element, sensortype, x0, y0) VALUES"
            " (1, 'Отвес 1', 1, 31, 100, 50), (2, 'Отвес 1 ВЕЛТ', 1, 203, 100, 50);"
            "INSERT INTO bobanchordata (sensor, `date`, x, y) VALUES"
            " (1, '2024-03-01 10:00:00', 5.1, -3.2), (1, '2024-03-08 10:00:00', 5.2, -3.1),"
            " (1, '2024-03-15 10:00:00', 5.3, -3.3),"
            " (1, '2024-03-09 10:00:00', 5.23456, -3.1),"   // finer than a tenth: not manual
            " (2, '2024-03-01 08:00:00', 5.10001, -3.20002), (2, '2024-03-01 09:30:00', 5.10003, -3.2),"
            " (2, '2024-03-01 10:00:00', 5.1, -3.2),"       // on a tenth: not automatic
            " (2, '2024-03-01 10:20:00', 5.10007, -3.20001), (2, '2024-03-01 11:30:00', 5.10008, -3.2),"
            " (2, '2024-03-08 09:59:59', 0, -3.10004),"     // an empty x: no reading
            " (2, '2024-03-07 12:00:00', 5.19001, -3.10001), (2, '2024-03-09 11:00:00', 5.20002, -3.1),"
            " (2, '2024-03-20 00:00:00', 5.30001, -3.3)");
}

std::vector<double> datesOf(const std::vector<data::DiveReading> &readings, std::size_t dive)
{
    std::vector<double> out;
    for (const data::DiveReading &r : readings) {
        if (r.dive == dive)
            out.push_back(r.reading.date);
    }
    return out;
}

TEST(OverviewQuery, NeighboursOfTheManualDatesKeepTheFilter)
{
    testdb::Scratch db;
    fillSmall(db);
    data::TDM dm(db.viewerSettings());
    data::Query q(dm);

    const data::NearJob job{1, 2, at(1980, 1, 1), at(2030, 1, 1), 3600};
    const std::vector<data::NearJob> twice = {job, {1, 2, at(2024, 3, 2), at(2030, 1, 1), 3600}};
    const std::vector<data::DiveReading> near = data::readAutomaticNear(q, twice);
    EXPECT_EQ(datesOf(near, 0), (std::vector<double>{at(2024, 3, 1, 9, 30), at(2024, 3, 1, 10, 20)}));
    EXPECT_EQ(datesOf(near, 1), std::vector<double>{});
    EXPECT_DOUBLE_EQ(near[0].reading.x, 5.10003);

    // Within two days: the nearest reading of the kind on each side, nothing
    // further; a batch of more dives than a statement holds, in the order asked.
    const double w = 2 + data::kSecond;
    std::vector<data::Dive> before, after;
    for (int k = 0; k < 45; ++k) {
        for (double t : {at(2024, 3, 8, 10), at(2024, 3, 15, 10), at(2024, 3, 1, 10, 20)}) {
            before.push_back({2, t - w, t - data::kSecond, 1});
            after.push_back({2, t, t + w, 1});
        }
    }
    const std::vector<data::DiveReading> earlier = data::readDives(q, before, true, true);
    const std::vector<data::DiveReading> later = data::readDives(q, after, true, false);
    EXPECT_EQ(earlier.size(), 2u * 45u);
    EXPECT_EQ(datesOf(earlier, 3 * 44 + 0), std::vector<double>{at(2024, 3, 7, 12)});
    EXPECT_EQ(datesOf(earlier, 3 * 44 + 1), std::vector<double>{});
    EXPECT_EQ(datesOf(earlier, 3 * 44 + 2), std::vector<double>{at(2024, 3, 1, 9, 30)});
    EXPECT_EQ(datesOf(later, 0), std::vector<double>{at(2024, 3, 9, 11)});
    EXPECT_EQ(datesOf(later, 1), std::vector<double>{});
    EXPECT_EQ(datesOf(later, 2), std::vector<double>{at(2024, 3, 1, 10, 20)});

    const std::vector<data::Dive> manual = {{1, at(2024, 3, 8, 10), at(2024, 3, 15, 10), 100}};
    EXPECT_EQ(datesOf(data::readDives(q, manual, false, false), 0),
              (std::vector<double>{at(2024, 3, 8, 10), at(2024, 3, 15, 10)}));

    const std::vector<int> sensors = {2, 1, 77};
    const std::vector<data::SensorEnds> ends = data::readSensorEnds(q, sensors, true, at(1980, 1, 1), at(2030, 1, 1));
    ASSERT_EQ(ends.size(), 3u);
    EXPECT_EQ(ends[0].first, at(2024, 3, 1, 8));
    EXPECT_EQ(ends[0].last, at(2024, 3, 20));
    EXPECT_EQ(ends[1].first, at(2024, 3, 9, 10)); // a row of automatic precision counts as automatic
    EXPECT_FALSE(ends[2].last);
    // Bounded: the last reading up to a date.
    EXPECT_EQ(data::readSensorEnds(q, sensors, true, at(1980, 1, 1), at(2024, 3, 19))[0].last, at(2024, 3, 9, 11));

    // The latest two before a date and the span's readings: each dive its own.
    const std::vector<data::Dive> tail = {{2, at(2024, 1, 1), at(2024, 3, 20), 2}};
    EXPECT_EQ(datesOf(data::readDives(q, tail, true, true), 0), (std::vector<double>{at(2024, 3, 9, 11), at(2024, 3, 20)}));
    const std::vector<data::Dive> span = {{2, at(2024, 3, 1, 10), at(2024, 3, 7, 12), 100}};
    EXPECT_EQ(datesOf(data::readDives(q, span, true, false), 0),
              (std::vector<double>{at(2024, 3, 1, 10, 20), at(2024, 3, 1, 11, 30), at(2024, 3, 7, 12)}));
}

// The whole series of a sensor through the main window's statement.
std::vector<analysis::Point> wholeSeries(data::TDM &dm, int sensor, bool automatic, bool y)
{
    data::MeasurementReader reader(dm);
    std::vector<analysis::Point> out;
    const QString error = testdb::runToEnd([&](auto done) {
        reader.start(sensor, automatic, QDate(1980, 1, 1), QDate(2030, 12, 31), QStringLiteral("x"),
                     [&](const data::ReadingRow &r) { out.push_back({r.dateTime, y ? r.y : r.x}); }, done);
    });
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    return out;
}

// Weekly manual readings for two years, hourly automatic ones with a step
// of 0.6 mm in X and a silent week; the overview's analysis equals the one of
// the whole series, also after new readings came; a match found unchanged
// reads nothing but its check.
TEST(OverviewReader, AnalysisEqualsTheWholeSeriesAndKeepsWhatIsUnchanged)
{
    testdb::Scratch db;
    db.exec("INSERT INTO elements (id, name) VALUES (1, 'Секция 1');"
            "INSERT INTO sensors (id, name, element, sensortype, x0, y0) VALUES"
            " (1, 'Отвес 1', 1, 31, 100, 50), (2, 'Отвес 1 ВЕЛТ', 1, 203, 100, 50);"
            "INSERT INTO bobanchordata (sensor, `date`, x, y)"
            " SELECT 1, '2022-01-03 10:00:00' + INTERVAL seq WEEK,"
            "  ROUND(5 + 2 * SIN(seq / 8.3) + (CRC32(seq) MOD 9) / 100, 1), ROUND(-4 + COS(seq / 8.3), 1)"
            " FROM seq_0_to_99;"
            "INSERT INTO bobanchordata (sensor, `date`, x, y)"
            " SELECT 2, d, ROUND(5.00001 + 2 * SIN(h / 168 / 8.3) + IF(d >= '2023-02-01 13:00:00', 0.6, 0), 5),"
            "  ROUND(-4.00002 + COS(h / 168 / 8.3), 5)"
            " FROM (SELECT seq AS h, '2022-01-03 00:00:00' + INTERVAL seq HOUR AS d FROM seq_0_to_16799) s"
            " WHERE d NOT BETWEEN '2022-09-01' AND '2022-09-08';");
    data::TDM dm(db.viewerSettings());
    data::Query q(dm);
    const std::vector<int> manualIds = {1}, automaticIds = {2};
    model::OverviewMatch pair;
    pair.manual = 1;
    pair.automatic = 2;
    const double to = at(2030, 12, 31, 23, 59, 59);
    model::DamEnds ends = model::readDamEnds(q, manualIds, automaticIds, to);
    model::readOverviewMatch(q, pair, ends, to);

    const auto check = [&] {
        SCOPED_TRACE("X");
        testing::expectSameAnalysis(pair.x, analysis::analyse(wholeSeries(dm, 1, false, false), wholeSeries(dm, 2, true, false), 0));
        SCOPED_TRACE("Y");
        testing::expectSameAnalysis(pair.y, analysis::analyse(wholeSeries(dm, 1, false, true), wholeSeries(dm, 2, true, true), 0));
    };
    check();
    ASSERT_EQ(pair.x.steps.size(), 1u);
    EXPECT_NEAR(pair.x.steps[0].size, 0.6, 0.05);
    EXPECT_LT(pair.automaticReadings.size(), 16800u / 3);
    EXPECT_TRUE(pair.automaticMonths.count(analysis::monthIndex(at(2022, 9, 15))));
    EXPECT_EQ(model::presence(pair.automaticMonths, pair.firstAutomatic, analysis::monthIndex(at(2021, 12, 1))),
              analysis::Presence::NoSensor);
    EXPECT_EQ(model::presence(pair.manualMonths, pair.firstManual, analysis::monthIndex(at(2023, 11, 1))),
              analysis::Presence::Readings);
    EXPECT_EQ(model::presence(pair.manualMonths, pair.firstManual, analysis::monthIndex(at(2023, 12, 1))),
              analysis::Presence::Nothing);

    // Nothing new: no analysis made again, nothing read.
    const QDateTime readAt = pair.readAt;
    model::readOverviewMatch(q, pair, model::readDamEnds(q, manualIds, automaticIds, to), to);
    EXPECT_EQ(pair.rows, 0);
    EXPECT_EQ(pair.readAt, readAt);
    check();

    // New weeks of both kinds: manual weeks `from` to `to`, hourly automatic
    // readings over them with the automatic sensor `offsetX` above in X.
    const auto addWeeks = [&](int from, int to, const char *offsetX) {
        db.exec("INSERT INTO bobanchordata (sensor, `date`, x, y) SELECT 1, '2022-01-03 10:00:00' + INTERVAL seq WEEK,"
                " ROUND(5 + 2 * SIN(seq / 8.3) + (CRC32(seq) MOD 9) / 100, 1), ROUND(-4 + COS(seq / 8.3), 1)"
                " FROM seq_" + std::to_string(from) + "_to_" + std::to_string(to) + ";"
                "INSERT INTO bobanchordata (sensor, `date`, x, y) SELECT 2, '2022-01-03 00:00:00' + INTERVAL seq HOUR,"
                " ROUND(5.00001 + " + offsetX + " + 2 * SIN(seq / 168 / 8.3), 5), ROUND(-4.00002 + COS(seq / 168 / 8.3), 5)"
                " FROM seq_" + std::to_string(from * 168) + "_to_" + std::to_string(to * 168 + 167) + ";");
    };
    addWeeks(100, 102, "0.6");
    ends = model::readDamEnds(q, manualIds, automaticIds, to);
    model::readOverviewMatch(q, pair, ends, to);
    EXPECT_LT(pair.automaticReadings.size(), 17300u / 3);
    EXPECT_EQ(pair.x.pairs.size(), 100u + 3u - 1u); // the silent week leaves one manual date unpaired
    check();

    // Two more weeks in which the automatic sensor reads 0.5 mm higher in X:
    // too few readings to confirm a step, a possible one, dated from the
    // readings read around it.
    addWeeks(103, 104, "1.1");
    ends = model::readDamEnds(q, manualIds, automaticIds, to);
    model::readOverviewMatch(q, pair, ends, to);
    EXPECT_TRUE(pair.x.possibleStep.present);
    check();

    // Given up before its first statement: nothing sent, the read says so.
    model::OverviewMatch fresh;
    fresh.manual = 1;
    fresh.automatic = 2;
    const std::atomic<bool> cancel{true};
    const long long statements = dm.statementCount();
    EXPECT_THROW(model::readOverviewMatch(q, fresh, ends, to, &cancel), model::OverviewCancelled);
    EXPECT_EQ(dm.statementCount(), statements);
}

} // namespace

namespace {

// One automatic reading dated 01.06.2031 and one manual reading dated
// 31.12.9999 beside hourly and weekly readings of 2024: the dam is judged as
// of its newest reading up to the end of the history asked for, its months
// end there, and each pair says what lies after it.
TEST(OverviewReader, ReadingsFromTheFutureNeitherSetTheClockNorStretchTheMonths)
{
    testdb::Scratch db;
    db.exec("INSERT INTO elements (id, name) VALUES (1, 'Секция 1'), (2, 'Секция 2');"
            "INSERT INTO sensors (id, name, element, sensortype, x0, y0) VALUES"
            " (1, 'Отвес 1', 1, 31, 100, 50), (2, 'Отвес 1 ВЕЛТ', 1, 203, 100, 50),"
            " (3, 'Отвес 2', 2, 31, 100, 50), (4, 'Отвес 2 ВЕЛТ', 2, 203, 100, 50);"
            "INSERT INTO bobanchordata (sensor, `date`, x, y)"
            " SELECT s, '2024-01-01 10:00:00' + INTERVAL seq WEEK, ROUND(5 + seq / 100, 1), -3.2"
            " FROM seq_0_to_51 JOIN (SELECT 1 AS s UNION ALL SELECT 3) k;"
            "INSERT INTO bobanchordata (sensor, `date`, x, y)"
            " SELECT s, '2024-01-01 00:00:00' + INTERVAL seq HOUR, ROUND(5.00001 + seq / 16800, 5), -3.20002"
            " FROM seq_0_to_8759 JOIN (SELECT 2 AS s UNION ALL SELECT 4) k;"
            "INSERT INTO bobanchordata (sensor, `date`, x, y) VALUES"
            " (2, '2031-06-01 12:00:00', 5.70001, -3.20002), (3, '9999-12-31 10:00:00', 5.5, -3.2)");
    data::TDM dm(db.viewerSettings());
    data::Query q(dm);
    const double to = at(2025, 1, 1, 23, 59, 59);
    const model::DamEnds ends = model::readDamEnds(q, {1, 3}, {2, 4}, to);
    ASSERT_TRUE(ends.newest);
    EXPECT_EQ(*ends.newest, at(2024, 12, 30, 23));
    EXPECT_EQ(ends.of(2)->last, at(2024, 12, 30, 23));
    EXPECT_EQ(ends.of(3)->last, at(2024, 12, 23, 10));
    const model::MonthRange months = model::damMonths(ends);
    EXPECT_EQ(months.count(), 12);

    const struct {
        int manual, automatic;
        std::string finding; // the future's finding of both coordinates
    } cases[] = {
        {1, 2, "показания в будущем: 1, 01.06.2031"},
        {3, 4, "показания в будущем: 1, 31.12.9999"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.manual);
        model::OverviewMatch pair;
        pair.manual = c.manual;
        pair.automatic = c.automatic;
        model::readOverviewMatch(q, pair, ends, to);
        const model::OverviewRow row = model::overviewRow(pair, *ends.newest, months);
        EXPECT_EQ(row.manualMonths.size(), 12u);
        EXPECT_EQ(row.automaticMonths.size(), 12u);
        for (const model::OverviewFigures *f : {&row.x, &row.y}) {
            EXPECT_EQ(model::findingsText(f->health).toStdString(), c.finding); // not silent: judged as of 30.12.2024
            EXPECT_EQ(f->health.mark, analysis::Mark::Amber);
        }
    }
}

} // namespace

namespace {

// `stations` manual sensors read weekly through 2023 and 2024 and their
// automatic partners read hourly, element by element.
void fillStations(const testdb::Scratch &db, int stations)
{
    db.exec("INSERT INTO elements (id, name) SELECT seq, CONCAT('Секция ', seq) FROM seq_1_to_" +
            std::to_string(stations) + ";"
            "INSERT INTO sensors (id, name, element, sensortype, x0, y0)"
            " SELECT 2 * seq - 1, CONCAT('Отвес ', seq), seq, 31, 100, 50 FROM seq_1_to_" + std::to_string(stations) +
            " UNION ALL SELECT 2 * seq, CONCAT('Отвес ', seq, ' ВЕЛТ'), seq, 203, 100, 50 FROM seq_1_to_" +
            std::to_string(stations) + ";"
            "INSERT INTO bobanchordata (sensor, `date`, x, y)"
            " SELECT 2 * s.seq - 1, '2023-01-02 10:00:00' + INTERVAL w.seq WEEK,"
            "  ROUND(5 + 2 * SIN(w.seq / 8.3) + (CRC32(w.seq) MOD 9) / 100, 1), ROUND(-4 + COS(w.seq / 8.3), 1)"
            " FROM seq_0_to_103 w JOIN seq_1_to_" + std::to_string(stations) + " s;"
            "INSERT INTO bobanchordata (sensor, `date`, x, y)"
            " SELECT 2 * s.seq, '2023-01-02 00:00:00' + INTERVAL h.seq HOUR,"
            "  ROUND(5.00001 + 2 * SIN(h.seq / 168 / 8.3) + IF(s.seq = 1 AND h.seq > 9000, 0.6, 0), 5),"
            "  ROUND(-4.00002 + COS(h.seq / 168 / 8.3), 5)"
            " FROM seq_0_to_17471 h JOIN seq_1_to_" + std::to_string(stations) + " s;");
}

// A scratch server holding `stations` stations of fillStations, and a
// connection to it as the overview's: its statements kept prepared.
struct FilledServer {
    explicit FilledServer(int stations)
    {
        fillStations(db, stations);
        q.keepStatements(true);
    }
    testdb::Scratch db;
    data::TDM dm{db.viewerSettings()};
    data::Query q{dm};
};

// The match of station 1 (its step: +0.6 mm in X, 12.01.2024).
model::OverviewMatch firstStation()
{
    model::OverviewMatch m;
    m.manual = 1;
    m.automatic = 2;
    return m;
}

std::vector<int> odd(int n)
{
    std::vector<int> out;
    for (int k = 1; k <= n; ++k)
        out.push_back(2 * k - 1);
    return out;
}

std::vector<int> even(int n)
{
    std::vector<int> out;
    for (int k = 1; k <= n; ++k)
        out.push_back(2 * k);
    return out;
}

// Through a network 5 ms longer each way (a proxy holds what the server
// sends): twenty matches cost about as many statements as one, the
// connection is checked once and every statement is prepared once; opened
// again with nothing changed, nothing is prepared or checked again.
TEST(OverviewReader, ManyMatchesAFewStatementsOverASlowNetwork)
{
    testdb::Scratch db;
    constexpr int kStations = 20;
    fillStations(db, kStations);
    testdb::ThrottleProxy proxy(testdb::env().host, testdb::env().port);
    proxy.delay(5);
    data::TDM dm(proxy.through(db.viewerSettings()));
    dm.setFreshSeconds(2);
    data::Query q(dm);
    q.keepStatements(true);
    const double to = at(2025, 1, 1, 23, 59, 59);

    const auto pass = [&](int stations, std::vector<model::OverviewMatch> &matches) {
        const model::DamEnds ends = model::readDamEnds(q, odd(stations), even(stations), to);
        std::vector<model::OverviewMatch *> all;
        for (model::OverviewMatch &m : matches)
            all.push_back(&m);
        model::readOverviewMatches(q, all, ends, to);
    };
    const auto fresh = [](int stations) {
        std::vector<model::OverviewMatch> matches(static_cast<std::size_t>(stations));
        for (int k = 0; k < stations; ++k) {
            matches[static_cast<std::size_t>(k)].manual = 2 * k + 1;
            matches[static_cast<std::size_t>(k)].automatic = 2 * k + 2;
        }
        return matches;
    };
    std::vector<model::OverviewMatch> one = fresh(1), twenty = fresh(kStations);
    long long before = dm.statementCount();
    pass(1, one);
    const long long forOne = dm.statementCount() - before;
    before = dm.statementCount();
    const long long checks = dm.checkCount(), prepares = dm.prepareCount();
    pass(kStations, twenty);
    const long long forTwenty = dm.statementCount() - before;
    EXPECT_LE(forTwenty, forOne + 4) << forOne; // the near reads and checks: 16 matches a statement
    EXPECT_LE(forTwenty, 24);
    EXPECT_LE(dm.checkCount() - checks, 1);
    EXPECT_LE(dm.prepareCount() - prepares, forTwenty);
    ASSERT_EQ(twenty[0].x.steps.size(), 1u);
    EXPECT_NEAR(twenty[0].x.steps[0].size, 0.6, 0.05);

    // Again, nothing changed: the ends and the checks, nothing read; the
    // next time all of it prepared before, the connection not checked.
    for (int again = 0; again < 2; ++again) {
        SCOPED_TRACE(again);
        const long long prepared = dm.prepareCount(), checked = dm.checkCount();
        before = dm.statementCount();
        pass(kStations, twenty);
        EXPECT_LE(dm.statementCount() - before, 8);
        if (again) {
            EXPECT_EQ(dm.prepareCount(), prepared);
        }
        EXPECT_EQ(dm.checkCount(), checked);
        for (const model::OverviewMatch &m : twenty)
            EXPECT_EQ(m.rows, 0);
    }

    // As the window's loader opens again: every match checked in one
    // statement before its groups (4, then 16), which read only the one
    // that changed. A month of one automatic sensor moved by +1.0 mm
    // changes the same digit of an even number of neighbours (12) in
    // their texts: an XOR of their CRC32s would not see it.
    db.exec("UPDATE bobanchordata SET x = x + 1.0 WHERE sensor = 14 AND `date` BETWEEN '2024-03-01' AND '2024-04-01'");
    const model::DamEnds ends = model::readDamEnds(q, odd(kStations), even(kStations), to);
    std::vector<model::OverviewMatch *> all;
    for (model::OverviewMatch &m : twenty)
        all.push_back(&m);
    before = dm.statementCount();
    const model::OverviewChecks found = model::checkOverviewMatches(q, all, to);
    EXPECT_EQ(dm.statementCount() - before, 1);
    EXPECT_EQ(found.size(), all.size());
    for (std::size_t start = 0, end = 0; start < all.size(); start = end) {
        end = model::matchGroupEnd(start, all.size());
        const long long read = dm.statementCount();
        model::readOverviewMatches(q, std::span(all).subspan(start, end - start), ends, to, nullptr, &found);
        if (end <= 6 || start > 6) {
            EXPECT_EQ(dm.statementCount(), read) << start; // a group of unchanged matches: not even checked again
        }
    }
    for (std::size_t k = 0; k < twenty.size(); ++k) {
        if (k == 6) {
            EXPECT_GT(twenty[k].rows, 0);
        } else {
            EXPECT_EQ(twenty[k].rows, 0) << k;
        }
    }
}

// The stored history changes after a read: automatic values moved for a
// year, manual values corrected, years of manual readings deleted, a manual
// reading entered late for a past date, a year of automatic readings
// deleted. Read again, each match gives the analysis of the whole series as
// stored now (as a freshly started viewer does), not the one kept.
TEST(OverviewReader, AChangedHistoryIsReadAnew)
{
    const struct {
        const char *what, *change;
    } cases[] = {
        {"automatic values moved", "UPDATE bobanchordata SET x = x + 1.0 WHERE sensor = 2 AND `date` BETWEEN '2023-03-01' AND '2023-12-31'"},
        {"manual values corrected", "UPDATE bobanchordata SET y = y + 1.0 WHERE sensor = 1 AND `date` >= '2024-01-01'"},
        {"manual years deleted", "DELETE FROM bobanchordata WHERE sensor = 1 AND `date` < '2024-01-01'"},
        {"a late manual reading", "INSERT INTO bobanchordata (sensor, `date`, x, y) VALUES (1, '2023-05-03 12:00:00', 9.9, -4.4)"},
        {"a year of automatic deleted", "DELETE FROM bobanchordata WHERE sensor = 2 AND `date` < '2024-01-01'"},
        // Between the neighbour windows (±3 h of 08.01 and 15.01 10:00) but
        // inside the step's surroundings: only its dating reads them.
        {"one automatic reading in a step's surroundings moved",
         "UPDATE bobanchordata SET x = x + 1.0 WHERE sensor = 2 AND `date` = '2024-01-11 12:00:00'"},
        {"a step's surroundings moved, its date with them",
         "UPDATE bobanchordata SET x = x + 0.6 WHERE sensor = 2 AND `date` BETWEEN '2024-01-10 00:00:00' AND '2024-01-12 00:00:00'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        FilledServer server(1);
        auto &[db, dm, q] = server;
        const double to = at(2025, 1, 1, 23, 59, 59);
        model::OverviewMatch kept = firstStation();
        model::readOverviewMatch(q, kept, model::readDamEnds(q, {1}, {2}, to), to);
        ASSERT_FALSE(kept.spansRead.empty()); // the step of station 1 (+0.6 mm in X, 12.01.2024)
        const model::OverviewMatch before = kept;
        db.exec(c.change);
        model::readOverviewMatch(q, kept, model::readDamEnds(q, {1}, {2}, to), to);
        EXPECT_GT(kept.rows, 0);
        {
            SCOPED_TRACE("X");
            testing::expectSameAnalysis(kept.x, analysis::analyse(wholeSeries(dm, 1, false, false), wholeSeries(dm, 2, true, false), 0));
        }
        {
            SCOPED_TRACE("Y");
            testing::expectSameAnalysis(kept.y, analysis::analyse(wholeSeries(dm, 1, false, true), wholeSeries(dm, 2, true, true), 0));
        }
        EXPECT_NE(kept.fingerprint, before.fingerprint);
    }
}

// The check's range scans add up, on the server, what the same ranges
// held when dives read them: over more ranges than one statement holds
// (several statements, the last padded), for two matches at once; a value
// changed inside a range changes the sum, one outside it does not.
TEST(OverviewQuery, RangeFingerprintsAddUpWhatTheDivesRead)
{
    FilledServer server(2);
    auto &[db, dm, q] = server;
    std::vector<data::DateRange> many, few;
    for (int day = 0; day < 700; ++day) // 700 two-hour ranges, a day apart
        many.push_back({at(2023, 1, 2, 10) + day - 1 / 24.0, at(2023, 1, 2, 10) + day + 1 / 24.0});
    few = {{at(2023, 5, 1), at(2023, 5, 3, 12)}, {at(2024, 2, 1, 6), at(2024, 2, 1, 6)}};
    const auto read = [&](int sensor, const std::vector<data::DateRange> &ranges) {
        std::vector<data::Dive> dives;
        for (const data::DateRange &r : ranges)
            dives.push_back({sensor, r.from, r.to, 1000});
        std::vector<data::XYReading> readings;
        for (const data::DiveReading &r : data::readDives(q, dives, true, false))
            readings.push_back(r.reading);
        return data::fingerprintWithin(readings, data::mergeRanges(ranges));
    };
    const auto check = [&] {
        std::vector<data::CheckJob> jobs(2);
        jobs[0].nearby = {1, 2, 1, 0, 60};
        jobs[0].ranges = data::mergeRanges(many);
        jobs[1].nearby = {3, 4, 1, 0, 60};
        jobs[1].ranges = few;
        const std::vector<data::MatchFingerprint> f = data::readFingerprints(q, jobs);
        return std::pair{f[0].ranges, f[1].ranges};
    };
    const data::Fingerprint manyRead = read(2, many), fewRead = read(4, few);
    EXPECT_EQ(manyRead.rows, 700 * 3);
    EXPECT_EQ(fewRead.rows, 61 + 1);
    const long long before = dm.statementCount();
    EXPECT_EQ(check(), std::pair(manyRead, fewRead));
    EXPECT_EQ(dm.statementCount() - before, 2); // 89 parts of 8 ranges: 64, then 25 and 39 of padding

    db.exec("UPDATE bobanchordata SET y = y + 0.001 WHERE sensor = 2 AND `date` = '2023-01-02 12:00:00'"); // outside
    EXPECT_EQ(check().first, manyRead);
    db.exec("UPDATE bobanchordata SET y = y + 0.001 WHERE sensor = 2 AND `date` = '2023-01-02 11:00:00'"); // inside
    EXPECT_NE(check().first, manyRead);
    EXPECT_EQ(check().first, read(2, many));
    db.exec("DELETE FROM bobanchordata WHERE sensor = 4 AND `date` = '2024-02-01 06:00:00'");
    EXPECT_NE(check().second, fewRead);
    EXPECT_EQ(check().second.rows, 61);

    // Touching and overlapping ranges are one; an empty one is none.
    EXPECT_EQ(data::mergeRanges({{5, 6}, {1, 2}, {2 + data::kSecond, 3}, {5.5, 7}, {9, 8}}),
              (std::vector<data::DateRange>{{1, 3}, {5, 7}}));
}

// What the server reads for one match, from its own counters.
long long rowsTheServerRead(data::Query &q)
{
    q.setSql(QStringLiteral("SELECT SUM(VARIABLE_VALUE) AS n FROM information_schema.SESSION_STATUS WHERE VARIABLE_NAME IN "
                            "('HANDLER_READ_NEXT', 'HANDLER_READ_PREV', 'HANDLER_READ_KEY', 'HANDLER_READ_FIRST', "
                            "'HANDLER_READ_LAST', 'HANDLER_READ_RND_NEXT')"));
    q.open();
    const long long n = q.next() ? q.asInt(0) : 0;
    q.close();
    return n;
}

// An automatic Y that is stuck while the manual Y moves: a "step" at nearly
// every manual date. The match reads the surroundings of its latest
// kMaxStepSpans steps and says how many it left; every statement bounded by
// dates, the server reads about what it hands over, not the years of hourly
// readings before each step.
TEST(OverviewReader, AMatchsWorkIsBoundedWhateverItsAnalysisFinds)
{
    testdb::Scratch db;
    db.exec("INSERT INTO elements (id, name) VALUES (1, 'Секция 1');"
            "INSERT INTO sensors (id, name, element, sensortype, x0, y0) VALUES"
            " (1, 'Отвес 1', 1, 31, 100, 50), (2, 'Отвес 1 ВЕЛТ', 1, 203, 100, 50);"
            "INSERT INTO bobanchordata (sensor, `date`, x, y)"
            " SELECT 1, '2017-01-02 10:00:00' + INTERVAL seq WEEK, ROUND(5 + (CRC32(seq) MOD 9) / 100, 1),"
            "  -4 + (FLOOR(seq / 8) MOD 2) FROM seq_0_to_415;"
            "INSERT INTO bobanchordata (sensor, `date`, x, y)"
            " SELECT 2, '2017-01-01 00:00:00' + INTERVAL seq HOUR, ROUND(5.00001 + (CRC32(seq) MOD 5) / 10000, 5), -4.00002"
            " FROM seq_0_to_72999;");
    data::TDM dm(db.viewerSettings());
    data::Query q(dm);
    const double to = at(2025, 6, 1);
    const model::DamEnds ends = model::readDamEnds(q, {1}, {2}, to);
    ASSERT_TRUE(ends.newest);
    model::OverviewMatch m;
    m.manual = 1;
    m.automatic = 2;
    const long long before = rowsTheServerRead(q);
    model::readOverviewMatch(q, m, ends, to);
    const long long read = rowsTheServerRead(q) - before;
    EXPECT_GT(m.y.steps.size(), model::kMaxStepSpans);
    EXPECT_GT(m.unreadSpans, 0u);
    EXPECT_LE(m.spansRead.size(), model::kMaxStepSpans);
    EXPECT_LT(read, 4 * m.rows + 20000) << m.rows; // the hourly series has 73,000 rows
    const model::OverviewRow row = model::overviewRow(m, *ends.newest, model::damMonths(ends));
    EXPECT_NE(model::readNote(row, true, QDate::currentDate()).indexOf(QStringLiteral("не прочитаны: %1").arg(m.unreadSpans)), -1);
    EXPECT_NE(model::readNote(row, true, QDate::currentDate()).indexOf(QStringLiteral("прочитано ")), -1);
}

} // namespace

// Reopened, a match keeps the readings of its automatic sensor's last days
// while the check finds them as they were (no statement for them), and reads
// them anew once one of them changed, even where nothing else of the match did.
TEST(OverviewReader, RecentReadingsAreKeptUntilOneChanges)
{
    FilledServer server(1);
    auto &[db, dm, q] = server;
    const double to = at(2025, 1, 1, 23, 59, 59);
    model::OverviewMatch match = firstStation();
    model::OverviewMatch *const batch[] = {&match};
    const auto open = [&] {
        model::readOverviewMatches(q, batch, model::readDamEnds(q, {1}, {2}, to), to);
        const long long before = dm.statementCount();
        std::vector<data::XYReading> recent = model::readRecentReadings(q, batch, model::kRecentHealthDays)[0];
        return std::pair{std::move(recent), dm.statementCount() - before};
    };
    const auto [first, firstStatements] = open();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(firstStatements, 1);
    model::OverviewRow row;
    model::addSensorHealth(row, match, first);
    ASSERT_TRUE(match.healthX && match.healthY); // judged once, kept with the readings
    EXPECT_TRUE(row.x.sensor.assessed);

    const auto [again, againStatements] = open();
    EXPECT_EQ(againStatements, 0);
    ASSERT_EQ(again.size(), first.size());
    EXPECT_EQ(again.back().x, first.back().x);
    EXPECT_TRUE(match.healthX && match.healthY);

    // One recent automatic reading moved: it is read anew, and judged anew.
    db.exec("UPDATE bobanchordata SET x = x + 0.5 WHERE sensor = 2 ORDER BY `date` DESC LIMIT 1");
    const auto [changed, changedStatements] = open();
    EXPECT_EQ(changedStatements, 1);
    EXPECT_FALSE(match.healthX || match.healthY);
    ASSERT_EQ(changed.size(), first.size());
    EXPECT_DOUBLE_EQ(changed.back().x, first.back().x + 0.5);

    // And kept again after that.
    const auto [last, lastStatements] = open();
    EXPECT_EQ(lastStatements, 0);
    EXPECT_DOUBLE_EQ(last.back().x, changed.back().x);
}

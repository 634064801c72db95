#include "Calendar.h"
#include "Database.h"
#include "MeasurementQuery.h"
#include "OverviewQuery.h"
#include "OverviewReader.h"
#include "RunToEnd.h"
#include "SameAnalysis.h"
#include "TestDb.h"

#include <gtest/gtest.h>

#include <QDate>

#include <string>
#include <vector>

namespace {

double at(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    return static_cast<double>(analysis::daysFromCivil(year, month, day)) + (hour * 3600 + minute * 60 + second) / 86400.0;
}

std::vector<double> datesOf(const std::vector<data::XYReading> &readings)
{
    std::vector<double> out;
    for (const data::XYReading &r : readings)
        out.push_back(r.date);
    return out;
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

TEST(OverviewQuery, NeighboursOfTheManualDatesKeepTheFilter)
{
    testdb::Scratch db;
    fillSmall(db);
    data::TDM dm(db.viewerSettings());
    data::Query q(dm);

    const std::vector<data::XYReading> near =
        data::readAutomaticNear(q, 1, 2, at(1980, 1, 1), at(2030, 1, 1), 3600);
    EXPECT_EQ(datesOf(near), (std::vector<double>{at(2024, 3, 1, 9, 30), at(2024, 3, 1, 10, 20)}));
    EXPECT_DOUBLE_EQ(near[0].x, 5.10003);

    // Within two days: the nearest reading of the kind on each side, nothing further.
    const std::vector<double> dates = {at(2024, 3, 8, 10), at(2024, 3, 15, 10), at(2024, 3, 1, 10, 20)};
    const std::vector<data::XYReading> beside = data::readAutomaticBeside(q, 2, dates, 2 * 86400 + 1);
    EXPECT_EQ(datesOf(beside), (std::vector<double>{at(2024, 3, 1, 9, 30), at(2024, 3, 1, 10, 20),
                                                    at(2024, 3, 7, 12), at(2024, 3, 9, 11)}));

    const std::vector<data::XYReading> manual = data::readReadings(q, 1, false, at(2024, 3, 8, 10), at(2024, 3, 15, 10));
    EXPECT_EQ(datesOf(manual), (std::vector<double>{at(2024, 3, 8, 10), at(2024, 3, 15, 10)}));

    const std::vector<int> sensors = {2, 1, 77};
    const std::vector<data::SensorEnds> ends = data::readSensorEnds(q, sensors, true);
    ASSERT_EQ(ends.size(), 3u);
    EXPECT_EQ(ends[0].first, at(2024, 3, 1, 8));
    EXPECT_EQ(ends[0].last, at(2024, 3, 20));
    EXPECT_EQ(ends[1].first, at(2024, 3, 9, 10)); // a row of automatic precision counts as automatic
    EXPECT_FALSE(ends[2].last);

    EXPECT_EQ(data::readNextReadingDate(q, 2, true, at(2024, 3, 2)), at(2024, 3, 7, 12));
    EXPECT_FALSE(data::readNextReadingDate(q, 2, true, at(2024, 3, 20, 0, 0, 1)));
    EXPECT_EQ(data::readLastDates(q, 2, true, 2), (std::vector<double>{at(2024, 3, 20), at(2024, 3, 9, 11)}));

    const std::vector<data::XYReading> span = data::readAutomaticSpan(q, 2, at(2024, 3, 1, 10), at(2024, 3, 7, 12), 1);
    EXPECT_EQ(datesOf(span), (std::vector<double>{at(2024, 3, 1, 9, 30), at(2024, 3, 1, 10, 20), at(2024, 3, 1, 11, 30),
                                                  at(2024, 3, 7, 12), at(2024, 3, 9, 11)}));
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
// the whole series, also after new readings came and only they were read.
TEST(OverviewReader, AnalysisEqualsTheWholeSeriesAndReadsOnlyWhatIsNew)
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
    model::DamEnds ends = model::readDamEnds(q, manualIds, automaticIds);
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

    // Nothing new: no analysis made again, nothing but the last days read.
    model::readOverviewMatch(q, pair, model::readDamEnds(q, manualIds, automaticIds), to);
    EXPECT_LT(pair.rows, 120);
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
    ends = model::readDamEnds(q, manualIds, automaticIds);
    model::readOverviewMatch(q, pair, ends, to);
    EXPECT_LT(pair.rows, 200);
    EXPECT_EQ(pair.x.pairs.size(), 100u + 3u - 1u); // the silent week leaves one manual date unpaired
    check();

    // Two more weeks in which the automatic sensor reads 0.5 mm higher in X:
    // too few readings to confirm a step, a possible one, dated from the
    // readings read around it.
    addWeeks(103, 104, "1.1");
    ends = model::readDamEnds(q, manualIds, automaticIds);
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

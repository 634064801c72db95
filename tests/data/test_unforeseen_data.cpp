/*
 * Feeds the readers data that a well-kept table would not hold and checks what comes back. Rows go
 * into a scratch database by plain SQL, and readRows, sensorList or a data::Query reads them
 * through a data::TDM. The tests cover impossible, missing and very distant dates, numbers at the
 * limits of a double, columns of other types, and a very long sensor list. Where a test needs
 * manual and automatic readings together, it reads both kinds and joins the results itself.
 */
#include "DataTestSupport.h"

#include "Formats.h"
#include "MeasurementQuery.h"
#include "SensorCatalogue.h"
#include "TestDb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

using namespace datatest;

namespace {

// Days from 30.12.1899 to a calendar day, counted by the calendar itself.
double serial(QDate d, double fractionOfDay = 0)
{
    // The time of day is added forward even before day 0: 29.12.1899 18:00 is -1 + 0.75 = -0.25.
    return static_cast<double>(QDate(1899, 12, 30).daysTo(d)) + fractionOfDay;
}

} // namespace

TEST(UnforeseenData, OddDatesAreNeverPlacedSilentlyOnTheTimeAxis)
{
    testdb::Scratch db;
    // Dates the server only stores when asked to be lenient.
    db.exec("SET SESSION sql_mode = 'ALLOW_INVALID_DATES';"
            "INSERT INTO bobanchordata (sensor, `date`, x, y, mx, my) VALUES "
            "(4, NULL, 1.2, 0.5, 1, 1),"
            "(4, '0000-00-00 00:00:00', 1.2, 0.5, 2, 2),"
            "(4, '2020-00-00 00:00:00', 1.2, 0.5, 3, 3),"
            "(4, '2020-05-00 08:00:00', 1.2, 0.5, 4, 4),"
            "(4, '2021-02-30 10:00:00', 1.2, 0.5, 5, 5),"
            "(4, '1850-06-01 12:00:00', 1.2, 0.5, 6, 6),"
            "(4, '1899-12-29 18:00:00', 1.2, 0.5, 7, 7),"
            "(4, '2150-01-01 06:00:00', 1.2, 0.5, 8, 8),"
            "(4, '9999-12-31 23:59:59', 1.2, 0.5, 9, 9)");
    data::TDM dm(db.viewerSettings());
    // mx holds a different number in each inserted row, so the value read tells which row came
    // back.
    const auto rows = readRows(dm, 4, false, QDate(1800, 1, 1), QDate(9999, 12, 31), QStringLiteral("mx"));

    // What one row should give. For a date that is not valid, dateTime is 0 while moment still
    // holds the parts as stored.
    struct Seen {
        double value;
        bool valid;
        double dateTime;
        data::Query::Moment moment;
    };
    // NULL and the zero date are outside every range; the dates with a zero
    // month or day or a day the month lacks come back but hold no place on the axis.
    const std::vector<Seen> expected = {
        {6, true, serial(QDate(1850, 6, 1), 0.5), {1850, 6, 1, 12, 0, 0, 0}},
        {7, true, serial(QDate(1899, 12, 29), 0.75), {1899, 12, 29, 18, 0, 0, 0}},
        {3, false, 0, {2020, 0, 0, 0, 0, 0, 0}},
        {4, false, 0, {2020, 5, 0, 8, 0, 0, 0}},
        {5, false, 0, {2021, 2, 30, 10, 0, 0, 0}},
        {8, true, serial(QDate(2150, 1, 1), 0.25), {2150, 1, 1, 6, 0, 0, 0}},
        {9, true, serial(QDate(9999, 12, 31), 86399.0 / 86400.0), {9999, 12, 31, 23, 59, 59, 0}},
    };
    // Seven of the nine rows are expected, in date order and not in order of insertion: the zero
    // month of 2020 sorts before the zero day of May.
    ASSERT_EQ(rows.size(), expected.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(expected[i].value);
        const data::ReadingRow &r = rows[i];
        EXPECT_EQ(r.value, expected[i].value);
        // An impossible date is not a NULL one: the two flags are separate, and rows 3, 4 and 5
        // have both of them false.
        EXPECT_FALSE(r.dateNull);
        EXPECT_EQ(r.dateValid, expected[i].valid);
        // The tolerance is below a tenth of a millisecond. It cannot be much tighter, since near
        // the year 9999 neighbouring doubles are already about 4.7e-10 days apart.
        EXPECT_NEAR(r.dateTime, expected[i].dateTime, 1e-9);
        // The parts are checked for the invalid dates too: 30 February must come back as day 30,
        // not moved into March.
        EXPECT_EQ(r.moment.year, expected[i].moment.year);
        EXPECT_EQ(r.moment.month, expected[i].moment.month);
        EXPECT_EQ(r.moment.day, expected[i].moment.day);
        EXPECT_EQ(r.moment.hour, expected[i].moment.hour);
        if (r.dateValid) { // the date-time leads back to the same moment
            EXPECT_EQ(data::fromDateTime(r.dateTime),
                      QDateTime(QDate(r.moment.year, r.moment.month, r.moment.day),
                                QTime(r.moment.hour, r.moment.minute, r.moment.second), Qt::UTC));
        }
    }
    EXPECT_LT(rows[0].dateTime, 0); // before 1900: a negative date-time
}

TEST(UnforeseenData, NullAndZeroDatesReadAsNothing)
{
    testdb::Scratch db;
    db.exec("SET SESSION sql_mode = '';"
            "INSERT INTO bobanchordata (id, sensor, `date`, x, y, mx, my) VALUES "
            "(1, 4, NULL, 1.2, 0.5, 1, 1), (2, 4, '0000-00-00 00:00:00', 1.2, 0.5, 2, 2)");
    data::TDM dm(db.viewerSettings());
    data::Query q(dm);
    q.setSql(QStringLiteral("SELECT `date` FROM bobanchordata ORDER BY id"));
    q.open();
    // The ids fix the reading order, NULL first and the zero date second, which is the order of
    // this loop.
    for (bool isNull : {true, false}) {
        SCOPED_TRACE(isNull ? "NULL date" : "zero date");
        ASSERT_TRUE(q.next());
        // isNull is what tells the two apart, as the date-time and the moment are zero for both. A
        // date-time of 0 is also midnight of 30.12.1899, so 0 alone does not prove that a date is
        // missing.
        EXPECT_EQ(q.isNull(0), isNull);
        EXPECT_EQ(q.asDateTime(0), 0);
        const data::Query::Moment m = q.asMoment(0);
        EXPECT_EQ(m.year + m.month + m.day + m.hour + m.minute + m.second, 0);
    }
    EXPECT_FALSE(q.next());
    q.close();
    // No date range a user can pick reaches them.
    EXPECT_TRUE(readRows(dm, 4, false, QDate(1, 1, 1), QDate(9999, 12, 31)).empty());
}

TEST(UnforeseenData, ExtremeValuesAreReadAsStored)
{
    testdb::Scratch db;
    // The third row holds the largest finite double in mx, and the second holds the smallest
    // normal one in my.
    db.exec("INSERT INTO bobanchordata (sensor, `date`, x, y, mx, my) VALUES "
            "(4, '2020-01-01 00:00:00', 1.2, 0.5, 1e300, -1e300),"
            "(4, '2020-01-02 00:00:00', 1.2, 0.5, -0.0, 2.2250738585072014e-308),"
            "(4, '2020-01-03 00:00:00', 1e300, -1e300, 1.7976931348623157e308, NULL),"
            "(4, '2020-01-04 00:00:00', 1e-300, 0.5, 1, 1)"); // x below the threshold: never selected
    data::TDM dm(db.viewerSettings());
    // Which kind a huge x counts as is the server's rounding's business; both kinds together hold every row.
    auto bothKinds = [&](const QString &col) {
        auto rows = readRows(dm, 4, false, QDate(2020, 1, 1), QDate(2020, 1, 31), col);
        for (const auto &r : readRows(dm, 4, true, QDate(2020, 1, 1), QDate(2020, 1, 31), col))
            rows.push_back(r);
        // The two kinds were appended one after the other. Sorting by date makes the indexes 0, 1
        // and 2 below mean 1, 2 and 3 January, whichever kind a row was counted as.
        std::sort(rows.begin(), rows.end(),
                  [](const data::ReadingRow &a, const data::ReadingRow &b) { return a.dateTime < b.dateTime; });
        return rows;
    };
    const auto mx = bothKinds(QStringLiteral("mx"));
    const auto my = bothKinds(QStringLiteral("my"));
    ASSERT_EQ(mx.size(), 3u);
    ASSERT_EQ(my.size(), 3u);
    EXPECT_EQ(mx[0].value, 1e300);
    EXPECT_EQ(my[0].value, -1e300);
    // -0.0 == 0.0 holds in floating point, so this accepts either sign of zero.
    EXPECT_EQ(mx[1].value, 0.0);
    EXPECT_FALSE(data::isReading(mx[1].value)); // a stored -0 is no reading
    EXPECT_EQ(my[1].value, 2.2250738585072014e-308);
    // x and y come with the row whichever column was asked for as the value.
    EXPECT_EQ(mx[2].x, 1e300);
    EXPECT_EQ(mx[2].y, -1e300);
    EXPECT_EQ(mx[2].value, 1.7976931348623157e308);
    EXPECT_EQ(my[2].value, 0.0); // NULL reads as 0
    EXPECT_FALSE(data::isReading(std::nan("")));
}

TEST(UnforeseenData, OtherColumnTypesReadAsTheValuesWritten)
{
    // x and y are SQL literals pasted into the INSERT, with their own quotes for text columns;
    // readX and readY are the doubles expected back.
    struct TypeCase {
        const char *type;
        const char *x, *y;
        double readX, readY;
    };
    // The FLOAT cases ask for the decimal as written: 1.2 in single precision widens to about
    // 1.2000000477, which would not equal the double 1.2. In the text column the blanks around 2.5
    // must not disturb the number.
    const TypeCase cases[] = {
        {"FLOAT", "1.2", "-0.4", 1.2, -0.4},
        {"FLOAT", "1.00004", "0.35", 1.00004, 0.35},
        {"DECIMAL(14,6)", "1.200001", "0.5", 1.200001, 0.5},
        {"DECIMAL(14,6)", "-12.3456", "0.35", -12.3456, 0.35},
        {"VARCHAR(32)", "'1.2'", "'-0.4'", 1.2, -0.4},
        {"VARCHAR(32)", "' 2.5 '", "'0.35'", 2.5, 0.35},
        {"INT", "3", "-4", 3, -4},
    };
    for (const TypeCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.x << " " << c.y);
        testdb::Scratch db;
        // The literal for x is stored in mx as well, so the reading is expected to equal readX,
        // while my stays NULL.
        db.exec(std::string("ALTER TABLE bobanchordata MODIFY x ") + c.type + " NULL, MODIFY y " + c.type +
                " NULL, MODIFY mx " + c.type + " NULL, MODIFY my " + c.type + " NULL;" +
                "INSERT INTO bobanchordata (sensor, `date`, x, y, mx, my) VALUES (4, '2020-01-01 10:00:00', " + c.x +
                ", " + c.y + ", " + c.x + ", NULL)");
        data::TDM dm(db.viewerSettings());
        std::vector<data::ReadingRow> rows;
        // x decides the kind, so both are read. The size check then demands that the row belongs
        // to exactly one: in both it would count twice, in neither not at all.
        for (bool automatic : {false, true})
            for (const auto &r : readRows(dm, 4, automatic, QDate(2020, 1, 1), QDate(2020, 1, 1), QStringLiteral("mx")))
                rows.push_back(r);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].x, c.readX);
        EXPECT_EQ(rows[0].y, c.readY);
        EXPECT_EQ(rows[0].value, c.readX);
        const auto my = readRows(dm, 4, false, QDate(2020, 1, 1), QDate(2020, 1, 1), QStringLiteral("my"));
        for (const auto &r : my)
            EXPECT_EQ(r.value, 0.0);
    }
}

TEST(UnforeseenData, FiftyThousandSensorsLoad)
{
    testdb::Scratch db;
    // seq_1_to_50000 is a virtual table of MariaDB's SEQUENCE engine that yields the numbers 1 to
    // 50000. The automatic sensors start at id 100001, so they cannot be mistaken for manual ones.
    db.exec("INSERT INTO elements VALUES (1, 'E');"
            "INSERT INTO sensors SELECT seq, CONCAT('S', seq), 1, 31, 0, 0 FROM seq_1_to_50000;"
            "INSERT INTO sensors SELECT 100000 + seq, CONCAT('A', seq), 1, 203, 0, 0 FROM seq_1_to_10");
    data::TDM dm(db.viewerSettings());
    const QVector<data::SensorEntry> list = sensorList(dm, data::kManualSensorKind);
    ASSERT_EQ(list.size(), 50000);
    std::set<int> ids;
    for (const data::SensorEntry &e : list) {
        ids.insert(e.id);
        // ASSERT stops at the first wrong text; EXPECT could report up to 50000 failures.
        ASSERT_EQ(e.text, QStringLiteral("E: S") + QString::number(e.id));
    }
    // 50000 different ids with 1 as the smallest and 50000 as the largest leave no room for a gap,
    // so each sensor came back exactly once.
    EXPECT_EQ(ids.size(), 50000u);
    EXPECT_EQ(*ids.begin(), 1);
    EXPECT_EQ(*ids.rbegin(), 50000);
    // Ordered by name as text: S1, S10, S100, ... S9999.
    EXPECT_EQ(list.front().id, 1);
    EXPECT_EQ(list[1].id, 10);
    EXPECT_EQ(list[2].id, 100);
    // Text is compared character by character: S9999 follows S50000 because 9 sorts after 5, and
    // follows S999 because it is longer.
    EXPECT_EQ(list.back().id, 9999);
    EXPECT_EQ(sensorList(dm, data::kAutomaticSensorKind).size(), 10);
}

/*
 * Checks how sensor readings are chosen and delivered: the SQL filter text, the split into manual
 * and automatic readings, and the reader that hands rows over through the event loop. The filter
 * tests compare text and need no server. The row tests insert known readings into a scratch
 * database, read them back through the same filter and match them by date-time. The last two tests
 * stop a long reading midway, by an exception from the row callback or by a newer start, and use
 * the module's login and statement counts to see what became of the connection.
 */
#include "DataTestSupport.h"

#include "Formats.h"
#include "MeasurementQuery.h"
#include "TestDb.h"
#include "ThrottleProxy.h"

#include <QLocale>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using namespace datatest;

namespace {

// The start shared by both kinds. The limit is quoted, but the server compares it as a number, and
// strictly: a coordinate of exactly 1e-10 is dropped along with NULL and zero.
const QString kBase = QStringLiteral(
    "FROM bobanchordata WHERE sensor = :sens_id AND x IS NOT NULL AND y IS NOT NULL AND ABS(x) > \"0.0000000001\" "
    "AND ABS(y) > \"0.0000000001\" ");
// Manual means that both coordinates are the same at one decimal and at five, so they carry
// nothing finer than tenths. 1.2 qualifies; 0.35 does not, as its rounding to one decimal differs
// from 0.35.
const QString kManualClause = QStringLiteral("AND ((round(x, 1) = round(x, 5) AND round(y, 1) = round(y, 5))) ");
// The exact opposite of the manual clause: one finer coordinate is enough. As NULLs are already
// excluded, each remaining reading meets one of the two clauses and not both.
const QString kAutomaticClause = QStringLiteral("AND ((round(x, 1) != round(x, 5) OR round(y, 1) != round(y, 5))) ");

struct FilterCase {
    bool automatic;
    QDate first;
    QDate last;
    QString expected;
};

// The first case is written out in full, so the shared constants used by the others are themselves
// held against a complete text. The last day gets 23:59:59 so that it counts whole, dates in
// reverse order are passed on unswapped, and the year 999 is padded to 0999 to keep its four
// digits.
std::vector<FilterCase> filterCases()
{
    return {
        {false, QDate(1980, 1, 1), QDate(2024, 3, 20),
         QStringLiteral("FROM bobanchordata WHERE sensor = :sens_id AND x IS NOT NULL AND y IS NOT NULL AND ABS(x) > "
                        "\"0.0000000001\" AND ABS(y) > \"0.0000000001\" AND ((round(x, 1) = round(x, 5) AND "
                        "round(y, 1) = round(y, 5))) AND (`date` >= \"1980.01.01\" AND `date` <= \"2024.03.20 "
                        "23:59:59\") ORDER BY `date` ASC")},
        {true, QDate(1980, 1, 1), QDate(2024, 3, 20),
         kBase + kAutomaticClause +
             QStringLiteral("AND (`date` >= \"1980.01.01\" AND `date` <= \"2024.03.20 23:59:59\") ORDER BY `date` ASC")},
        {true, QDate(2024, 2, 29), QDate(2024, 2, 29),
         kBase + kAutomaticClause +
             QStringLiteral("AND (`date` >= \"2024.02.29\" AND `date` <= \"2024.02.29 23:59:59\") ORDER BY `date` ASC")},
        {false, QDate(2025, 12, 31), QDate(2025, 1, 9),
         kBase + kManualClause +
             QStringLiteral("AND (`date` >= \"2025.12.31\" AND `date` <= \"2025.01.09 23:59:59\") ORDER BY `date` ASC")},
        {false, QDate(999, 7, 4), QDate(9999, 12, 31),
         kBase + kManualClause +
             QStringLiteral("AND (`date` >= \"0999.07.04\" AND `date` <= \"9999.12.31 23:59:59\") ORDER BY `date` ASC")},
    };
}

// Empty is the expectation that a reading turns up in neither set; the filter itself knows only
// the other two.
enum class Kind { Manual, Automatic, Empty };

// One row to insert and what should become of it. A missing coordinate is stored as NULL, and the
// last field labels the row when a check fails.
struct Reading {
    std::optional<double> x, y;
    Kind kind;
    const char *why;
};

std::string sqlValue(const std::optional<double> &v)
{
    if (!v)
        return "NULL";
    char buf[64];
    // Seventeen significant digits bring a double back unchanged, which the exact comparisons of x
    // and y rely on. The text goes straight into SQL, so the C locale must have a decimal point
    // here; a comma would split the value in two.
    std::snprintf(buf, sizeof buf, "%.17g", *v);
    return buf;
}

// Inserts one reading per day from 1 January 2021 on; returns the date-time of each.
std::vector<double> insertOnePerDay(const testdb::Scratch &db, int sensor, const std::vector<Reading> &rows)
{
    std::string sql = "INSERT INTO bobanchordata (sensor, `date`, x, y, mx, my) VALUES ";
    std::vector<double> dates;
    for (size_t i = 0; i < rows.size(); ++i) {
        const QDate d = QDate(2021, 1, 1).addDays(static_cast<qint64>(i));
        // The half day is the 12:00:00 written into the row. Half a day is exact in binary, so the
        // date-times can later be looked up by equality.
        dates.push_back(data::toDateTime(d) + 0.5);
        // mx and my are built from the row's index, unlike x and y: row 3 is dated 4 January and
        // gets 1003 and -1003.5. A value read from the wrong column or row is thus noticed.
        sql += (i ? "," : "") + std::string("(") + std::to_string(sensor) + ", '" +
               d.toString(Qt::ISODate).toStdString() + " 12:00:00', " + sqlValue(rows[i].x) + ", " +
               sqlValue(rows[i].y) + ", " + std::to_string(1000 + i) + ", " + std::to_string(-1000.5 - i) + ")";
    }
    db.exec(sql);
    return dates;
}

} // namespace

TEST(MeasurementFilter, ExactText)
{
    for (const FilterCase &c : filterCases()) {
        SCOPED_TRACE(c.expected.toStdString());
        EXPECT_EQ(data::BuildMeasurementFilter(c.automatic, c.first, c.last), c.expected);
    }
}

TEST(MeasurementFilter, SameTextUnderADecimalCommaLocale)
{
    // Copied into a string because a later setlocale call may overwrite the text the returned
    // pointer refers to.
    const std::string savedC = std::setlocale(LC_ALL, nullptr);
    const QLocale savedQt;
    if (!std::setlocale(LC_ALL, "ru_RU.UTF-8"))
        GTEST_SKIP() << "the ru_RU.UTF-8 locale is not installed (scripts/deps generates it)";
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    // Both number formatters must really use the comma: the C library's, seen in the probe, and
    // Qt's.
    const bool commaLocale = std::string(probe) == "0,5" && QLocale().toString(0.5) == QStringLiteral("0,5");
    std::vector<QString> built;
    for (const FilterCase &c : filterCases())
        built.push_back(data::BuildMeasurementFilter(c.automatic, c.first, c.last));
    std::setlocale(LC_ALL, savedC.c_str());
    QLocale::setDefault(savedQt);

    EXPECT_TRUE(commaLocale) << probe; // otherwise this test would prove nothing
    // The texts were built under the Russian locale but are compared after both locales are
    // restored, so a failing check cannot leave the changed locale to later tests.
    const auto cases = filterCases();
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(built[i], cases[i].expected);
}

TEST(MeasurementFilter, CoordinateColumn)
{
    struct ColumnCase {
        int radio;
        bool absolute;
        QString column;
    };
    // The radio index picks the axis and the flag picks the plain or the m-prefixed column. An
    // index other than 0 or 1 gives an empty name whatever the flag.
    const ColumnCase cases[] = {
        {0, false, QStringLiteral("x")}, {0, true, QStringLiteral("mx")}, {1, false, QStringLiteral("y")},
        {1, true, QStringLiteral("my")}, {-1, false, QString()},          {-1, true, QString()},
        {2, true, QString()},            {2, false, QString()},
    };
    for (const ColumnCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.radio << " " << c.absolute);
        EXPECT_EQ(data::CoordinateColumn(c.radio, c.absolute), c.column);
    }
}

TEST(MeasurementRows, PrecisionTellsManualFromAutomaticAndEmptyReadingsAreDropped)
{
    // The cases sit close to the limits. 1.00004 is 1.0 at one decimal and 1.00004 at five, so
    // automatic; 1.200001 is 1.2 at both, so manual. 2e-10 passes the limit for empties and rounds
    // to 0 both times, so the other coordinate decides the kind.
    const std::vector<Reading> rows = {
        {1.2, -0.4, Kind::Manual, "1.2 / -0.4"},
        {1.2, 0.35, Kind::Automatic, "1.2 / 0.35"},
        {1.00004, 0.5, Kind::Automatic, "1.00004 / 0.5"},
        {1.200001, 0.5, Kind::Manual, "1.200001 / 0.5: x is 1.2 at five decimals"},
        {-3.7, 12, Kind::Manual, "negative and whole"},
        {0.123456, 0.2, Kind::Automatic, "x of six decimals"},
        {1.2, 0.400004, Kind::Manual, "y is 0.4 at five decimals"},
        {0.5, -0.00001, Kind::Automatic, "y of five decimals"},
        {std::nullopt, 0.5, Kind::Empty, "NULL x"},
        {0.5, std::nullopt, Kind::Empty, "NULL y"},
        {std::nullopt, std::nullopt, Kind::Empty, "both NULL"},
        {0, 0.5, Kind::Empty, "zero x"},
        {0.35, 0, Kind::Empty, "zero y"},
        {-0.0, 0.35, Kind::Empty, "negative zero x"},
        {1e-10, 0.5, Kind::Empty, "x of 1e-10"},
        {-1e-10, 0.35, Kind::Empty, "x of -1e-10"},
        {0.35, 1e-10, Kind::Empty, "y of 1e-10"},
        {0.5, 5e-11, Kind::Empty, "y below 1e-10"},
        {2e-10, 0.5, Kind::Manual, "x of 2e-10, rounds to 0 at both precisions"},
        {-2e-10, 0.35, Kind::Automatic, "x of -2e-10"},
        {0.35, 2e-10, Kind::Automatic, "y of 2e-10"},
    };
    testdb::Scratch db;
    const std::vector<double> dates = insertOnePerDay(db, 7, rows);
    // A second sensor has readings on the same dates, all manual. If the sensor condition failed,
    // they would appear with the wrong coordinates or put an automatic reading's date into both
    // sets.
    insertOnePerDay(db, 8, std::vector<Reading>(rows.size(), Reading{1.2, 0.5, Kind::Manual, "other sensor"}));
    data::TDM dm(db.viewerSettings());

    std::map<double, Kind> found;
    for (bool automatic : {false, true}) {
        // The chosen column may change only the delivered value, not which rows come back, so both
        // kinds are read once for each of the four columns.
        for (const QString &col : {QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("mx"), QStringLiteral("my")}) {
            const auto got = readRows(dm, 7, automatic, QDate(2021, 1, 1), QDate(2021, 12, 31), col);
            for (const data::ReadingRow &r : got) {
                // Turns the date-time back into the row's index. One that was not inserted gives
                // rows.size(), which the next check refuses.
                const size_t i = static_cast<size_t>(std::find(dates.begin(), dates.end(), r.dateTime) - dates.begin());
                ASSERT_LT(i, rows.size()) << r.dateTime;
                SCOPED_TRACE(rows[i].why);
                // -99 occurs in no row, so a reading with a NULL coordinate that slipped through
                // would fail the comparison.
                const double x = rows[i].x.value_or(-99), y = rows[i].y.value_or(-99);
                EXPECT_EQ(r.x, x);
                EXPECT_EQ(r.y, y);
                const double expectedValue = col == QStringLiteral("x")   ? x
                                             : col == QStringLiteral("y") ? y
                                             : col == QStringLiteral("mx") ? 1000.0 + static_cast<double>(i)
                                                                           : -1000.5 - static_cast<double>(i);
                EXPECT_EQ(r.value, expectedValue);
                const Kind kind = automatic ? Kind::Automatic : Kind::Manual;
                // emplace keeps an entry that is already there. The same reading returning for
                // another column matches its stored kind; one returned as both manual and
                // automatic does not.
                const auto [it, fresh] = found.emplace(r.dateTime, kind);
                EXPECT_EQ(it->second, kind) << "a reading in both sets";
                (void)fresh;
            }
        }
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].why);
        const auto it = found.find(dates[i]);
        // A reading that no pass returned counts as Empty, so this also catches a manual or
        // automatic reading that was lost.
        EXPECT_EQ(it == found.end() ? Kind::Empty : it->second, rows[i].kind);
    }
}

TEST(MeasurementRows, TheDateRangeCoversWholeDaysInAscendingOrder)
{
    testdb::Scratch db;
    // Inserted out of order on purpose.
    db.exec("INSERT INTO bobanchordata (sensor, `date`, x, y, mx, my) VALUES "
            "(3, '2022-03-10 23:59:59', 1.2, 0.5, 0, 0),"
            "(3, '2022-03-11 00:00:00', 1.2, 0.5, 0, 0),"
            "(3, '2022-03-09 23:59:59', 1.2, 0.5, 0, 0),"
            "(3, '2022-03-10 12:00:00', 1.2, 0.5, 0, 0),"
            "(3, '2022-03-10 00:00:00', 1.2, 0.5, 0, 0)");
    data::TDM dm(db.viewerSettings());
    // Date-times count in days, so adding 1 moves to the next midnight.
    const double d9 = data::toDateTime(2022, 3, 9), d10 = d9 + 1, d11 = d9 + 2;
    // 23:59:59 is 86399 of the day's 86400 seconds.
    const double endOfDay = 86399.0 / 86400.0;
    struct RangeCase {
        const char *name;
        QDate first, last;
        std::vector<double> dates;
    };
    const RangeCase cases[] = {
        {"one day: from midnight to 23:59:59", QDate(2022, 3, 10), QDate(2022, 3, 10), {d10, d10 + 0.5, d10 + endOfDay}},
        {"the last second of the day before", QDate(2022, 3, 9), QDate(2022, 3, 9), {d9 + endOfDay}},
        {"midnight of the day after", QDate(2022, 3, 11), QDate(2022, 3, 11), {d11}},
        {"three days", QDate(2022, 3, 9), QDate(2022, 3, 11), {d9 + endOfDay, d10, d10 + 0.5, d10 + endOfDay, d11}},
        {"first day after the last day", QDate(2022, 3, 11), QDate(2022, 3, 10), {}},
        {"first day after the last day, far apart", QDate(2023, 1, 1), QDate(2020, 1, 1), {}},
        {"a range with no readings", QDate(2022, 3, 12), QDate(2022, 4, 12), {}},
    };
    for (const RangeCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> got;
        data::MeasurementReader reader(dm);
        // start() delivers the rows through callbacks, and runToEnd waits until done is called.
        // Its result is the error text, empty when the reading went through, also for a range
        // without rows.
        const QString error = testdb::runToEnd([&](auto done) {
            reader.start(3, false, c.first, c.last, QStringLiteral("x"),
                         [&](const data::ReadingRow &r) { got.push_back(r.dateTime); }, done);
        });
        EXPECT_EQ(error, QString());
        EXPECT_EQ(reader.rowsRead(), static_cast<long long>(got.size()));
        ASSERT_EQ(got.size(), c.dates.size());
        // The order is compared position by position, so rows handed over as inserted would fail.
        // The tolerance of 1e-9 days is roughly a tenth of a millisecond, far below the one second
        // that separates neighbouring cases.
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], c.dates[i], 1e-9) << i;
    }
}

TEST(MeasurementRows, BothKindsSplitASensorsReadingsWithNothingLeftOver)
{
    // A deterministic mix: tenths (manual), hundredths and finer (automatic), empties.
    std::vector<Reading> rows;
    // A fixed seed and well-defined unsigned overflow give the same 300 rows on each run, so a
    // failure can be repeated.
    unsigned seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    size_t nonEmpty = 0;
    for (int i = 0; i < 300; ++i) {
        auto value = [&]() -> std::optional<double> {
            switch (next() % 7) {
            case 0: return std::nullopt;
            case 1: return 0.0;
            case 2: return 1e-10;
            // The subtraction wraps in unsigned arithmetic and the cast brings the sign back: a
            // remainder of 150 becomes -50 and so -5.0.
            case 3: return static_cast<int>(next() % 400 - 200) / 10.0;
            case 4: return static_cast<int>(next() % 40000 - 20000) / 100.0;
            case 5: return static_cast<int>(next() % 400000 - 200000) / 1000.0 + 0.0005;
            // The added millionth vanishes at five decimals, so these values still count as
            // tenths: 1.200001 is treated like 1.2.
            default: return static_cast<int>(next() % 4000 - 2000) / 10.0 + 0.000001;
            }
        };
        // The kind is only a filler here, as the insert uses just x and y. The braces evaluate x
        // before y, which keeps the sequence fixed.
        Reading r{value(), value(), Kind::Empty, "mixed"};
        // Repeats the filter's rule for empties in C++, with the same strict limit, to count
        // independently how many readings must come back.
        if (r.x && r.y && std::fabs(*r.x) > 1e-10 && std::fabs(*r.y) > 1e-10)
            ++nonEmpty;
        rows.push_back(r);
    }
    testdb::Scratch db;
    insertOnePerDay(db, 11, rows);
    data::TDM dm(db.viewerSettings());
    std::set<double> manual, automatic;
    for (const auto &r : readRows(dm, 11, false, QDate(2020, 1, 1), QDate(2030, 1, 1)))
        manual.insert(r.dateTime);
    for (const auto &r : readRows(dm, 11, true, QDate(2020, 1, 1), QDate(2030, 1, 1)))
        automatic.insert(r.dateTime);
    EXPECT_FALSE(manual.empty());
    EXPECT_FALSE(automatic.empty());
    std::set<double> both;
    for (double d : manual)
        if (automatic.count(d))
            both.insert(d);
    EXPECT_TRUE(both.empty());
    // With nothing in both sets, equal totals mean that no reading was lost. Which kind each one
    // has is not checked here, because some hundredths, such as 0.20, are tenths after all.
    EXPECT_EQ(manual.size() + automatic.size(), nonEmpty);
}

TEST(MeasurementRows, AReaderThatRefusesTheRowsEndsTheReadingAtOnce)
{
    testdb::Scratch db;
    constexpr int kRows = 200000; // far more than the connection buffers hold
    // seq_1_to_N is MariaDB's built-in sequence table. One reading per minute makes 200000
    // minutes, about 139 days from the start of 2020, well inside the range read. Coordinates with
    // five decimals make them all automatic.
    db.exec("INSERT INTO bobanchordata (sensor, `date`, x, y, mx, my) "
            "SELECT 5, '2020-01-01' + INTERVAL seq MINUTE, 1.23456, 2.34567, 0, 0 FROM seq_1_to_" +
            std::to_string(kRows));
    data::TDM dm(db.viewerSettings());
    const QDate first(2019, 1, 1), last(2021, 1, 1);

    int seen = 0;
    {
        data::MeasurementReader reader(dm);
        const QString error = testdb::runToEnd([&](auto done) {
            reader.start(5, true, first, last, QStringLiteral("x"),
                         [&](const data::ReadingRow &) {
                             ++seen;
                             // An exception from the row callback is the way to refuse rows: the
                             // reader stops, and its text arrives at done as the error.
                             throw std::runtime_error("too many readings");
                         },
                         done);
        });
        EXPECT_EQ(error, QStringLiteral("too many readings"));
    }
    // One call in all: no further row is handed over after the exception, even if it had already
    // arrived.
    EXPECT_EQ(seen, 1);
    // The rows still on their way were given up with the connection, not read.
    EXPECT_FALSE(dm.isConnected());

    // The next reading connects anew and gets every row.
    const int logins = dm.connectCount();
    data::MeasurementReader reader(dm);
    long long count = 0;
    const QString error = testdb::runToEnd([&](auto done) {
        reader.start(5, true, first, last, QStringLiteral("x"),
                     [&](const data::ReadingRow &r) {
                         // Exact equality holds because the server and the compiler read the same
                         // decimal text into the same double. Counting here as well shows that the
                         // rows arrive intact, not merely in the right number.
                         if (r.x == 1.23456)
                             ++count;
                     },
                     done);
    });
    EXPECT_EQ(error, QString());
    EXPECT_EQ(reader.rowsRead(), kRows);
    EXPECT_EQ(count, kRows);
    EXPECT_EQ(dm.connectCount(), logins + 1);
}

TEST(MeasurementRows, TheNewestStartOfAReaderIsTheOneRead)
{
    testdb::Scratch db;
    constexpr int kRows = 200000; // read over many slices of the event loop
    db.exec("INSERT INTO bobanchordata (sensor, `date`, x, y, mx, my) "
            "SELECT 5, '2020-01-01' + INTERVAL seq MINUTE, 1.23456, 2.34567, 0, 0 FROM seq_1_to_" +
            std::to_string(kRows) +
            "; INSERT INTO bobanchordata (sensor, `date`, x, y, mx, my) VALUES "
            "(6, '2020-01-02', 7.5, 8.5, 0, 0), (6, '2020-01-03', 7.2, 8.5, 0, 0)");
    const QDate first(2019, 1, 1), last(2021, 1, 1);
    struct RestartCase {
        const char *name;
        bool whileRowsStream; // else at once, while the connection is checked
        int logins;           // the connection given up with the rows on their way is made again
    } cases[] = {{"while the connection is checked", false, 0}, {"while the rows stream", true, 1}};
    for (const RestartCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The server's answers pass through a proxy, so that the check can be held up.
        testdb::ThrottleProxy proxy(testdb::env().host, testdb::env().port);
        data::TDM dm(proxy.through(db.viewerSettings()));
        // Opens the connection, so the reader finds one it has to check first, and confirms that
        // sensor 6 has two manual readings. This login is the 1 in the last check of the loop.
        ASSERT_EQ(readRows(dm, 6, false, first, last).size(), 2u); // the connection is open
        const long long statements = dm.statementCount();
        data::MeasurementReader reader(dm);
        long long firstRows = 0, firstRowsAtRestart = 0;
        bool firstEnded = false;
        std::vector<double> values;
        // The same second reading serves both cases; only the moment of its start differs. It gets
        // the done callback that ends runToEnd, so the wait lasts until the newer reading is
        // finished.
        auto startSecond = [&](auto done) {
            reader.start(6, false, first, last, QStringLiteral("x"),
                         [&](const data::ReadingRow &r) { values.push_back(r.value); }, done);
        };
        // With the server's answers held, the check cannot finish and the first statement is
        // certain to be unsent when the second start comes.
        if (!c.whileRowsStream)
            proxy.hold(); // the check of the open connection waits for the server
        const QString error = testdb::runToEnd([&](auto done) {
            reader.start(
                5, true, first, last, QStringLiteral("x"),
                [&, done](const data::ReadingRow &) {
                    // From the event loop, as a change in the window would come.
                    if (++firstRows == 1000)
                        QTimer::singleShot(0, &reader, [&, done] {
                            // By now the first statement has gone out and its rows are arriving,
                            // unlike in the other case.
                            EXPECT_FALSE(reader.statementUnsent());
                            // Noted just before the restart, as rows after the thousandth may
                            // still be delivered before the timer fires. Any row of the first
                            // reading that comes later makes the two counts differ.
                            firstRowsAtRestart = firstRows;
                            startSecond(done);
                        });
                },
                [&](const QString &) { firstEnded = true; });
            if (!c.whileRowsStream) {
                EXPECT_TRUE(reader.statementUnsent());
                startSecond(done);
                // Freed only after the second start; released earlier, the check could finish and
                // send the first statement.
                proxy.free();
            }
        });
        EXPECT_EQ(error, QString());
        EXPECT_EQ(firstRows, firstRowsAtRestart) << "rows of the first reading after it was given up";
        if (c.whileRowsStream) {
            EXPECT_GE(firstRowsAtRestart, 1000);
            EXPECT_LT(firstRowsAtRestart, kRows);
        }
        EXPECT_FALSE(firstEnded); // a reading given up ends without a word
        // Ordered by date, so 7.5 of 2 January comes before 7.2 of 3 January; a row from the first
        // reading would bring 1.23456.
        EXPECT_EQ(values, (std::vector<double>{7.5, 7.2}));
        // The count covers the newest start alone, not the thousand or more rows of the reading
        // before it.
        EXPECT_EQ(reader.rowsRead(), 2);
        // A reading replaced during the check never sends its statement, so only the second is
        // counted; one replaced while streaming had already sent its own, which makes two.
        EXPECT_EQ(dm.statementCount() - statements, c.whileRowsStream ? 2 : 1);
        // Replacing an unsent reading keeps the connection. Giving up a stream drops the
        // connection with its remaining rows, and the second reading has to log in again.
        EXPECT_EQ(dm.connectCount(), 1 + c.logins);
    }
}

#pragma once

#include "Database.h"

#include <QDate>
#include <QString>
#include <functional>

namespace data {

// A reading whose value has a magnitude of at most this counts as empty.
constexpr double kEmptyThreshold = 1e-10;

// True when a value read counts as a reading (NaN does not).
inline bool isReading(double value)
{
    return value > kEmptyThreshold || value < -kEmptyThreshold;
}

// The column plotted for the coordinate radio index (0 = X, 1 = Y) and the
// absolute-values switch: x, mx, y, my; empty for any other index.
QString CoordinateColumn(int radioIndex, bool absolute);

// The condition a row of bobanchordata meets to count as a reading of the
// kind: manual and automatic readings are told apart by their precision; no
// empty or zero x/y. The columns are those of `table` when one is named (an
// alias in a join). Ends with a space, starts with no AND.
QString MeasurementCondition(bool automatic, const QString &table = QString());

// The common tail of every statement that reads one sensor's readings over
// whole days first..last: manual or automatic readings (told apart by their
// precision), no empty or zero x/y, ascending date. Holds the one parameter
// :sens_id. The time of day of both days is ignored.
QString BuildMeasurementFilter(bool automatic, QDate first, QDate last);

// One row of the statement "SELECT * " + tail, as the loaders need it.
struct ReadingRow {
    bool dateNull = true;       // the date is NULL
    bool dateValid = false;     // false for NULL and for no calendar day (zero date, 30 February)
    double dateTime = 0;        // days since 30.12.1899
    Query::Moment moment;       // calendar fields of the date
    double x = 0, y = 0;        // NULL reads as 0
    double value = 0;           // the requested column
};

// Sets the statement "SELECT * " + BuildMeasurementFilter(...) with the
// sensor id bound to :sens_id on the query object, ready to open.
void setMeasurementStatement(Query &q, int sensorId, bool automatic, QDate first, QDate last);

// Where the fields a ReadingRow needs sit in the statement's result.
struct MeasurementFields {
    int date = -1, x = -1, y = -1, value = -1;
};
// The fields of an open measurement statement, `column` the requested one.
// Throws DatabaseError for a field the result lacks.
MeasurementFields measurementFields(const Query &q, const QString &column);
// Reads the row the query stands on.
void readRow(const Query &q, const MeasurementFields &fields, ReadingRow &row);

// Runs "SELECT * " + BuildMeasurementFilter(...) for one sensor on the given
// query object and hands every row to onRow in ascending date order.
// Returns the number of rows. Throws DatabaseError. An error thrown by onRow
// ends the reading at once: the rows still to come are not read (the query is
// abandoned) and the error propagates.
long long readMeasurements(Query &q, int sensorId, bool automatic, QDate first, QDate last,
                           const QString &column, const std::function<void(const ReadingRow &)> &onRow);

} // namespace data

#pragma once

#include "AsyncQuery.h"
#include "Database.h"

#include <QDate>
#include <QObject>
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

// Reads one sensor's readings ("SELECT * " + BuildMeasurementFilter(...),
// the sensor bound to :sens_id) on the window's thread without blocking it,
// handing every row over in ascending date order. The window's reload and
// the export read through it.
class MeasurementReader : public QObject {
    Q_OBJECT
public:
    using RowHandler = std::function<void(const ReadingRow &)>;
    // Called once at the end: an empty message after the last row, else the
    // error's message. Not called after abandon().
    using DoneHandler = AsyncQuery::DoneHandler;

    explicit MeasurementReader(TDM &dm, QObject *parent = nullptr);

    // Starts reading; returns at once. A reading still under way is given
    // up first, unless its statement is still unsent: then the check or
    // login under way goes on and sends this statement instead. `column` is
    // the field read into ReadingRow::value. An exception onRow throws ends
    // the reading at once with its message: the rows still to come are not
    // read (the connection is dropped).
    void start(int sensorId, bool automatic, QDate first, QDate last, const QString &column, RowHandler onRow,
               DoneHandler onDone);
    // Gives the reading up at once: no handler is called any more.
    void abandon() { m_query->abandon(); }
    // Holds the reading back without losing the connection (AsyncQuery::hold()).
    void hold() { m_query->hold(); }
    bool isRunning() const { return m_query->isRunning(); }
    bool statementUnsent() const { return m_query->statementUnsent(); }
    long long rowsRead() const { return m_query->rowsRead(); }

private:
    AsyncQuery *m_query = nullptr;
    MeasurementFields m_fields;
    ReadingRow m_row;
};

} // namespace data

#pragma once

// The dam overview's own statements: read only, every sensor id and moment
// bound as a parameter, each row meeting the measurement statements' condition
// (MeasurementCondition: manual and automatic readings told apart by their
// precision, no empty or zero x/y). None of them reads a whole automatic
// series: they walk the (sensor, date) index to the few readings the overview
// needs. Moments are days since 30.12.1899 (fraction = time of day), taken to
// the whole second as the date column holds them.

#include "Database.h"

#include <optional>
#include <span>
#include <vector>

namespace data {

// One reading of the overview: relative x and y.
struct XYReading {
    long long id = 0;  // the row's id: the same reading found twice is one
    double date = 0;   // days since 30.12.1899
    double x = 0, y = 0;
};

// Sorts by date (then id, the order the measurement statements hand equal
// dates over in) and drops a reading found more than once.
void sortReadings(std::vector<XYReading> &readings);

// A moment as the statements bind it: the SQL expression of the two whole-number
// parameters :NAME_d (days since 30.12.1899) and :NAME_s (seconds into the day).
QString momentExpression(const QString &name);
// Binds the parameters of momentExpression(name) to `date`, rounded to the second.
void bindMoment(Query &q, const QString &name, double date);

// The first and last reading of a sensor (nothing for a sensor without any).
struct SensorEnds {
    int sensor = 0;
    std::optional<double> first, last;
};
// The first and last reading of each sensor of one kind, by one statement of
// two index dives a sensor. In the order of `sensors`. Throws DatabaseError.
std::vector<SensorEnds> readSensorEnds(Query &q, std::span<const int> sensors, bool automatic);

// The dates of a sensor's last `count` readings, newest first: how often an
// automatic sensor reads. Throws DatabaseError.
std::vector<double> readLastDates(Query &q, int sensor, bool automatic, int count);

// Every reading of one sensor from `from` to `to` (both included), ascending.
// For the manual series: a few hundred rows. Throws DatabaseError.
std::vector<XYReading> readReadings(Query &q, int sensor, bool automatic, double from, double to);

// The automatic readings within `windowSeconds` of the manual readings dated
// `from` to `to`, ascending, each once: one join in which the server dives
// into the (sensor, date) index once for each manual reading ("range checked
// for each record"). With a window of a few automatic spacings it brings the
// nearest automatic reading on each side of nearly every manual date.
// Throws DatabaseError.
std::vector<XYReading> readAutomaticNear(Query &q, int manualSensor, int automaticSensor, double from, double to,
                                         int windowSeconds);

// For each of `dates`: the last automatic reading before it and the first at
// or after it, each only within `windowSeconds`: two index dives a date, up
// to kBesideBatch dates a statement. Ascending, each reading once.
// Throws DatabaseError.
inline constexpr std::size_t kBesideBatch = 64;
std::vector<XYReading> readAutomaticBeside(Query &q, int automaticSensor, std::span<const double> dates,
                                           int windowSeconds);

// The automatic readings from `from` to `to` (both included) and the
// `context` readings before and after them, ascending. Throws DatabaseError.
std::vector<XYReading> readAutomaticSpan(Query &q, int automaticSensor, double from, double to, int context);

// The date of a sensor's first reading at or after `from`; nothing when there
// is none. One index dive. Throws DatabaseError.
std::optional<double> readNextReadingDate(Query &q, int sensor, bool automatic, double from);

} // namespace data

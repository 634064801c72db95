#pragma once

// The dam overview's own statements: read only, every sensor id and moment
// bound as a parameter, each row meeting the measurement statements' condition
// (MeasurementCondition: manual and automatic readings told apart by their
// precision, no empty or zero x/y). None of them reads a whole automatic
// series: they walk the (sensor, date) index to the few readings the overview
// needs, each part bounded by dates on both sides. Each serves many matches
// at once, so that a pass over a slow network is a few round trips. Moments
// are days since 30.12.1899 (fraction = time of day), taken to the whole
// second as the date column holds them.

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
    // The server's CRC32 of its "id,date,x,y", as the fingerprints take it.
    long long crc = 0;
};

// Sorts by date (then id, the order the measurement statements hand equal
// dates over in) and drops a reading found more than once.
void sortReadings(std::vector<XYReading> &readings);

// A moment as the statements bind it: the SQL expression of the two whole-number
// parameters :NAME_d (days since 30.12.1899) and :NAME_s (seconds into the day).
QString momentExpression(const QString &name);
// Binds the parameters of momentExpression(name) to `date`, rounded to the second.
void bindMoment(Query &q, const QString &name, double date);

// One second in days: moments are whole seconds, so `date < T` is `date <= T - kSecond`.
inline constexpr double kSecond = 1.0 / 86400;

// What a match's stored rows add up to, to tell cheaply whether anything
// of them changed: how many rows, the sum and the largest of their ids and
// (where the values are looked at) the sum of a checksum of each row's id,
// date, x and y. A sum, not an XOR: CRC32 is linear in its text, so the
// same digit changed in an even number of rows (every value moved by
// +1.0 mm) cancels out in an XOR of the checksums, not in their sum.
struct Fingerprint {
    long long rows = 0, idSum = 0, maxId = 0, checksum = 0;
    bool operator==(const Fingerprint &) const = default;
    // One more row, with the server's CRC32 of its "id,date,x,y".
    void add(long long id, long long crc);
    // The rows of another set besides (none of them among these).
    void add(const Fingerprint &other);
};
struct MatchFingerprint {
    Fingerprint manual; // the manual series read
    Fingerprint nearby; // the automatic rows within the window of the manual readings (as the join brings them)
    Fingerprint recent; // the automatic sensor's rows of its last days (CheckJob::recentFrom to recentTo)
    Fingerprint ranges; // the automatic rows in the date ranges read beyond the windows (CheckJob::ranges)
    bool operator==(const MatchFingerprint &) const = default;
};

// One index dive: at most `limit` readings of a sensor dated `from` to `to`
// (both included), the earliest ones (or the latest, descending). Every
// statement of the overview that walks the index is made of these: a
// UNION ALL of one part a dive, kDiveSizes parts a statement (the last one
// padded with dives of an empty range), so that a pass sends a handful of
// texts, each prepared once and executed again.
struct Dive {
    int sensor = 0;
    double from = 0, to = 0;
    int limit = 1;
};
inline constexpr std::size_t kDiveSizes[] = {512, 128, 32, 8};
// A reading one of the dives found, with the dive's index in `dives`.
struct DiveReading {
    std::size_t dive = 0;
    XYReading reading;
};
// The readings of `dives` of one kind, by dive, ascending by date within
// each, each reading once a dive. With `sums` (as many as dives), what each
// dive's rows add up to. Throws DatabaseError.
std::vector<DiveReading> readDives(Query &q, std::span<const Dive> dives, bool automatic, bool descending,
                                   std::vector<Fingerprint> *sums = nullptr);

// Dates from `from` to `to`, both included.
struct DateRange {
    double from = 0, to = 0;
    bool operator==(const DateRange &) const = default;
};
// The ranges sorted, those that overlap or touch (a second apart) made one.
std::vector<DateRange> mergeRanges(std::vector<DateRange> ranges);
// The date range in which a dive read every reading there is: the dive's
// own, or, when it found as many as its limit, up to the last one it found
// (from the first one, descending). Nothing for an empty range.
std::optional<DateRange> rangeRead(const Dive &dive, bool descending, std::size_t found, double firstFound,
                                   double lastFound);
// What the readings dated within `ranges` (merged) add up to, each once.
Fingerprint fingerprintWithin(const std::vector<XYReading> &readings, const std::vector<DateRange> &ranges);

// The first and last reading of a sensor (nothing for a sensor without any).
struct SensorEnds {
    int sensor = 0;
    std::optional<double> first, last;
};
// The first and last reading from `from` to `to` (both included) of each
// sensor of one kind: two dives a sensor, both in one statement. In the
// order of `sensors`. Throws DatabaseError.
std::vector<SensorEnds> readSensorEnds(Query &q, std::span<const int> sensors, bool automatic, double from, double to);

// Readings dated after `after` (a clock set wrong, a typing error in a year):
// how many a sensor has and the last one's date.
struct FutureReadings {
    int sensor = 0;
    long long count = 0;
    double last = 0;
};
// The sensors with readings after `after`, the manual and the automatic
// ones each as their kind: one statement that reads only those rows (the
// (sensor, date) index from `after` on). Throws DatabaseError.
std::vector<FutureReadings> readFutureReadings(Query &q, std::span<const int> manual, std::span<const int> automatic,
                                               double after);

// The manual dates of one match from `from` to `to` and the window around
// each in which its automatic readings are looked for.
struct NearJob {
    int manual = 0, automatic = 0;
    double from = 0, to = 0;
    int windowSeconds = 0;
};
// The automatic readings within the window of the manual readings of each
// job, by job, ascending, each once: a join in which the server dives into
// the (sensor, date) index once for each manual reading ("range checked for
// each record"), up to kNearJobs jobs a statement (padded as the dives are). With a window of a few
// automatic spacings it brings the nearest automatic reading on each side of
// nearly every manual date. Throws DatabaseError.
inline constexpr std::size_t kNearJobs = 16;
// With `sums` (as many as jobs), what each job's rows add up to, a reading
// near two manual dates counted twice.
std::vector<DiveReading> readAutomaticNear(Query &q, std::span<const NearJob> jobs,
                                           std::vector<Fingerprint> *sums = nullptr);

// The fingerprint, as the server finds it now, of the rows a match read:
// its manual series (a dive from `manualFrom` to `manualTo`) and the
// neighbours of its manual dates (`near`), one aggregate each, up to
// kCheckJobs matches a statement: the server reads what those reads read, no
// automatic series whole; the automatic sensor's rows from `recentFrom`
// to `recentTo` (none when `recentTo` is before `recentFrom`); and its rows
// within `ranges` (merged: the step surroundings, the nearest readings beyond
// the windows, the months' first readings), an index range scan of
// kRangesAPart ranges a part, up to the largest of kRangeParts parts a
// statement (further statements for more). Throws DatabaseError.
struct CheckJob {
    NearJob nearby;
    double manualFrom = 0, manualTo = 0;
    double recentFrom = 1, recentTo = 0;
    std::vector<DateRange> ranges;
};
inline constexpr std::size_t kCheckJobs = 64;
inline constexpr std::size_t kRangesAPart = 8;
inline constexpr std::size_t kRangeParts[] = {64, 16, 4};
std::vector<MatchFingerprint> readFingerprints(Query &q, std::span<const CheckJob> jobs);

} // namespace data

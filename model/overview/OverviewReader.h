#pragma once

// What the dam overview reads of one manual/automatic pair, and how: the
// manual series whole (a few hundred readings), of the automatic series only
// the readings the analysis looks at (the neighbours of every manual date and
// the readings around each step), so that the analysis made of them equals
// the difference panel's analysis of the whole series. Kept between two
// openings in one run: a second read asks only for what is new since.
// Blocking (data::Query open()/next()).

#include "Analysis.h"
#include "Coverage.h"
#include "Database.h"
#include "OverviewQuery.h"

#include <atomic>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

namespace model {

// The start of the history the overview reads: 01.01.1980.
double overviewHistoryStart();

// The first and last reading of every sensor the overview names, and the
// newest reading of the dam among them.
struct DamEnds {
    std::map<int, data::SensorEnds> sensors;
    std::optional<double> newest;
    const data::SensorEnds *of(int sensor) const;
};
DamEnds readDamEnds(data::Query &q, const std::vector<int> &manualSensors, const std::vector<int> &automaticSensors);

struct OverviewMatch {
    int manual = 0, automatic = 0;

    // What was read, kept for the next read.
    std::vector<data::XYReading> manualReadings;
    std::vector<data::XYReading> automaticReadings; // a subset of the series, ascending
    std::vector<analysis::DateSpan> spansRead;      // step surroundings read whole
    std::optional<double> readUpTo;                 // the `to` of the last read
    std::optional<double> lastManual, lastAutomatic, firstManual, firstAutomatic;
    int windowSeconds = 0; // the neighbour window from the automatic sensor's spacing
    std::set<int> manualMonths, automaticMonths; // analysis::monthIndex of months with readings

    // The analyses of X and Y (relative values, no shift).
    analysis::Analysis x, y;

    // Of the last read: rows the statements brought and statements sent.
    long long rows = 0;
    int statements = 0;
};

// A read given up between two statements (see readOverviewMatch).
class OverviewCancelled : public std::runtime_error {
public:
    OverviewCancelled() : std::runtime_error("overview read given up") {}
};

// Reads one pair up to `to` (the end of the history asked for) and makes its
// analyses; a pair read before is brought up to date: only the readings from
// two days before the older of its last manual and last automatic reading on
// are asked for again. `ends` from readDamEnds(). Throws DatabaseError.
// With `cancel`, it is looked at before every statement: once it is set,
// OverviewCancelled is thrown and the pair is left half read (read it anew,
// from an empty OverviewMatch).
void readOverviewMatch(data::Query &q, OverviewMatch &pair, const DamEnds &ends, double to,
                      const std::atomic<bool> *cancel = nullptr);

// Where a sensor had readings in a month (analysis::monthIndex).
analysis::Presence presence(const std::set<int> &months, std::optional<double> firstReading, int month);

} // namespace model

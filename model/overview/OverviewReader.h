#pragma once

// What the dam overview reads of each match, and how: the manual series whole
// (a few hundred readings), of the automatic series only the readings the
// analysis looks at (the neighbours of every manual date and the readings
// around each step), so that the analysis made of them equals the difference
// panel's analysis of the whole series. Kept between two openings in one run:
// a second read first checks cheaply whether any stored row changed.
// Blocking (data::Query open()/next()).

#include "Analysis.h"
#include "Coverage.h"
#include "Database.h"
#include "OverviewQuery.h"
#include "SensorHealth.h"

#include <QDateTime>

#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <vector>

namespace model {

// The start of the history the overview reads: 01.01.1980.
double overviewHistoryStart();

// The first and last reading up to `to` (the end of today) of every sensor
// the overview names, and the newest reading of the dam among them: the
// dam's clock never runs past `to`. Readings dated after `to` are counted
// apart (a finding of their own), so that one wrong year neither judges the
// dam as of that year nor stretches its months.
struct DamEnds {
    std::map<int, data::SensorEnds> sensors;
    std::map<int, data::FutureReadings> future;
    std::optional<double> newest;
    const data::SensorEnds *of(int sensor) const;
    const data::FutureReadings *futureOf(int sensor) const;
};
DamEnds readDamEnds(data::Query &q, const std::vector<int> &manualSensors, const std::vector<int> &automaticSensors,
                    double to);

struct OverviewMatch {
    int manual = 0, automatic = 0;

    // What was read, kept for the next read.
    std::vector<data::XYReading> manualReadings;
    std::vector<data::XYReading> automaticReadings; // a subset of the series, ascending
    std::vector<analysis::DateSpan> spansRead;      // step surroundings read whole
    // The date ranges in which every automatic reading was read besides the
    // neighbour windows (the step surroundings, the nearest readings beyond
    // a window, each month's first reading where the others show none),
    // merged: the check compares what they hold now with what was read.
    std::vector<data::DateRange> automaticRanges;
    std::optional<double> readUpTo;                 // the `to` of the last read
    std::optional<double> lastManual, lastAutomatic, firstManual, firstAutomatic;
    int windowSeconds = 0; // the neighbour window from the automatic sensor's spacing
    std::set<int> manualMonths, automaticMonths; // analysis::monthIndex of months with readings
    data::FutureReadings futureManual, futureAutomatic; // readings after the end of the history asked for
    // What the stored rows added up to when they were read: a reading that
    // finds them unchanged keeps what it has.
    std::optional<data::MatchFingerprint> fingerprint;
    // Step surroundings left unread: a match with more steps than
    // kMaxStepSpans has only its latest ones dated from every reading.
    std::size_t unreadSpans = 0;
    // When its readings were read (not when they were found unchanged).
    QDateTime readAt;

    // The analyses of X and Y (relative values, no shift).
    analysis::Analysis x, y;

    // The automatic sensor's readings of its last `recentDays` days
    // (readRecentReadings), kept while the check finds them unchanged.
    std::vector<data::XYReading> recentReadings;
    std::optional<double> recentDays;
    bool recentKept = false; // the last check found them unchanged: no read anew
    // The automatic sensor's health of X and Y judged from them and from the
    // analyses (addSensorHealth): a cache, made anew once either is read anew.
    mutable std::optional<analysis::SensorHealth> healthX, healthY;

    // Rows the statements of the last read brought for this match.
    long long rows = 0;
};

// Matches read together, every kind of statement once for them all; the
// first group smaller, so that the first lines come soon.
inline constexpr std::size_t kMatchesAtOnce = 16;
inline constexpr std::size_t kFirstMatches = 4;
// The end of the group of matches from `start` among `n`.
inline std::size_t matchGroupEnd(std::size_t start, std::size_t n)
{
    return std::min(n, start + (start == 0 ? kFirstMatches : kMatchesAtOnce));
}

// At most this many step surroundings are read for one match: whatever its
// analysis finds, its work stays bounded.
inline constexpr std::size_t kMaxStepSpans = 16;

// A read given up between two statements (see readOverviewMatches).
class OverviewCancelled : public std::runtime_error {
public:
    OverviewCancelled() : std::runtime_error("overview read given up") {}
};

// Reads the matches up to `to` (the end of the history asked for) and makes
// their analyses, every kind of statement once for all of them (a few
// statements for the lot, not a few a match). A match read before is first
// checked: when the fingerprint of its stored rows (readFingerprints) and its
// ends are what they were, it keeps what it has; else it is read anew.
// `ends` from readDamEnds(). Throws DatabaseError. With `cancel`, it is
// looked at before every kind of statement: once it is set,
// OverviewCancelled is thrown and the matches are left half read (read them
// anew, from an empty OverviewMatch).
// What checkOverviewMatches found now of the matches read before.
using OverviewChecks = std::map<const OverviewMatch *, data::MatchFingerprint>;
// With `checks` (of the same `to`), a match found there is not checked again.
void readOverviewMatches(data::Query &q, std::span<OverviewMatch *const> matches, const DamEnds &ends, double to,
                         const std::atomic<bool> *cancel = nullptr, const OverviewChecks *checks = nullptr);
// Checks every match read before at once (a statement or a few for a whole
// dam, rather than one a group), for the readOverviewMatches of the same
// pass that follow: each then keeps or reads anew by what was found here.
// Throws DatabaseError; OverviewCancelled as readOverviewMatches.
OverviewChecks checkOverviewMatches(data::Query &q, std::span<OverviewMatch *const> matches, double to,
                                    const std::atomic<bool> *cancel = nullptr);
// The same for one match.
void readOverviewMatch(data::Query &q, OverviewMatch &match, const DamEnds &ends, double to,
                       const std::atomic<bool> *cancel = nullptr);

// For each match, its automatic sensor's readings from `days` before its last
// reading to it (none without one): one statement of dives for them all,
// none for a match whose recent readings the check of
// readOverviewMatches found unchanged (those it kept are given).
// Throws DatabaseError.
std::vector<std::vector<data::XYReading>> readRecentReadings(data::Query &q, std::span<OverviewMatch *const> matches,
                                                             double days);

// Where a sensor had readings in a month (analysis::monthIndex).
analysis::Presence presence(const std::set<int> &months, std::optional<double> firstReading, int month);

} // namespace model

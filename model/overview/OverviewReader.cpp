#include "OverviewReader.h"

#include "Calendar.h"
#include "Median.h"
#include "Readings.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace model {

namespace {

constexpr double kSecondsPerDay = 86400;

// Readings of the automatic sensor's tail that set its spacing.
constexpr int kSpacingReadings = 65;
// The neighbour window in the sensor's own spacings: a reading on each side
// of nearly every manual date, a handful of rows each.
constexpr double kWindowSpacings = 3;
constexpr int kMinWindowSeconds = 60;

int pairWindowSeconds()
{
    return static_cast<int>(std::ceil(analysis::kPairWindowDays * kSecondsPerDay)) + 1;
}

std::vector<analysis::Point> points(const std::vector<data::XYReading> &readings, bool y)
{
    std::vector<analysis::Point> out;
    out.reserve(readings.size());
    for (const data::XYReading &r : readings)
        out.push_back({r.date, y ? r.y : r.x});
    return out;
}

void append(std::vector<data::XYReading> &to, const std::vector<data::XYReading> &more, OverviewMatch &pair)
{
    to.insert(to.end(), more.begin(), more.end());
    pair.rows += static_cast<long long>(more.size());
    ++pair.statements;
}

// The analyses of the pairs alone (the segments, the steps and their manual
// intervals): the same from the neighbours of the manual dates as from the
// whole automatic series.
void analysePairs(OverviewMatch &pair)
{
    const std::vector<analysis::Point> manualX = points(pair.manualReadings, false);
    const std::vector<analysis::Point> manualY = points(pair.manualReadings, true);
    const std::vector<analysis::Point> autoX = points(pair.automaticReadings, false);
    const std::vector<analysis::Point> autoY = points(pair.automaticReadings, true);
    for (auto [a, manual, automatic] : {std::tuple{&pair.x, &manualX, &autoX}, std::tuple{&pair.y, &manualY, &autoY}}) {
        *a = analysis::Analysis{};
        if (manual->empty())
            a->reason = analysis::NoAnalysisReason::NoManualReadings;
        else if (automatic->empty() && !pair.lastAutomatic)
            a->reason = analysis::NoAnalysisReason::NoAutomaticReadings;
        else // the sensor read, only never near a manual reading: no pairs, as the whole series would give
            *a = analysis::analysePairs(analysis::pairReadings(*manual, *automatic, 0));
    }
}

// The steps dated from the automatic readings read.
void dateSteps(OverviewMatch &pair)
{
    analysis::dateSteps(pair.x, points(pair.automaticReadings, false));
    analysis::dateSteps(pair.y, points(pair.automaticReadings, true));
}

// The parts of `span` outside the spans read (sorted, apart).
std::vector<analysis::DateSpan> unread(const std::vector<analysis::DateSpan> &read, analysis::DateSpan span)
{
    std::vector<analysis::DateSpan> out;
    for (const analysis::DateSpan &r : read) {
        if (r.to < span.from || r.from > span.to)
            continue;
        if (r.from > span.from)
            out.push_back({span.from, r.from});
        span.from = r.to;
        if (span.from >= span.to)
            return out;
    }
    out.push_back(span);
    return out;
}

} // namespace

double overviewHistoryStart()
{
    return static_cast<double>(analysis::daysFromCivil(1980, 1, 1));
}

const data::SensorEnds *DamEnds::of(int sensor) const
{
    const auto it = sensors.find(sensor);
    return it == sensors.end() ? nullptr : &it->second;
}

DamEnds readDamEnds(data::Query &q, const std::vector<int> &manualSensors, const std::vector<int> &automaticSensors)
{
    DamEnds ends;
    for (bool automatic : {false, true}) {
        for (const data::SensorEnds &e : data::readSensorEnds(q, automatic ? automaticSensors : manualSensors, automatic)) {
            ends.sensors[e.sensor] = e;
            if (e.last && (!ends.newest || *e.last > *ends.newest))
                ends.newest = e.last;
        }
    }
    return ends;
}

void readOverviewMatch(data::Query &q, OverviewMatch &pair, const DamEnds &ends, double to,
                      const std::atomic<bool> *cancel)
{
    // Before every statement: a cancel stops the read there.
    const auto statement = [cancel] {
        if (cancel && cancel->load())
            throw OverviewCancelled();
    };
    pair.rows = 0;
    pair.statements = 0;
    const double window = analysis::kPairWindowDays;
    double from = overviewHistoryStart();
    std::vector<long long> droppedManual, droppedAutomatic;
    // What stands if nothing is new.
    const bool readBefore = pair.readUpTo.has_value();
    const std::optional<double> lastManualBefore = pair.lastManual, lastAutomaticBefore = pair.lastAutomatic;
    const std::vector<analysis::DateSpan> spansBefore = pair.spansRead;
    if (pair.readUpTo) {
        // New readings pair with the manual dates from two days before the
        // older of the two last readings on; everything before stays as read.
        double older = *pair.readUpTo;
        if (pair.lastManual)
            older = std::min(older, *pair.lastManual);
        if (pair.lastAutomatic)
            older = std::min(older, *pair.lastAutomatic);
        from = std::max(from, older - window);
        const auto drop = [from](std::vector<data::XYReading> &v, std::vector<long long> &ids) {
            const auto tail = std::find_if(v.begin(), v.end(), [from](const data::XYReading &r) { return r.date >= from; });
            for (auto r = tail; r != v.end(); ++r)
                ids.push_back(r->id);
            v.erase(tail, v.end());
        };
        drop(pair.manualReadings, droppedManual);
        drop(pair.automaticReadings, droppedAutomatic);
        // A step's surroundings stay read where they and the readings its
        // dating looks at after them all lie before `from`.
        std::erase_if(pair.spansRead, [&](const analysis::DateSpan &s) {
            const auto after = [](double date, const data::XYReading &r) { return date < r.date; };
            const auto first = std::upper_bound(pair.automaticReadings.begin(), pair.automaticReadings.end(), s.to, after);
            return s.to >= from ||
                   pair.automaticReadings.end() - first < static_cast<std::ptrdiff_t>(analysis::kDatingContextReadings);
        });
    }
    const data::SensorEnds *manualEnds = ends.of(pair.manual);
    const data::SensorEnds *autoEnds = ends.of(pair.automatic);
    pair.firstManual = manualEnds ? manualEnds->first : std::nullopt;
    pair.lastManual = manualEnds ? manualEnds->last : std::nullopt;
    pair.firstAutomatic = autoEnds ? autoEnds->first : std::nullopt;
    pair.lastAutomatic = autoEnds ? autoEnds->last : std::nullopt;

    bool newManual = false;
    if (pair.lastManual && *pair.lastManual >= from) {
        statement();
        const std::vector<data::XYReading> read = data::readReadings(q, pair.manual, false, from, to);
        append(pair.manualReadings, read, pair);
        newManual = !read.empty();
    }

    if (pair.firstAutomatic && pair.lastAutomatic && newManual) {
        if (pair.windowSeconds == 0) {
            statement();
            std::vector<double> tail = data::readLastDates(q, pair.automatic, true, kSpacingReadings);
            ++pair.statements;
            pair.rows += static_cast<long long>(tail.size());
            std::vector<double> spacings;
            for (std::size_t k = 0; k + 1 < tail.size(); ++k) {
                if (tail[k] > tail[k + 1])
                    spacings.push_back(tail[k] - tail[k + 1]);
            }
            const double typical = analysis::medianOf(spacings) * kSecondsPerDay;
            pair.windowSeconds = std::clamp(static_cast<int>(std::ceil(kWindowSpacings * typical)), kMinWindowSeconds,
                                            pairWindowSeconds());
        }
        // The manual dates from two days before `from` on: a reading at or
        // after `from` may be the nearest one after them. Manual dates
        // further than two days from the automatic series pair with nothing.
        const double nearFrom = std::max(from - window, *pair.firstAutomatic - window);
        const double nearTo = std::min(to, *pair.lastAutomatic + window);
        if (nearFrom <= nearTo) {
            statement();
            append(pair.automaticReadings,
                   data::readAutomaticNear(q, pair.manual, pair.automatic, nearFrom, nearTo, pair.windowSeconds), pair);
            data::sortReadings(pair.automaticReadings);
            std::vector<double> manualDates, automaticDates;
            for (const data::XYReading &r : pair.manualReadings) {
                if (r.date >= nearFrom && r.date <= nearTo)
                    manualDates.push_back(r.date);
            }
            for (const data::XYReading &r : pair.automaticReadings)
                automaticDates.push_back(r.date);
            // What the window read is known whole only to a second less than it.
            const std::vector<double> lacking = analysis::datesLackingNeighbours(
                manualDates, automaticDates, (pair.windowSeconds - 1) / kSecondsPerDay);
            if (!lacking.empty()) {
                statement();
                const std::size_t before = pair.automaticReadings.size();
                append(pair.automaticReadings, data::readAutomaticBeside(q, pair.automatic, lacking, pairWindowSeconds()),
                       pair);
                pair.statements += static_cast<int>((lacking.size() - 1) / data::kBesideBatch);
                if (pair.automaticReadings.size() != before)
                    data::sortReadings(pair.automaticReadings);
            }
        }
    }
    // Nothing new since the last read: the analyses and months stand.
    const auto tailIds = [from](const std::vector<data::XYReading> &v) {
        std::vector<long long> ids;
        for (const data::XYReading &r : v) {
            if (r.date >= from)
                ids.push_back(r.id);
        }
        return ids;
    };
    if (readBefore && lastManualBefore == pair.lastManual && lastAutomaticBefore == pair.lastAutomatic &&
        tailIds(pair.manualReadings) == droppedManual && tailIds(pair.automaticReadings) == droppedAutomatic) {
        pair.spansRead = spansBefore;
        pair.readUpTo = to;
        return;
    }

    // The segments and steps from the pairs, then the readings each step's
    // dating looks at (its manual interval and its context), then the dating.
    analysePairs(pair);
    std::vector<analysis::DateSpan> spans = analysis::stepSpans(pair.x);
    for (const analysis::DateSpan &s : analysis::stepSpans(pair.y))
        spans.push_back(s);
    spans = analysis::mergeSpans(std::move(spans)); // X and Y often step together
    bool more = false;
    for (const analysis::DateSpan &s : spans) {
        for (const analysis::DateSpan &part : unread(pair.spansRead, s)) {
            statement();
            append(pair.automaticReadings,
                   data::readAutomaticSpan(q, pair.automatic, part.from, part.to,
                                           static_cast<int>(analysis::kDatingContextReadings)),
                   pair);
            more = true;
        }
        pair.spansRead.push_back(s);
        pair.spansRead = analysis::mergeSpans(std::move(pair.spansRead));
    }
    if (more)
        data::sortReadings(pair.automaticReadings);
    dateSteps(pair);

    // Months with readings: the manual ones from the readings themselves;
    // the automatic ones from the readings read where they show them, else
    // one index dive a month that found none, which jumps over a silence at once.
    const int fromMonth = analysis::monthIndex(from);
    pair.manualMonths.clear();
    for (const data::XYReading &r : pair.manualReadings)
        pair.manualMonths.insert(analysis::monthIndex(r.date));
    std::erase_if(pair.automaticMonths, [fromMonth](int m) { return m >= fromMonth; });
    if (pair.firstAutomatic && pair.lastAutomatic) {
        std::set<int> seen;
        for (const data::XYReading &r : pair.automaticReadings)
            seen.insert(analysis::monthIndex(r.date));
        const int lastMonth = analysis::monthIndex(std::min(to, *pair.lastAutomatic));
        for (int m = std::max(fromMonth, analysis::monthIndex(*pair.firstAutomatic)); m <= lastMonth;) {
            if (seen.count(m)) {
                pair.automaticMonths.insert(m++);
                continue;
            }
            statement();
            const std::optional<double> next =
                data::readNextReadingDate(q, pair.automatic, true, analysis::monthStart(m));
            ++pair.statements;
            if (!next)
                break;
            ++pair.rows;
            const int found = analysis::monthIndex(*next);
            pair.automaticMonths.insert(found);
            m = found + 1;
        }
    }
    pair.readUpTo = to;
}

analysis::Presence presence(const std::set<int> &months, std::optional<double> firstReading, int month)
{
    if (!firstReading || month < analysis::monthIndex(*firstReading))
        return analysis::Presence::NoSensor;
    return months.count(month) ? analysis::Presence::Readings : analysis::Presence::Nothing;
}

} // namespace model

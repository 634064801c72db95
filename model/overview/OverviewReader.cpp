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
constexpr double kSecond = data::kSecond;

// Readings of the automatic sensor's tail that set its spacing, looked for in
// its last year.
constexpr int kSpacingReadings = 65;
constexpr double kSpacingDays = 366;
// The neighbour window in the sensor's own spacings: a reading on each side
// of nearly every manual date (a regular sensor's nearest lies within one
// spacing; half a spacing more for its jitter), some three rows each; a
// date whose window holds none on a side gets the dives of the nearest
// reading within two days. Every row of the windows is read again by the
// reopening's check, so a wider window costs twice.
constexpr double kWindowSpacings = 1.5;
constexpr int kMinWindowSeconds = 60;
// The most readings one dive brings: a manual series, a step's manual interval.
constexpr int kMaxDiveReadings = 200000;
// The dates a step's context is first looked for within, in the sensor's
// spacings, and how much wider each further look is (the last one reaches the
// sensor's first or last reading).
constexpr double kContextSpacings = 4.0 * static_cast<double>(analysis::kDatingContextReadings);
constexpr double kContextWidening = 16;
constexpr int kContextLooks = 3;
// Rounds of month dives: each jumps over one silence of every match.
constexpr int kMaxMonthRounds = 48;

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

// One pass over a batch of matches: the statement of each kind once for all.
struct Pass {
    data::Query &q;
    const DamEnds &ends;
    double to;
    const std::atomic<bool> *cancel;

    // Before every kind of statement: a cancel stops the read there.
    void statement() const
    {
        if (cancel && cancel->load())
            throw OverviewCancelled();
    }
    // The readings of dives made for `owners` (a match a dive), appended to
    // their automatic (or manual) readings; returns how many each dive
    // brought. With `sums`, what each dive's rows add up to.
    // With `ranges`, the date range each dive read whole goes to its match's
    // automaticRanges (rangeRead).
    std::vector<std::size_t> dive(const std::vector<data::Dive> &dives, const std::vector<OverviewMatch *> &owners,
                                  bool automatic, bool descending, std::vector<data::Fingerprint> *sums = nullptr,
                                  bool ranges = false) const
    {
        std::vector<std::size_t> found(dives.size(), 0);
        if (dives.empty())
            return found;
        statement();
        if (sums)
            sums->assign(dives.size(), {});
        std::vector<double> first(dives.size(), 0), last(dives.size(), 0);
        for (const data::DiveReading &r : data::readDives(q, dives, automatic, descending, sums)) {
            OverviewMatch &m = *owners[r.dive];
            (automatic ? m.automaticReadings : m.manualReadings).push_back(r.reading);
            ++m.rows;
            if (found[r.dive]++ == 0)
                first[r.dive] = last[r.dive] = r.reading.date;
            first[r.dive] = std::min(first[r.dive], r.reading.date);
            last[r.dive] = std::max(last[r.dive], r.reading.date);
        }
        for (std::size_t k = 0; ranges && k < dives.size(); ++k) {
            if (const auto range = data::rangeRead(dives[k], descending, found[k], first[k], last[k]))
                owners[k]->automaticRanges.push_back(*range);
        }
        for (OverviewMatch *m : owners)
            data::sortReadings(automatic ? m->automaticReadings : m->manualReadings);
        return found;
    }
};

// The manual dates whose automatic neighbours a match looks for: two days
// beyond the automatic series on each side (further pairs with nothing).
data::NearJob nearJob(const OverviewMatch &m, double to)
{
    const double window = analysis::kPairWindowDays;
    return {m.manual, m.automatic, std::max(overviewHistoryStart(), *m.firstAutomatic - window),
            std::min(to, *m.lastAutomatic + window), m.windowSeconds};
}

bool hasAutomatic(const OverviewMatch &m)
{
    return m.firstAutomatic && m.lastAutomatic;
}

void takeEnds(OverviewMatch &m, const DamEnds &ends)
{
    const data::SensorEnds *manualEnds = ends.of(m.manual);
    const data::SensorEnds *autoEnds = ends.of(m.automatic);
    m.firstManual = manualEnds ? manualEnds->first : std::nullopt;
    m.lastManual = manualEnds ? manualEnds->last : std::nullopt;
    m.firstAutomatic = autoEnds ? autoEnds->first : std::nullopt;
    m.lastAutomatic = autoEnds ? autoEnds->last : std::nullopt;
    const data::FutureReadings *manualFuture = ends.futureOf(m.manual), *autoFuture = ends.futureOf(m.automatic);
    m.futureManual = manualFuture ? *manualFuture : data::FutureReadings{m.manual};
    m.futureAutomatic = autoFuture ? *autoFuture : data::FutureReadings{m.automatic};
}

bool sameEnds(const OverviewMatch &m, const DamEnds &ends)
{
    const data::SensorEnds *manualEnds = ends.of(m.manual);
    const data::SensorEnds *autoEnds = ends.of(m.automatic);
    return m.firstManual == (manualEnds ? manualEnds->first : std::nullopt) &&
           m.lastManual == (manualEnds ? manualEnds->last : std::nullopt) &&
           m.firstAutomatic == (autoEnds ? autoEnds->first : std::nullopt) &&
           m.lastAutomatic == (autoEnds ? autoEnds->last : std::nullopt);
}

// What the server finds now of the rows each match read, as the reads
// found them: the manual series, and the neighbours where they were looked for.
std::vector<data::MatchFingerprint> fingerprints(const Pass &pass, const std::vector<OverviewMatch *> &matches)
{
    std::vector<data::CheckJob> jobs;
    for (const OverviewMatch *m : matches) {
        const data::NearJob nearby = hasAutomatic(*m) && m->windowSeconds > 0
                                       ? nearJob(*m, pass.to)
                                       : data::NearJob{m->manual, m->automatic, 1, 0, kMinWindowSeconds};
        data::CheckJob job;
        job.nearby = nearby;
        job.manualFrom = overviewHistoryStart();
        job.manualTo = pass.to;
        job.ranges = m->automaticRanges;
        if (m->recentDays && m->lastAutomatic) {
            job.recentFrom = *m->lastAutomatic - *m->recentDays;
            job.recentTo = *m->lastAutomatic;
        }
        jobs.push_back(job);
    }
    if (jobs.empty())
        return {};
    pass.statement();
    return data::readFingerprints(pass.q, jobs);
}

// The matches read before whose stored rows and ends are as they were keep
// what they have; the others (and those never read) are to be read anew.
std::vector<OverviewMatch *> matchesToRead(const Pass &pass, std::span<OverviewMatch *const> matches,
                                           const OverviewChecks *checks)
{
    std::vector<OverviewMatch *> checked, unchecked, out;
    for (OverviewMatch *m : matches) {
        m->rows = 0;
        m->recentKept = false;
        if (!m->readUpTo || !m->fingerprint)
            out.push_back(m);
        else
            (checks && checks->count(m) ? checked : unchecked).push_back(m);
    }
    std::vector<data::MatchFingerprint> now;
    for (OverviewMatch *m : checked) // checked already in this pass (checkOverviewMatches)
        now.push_back(checks->at(m));
    const std::vector<data::MatchFingerprint> more = fingerprints(pass, unchecked);
    now.insert(now.end(), more.begin(), more.end());
    checked.insert(checked.end(), unchecked.begin(), unchecked.end());
    for (std::size_t k = 0; k < checked.size(); ++k) {
        OverviewMatch &m = *checked[k];
        const bool sameEndsNow = sameEnds(m, pass.ends);
        // The last days are kept apart from the rest: either may change alone.
        m.recentKept = sameEndsNow && m.recentDays && now[k].recent == m.fingerprint->recent;
        if (now[k].manual == m.fingerprint->manual && now[k].nearby == m.fingerprint->nearby &&
            now[k].ranges == m.fingerprint->ranges && sameEndsNow) {
            takeEnds(m, pass.ends); // the readings after `to` may have changed
            m.readUpTo = pass.to;
            continue;
        }
        out.push_back(&m);
    }
    for (OverviewMatch *m : out) {
        OverviewMatch fresh;
        fresh.manual = m->manual;
        fresh.automatic = m->automatic;
        fresh.fingerprint.emplace(); // filled in as the rows come
        if (m->recentKept) {
            fresh.recentReadings = std::move(m->recentReadings);
            fresh.recentDays = m->recentDays;
            fresh.recentKept = true;
            fresh.fingerprint->recent = m->fingerprint->recent;
        }
        *m = std::move(fresh);
        takeEnds(*m, pass.ends);
    }
    return out;
}

// The manual series whole; then the automatic sensor's spacing, which sets
// the window its neighbours are looked for in.
void readManualAndSpacing(const Pass &pass, const std::vector<OverviewMatch *> &matches)
{
    std::vector<data::Dive> dives;
    std::vector<OverviewMatch *> owners;
    for (OverviewMatch *m : matches) {
        if (m->lastManual) {
            dives.push_back({m->manual, overviewHistoryStart(), pass.to, kMaxDiveReadings});
            owners.push_back(m);
        }
    }
    std::vector<data::Fingerprint> sums;
    pass.dive(dives, owners, false, false, &sums);
    for (std::size_t k = 0; k < owners.size(); ++k)
        owners[k]->fingerprint->manual = sums[k];
    dives.clear();
    owners.clear();
    for (OverviewMatch *m : matches) {
        if (hasAutomatic(*m) && !m->manualReadings.empty()) {
            dives.push_back({m->automatic, std::max(*m->firstAutomatic, *m->lastAutomatic - kSpacingDays),
                             *m->lastAutomatic, kSpacingReadings});
            owners.push_back(m);
        }
    }
    pass.dive(dives, owners, true, true);
    for (OverviewMatch *m : owners) {
        // The tail read for the spacing is no neighbour: it is read again where it is one.
        std::vector<double> spacings;
        for (std::size_t k = 0; k + 1 < m->automaticReadings.size(); ++k) {
            const double d = m->automaticReadings[k + 1].date - m->automaticReadings[k].date;
            if (d > 0)
                spacings.push_back(d);
        }
        m->automaticReadings.clear();
        const double typical = spacings.empty() ? analysis::kPairWindowDays * kSecondsPerDay
                                                : analysis::medianOf(spacings) * kSecondsPerDay;
        m->windowSeconds = std::clamp(static_cast<int>(std::ceil(kWindowSpacings * typical)), kMinWindowSeconds,
                                      pairWindowSeconds());
    }
}

// The automatic readings within the window of every manual date; then, for
// the manual dates the window left without a neighbour on a side, the
// nearest reading on each side within two days.
void readNeighbours(const Pass &pass, const std::vector<OverviewMatch *> &matches)
{
    std::vector<data::NearJob> jobs;
    std::vector<OverviewMatch *> owners;
    for (OverviewMatch *m : matches) {
        if (m->windowSeconds > 0) {
            jobs.push_back(nearJob(*m, pass.to));
            owners.push_back(m);
        }
    }
    if (jobs.empty())
        return;
    pass.statement();
    std::vector<data::Fingerprint> sums(jobs.size());
    for (const data::DiveReading &r : data::readAutomaticNear(pass.q, jobs, &sums)) {
        owners[r.dive]->automaticReadings.push_back(r.reading);
        ++owners[r.dive]->rows;
    }
    for (std::size_t k = 0; k < owners.size(); ++k)
        owners[k]->fingerprint->nearby = sums[k];
    std::vector<data::Dive> before, after;
    std::vector<OverviewMatch *> beforeOwners, afterOwners;
    const double window = pairWindowSeconds() / kSecondsPerDay;
    for (std::size_t k = 0; k < jobs.size(); ++k) {
        OverviewMatch &m = *owners[k];
        data::sortReadings(m.automaticReadings);
        std::vector<double> manualDates, automaticDates;
        for (const data::XYReading &r : m.manualReadings) {
            if (r.date >= jobs[k].from && r.date <= jobs[k].to)
                manualDates.push_back(r.date);
        }
        for (const data::XYReading &r : m.automaticReadings)
            automaticDates.push_back(r.date);
        // What the window read is known whole only to a second less than it.
        for (double t : analysis::datesLackingNeighbours(manualDates, automaticDates,
                                                         (m.windowSeconds - 1) / kSecondsPerDay)) {
            before.push_back({m.automatic, t - window, t - kSecond, 1});
            beforeOwners.push_back(&m);
            after.push_back({m.automatic, t, t + window, 1});
            afterOwners.push_back(&m);
        }
    }
    pass.dive(before, beforeOwners, true, true, nullptr, true);
    pass.dive(after, afterOwners, true, false, nullptr, true);
}

// The analyses of the pairs alone (the segments, the steps and their manual
// intervals): the same from the neighbours of the manual dates as from the
// whole automatic series.
void analysePairs(OverviewMatch &m)
{
    const std::vector<analysis::Point> manualX = points(m.manualReadings, false);
    const std::vector<analysis::Point> manualY = points(m.manualReadings, true);
    const std::vector<analysis::Point> autoX = points(m.automaticReadings, false);
    const std::vector<analysis::Point> autoY = points(m.automaticReadings, true);
    for (auto [a, manual, automatic] : {std::tuple{&m.x, &manualX, &autoX}, std::tuple{&m.y, &manualY, &autoY}}) {
        *a = analysis::Analysis{};
        if (manual->empty())
            a->reason = analysis::NoAnalysisReason::NoManualReadings;
        else if (automatic->empty() && !m.lastAutomatic)
            a->reason = analysis::NoAnalysisReason::NoAutomaticReadings;
        else // the sensor read, only never near a manual reading: no pairs, as the whole series would give
            *a = analysis::analysePairs(analysis::pairReadings(*manual, *automatic, 0));
    }
}

// The surroundings of the steps of X and Y (which often step together), the
// latest kMaxStepSpans of them; the others are counted as unread.
std::vector<analysis::DateSpan> stepSurroundings(OverviewMatch &m)
{
    std::vector<analysis::DateSpan> spans = analysis::stepSpans(m.x);
    for (const analysis::DateSpan &s : analysis::stepSpans(m.y))
        spans.push_back(s);
    spans = analysis::mergeSpans(std::move(spans));
    m.unreadSpans = spans.size() > kMaxStepSpans ? spans.size() - kMaxStepSpans : 0;
    spans.erase(spans.begin(), spans.begin() + static_cast<std::ptrdiff_t>(m.unreadSpans));
    return spans;
}

// One span's context on one side: a look within `days` of it.
struct ContextLook {
    OverviewMatch *match;
    analysis::DateSpan span;
    double days;
};

data::Dive contextDive(const ContextLook &look, bool before)
{
    const OverviewMatch &m = *look.match;
    const int n = static_cast<int>(analysis::kDatingContextReadings);
    if (before)
        return {m.automatic, std::max(*m.firstAutomatic, look.span.from - look.days), look.span.from - kSecond, n};
    return {m.automatic, look.span.to + kSecond, std::min(*m.lastAutomatic, look.span.to + look.days), n};
}

// The context readings of each span on one side: first within a few hundred
// spacings, then wider where that held fewer than the dating looks at.
void readContext(const Pass &pass, std::vector<ContextLook> looks, bool before)
{
    for (int round = 0; round < kContextLooks && !looks.empty(); ++round) {
        std::vector<data::Dive> dives;
        std::vector<OverviewMatch *> owners;
        for (ContextLook &look : looks) {
            if (round == kContextLooks - 1)
                look.days = 1e9; // the last look reaches the sensor's end
            dives.push_back(contextDive(look, before));
            owners.push_back(look.match);
        }
        const std::vector<std::size_t> found = pass.dive(dives, owners, true, before, nullptr, true);
        std::vector<ContextLook> wider;
        for (std::size_t k = 0; k < looks.size(); ++k) {
            const data::Dive &d = dives[k];
            const bool reachedEnd = before ? d.from <= *looks[k].match->firstAutomatic
                                           : d.to >= *looks[k].match->lastAutomatic;
            if (found[k] < analysis::kDatingContextReadings && !reachedEnd)
                wider.push_back({looks[k].match, looks[k].span, looks[k].days * kContextWidening});
        }
        looks = std::move(wider);
    }
}

// The readings each step's dating looks at: its manual interval whole and
// kDatingContextReadings on each side, each statement bounded by dates.
void readStepSurroundings(const Pass &pass, const std::vector<OverviewMatch *> &matches)
{
    std::vector<data::Dive> inside;
    std::vector<OverviewMatch *> owners;
    std::vector<ContextLook> looks;
    for (OverviewMatch *m : matches) {
        if (!hasAutomatic(*m))
            continue;
        const double spacingDays = m->windowSeconds / kWindowSpacings / kSecondsPerDay;
        const double days = std::max(analysis::kPairWindowDays, kContextSpacings * spacingDays);
        for (const analysis::DateSpan &s : stepSurroundings(*m)) {
            inside.push_back({m->automatic, s.from, s.to, kMaxDiveReadings});
            owners.push_back(m);
            looks.push_back({m, s, days});
            m->spansRead.push_back(s);
        }
    }
    pass.dive(inside, owners, true, false, nullptr, true);
    readContext(pass, looks, true);
    readContext(pass, looks, false);
}

// Months with readings: the manual ones from the readings themselves; the
// automatic ones from the readings read where they show them, else one dive
// a month that they leave open, which finds the next reading and so jumps
// over a silence at once: one statement a round for every match.
// The readings the dives find go to `found` (they are no neighbours of the
// analysis), the ranges they read whole to the match's automaticRanges.
void readMonths(const Pass &pass, const std::vector<OverviewMatch *> &matches,
                std::map<OverviewMatch *, std::vector<data::XYReading>> &found)
{
    std::vector<std::pair<OverviewMatch *, int>> open; // a match and the month it looks from
    for (OverviewMatch *m : matches) {
        for (const data::XYReading &r : m->manualReadings)
            m->manualMonths.insert(analysis::monthIndex(r.date));
        if (!hasAutomatic(*m))
            continue;
        for (const data::XYReading &r : m->automaticReadings)
            m->automaticMonths.insert(analysis::monthIndex(r.date));
        open.emplace_back(m, analysis::monthIndex(*m->firstAutomatic));
    }
    for (int round = 0; round < kMaxMonthRounds && !open.empty(); ++round) {
        std::vector<data::Dive> dives;
        std::vector<std::pair<OverviewMatch *, int>> asked;
        for (auto [m, month] : open) {
            const int last = analysis::monthIndex(std::min(pass.to, *m->lastAutomatic));
            while (month <= last && m->automaticMonths.count(month))
                ++month;
            if (month > last)
                continue;
            dives.push_back({m->automatic, analysis::monthStart(month), std::min(pass.to, *m->lastAutomatic), 1});
            asked.emplace_back(m, month);
        }
        if (dives.empty())
            break;
        pass.statement();
        std::vector<std::pair<OverviewMatch *, int>> next;
        std::vector<bool> answered(dives.size(), false);
        for (const data::DiveReading &r : data::readDives(pass.q, dives, true, false)) {
            OverviewMatch *m = asked[r.dive].first;
            ++m->rows;
            const int month = analysis::monthIndex(r.reading.date);
            m->automaticMonths.insert(month);
            next.emplace_back(m, month + 1);
            found[m].push_back(r.reading);
            m->automaticRanges.push_back({dives[r.dive].from, r.reading.date});
            answered[r.dive] = true;
        }
        for (std::size_t k = 0; k < dives.size(); ++k) {
            if (!answered[k]) // nothing up to the sensor's last reading: an empty range read whole
                asked[k].first->automaticRanges.push_back({dives[k].from, dives[k].to});
        }
        open = std::move(next);
    }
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

const data::FutureReadings *DamEnds::futureOf(int sensor) const
{
    const auto it = future.find(sensor);
    return it == future.end() ? nullptr : &it->second;
}

DamEnds readDamEnds(data::Query &q, const std::vector<int> &manualSensors, const std::vector<int> &automaticSensors,
                    double to)
{
    DamEnds ends;
    for (bool automatic : {false, true}) {
        const std::vector<int> &sensors = automatic ? automaticSensors : manualSensors;
        for (const data::SensorEnds &e : data::readSensorEnds(q, sensors, automatic, overviewHistoryStart(), to)) {
            ends.sensors[e.sensor] = e;
            if (e.last && (!ends.newest || *e.last > *ends.newest))
                ends.newest = e.last;
        }
    }
    for (const data::FutureReadings &f : data::readFutureReadings(q, manualSensors, automaticSensors, to))
        ends.future[f.sensor] = f;
    return ends;
}

void readOverviewMatches(data::Query &q, std::span<OverviewMatch *const> matches, const DamEnds &ends, double to,
                         const std::atomic<bool> *cancel, const OverviewChecks *checks)
{
    const Pass pass{q, ends, to, cancel};
    const std::vector<OverviewMatch *> reading = matchesToRead(pass, matches, checks);
    readManualAndSpacing(pass, reading);
    readNeighbours(pass, reading);
    for (OverviewMatch *m : reading)
        analysePairs(*m);
    readStepSurroundings(pass, reading);
    for (OverviewMatch *m : reading) {
        analysis::dateSteps(m->x, points(m->automaticReadings, false));
        analysis::dateSteps(m->y, points(m->automaticReadings, true));
    }
    std::map<OverviewMatch *, std::vector<data::XYReading>> monthReadings;
    readMonths(pass, reading, monthReadings);
    const QDateTime now = QDateTime::currentDateTime();
    for (OverviewMatch *m : reading) {
        m->readUpTo = to;
        m->readAt = now;
        // What the ranges read whole held, as the check will add them up.
        m->automaticRanges = data::mergeRanges(std::move(m->automaticRanges));
        std::vector<data::XYReading> read = m->automaticReadings;
        const auto months = monthReadings.find(m);
        if (months != monthReadings.end())
            read.insert(read.end(), months->second.begin(), months->second.end());
        m->fingerprint->ranges = data::fingerprintWithin(read, m->automaticRanges);
    }
}

OverviewChecks checkOverviewMatches(data::Query &q, std::span<OverviewMatch *const> matches, double to,
                                    const std::atomic<bool> *cancel)
{
    const DamEnds none;
    const Pass pass{q, none, to, cancel};
    std::vector<OverviewMatch *> read;
    for (OverviewMatch *m : matches) {
        if (m->readUpTo && m->fingerprint)
            read.push_back(m);
    }
    const std::vector<data::MatchFingerprint> now = fingerprints(pass, read);
    OverviewChecks out;
    for (std::size_t k = 0; k < read.size(); ++k)
        out[read[k]] = now[k];
    return out;
}

void readOverviewMatch(data::Query &q, OverviewMatch &match, const DamEnds &ends, double to,
                       const std::atomic<bool> *cancel)
{
    OverviewMatch *const one[] = {&match};
    readOverviewMatches(q, one, ends, to, cancel);
}

std::vector<std::vector<data::XYReading>> readRecentReadings(data::Query &q, std::span<OverviewMatch *const> matches,
                                                             double days)
{
    std::vector<std::vector<data::XYReading>> out(matches.size());
    std::vector<data::Dive> dives;
    std::vector<std::size_t> of;
    for (std::size_t k = 0; k < matches.size(); ++k) {
        OverviewMatch &m = *matches[k];
        if (m.recentKept && m.recentDays == days) {
            out[k] = m.recentReadings;
            continue;
        }
        m.recentReadings.clear();
        m.recentDays = days;
        m.healthX.reset();
        m.healthY.reset();
        if (!m.fingerprint)
            m.fingerprint.emplace();
        m.fingerprint->recent = {};
        if (const std::optional<double> last = m.lastAutomatic) {
            dives.push_back({m.automatic, *last - days, *last, kMaxDiveReadings});
            of.push_back(k);
        }
    }
    if (dives.empty())
        return out;
    std::vector<data::Fingerprint> sums(dives.size());
    for (const data::DiveReading &r : data::readDives(q, dives, true, false, &sums))
        out[of[r.dive]].push_back(r.reading);
    for (std::size_t d = 0; d < dives.size(); ++d) {
        OverviewMatch &m = *matches[of[d]];
        m.recentReadings = out[of[d]];
        m.fingerprint->recent = sums[d];
    }
    return out;
}

analysis::Presence presence(const std::set<int> &months, std::optional<double> firstReading, int month)
{
    if (!firstReading || month < analysis::monthIndex(*firstReading))
        return analysis::Presence::NoSensor;
    return months.count(month) ? analysis::Presence::Readings : analysis::Presence::Nothing;
}

} // namespace model

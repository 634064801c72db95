#include "SensorHealth.h"
#include "Calendar.h"
#include "Median.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace analysis {

namespace {

constexpr double kTiny = 1e-9;
constexpr double kHourDays = 1.0 / 24;
// Changes over a longer time than this are no hour-to-hour changes.
constexpr double kChangeMaxDays = 3 * kHourDays;
// A day judges its noise from at least this many changes.
constexpr std::size_t kDayMinChanges = 12;
// Most chance that a sound reading stays within the resolution of the one before.
constexpr double kMostRepeatChance = 0.99;
// Changes outside a run fewer than this (two days of hourly readings): its
// chance judged as the most.
constexpr std::size_t kRepeatMinChanges = 48;
// Pairs of manual readings at least this far apart give the scale its slopes, mm.
constexpr double kScaleMinApartMm = 0.3;
constexpr std::size_t kScaleMostPairs = 1000;
constexpr std::size_t kScaleMinPairs = 10;
// The dam's movement seen by the manual readings (5th to 95th percentile) at least this, mm.
constexpr double kScaleMinRangeMm = 1.0;
// A yearly term of the difference smaller than this has too uncertain a
// phase to tell anything by, mm: half the step manual readings are rounded to.
constexpr double kPhaseMinAmplitudeMm = kRoundingStepMm / 2;
// However small its uncertainty, a gain less than this part of the limit off 1 is none.
constexpr double kScaleLeast = 0.75;
constexpr double kNormal95 = 1.959963984540054;
constexpr double kPi = 3.14159265358979323846;
constexpr double kYearRate = 2 * kPi / kDaysPerYear;
// The noise figure is the scatter of this many last days.
constexpr double kNoiseFigureDays = 7;

std::vector<Point> finiteOf(std::span<const Point> readings)
{
    std::vector<Point> out;
    out.reserve(readings.size());
    for (const Point &p : readings) {
        if (std::isfinite(p.date) && std::isfinite(p.value))
            out.push_back(p);
    }
    return out;
}

double medianOfRange(const std::vector<Point> &v, std::size_t from, std::size_t to, std::vector<double> &scratch)
{
    scratch.clear();
    for (std::size_t k = from; k < to; ++k)
        scratch.push_back(v[k].value);
    return medianOf(scratch);
}

std::string number(double value, int decimals, bool sign = false)
{
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    std::string s(buf, res.ptr);
    if (s.find_first_not_of("-0.") == std::string::npos && !s.empty() && s[0] == '-')
        s.erase(0, 1); // no "-0.00"
    if (sign && s[0] != '-')
        s.insert(0, "+");
    return s;
}

// "dd.mm.yyyy hh:mm", to the nearest minute.
std::string dateTimeText(double date)
{
    const double minutes = std::round(date * 1440);
    const double day = std::floor(minutes / 1440);
    const int ofDay = static_cast<int>(minutes - day * 1440);
    auto two = [](int v) { return std::string(1, static_cast<char>('0' + v / 10)) + static_cast<char>('0' + v % 10); };
    return dateText(day) + " " + two(ofDay / 60) + ":" + two(ofDay % 60);
}

} // namespace

double readingResolution(std::span<const Point> readings)
{
    double best = std::numeric_limits<double>::infinity();
    bool have = false;
    double previous = 0;
    for (const Point &p : readings) {
        if (!std::isfinite(p.value))
            continue;
        if (have) {
            const double d = std::abs(p.value - previous);
            if (d > kTiny)
                best = std::min(best, d);
        }
        previous = p.value;
        have = true;
    }
    return std::isfinite(best) ? best : 0;
}

// ------------------------------------------------------------------ stuck

namespace {

// How often a reading stays within `tolerance` of the one before (`same` of
// `changes`, spacings beyond `maxGapDays` left out).
void countRepeats(const std::vector<Point> &v, double tolerance, double maxGapDays, std::size_t &same,
                  std::size_t &changes)
{
    for (std::size_t k = 1; k < v.size(); ++k) {
        if (v[k].date - v[k - 1].date > maxGapDays)
            continue;
        ++changes;
        same += std::abs(v[k].value - v[k - 1].value) <= tolerance;
    }
}

// The run of readings [i, j] starts with the first reading of the value it
// holds (its most common one), not with sound readings before it that happen
// to lie within the resolution of that value.
std::size_t runStart(const std::vector<Point> &v, std::size_t i, std::size_t j)
{
    std::size_t from = i;
    if (j == i)
        return from;
    std::vector<double> values;
    for (std::size_t k = i; k <= j; ++k)
        values.push_back(v[k].value);
    std::sort(values.begin(), values.end());
    double mode = values.front();
    std::size_t best = 0;
    for (std::size_t a = 0; a < values.size();) {
        std::size_t b = a;
        while (b < values.size() && values[b] - values[a] <= kTiny)
            ++b;
        if (b - a > best) {
            best = b - a;
            mode = values[a];
        }
        a = b;
    }
    while (from < j && std::abs(v[from].value - mode) > kTiny)
        ++from;
    return from;
}

} // namespace

std::vector<StuckStretch> findStuck(std::span<const Point> input, const SensorLimits &limits)
{
    const std::vector<Point> v = finiteOf(input);
    std::vector<StuckStretch> out;
    const std::size_t n = v.size();
    if (n < 2)
        return out;
    const double tolerance = readingResolution(v) * (1 + 1e-6) + kTiny;
    std::size_t same = 0, changes = 0;
    countRepeats(v, tolerance, limits.stuckMaxGapDays, same, changes);
    // The readings a run needs: so many that a sound sensor repeating as often
    // as this one does outside the run would make it by chance less than
    // kStuckChance.
    const auto neededFor = [&](std::size_t runChanges) {
        double repeat = kMostRepeatChance;
        if (changes >= runChanges + kRepeatMinChanges && same >= runChanges)
            repeat = std::min(kMostRepeatChance, double(same - runChanges) / double(changes - runChanges));
        std::size_t needed = limits.stuckMinReadings;
        if (repeat > 0)
            needed = std::max(needed, static_cast<std::size_t>(std::ceil(std::log(kStuckChance) / std::log(repeat))) + 1);
        return needed;
    };
    for (std::size_t i = 0; i < n;) {
        std::size_t j = i;
        while (j + 1 < n && std::abs(v[j + 1].value - v[i].value) <= tolerance &&
               v[j + 1].date - v[j].date <= limits.stuckMaxGapDays)
            ++j;
        // A run reaches back through sound readings that happen to lie
        // within the resolution of the value it holds: it starts with the
        // first reading of that value (its most common one).
        const std::size_t from = runStart(v, i, j);
        const std::size_t count = j - from + 1;
        if (count >= limits.stuckMinReadings && v[j].date - v[from].date >= limits.stuckMinDays - 1e-6 &&
            count >= neededFor(count - 1))
            out.push_back({v[from].date, v[j].date, count, v[from].value, j + 1 == n});
        i = j + 1;
    }
    return out;
}

// ------------------------------------------------------------------ jump

std::vector<Point> withoutDailyCycle(std::span<const Point> input)
{
    std::vector<Point> v = finiteOf(input);
    const std::size_t n = v.size();
    if (n < 48)
        return v;
    // The departures from the mean of the day around each reading (half a
    // day before it, up to half a day after): a mean over one whole period
    // holds none of the cycle, where a median would jitter with it.
    std::vector<std::vector<double>> departures(24);
    std::vector<long double> sums(n + 1, 0);
    for (std::size_t i = 0; i < n; ++i)
        sums[i + 1] = sums[i] + v[i].value;
    std::size_t lo = 0, hi = 0;
    for (std::size_t i = 0; i < n; ++i) {
        while (v[lo].date < v[i].date - 0.5 + 1e-6)
            ++lo;
        while (hi < n && v[hi].date < v[i].date + 0.5 - 1e-6)
            ++hi;
        hi = std::max(hi, i + 1);
        if (hi - lo < 12 || v[i].date - v[lo].date < 0.4 || v[hi - 1].date - v[i].date < 0.4)
            continue; // not a day around it
        const double running = static_cast<double>((sums[hi] - sums[lo]) / static_cast<long double>(hi - lo));
        const double ofDay = v[i].date - std::floor(v[i].date);
        departures[std::min<std::size_t>(23, static_cast<std::size_t>(ofDay * 24 + 1e-6))].push_back(v[i].value - running);
    }
    std::vector<double> profile(24, 0);
    for (std::size_t h = 0; h < 24; ++h) {
        if (departures[h].size() >= 3)
            profile[h] = medianOf(departures[h]);
    }
    for (Point &p : v) {
        const double ofDay = p.date - std::floor(p.date);
        p.value -= profile[std::min<std::size_t>(23, static_cast<std::size_t>(ofDay * 24 + 1e-6))];
    }
    return v;
}

namespace {

// The windows of the jump search over readings with the daily cycle taken
// off: K readings after a place, B = 2K before it (the level before is the
// median of twice as many readings, so that a burst shorter than the window
// after it moves it no more than a stray reading does).
struct JumpSearch {
    const std::vector<Point> &v;
    std::size_t K, B;
    std::vector<double> change; // after the window minus before it, at each place (NaN where it does not fit)
    double spacing = 0, base = 0, dailyScatter = 0;
    mutable std::vector<double> scratch;

    JumpSearch(const std::vector<Point> &readings, std::size_t window, const SensorLimits &limits);
    double limitAt(std::size_t i) const;
    std::size_t datedSplit(std::size_t i, std::size_t j) const;
    bool held(std::size_t best, double size) const;
};

JumpSearch::JumpSearch(const std::vector<Point> &readings, std::size_t window, const SensorLimits &limits)
    : v(readings), K(window), B(2 * window), change(readings.size(), std::numeric_limits<double>::quiet_NaN())
{
    const std::size_t n = v.size();
    std::vector<double> spacings;
    for (std::size_t i = 1; i < n; ++i)
        spacings.push_back(v[i].date - v[i - 1].date);
    spacing = std::max(medianOf(spacings), kTiny);
    std::vector<double> ordinary;
    for (std::size_t i = B; i + K <= n; ++i) {
        change[i] = medianOfRange(v, i, i + K, scratch) - medianOfRange(v, i - B, i, scratch);
        ordinary.push_back(change[i]);
    }
    const double centre = medianOf(ordinary);
    std::vector<double> deviations;
    for (std::size_t i = B; i + K <= n; ++i)
        deviations.push_back(std::abs(change[i] - centre));
    const double scatter = kMadToSigma * medianOf(deviations);
    base = std::max(limits.jumpScatters * scatter, limits.jumpFloorMm);
    dailyScatter = scatter * std::sqrt(1.0 / std::max(spacing * double(K), kTiny));
}

// The limit at a place: across a gap inside its windows it grows by the
// movement of the week before the gap over the gap's time.
double JumpSearch::limitAt(std::size_t i) const
{
    std::size_t g = i - B + 1;
    for (std::size_t k = g + 1; k < i + K; ++k)
        if (v[k].date - v[k - 1].date > v[g].date - v[g - 1].date)
            g = k;
    const double gap = v[g].date - v[g - 1].date;
    if (gap <= 3 * spacing)
        return base;
    double rate = 0;
    if (g >= 2 * K) {
        std::size_t from = g - K;
        while (from > 0 && v[from - 1].date >= v[g - 1].date - 7)
            --from;
        if (g - from >= 2 * K) {
            const double early = medianOfRange(v, from, from + K, scratch);
            const double late = medianOfRange(v, g - K, g, scratch);
            const double span = (v[g - 1].date + v[g - K].date - v[from].date - v[from + K - 1].date) / 2;
            if (span > kTiny)
                rate = (late - early) / span;
        }
    }
    return base + 2 * std::abs(rate) * gap + 2 * dailyScatter * std::sqrt(gap);
}

// Of the cluster of places i..j-1 beyond the limit, the split with the least
// absolute deviation from the medians on its two sides (over the readings
// around the whole cluster): the largest change alone would let the noise
// move the date by an hour or two.
std::size_t JumpSearch::datedSplit(std::size_t i, std::size_t j) const
{
    const std::size_t lo = i - B, hi = std::min(v.size(), j - 1 + K);
    std::size_t best = i;
    double bestCost = std::numeric_limits<double>::infinity();
    for (std::size_t split = i; split < j; ++split) {
        double cost = 0;
        for (const auto &[from, to] : {std::pair{lo, split}, std::pair{split, hi}}) {
            const double level = medianOfRange(v, from, to, scratch);
            for (std::size_t k = from; k < to; ++k)
                cost += std::abs(v[k].value - level);
        }
        if (cost < bestCost) {
            bestCost = cost;
            best = split;
        }
    }
    return best;
}

// The readings after the first window stand apart as well (or none came yet).
bool JumpSearch::held(std::size_t best, double size) const
{
    if (best + 2 * K > v.size())
        return true;
    const double later =
        medianOfRange(v, best + K, best + 2 * K, scratch) - medianOfRange(v, best - B, best, scratch);
    return std::signbit(later) == std::signbit(size) && std::abs(later) >= std::abs(size) / 2;
}

} // namespace

std::vector<Jump> findJumps(std::span<const Point> input, const std::vector<StuckStretch> &stuck,
                            const SensorLimits &limits)
{
    std::vector<Jump> out;
    const std::vector<Point> v = withoutDailyCycle(input);
    const std::size_t n = v.size(), K = std::max<std::size_t>(limits.jumpWindow, 1);
    if (n < 2 * K + K + 1)
        return out;
    const JumpSearch search(v, K, limits);
    const std::size_t B = search.B;
    const auto endsStuck = [&](std::size_t i) {
        return std::any_of(stuck.begin(), stuck.end(), [&](const StuckStretch &s) {
            return s.to >= v[i - B].date - kTiny && s.to <= v[i].date + kTiny && !s.ongoing;
        });
    };
    const std::vector<double> &change = search.change;
    for (std::size_t i = B; i + K <= n;) {
        if (!(std::abs(change[i]) > search.limitAt(i))) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j + K <= n && std::abs(change[j]) > search.limitAt(j) &&
               std::signbit(change[j]) == std::signbit(change[i]))
            ++j;
        const std::size_t best = search.datedSplit(i, j);
        i = std::max(j, best + K);
        // Readings enough after it that the largest change is known: a jump
        // at the very end shows first at the places before it.
        if (endsStuck(best) || best + K + K / 2 > n)
            continue;
        if (search.held(best, change[best]))
            out.push_back(Jump{v[best - 1].date, v[best].date, change[best], true});
    }
    return out;
}

JumpCheck checkJump(const Jump &jump, const Analysis &analysis)
{
    std::vector<double> before, after;
    for (const Pair &p : analysis.pairs) {
        if (p.outlier || !std::isfinite(p.difference))
            continue;
        if (p.date < jump.before)
            before.push_back(p.difference);
        else if (p.date >= jump.when && after.size() < kMinSegmentPairs)
            after.push_back(p.difference);
    }
    if (after.empty() || before.empty())
        return JumpCheck::Unseen;
    if (before.size() > kMinSegmentPairs)
        before.erase(before.begin(), before.end() - static_cast<std::ptrdiff_t>(kMinSegmentPairs));
    const double moved = medianOf(after) - medianOf(before);
    return std::signbit(moved) == std::signbit(jump.size) && std::abs(moved) >= std::abs(jump.size) / 2
               ? JumpCheck::Confirmed
               : JumpCheck::DamMoved;
}

// ------------------------------------------------------------------ noise

double changeScatter(std::span<const Point> readings)
{
    std::vector<double> changes;
    for (std::size_t k = 1; k < readings.size(); ++k) {
        const double d = readings[k].value - readings[k - 1].value;
        if (readings[k].date - readings[k - 1].date <= kChangeMaxDays && std::isfinite(d))
            changes.push_back(std::abs(d));
    }
    if (changes.size() < 2)
        return 0;
    return kMadToSigma * medianOf(changes) / std::sqrt(2.0);
}

namespace {

// One day's scatter of changes.
struct Day {
    double day = 0, scatter = 0;
};

// The scatter of each day with at least kDayMinChanges changes (the one from
// the day before included).
std::vector<Day> dailyScatter(const std::vector<Point> &v)
{
    std::vector<Day> days;
    for (std::size_t i = 0; i < v.size();) {
        const double day = std::floor(v[i].date);
        std::size_t j = i;
        while (j < v.size() && std::floor(v[j].date) == day)
            ++j;
        const std::size_t from = i > 0 ? i - 1 : i;
        std::size_t changes = 0;
        for (std::size_t k = from + 1; k < j; ++k)
            changes += v[k].date - v[k - 1].date <= kChangeMaxDays;
        if (changes >= kDayMinChanges)
            days.push_back({day, changeScatter(std::span<const Point>(v).subspan(from, j - from))});
        i = j;
    }
    return days;
}

} // namespace

std::vector<NoiseRise> findNoiseRises(std::span<const Point> input, const SensorLimits &limits)
{
    std::vector<NoiseRise> out;
    const std::vector<Point> v = withoutDailyCycle(input);
    const double resolution = readingResolution(input);
    const std::vector<Day> days = dailyScatter(v);
    const std::size_t judged = std::max<std::size_t>(limits.noiseJudgedDays, 1);
    std::vector<bool> raised(days.size(), false);
    std::vector<double> scratch;
    const auto judgedAt = [&](std::size_t k) {
        scratch.clear();
        for (std::size_t m = k; m < days.size() && m < k + judged; ++m)
            scratch.push_back(days[m].scatter);
        return medianOf(scratch);
    };
    // A history quieter than a tenth of the manual readings' quantisation
    // noise is judged from that: a scatter of a few micrometres rising to a
    // few more is no failure an engineer could see.
    const double floor = std::max(resolution / 2, kNoiseFloorMm / 10);
    for (std::size_t k = 0; k < days.size(); ++k) {
        if (days[k].scatter <= 0 || std::min(days.size() - k, judged) < 2)
            continue;
        scratch.clear();
        for (std::size_t m = k; m-- > 0 && days[m].day >= days[k].day - limits.noiseHistoryDays;) {
            if (!raised[m] && days[m].scatter > 0)
                scratch.push_back(days[m].scatter);
        }
        if (scratch.size() < limits.noiseMinHistoryDays)
            continue;
        const double history = std::max(medianOf(scratch), floor);
        if (judgedAt(k) < limits.noiseRise * history)
            continue;
        // The median runs ahead of the day it starts at: the rise starts with its first raised day.
        while (k + 1 < days.size() && days[k].scatter < limits.noiseRise * history / 2)
            ++k;
        std::size_t last = k;
        while (last + 1 < days.size() && judgedAt(last + 1) >= limits.noiseRise * history / 2)
            ++last;
        // The medians run ahead of the days they cover: the rise ends with the last raised day.
        while (last > k && days[last].scatter < limits.noiseRise * history / 2)
            --last;
        scratch.clear();
        for (std::size_t m = k; m <= last; ++m) {
            raised[m] = true;
            scratch.push_back(days[m].scatter);
        }
        const bool ongoing = last + 1 == days.size();
        out.push_back({days[k].day, ongoing ? v.back().date : days[last].day, medianOf(scratch), history, ongoing});
        k = last;
    }
    return out;
}

// ------------------------------------------------------------------ scale

namespace {

// The pairs of segment `s` the gain is made of (finite, no outliers), at most
// kScaleMostPairs spread evenly over it.
std::vector<const Pair *> scalePairs(const Analysis &analysis, std::size_t s)
{
    std::vector<const Pair *> segment;
    for (const Pair &p : analysis.pairs) {
        if (p.segment == static_cast<int>(s) && !p.outlier && std::isfinite(p.automatic) && std::isfinite(p.manual))
            segment.push_back(&p);
    }
    if (segment.size() > kScaleMostPairs) {
        std::vector<const Pair *> even;
        for (std::size_t k = 0; k < kScaleMostPairs; ++k)
            even.push_back(segment[k * segment.size() / kScaleMostPairs]);
        segment.swap(even);
    }
    return segment;
}

// A slow movement of the segment (the dam's creep, or a drift of the
// automatic sensor, which the gain cannot be told from along a straight
// line) taken off both values: the line in time of each, over a segment of a
// year or more. The gain is then made of the movement that is no straight
// line: the seasons, the wobble.
void detrend(const std::vector<const Pair *> &segment, std::vector<double> &mv, std::vector<double> &av)
{
    double st = 0, sm = 0, sa = 0, stt = 0, stm = 0, sta = 0;
    const double k = static_cast<double>(segment.size());
    for (const Pair *p : segment) {
        const double t = p->date - segment.front()->date;
        st += t, sm += p->manual, sa += p->automatic, stt += t * t, stm += t * p->manual, sta += t * p->automatic;
    }
    const double span = segment.empty() ? 0 : segment.back()->date - segment.front()->date;
    const double var = k > 0 ? stt - st * st / k : 0;
    const bool line = span >= kDaysPerYear && var > 0;
    const double bm = line ? (stm - st * sm / k) / var : 0, ba = line ? (sta - st * sa / k) / var : 0;
    for (const Pair *p : segment) {
        const double t = p->date - segment.front()->date;
        mv.push_back(p->manual - bm * t);
        av.push_back(p->automatic - ba * t);
    }
}

// What the gain is estimated from, gathered over the segments.
struct ScaleSums {
    std::vector<double> slopes, manuals;
    // Each segment's detrended values, kept for the residuals' check of the uncertainty.
    std::vector<std::vector<double>> segmentsM, segmentsA;
    double kendallVariance = 0, possible = 0;
    // The dam's own yearly movement: manual = a + b t + c sin + d cos.
    double ata[4][4] = {}, atb[4] = {};
};

ScaleSums gatherScaleSums(const Analysis &analysis)
{
    ScaleSums sums;
    const double t0 = analysis.pairs.empty() ? 0 : analysis.pairs.front().date;
    for (std::size_t s = 0; s < analysis.segments.size(); ++s) {
        const std::vector<const Pair *> segment = scalePairs(analysis, s);
        std::vector<double> mv, av;
        detrend(segment, mv, av);
        sums.segmentsM.push_back(mv);
        sums.segmentsA.push_back(av);
        const double m = static_cast<double>(segment.size());
        sums.kendallVariance += m * (m - 1) * (2 * m + 5) / 18;
        sums.possible += m * (m - 1) / 2;
        for (std::size_t a = 0; a < segment.size(); ++a) {
            sums.manuals.push_back(segment[a]->manual);
            const double row[4] = {1, (segment[a]->date - t0) / kDaysPerYear, std::sin(kYearRate * segment[a]->date),
                                   std::cos(kYearRate * segment[a]->date)};
            for (int r = 0; r < 4; ++r) {
                sums.atb[r] += row[r] * segment[a]->manual;
                for (int c = 0; c < 4; ++c)
                    sums.ata[r][c] += row[r] * row[c];
            }
            for (std::size_t b = a + 1; b < segment.size(); ++b) {
                const double dm = mv[b] - mv[a];
                if (std::abs(dm) >= kScaleMinApartMm)
                    sums.slopes.push_back((av[b] - av[a]) / dm);
            }
        }
    }
    return sums;
}

// Sen's interval takes the residuals as independent; over a season they are
// not. The standard error from the residuals' robust scatter about `gain`,
// widened by their lag-one correlation; false when there is too little to say.
bool serialUncertainty(const ScaleSums &sums, double gain, double &uncertainty)
{
    std::vector<double> residuals;
    double sxx = 0, lagged = 0, squares = 0;
    for (std::size_t k = 0; k < sums.segmentsM.size(); ++k) {
        const std::vector<double> &m = sums.segmentsM[k], &a = sums.segmentsA[k];
        if (m.size() < 3)
            continue;
        double mm = 0, am = 0;
        for (std::size_t i = 0; i < m.size(); ++i)
            mm += m[i], am += a[i];
        mm /= double(m.size()), am /= double(m.size());
        double previous = 0;
        for (std::size_t i = 0; i < m.size(); ++i) {
            const double r = (a[i] - am) - gain * (m[i] - mm);
            residuals.push_back(r);
            sxx += (m[i] - mm) * (m[i] - mm);
            squares += r * r;
            if (i > 0)
                lagged += r * previous;
            previous = r;
        }
    }
    if (!(sxx > 0 && squares > 0 && residuals.size() > 3))
        return false;
    const double rho = std::clamp(lagged / squares, 0.0, 0.8);
    std::vector<double> scratch;
    const double sigma = kMadToSigma * madAbout(residuals, 0, scratch);
    uncertainty = sigma / std::sqrt(sxx) * std::sqrt((1 + rho) / (1 - rho));
    return true;
}

// The manual values carry their reading error, at least their rounding to
// 0.1 mm: a slope on them is flattened by var(error) / var(manual), this part
// (errors in variables; the rest of the reading error is unknown, and a
// larger share put back on a guess would make gains of sound pairs that move
// little).
double roundingFlattening(const std::vector<std::vector<double>> &segmentsM)
{
    double squares = 0, count = 0;
    for (std::size_t k = 0; k < segmentsM.size(); ++k) {
        double mean = 0;
        for (double m : segmentsM[k])
            mean += m;
        mean /= std::max<double>(1, double(segmentsM[k].size()));
        for (double m : segmentsM[k])
            squares += (m - mean) * (m - mean), ++count;
    }
    const double variance = count > 1 ? squares / (count - 1) : 0;
    return variance > 0 ? kNoiseFloorMm * kNoiseFloorMm / variance : 1;
}

// The phase of the difference's yearly term against the dam's (from the
// normal equations of the dam's own yearly movement).
void judgePhase(Scale &scale, const Analysis &analysis, const double (&ata)[4][4], const double (&atb)[4],
                const SensorLimits &limits)
{
    // Gaussian elimination of the 4x4 normal equations.
    double m[4][5];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c)
            m[r][c] = ata[r][c];
        m[r][4] = atb[r];
    }
    bool solved = true;
    for (int c = 0; c < 4 && solved; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::abs(m[r][c]) > std::abs(m[pivot][c]))
                pivot = r;
        if (std::abs(m[pivot][c]) < 1e-12) {
            solved = false;
            break;
        }
        for (int k = 0; k < 5; ++k)
            std::swap(m[c][k], m[pivot][k]);
        for (int r = 0; r < 4; ++r) {
            if (r == c)
                continue;
            const double f = m[r][c] / m[c][c];
            for (int k = c; k < 5; ++k)
                m[r][k] -= f * m[c][k];
        }
    }
    double damSin = 0, damCos = 0;
    if (solved) {
        damSin = m[2][4] / m[2][2];
        damCos = m[3][4] / m[3][3];
    }
    const double diffSin = analysis.season.amplitude * std::cos(analysis.season.phase);
    const double diffCos = analysis.season.amplitude * std::sin(analysis.season.phase);
    const double g = scale.gain - 1;
    const double ex = g * damSin, ey = g * damCos;
    const double norm = std::hypot(ex, ey) * std::hypot(diffSin, diffCos);
    if (norm > 0) {
        const double cosine = std::clamp((ex * diffSin + ey * diffCos) / norm, -1.0, 1.0);
        scale.phaseDegrees = std::acos(cosine) * 180 / kPi;
        scale.inPhase = scale.phaseDegrees <= limits.scalePhaseDegrees;
    } else {
        scale.inPhase = false;
    }
}

// The gain on the part of the manual movement that no fixed yearly cycle
// explains: per segment (so a step is none) the automatic value regressed on
// the manual one beside sin and cos of the year, least squares, all segments
// sharing the one gain and the one season. A thermal season of the
// difference, at any phase, goes into the sine and cosine; a gain scales the
// dam's creep across the years, its amplitude changing from year to year and
// any movement off the cycle, and shows here. False when that part is too
// small to say (a dam moving in a pure yearly cycle).
bool gainBeyondSeason(const Analysis &analysis, double &gain, double &uncertainty)
{
    // Each segment's values less their means (the segment's offset taken out).
    std::vector<std::array<double, 4>> rows; // manual, sin, cos, automatic
    for (std::size_t s = 0; s < analysis.segments.size(); ++s) {
        const std::vector<const Pair *> segment = scalePairs(analysis, s);
        if (segment.size() < 3)
            continue;
        std::array<double, 4> mean{};
        const std::size_t first = rows.size();
        for (const Pair *p : segment) {
            const std::array<double, 4> r = {p->manual, std::sin(kYearRate * p->date), std::cos(kYearRate * p->date),
                                             p->automatic};
            rows.push_back(r);
            for (int k = 0; k < 4; ++k)
                mean[k] += r[k] / double(segment.size());
        }
        for (std::size_t i = first; i < rows.size(); ++i)
            for (int k = 0; k < 4; ++k)
                rows[i][k] -= mean[k];
    }
    if (rows.size() < kScaleMinPairs)
        return false;
    // Frisch-Waugh: the manual and the automatic values each with the yearly
    // cycle taken off (2x2 least squares on sin, cos), then the one slope.
    double ss = 0, sc = 0, cc = 0, sm = 0, cm = 0, sa = 0, ca = 0;
    for (const auto &r : rows)
        ss += r[1] * r[1], sc += r[1] * r[2], cc += r[2] * r[2], sm += r[1] * r[0], cm += r[2] * r[0],
            sa += r[1] * r[3], ca += r[2] * r[3];
    const double det = ss * cc - sc * sc;
    if (!(det > 0))
        return false;
    const double ms = (sm * cc - cm * sc) / det, mc = (cm * ss - sm * sc) / det;
    const double as = (sa * cc - ca * sc) / det, ac = (ca * ss - sa * sc) / det;
    std::vector<double> m, a;
    double sxx = 0, sxy = 0;
    for (const auto &r : rows) {
        m.push_back(r[0] - ms * r[1] - mc * r[2]);
        a.push_back(r[3] - as * r[1] - ac * r[2]);
        sxx += m.back() * m.back(), sxy += m.back() * a.back();
    }
    // Off the cycle the manual values must move well beyond their reading error.
    const double variance = sxx / double(rows.size());
    if (!(variance > 4 * kNoiseFloorMm * kNoiseFloorMm))
        return false;
    const double slope = sxy / sxx;
    std::vector<double> residuals;
    double lagged = 0, squares = 0;
    for (std::size_t i = 0; i < m.size(); ++i) {
        residuals.push_back(a[i] - slope * m[i]);
        squares += residuals[i] * residuals[i];
        if (i > 0)
            lagged += residuals[i] * residuals[i - 1];
    }
    const double rho = squares > 0 ? std::clamp(lagged / squares, 0.0, 0.8) : 0;
    std::vector<double> scratch;
    const double sigma = std::max(kMadToSigma * madAbout(residuals, 0, scratch), 1e-6);
    // The manual values' rounding flattens the slope by its part of their variance.
    const double flattened = kNoiseFloorMm * kNoiseFloorMm / variance;
    gain = slope / (1 - flattened);
    uncertainty = sigma / std::sqrt(sxx) * std::sqrt((1 + rho) / (1 - rho)) / (1 - flattened);
    return true;
}

} // namespace

Scale estimateScale(const Analysis &analysis, const SensorLimits &limits)
{
    Scale scale;
    ScaleSums sums = gatherScaleSums(analysis);
    std::vector<double> &slopes = sums.slopes, &manuals = sums.manuals;
    scale.pairs = manuals.size();
    std::sort(manuals.begin(), manuals.end());
    const auto at = [&](double q) { return manuals[static_cast<std::size_t>(q * double(manuals.size() - 1))]; };
    if (manuals.size() < kScaleMinPairs || slopes.size() < 2 * kScaleMinPairs || at(0.95) - at(0.05) < kScaleMinRangeMm)
        return scale;
    const double count = static_cast<double>(slopes.size());
    // Sen's interval: the ranks kNormal95 standard deviations of Kendall's
    // statistic either side, scaled to the slopes kept. Three order
    // statistics of hundreds of thousands of slopes: selected, never sorted.
    const double half = kNormal95 * std::sqrt(sums.kendallVariance) * count / std::max(sums.possible, 1.0) / 2;
    const auto rankIndex = [&](double r) {
        return static_cast<std::size_t>(std::clamp(std::round(r), 0.0, count - 1));
    };
    const std::size_t low = rankIndex(count / 2 - half), high = rankIndex(count / 2 + half);
    const auto place = [&](std::size_t k) { return slopes.begin() + static_cast<std::ptrdiff_t>(k); };
    std::nth_element(slopes.begin(), place(high), slopes.end());
    const double highSlope = slopes[high];
    std::nth_element(slopes.begin(), place(low), place(high));
    const double lowSlope = slopes[low];
    scale.gain = medianOf(slopes);
    scale.uncertainty = (highSlope - lowSlope) / (2 * kNormal95);
    // The residuals' own standard error, when it is larger.
    double serial = 0;
    if (serialUncertainty(sums, scale.gain, serial))
        scale.uncertainty = std::max(scale.uncertainty, serial);
    // The rounding's flattening put back.
    const double flattened = roundingFlattening(sums.segmentsM);
    if (flattened < 0.5) {
        scale.gain /= 1 - flattened;
        scale.uncertainty /= 1 - flattened;
    }
    scale.known = true;

    if (analysis.season.kept && analysis.season.amplitude >= kPhaseMinAmplitudeMm)
        judgePhase(scale, analysis, sums.ata, sums.atb, limits);
    const double off = std::abs(scale.gain - 1);
    // Where the movement off the yearly cycle can tell a gain of half the
    // limit, it must bear the gain out: off 1 beyond two of its
    // uncertainties, the same way, by at least half the gain's own part.
    // Where it cannot (a dam moving little but its yearly cycle), the phase
    // alone judges.
    const double g = scale.gain - 1;
    scale.toldFromSeason = gainBeyondSeason(analysis, scale.gainBeyondSeason, scale.uncertaintyBeyondSeason) &&
                           scale.uncertaintyBeyondSeason <= limits.scaleLimit / 2;
    scale.confirmed = !scale.toldFromSeason ||
                      (std::abs(scale.gainBeyondSeason - 1) > 2 * scale.uncertaintyBeyondSeason &&
                       (scale.gainBeyondSeason - 1) * g >= 0.5 * g * g);
    scale.off = scale.inPhase && scale.confirmed && off > 2 * scale.uncertainty &&
                off + 2 * scale.uncertainty >= limits.scaleLimit && off >= kScaleLeast * limits.scaleLimit;
    return scale;
}

bool amplitudesDiffer(const Scale &scale, const SensorLimits &limits)
{
    return scale.known && std::abs(scale.gain - 1) >= limits.amplitudeMismatch && scale.inPhase;
}

// ------------------------------------------------------------------ together

SensorHealth assessSensor(std::span<const Point> automatic, const Analysis *analysis, const SensorLimits &limits)
{
    SensorHealth h;
    const std::vector<Point> v = finiteOf(automatic);
    h.assessed = true;
    h.resolution = readingResolution(v);
    h.stuck = findStuck(v, limits);
    h.jumps = findJumps(v, h.stuck, limits);
    h.noiseRises = findNoiseRises(v, limits);
    if (!v.empty()) {
        const auto from = std::lower_bound(v.begin(), v.end(), v.back().date - kNoiseFigureDays,
                                           [](const Point &p, double d) { return p.date < d; });
        h.noise = changeScatter(
            withoutDailyCycle(std::span<const Point>(v).subspan(static_cast<std::size_t>(from - v.begin()))));
    }
    if (analysis)
        h.scale = estimateScale(*analysis, limits);
    return h;
}

std::size_t leaveOutStuck(std::vector<Point> &manual, const std::vector<StuckStretch> &stuck)
{
    const auto inside = [&](const Point &p) {
        return std::any_of(stuck.begin(), stuck.end(),
                           [&](const StuckStretch &s) { return p.date >= s.from && p.date <= s.to; });
    };
    const std::size_t before = manual.size();
    manual.erase(std::remove_if(manual.begin(), manual.end(), inside), manual.end());
    return before - manual.size();
}

// ------------------------------------------------------------------ texts

std::string stuckText(const StuckStretch &stuck)
{
    std::string s = "ВЕЛТ без изменений с " + dateTimeText(stuck.from);
    if (!stuck.ongoing)
        s += " по " + dateTimeText(stuck.to);
    return s;
}

std::string jumpText(const Jump &jump, JumpCheck check)
{
    std::string s = "скачок ВЕЛТ " + number(jump.size, 2, true) + " мм " + dateTimeText(jump.when);
    switch (check) {
    case JumpCheck::Unseen:
        return s + " (ручными пока не подтверждён)";
    case JumpCheck::Confirmed:
        return s + " (подтверждён ручными)";
    case JumpCheck::DamMoved:
        return s + " (ручные сдвинулись так же)";
    }
    return s;
}

std::string noiseRiseText(const NoiseRise &rise)
{
    std::string s = "шум ВЕЛТ " + number(rise.sigma, 3) + " мм (был " + number(rise.before, 3) + " мм) с " +
                    dateText(rise.from);
    if (!rise.ongoing)
        s += " по " + dateText(rise.to);
    return s;
}

std::string noiseText(double sigmaMm)
{
    return "шум ВЕЛТ " + number(sigmaMm, 3) + " мм";
}

std::string scaleText(const Scale &scale)
{
    if (!scale.known)
        return {};
    return "масштаб ВЕЛТ " + number(scale.gain, 3) + " ± " + number(scale.uncertainty, 3);
}

std::string amplitudeText(const Scale &scale)
{
    return "в фазе, размах иной (масштаб " + number(scale.gain, 3) + ")";
}

std::vector<std::string> sensorFindingTexts(const SensorHealth &health, const Analysis *analysis)
{
    std::vector<std::string> out;
    for (const StuckStretch &s : health.stuck)
        out.push_back(stuckText(s));
    for (const Jump &j : health.jumps) {
        // Once the manual readings have seen it, it is the step the
        // difference analysis names, or the dam's own movement.
        if (!analysis || checkJump(j, *analysis) == JumpCheck::Unseen)
            out.push_back(jumpText(j, JumpCheck::Unseen));
    }
    for (const NoiseRise &r : health.noiseRises)
        out.push_back(noiseRiseText(r));
    if (health.scale.off)
        out.push_back(scaleText(health.scale));
    return out;
}

} // namespace analysis

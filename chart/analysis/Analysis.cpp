#include "Analysis.h"
#include "Fit.h"
#include "Median.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <limits>

namespace analysis {

using detail::Line;
using detail::Scaled;
using detail::sensitivityFactor;

namespace {

// Hampel rule: five neighbours each side; a reading more than 3 robust
// deviations (and kOutlierFloorMm) from the medians of both sides is an
// outlier. Five, not three: the scatter of six neighbours is too uncertain a
// scale and lets outliers of half a millimetre through.
constexpr std::size_t kHampelHalfWindow = 5;
constexpr double kHampelSigmas = 3;

// The values the segments are searched in are held within this many robust
// deviations of their neighbours (and kOutlierFloorMm).
constexpr double kWinsorSigmas = 2.5;

// A jump, a change of slope or a slope is significant beyond this many
// standard errors (at the normal sensitivity).
constexpr double kSignificance = 3;

// A drifting segment is at least a year long and its line moves by more
// than this many sigma over it.
constexpr double kDriftMinDays = kDaysPerYear;
constexpr double kDriftSigmas = 2.0;

// The yearly term is looked for over at least two years of pairs.
constexpr double kSeasonMinDays = 2 * kDaysPerYear;
constexpr int kSeasonRounds = 8;
// The term is looked for when it lowers the cost by at least this part of its penalty at first.
constexpr double kSeasonWorthLooking = 0.25;

// Rounds of the noise estimate from the residuals of the fitted model, and
// how much larger that estimate must be for another round.
constexpr int kNoiseRounds = 3;
constexpr double kNoiseGrowth = 1.02;

// A boundary may move to any place whose cost is within this part of the
// penalty of the best: no place the choice of segments would have rejected as
// firmly as one more segment.
constexpr double kNearOptimal = 1.0;


// The noise the penalty assumes is never below this part of the largest
// centred difference: below it the running sums' rounding would decide.
constexpr double kRelativeResolution = 1e-5;

// The lag-one correlation of the residuals taken into account, at most.
constexpr double kMaxCorrelation = 0.8;

// A jump that rests on fewer pairs than this on one side must also exceed
// kOutlierFloorMm: a still sensor read to 0.1 mm puts a few readings in a row
// one rounding step off far more often than normal noise would.
constexpr std::size_t kFewPairs = 2 * kMinSegmentPairs;

// A jump below half the step manual readings are rounded to is no step,
// however many pairs carry it: no manual reading can show it on its own, and
// on a still sensor read to 0.1 mm the search over hundreds of places finds
// such a jump by chance now and then.
constexpr double kSmallestStepMm = kRoundingStepMm / 2;

// How many standard errors make a jump, a change of slope or a slope
// significant when the noise itself was estimated from `values` values less
// `parameters`: kSignificance (scaled by the sensitivity) taken as a normal
// quantile and widened to Student's t (Cornish-Fisher), so that a short range
// is judged as strictly as a long one.
double significance(const Options &options, double values, double parameters)
{
    const double z = kSignificance * std::sqrt(sensitivityFactor(options.sensitivity));
    const double dof = std::max(values - parameters, 1.0);
    return z + (z * z * z + z) / (4 * dof) + (5 * std::pow(z, 5) + 16 * z * z * z + 3 * z) / (96 * dof * dof);
}

// Pairs at either end that stand apart from the pairs next to them on the
// same side and agree among themselves are no outliers (the Hampel rule
// sees only one side there): at the end they are a fresh step.
void keepEndRuns(const std::vector<double> &u, std::vector<bool> &outlier, double limit)
{
    const std::size_t n = u.size();
    if (n < kShortEndPairs + kMinSegmentPairs)
        return;
    for (const bool atEnd : {false, true}) {
        const auto index = [&](std::size_t k) { return atEnd ? n - 1 - k : k; };
        std::vector<double> inner;
        for (std::size_t k = kShortEndPairs; k < n && inner.size() < kMinSegmentPairs; ++k) {
            if (!outlier[index(k)])
                inner.push_back(u[index(k)]);
        }
        if (inner.empty())
            continue;
        const double reference = medianOf(inner);
        // The far pairs on each side; those of the side with more of them that
        // agree among themselves are a run.
        std::vector<std::size_t> far[2];
        for (std::size_t k = 0; k < kShortEndPairs; ++k) {
            const std::size_t i = index(k);
            const double d = u[i] - reference;
            if (std::isfinite(d) && std::abs(d) > limit)
                far[d > 0 ? 1 : 0].push_back(i);
        }
        const std::vector<std::size_t> &run = far[far[1].size() > far[0].size() ? 1 : 0];
        if (run.size() < 2)
            continue;
        double lowest = std::numeric_limits<double>::infinity(), highest = -lowest;
        for (std::size_t i : run) {
            lowest = std::min(lowest, u[i]);
            highest = std::max(highest, u[i]);
        }
        // Two readings each within the limit of their level differ by up to sqrt(2) limits.
        if (highest - lowest <= std::sqrt(2.0) * limit) {
            for (std::size_t i : run)
                outlier[i] = false;
        }
    }
}

// The values the search for segments sees: one that lies more than `limit`
// from the medians of its five neighbours on each side is pulled back to
// `limit` from the nearer (Huber's way with heavy tails: the squared cost no
// longer lets a few large errors decide, and a step, near one side's median,
// is left as it is). The values at either end stay.
std::vector<double> winsorized(const std::vector<double> &z, double limit)
{
    std::vector<double> out = z, side;
    const std::size_t n = z.size();
    const auto median = [&](std::size_t from, std::size_t to) {
        side.assign(z.begin() + static_cast<std::ptrdiff_t>(from), z.begin() + static_cast<std::ptrdiff_t>(to));
        return medianOf(side);
    };
    for (std::size_t i = kHampelHalfWindow; i + kHampelHalfWindow < n; ++i) {
        const double left = median(i - kHampelHalfWindow, i), right = median(i + 1, i + 1 + kHampelHalfWindow);
        if (std::abs(z[i] - left) <= limit || std::abs(z[i] - right) <= limit)
            continue;
        const double nearer = std::abs(z[i] - left) < std::abs(z[i] - right) ? left : right;
        out[i] = nearer + (z[i] > nearer ? limit : -limit);
    }
    return out;
}

// Successive differences of the values, those beyond `cut` left out, as an
// rms over sqrt(2): the noise the squared cost sees, slow components aside.
double successiveRms(const std::vector<double> &z, double cut)
{
    long double sum = 0;
    std::size_t count = 0;
    for (std::size_t k = 0; k + 1 < z.size(); ++k) {
        const double d = z[k + 1] - z[k];
        if (std::abs(d) <= cut) {
            sum += static_cast<long double>(d) * d;
            ++count;
        }
    }
    return count ? static_cast<double>(std::sqrt(sum / count / 2)) : 0;
}

// Does a segment's line drift: at least a year long, its slope significant
// (`limit` standard errors from `slopeNoise`), the line moving by more than
// kDriftSigmas `noise` over it, and fitting better than a step the segments
// missed would?
bool drifting(const Line &line, double span, bool beatsStep, double noise, double slopeNoise, double limit,
              Model model)
{
    return model == Model::StepsAndDrift && line.stt > 0 && beatsStep && span >= kDriftMinDays &&
           std::abs(line.slope) * std::sqrt(line.stt) >= limit * slopeNoise &&
           std::abs(line.slope * span) > kDriftSigmas * noise;
}

// Is segment k of a partition of n values a short end (fitted as a constant)?
bool shortEnd(const Partition &p, std::size_t k, std::size_t n)
{
    const std::size_t to = k + 1 < p.size() ? p[k + 1] : n;
    return p.size() > 1 && (k == 0 || k + 1 == p.size()) && to - p[k] <= kShortEndPairs;
}

Model modelOf(const Partition &p, std::size_t k, std::size_t n, Model model)
{
    return shortEnd(p, k, n) ? Model::StepsOnly : model;
}

// The pairs the fits use: their dates, scaled differences and yearly terms.
struct Values {
    const std::vector<double> &t, &z;
    std::vector<double> sine, cosine;
    Values(const std::vector<double> &dates, const std::vector<double> &values) : t(dates), z(values)
    {
        for (double date : t) {
            sine.push_back(std::sin(detail::kYear * date));
            cosine.push_back(std::cos(detail::kYear * date));
        }
    }
    // The values less a season a sin + b cos.
    std::vector<double> withoutSeason(double a, double b) const
    {
        std::vector<double> out(z.size());
        for (std::size_t i = 0; i < z.size(); ++i)
            out[i] = z[i] - a * sine[i] - b * cosine[i];
        return out;
    }
};

// The segments of a partition and a yearly term shared by them, fitted
// together by least squares: each segment's own fit taken out of the values
// and of the sine and cosine, the season from what is left.
struct Joint {
    double a = 0, b = 0; // season = a sin + b cos (scaled units)
    double rss = 0;
};

Joint fitJointly(const Values &v, const Partition &p, Model model, bool withSeason)
{
    const std::vector<double> &t = v.t, &z = v.z;
    const std::size_t n = z.size();
    long double szz = 0, sss = 0, scc = 0, ssc = 0, ssz = 0, scz = 0;
    for (std::size_t k = 0; k < p.size(); ++k) {
        const std::size_t from = p[k], to = k + 1 < p.size() ? p[k + 1] : n;
        const Model segmentModel = modelOf(p, k, n, model);
        const Line lz = detail::fitLine(t, z, from, to, segmentModel);
        const Line ls = withSeason ? detail::fitLine(t, v.sine, from, to, segmentModel) : Line{};
        const Line lc = withSeason ? detail::fitLine(t, v.cosine, from, to, segmentModel) : Line{};
        for (std::size_t i = from; i < to; ++i) {
            const long double rz = z[i] - lz.at(t[i]);
            szz += rz * rz;
            if (!withSeason)
                continue;
            const long double rs = v.sine[i] - ls.at(t[i]), rc = v.cosine[i] - lc.at(t[i]);
            sss += rs * rs, scc += rc * rc, ssc += rs * rc, ssz += rs * rz, scz += rc * rz;
        }
    }
    Joint j;
    j.rss = static_cast<double>(szz);
    const long double det = sss * scc - ssc * ssc;
    if (!withSeason || !(det > 1e-9L * sss * scc))
        return j;
    j.a = static_cast<double>((scc * ssz - ssc * scz) / det);
    j.b = static_cast<double>((sss * scz - ssc * ssz) / det);
    j.rss = static_cast<double>(std::max(0.0L, szz - j.a * ssz - j.b * scz));
    return j;
}

// The residuals of the values less the season from each segment's own fit.
std::vector<double> residuals(const std::vector<double> &t, const std::vector<double> &zs, const Partition &p,
                              Model model)
{
    const std::size_t n = zs.size();
    std::vector<double> r(n);
    for (std::size_t k = 0; k < p.size(); ++k) {
        const std::size_t from = p[k], to = k + 1 < p.size() ? p[k + 1] : n;
        const Line line = detail::fitLine(t, zs, from, to, modelOf(p, k, n, model));
        for (std::size_t i = from; i < to; ++i)
            r[i] = zs[i] - line.at(t[i]);
    }
    return r;
}

// What the search for segments found, in scaled units.
struct Found {
    Partition partition;
    double a = 0, b = 0;
    bool season = false;
    double sigma = 0;  // the noise the penalty assumed
    double factor = 1; // the residuals' long-run variance over their variance
    bool exact = true;
};

// The best partition for a given noise, with and without a yearly term; the
// term is kept when it lowers the penalised cost by more than its own
// penalty. With the term, the partition and the term are fitted in turn
// until the partition no longer changes: each turn lowers the cost.
Found fitModel(const Values &v, double sigma, const Options &options)
{
    const std::vector<double> &t = v.t, &z = v.z;
    const std::size_t n = z.size();
    const PartitionRules rules{kMinSegmentPairs, kShortEndPairs};
    const double penalty = segmentPenalty(n, sigma, options.model, options.sensitivity);
    Found found;
    found.sigma = sigma;
    const PartitionSearch plain = prunedPartition(t, z, options.model, penalty, rules);
    found.partition = plain.partition;
    found.exact = plain.exact;
    if (n < 3 * kMinSegmentPairs || t.back() - t.front() < kSeasonMinDays)
        return found;
    const double plainRss = fitJointly(v, plain.partition, options.model, false).rss;
    const double plainCost = plainRss + penalty * static_cast<double>(plain.partition.size() - 1);
    // The yearly term brings two parameters, as a step of constant segments does.
    const double seasonPenalty = segmentPenalty(n, sigma, Model::StepsOnly, options.sensitivity);
    // Not worth the search when a yearly term lowers the cost little, both
    // over one segment and over the segments found without it.
    Joint joint = fitJointly(v, Partition{0}, options.model, true);
    const double gainAlone = fitJointly(v, Partition{0}, options.model, false).rss - joint.rss;
    const Joint withPlain = fitJointly(v, plain.partition, options.model, true);
    const double gainWithPlain = plainRss - withPlain.rss;
    if (std::max(gainAlone, gainWithPlain) < kSeasonWorthLooking * seasonPenalty)
        return found;
    if (gainWithPlain > gainAlone)
        joint = withPlain;
    Partition partition;
    bool exact = true;
    for (int round = 0; round < kSeasonRounds; ++round) {
        const PartitionSearch next = prunedPartition(t, v.withoutSeason(joint.a, joint.b), options.model, penalty, rules);
        exact = exact && next.exact;
        joint = fitJointly(v, next.partition, options.model, true);
        if (next.partition == partition)
            break;
        partition = next.partition;
    }
    const double seasonCost = joint.rss + penalty * static_cast<double>(partition.size() - 1) + seasonPenalty;
    if (seasonCost < plainCost) {
        found.partition = partition;
        found.a = joint.a;
        found.b = joint.b;
        found.season = true;
        found.exact = exact;
    }
    return found;
}

// The noise first from successive differences (robust, and as the squared
// cost sees it: their rms, the jumps beyond 6 robust deviations left out),
// then from the residuals of the fitted model, which also hold slow
// components the successive differences pass over; the model is fitted again
// while that estimate is larger by more than kNoiseGrowth. The residuals'
// lag-one correlation within segments widens the standard errors.
Found search(const Values &v, double floor, const Options &options)
{
    const std::vector<double> &t = v.t, &z = v.z;
    double largest = 0;
    for (double value : z)
        largest = std::max(largest, std::abs(value));
    const double robust = noiseSigma(z, floor);
    double sigma = std::max({robust, successiveRms(z, 6 * std::sqrt(2.0) * robust), floor,
                             kRelativeResolution * largest});
    Found found;
    for (int round = 0; round < kNoiseRounds; ++round) {
        found = fitModel(v, sigma, options);
        const std::vector<double> r =
            residuals(t, v.withoutSeason(found.a, found.b), found.partition, options.model);
        std::vector<double> scratch = r;
        const double centre = medianOf(scratch);
        const double fromResiduals = kMadToSigma * madAbout(r, centre, scratch);
        // Lag-one correlation within segments.
        long double lag = 0, square = 0;
        std::size_t segment = 0;
        for (std::size_t i = 0; i < r.size(); ++i) {
            while (segment + 1 < found.partition.size() && found.partition[segment + 1] <= i)
                ++segment;
            square += static_cast<long double>(r[i]) * r[i];
            if (i + 1 < r.size() && (segment + 1 >= found.partition.size() || i + 1 < found.partition[segment + 1]))
                lag += static_cast<long double>(r[i]) * r[i + 1];
        }
        const double rho = square > 0 ? std::clamp(static_cast<double>(lag / square), 0.0, kMaxCorrelation) : 0;
        found.factor = (1 + rho) / (1 - rho);
        if (!(fromResiduals > kNoiseGrowth * sigma))
            break;
        sigma = fromResiduals;
    }
    return found;
}

// The places a boundary between values [from, to) may take at a cost within
// kNearOptimal penalties of the cheapest, the boundary kept at `at` when
// the stretch cannot hold two segments.
struct Reach {
    std::size_t cheapest, lo, hi;
};

Reach reachOf(const std::vector<double> &t, const std::vector<double> &zs, Model model, std::size_t from,
              std::size_t at, std::size_t to, double penalty)
{
    const std::vector<double> costs = detail::boundaryCosts(t, zs, model, from, to, kMinSegmentPairs);
    if (costs.empty())
        return {at, at, at};
    const auto cheapest = std::min_element(costs.begin(), costs.end());
    Reach r;
    r.cheapest = r.lo = r.hi = from + kMinSegmentPairs + static_cast<std::size_t>(cheapest - costs.begin());
    for (std::size_t c = 0; c < costs.size(); ++c) {
        if (costs[c] - *cheapest <= kNearOptimal * penalty) {
            r.lo = std::min(r.lo, from + kMinSegmentPairs + c);
            r.hi = std::max(r.hi, from + kMinSegmentPairs + c);
        }
    }
    return r;
}

// A boundary's kind once its significance is known.
enum class Kind { Step, DriftChange };

// The partition's boundaries judged: a jump of about kSignificance standard
// errors makes a step, else a significant change of slope a drift change,
// else the two segments are one. Short ends stand apart when their jump is
// significant. The season is fitted again after every merge.
struct Judged {
    std::size_t head = 0;          // values before the first full segment
    std::size_t tail = 0;          // where the short last segment starts (n: none)
    std::vector<std::size_t> bounds; // starts of the full segments, bounds[0] == head
    std::vector<Kind> kinds;       // kinds[i] for bounds[i + 1]
    double a = 0, b = 0;
};

Judged judge(const Values &v, const Found &found, double roundingFloor, double smallestStep, const Options &options)
{
    const std::vector<double> &t = v.t, &z = v.z;
    const std::size_t n = z.size();
    const Partition &p = found.partition;
    Judged j;
    j.a = found.a, j.b = found.b;
    std::size_t first = 0, last = p.size();
    j.head = 0;
    j.tail = n;
    if (p.size() > 1 && shortEnd(p, 0, n))
        j.head = p[1], first = 1;
    if (p.size() > 1 && shortEnd(p, p.size() - 1, n) && p.size() - 1 >= first + 1)
        j.tail = p.back(), last = p.size() - 1;
    j.bounds.assign(p.begin() + static_cast<std::ptrdiff_t>(first), p.begin() + static_cast<std::ptrdiff_t>(last));
    if (j.bounds.empty())
        j.bounds.push_back(0), j.head = 0;

    const double sigma = found.sigma * std::sqrt(found.factor);
    for (int round = 0; round < 64; ++round) {
        const double limit =
            significance(options, static_cast<double>(n),
                         static_cast<double>(j.bounds.size() * (options.model == Model::StepsAndDrift ? 2 : 1)));
        const std::vector<double> zs = v.withoutSeason(j.a, j.b);
        std::vector<Line> lines;
        for (std::size_t k = 0; k < j.bounds.size(); ++k) {
            const std::size_t to = k + 1 < j.bounds.size() ? j.bounds[k + 1] : j.tail;
            lines.push_back(detail::fitLine(t, zs, j.bounds[k], to, options.model));
        }
        std::vector<bool> keep(j.bounds.size(), true);
        j.kinds.assign(j.bounds.size() > 1 ? j.bounds.size() - 1 : 0, Kind::Step);
        bool merged = false;
        for (std::size_t k = 1; k < j.bounds.size(); ++k) {
            const Line &before = lines[k - 1], &after = lines[k];
            const double at = (t[j.bounds[k] - 1] + t[j.bounds[k]]) / 2;
            const double jump = after.at(at) - before.at(at);
            const double error = sigma * std::sqrt(before.variance(at) + after.variance(at));
            const bool few = j.bounds[k] - j.bounds[k - 1] < kFewPairs ||
                             (k + 1 < j.bounds.size() ? j.bounds[k + 1] : j.tail) - j.bounds[k] < kFewPairs;
            bool step = std::abs(jump) >= limit * error && std::abs(jump) >= smallestStep &&
                        (!few || std::abs(jump) > roundingFloor);
            // The drift can change only between two segments long enough to drift.
            const std::size_t to = k + 1 < j.bounds.size() ? j.bounds[k + 1] : j.tail;
            const bool longEnough = options.model == Model::StepsAndDrift &&
                               t[j.bounds[k] - 1] - t[j.bounds[k - 1]] >= kDriftMinDays &&
                               t[to - 1] - t[j.bounds[k]] >= kDriftMinDays;
            if (step && longEnough) {
                // A line that only bends somewhere near must fit clearly worse:
                // else the place of the boundary made the jump, and the drift changed.
                const detail::TwoLines two = detail::twoLines(t, zs, j.bounds[k - 1], j.bounds[k], to, kMinSegmentPairs);
                step = two.bent - two.separate >= limit * limit * sigma * sigma;
            }

            if (step)
                continue;
            double slopeError = 0;
            if (longEnough && before.stt > 0 && after.stt > 0)
                slopeError = sigma * std::sqrt(1 / before.stt + 1 / after.stt);
            // A drift change joins at least one segment that drifts.
            const auto drifts = [&](std::size_t s) {
                const std::size_t from = j.bounds[s], end = s + 1 < j.bounds.size() ? j.bounds[s + 1] : j.tail;
                const std::span<const double> times(t.data() + from, end - from), values(zs.data() + from, end - from);
                return drifting(lines[s], times.back() - times.front(),
                                detail::lineBeatsStep(times, values, lines[s], limit * limit * sigma * sigma),
                                found.sigma, sigma, limit, options.model);
            };
            if (slopeError > 0 && std::abs(after.slope - before.slope) >= limit * slopeError &&
                (drifts(k - 1) || drifts(k))) {
                j.kinds[k - 1] = Kind::DriftChange;
                continue;
            }
            keep[k] = false;
            merged = true;
        }
        // A short end stands apart only when its mean is significantly off the segment next to it.
        const auto apart = [&](std::size_t from, std::size_t to, const Line &next) {
            double mean = 0, date = 0;
            for (std::size_t i = from; i < to; ++i)
                mean += zs[i], date += t[i];
            mean /= static_cast<double>(to - from), date /= static_cast<double>(to - from);
            const double error = sigma * std::sqrt(1.0 / static_cast<double>(to - from) + next.variance(date));
            return std::abs(mean - next.at(date)) >= limit * error && std::abs(mean - next.at(date)) > roundingFloor;
        };
        if (j.head > 0 && !apart(0, j.head, lines.front())) {
            j.head = 0, j.bounds[0] = 0;
            merged = true;
        }
        if (j.tail < n && !apart(j.tail, n, lines.back())) {
            j.tail = n;
            merged = true;
        }
        if (!merged)
            break;
        std::vector<std::size_t> bounds;
        for (std::size_t k = 0; k < j.bounds.size(); ++k) {
            if (keep[k])
                bounds.push_back(j.bounds[k]);
        }
        j.bounds = bounds;
        Partition all;
        if (j.head > 0)
            all.push_back(0);
        all.insert(all.end(), j.bounds.begin(), j.bounds.end());
        if (j.tail < n)
            all.push_back(j.tail);
        if (found.season) {
            const Joint joint = fitJointly(v, all, options.model, true);
            j.a = joint.a, j.b = joint.b;
        }
    }
    return j;
}

} // namespace

double Season::at(double date) const
{
    return kept ? amplitude * std::sin(detail::kYear * date + phase) : 0.0;
}

double Season::peakDayOfYear() const
{
    // The largest value where kYear * date + phase = pi / 2; 1 January 2000 is day 36526.
    const double peak = (std::numbers::pi / 2 - phase) / detail::kYear;
    double day = std::fmod(peak - 36526.0, kDaysPerYear);
    if (day < 0)
        day += kDaysPerYear;
    return day;
}

std::optional<std::size_t> Analysis::segmentAt(double date) const
{
    if (segments.empty() || std::isnan(date))
        return std::nullopt;
    // The first segment ending at or after the date.
    const auto it = std::lower_bound(segments.begin(), segments.end(), date,
                                     [](const Segment &s, double d) { return s.lastDate < d; });
    if (it == segments.end())
        return segments.size() - 1;
    const std::size_t k = static_cast<std::size_t>(it - segments.begin());
    if (date >= it->firstDate || k == 0)
        return k;
    // Between two segments: the nearer one.
    return date - segments[k - 1].lastDate <= it->firstDate - date ? k - 1 : k;
}

std::optional<double> Analysis::fitAt(double date) const
{
    const std::optional<std::size_t> s = segmentAt(date);
    if (!s)
        return std::nullopt;
    return segments[*s].levelAt(date) + season.at(date);
}

Analysis analysePairs(std::vector<Pair> pairs, const Options &options)
{
    Analysis result;
    result.options = options;
    const auto overflow = [](const Pair &p) { return !std::isfinite(p.date) || !std::isfinite(p.difference); };
    const std::size_t before = pairs.size();
    pairs.erase(std::remove_if(pairs.begin(), pairs.end(), overflow), pairs.end());
    result.outOfRange = before - pairs.size();
    if (pairs.empty()) {
        result.reason = result.outOfRange ? NoAnalysisReason::OutOfRange : NoAnalysisReason::NoPairs;
        return result;
    }
    std::stable_sort(pairs.begin(), pairs.end(), [](const Pair &a, const Pair &b) { return a.date < b.date; });
    for (Pair &p : pairs) {
        p.outlier = false;
        p.segment = -1;
    }
    result.pairs = std::move(pairs);
    std::vector<Pair> &all = result.pairs;
    const std::size_t count = all.size();

    // Outliers, on the differences scaled by a power of two so that nothing overflows.
    std::vector<double> u(count);
    for (std::size_t k = 0; k < count; ++k)
        u[k] = all[k].difference;
    const int exponent = detail::exponentOf(u);
    for (double &v : u)
        v = std::ldexp(v, -exponent);
    const double floorU = std::ldexp(kNoiseFloorMm, -exponent);
    const double robust = noiseSigma(u, floorU);
    const double outlierFloor = std::ldexp(kOutlierFloorMm, -exponent);
    std::vector<bool> outlier = hampelOutliers(u, kHampelHalfWindow, kHampelSigmas, robust, outlierFloor);
    keepEndRuns(u, outlier, std::max(kHampelSigmas * robust, outlierFloor));
    if (std::find(outlier.begin(), outlier.end(), false) != outlier.end()) {
        for (std::size_t k = 0; k < count; ++k)
            all[k].outlier = outlier[k];
    } // else nothing stands out from anything: take every pair

    // The segments, in scaled units.
    const Scaled scaled = detail::scaleKept(all);
    const double floorZ = scaled.sizeFromMm(kNoiseFloorMm);
    const std::vector<double> tamed = winsorized(
        scaled.z, std::max(kWinsorSigmas * noiseSigma(scaled.z, floorZ), scaled.sizeFromMm(kOutlierFloorMm)));
    const Values values(scaled.t, tamed);
    const Found found = search(values, floorZ, options);
    const Judged judged =
        judge(values, found, scaled.sizeFromMm(kOutlierFloorMm), scaled.sizeFromMm(kSmallestStepMm), options);
    result.exact = found.exact;
    result.sigma = scaled.sizeToMm(found.sigma);
    if (found.season) {
        result.season.kept = true;
        result.season.amplitude = scaled.sizeToMm(std::hypot(judged.a, judged.b));
        result.season.phase = std::atan2(judged.b, judged.a);
    }
    const std::vector<double> zs = values.withoutSeason(judged.a, judged.b);
    const std::size_t n = scaled.z.size();
    const std::vector<std::size_t> &kept = scaled.kept;

    // The places each step's boundary may take: the boundary goes to the
    // cheapest, the step's interval spans them all.
    std::vector<std::size_t> bounds = judged.bounds;
    std::vector<Reach> reach(bounds.size());
    const double penalty = segmentPenalty(n, found.sigma, options.model, options.sensitivity);
    for (std::size_t k = 1; k < bounds.size(); ++k) {
        const std::size_t to = k + 1 < bounds.size() ? bounds[k + 1] : judged.tail;
        reach[k] = judged.kinds[k - 1] == Kind::Step
                       ? reachOf(scaled.t, zs, options.model, bounds[k - 1], bounds[k], to, penalty)
                       : Reach{bounds[k], bounds[k], bounds[k]};
        bounds[k] = reach[k].cheapest;
    }

    // Pairs before the first full segment are left out like outliers.
    for (std::size_t i = 0; i < judged.head; ++i)
        all[kept[i]].outlier = true;
    if (judged.tail < n) {
        PossibleStep &ps = result.possibleStep;
        ps.present = true;
        ps.firstPair = kept[judged.tail];
        ps.readings = n - judged.tail;
        ps.intervalFrom = scaled.t[judged.tail - 1];
        ps.intervalTo = scaled.t[judged.tail];
        ps.from = ps.intervalFrom, ps.to = ps.intervalTo;
        ps.when = (ps.from + ps.to) / 2;
        const Line last = detail::fitLine(scaled.t, zs, bounds.back(), judged.tail, options.model);
        double mean = 0, date = 0;
        for (std::size_t i = judged.tail; i < n; ++i)
            mean += zs[i], date += scaled.t[i];
        mean /= static_cast<double>(ps.readings), date /= static_cast<double>(ps.readings);
        ps.size = scaled.sizeToMm(mean - last.at(date));
    }

    // Segments cover every pair: an outlier between two segments joins the earlier one.
    for (std::size_t s = 0; s < bounds.size(); ++s) {
        Segment segment;
        segment.firstPair = s == 0 ? 0 : kept[bounds[s]];
        segment.lastPair = s + 1 < bounds.size() ? kept[bounds[s + 1]] - 1 : count - 1;
        segment.firstDate = all[segment.firstPair].date;
        segment.lastDate = all[segment.lastPair].date;
        segment.pairs = segment.lastPair - segment.firstPair + 1;
        for (std::size_t k = segment.firstPair; k <= segment.lastPair; ++k) {
            all[k].segment = static_cast<int>(s);
            segment.outliers += all[k].outlier;
        }
        result.segments.push_back(segment);
    }
    result.outliers = static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [](const Pair &p) { return p.outlier; }));
    const Scaled fitted = detail::scaleKept(all);
    const double sigma = fitted.sizeFromMm(result.sigma);
    const double slopeSigma = sigma * std::sqrt(found.factor);
    const double limit =
        significance(options, static_cast<double>(fitted.z.size()),
                     static_cast<double>(result.segments.size() * (options.model == Model::StepsAndDrift ? 2 : 1)));
    for (std::size_t s = 0; s < result.segments.size(); ++s) {
        const detail::Fitted fit = detail::fitSegment(result, fitted, s, limit * limit * slopeSigma * slopeSigma);
        result.segments[s].drifts = drifting(fit.line, fit.span, fit.beatsStep, sigma, slopeSigma, limit, options.model);
    }

    for (std::size_t k = 1; k < bounds.size(); ++k) {
        if (judged.kinds[k - 1] == Kind::DriftChange) {
            result.driftChanges.push_back({k, result.segments[k].firstDate, result.segments[k].driftPerYear,
                                           result.segments[k - 1].driftPerYear});
            continue;
        }
        Step step;
        step.segment = k;
        step.earliestPair = kept[reach[k].lo];
        step.latestPair = kept[reach[k].hi];
        step.intervalFrom = scaled.t[reach[k].lo - 1];
        step.intervalTo = scaled.t[reach[k].hi];
        step.from = step.intervalFrom;
        step.to = step.intervalTo;
        step.when = detail::boundaryMiddle(result, k);
        step.size = detail::stepSize(result, k, step.when);
        result.steps.push_back(step);
    }
    return result;
}

Analysis analyse(std::span<const Point> manual, std::span<const Point> automatic, double automaticShiftMm,
                 const Options &options)
{
    Analysis result;
    result.options = options;
    const auto finite = [](const Point &p) { return std::isfinite(p.date) && std::isfinite(p.value); };
    if (std::none_of(manual.begin(), manual.end(), finite)) {
        result.reason = NoAnalysisReason::NoManualReadings;
        return result;
    }
    if (std::none_of(automatic.begin(), automatic.end(), finite)) {
        result.reason = NoAnalysisReason::NoAutomaticReadings;
        return result;
    }
    result = analysePairs(pairReadings(manual, automatic, automaticShiftMm), options);
    dateSteps(result, automatic);
    return result;
}

} // namespace analysis

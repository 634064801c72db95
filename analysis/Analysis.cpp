#include "Analysis.h"
#include "Fit.h"
#include "Median.h"
#include "Wander.h"
#include "ShortRange.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <limits>

namespace analysis {

using detail::Line;
using detail::Scaled;
using detail::kFewPairs;
using detail::kSmallestStepMm;
using detail::sensitivityFactor;
using detail::significance;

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

// A drifting segment is at least a year long and its line moves by more
// than this many sigma over it.
constexpr double kDriftMinDays = kDaysPerYear;
constexpr double kDriftSigmas = 2.0;

// The period of the season is known, so the yearly term is looked for over
// any range from a third of a year (shorter, it is a bend of a line); the
// half-year term from a year.
constexpr double kSeasonMinDays = kDaysPerYear / 3;
constexpr double kHarmonicMinDays = kDaysPerYear;
// The year's amplitude may change (two more terms) over three years or more:
// over fewer, its change at the ends is told from a step no better than a
// season is on a short range.
constexpr double kGrowingMinDays = 3 * kDaysPerYear;
// Below this range a season and a step are hard to tell apart (see fitModel
// and stepBeatsSeason).
constexpr double kSeasonLongDays = 2 * kDaysPerYear;
// Each step on such a range is weighed against the season fitted without it
// (two fits of every pair) while there are at most this many segments.
constexpr std::size_t kSeasonCheckedSegments = 32;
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

// Residuals whose lag-one correlation is this many of its standard errors
// (1 / sqrt(n)) wander: their segments are not searched again with slopes
// that pay for themselves (see slopesMayPay).
constexpr double kCorrelatedSigmas = 2;

// The lag-one correlation of the residuals taken into account, at most.
constexpr double kMaxCorrelation = 0.8;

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
        std::vector<std::size_t> away[2];
        for (std::size_t k = 0; k < kShortEndPairs; ++k) {
            const std::size_t i = index(k);
            const double d = u[i] - reference;
            if (std::isfinite(d) && std::abs(d) > limit)
                away[d > 0 ? 1 : 0].push_back(i);
        }
        const std::vector<std::size_t> &run = away[away[1].size() > away[0].size() ? 1 : 0];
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
// (A cut at 2.5 robust deviations, corrected for the normal tails it leaves
// out, was tried for heavy tails: no gain there, and on a quiet sensor read
// to 0.1 mm it made the penalty too small and false steps with it.)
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

// The seasonal terms: sin and cos of the year, then of the half-year, then
// of the year times the years from the middle of the range (an amplitude
// that changes slowly).
constexpr int kSeasonTerms = 6;
using Terms = std::array<double, kSeasonTerms>;

// A set of seasonal terms, each bit a pair of columns: the year's, the
// half-year's, the year's change.
constexpr int kYearTerms = 1, kHalfYearTerms = 2, kGrowingTerms = 4;

// The columns of a set of terms, in order; their count.
int columnsOf(int terms, int (&column)[kSeasonTerms])
{
    int count = 0;
    for (int pair = 0; pair < kSeasonTerms / 2; ++pair) {
        if (terms & (1 << pair))
            column[count++] = 2 * pair, column[count++] = 2 * pair + 1;
    }
    return count;
}

int columnsOf(int terms)
{
    int column[kSeasonTerms];
    return columnsOf(terms, column);
}

// The pairs the fits use: their dates, scaled differences and seasonal terms.
struct Values {
    const std::vector<double> &t, &z;
    std::array<std::vector<double>, kSeasonTerms> column;
    double prior = 0;  // the season's prior size (detail::kSeasonPriorMm) in the values' units
    double centre = 0; // the middle of the range, the date the season's change is taken from
    Values(const std::vector<double> &dates, const std::vector<double> &values, double seasonPrior = 0)
        : t(dates), z(values), prior(seasonPrior), centre(dates.empty() ? 0 : (dates.front() + dates.back()) / 2)
    {
        for (double date : t) {
            for (int h = 0; h < 2; ++h) {
                column[2 * h].push_back(std::sin((h + 1) * detail::kYear * date));
                column[2 * h + 1].push_back(std::cos((h + 1) * detail::kYear * date));
            }
            const double years = (date - centre) / kDaysPerYear;
            column[4].push_back(years * column[0].back());
            column[5].push_back(years * column[1].back());
        }
    }
    // The values less a season sum c[k] column[k].
    std::vector<double> withoutSeason(const Terms &c) const
    {
        std::vector<double> out(z);
        for (int k = 0; k < kSeasonTerms; ++k) {
            if (c[k] != 0)
                for (std::size_t i = 0; i < z.size(); ++i)
                    out[i] -= c[k] * column[k][i];
        }
        return out;
    }
};

// The segments of a partition and `terms` seasonal terms shared by them,
// fitted together by least squares: each segment's own fit taken out of the
// values and of the terms' columns, the season from what is left.
struct Joint {
    Terms c{}; // season = sum c[k] column[k] (scaled units)
    double rss = 0;
};

// The normal equations of the seasonal terms on what each segment's own fit
// leaves of the values and of the terms' columns, and that residual's sum of squares.
struct Normal {
    long double szz = 0, a[kSeasonTerms][kSeasonTerms] = {}, rhs[kSeasonTerms] = {};
};

Normal normalEquations(const Values &v, const Partition &p, Model model, int terms, double ridge)
{
    const std::vector<double> &t = v.t, &z = v.z;
    const std::size_t n = z.size();
    int column[kSeasonTerms];
    const int m = columnsOf(terms, column);
    Normal e;
    for (std::size_t k = 0; k < p.size(); ++k) {
        const std::size_t from = p[k], to = k + 1 < p.size() ? p[k + 1] : n;
        const Model segmentModel = modelOf(p, k, n, model);
        const Line lz = detail::fitLine(t, z, from, to, segmentModel);
        Line lines[kSeasonTerms];
        for (int q = 0; q < m; ++q)
            lines[q] = detail::fitLine(t, v.column[column[q]], from, to, segmentModel);
        for (std::size_t i = from; i < to; ++i) {
            const long double rz = z[i] - lz.at(t[i]);
            e.szz += rz * rz;
            long double r[kSeasonTerms];
            for (int q = 0; q < m; ++q)
                r[q] = v.column[column[q]][i] - lines[q].at(t[i]);
            for (int q = 0; q < m; ++q) {
                e.rhs[q] += r[q] * rz;
                for (int w = 0; w <= q; ++w)
                    e.a[q][w] += r[q] * r[w];
            }
        }
    }
    for (int q = 0; q < m; ++q)
        e.a[q][q] += ridge;
    return e;
}

// `ridge`: the season's prior (seasonRidge) added to the normal equations'
// diagonal, so that `rss` is the sum of squares plus ridge x |c|^2.
Joint fitJointly(const Values &v, const Partition &p, Model model, int terms, double ridge = 0)
{
    const Normal e = normalEquations(v, p, model, terms, ridge);
    int column[kSeasonTerms];
    const int m = columnsOf(terms, column);
    Joint j;
    j.rss = static_cast<double>(e.szz);
    // The normal equations by Cholesky; a term the segments' own fits leave
    // (almost) nothing of cannot be told apart and makes no season.
    long double l[kSeasonTerms][kSeasonTerms] = {};
    for (int q = 0; q < m; ++q) {
        for (int w = 0; w <= q; ++w) {
            long double sum = e.a[q][w];
            for (int k = 0; k < w; ++k)
                sum -= l[q][k] * l[w][k];
            if (q == w) {
                if (!(sum > 1e-9L * e.a[q][q]))
                    return j;
                l[q][q] = std::sqrt(sum);
            } else {
                l[q][w] = sum / l[w][w];
            }
        }
    }
    long double y[kSeasonTerms] = {}, x[kSeasonTerms] = {}, explained = 0;
    for (int q = 0; q < m; ++q) {
        long double sum = e.rhs[q];
        for (int k = 0; k < q; ++k)
            sum -= l[q][k] * y[k];
        y[q] = sum / l[q][q];
        explained += y[q] * y[q];
    }
    for (int q = m - 1; q >= 0; --q) {
        long double sum = y[q];
        for (int k = q + 1; k < m; ++k)
            sum -= l[k][q] * x[k];
        x[q] = sum / l[q][q];
    }
    for (int q = 0; q < m; ++q)
        j.c[column[q]] = static_cast<double>(x[q]);
    j.rss = static_cast<double>(std::max(0.0L, e.szz - explained));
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
// The work of one analysis' searches together, in segment costs evaluated:
// the noise rounds and the season's turns stop once it exceeds
// kAnalysisBudget per pair (the best found so far stands), so that data
// where every search is costly (a wandering difference) stays bounded.
constexpr std::size_t kAnalysisBudget = 800;
struct Work {
    std::size_t evaluations = 0, allowed = 0;
    bool spent() const { return evaluations > allowed; }
    PartitionSearch partition(std::span<const double> t, std::span<const double> y, double penalty,
                              const PartitionRules &rules, const Options &options,
                              std::span<const std::size_t> hint = {})
    {
        PartitionSearch out =
            prunedPartition(t, y, options.model, penalty, rules, kPartitionBudget, options.stop, hint);
        evaluations += out.evaluations;
        return out;
    }
};

struct Found {
    Partition partition;
    Terms c{};
    int terms = 0;     // seasonal terms kept: 0, 2 (the year) or 4 (the half-year too)
    double sigma = 0;  // the noise the penalty assumed
    double factor = 1; // the residuals' long-run variance over their variance
    bool exact = true;
    // What a segment's slope cost the search: 0 when every segment that may
    // have a slope has one (its price in the step's penalty), else each is a
    // line only where its slope pays this (see Penalties).
    double slopeCost = 0;
    std::size_t evaluations = 0; // segment costs the search evaluated
    double penalty = 0;    // per segment, as the partition was searched with
    double wanderRate = 0; // the variance a wander adds per day (0: none beyond the noise)
};

// The partition and `terms` seasonal terms fitted in turn from `joint`
// until the partition no longer changes: each turn lowers the cost.
struct Alternated {
    Partition partition;
    Joint joint;
    bool exact = true;
};

// A turn of the alternation pays while it lowers the penalised cost by at
// least a part of one penalty: on a wandering difference the partition
// would keep changing by a boundary or two, each turn a full search, for a
// gain no choice of segments could tell. `cost` is updated to this turn's.
constexpr double kTurnGain = 0.5;
bool turnPays(double &cost, const Joint &joint, const Partition &partition, double penalty)
{
    const double now = joint.rss + penalty * static_cast<double>(partition.size() - 1);
    const bool pays = !(now > cost - kTurnGain * penalty);
    cost = now;
    return pays;
}

// Has the season refitted on the partition just found (`now`) moved so
// little from the one that partition was searched with that no other
// partition could beat it by kTurnGain penalties? Moving the values by d
// changes any partition's sum of squares S by at most 2 sqrt(S) |d| + |d|^2,
// so two partitions' costs move apart by at most twice that (taking the
// other's S as about this one's).
bool seasonSettled(const Values &v, const Terms &searchedWith, const Joint &now, double penalty)
{
    long double moved = 0;
    for (std::size_t i = 0; i < v.z.size(); ++i) {
        long double d = 0;
        for (int k = 0; k < kSeasonTerms; ++k)
            d += static_cast<long double>(now.c[k] - searchedWith[k]) * v.column[k][i];
        moved += d * d;
    }
    const double d = std::sqrt(static_cast<double>(moved));
    return 2 * (2 * std::sqrt(std::max(now.rss, 0.0)) * d + d * d) < kTurnGain * penalty;
}

// `fittedOn`: the partition `joint` was fitted over; a first turn that finds
// it again ends the turns at once (the next would find it once more).
Alternated alternate(const Values &v, Joint joint, int terms, double penalty, double ridge,
                     const PartitionRules &rules, const Options &options, Work &work, const Partition &fittedOn)
{
    Alternated out;
    out.partition = fittedOn;
    double cost = std::numeric_limits<double>::infinity();
    for (int round = 0; round < kSeasonRounds; ++round) {
        const PartitionSearch next =
            work.partition(v.t, v.withoutSeason(joint.c), penalty, rules, options, out.partition);
        out.exact = out.exact && next.exact;
        const bool same = next.partition == out.partition;
        out.partition = next.partition;
        const Terms searchedWith = joint.c;
        joint = fitJointly(v, out.partition, options.model, terms, ridge);
        if (same || work.spent() || !turnPays(cost, joint, out.partition, penalty) ||
            seasonSettled(v, searchedWith, joint, penalty))
            break;
    }
    out.joint = joint;
    return out;
}

// The search's penalty per step and per slope. As the lines model has it,
// every segment that may have a slope has one, and a new segment pays for its
// place, level and slope (the slope's part 0). Where nothing drifts, each
// segment is a line only where its slope pays a penalty of its own on top
// (a mean elsewhere, no slope left to take in a small step), and a new
// segment pays what it did. (At the steps-only model's 2 parameters a step,
// plain series showed twice the false steps, heavy tails 2.5 times.)
struct Penalties {
    double step = 0, slope = 0;
};

Penalties penaltiesOf(std::size_t n, double sigma, const Options &options, bool slopesPay)
{
    const double lines = segmentPenalty(n, sigma, options.model, options.sensitivity);
    if (!slopesPay || options.model != Model::StepsAndDrift)
        return {lines, 0};
    return {lines, slopePenalty(n, sigma, options.model, options.sensitivity)};
}

// The cost of a partition and season found by the turns: its sum of squares
// and a penalty per segment beyond the first, or where slopes pay their own
// penalty, the partition's cost under those rules.
double alternatedCost(const Values &v, const Alternated &alt, double penalty, const PartitionRules &rules,
                      const Options &options)
{
    if (rules.slopePenalty > 0)
        return partitionCost(v.t, v.withoutSeason(alt.joint.c), options.model, penalty, alt.partition, rules);
    return alt.joint.rss + penalty * static_cast<double>(alt.partition.size() - 1);
}

// The partition and season `alt` with `terms` into `found` when its cost (a
// penalty per segment beyond the first and the terms' own) is below `bestCost`.
void keepIfCheaper(Found &found, double &bestCost, const Alternated &alt, int terms, double penalty,
                   double ownPenalty, const Values &v, const PartitionRules &rules, const Options &options)
{
    const double cost = alternatedCost(v, alt, penalty, rules, options) + ownPenalty;
    if (cost < bestCost) {
        bestCost = cost;
        found.partition = alt.partition;
        found.c = alt.joint.c;
        found.terms = terms;
        found.exact = alt.exact;
    }
}

// The season `found` kept with an amplitude that changes slowly (two more
// terms, costing two parameters), the turns started both from the partition
// found and from one segment (a season that changes leaves false steps in
// the partition of one that does not): kept when its cost is below
// `bestCost`. Looked for only where a season is kept, so that a range
// without one pays nothing for it.
void tryChangingSeason(const Values &v, Found &found, double &bestCost, double termsPenalty, double penalty,
                       double ridge, const PartitionRules &rules, const Options &options, Work &work)
{
    const int terms = found.terms | kGrowingTerms;
    const Partition from[2] = {found.partition, Partition{0}};
    for (const Partition &p : from) {
        if (work.spent())
            break;
        const Alternated alt =
            alternate(v, fitJointly(v, p, options.model, terms, ridge), terms, penalty, ridge, rules, options, work, p);
        keepIfCheaper(found, bestCost, alt, terms, penalty, termsPenalty * columnsOf(terms) / 2, v, rules, options);
    }
}

// The best partition for a given noise, without a season, with the yearly
// term and with the half-year term too: each pair of terms costs the penalty
// of two parameters, and the cheapest of the three is kept. The period is
// known, so the year is looked for on any range of kSeasonMinDays or more;
// the half-year from a year on.
Found fitModel(const Values &v, double sigma, const Options &options, Work &work, bool slopesPay,
               double leastPenalty = 0, const PartitionSearch *searched = nullptr)
{
    const std::vector<double> &t = v.t, &z = v.z;
    const std::size_t n = z.size();
    const Penalties paid = penaltiesOf(n, sigma, options, slopesPay);
    const PartitionRules rules{kMinSegmentPairs, kShortEndPairs, kSlopeMinDays, paid.slope};
    const double penalty = std::max(paid.step, leastPenalty);
    Found found;
    found.sigma = sigma;
    found.slopeCost = paid.slope;
    found.penalty = penalty;
    // `searched`: the same search made already.
    const PartitionSearch plain = searched ? *searched : work.partition(t, z, penalty, rules, options);
    found.partition = plain.partition;
    found.exact = plain.exact;
    const double span = n ? t.back() - t.front() : 0;
    if (n < 3 * kMinSegmentPairs || span < kSeasonMinDays)
        return found;
    const double plainRss = fitJointly(v, plain.partition, options.model, 0).rss;
    double bestCost = paid.slope > 0 ? partitionCost(t, z, options.model, penalty, plain.partition, rules)
                                     : plainRss + penalty * static_cast<double>(plain.partition.size() - 1);
    const double aloneRss = fitJointly(v, Partition{0}, options.model, 0).rss;
    // Two seasonal terms bring two parameters, as a step of constant segments does.
    const double termsPenalty = segmentPenalty(n, sigma, Model::StepsOnly, options.sensitivity);
    const double ridge = detail::seasonRidge(sigma, v.prior);
    for (const int terms : {kYearTerms, kYearTerms | kHalfYearTerms}) {
        if ((terms & kHalfYearTerms) && span < kHarmonicMinDays)
            continue;
        const double ownPenalty = termsPenalty * columnsOf(terms) / 2;
        // Not worth the search when the terms lower the cost little, both
        // over one segment and over the segments found without them.
        const Joint alone = fitJointly(v, Partition{0}, options.model, terms, ridge);
        const Joint withPlain = fitJointly(v, plain.partition, options.model, terms, ridge);
        const double gainAlone = aloneRss - alone.rss, gainWithPlain = plainRss - withPlain.rss;
        if (std::max(gainAlone, gainWithPlain) < kSeasonWorthLooking * ownPenalty || work.spent())
            continue;
        // The turns start from the season that lowers the cost more: over one
        // segment or over the segments found without it. On a short range a
        // step and a season each explain much of the other, and the turns
        // from one start may end at the wrong one: both starts are tried.
        const Joint *starts[2] = {gainWithPlain > gainAlone ? &withPlain : &alone, nullptr};
        if (span < kSeasonLongDays && plain.partition.size() > 1)
            starts[0] = &alone, starts[1] = &withPlain;
        for (const Joint *start : starts) {
            if (!start)
                break;
            keepIfCheaper(found, bestCost,
                          alternate(v, *start, terms, penalty, ridge, rules, options, work,
                                    start == &alone ? Partition{0} : plain.partition),
                          terms, penalty, ownPenalty, v, rules, options);
        }
    }
    if (found.terms != 0 && span >= kGrowingMinDays && !work.spent())
        tryChangingSeason(v, found, bestCost, termsPenalty, penalty, ridge, rules, options, work);
    return found;
}

// A season at least this large against the noise may leave, where its
// shape changes, a swing the fit misses: the wander's long changes are then
// taken over whole years only (see wanderOf).
constexpr double kSeasonAgainstNoise = 0.5;

// A wander acted on adds at least this part of the noise over a year: a
// smaller one makes no staircase (and on a quiet sensor read to 0.1 mm the
// rounding's own pattern comes near it).
constexpr double kWanderMinPerYear = 0.7;

bool matters(const Wander &wander, double sigma)
{
    return wander.significant && std::sqrt(wander.rate * kDaysPerYear) > kWanderMinPerYear * sigma;
}

// A wander is looked for over five years or more: over fewer, its segments
// are too short to tell it from a season or from a drift that changes
// between two of them.
constexpr double kWanderMinDays = 5 * kDaysPerYear;

bool seasonal(const Values &v, const Found &found)
{
    // The change of the amplitude counts as far as it goes at the range's ends.
    const double halfYears = v.t.empty() ? 0 : (v.t.back() - v.t.front()) / 2 / kDaysPerYear;
    const double swing = std::hypot(found.c[0], found.c[1]) + std::hypot(found.c[2], found.c[3]) +
                         std::hypot(found.c[4], found.c[5]) * halfYears;
    return swing > kSeasonAgainstNoise * found.sigma;
}

// A difference that wanders more than its noise explains (its changes over
// a year scatter more than those from pair to pair, within the segments of
// `partition`) is searched again with a penalty that keeps such a wander in
// one piece: a wander becomes a drift or nothing, not a staircase. Over less
// than kWanderMinDays none is looked for.
Found allowForWander(const Values &v, const Found &found, const Partition &partition, const Options &options,
                     Work &work, bool slopesPay)
{
    const std::size_t n = v.z.size();
    if (n < 3 * kMinSegmentPairs || v.t.back() - v.t.front() < kWanderMinDays)
        return found;
    const Wander wander = wanderOf(v.t, v.withoutSeason(found.c), partition, seasonal(v, found));
    if (!matters(wander, found.sigma))
        return found;
    const double penalty = wanderPenalty(n, v.t.back() - v.t.front(), wander.rate, options.model);
    Found out = penalty > found.penalty ? fitModel(v, found.sigma, options, work, slopesPay, penalty) : found;
    out.wanderRate = wander.rate;
    return out;
}

// On this many pairs or more the wander is looked for already in the
// segments found before any season: there the season's turns over a
// staircase of hundreds of segments would cost most of the analysis' time.
constexpr std::size_t kEarlyWanderPairs = 5000;

// The model for a difference that already wanders in its first segments
// (taken over whole years, or a few weeks, so that a season does not show),
// searched with the wander's penalty; a Found without wanderRate otherwise.
Found earlyWander(const Values &v, double sigma, const Options &options, Work &work, bool slopesPay,
                  std::optional<PartitionSearch> &plain)
{
    const std::size_t n = v.z.size();
    if (n < kEarlyWanderPairs || v.t.back() - v.t.front() < kWanderMinDays)
        return {};
    // As fitModel searches first, so that it may take this search as its own.
    const Penalties paid = penaltiesOf(n, sigma, options, slopesPay);
    const PartitionRules rules{kMinSegmentPairs, kShortEndPairs, kSlopeMinDays, paid.slope};
    plain = work.partition(v.t, v.z, paid.step, rules, options);
    const Wander wander = wanderOf(v.t, v.z, plain->partition, true);
    if (!matters(wander, sigma))
        return {};
    Found found = fitModel(v, sigma, options, work, slopesPay,
                           wanderPenalty(n, v.t.back() - v.t.front(), wander.rate, options.model));
    found.wanderRate = wander.rate;
    return found;
}

// The noise first from successive differences (robust, and as the squared
// cost sees it: their rms, the jumps beyond 6 robust deviations left out),
// then from the residuals of the fitted model, which also hold slow
// components the successive differences pass over; the model is fitted again
// while that estimate is larger by more than kNoiseGrowth. The residuals'
// lag-one correlation within segments widens the standard errors.
Found search(const Values &v, double floor, const Options &options, bool slopesPay = false)
{
    const std::vector<double> &t = v.t, &z = v.z;
    double largest = 0;
    for (double value : z)
        largest = std::max(largest, std::abs(value));
    const double robust = noiseSigma(z, floor);
    double sigma = std::max({robust, successiveRms(z, 6 * std::sqrt(2.0) * robust), floor,
                             kRelativeResolution * largest});
    Found found;
    Work work{0, kAnalysisBudget * std::max<std::size_t>(z.size(), 1)};
    for (int round = 0; round < kNoiseRounds && (round == 0 || !work.spent()); ++round) {
        std::optional<PartitionSearch> plain;
        found = round == 0 ? earlyWander(v, sigma, options, work, slopesPay, plain) : Found{};
        if (!(found.wanderRate > 0)) {
            found = fitModel(v, sigma, options, work, slopesPay, 0, plain ? &*plain : nullptr);
            found = allowForWander(v, found, found.partition, options, work, slopesPay);
        }
        const std::vector<double> r =
            residuals(t, v.withoutSeason(found.c), found.partition, options.model);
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
        if (found.wanderRate > 0)
            break; // the residuals' scatter is the wander's, not the noise's
        if (!(fromResiduals > kNoiseGrowth * sigma))
            break;
        sigma = fromResiduals;
    }
    found.evaluations = work.evaluations;
    return found;
}

// Does any segment the search found drift (by the rule a segment is called
// drifting by, its season taken off)? Where none does, the segments are
// searched again with each slope paying its own penalty.
bool anyDrift(const Values &v, const Found &found, const Options &options)
{
    const std::size_t n = v.z.size();
    const std::vector<double> zs = v.withoutSeason(found.c);
    const double slopeNoise = found.sigma * std::sqrt(found.factor);
    const double limit = significance(
        options, static_cast<double>(n),
        static_cast<double>(found.partition.size() * (options.model == Model::StepsAndDrift ? 2 : 1)));
    for (std::size_t k = 0; k < found.partition.size(); ++k) {
        const std::size_t from = found.partition[k], to = k + 1 < found.partition.size() ? found.partition[k + 1] : n;
        if (shortEnd(found.partition, k, n) || to - from < kMinSegmentPairs)
            continue;
        const Line line = detail::fitLine(v.t, zs, from, to, options.model);
        const std::span<const double> times(v.t.data() + from, to - from), values(zs.data() + from, to - from);
        const bool beatsStep = detail::lineBeatsStep(times, values, line, limit * limit * slopeNoise * slopeNoise);
        if (drifting(line, times.back() - times.front(), beatsStep, found.sigma, slopeNoise, limit, options.model))
            return true;
    }
    return false;
}

// Are the segments searched again with each slope paying its own penalty?
// Over two years or more (shorter, a season and a step each explain much of
// the other, and a line's slope takes in part of the season), where no
// segment drifts, the residuals are not correlated beyond chance (a
// wandering difference stays with lines, not a staircase of means) and the search did not already
// spend the analysis' budget.
bool slopesMayPay(const Values &v, const Found &found, const Options &options)
{
    const std::size_t n = v.z.size();
    if (options.model != Model::StepsAndDrift || n < 2 || v.t.back() - v.t.front() < kSeasonLongDays ||
        found.evaluations > kAnalysisBudget * n)
        return false;
    const double rho = (found.factor - 1) / (found.factor + 1);
    if (rho * std::sqrt(static_cast<double>(n)) >= kCorrelatedSigmas)
        return false;
    return !anyDrift(v, found, options);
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

// The fit of values [from, to) as a search with the slope's penalty
// `slopeCost` weighed it: the line where its slope pays (always, at 0), else the mean.
Line chosenFit(const std::vector<double> &t, const std::vector<double> &zs, std::size_t from, std::size_t to,
               Model model, double slopeCost)
{
    const bool sloped = slopeCost <= 0 || slopePays(t, zs, from, to, model, slopeCost);
    return detail::fitLine(t, zs, from, to, sloped ? model : Model::StepsOnly);
}

// A boundary's kind once its significance is known.
// A step beside a bend (see stepBesideBend) takes its place only near the
// boundary the search found: over the two whole segments, two lines apart
// fit best where the drift bends.
enum class Kind { Step, DriftChange, StepBesideBend };

// The partition's boundaries judged: a jump of about kSignificance standard
// errors makes a step, else a significant change of slope a drift change,
// else the two segments are one. Short ends stand apart when their jump is
// significant. The season is fitted again after every merge.
struct Judged {
    std::size_t head = 0;          // values before the first full segment
    std::size_t tail = 0;          // where the short last segment starts (n: none)
    std::vector<std::size_t> bounds; // starts of the full segments, bounds[0] == head
    std::vector<Kind> kinds;       // kinds[i] for bounds[i + 1]
    Terms c{};
    std::size_t likeSeason = 0;    // steps left out: the season fitted without them explains them as well
};

// One round of judging: the values less the season, the full segments'
// starts and lines, and the figures every boundary is judged by.
struct Round {
    const std::vector<double> &t;
    std::vector<double> zs;
    const std::vector<std::size_t> &bounds;
    std::size_t tail;
    std::vector<Line> lines;
    double sigma, noise, limit, roundingFloor, smallestStep;
    const Options &options;
    // Each segment's fit as the search weighed it: its line, or its mean
    // where its slope did not pay the search's slope penalty.
    std::vector<Line> chosen = {};
    double wanderRate = 0; // Found::wanderRate
    std::size_t end(std::size_t k) const { return k + 1 < bounds.size() ? bounds[k + 1] : tail; }
};

// Is the jump at boundary k of a round a step beside a bend of the drift
// elsewhere in the two segments (half a year away or more)? The line that
// bends there and jumps at the boundary must fit better than the one that
// only bends (twoLines' `bent`) by kBesideBendMargin times `margin`. Where a
// drift starts within a year or two of a step, the search may have placed one
// boundary at the step for both. A single `margin` let a jump take in the
// misfit of a bend near the boundary in mid-series drifts (false steps per 15
// years 0.030 to 0.053 with no step). Only where the residuals' lag-one
// correlation is within kBesideBendCorrelated standard errors of none: on a
// wandering difference (a random walk) a line bends and jumps anywhere
// (false steps per 15 years 3.98 to 4.48 without it, 4.02 with it).
constexpr double kBesideBendMargin = 2.0;
constexpr double kBesideBendCorrelated = 0.5;

bool stepBesideBend(const Round &r, std::size_t k, const detail::TwoLines &two, double margin)
{
    const double factor = r.noise > 0 ? (r.sigma / r.noise) * (r.sigma / r.noise) : 1;
    if ((factor - 1) / (factor + 1) * std::sqrt(static_cast<double>(r.zs.size())) >= kBesideBendCorrelated)
        return false;
    const double both =
        detail::bentWithStep(r.t, r.zs, r.bounds[k - 1], r.bounds[k], r.end(k), kMinSegmentPairs, kSlopeMinDays);
    return two.bent - both >= kBesideBendMargin * margin;
}

// The noise of a line's slope (times the root of its stt) widened for a
// wander of `rate` over `span` days: a wandering difference's line tilts by
// chance as much as the wander moves it.
double wanderingSlopeNoise(double slopeNoise, const Line &line, double span, double rate)
{
    return std::sqrt(slopeNoise * slopeNoise + line.stt * wanderSlopeVariance(rate, span));
}

// Boundary k of a round: a step, a drift change, or nothing (the two segments are one).
std::optional<Kind> judgeBoundary(const Round &r, std::size_t k)
{
    const std::vector<double> &t = r.t;
    // Where neither side's slope paid for itself, the jump is measured
    // between the two means, as with steps only, and no bending line made it.
    const bool flat = r.chosen[k - 1].stt == 0 && r.chosen[k].stt == 0;
    const Line &before = flat ? r.chosen[k - 1] : r.lines[k - 1], &after = flat ? r.chosen[k] : r.lines[k];
    const double at = (t[r.bounds[k] - 1] + t[r.bounds[k]]) / 2;
    const double jump = after.at(at) - before.at(at);
    const double error = r.sigma * std::sqrt(before.variance(at) + after.variance(at));
    const bool few = r.bounds[k] - r.bounds[k - 1] < kFewPairs || r.end(k) - r.bounds[k] < kFewPairs;
    bool step = std::abs(jump) >= r.limit * error && std::abs(jump) >= r.smallestStep &&
                (!few || std::abs(jump) > r.roundingFloor);
    // The drift can change only between two segments long enough to drift.
    const std::size_t to = r.end(k);
    const bool longEnough = r.options.model == Model::StepsAndDrift &&
                            t[r.bounds[k] - 1] - t[r.bounds[k - 1]] >= kDriftMinDays &&
                            t[to - 1] - t[r.bounds[k]] >= kDriftMinDays;
    const double margin = r.limit * r.limit * r.sigma * r.sigma;
    bool beside = false;
    if (step && longEnough && !flat) {
        // A line that only bends somewhere near must fit clearly worse:
        // else the place of the boundary made the jump, and the drift changed.
        const detail::TwoLines two = detail::twoLines(t, r.zs, r.bounds[k - 1], r.bounds[k], to, kMinSegmentPairs);
        const bool apart = two.bent - two.separate >= margin;
        beside = !apart && stepBesideBend(r, k, two, margin);
        step = apart || beside;
    }
    if (step)
        return beside ? Kind::StepBesideBend : Kind::Step;
    const Line &beforeLine = r.lines[k - 1], &afterLine = r.lines[k];
    double slopeError = 0;
    if (longEnough && beforeLine.stt > 0 && afterLine.stt > 0)
        slopeError = std::sqrt(r.sigma * r.sigma * (1 / beforeLine.stt + 1 / afterLine.stt) +
                               wanderSlopeVariance(r.wanderRate, t[r.bounds[k] - 1] - t[r.bounds[k - 1]]) +
                               wanderSlopeVariance(r.wanderRate, t[to - 1] - t[r.bounds[k]]));
    // A drift change joins at least one segment that drifts.
    const auto drifts = [&](std::size_t s) {
        const std::size_t from = r.bounds[s], end = r.end(s);
        const std::span<const double> times(t.data() + from, end - from), values(r.zs.data() + from, end - from);
        const double span = times.back() - times.front();
        return drifting(r.lines[s], span, detail::lineBeatsStep(times, values, r.lines[s], margin), r.noise,
                        wanderingSlopeNoise(r.sigma, r.lines[s], span, r.wanderRate), r.limit, r.options.model);
    };
    if (slopeError > 0 && std::abs(afterLine.slope - beforeLine.slope) >= r.limit * slopeError &&
        (drifts(k - 1) || drifts(k)))
        return Kind::DriftChange;
    return std::nullopt;
}

// A short end [from, to) stands apart only when its mean is significantly off the segment next to it.
bool standsApart(const Round &r, std::size_t from, std::size_t to, const Line &next)
{
    double mean = 0, date = 0;
    for (std::size_t i = from; i < to; ++i)
        mean += r.zs[i], date += r.t[i];
    mean /= static_cast<double>(to - from), date /= static_cast<double>(to - from);
    const double error = r.sigma * std::sqrt(1.0 / static_cast<double>(to - from) + next.variance(date));
    return std::abs(mean - next.at(date)) >= r.limit * error && std::abs(mean - next.at(date)) > r.roundingFloor;
}

// The partition's short ends and full segments, before any is judged.
Judged unjudged(const Partition &p, std::size_t n)
{
    Judged j;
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
    return j;
}

// The partition of a judgement: its short ends and full segments.
Partition partitionOf(const Judged &j, std::size_t n)
{
    Partition all;
    if (j.head > 0)
        all.push_back(0);
    all.insert(all.end(), j.bounds.begin(), j.bounds.end());
    if (j.tail < n)
        all.push_back(j.tail);
    return all;
}

// Is the range one where the yearly term is looked for but a step and a
// season are hard to tell apart (from kSeasonMinDays to kSeasonLongDays),
// with few enough segments for each step to be weighed against the season
// (kSeasonCheckedSegments)?
bool shortForSeason(const Values &v, const Judged &j)
{
    const double span = v.t.empty() ? 0 : v.t.back() - v.t.front();
    return v.t.size() >= 3 * kMinSegmentPairs && span >= kSeasonMinDays && span < kSeasonLongDays &&
           j.bounds.size() <= kSeasonCheckedSegments;
}

// Does the step at full segment k's start lower the least sum of squares by
// `margin`, the season (the terms found, at least the year's, with the prior)
// fitted again both with the step and without it? On a short range a season
// explains much of a step: the step's jump alone, against the season fitted
// with it or without any, overstates what it explains.
bool stepBeatsSeason(const Values &v, const Judged &j, std::size_t k, int terms, double ridge, double margin,
                     Model model)
{
    const Partition with = partitionOf(j, v.z.size());
    Partition without = with;
    without.erase(std::find(without.begin(), without.end(), j.bounds[k]));
    const int seasonal = terms | kYearTerms;
    return fitJointly(v, without, model, seasonal, ridge).rss - fitJointly(v, with, model, seasonal, ridge).rss >= margin;
}

Judged judge(const Values &v, const Found &found, double roundingFloor, double smallestStep, const Options &options)
{
    const std::size_t n = v.z.size();
    Judged j = unjudged(found.partition, n);
    j.c = found.c;
    const double sigma = found.sigma * std::sqrt(found.factor);
    // A step weighed against the season must lower the cost by 2.5 sigma^2
    // ln n: between the penalty of the season's two terms (2, which leaves a
    // false step in up to 5.3 % of step-free series of half a year to two
    // years with a +-0.05 or 0.10 mm season) and a step's own (3, which finds
    // up to 14 points fewer 0.2 mm steps there).
    const double seasonPenalty = 1.25 * segmentPenalty(n, sigma, Model::StepsOnly, options.sensitivity);
    for (int round = 0; round < 64; ++round) {
        const double limit =
            significance(options, static_cast<double>(n),
                         static_cast<double>(j.bounds.size() * (options.model == Model::StepsAndDrift ? 2 : 1)));
        Round r{v.t, v.withoutSeason(j.c), j.bounds, j.tail, {}, sigma, found.sigma, limit, roundingFloor,
                smallestStep, options};
        r.wanderRate = found.wanderRate;
        for (std::size_t k = 0; k < j.bounds.size(); ++k) {
            r.lines.push_back(detail::fitLine(v.t, r.zs, j.bounds[k], r.end(k), options.model));
            r.chosen.push_back(chosenFit(v.t, r.zs, j.bounds[k], r.end(k), options.model, found.slopeCost));
        }
        std::vector<bool> keep(j.bounds.size(), true);
        j.kinds.assign(j.bounds.size() > 1 ? j.bounds.size() - 1 : 0, Kind::Step);
        bool merged = false;
        for (std::size_t k = 1; k < j.bounds.size(); ++k) {
            std::optional<Kind> kind = judgeBoundary(r, k);
            if ((kind == Kind::Step || kind == Kind::StepBesideBend) && shortForSeason(v, j) &&
                !stepBeatsSeason(v, j, k, found.terms, detail::seasonRidge(found.sigma, v.prior), seasonPenalty,
                                 options.model)) {
                kind.reset();
                ++j.likeSeason;
            }
            if (kind)
                j.kinds[k - 1] = *kind;
            else
                keep[k] = false, merged = true;
        }
        if (j.head > 0 && !standsApart(r, 0, j.head, r.lines.front())) {
            j.head = 0, j.bounds[0] = 0;
            merged = true;
        }
        if (j.tail < n && !standsApart(r, j.tail, n, r.lines.back())) {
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
        if (found.terms > 0)
            j.c = fitJointly(v, partitionOf(j, n), options.model, found.terms,
                             detail::seasonRidge(found.sigma, v.prior)).c;
    }
    return j;
}

// A staircase: a wander the first search cut into pieces shows as many
// boundaries standing the judging.
constexpr std::size_t kStaircaseSegments = 5;

// A wander the first search hid (its staircase cut the wander into pieces
// too short to show it) may show between the boundaries that stood the
// judging: then `found` is searched again for it (as allowForWander).
bool judgedWander(const Values &v, Found &found, const Judged &judged, const Options &options)
{
    const std::size_t n = v.z.size();
    if (found.wanderRate > 0 || judged.bounds.size() < kStaircaseSegments)
        return false;
    const Partition kept = partitionOf(judged, n);
    Work work{0, kAnalysisBudget * std::max<std::size_t>(n, 1)};
    Found again = allowForWander(v, found, kept, options, work, found.slopeCost > 0);
    if (!(again.wanderRate > 0))
        return false;
    again.factor = found.factor;
    found = again;
    return true;
}

} // namespace

double Season::at(double date) const
{
    if (!kept)
        return 0.0;
    return amplitude * std::sin(detail::kYear * date + phase) +
           harmonic * std::sin(2 * detail::kYear * date + harmonicPhase) +
           (change != 0 ? change * (date - centre) / kDaysPerYear * std::sin(detail::kYear * date + changePhase) : 0.0);
}

namespace {

// The season over one year from 1 January 2000 (day 36526), a day apart:
// where it is largest, and half its swing.
struct SeasonShape {
    double peakDay = 0, halfSwing = 0;
};

SeasonShape shapeOf(Season season)
{
    season.change = 0; // the shape in the middle of the range
    double highest = -std::numeric_limits<double>::infinity(), lowest = -highest, peak = 0;
    constexpr int kSamples = 1461; // every quarter of a day
    for (int k = 0; k < kSamples; ++k) {
        const double day = kDaysPerYear * k / kSamples;
        const double v = season.at(36526.0 + day);
        if (v > highest)
            highest = v, peak = day;
        lowest = std::min(lowest, v);
    }
    return {peak, season.kept ? (highest - lowest) / 2 : 0.0};
}

} // namespace

double Season::peakDayOfYear() const
{
    if (harmonic == 0 && change == 0) {
        // The largest value where kYear * date + phase = pi / 2.
        const double peak = (std::numbers::pi / 2 - phase) / detail::kYear;
        double day = std::fmod(peak - 36526.0, kDaysPerYear);
        if (day < 0)
            day += kDaysPerYear;
        return day;
    }
    return shapeOf(*this).peakDay;
}

double Season::halfSwing() const
{
    return harmonic == 0 && change == 0 ? (kept ? amplitude : 0.0) : shapeOf(*this).halfSwing;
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

namespace {

// The pairs with a finite date and difference, in date order, into `result`
// (the others counted); false when none is left.
bool takePairs(Analysis &result, std::vector<Pair> pairs)
{
    const auto overflow = [](const Pair &p) { return !std::isfinite(p.date) || !std::isfinite(p.difference); };
    const std::size_t before = pairs.size();
    pairs.erase(std::remove_if(pairs.begin(), pairs.end(), overflow), pairs.end());
    result.outOfRange = before - pairs.size();
    if (pairs.empty()) {
        result.reason = result.outOfRange ? NoAnalysisReason::OutOfRange : NoAnalysisReason::NoPairs;
        return false;
    }
    std::stable_sort(pairs.begin(), pairs.end(), [](const Pair &a, const Pair &b) { return a.date < b.date; });
    for (Pair &p : pairs) {
        p.outlier = false;
        p.segment = -1;
    }
    result.pairs = std::move(pairs);
    return true;
}

// Outliers, on the differences scaled by a power of two so that nothing overflows.
void flagOutliers(std::vector<Pair> &all)
{
    const std::size_t count = all.size();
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
}

// The short last segment of values [tail, n) as a possible step, against the
// line of values [from, tail) (values less the season `zs`).
void reportPossibleStep(Analysis &result, const Scaled &scaled, const std::vector<double> &zs, std::size_t from,
                        std::size_t tail)
{
    const std::size_t n = zs.size();
    PossibleStep &ps = result.possibleStep;
    ps.present = true;
    ps.firstPair = scaled.kept[tail];
    ps.readings = n - tail;
    ps.intervalFrom = scaled.t[tail - 1];
    ps.intervalTo = scaled.t[tail];
    ps.from = ps.intervalFrom, ps.to = ps.intervalTo;
    ps.when = (ps.from + ps.to) / 2;
    const Line last = detail::fitLine(scaled.t, zs, from, tail, result.options.model);
    double mean = 0, date = 0;
    for (std::size_t i = tail; i < n; ++i)
        mean += zs[i], date += scaled.t[i];
    mean /= static_cast<double>(ps.readings), date /= static_cast<double>(ps.readings);
    ps.size = scaled.sizeToMm(mean - last.at(date));
}

// The segments starting at the kept values `bounds`, covering every pair (an
// outlier between two segments joins the earlier one), each fitted and
// judged for drift; `factor` widens the slopes' errors for the residuals'
// correlation.
void reportSegments(Analysis &result, const Scaled &scaled, const std::vector<std::size_t> &bounds, double factor)
{
    std::vector<Pair> &all = result.pairs;
    const Options &options = result.options;
    for (std::size_t s = 0; s < bounds.size(); ++s) {
        Segment segment;
        segment.firstPair = s == 0 ? 0 : scaled.kept[bounds[s]];
        segment.lastPair = s + 1 < bounds.size() ? scaled.kept[bounds[s + 1]] - 1 : all.size() - 1;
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
    const double slopeSigma = sigma * std::sqrt(factor);
    const double limit =
        significance(options, static_cast<double>(fitted.z.size()),
                     static_cast<double>(result.segments.size() * (options.model == Model::StepsAndDrift ? 2 : 1)));
    for (std::size_t s = 0; s < result.segments.size(); ++s) {
        const detail::Fitted fit = detail::fitSegment(result, fitted, s, limit * limit * slopeSigma * slopeSigma);
        const double rate = std::pow(fitted.sizeFromMm(result.wanderPerYear), 2) / kDaysPerYear;
        result.segments[s].drifts = drifting(fit.line, fit.span, fit.beatsStep, sigma,
                                             wanderingSlopeNoise(slopeSigma, fit.line, fit.span, rate), limit,
                                             options.model);
    }
}

// Each boundary as a step (its interval from the places it may take) or a drift change.
void reportBoundaries(Analysis &result, const Scaled &scaled, const std::vector<Kind> &kinds,
                      const std::vector<Reach> &reach)
{
    for (std::size_t k = 1; k < result.segments.size(); ++k) {
        if (kinds[k - 1] == Kind::DriftChange) {
            result.driftChanges.push_back({k, result.segments[k].firstDate, result.segments[k].driftPerYear,
                                           result.segments[k - 1].driftPerYear});
            continue;
        }
        Step step;
        step.segment = k;
        step.earliestPair = scaled.kept[reach[k].lo];
        step.latestPair = scaled.kept[reach[k].hi];
        step.intervalFrom = scaled.t[reach[k].lo - 1];
        step.intervalTo = scaled.t[reach[k].hi];
        step.from = step.intervalFrom;
        step.to = step.intervalTo;
        step.when = detail::boundaryMiddle(result, k);
        step.size = detail::stepSize(result, k, step.when);
        result.steps.push_back(step);
    }
}

// The season found (and whether the range is too short to judge one).
void reportSeason(Analysis &result, const Scaled &scaled, const Found &found, const Judged &judged, double centre)
{
    result.seasonTooShort = scaled.t.size() >= 2 * kMinSegmentPairs && scaled.t.back() - scaled.t.front() < kSeasonMinDays;
    result.stepsLikeSeason = judged.likeSeason;
    if (found.terms > 0) {
        result.season.kept = true;
        result.season.amplitude = scaled.sizeToMm(std::hypot(judged.c[0], judged.c[1]));
        result.season.phase = std::atan2(judged.c[1], judged.c[0]);
        result.season.harmonic = scaled.sizeToMm(std::hypot(judged.c[2], judged.c[3]));
        result.season.harmonicPhase = std::atan2(judged.c[3], judged.c[2]);
        if (found.terms & kGrowingTerms) {
            result.season.change = scaled.sizeToMm(std::hypot(judged.c[4], judged.c[5]));
            result.season.changePhase = std::atan2(judged.c[5], judged.c[4]);
            result.season.centre = centre;
        }
    }
}

// The places each step's boundary in `bounds` may take (values less the
// season `zs`); each boundary goes to the cheapest of its places.
// How the places of a step between values [from, at) and [at, to) are
// weighed: as the search weighed them. Where neither side's slope paid the
// search's slope penalty, by means and the penalty of a step alone; else by
// lines and the penalty of a sloped segment.
struct Weighing {
    Model model;
    double penalty;
};

Weighing weighingOf(const std::vector<double> &t, const std::vector<double> &zs, std::size_t from, std::size_t at,
                    std::size_t to, const Found &found, const Options &options)
{
    const Penalties lines = penaltiesOf(zs.size(), found.sigma, options, false);
    if (found.slopeCost > 0 && chosenFit(t, zs, from, at, options.model, found.slopeCost).stt == 0 &&
        chosenFit(t, zs, at, to, options.model, found.slopeCost).stt == 0)
        return {Model::StepsOnly, penaltiesOf(zs.size(), found.sigma, options, true).step};
    return {options.model, lines.step};
}

// How far a step beside a bend may move from the boundary the search found, pairs.
constexpr std::size_t kBesideBendReach = 2 * kFewPairs;

std::vector<Reach> boundaryReach(const Scaled &scaled, const std::vector<double> &zs, const Judged &judged,
                                 const Found &found, const Options &options, std::vector<std::size_t> &bounds)
{
    std::vector<Reach> reach(bounds.size());
    for (std::size_t k = 1; k < bounds.size(); ++k) {
        const std::size_t to = k + 1 < bounds.size() ? bounds[k + 1] : judged.tail;
        const Weighing w = weighingOf(scaled.t, zs, bounds[k - 1], bounds[k], to, found, options);
        const Kind kind = judged.kinds[k - 1];
        const std::size_t nearFrom = bounds[k] - std::min(bounds[k] - bounds[k - 1], kBesideBendReach);
        reach[k] = kind == Kind::Step ? reachOf(scaled.t, zs, w.model, bounds[k - 1], bounds[k], to, w.penalty)
                   : kind == Kind::StepBesideBend
                       ? reachOf(scaled.t, zs, w.model, nearFrom, bounds[k], std::min(to, bounds[k] + kBesideBendReach),
                                 w.penalty)
                       : Reach{bounds[k], bounds[k], bounds[k]};
        bounds[k] = reach[k].cheapest;
    }
    return reach;
}

} // namespace

Analysis analysePairs(std::vector<Pair> pairs, const Options &options)
{
    Analysis result;
    result.options = options;
    if (!takePairs(result, std::move(pairs)))
        return result;
    std::vector<Pair> &all = result.pairs;
    flagOutliers(all);

    // The segments, in scaled units.
    const Scaled scaled = detail::scaleKept(all);
    const double floorZ = scaled.sizeFromMm(kNoiseFloorMm);
    const std::vector<double> tamed = winsorized(
        scaled.z, std::max(kWinsorSigmas * noiseSigma(scaled.z, floorZ), scaled.sizeFromMm(kOutlierFloorMm)));
    const Values values(scaled.t, tamed, scaled.sizeFromMm(detail::kSeasonPriorMm));
    Found found;
    Judged judged;
    try {
        found = search(values, floorZ, options);
        if (!(found.wanderRate > 0) && slopesMayPay(values, found, options))
            found = search(values, floorZ, options, true);
        judged = judge(values, found, scaled.sizeFromMm(kOutlierFloorMm), scaled.sizeFromMm(kSmallestStepMm), options);
        if (judgedWander(values, found, judged, options))
            judged = judge(values, found, scaled.sizeFromMm(kOutlierFloorMm), scaled.sizeFromMm(kSmallestStepMm), options);
    } catch (const Cancelled &) {
        Analysis cancelled;
        cancelled.options = options;
        cancelled.reason = NoAnalysisReason::Cancelled;
        return cancelled;
    }
    result.exact = found.exact;
    result.sigma = scaled.sizeToMm(found.sigma);
    result.wanders = found.wanderRate > 0;
    result.wanderPerYear = scaled.sizeToMm(std::sqrt(found.wanderRate * kDaysPerYear));
    reportSeason(result, scaled, found, judged, values.centre);
    const std::vector<double> zs = values.withoutSeason(judged.c);
    const std::size_t n = scaled.z.size();

    // The places each step's boundary may take: the boundary goes to the
    // cheapest, the step's interval spans them all.
    std::vector<std::size_t> bounds = judged.bounds;
    const std::vector<Reach> reach =
        boundaryReach(scaled, zs, judged, found, options, bounds);

    // Pairs before the first full segment are left out like outliers.
    for (std::size_t i = 0; i < judged.head; ++i)
        all[scaled.kept[i]].outlier = true;
    if (judged.tail < n)
        reportPossibleStep(result, scaled, zs, bounds.back(), judged.tail);
    reportSegments(result, scaled, bounds, found.factor);
    reportBoundaries(result, scaled, judged.kinds, reach);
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

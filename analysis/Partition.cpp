#include "Analysis.h"
#include "Fit.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace analysis {

namespace {

// Prefix sums of the values and times for segment costs in O(1). Times are
// taken in years about the middle of the series and values about their mean:
// with dates of about 45,000 days the sums of squares would otherwise lose
// most of their digits to cancellation. The sums are accumulated in long
// double and kept as two doubles each (the value and what rounding it to a
// double left over), so the difference of two of them keeps its digits and
// the costs of a whole row of segments are computed in plain doubles that the
// compiler can vectorise: the exact partition is O(n^2) of them.
class Sums {
public:
    Sums(std::span<const double> t, std::span<const double> y, double slopeMinDays, double slopePenalty = 0)
        : n_(y.size()), slopeMinYears_(slopeMinDays / kDaysPerYear), slopePenalty_(std::max(slopePenalty, 0.0))
    {
        const double t0 = n_ ? (t.front() + t[n_ - 1]) / 2 : 0;
        long double mean = 0;
        for (double v : y)
            mean += v;
        const double y0 = n_ ? static_cast<double>(mean / static_cast<long double>(n_)) : 0;
        for (auto &q : hi_)
            q.assign(n_ + 1, 0.0);
        for (auto &q : lo_)
            q.assign(n_ + 1, 0.0);
        long double sum[kQuantities] = {};
        years_.assign(n_ + 1, 0.0);
        for (std::size_t i = 0; i < n_; ++i) {
            const long double ti = (t[i] - t0) / kDaysPerYear, yi = y[i] - y0;
            years_[i] = static_cast<double>(ti);
            const long double term[kQuantities] = {ti, ti * ti, yi, yi * yi, ti * yi};
            for (int q = 0; q < kQuantities; ++q) {
                sum[q] += term[q];
                hi_[q][i + 1] = static_cast<double>(sum[q]);
                lo_[q][i + 1] = static_cast<double>(sum[q] - static_cast<long double>(hi_[q][i + 1]));
            }
        }
        inverse_.assign(n_ + 1, 0.0);
        for (std::size_t m = 1; m <= n_; ++m)
            inverse_[m] = 1.0 / static_cast<double>(m);
    }

    // Residual sum of squares of values [i, j) about their mean or their line.
    double cost(std::size_t i, std::size_t j, Model model) const
    {
        return model == Model::StepsOnly ? rss<Model::StepsOnly>(i, j) : rss<Model::StepsAndDrift>(i, j);
    }

    // out[k] = base[from + k] + cost(from + k, j) for every from + k in
    // [from, to): the hot loop of the exact partition, kept free of branches
    // so that it vectorises. Without `base`, out[0] = cost(from, j) alone.
    // With `bound`, a lower bound of the cost that only grows as a segment
    // takes in more values: a line whatever the segment's span, 0 for a line
    // whose times do not spread.
    template <Model model, bool bound = false>
    void row(std::size_t j, std::size_t from, std::size_t to, const double *base, double *out) const
    {
        const std::size_t count = to - from;
        const double *__restrict th = hi_[0].data() + from, *__restrict tl = lo_[0].data() + from;
        const double *__restrict tth = hi_[1].data() + from, *__restrict ttl = lo_[1].data() + from;
        const double *__restrict yh = hi_[2].data() + from, *__restrict yl = lo_[2].data() + from;
        const double *__restrict yyh = hi_[3].data() + from, *__restrict yyl = lo_[3].data() + from;
        const double *__restrict tyh = hi_[4].data() + from, *__restrict tyl = lo_[4].data() + from;
        // 1 / (j - from - k), read backwards.
        const double *__restrict inverse = inverse_.data() + (j - from);
        const double *__restrict b = base ? base + from : nullptr;
        const double *__restrict years = years_.data() + from;
        const double lastYear = j > 0 ? years_[j - 1] : 0.0, slopeMinYears = slopeMinYears_;
        // A lower bound takes the line whatever its slope costs.
        const double slopePenalty = bound ? 0.0 : slopePenalty_;
        double *__restrict o = out;
        const double thj = hi_[0][j], tlj = lo_[0][j], tthj = hi_[1][j], ttlj = lo_[1][j];
        const double yhj = hi_[2][j], ylj = lo_[2][j], yyhj = hi_[3][j], yylj = lo_[3][j];
        const double tyhj = hi_[4][j], tylj = lo_[4][j];
        // Counted in int: its conversion to double vectorises, a 64-bit one does not.
        const double mj = static_cast<double>(j - from);
        for (int k = 0; k < static_cast<int>(count); ++k) {
            const double m = mj - k;
            const double sy = (yhj - yh[k]) + (ylj - yl[k]);
            const double syy = (yyhj - yyh[k]) + (yylj - yyl[k]);
            double r;
            if constexpr (model == Model::StepsAndDrift) {
                // m^2 times the centred sums, to need one division only:
                // rss = (m syy - sy^2) / m - (m sty - st sy)^2 / (m (m stt - st^2)).
                const double st = (thj - th[k]) + (tlj - tl[k]);
                const double stt = (tthj - tth[k]) + (ttlj - ttl[k]);
                const double sty = (tyhj - tyh[k]) + (tylj - tyl[k]);
                const double a = m * syy - sy * sy, bb = m * sty - st * sy, c = m * stt - st * st;
                // The centred stt per value against the flatness limit, and the span.
                const bool spread = c > kFlatTimeSpread * m * m;
                const double sloped = spread && (bound || lastYear - years[k] >= slopeMinYears) ? 1.0 : 0.0;
                const double denominator = sloped * c + (1.0 - sloped);
                // The line's gain over the mean is bb^2 / (m c): taken only beyond the slope's penalty.
                const double gain = bb * bb - slopePenalty * m * denominator;
                r = (a * denominator - sloped * (gain > 0.0 ? gain : 0.0)) / (m * denominator);
                if constexpr (bound)
                    r = spread ? r : 0.0;
            } else {
                r = syy - sy * sy * *(inverse - k);
            }
            r = r > 0.0 ? r : 0.0;
            o[k] = b ? b[k] + r : r;
        }
    }

    // Residual sum of squares of values [i, j), as row() computes it.
    template <Model model, bool bound = false> double rss(std::size_t i, std::size_t j) const
    {
        double out;
        row<model, bound>(j, i, i + 1, nullptr, &out);
        return out;
    }

    // Sum of the squared centred values: the scale of every cost.
    double totalSquares() const { return hi_[3][n_] + lo_[3][n_]; }

private:
    static constexpr int kQuantities = 5; // t, t^2, y, y^2, t*y summed over [0, index)
    std::size_t n_;
    std::vector<double> hi_[kQuantities], lo_[kQuantities];
    std::vector<double> inverse_; // 1 / m
    std::vector<double> years_;   // each value's time, years from the middle
    double slopeMinYears_;
    double slopePenalty_; // what a segment's slope costs (0: a line wherever one may be fitted)
};

// Residual sum of squares of one segment computed directly, in two passes.
double segmentCost(std::span<const double> t, std::span<const double> y, Model model, double slopeMinDays,
                   double slopePenalty = 0)
{
    const std::size_t m = y.size();
    if (m == 0)
        return 0;
    long double tMean = 0, yMean = 0;
    for (std::size_t k = 0; k < m; ++k) {
        tMean += t[k] / kDaysPerYear;
        yMean += y[k];
    }
    tMean /= m;
    yMean /= m;
    long double stt = 0, sty = 0, syy = 0;
    for (std::size_t k = 0; k < m; ++k) {
        const long double dt = t[k] / kDaysPerYear - tMean, dy = y[k] - yMean;
        stt += dt * dt;
        sty += dt * dy;
        syy += dy * dy;
    }
    if (model == Model::StepsOnly || stt <= kFlatTimeSpread * static_cast<long double>(m) ||
        t[m - 1] - t[0] < slopeMinDays)
        return static_cast<double>(syy);
    const long double slope = sty / stt;
    long double rss = 0;
    for (std::size_t k = 0; k < m; ++k) {
        const long double r = y[k] - yMean - slope * (t[k] / kDaysPerYear - tMean);
        rss += r * r;
    }
    return static_cast<double>(std::min(syy, rss + std::max(slopePenalty, 0.0)));
}

} // namespace

namespace {

// The short ends the rules allow: fewer values than a segment's minimum.
std::size_t shortEndsOf(const PartitionRules &rules, std::size_t minSize)
{
    return std::min(rules.shortEnds, minSize - 1);
}

// What both searches take from the rules: the values, the fewest a full
// segment holds (at least 1) and the most a short end holds.
struct Problem {
    std::size_t n, minSize, shortEnds;
};

Problem problemOf(std::span<const double> y, const PartitionRules &rules)
{
    const std::size_t minSize = std::max<std::size_t>(rules.minSize, 1);
    return {y.size(), minSize, shortEndsOf(rules, minSize)};
}

// The best way to end the partition: a full segment ending at n (the state
// best[n]), or a short last segment after a full one. Returns where the
// short last segment starts, or n for none.
std::size_t lastSegmentStart(const Sums &sums, const std::vector<double> &best, std::size_t n, std::size_t minSize,
                             std::size_t shortEnds, double penalty)
{
    double total = best[n];
    std::size_t tail = n;
    for (std::size_t from = std::max(minSize, n - std::min(n, shortEnds)); from < n; ++from) {
        const double c = best[from] + sums.cost(from, n, Model::StepsOnly) + penalty;
        if (c < total) {
            total = c;
            tail = from;
        }
    }
    return tail;
}

Partition backtrack(const std::vector<std::size_t> &start, std::size_t n, std::size_t tail)
{
    Partition partition;
    if (tail < n)
        partition.push_back(tail);
    for (std::size_t j = tail; j > 0; j = start[j])
        partition.push_back(start[j]);
    std::reverse(partition.begin(), partition.end());
    return partition;
}

// best[] before the first full segment: -penalty at 0 (so that the first
// segment costs no penalty), a short first segment's cost where one may end.
void initialStates(const Sums &sums, std::size_t n, std::size_t shortEnds, double penalty, std::vector<double> &best)
{
    best.assign(n + 1, std::numeric_limits<double>::infinity());
    best[0] = -penalty;
    for (std::size_t h = 1; h <= shortEnds && h < n; ++h)
        best[h] = sums.cost(0, h, Model::StepsOnly);
}

} // namespace

Partition optimalPartition(std::span<const double> t, std::span<const double> y, Model model, double penalty,
                           PartitionRules rules)
{
    const Problem problem = problemOf(y, rules);
    if (problem.n < problem.minSize)
        return problem.n == 0 ? Partition{} : Partition{0};
    const std::size_t n = problem.n, minSize = problem.minSize, shortEnds = problem.shortEnds;
    const Sums sums(t, y, rules.slopeMinDays, rules.slopePenalty);
    // best[j]: least cost of values [0, j) in whole segments, one penalty per
    // segment beyond the first; start[j]: where its last segment starts.
    // Of equal costs the earliest start wins.
    std::vector<double> best;
    initialStates(sums, n, shortEnds, penalty, best);
    std::vector<std::size_t> start(n + 1, 0);
    std::vector<double> candidates(n + 1);
    for (std::size_t j = minSize; j <= n; ++j) {
        double least = best[0] + sums.cost(0, j, model);
        std::size_t arg = 0;
        if (j > minSize) {
            // Every start from 1 to j - minSize; those no partition reaches have an infinite best.
            const std::size_t count = j - minSize;
            if (model == Model::StepsOnly)
                sums.row<Model::StepsOnly>(j, 1, 1 + count, best.data(), candidates.data());
            else
                sums.row<Model::StepsAndDrift>(j, 1, 1 + count, best.data(), candidates.data());
            for (std::size_t k = 0; k < count; ++k) {
                if (candidates[k] < least) {
                    least = candidates[k];
                    arg = 1 + k;
                }
            }
        }
        best[j] = least + penalty;
        start[j] = arg;
    }
    return backtrack(start, n, lastSegmentStart(sums, best, n, minSize, shortEnds, penalty));
}

Partition optimalPartition(std::span<const double> t, std::span<const double> y, Model model, double penalty,
                           std::size_t minSize)
{
    return optimalPartition(t, y, model, penalty, PartitionRules{minSize, 0, kSlopeMinDays});
}

double partitionCost(std::span<const double> t, std::span<const double> y, Model model, double penalty,
                     const Partition &partition, const PartitionRules &rules)
{
    double total = 0;
    for (std::size_t k = 0; k < partition.size(); ++k) {
        const std::size_t from = partition[k];
        const std::size_t to = k + 1 < partition.size() ? partition[k + 1] : y.size();
        const bool shortEnd =
            partition.size() > 1 && (k == 0 || k + 1 == partition.size()) && to - from <= rules.shortEnds;
        total += segmentCost(t.subspan(from, to - from), y.subspan(from, to - from), shortEnd ? Model::StepsOnly : model,
                             rules.slopeMinDays, rules.slopePenalty);
        if (k > 0)
            total += penalty;
    }
    return total;
}

namespace {

// The pruned search's state: the best cost of every prefix, and blocks of
// candidate starts. Level 0 holds kLeaf starts a block, each level above
// twice as many. A block [a, b) closes once every start in it may begin the
// last segment (b - 1 + minSize <= j); then `floor` holds the least of
// best[s] + cost(s, b) over its starts s, and `arg` that start.
class Pruned {
public:
    Pruned(const Sums &sums, Model model, double penalty, std::size_t n, std::size_t minSize, std::size_t shortEnds)
        : sums_(sums), model_(model), n_(n), minSize_(minSize),
          // The costs are differences of running sums: a bound is trusted
          // only when it beats the best by more than their rounding.
          margin_(1e-11 * (sums.totalSquares() + std::abs(penalty)) + 1e-300)
    {
        initialStates(sums, n, shortEnds, penalty, best);
        start.assign(n + 1, 0);
        size_.push_back(kLeaf);
        while (size_.back() < n + 1)
            size_.push_back(2 * size_.back());
        floor_.resize(size_.size());
        arg_.resize(size_.size());
        for (std::size_t level = 0; level < size_.size(); ++level) {
            floor_[level].assign((n + size_[level]) / size_[level] + 1, std::numeric_limits<double>::infinity());
            arg_[level].assign(floor_[level].size(), 0);
        }
        scratch_.resize(size_.back() + 1);
    }

    // The least cost of values [0, j) ending in a full segment, and where that segment starts.
    void step(std::size_t j, double penalty, std::size_t hinted = 0)
    {
        j_ = j;
        closeBlocks();
        least_ = std::numeric_limits<double>::infinity();
        argLeast_ = 0;
        // The last segment's start at j - 1 first: it usually stays the best.
        consider(start[j - 1]);
        consider(0);
        // Where a partition found before starts the segment that ends here:
        // often the best again, and a tight bound for the blocks to pass over.
        consider(hinted);
        visit(size_.size() - 1, 0);
        best[j] = least_ + penalty;
        start[j] = argLeast_;
    }

    std::size_t evaluations = 0;
    bool approximate = false; // each closed block represented by its best start
    std::vector<double> best;
    std::vector<std::size_t> start;

private:
    static constexpr std::size_t kLeaf = 16;

    double cost(std::size_t i, std::size_t j) const
    {
        if (i >= j)
            return 0.0;
        return model_ == Model::StepsOnly ? sums_.rss<Model::StepsOnly>(i, j) : sums_.rss<Model::StepsAndDrift>(i, j);
    }
    // best[s] + cost(s, j) >= best[s] + lowest(s, b) + lowest(b, j) for s < b < j.
    double lowest(std::size_t i, std::size_t j) const
    {
        if (i >= j)
            return 0.0;
        return model_ == Model::StepsOnly ? sums_.rss<Model::StepsOnly>(i, j)
                                          : sums_.rss<Model::StepsAndDrift, true>(i, j);
    }

    // Close the blocks whose last start has just become usable.
    void closeBlocks()
    {
        const std::size_t usable = j_ - minSize_ + 1; // starts [0, usable) may begin the last segment
        for (std::size_t level = 0; level < size_.size(); ++level) {
            if (usable % size_[level] != 0)
                continue;
            const std::size_t k = usable / size_[level] - 1, a = k * size_[level], b = usable;
            if (b > n_)
                continue;
            if (model_ == Model::StepsOnly)
                sums_.row<Model::StepsOnly>(b, a, b, best.data(), scratch_.data());
            else
                sums_.row<Model::StepsAndDrift, true>(b, a, b, best.data(), scratch_.data());
            for (std::size_t s = a; s < b; ++s) {
                if (scratch_[s - a] < floor_[level][k]) {
                    floor_[level][k] = scratch_[s - a];
                    arg_[level][k] = s;
                }
            }
        }
    }

    void consider(std::size_t s)
    {
        if (s + minSize_ > j_ || !std::isfinite(best[s]))
            return;
        ++evaluations;
        const double v = best[s] + cost(s, j_);
        if (v < least_ || (v == least_ && s < argLeast_)) {
            least_ = v;
            argLeast_ = s;
        }
    }

    void visit(std::size_t level, std::size_t k)
    {
        const std::size_t a = k * size_[level], b = a + size_[level];
        if (a + minSize_ > j_)
            return;
        if (b - 1 + minSize_ <= j_ && b <= n_) {
            if (floor_[level][k] + lowest(b, j_) > least_ + margin_)
                return;
            if (approximate) {
                consider(arg_[level][k]);
                return;
            }
        }
        if (level == 0) {
            for (std::size_t s = a; s < b && s + minSize_ <= j_; ++s)
                consider(s);
            return;
        }
        visit(level - 1, 2 * k);
        visit(level - 1, 2 * k + 1);
    }

    const Sums &sums_;
    Model model_;
    std::size_t n_, minSize_;
    double margin_;
    std::vector<std::size_t> size_;
    std::vector<std::vector<double>> floor_;
    std::vector<std::vector<std::size_t>> arg_;
    std::vector<double> scratch_;
    std::size_t j_ = 0;
    double least_ = 0;
    std::size_t argLeast_ = 0;
};

} // namespace

PartitionSearch prunedPartition(std::span<const double> t, std::span<const double> y, Model model, double penalty,
                                PartitionRules rules, std::size_t budget, std::stop_token stop,
                                std::span<const std::size_t> hint)
{
    const Problem problem = problemOf(y, rules);
    if (problem.n < problem.minSize)
        return {problem.n == 0 ? Partition{} : Partition{0}, true};
    const std::size_t n = problem.n, minSize = problem.minSize, shortEnds = problem.shortEnds;
    const Sums sums(t, y, rules.slopeMinDays, rules.slopePenalty);
    Pruned search(sums, model, penalty, n, minSize, shortEnds);
    const std::size_t allowed = budget * n;
    std::size_t h = 0; // hint[h] is the hint's last start at or before j - minSize
    for (std::size_t j = minSize; j <= n; ++j) {
        if (j % 16 == 0 && stop.stop_requested())
            throw Cancelled{};
        while (h + 1 < hint.size() && hint[h + 1] + minSize <= j)
            ++h;
        search.step(j, penalty, h < hint.size() && hint[h] + minSize <= j ? hint[h] : 0);
        if (!search.approximate && search.evaluations > allowed)
            search.approximate = true;
    }
    return {backtrack(search.start, n, lastSegmentStart(sums, search.best, n, minSize, shortEnds, penalty)),
            !search.approximate, search.evaluations};
}

double segmentPenalty(std::size_t n, double sigma, Model model, Sensitivity sensitivity)
{
    // Schwarz's criterion with the noise known: ln n per parameter a new
    // segment brings, in units of sigma^2. A step brings its place and a
    // level; with drift also a slope.
    const double parameters = model == Model::StepsOnly ? 2.0 : 3.0;
    return detail::sensitivityFactor(sensitivity) * parameters * sigma * sigma *
           std::log(std::max<double>(static_cast<double>(n), 2.0));
}

double slopePenalty(std::size_t n, double sigma, Model model, Sensitivity sensitivity)
{
    return segmentPenalty(n, sigma, model, sensitivity) - segmentPenalty(n, sigma, Model::StepsOnly, sensitivity);
}

bool slopePays(std::span<const double> t, std::span<const double> y, std::size_t from, std::size_t to,
               Model model, double penalty)
{
    if (model != Model::StepsAndDrift || to <= from + 1)
        return false;
    const std::span<const double> times = t.subspan(from, to - from), values = y.subspan(from, to - from);
    const double flat = segmentCost(times, values, Model::StepsOnly, kSlopeMinDays);
    const double line = segmentCost(times, values, Model::StepsAndDrift, kSlopeMinDays);
    return flat - line > penalty;
}

namespace detail {

double sensitivityFactor(Sensitivity sensitivity)
{
    return sensitivity == Sensitivity::Low ? 2.0 : sensitivity == Sensitivity::High ? 0.5 : 1.0;
}

std::vector<double> boundaryCosts(std::span<const double> t, std::span<const double> y, Model model,
                                  std::size_t from, std::size_t to, std::size_t minSize)
{
    std::vector<double> out;
    if (to < from + 2 * minSize)
        return out;
    const Sums sums(t.subspan(from, to - from), y.subspan(from, to - from), kSlopeMinDays);
    const std::size_t n = to - from;
    for (std::size_t c = minSize; c + minSize <= n; ++c)
        out.push_back(sums.cost(0, c, model) + sums.cost(c, n, model));
    return out;
}

} // namespace detail

} // namespace analysis

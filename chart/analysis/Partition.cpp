#include "Analysis.h"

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
    Sums(std::span<const double> t, std::span<const double> y) : n_(y.size())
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
        for (std::size_t i = 0; i < n_; ++i) {
            const long double ti = (t[i] - t0) / kDaysPerYear, yi = y[i] - y0;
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
    template <Model model>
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
                // The centred stt per value against the flatness limit.
                const double sloped = c > kFlatTimeSpread * m * m ? 1.0 : 0.0;
                r = (a * (sloped * c + (1.0 - sloped)) - sloped * bb * bb) / (m * (sloped * c + (1.0 - sloped)));
            } else {
                r = syy - sy * sy * *(inverse - k);
            }
            r = r > 0.0 ? r : 0.0;
            o[k] = b ? b[k] + r : r;
        }
    }

    // Residual sum of squares of values [i, j), as row() computes it.
    template <Model model> double rss(std::size_t i, std::size_t j) const
    {
        double out;
        row<model>(j, i, i + 1, nullptr, &out);
        return out;
    }

private:
    static constexpr int kQuantities = 5; // t, t^2, y, y^2, t*y summed over [0, index)
    std::size_t n_;
    std::vector<double> hi_[kQuantities], lo_[kQuantities];
    std::vector<double> inverse_; // 1 / m
};

// Residual sum of squares of one segment computed directly, in two passes.
double segmentCost(std::span<const double> t, std::span<const double> y, Model model)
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
    if (model == Model::StepsOnly || stt <= kFlatTimeSpread * static_cast<long double>(m))
        return static_cast<double>(syy);
    const long double slope = sty / stt;
    long double rss = 0;
    for (std::size_t k = 0; k < m; ++k) {
        const long double r = y[k] - yMean - slope * (t[k] / kDaysPerYear - tMean);
        rss += r * r;
    }
    return static_cast<double>(rss);
}

} // namespace

Partition optimalPartition(std::span<const double> t, std::span<const double> y, Model model, double penalty,
                           std::size_t minSize)
{
    const std::size_t n = y.size();
    if (n == 0)
        return {};
    minSize = std::max<std::size_t>(minSize, 1);
    if (n < 2 * minSize)
        return {0};
    const Sums sums(t, y);
    // best[j]: least cost of values [0, j) in whole segments, one penalty per
    // segment beyond the first; start[j]: where its last segment starts. Every
    // j >= minSize is reachable by one segment, so no candidate needs a check.
    // Of equal costs the earliest start wins.
    std::vector<double> best(n + 1, std::numeric_limits<double>::infinity());
    std::vector<std::size_t> start(n + 1, 0);
    std::vector<double> candidates(n + 1);
    best[0] = -penalty;
    for (std::size_t j = minSize; j <= n; ++j) {
        double least = best[0] + sums.cost(0, j, model);
        std::size_t arg = 0;
        if (j >= 2 * minSize) {
            const std::size_t count = j - 2 * minSize + 1;
            if (model == Model::StepsOnly)
                sums.row<Model::StepsOnly>(j, minSize, minSize + count, best.data(), candidates.data());
            else
                sums.row<Model::StepsAndDrift>(j, minSize, minSize + count, best.data(), candidates.data());
            for (std::size_t k = 0; k < count; ++k) {
                if (candidates[k] < least) {
                    least = candidates[k];
                    arg = minSize + k;
                }
            }
        }
        best[j] = least + penalty;
        start[j] = arg;
    }
    Partition partition;
    for (std::size_t j = n; j > 0; j = start[j])
        partition.push_back(start[j]);
    std::reverse(partition.begin(), partition.end());
    return partition;
}

double partitionCost(std::span<const double> t, std::span<const double> y, Model model, double penalty,
                     const Partition &partition)
{
    double total = 0;
    for (std::size_t k = 0; k < partition.size(); ++k) {
        const std::size_t from = partition[k];
        const std::size_t to = k + 1 < partition.size() ? partition[k + 1] : y.size();
        total += segmentCost(t.subspan(from, to - from), y.subspan(from, to - from), model);
        if (k > 0)
            total += penalty;
    }
    return total;
}

Partition binarySegmentation(std::span<const double> t, std::span<const double> y, Model model, double penalty,
                             std::size_t minSize)
{
    const std::size_t n = y.size();
    if (n == 0)
        return {};
    minSize = std::max<std::size_t>(minSize, 1);
    const Sums sums(t, y);
    Partition partition{0};
    // Each stretch [from, to) is split at its best point when that lowers the
    // cost by more than the penalty; each split is final. O(n) per level.
    std::vector<std::pair<std::size_t, std::size_t>> pending{{0, n}};
    while (!pending.empty()) {
        const auto [from, to] = pending.back();
        pending.pop_back();
        if (to - from < 2 * minSize)
            continue;
        const double whole = sums.cost(from, to, model);
        double least = whole;
        std::size_t at = 0;
        for (std::size_t s = from + minSize; s + minSize <= to; ++s) {
            const double c = sums.cost(from, s, model) + sums.cost(s, to, model);
            if (c < least) {
                least = c;
                at = s;
            }
        }
        if (at == 0 || whole - least <= penalty)
            continue;
        partition.push_back(at);
        pending.push_back({from, at});
        pending.push_back({at, to});
    }
    std::sort(partition.begin(), partition.end());
    return partition;
}

double segmentPenalty(std::size_t n, double sigma, Model model, Sensitivity sensitivity)
{
    // Schwarz's criterion with the noise known: ln n per parameter a new
    // segment brings, in units of sigma^2. A step brings its place and a
    // level; with drift also a slope.
    const double parameters = model == Model::StepsOnly ? 2.0 : 3.0;
    const double factor = sensitivity == Sensitivity::Low ? 2.0 : sensitivity == Sensitivity::High ? 0.5 : 1.0;
    return factor * parameters * sigma * sigma * std::log(std::max<double>(static_cast<double>(n), 2.0));
}

} // namespace analysis

/*
 * Brings pair differences to numbers near 1 and fits means, lines, bent lines and bent lines with
 * a jump to such values by least squares. The Scaled that scaleKept builds comes first: fitSegment
 * finds a segment's pairs through its kept indices, fits them with fitLine, compares the line with
 * a step in lineBeatsStep and writes the results into the segment in mm. twoLines and bentWithStep
 * price many candidate places from running sums, so a place costs a fixed amount of work instead
 * of a pass over the values. Costs and margins are sums of squares in the units of the values
 * passed in.
 */
#include "Fit.h"
#include "Median.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace analysis::detail {

double significance(const Options &options, double values, double parameters)
{
    // The factor applies to a penalty on squares, hence its root on a number of standard errors.
    // With z = 3 and 10 degrees of freedom the result is 3 + 30/40 + 1656/9600, about 3.92; with
    // 100 it is about 3.08.
    const double z = kSignificance * std::sqrt(sensitivityFactor(options.sensitivity));
    // The floor of 1 keeps the divisions finite when there are no more values than parameters; z =
    // 3 then widens to 27.75.
    const double dof = std::max(values - parameters, 1.0);
    return z + (z * z * z + z) / (4 * dof) + (5 * std::pow(z, 5) + 16 * z * z * z + 3 * z) / (96 * dof * dof);
}


// frexp writes the largest magnitude as m * 2^e with m in [0.5, 1), so 12 gives 4 and 12 / 16 =
// 0.75. Values that are not finite are passed over, and an empty or all-zero input gives 0, which
// means no scaling.
int exponentOf(std::span<const double> values)
{
    double largest = 0;
    for (double v : values) {
        if (std::isfinite(v))
            largest = std::max(largest, std::abs(v));
    }
    int exponent = 0;
    if (largest > 0)
        std::frexp(largest, &exponent);
    return exponent;
}

Scaled scaleKept(const std::vector<Pair> &pairs)
{
    Scaled s;
    const bool any = std::any_of(pairs.begin(), pairs.end(), [](const Pair &p) { return !p.outlier; });
    // Indices go in ascending order; fitSegment's binary searches over kept rely on it.
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        if (!any || !pairs[k].outlier)
            s.kept.push_back(k);
    }
    std::vector<double> d;
    d.reserve(s.kept.size());
    for (std::size_t k : s.kept)
        d.push_back(pairs[k].difference);
    s.exponent = exponentOf(d);
    for (double &v : d)
        v = std::ldexp(v, -s.exponent);
    // The median is taken from a copy so that d stays in the order of kept, which the loop below
    // matches by index.
    std::vector<double> sorted = d;
    s.centre = medianOf(sorted);
    s.t.reserve(d.size());
    s.z.reserve(d.size());
    for (std::size_t i = 0; i < d.size(); ++i) {
        s.t.push_back(pairs[s.kept[i]].date);
        s.z.push_back(d[i] - s.centre);
    }
    return s;
}

Line fitLine(std::span<const double> t, std::span<const double> r, std::size_t from, std::size_t to, Model model)
{
    Line line;
    const std::size_t m = to > from ? to - from : 0;
    // An empty range gives a line that is 0 everywhere with count 0; variance() divides by the
    // count, so it must not be asked of such a line.
    if (m == 0)
        return line;
    // Means first, deviations in a second pass: squares of raw dates would be large and nearly
    // cancel in the subtraction.
    long double tMean = 0, rMean = 0;
    for (std::size_t k = from; k < to; ++k) {
        tMean += t[k];
        rMean += r[k];
    }
    tMean /= m;
    rMean /= m;
    long double stt = 0, str = 0;
    for (std::size_t k = from; k < to; ++k) {
        const long double dt = t[k] - tMean;
        stt += dt * dt;
        str += dt * (r[k] - rMean);
    }
    line.tMean = static_cast<double>(tMean);
    line.level = static_cast<double>(rMean);
    line.count = static_cast<double>(m);
    // The same flatness limit as the partition's cost (there in years).
    const long double flat = static_cast<long double>(kFlatTimeSpread) * kDaysPerYear * kDaysPerYear * m;
    // stt is stored only along with a slope, so a positive stt also tells callers that a slope was
    // fitted. The span test takes the last date less the first and so needs t in ascending order.
    if (model == Model::StepsAndDrift && stt > flat && t[to - 1] - t[from] >= kSlopeMinDays) {
        line.slope = static_cast<double>(str / stt);
        line.stt = static_cast<double>(stt);
    }
    return line;
}

bool lineBeatsStep(std::span<const double> t, std::span<const double> r, const Line &line, double margin)
{
    const std::size_t m = r.size();
    // Too few values to form two parts: no step can compete, so the line stands.
    if (m < 2 * kMinSegmentPairs)
        return true;
    long double lineCost = 0, total = 0, squares = 0;
    for (std::size_t k = 0; k < m; ++k) {
        const long double d = r[k] - line.at(t[k]);
        lineCost += d * d;
        total += r[k];
        squares += static_cast<long double>(r[k]) * r[k];
    }
    // Two means split at each place: the cost is the squares less each part's sum squared over its count.
    long double left = 0, best = squares - total * total / m;
    // best starts from one mean without a split. For 0, 0, 2, 2 that costs 8 - 16/4 = 4, and a
    // split in the middle would cost 8 - 0 - 16/2 = 0. The sum on the left must grow before the
    // size test, or values at skipped places would be missing from later ones.
    for (std::size_t c = 1; c < m; ++c) {
        left += r[c - 1];
        if (c < kMinSegmentPairs || m - c < kMinSegmentPairs)
            continue;
        const long double right = total - left;
        best = std::min(best, squares - left * left / c - right * right / (m - c));
    }
    return lineCost + margin < best;
}

Fitted fitSegment(Analysis &analysis, const Scaled &scaled, std::size_t index, double margin)
{
    Segment &segment = analysis.segments[index];
    // end is one past the last pair; pairs from the possible step onward are cut off so that they
    // do not pull the fit.
    std::size_t end = segment.lastPair + 1;
    if (analysis.possibleStep.present)
        end = std::min(end, analysis.possibleStep.firstPair);
    // Pair indices become positions in kept: with kept 0, 1, 3, 4 and pairs 2 to 4 the range is
    // [2, 4). Bounds that are themselves outliers work too, since the search takes the next kept
    // index.
    const auto lo = std::lower_bound(scaled.kept.begin(), scaled.kept.end(), segment.firstPair);
    const auto hi = std::lower_bound(scaled.kept.begin(), scaled.kept.end(), end);
    const std::size_t from = static_cast<std::size_t>(lo - scaled.kept.begin());
    const std::size_t to = static_cast<std::size_t>(hi - scaled.kept.begin());
    std::vector<double> r;
    // The season must be brought to scaled units before it is subtracted from z.
    for (std::size_t k = from; k < to; ++k)
        r.push_back(scaled.z[k] - scaled.sizeFromMm(analysis.season.at(scaled.t[k])));
    // This view starts at from, so t[k] belongs to r[k], while kept and z still need from + k.
    const std::span<const double> t(scaled.t.data() + from, to - from);
    const Line line = fitLine(t, r, 0, r.size(), analysis.options.model);
    // Leaves before t.back() and t.front(), which need a value; the segment's fields stay as they
    // were.
    if (r.empty())
        return {line, false, 0};
    // A level gets the centre back, while a slope or spread is a difference that centring did not
    // change and is only rescaled.
    segment.intercept = scaled.levelToMm(line.at(segment.firstDate));
    segment.slope = scaled.sizeToMm(line.slope);
    segment.driftPerYear = segment.slope * kDaysPerYear;
    std::vector<double> values, distances;
    for (std::size_t k = 0; k < r.size(); ++k) {
        // The median is of the raw differences, season included; the spread is of distances from
        // the line with the season taken off.
        values.push_back(analysis.pairs[scaled.kept[from + k]].difference);
        distances.push_back(std::abs(r[k] - line.at(t[k])));
    }
    segment.median = medianOf(values);
    segment.spread = scaled.sizeToMm(medianOf(distances));
    return {line, line.stt > 0 && lineBeatsStep(t, r, line, margin), t.back() - t.front()};
}

TwoLines twoLines(std::span<const double> t, std::span<const double> y, std::size_t from, std::size_t cut,
                  std::size_t to, std::size_t minSize)
{
    // Running sums of 1, u, u^2, y, u y, y^2 with u the time in years from the middle.
    struct Sum {
        long double n = 0, u = 0, uu = 0, y = 0, uy = 0, yy = 0;
        Sum operator-(const Sum &o) const { return {n - o.n, u - o.u, uu - o.uu, y - o.y, uy - o.uy, yy - o.yy}; }
    };
    const double middle = (t[from] + t[to - 1]) / 2;
    // Entry i sums the first i values, so any range [a, b) is one subtraction. The extra entry at
    // the front is the empty sum.
    std::vector<Sum> sums(to - from + 1);
    std::vector<long double> u(to - from);
    for (std::size_t k = from; k < to; ++k) {
        const long double uk = (t[k] - middle) / kDaysPerYear, yk = y[k];
        u[k - from] = uk;
        const Sum &p = sums[k - from];
        sums[k - from + 1] = {p.n + 1, p.u + uk, p.uu + uk * uk, p.y + yk, p.uy + uk * yk, p.yy + yk * yk};
    }
    // A line's least cost over values [a, b), a mean when they do not spread.
    const auto line = [&](std::size_t a, std::size_t b) {
        const Sum s = sums[b - from] - sums[a - from];
        if (s.n <= 0)
            return 0.0L;
        // The sums move to the range's own means here, so the line's cost follows without fitting
        // its coefficients.
        const long double suu = s.uu - s.u * s.u / s.n, suy = s.uy - s.u * s.y / s.n, syy = s.yy - s.y * s.y / s.n;
        const long double flat = static_cast<long double>(kFlatTimeSpread) * s.n;
        const bool sloped = suu > flat && t[b - 1] - t[a] >= kSlopeMinDays;
        return std::max(0.0L, sloped ? syy - suy * suy / suu : syy);
    };
    const Sum &all = sums.back();
    TwoLines out;
    out.separate = static_cast<double>(line(from, cut) + line(cut, to));
    // One straight line is a bend of zero, so it is the starting bound and stays the answer when
    // no place below qualifies.
    out.bent = static_cast<double>(line(from, to));
    for (std::size_t c = from + minSize; c + minSize <= to; ++c) {
        if (t[c - 1] - t[from] < kSlopeMinDays || t[to - 1] - t[c] < kSlopeMinDays)
            continue; // no slope on so short a side
        // level a, slopes b before and after the bend at tau: y = a + b1 min(u - tau, 0) + b2 max(u - tau, 0).
        const Sum &left = sums[c - from], right = all - left;
        const long double tau = (u[c - 1 - from] + u[c - from]) / 2;
        const long double a11 = all.n, a12 = left.u - tau * left.n, a13 = right.u - tau * right.n;
        const long double a22 = left.uu - 2 * tau * left.u + tau * tau * left.n;
        const long double a33 = right.uu - 2 * tau * right.u + tau * tau * right.n;
        const long double b1 = all.y, b2 = left.uy - tau * left.y, b3 = right.uy - tau * right.y;
        // Written as a negated test so that NaN is refused as well as zero and negative values.
        if (!(a22 > 0) || !(a33 > 0))
            continue;
        // Eliminate the slopes (a23 = 0): a Schur complement for the level.
        const long double s11 = a11 - a12 * a12 / a22 - a13 * a13 / a33;
        if (!(s11 > 0))
            continue;
        const long double level = (b1 - a12 * b2 / a22 - a13 * b3 / a33) / s11;
        const long double slope1 = (b2 - a12 * level) / a22, slope2 = (b3 - a13 * level) / a33;
        // At the least-squares solution the residual sum is the squares of y less each coefficient
        // times its right-hand side. Rounding can take it slightly below 0, hence the clamp below.
        const long double cost = all.yy - level * b1 - slope1 * b2 - slope2 * b3;
        out.bent = std::min(out.bent, static_cast<double>(std::max(0.0L, cost)));
    }
    return out;
}

namespace {

// Least squares of values [from, to) as one line that bends at `bend` (keeps
// its level, changes its slope between values bend - 1 and bend) and jumps at
// `jump`, from running sums of 1, u, u^2, y, u y, y^2 (u the time in years
// from the middle): infinite where the columns do not determine the fit.
struct BendSums {
    struct Sum {
        long double n = 0, u = 0, uu = 0, y = 0, uy = 0, yy = 0;
        Sum operator-(const Sum &o) const { return {n - o.n, u - o.u, uu - o.uu, y - o.y, uy - o.uy, yy - o.yy}; }
    };
    std::size_t from, to;
    std::vector<Sum> sums;
    std::vector<long double> u;

    BendSums(std::span<const double> t, std::span<const double> y, std::size_t from_, std::size_t to_)
        : from(from_), to(to_), sums(to_ - from_ + 1), u(to_ - from_)
    {
        const double middle = (t[from] + t[to - 1]) / 2;
        for (std::size_t k = from; k < to; ++k) {
            const long double uk = (t[k] - middle) / kDaysPerYear, yk = y[k];
            u[k - from] = uk;
            const Sum &p = sums[k - from];
            sums[k - from + 1] = {p.n + 1, p.u + uk, p.uu + uk * uk, p.y + yk, p.uy + uk * yk, p.yy + yk * yk};
        }
    }
    Sum range(std::size_t a, std::size_t b) const { return b > a ? sums[b - from] - sums[a - from] : Sum{}; }

    double cost(std::size_t bend, std::size_t jump) const
    {
        const long double tau = (u[bend - 1 - from] + u[bend - from]) / 2;
        const auto centred = [tau](const Sum &s) { return s.u - tau * s.n; };
        const auto squares = [tau](const Sum &s) { return s.uu - 2 * tau * s.u + tau * tau * s.n; };
        const auto withY = [tau](const Sum &s) { return s.uy - tau * s.y; };
        const Sum all = range(from, to), left = range(from, bend), right = range(bend, to), jumped = range(jump, to);
        // The jump may lie on either side of the bend. With bend 10, to 20 and jump 6, leftJumped
        // is [6, 10) and rightJumped [10, 20); with jump 14 they are empty and [14, 20).
        const Sum leftJumped = range(jump, bend), rightJumped = range(std::max(bend, jump), to);
        // Columns 1, min(u - tau, 0), max(u - tau, 0), [k >= jump]: the normal equations.
        long double a[4][5] = {
            {all.n, centred(left), centred(right), jumped.n, all.y},
            {0, squares(left), 0, centred(leftJumped), withY(left)},
            {0, 0, squares(right), centred(rightJumped), withY(right)},
            {0, 0, 0, jumped.n, jumped.y},
        };
        for (int i = 1; i < 4; ++i)
            for (int j = 0; j < i; ++j)
                a[i][j] = a[j][i];
        // The right-hand sides are kept because elimination overwrites the last column and the
        // residual sum needs the originals.
        const long double b[4] = {a[0][4], a[1][4], a[2][4], a[3][4]};
        for (int i = 0; i < 4; ++i) {
            // A pivot near 0 means that a column follows from the earlier ones, as when the jump
            // is at from and equals the constant column. The limit grows with the number of
            // values, as a[0][0] does not change during elimination.
            if (!(a[i][i] > 1e-12L * (1 + std::abs(a[0][0]))))
                return std::numeric_limits<double>::infinity();
            for (int r = i + 1; r < 4; ++r) {
                const long double f = a[r][i] / a[i][i];
                for (int j = i; j < 5; ++j)
                    a[r][j] -= f * a[i][j];
            }
        }
        long double beta[4];
        for (int i = 3; i >= 0; --i) {
            long double v = a[i][4];
            for (int j = i + 1; j < 4; ++j)
                v -= a[i][j] * beta[j];
            beta[i] = v / a[i][i];
        }
        long double rss = all.yy;
        for (int i = 0; i < 4; ++i)
            rss -= beta[i] * b[i];
        return static_cast<double>(std::max(0.0L, rss));
    }
};

} // namespace

double bentWithStep(std::span<const double> t, std::span<const double> y, std::size_t from, std::size_t cut,
                    std::size_t to, std::size_t minSize, double apartDays)
{
    double best = std::numeric_limits<double>::infinity();
    // Infinity lets a caller's minimum or comparison pass over this model. With minSize 5 a
    // stretch of 10 values is refused and one of 11 can be tried.
    if (to <= from + 2 * minSize || cut < from + minSize || cut + minSize > to)
        return best;
    const BendSums sums(t, y, from, to);
    const double at = (t[cut - 1] + t[cut]) / 2;
    // The jump stays at cut and only the bend moves, at least apartDays away from it and with
    // enough time on both sides for a slope.
    for (std::size_t c = from + minSize; c + minSize <= to; ++c) {
        if (std::abs((t[c - 1] + t[c]) / 2 - at) >= apartDays && t[c - 1] - t[from] >= kSlopeMinDays &&
            t[to - 1] - t[c] >= kSlopeMinDays)
            best = std::min(best, sums.cost(c, cut));
    }
    return best;
}

double stepSize(const Analysis &analysis, std::size_t segment, double date)
{
    // Needs segment to be at least 1.
    const Segment &before = analysis.segments[segment - 1], &after = analysis.segments[segment];
    // Levels near the largest number: their parts (the intercepts, the
    // slopes) are brought to at most 1 by one power of two, each level and
    // their difference are taken there and the difference brought back, so
    // that no part, product or sum overflows on the way to a step the numbers
    // can hold. Powers of two scale exactly.
    const double parts[] = {before.intercept, before.slope, after.intercept, after.slope};
    const int exponent = exponentOf(parts);
    const auto scaledLevel = [&](const Segment &s) {
        return std::ldexp(s.intercept, -exponent) + std::ldexp(s.slope, -exponent) * (date - s.firstDate);
    };
    // Intercepts 3 and 5 without slopes give exponent 3: 0.625 - 0.375 = 0.25, brought back to 2.
    return std::ldexp(scaledLevel(after) - scaledLevel(before), exponent);
}

} // namespace analysis::detail

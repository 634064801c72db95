#include "Analysis.h"
#include "Median.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace analysis {

namespace {

// Hampel rule: five neighbours each side; a reading more than 3 robust
// deviations from the medians of both sides is an outlier. Five, not three:
// the scatter of six neighbours is too uncertain a scale and lets outliers of
// half a millimetre through; a segment between two steps needs more than five
// pairs for the rule to leave it alone.
constexpr std::size_t kHampelHalfWindow = 5;
constexpr double kHampelSigmas = 3;

// A segment drifts when its line moves by more than this many sigma over it.
constexpr double kDriftSigmas = 2.0;

// A spacing of automatic readings this many times their typical spacing is a gap.
constexpr double kGapFactor = 10.0;

// Automatic readings on each side of a step's interval that set the typical spacing.
constexpr std::ptrdiff_t kSpacingContext = 64;

// How far, in pairs, the automatic readings may move a boundary between segments.
constexpr std::size_t kBoundaryReach = 4;

// Readings whose median makes a level: automatic ones each side of a change,
// pairs each side of a boundary.
constexpr std::size_t kLevelReadings = 3;
constexpr std::size_t kLevelPairs = 10;

double dateOf(const Point &p)
{
    return p.date;
}

// The least-squares line of the non-outlier pairs [first, last], anchored at
// `anchor`; a mean level with slope 0 for StepsOnly or when the dates do not
// spread. The same fit the partition's cost measures.
void fitSegment(const std::vector<Pair> &pairs, std::size_t first, std::size_t last, double anchor, Model model,
                Segment &segment)
{
    long double tMean = 0, yMean = 0;
    std::size_t m = 0;
    for (std::size_t k = first; k <= last; ++k) {
        if (pairs[k].outlier)
            continue;
        tMean += pairs[k].date - anchor;
        yMean += pairs[k].difference;
        ++m;
    }
    if (m == 0)
        return;
    tMean /= m;
    yMean /= m;
    long double stt = 0, sty = 0;
    for (std::size_t k = first; k <= last; ++k) {
        if (pairs[k].outlier)
            continue;
        const long double dt = pairs[k].date - anchor - tMean;
        stt += dt * dt;
        sty += dt * (pairs[k].difference - yMean);
    }
    // The same flatness limit as the partition's cost.
    const long double flat = static_cast<long double>(kFlatTimeSpread) * kDaysPerYear * kDaysPerYear * static_cast<long double>(m);
    const long double slope = model == Model::StepsOnly || stt <= flat ? 0.0L : sty / stt;
    segment.slope = static_cast<double>(slope);
    segment.intercept = static_cast<double>(yMean - slope * tMean);
}

// Where between the manual readings `step.intervalFrom` and `step.intervalTo`
// the automatic series moved: the longest spacing of its readings there when
// it is a gap, else the consecutive readings with the largest jump in the
// step's direction; `direction` is the sign of the step.
void dateStep(std::span<const Point> automatic, double direction, Step &step)
{
    step.from = step.intervalFrom;
    step.to = step.intervalTo;
    step.dating = StepDating::Interval;
    const auto begin = automatic.begin(), end = automatic.end();
    const auto lo = firstAtOrAfter(automatic, step.intervalFrom, dateOf);
    const auto hi = std::upper_bound(begin, end, step.intervalTo,
                                     [](double date, const Point &p) { return date < p.date; });
    std::vector<const Point *> inside;
    for (auto p = lo; p != hi; ++p) {
        if (std::isfinite(p->value) && p->date > step.intervalFrom && p->date < step.intervalTo)
            inside.push_back(&*p);
    }
    if (inside.empty())
        return;

    std::vector<double> spacings;
    const auto contextLo = lo - std::min(kSpacingContext, lo - begin);
    const auto contextHi = hi + std::min(kSpacingContext, end - hi);
    for (auto p = contextLo; p != contextHi && p + 1 != end; ++p) {
        if ((p + 1)->date > p->date)
            spacings.push_back((p + 1)->date - p->date);
    }
    const double typical = medianOf(spacings);

    // The manual readings at both ends had automatic readings near them, so
    // the interval's ends count as readings when looking for the gap.
    double gapFrom = step.intervalFrom, gapTo = inside.front()->date;
    auto consider = [&](double a, double b) {
        if (b - a > gapTo - gapFrom) {
            gapFrom = a;
            gapTo = b;
        }
    };
    for (std::size_t k = 0; k + 1 < inside.size(); ++k)
        consider(inside[k]->date, inside[k + 1]->date);
    consider(inside.back()->date, step.intervalTo);
    if (typical > 0 && gapTo - gapFrom > kGapFactor * typical) {
        step.from = gapFrom;
        step.to = gapTo;
        step.dating = StepDating::Gap;
        return;
    }
    if (inside.size() < 2)
        return;
    std::size_t at = 0;
    double largest = -std::numeric_limits<double>::infinity();
    for (std::size_t k = 0; k + 1 < inside.size(); ++k) {
        const double jump = direction * (inside[k + 1]->value - inside[k]->value);
        if (jump > largest) {
            largest = jump;
            at = k;
        }
    }
    step.from = inside[at]->date;
    step.to = inside[at + 1]->date;
    step.dating = StepDating::Jump;
}

// The automatic level just after reading i minus that just before it, each
// the median of up to kLevelReadings readings: one stray reading moves neither.
double levelChange(const std::vector<Point> &readings, std::size_t i, std::vector<double> &scratch)
{
    scratch.clear();
    for (std::size_t k = 0; k < kLevelReadings && k <= i; ++k)
        scratch.push_back(readings[i - k].value);
    const double before = medianOf(scratch);
    scratch.clear();
    for (std::size_t k = 0; k < kLevelReadings && i + 1 + k < readings.size(); ++k)
        scratch.push_back(readings[i + 1 + k].value);
    return medianOf(scratch) - before;
}

// Where a step falls among the pairs is uncertain by a few pairs when it is
// not much larger than the noise; the automatic readings, far less noisy,
// show where it happened. Each boundary between segments moves, within
// kBoundaryReach pairs and keeping every segment at least kMinSegmentPairs
// long, to the interval between pairs that holds the clearest change of the
// automatic level in the step's direction, when that change is at least half
// the step seen in the pairs. `t`, `y`: the pairs the partition was made of.
void placeBoundaries(const std::vector<double> &t, const std::vector<double> &y, std::span<const Point> automatic,
                     Partition &partition)
{
    std::vector<double> window;
    std::vector<Point> readings;
    std::vector<double> scratch;
    for (std::size_t s = 1; s < partition.size(); ++s) {
        const std::size_t cut = partition[s];
        const std::size_t lowest = std::max(partition[s - 1] + kMinSegmentPairs, cut - std::min(cut, kBoundaryReach));
        const std::size_t next = s + 1 < partition.size() ? partition[s + 1] : y.size();
        const std::size_t highest = std::min(next - std::min(next, kMinSegmentPairs), cut + kBoundaryReach);
        if (lowest > highest || lowest == 0)
            continue;
        // The step seen in the pairs: medians of a few pairs on each side.
        window.assign(y.begin() + static_cast<std::ptrdiff_t>(cut - std::min(cut - partition[s - 1], kLevelPairs)),
                      y.begin() + static_cast<std::ptrdiff_t>(cut));
        const double levelBefore = medianOf(window);
        window.assign(y.begin() + static_cast<std::ptrdiff_t>(cut),
                      y.begin() + static_cast<std::ptrdiff_t>(std::min(next, cut + kLevelPairs)));
        const double step = medianOf(window) - levelBefore;
        const double direction = step >= 0 ? 1.0 : -1.0;

        // Automatic readings from the pair before the first candidate interval to the pair after the last.
        const double from = t[lowest - 1], to = t[highest];
        readings.clear();
        auto p = firstAtOrAfter(automatic, from, dateOf);
        for (; p != automatic.end() && p->date <= to; ++p) {
            if (std::isfinite(p->value))
                readings.push_back(*p);
        }
        double clearest = 0, at = 0;
        for (std::size_t i = 0; i + 1 < readings.size(); ++i) {
            // A step moves both the next reading and the level; a stray
            // reading moves only the one, the readings around a step only the other.
            const double jump = direction * (readings[i + 1].value - readings[i].value);
            const double change = std::min(jump, direction * levelChange(readings, i, scratch));
            if (change > clearest) {
                clearest = change;
                at = (readings[i].date + readings[i + 1].date) / 2;
            }
        }
        if (!(clearest >= 0.5 * std::abs(step)))
            continue;
        // The candidate interval (t[c - 1], t[c]] holding that change.
        const auto after = std::lower_bound(t.begin() + static_cast<std::ptrdiff_t>(lowest),
                                            t.begin() + static_cast<std::ptrdiff_t>(highest) + 1, at);
        partition[s] = static_cast<std::size_t>(after - t.begin());
    }
}

} // namespace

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

Analysis analyse(std::span<const Point> manual, std::span<const Point> automatic, double automaticShiftMm,
                 const Options &options)
{
    Analysis result;
    const auto finite = [](const Point &p) { return std::isfinite(p.date) && std::isfinite(p.value); };
    if (std::none_of(manual.begin(), manual.end(), finite)) {
        result.reason = NoAnalysisReason::NoManualReadings;
        return result;
    }
    if (std::none_of(automatic.begin(), automatic.end(), finite)) {
        result.reason = NoAnalysisReason::NoAutomaticReadings;
        return result;
    }
    result.pairs = pairReadings(manual, automatic, automaticShiftMm);
    std::vector<Pair> &pairs = result.pairs;
    if (pairs.empty()) {
        result.reason = NoAnalysisReason::NoPairs;
        return result;
    }

    std::vector<double> differences(pairs.size());
    for (std::size_t k = 0; k < pairs.size(); ++k)
        differences[k] = pairs[k].difference;
    result.sigma = noiseSigma(differences);
    const std::vector<bool> outlier = hampelOutliers(differences, kHampelHalfWindow, kHampelSigmas, result.sigma);
    std::vector<std::size_t> kept; // indices of the pairs the fits use
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        if (!outlier[k])
            kept.push_back(k);
    }
    if (kept.empty()) { // nothing stands out from anything: take every pair
        for (std::size_t k = 0; k < pairs.size(); ++k)
            kept.push_back(k);
    } else {
        for (std::size_t k = 0; k < pairs.size(); ++k)
            pairs[k].outlier = outlier[k];
    }
    result.outliers = pairs.size() - kept.size();

    std::vector<double> t(kept.size()), y(kept.size());
    for (std::size_t k = 0; k < kept.size(); ++k) {
        t[k] = pairs[kept[k]].date;
        y[k] = pairs[kept[k]].difference;
    }
    const double penalty = segmentPenalty(kept.size(), result.sigma, options.model, options.sensitivity);
    result.exact = pairs.size() <= kExactPairLimit;
    Partition partition = result.exact ? optimalPartition(t, y, options.model, penalty)
                                       : binarySegmentation(t, y, options.model, penalty);
    placeBoundaries(t, y, automatic, partition);

    // Segments cover every pair: an outlier between two segments joins the earlier one.
    for (std::size_t s = 0; s < partition.size(); ++s) {
        Segment segment;
        segment.firstPair = s == 0 ? 0 : kept[partition[s]];
        segment.lastPair = s + 1 < partition.size() ? kept[partition[s + 1]] - 1 : pairs.size() - 1;
        segment.firstDate = pairs[segment.firstPair].date;
        segment.lastDate = pairs[segment.lastPair].date;
        segment.pairs = segment.lastPair - segment.firstPair + 1;
        std::vector<double> values;
        for (std::size_t k = segment.firstPair; k <= segment.lastPair; ++k) {
            pairs[k].segment = static_cast<int>(s);
            if (pairs[k].outlier)
                ++segment.outliers;
            else
                values.push_back(pairs[k].difference);
        }
        fitSegment(pairs, segment.firstPair, segment.lastPair, segment.firstDate, options.model, segment);
        std::vector<double> residuals;
        for (std::size_t k = segment.firstPair; k <= segment.lastPair; ++k) {
            if (!pairs[k].outlier)
                residuals.push_back(std::abs(pairs[k].difference - segment.levelAt(pairs[k].date)));
        }
        segment.median = medianOf(values);
        segment.spread = medianOf(residuals);
        segment.driftPerYear = segment.slope * kDaysPerYear;
        segment.drifts = std::abs(segment.slope * (segment.lastDate - segment.firstDate)) > kDriftSigmas * result.sigma;
        result.segments.push_back(segment);
    }

    for (std::size_t s = 1; s < partition.size(); ++s) {
        Step step;
        step.segment = s;
        step.intervalFrom = pairs[kept[partition[s] - 1]].date;
        step.intervalTo = pairs[kept[partition[s]]].date;
        const Segment &before = result.segments[s - 1], &after = result.segments[s];
        const double middle = (step.intervalFrom + step.intervalTo) / 2;
        const double direction = after.levelAt(middle) >= before.levelAt(middle) ? 1.0 : -1.0;
        dateStep(automatic, direction, step);
        step.when = (step.from + step.to) / 2;
        step.size = after.levelAt(step.when) - before.levelAt(step.when);
        result.steps.push_back(step);
    }
    return result;
}

} // namespace analysis

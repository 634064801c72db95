#include "Analysis.h"
#include "Fit.h"
#include "Median.h"
#include "SensorHealth.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace analysis {

namespace {

// A spacing of automatic readings this many times their typical spacing is a gap.
constexpr double kGapFactor = 10.0;

// Readings on each side of a place whose median makes the level there: a
// burst of two stray readings moves neither median.
constexpr std::size_t kLevelReadings = 5;

// The automatic level must move by at least this part of the step seen in the pairs.
constexpr double kConfirmedPart = 0.5;

// Where the readings' own scatter hides a place of kLevelReadings (it spans
// at least this part of the step), the level is the median of this many
// readings on each side instead.
constexpr double kNoisyPart = 0.25;
constexpr std::size_t kNoisyLevelReadings = 24;
// ...the dam's movement there from this many such windows on each side.
constexpr std::size_t kNoisySlopeWindows = 3;

double dateOf(const Point &p)
{
    return p.date;
}

// The median of values [from, to) of the readings.
double medianValue(const std::vector<Point> &r, std::size_t from, std::size_t to, std::vector<double> &scratch)
{
    scratch.clear();
    for (std::size_t k = from; k < to; ++k)
        scratch.push_back(r[k].value);
    return medianOf(scratch);
}

// Puts the boundary between segments `segment - 1` and `segment` before pair
// `first`: both segments' pairs, dates and outliers follow (their fits do not).
void placeBoundary(Analysis &analysis, std::size_t segment, std::size_t first)
{
    std::vector<Pair> &pairs = analysis.pairs;
    Segment &before = analysis.segments[segment - 1], &after = analysis.segments[segment];
    before.lastPair = first - 1;
    after.firstPair = first;
    for (Segment *s : {&before, &after}) {
        s->firstDate = pairs[s->firstPair].date;
        s->lastDate = pairs[s->lastPair].date;
        s->pairs = s->lastPair - s->firstPair + 1;
        s->outliers = 0;
        for (std::size_t k = s->firstPair; k <= s->lastPair; ++k) {
            pairs[k].segment = static_cast<int>(s - analysis.segments.data());
            s->outliers += pairs[k].outlier;
        }
    }
}

// Does a step hold with the size it has at its date, by the same rules as
// the pairs judged it: at least half a rounding step, more than
// kOutlierFloorMm when a side rests on fewer than kFewPairs pairs, and
// significant against how well both lines are known there. The segments'
// fits are made again first.
bool holds(Analysis &analysis, const detail::Scaled &scaled, const Step &step)
{
    const detail::Fitted before = detail::fitSegment(analysis, scaled, step.segment - 1);
    const detail::Fitted after = detail::fitSegment(analysis, scaled, step.segment);
    const double size = std::abs(detail::stepSize(analysis, step.segment, step.when));
    const bool few = before.line.count < detail::kFewPairs || after.line.count < detail::kFewPairs;
    const double parameters = static_cast<double>(analysis.segments.size()) *
                              (analysis.options.model == Model::StepsAndDrift ? 2.0 : 1.0);
    const double limit = detail::significance(analysis.options, static_cast<double>(scaled.z.size()), parameters);
    const double error = analysis.sigma * std::sqrt(before.line.variance(step.when) + after.line.variance(step.when));
    return size >= detail::kSmallestStepMm && (!few || size > kOutlierFloorMm) && size >= limit * error;
}

} // namespace

namespace detail {

double boundaryMiddle(const Analysis &analysis, std::size_t segment)
{
    const std::size_t first = analysis.segments[segment].firstPair;
    std::size_t last = first - 1;
    while (last > 0 && analysis.pairs[last].outlier)
        --last;
    return (analysis.pairs[last].date + analysis.pairs[first].date) / 2;
}

namespace {

// The finite automatic readings whose spacings overlap [intervalFrom,
// intervalTo], with up to kDatingContextReadings more on each side; none when
// no reading lies inside the interval.
std::vector<Point> readingsAround(std::span<const Point> automatic, double intervalFrom, double intervalTo)
{
    const auto begin = automatic.begin(), end = automatic.end();
    const auto lo = firstAtOrAfter(automatic, intervalFrom, dateOf);
    const auto hi = std::upper_bound(begin, end, intervalTo, [](double date, const Point &p) { return date < p.date; });
    const auto contextLo = lo - std::min<std::ptrdiff_t>(kDatingContextReadings, lo - begin);
    const auto contextHi = hi + std::min<std::ptrdiff_t>(kDatingContextReadings, end - hi);
    std::vector<Point> r;
    bool inside = false;
    for (auto p = contextLo; p != contextHi; ++p) {
        if (!std::isfinite(p->value) || !std::isfinite(p->date))
            continue;
        r.push_back(*p);
        inside = inside || (p->date > intervalFrom && p->date < intervalTo);
    }
    if (!inside)
        r.clear();
    return r;
}

// The median spacing of readings with distinct dates.
double typicalSpacing(const std::vector<Point> &r)
{
    std::vector<double> spacings;
    for (std::size_t k = 0; k + 1 < r.size(); ++k) {
        if (r[k + 1].date > r[k].date)
            spacings.push_back(r[k + 1].date - r[k].date);
    }
    return medianOf(spacings);
}

// The level's trend about readings [from, to): the change of the median of
// their last kLevelReadings from that of the kLevelReadings before, per day.
bool levelTrend(const std::vector<Point> &r, std::size_t from, std::size_t to, double &slope,
                std::vector<double> &scratch)
{
    if (to < from + 2 * kLevelReadings)
        return false;
    const std::size_t mid = to - kLevelReadings, first = mid - kLevelReadings;
    const double days = r[to - 1 - kLevelReadings / 2].date - r[mid - 1 - kLevelReadings / 2].date;
    if (!(days > 0))
        return false;
    slope = (medianValue(r, mid, to, scratch) - medianValue(r, first, mid, scratch)) / days;
    return true;
}

// The automatic readings' own scatter beside the interval: on each side with
// enough readings (those at or before intervalFrom, those at or after
// intervalTo), the medians of each kLevelReadings in a row less their
// least-squares line (the dam's own movement), from lowest to highest; the
// larger of the two sides. A daily cycle or a noisier stretch moves the level
// by as much between any two places: a place stands clear of them when its
// move less that range still reaches half the step.
double ownScatter(const std::vector<Point> &r, double intervalFrom, double intervalTo,
                  std::size_t window = kLevelReadings)
{
    std::size_t inFrom = 0;
    while (inFrom < r.size() && r[inFrom].date <= intervalFrom)
        ++inFrom;
    std::size_t inTo = inFrom;
    while (inTo < r.size() && r[inTo].date < intervalTo)
        ++inTo;
    std::vector<double> scratch, t, m;
    double largest = 0;
    for (const auto &[from, to] : {std::pair{std::size_t{0}, inFrom}, std::pair{inTo, r.size()}}) {
        if (to < from + window + 1)
            continue;
        t.clear();
        m.clear();
        for (std::size_t k = from; k + window <= to; ++k) {
            t.push_back(r[k + window / 2].date);
            m.push_back(medianValue(r, k, k + window, scratch));
        }
        double tMean = 0, mMean = 0, stt = 0, stm = 0;
        for (std::size_t i = 0; i < m.size(); ++i)
            tMean += t[i], mMean += m[i];
        tMean /= static_cast<double>(m.size());
        mMean /= static_cast<double>(m.size());
        for (std::size_t i = 0; i < m.size(); ++i)
            stt += (t[i] - tMean) * (t[i] - tMean), stm += (t[i] - tMean) * (m[i] - mMean);
        const double slope = stt > 0 ? stm / stt : 0;
        double lowest = std::numeric_limits<double>::infinity(), highest = -lowest;
        for (std::size_t i = 0; i < m.size(); ++i) {
            const double residual = m[i] - mMean - slope * (t[i] - tMean);
            lowest = std::min(lowest, residual);
            highest = std::max(highest, residual);
        }
        largest = std::max(largest, highest - lowest);
    }
    return largest;
}

// The best place for a change and the longest gap among the places between
// readings k and k + 1 (r.size() when there is none).
struct Places {
    std::size_t best, longestGap;
    double bestScore = -std::numeric_limits<double>::infinity();
    bool bestIsGap = false;
};

// The score of the place between readings k and k + 1: across a gap, the
// level's move in the step's direction less the trend of the readings on both
// sides (the dam moves during a long gap); elsewhere, the smaller of the next
// reading's move and the level's.
double placeScore(const std::vector<Point> &r, std::size_t k, double direction, bool gap, std::vector<double> &scratch)
{
    const std::size_t beforeFrom = k + 1 - std::min(k + 1, kLevelReadings);
    const std::size_t afterTo = std::min(r.size(), k + 1 + kLevelReadings);
    const double before = medianValue(r, beforeFrom, k + 1, scratch);
    const double after = medianValue(r, k + 1, afterTo, scratch);
    double level = direction * (after - before);
    if (!gap) {
        // A step moves both the next reading and the level; a stray
        // reading moves only the one, the readings around a step only the other.
        return std::min(direction * (r[k + 1].value - r[k].value), level);
    }
    double slopeBefore = 0, slopeAfter = 0;
    const bool haveBefore = levelTrend(r, k + 1 - std::min(k + 1, 2 * kLevelReadings), k + 1, slopeBefore, scratch);
    const bool haveAfter = levelTrend(r, k + 1, std::min(r.size(), k + 1 + 2 * kLevelReadings), slopeAfter, scratch);
    if (haveBefore || haveAfter) {
        const double slope = haveBefore && haveAfter ? (slopeBefore + slopeAfter) / 2
                             : haveBefore            ? slopeBefore
                                                     : slopeAfter;
        const double days = r[(k + 1 + afterTo - 1) / 2].date - r[(beforeFrom + k) / 2].date;
        level -= direction * slope * days;
    }
    return level;
}

// Each place between two consecutive readings whose spacing overlaps the
// interval, scored by placeScore.
Places scorePlaces(const std::vector<Point> &r, double intervalFrom, double intervalTo, double direction)
{
    const double typical = typicalSpacing(r);
    std::vector<double> scratch;
    Places out{r.size(), r.size()};
    double gapLength = 0;
    for (std::size_t k = 0; k + 1 < r.size(); ++k) {
        if (r[k + 1].date <= intervalFrom || r[k].date >= intervalTo)
            continue;
        const double spacing = r[k + 1].date - r[k].date;
        const bool gap = typical > 0 && spacing > kGapFactor * typical;
        if (gap && spacing > gapLength)
            gapLength = spacing, out.longestGap = k;
        const double score = placeScore(r, k, direction, gap, scratch);
        if (score > out.bestScore)
            out.bestScore = score, out.best = k, out.bestIsGap = gap;
    }
    return out;
}

} // namespace

Dated dateInNoise(std::span<const Point> readings, double intervalFrom, double intervalTo, double size)
{
    Dated out{intervalFrom, intervalTo, StepDating::Interval};
    const std::vector<Point> r(readings.begin(), readings.end());
    const std::size_t w = kNoisyLevelReadings, wide = kNoisySlopeWindows * kNoisyLevelReadings;
    if (r.size() < 2 * w + 1 || !(std::abs(size) > 0))
        return out;
    const double direction = size >= 0 ? 1.0 : -1.0;
    const double typical = typicalSpacing(r);
    std::vector<double> scratch, score(r.size(), -std::numeric_limits<double>::infinity());
    std::vector<Point> detrended;
    std::size_t best = r.size();
    for (std::size_t k = w - 1; k + w < r.size(); ++k) {
        if (r[k + 1].date <= intervalFrom || r[k].date >= intervalTo)
            continue;
        // The dam's movement there: one slope of the readings on both sides,
        // each side about its own mean (a step between them moves no slope).
        const std::size_t lo = k + 1 - std::min(k + 1, wide), hi = std::min(r.size(), k + 1 + wide);
        double stt = 0, sty = 0;
        for (const auto &[from, to] : {std::pair{lo, k + 1}, std::pair{k + 1, hi}}) {
            double tMean = 0, yMean = 0;
            for (std::size_t i = from; i < to; ++i)
                tMean += r[i].date, yMean += r[i].value;
            tMean /= static_cast<double>(to - from), yMean /= static_cast<double>(to - from);
            for (std::size_t i = from; i < to; ++i)
                stt += (r[i].date - tMean) * (r[i].date - tMean), sty += (r[i].date - tMean) * (r[i].value - yMean);
        }
        const double slope = stt > 0 ? sty / stt : 0;
        detrended.assign(r.begin() + static_cast<std::ptrdiff_t>(k + 1 - w), r.begin() + static_cast<std::ptrdiff_t>(k + 1 + w));
        for (Point &p : detrended)
            p.value -= slope * (p.date - r[k].date);
        score[k] = direction * (medianValue(detrended, w, 2 * w, scratch) - medianValue(detrended, 0, w, scratch));
        if (best == r.size() || score[k] > score[best])
            best = k;
    }
    if (best == r.size())
        return out;
    const double scatter = ownScatter(r, intervalFrom, intervalTo, w);
    if (score[best] - scatter < kConfirmedPart * std::abs(size))
        return out;
    // Where it lies: the places next to the best whose level moved within
    // that scatter of the most.
    std::size_t from = best, to = best;
    while (from > 0 && score[from - 1] >= score[best] - scatter)
        --from;
    while (to + 1 < r.size() && score[to + 1] >= score[best] - scatter)
        ++to;
    out.from = r[from].date;
    out.to = r[to + 1].date;
    out.dating = typical > 0 && r[best + 1].date - r[best].date > kGapFactor * typical ? StepDating::Gap
                                                                                      : StepDating::Jump;
    return out;
}

Dated dateChange(std::span<const Point> automatic, double intervalFrom, double intervalTo, double size, bool narrow)
{
    Dated out{intervalFrom, intervalTo, StepDating::Interval};
    const std::vector<Point> r = withoutDailyCycle(readingsAround(automatic, intervalFrom, intervalTo));
    if (r.size() < 2)
        return out;
    const Places places = scorePlaces(r, intervalFrom, intervalTo, size >= 0 ? 1.0 : -1.0);
    std::size_t at = r.size();
    const double scatter = ownScatter(r, intervalFrom, intervalTo);
    const bool clear = places.bestScore - scatter >= kConfirmedPart * std::abs(size);
    if (scatter >= kNoisyPart * std::abs(size)) {
        // The readings' own scatter hides a place of five readings (and
        // makes the trend across a gap from them): the level of more of them
        // may still show it.
        if (const Dated noisy = dateInNoise(r, intervalFrom, intervalTo, size); noisy.dating != StepDating::Interval)
            return noisy;
    } else if (places.best < r.size() && places.bestScore >= kConfirmedPart * std::abs(size) && clear) {
        at = places.best, out.dating = places.bestIsGap ? StepDating::Gap : StepDating::Jump;
    }
    if (at == r.size() && places.longestGap < r.size() && narrow)
        at = places.longestGap, out.dating = StepDating::Gap; // a gap first, when nothing contradicts it
    if (at == r.size())
        return out;
    // The readings around the change, also when one of them lies past the
    // interval's end: the pair there was interpolated across the change.
    out.from = r[at].date;
    out.to = r[at + 1].date;
    return out;
}

} // namespace detail

namespace {

// Every step shown holds with the size shown: a step the dating moved or
// re-dated that no longer does goes back to where the pairs placed it
// (`placed`, its later segment starting at pair `placedFirst`).
void keepStepsThatHold(Analysis &analysis, const detail::Scaled &scaled, const std::vector<Step> &placed,
                       const std::vector<std::size_t> &placedFirst)
{
    for (std::size_t k = 0; k < analysis.steps.size(); ++k) {
        Step &step = analysis.steps[k];
        if (step.dating == StepDating::Interval || holds(analysis, scaled, step))
            continue;
        step = placed[k];
        placeBoundary(analysis, step.segment, placedFirst[k]);
        step.when = detail::boundaryMiddle(analysis, step.segment);
        detail::fitSegment(analysis, scaled, step.segment - 1);
        detail::fitSegment(analysis, scaled, step.segment);
    }
}

} // namespace

namespace {

// Pairs the fits use in [from, min(to, end)).
std::size_t fitPairs(const std::vector<Pair> &pairs, std::size_t from, std::size_t to, std::size_t end)
{
    std::size_t n = 0;
    for (std::size_t k = from; k < std::min(to, end); ++k)
        n += !pairs[k].outlier;
    return n;
}

// Dates one step from the automatic readings and, when the pairs allow it,
// puts its boundary at the first pair the fits use after the change (the
// segments whose pairs changed go into `moved`; pairs from `end` on are not
// the segments'). The interval holds the readings around the change.
void dateStep(Analysis &analysis, Step &step, std::span<const Point> automatic, std::size_t end,
              std::vector<std::size_t> &moved)
{
    std::vector<Pair> &pairs = analysis.pairs;
    const detail::Dated dated = detail::dateChange(automatic, step.intervalFrom, step.intervalTo, step.size,
                                                   step.earliestPair == step.latestPair);
    step.from = dated.from;
    step.to = dated.to;
    step.dating = dated.dating;
    step.when = (step.from + step.to) / 2;
    if (dated.dating == StepDating::Interval) {
        step.when = detail::boundaryMiddle(analysis, step.segment);
        return;
    }
    const auto widen = [&] {
        step.intervalFrom = std::min(step.intervalFrom, step.from);
        step.intervalTo = std::max(step.intervalTo, step.to);
    };
    widen();
    std::size_t first = step.earliestPair;
    while (first < step.latestPair && (pairs[first].outlier || pairs[first].date <= step.when))
        ++first;
    if (pairs[first].outlier || pairs[first].date <= step.when)
        return;
    const Segment &before = analysis.segments[step.segment - 1], &after = analysis.segments[step.segment];
    if (first != after.firstPair) {
        if (fitPairs(pairs, before.firstPair, first, end) < kMinSegmentPairs ||
            fitPairs(pairs, first, after.lastPair + 1, end) < kMinSegmentPairs)
            return;
        placeBoundary(analysis, step.segment, first);
        moved.push_back(step.segment - 1);
        moved.push_back(step.segment);
    }
    // The manual readings around the boundary.
    std::size_t last = first - 1;
    while (last > 0 && pairs[last].outlier)
        --last;
    step.intervalFrom = pairs[last].date;
    step.intervalTo = pairs[first].date;
    widen();
}

// Dates the possible step at the end; its pairs are no segment's.
void datePossibleStep(PossibleStep &possible, std::span<const Point> automatic)
{
    if (!possible.present)
        return;
    const detail::Dated dated = detail::dateChange(automatic, possible.intervalFrom, possible.intervalTo, possible.size);
    possible.from = dated.from;
    possible.to = dated.to;
    possible.dating = dated.dating;
    possible.when = (possible.from + possible.to) / 2;
    possible.intervalFrom = std::min(possible.intervalFrom, possible.from);
    possible.intervalTo = std::max(possible.intervalTo, possible.to);
}

} // namespace

void dateSteps(Analysis &analysis, std::span<const Point> automatic)
{
    if (analysis.reason != NoAnalysisReason::None)
        return;
    std::vector<Pair> &pairs = analysis.pairs;
    const std::size_t end = analysis.possibleStep.present ? analysis.possibleStep.firstPair : pairs.size();
    // The steps as the pairs placed them: a step the dating moves or re-sizes
    // below a rule goes back there.
    const std::vector<Step> placed = analysis.steps;
    std::vector<std::size_t> placedFirst;
    for (const Step &step : analysis.steps)
        placedFirst.push_back(analysis.segments[step.segment].firstPair);
    std::vector<std::size_t> moved;
    for (Step &step : analysis.steps)
        dateStep(analysis, step, automatic, end, moved);
    datePossibleStep(analysis.possibleStep, automatic);

    // The segments' fits, lines and steps after the boundaries moved.
    const detail::Scaled scaled = detail::scaleKept(pairs);
    for (std::size_t s : moved)
        detail::fitSegment(analysis, scaled, s);
    keepStepsThatHold(analysis, scaled, placed, placedFirst);
    for (DriftChange &change : analysis.driftChanges) {
        change.driftPerYear = analysis.segments[change.segment].driftPerYear;
        change.previousPerYear = analysis.segments[change.segment - 1].driftPerYear;
    }
    for (Step &step : analysis.steps)
        step.size = detail::stepSize(analysis, step.segment, step.when);
}

} // namespace analysis

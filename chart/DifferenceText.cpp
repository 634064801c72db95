/*
 * Turns analysis results into the Russian texts and tables that show them: axis title, labels,
 * notes, the pair read-out, menu commands and tab-separated tables. The functions keep no state:
 * they read the Analysis passed in and return strings or small structs. Many return an empty
 * string when there is nothing to say, and analysisNotesText relies on that to join only the notes
 * that apply. The table on screen and the copied one share rowCells and differ in how numbers are
 * written, while segmentCommands builds its entries from segmentShift and segmentAlignText.
 */
#include "DifferenceText.h"

#include "DateText.h"
#include "Formats.h"
#include "NumberText.h"
#include "Precision.h"

#include <algorithm>

#include <cmath>

namespace chart {

using model::dateText;
using data::dateTimeText;

namespace {

// The panel, its read-out and the dialog show automatic − manual with the
// automatic values as read; the main read-out's "ВЕЛТ − Ручной" carries the
// shift. The name says which.
QString unshiftedDifferenceName()
{
    return QStringLiteral("ВЕЛТ − Ручной (без сдвига)");
}

// A number for a copied table: "-" and ".".
using model::plainNumber;

// Full precision, used for the copied tables. On screen the spread, drift and step get their own
// decimals from segmentRowTexts, but the median keeps these five there too.
constexpr int kMmDecimals = 5;
constexpr int kDriftDecimals = 3;

// The step that starts `segment`, if any: a boundary where only the drift
// changes starts a segment without one.
const analysis::Step* stepStarting(const analysis::Analysis& result, std::size_t segment)
{
    // The first segment never has a step, whatever the list holds, since nothing comes before it.
    // The pointer returned points into result.steps, so it holds only while the result lives and
    // its steps are unchanged.
    const auto it = std::find_if(result.steps.begin(), result.steps.end(),
                                 [&](const analysis::Step& s) { return s.segment == segment && segment > 0; });
    return it == result.steps.end() ? nullptr : &*it;
}

// The decimals of a row's spread, drift and step.
struct RowDecimals {
    // The defaults are those of a copied table, so segmentsTableText passes none.
    int spread = kMmDecimals, drift = kDriftDecimals, step = kMmDecimals;
};

// The cells of one segment row; `number` writes a number with its decimals.
template <class Number>
QStringList rowCells(const analysis::Analysis& result, std::size_t i, Number number, RowDecimals decimals = {})
{
    const analysis::Segment& s = result.segments[i];
    const analysis::Step* step = stepStarting(result, i);
    // The cells must stay in the order of segmentsTableHeader, ten in each. A segment that starts
    // without a step gets two empty cells at the end rather than a shorter row, so the columns
    // still line up.
    return {QString::number(i + 1),
            dateTimeText(s.firstDate),
            dateTimeText(s.lastDate),
            QString::number(s.pairs),
            QString::number(s.outliers),
            number(s.median, kMmDecimals),
            number(s.spread, decimals.spread),
            number(s.driftPerYear, decimals.drift),
            step ? number(step->size, decimals.step) : QString(),
            step ? dateTimeText(step->when) : QString()};
}

} // namespace

// Breaks the shared name at its bracket and adds the unit, giving "ВЕЛТ − Ручной" over "(без
// сдвига), мм". The break depends on the name containing a space followed by "(".
QString differenceAxisTitle()
{
    // Two lines: the panel is low, one line would run past its ends.
    return unshiftedDifferenceName().replace(QStringLiteral(" ("), QStringLiteral("\n(")) + QStringLiteral(", мм");
}

QString stepSizeText(double mm, int decimals)
{
    return model::displayNumber(mm, decimals, true) + QStringLiteral(" мм");
}

QString stepLabelText(const analysis::Step& step, int decimals)
{
    return model::stepWithDateText(step.size, step.when, model::Signs::Screen, decimals);
}

// Takes the decimals from the analysis; use the other overload when the caller has already chosen
// them.
QString stepLabelText(const analysis::Analysis& result, const analysis::Step& step)
{
    return stepLabelText(step, analysis::stepDecimals(result, step));
}

QString driftLabelText(double mmPerYear, int decimals)
{
    return QStringLiteral("дрейф %1 мм/год").arg(model::displayNumber(mmPerYear, decimals, true));
}

QString noiseText(double sigmaMm)
{
    // The comparison is false for NaN as well as for infinity and huge values, so each of these
    // ends in the words instead of a number. Turning the test round to ">= 1e9" would let NaN
    // through to the number.
    return std::abs(sigmaMm) < 1e9 ? model::displayNumber(sigmaMm, 2) + QStringLiteral(" мм")
                                   : QStringLiteral("вне диапазона чисел");
}

QString nothingFoundText(std::size_t pairs, double sigmaMm)
{
    return QStringLiteral("Ступеней и дрейфа не найдено (пар: %1, шум: %2)")
        .arg(model::displayInteger(static_cast<long long>(pairs)), noiseText(sigmaMm));
}

QString noAnalysisText(analysis::NoAnalysisReason reason)
{
    // The switch has no default, so a compiler can warn when a new reason is added without a text.
    // None and Cancelled leave the switch and give an empty string.
    switch (reason) {
    case analysis::NoAnalysisReason::NoManualReadings:
        return QStringLiteral("Разность не построена: нет ручных отсчётов");
    case analysis::NoAnalysisReason::NoAutomaticReadings:
        return QStringLiteral("Разность не построена: нет отсчётов ВЕЛТ");
    case analysis::NoAnalysisReason::NoPairs:
        return QStringLiteral("Разность не построена: ни у одного ручного отсчёта нет отсчётов ВЕЛТ "
                              "в пределах 2 суток с обеих сторон");
    case analysis::NoAnalysisReason::OutOfRange:
        return QStringLiteral("Разность не построена: разность вне допустимого диапазона у всех пар");
    case analysis::NoAnalysisReason::None:
    case analysis::NoAnalysisReason::Cancelled: // never shown: a replaced analysis is dropped
        break;
    }
    return QString();
}

// Empty when the season was not kept. With `peak`, the day number is cut to a whole day and
// wrapped at 365, then counted from 1 January: 31.6 becomes 31 and reads "01.02", while 365 wraps
// to 0 and reads "01.01".
QString seasonText(const analysis::Season& season, bool peak)
{
    if (!season.kept)
        return QString();
    QString text = QStringLiteral("сезонная составляющая ±%1 мм").arg(model::displayNumber(season.halfSwing(), 2));
    if (peak) {
        // Days after 1 January of a common year.
        const QDate day = QDate(2001, 1, 1).addDays(static_cast<qint64>(season.peakDayOfYear()) % 365);
        text += QStringLiteral(", наибольшая около ") + day.toString(QStringLiteral("dd.MM"));
    }
    return text;
}

QString possibleStepText(const analysis::Analysis& result)
{
    // The decimals are worked out even when no possible step is present; the overload called here
    // then ignores them and returns an empty string.
    return possibleStepText(result.possibleStep, analysis::possibleStepDecimals(result));
}

QString possibleStepText(const analysis::PossibleStep& step, int decimals)
{
    if (!step.present)
        return QString();
    return QStringLiteral("возможная ступень %1, %2 – %3 (отсчётов: %4 из %5 нужных)")
        .arg(stepSizeText(step.size, decimals), dateText(step.intervalFrom), dateText(step.intervalTo),
             model::displayInteger(static_cast<long long>(step.readings)),
             model::displayInteger(static_cast<long long>(step.needed)));
}

QString driftChangeText(const analysis::DriftChange& change, int decimals)
{
    return QStringLiteral("дрейф с %1: %2 мм/год")
        .arg(dateText(change.date), model::displayNumber(change.driftPerYear, decimals, true));
}

// Speaks only when the segments were not found exactly, and stays silent without pairs, as there
// are then no segments to qualify.
QString fallbackText(const analysis::Analysis& result)
{
    if (result.exact || result.pairs.empty())
        return QString();
    return QStringLiteral("участки найдены приближённо (пар: %1)")
        .arg(model::displayInteger(static_cast<long long>(result.pairs.size())));
}

QString wanderText(const analysis::Analysis& result)
{
    if (!result.wanders)
        return QString();
    return QStringLiteral("разность блуждает сильнее шума: ±%1 мм за год")
        .arg(model::displayNumber(result.wanderPerYear, 2));
}

QString outOfRangeText(std::size_t pairs)
{
    if (pairs == 0)
        return QString();
    return QStringLiteral("разность вне допустимого диапазона (пар: %1)").arg(model::displayInteger(static_cast<long long>(pairs)));
}

QString analysisNotesText(const analysis::Analysis& result, bool seasonPeak)
{
    // Either sign is enough for the same remark: the season could not be judged, or some steps
    // look like one. It can stand next to the season's own text, as neither excludes the other
    // here.
    const QString tooShort =
        result.seasonTooShort || result.stepsLikeSeason > 0
            ? QStringLiteral("диапазон короток, чтобы судить о сезонной составляющей")
            : QString();
    QStringList notes{seasonText(result.season, seasonPeak), tooShort, wanderText(result), fallbackText(result),
                      outOfRangeText(result.outOfRange)};
    // Notes that do not apply are empty strings; they are dropped before joining, or stray "; "
    // separators would show. With nothing to say the result is an empty string.
    notes.removeAll(QString());
    return notes.join(QStringLiteral("; "));
}

// True only for an analysis that ran and has no step, no possible step and no drifting segment.
// With a reason set it is false, because noAnalysisText then has the explanation.
bool foundNothing(const analysis::Analysis& result)
{
    // A possible step is a finding too: nothing found must not hide it.
    if (result.reason != analysis::NoAnalysisReason::None || !result.steps.empty() || result.possibleStep.present)
        return false;
    return std::none_of(result.segments.begin(), result.segments.end(),
                        [](const analysis::Segment& s) { return s.drifts; });
}

QString segmentSpanText(const analysis::Segment& segment)
{
    return dateText(segment.firstDate) + QStringLiteral(" – ") + dateText(segment.lastDate);
}

// Collects the segment's differences with the sign turned: the result holds automatic − manual,
// the shift is worked out from manual − automatic. So a pair with difference −12 goes in as +12.
// Pairs marked as outliers are passed on too.
ShiftSuggestion segmentShift(const analysis::Analysis& result, std::size_t segment, double stepMm)
{
    std::vector<double> differences;
    if (segment < result.segments.size()) {
        const analysis::Segment& s = result.segments[segment];
        // lastPair belongs to the segment, hence "<="; the second test keeps the index inside the
        // pairs. An index of no segment leaves the list empty, and shiftFromDifferences gets that
        // empty list.
        for (std::size_t i = s.firstPair; i <= s.lastPair && i < result.pairs.size(); ++i)
            differences.push_back(-result.pairs[i].difference); // manual - automatic
    }
    return shiftFromDifferences(std::move(differences), stepMm);
}

QString segmentAlignText(const analysis::Segment& segment, const ShiftSuggestion& suggestion,
                         const QString& scaleText)
{
    const QString head = segmentSpanText(segment) + QStringLiteral(": ");
    // Without a count there is no shift to offer, so the line gives the reason in its place.
    if (!suggestion.count)
        return head + reasonText(suggestion.reason);
    // The texts go in with one arg() call, which fills the places in a single pass, so a "%"
    // followed by a digit inside scaleText is not taken for a place.
    return head + QStringLiteral("сдвиг %1 × %2 мм (пар: %3, разброс: %4 мм)")
                      .arg(model::displayInteger(*suggestion.count), scaleText,
                           model::displayInteger(static_cast<long long>(suggestion.pairs)),
                           model::displayNumber(suggestion.spreadMm, 2));
}

// Builds the list in three moves: the segment `first` leads, the segments nearest to the dates
// shown fill the remaining places, and those are then put back in index order. Each entry carries
// its segment index, its text and whether a shift could be found.
std::vector<SegmentCommand> segmentCommands(const analysis::Analysis& result, std::optional<std::size_t> first,
                                            Span shown, double stepMm, const QString& scaleText, std::size_t most)
{
    const auto& segments = result.segments;
    // An index left over from an earlier result may name no segment now; it is dropped, and the
    // list is built as if none was given.
    if (first && *first >= segments.size())
        first.reset();
    // The others by their distance in date from the shown range (0 over it).
    std::vector<std::pair<double, std::size_t>> others;
    // With 100 to 200 shown, a segment ending at 80 is 20 away, one starting at 230 is 30 away,
    // and one reaching into the range is 0 away. Equal distances are settled by the lower index,
    // since the pair compares it next.
    for (std::size_t i = 0; i < segments.size(); ++i)
        if (i != first)
            others.emplace_back(std::max({0.0, shown.lower - segments[i].lastDate, segments[i].firstDate - shown.upper}), i);
    // With `most` 3, a `first` and five others, 2 places remain. The inner min keeps the unsigned
    // subtraction from wrapping round when `most` is 0.
    const std::size_t room = std::min(others.size(), most - std::min<std::size_t>(most, first ? 1 : 0));
    std::partial_sort(others.begin(), others.begin() + static_cast<std::ptrdiff_t>(room), others.end());
    others.resize(room);
    std::vector<std::size_t> order;
    if (first)
        order.push_back(*first);
    for (const auto& [distance, i] : others)
        order.push_back(i);
    // Distance only chose the segments; the list itself reads in index order after the leading
    // one. With 4 leading and 6 and 2 chosen, the order is 4, 2, 6.
    std::sort(order.begin() + (first ? 1 : 0), order.end());
    std::vector<SegmentCommand> out;
    for (std::size_t i : order) {
        const ShiftSuggestion s = segmentShift(result, i, stepMm);
        out.push_back({i, segmentAlignText(result.segments[i], s, scaleText), s.count.has_value()});
    }
    return out;
}

QString allSegmentsText()
{
    return QStringLiteral("Все участки…");
}

// Both ends of the range count, so a step exactly on the edge is included.
std::size_t stepsWithin(const analysis::Analysis& result, Span range)
{
    return static_cast<std::size_t>(std::count_if(result.steps.begin(), result.steps.end(), [&](const analysis::Step& s) {
        return s.when >= range.lower && s.when <= range.upper;
    }));
}

// Starts with a space and stands in brackets, so it can be appended straight to another text; with
// no steps it adds nothing.
QString stepsWarningText(std::size_t steps)
{
    if (steps == 0)
        return QString();
    return QStringLiteral(" (в показанном диапазоне ступеней: %1 — выровняйте по участку)")
        .arg(model::displayInteger(static_cast<long long>(steps)));
}

// Finds the pair nearest in date to the pointer and describes it, with one marker on its
// difference. Without pairs or with a date that is not finite the content stays empty.
ReadoutContent pairReadout(const analysis::Analysis& result, double date, Span shown, double daysPerPixel,
                           const QColor& manualColour, const QColor& automaticColour)
{
    ReadoutContent content;
    const auto& pairs = result.pairs;
    if (pairs.empty() || !std::isfinite(date))
        return content;
    // The binary search needs the pairs in date order. It finds the first pair not before `date`,
    // so the nearest is this one or the one just before it.
    const auto after = std::lower_bound(pairs.begin(), pairs.end(), date,
                                        [](const analysis::Pair& p, double d) { return p.date < d; });
    auto nearest = after;
    // Past the last pair, the last is taken; stepping back is valid because the list is not empty.
    // On a tie the earlier pair wins: for 15 between pairs at 10 and 20, 5 <= 5 picks 10.
    if (after == pairs.end() || (after != pairs.begin() && date - (after - 1)->date <= after->date - date))
        nearest = after - 1;
    const analysis::Pair& p = *nearest;
    const QColor black(Qt::black);
    // When nearPointer rejects the nearest pair, the read-out gives the pointer's own date and
    // says where that pair is, without values or a marker that would seem to belong to the
    // pointer.
    if (!nearPointer(p.date, date, shown, daysPerPixel)) {
        content.lines.push_back({dateTimeText(date), black});
        content.lines.push_back({QStringLiteral("нет пар рядом (ближайшая %1)").arg(dateText(p.date)), black});
        return content;
    }
    content.lines.push_back({dateTimeText(p.date), black});
    content.lines.push_back({QStringLiteral("Ручной: %1 мм").arg(model::displayNumber(p.manual, 1)), manualColour});
    content.lines.push_back(
        {QStringLiteral("ВЕЛТ без сдвига: %1 мм").arg(model::displayNumber(p.automatic, 5)), automaticColour});
    QString difference = unshiftedDifferenceName() + QStringLiteral(": %1 мм").arg(model::displayNumber(p.difference, 5));
    if (p.outlier)
        difference += QStringLiteral(" (выброс)");
    content.lines.push_back({difference, black});
    // A negative segment means the pair belongs to none, so the sign is tested before the cast to
    // an unsigned index. The number shown counts from 1, as in the tables.
    if (p.segment >= 0 && static_cast<std::size_t>(p.segment) < result.segments.size()) {
        const auto segment = static_cast<std::size_t>(p.segment);
        content.lines.push_back({QStringLiteral("Участок %1: %2")
                                     .arg(model::displayInteger(static_cast<long long>(segment + 1)),
                                          segmentSpanText(result.segments[segment])),
                                 black});
    }
    const analysis::PossibleStep& possible = result.possibleStep;
    // The possible step runs from firstPair to the end of the pairs, so comparing the pair's index
    // with its start is enough.
    if (possible.present && static_cast<std::size_t>(nearest - pairs.begin()) >= possible.firstPair)
        content.lines.push_back({possibleStepText(result), black});
    content.markers.push_back({p.date, p.difference, black});
    return content;
}

QStringList segmentsTableHeader()
{
    return {QStringLiteral("№"),
            QStringLiteral("с"),
            QStringLiteral("по"),
            QStringLiteral("пар"),
            QStringLiteral("выбросов"),
            unshiftedDifferenceName() + QStringLiteral(", медиана"),
            // Not the alignment's "разброс" (about the rounded shift): about the fitted line.
            QStringLiteral("отклонение от линии"),
            QStringLiteral("дрейф мм/год"),
            QStringLiteral("ступень в начале мм"),
            QStringLiteral("когда")};
}

QStringList segmentRowTexts(const analysis::Analysis& result, std::size_t segment)
{
    if (segment >= result.segments.size())
        return {};
    // On screen the spread, the drift and the step carry the decimals their uncertainty supports.
    const analysis::Segment& s = result.segments[segment];
    // The step keeps the default decimals until one is found, as stepDecimals needs an actual
    // step.
    RowDecimals decimals{analysis::spreadDecimals(result, s), analysis::driftDecimals(result, s), kMmDecimals};
    if (const analysis::Step* step = stepStarting(result, segment))
        decimals.step = analysis::stepDecimals(result, *step);
    // The lambda fixes the call to a value and its decimals, which is how rowCells calls it;
    // displayNumber is also used with a third argument elsewhere.
    return rowCells(result, segment, [](double v, int d) { return model::displayNumber(v, d); }, decimals);
}

// Rows follow the order of the indices given, and an index of no segment is skipped. Every line
// ends in a newline, the last one too.
QString segmentsTableText(const analysis::Analysis& result, std::span<const std::size_t> segments)
{
    QString text = segmentsTableHeader().join(u'\t') + u'\n';
    for (std::size_t i : segments)
        if (i < result.segments.size())
            text += rowCells(result, i, plainNumber).join(u'\t') + u'\n';
    return text;
}

QString pairsTableText(const analysis::Analysis& result)
{
    QString text = QStringList{QStringLiteral("дата"), QStringLiteral("Ручной"), QStringLiteral("ВЕЛТ без сдвига"),
                               unshiftedDifferenceName(), QStringLiteral("выброс"), QStringLiteral("участок")}
                       .join(u'\t') +
                   u'\n';
    for (const analysis::Pair& p : result.pairs) {
        // The outlier mark is 1 or 0, and the segment counts from 1 to match the "№" column of the
        // segments table. A pair in no segment gets an empty cell.
        text += QStringList{dateTimeText(p.date), plainNumber(p.manual, kMmDecimals), plainNumber(p.automatic, kMmDecimals),
                            plainNumber(p.difference, kMmDecimals), p.outlier ? QStringLiteral("1") : QStringLiteral("0"),
                            p.segment >= 0 ? QString::number(p.segment + 1) : QString()}
                    .join(u'\t');
        text += u'\n';
    }
    return text;
}

} // namespace chart

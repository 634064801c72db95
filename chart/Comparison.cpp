/*
 * Compares the manual series with the automatic one, both to suggest a shift and to fill the mouse
 * read-out. Lookups by date are binary searches, so the readings must arrive sorted by key.
 * suggestShift() interpolates the automatic series at the manual dates through valueAt() and
 * passes the differences to shiftFromDifferences(), which rounds their median to whole steps. The
 * read-out finds a reading near the pointer in each series, takes its difference at the manual
 * reading's date, and readoutBox() places the result. Nothing is kept between calls.
 */
#include "Comparison.h"

#include "DateText.h"
#include "Formats.h"
#include "Median.h"
#include "NumberText.h"

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace chart {

using analysis::medianOf;
using model::dateText;
using data::dateTimeText;

namespace {

bool keyBefore(const QCPGraphData& point, double date)
{
    // The reading stands on the left and the date on the right, the order in which
    // std::lower_bound calls its comparator.
    return point.key < date;
}

const QString kDifferenceLabel = QStringLiteral("ВЕЛТ − Ручной: ");

} // namespace

Readings readingsOf(const QCPGraph* graph)
{
    if (!graph || graph->data()->isEmpty())
        return {};
    const auto& data = *graph->data();
    // The span points straight into the graph's container, so it must not outlive the graph or be
    // used after its points change.
    return Readings(&*data.constBegin(), static_cast<std::size_t>(data.size()));
}

std::optional<std::size_t> nearestReading(Readings readings, double date)
{
    // NaN compares false with every key, so without this test the search would end at the first
    // reading and report index 0.
    if (readings.empty() || std::isnan(date))
        return std::nullopt;
    // First reading at or after the date; the nearest is this one or the one before it.
    const auto after = std::lower_bound(readings.begin(), readings.end(), date, keyBefore);
    if (after == readings.begin())
        return 0;
    if (after == readings.end())
        return readings.size() - 1;
    auto before = after - 1;
    // The first of several readings at the same date.
    if (date - before->key <= after->key - date) {
        // Steps back over equal dates. With keys 1, 1, 3 and date 2, the tie goes to index 1, and
        // this search then finds index 0.
        before = std::lower_bound(readings.begin(), before, before->key, keyBefore);
        return static_cast<std::size_t>(before - readings.begin());
    }
    return static_cast<std::size_t>(after - readings.begin());
}

std::optional<double> valueAt(Readings readings, double date, double window)
{
    return analysis::interpolateAt(
        readings, date, window, [](const QCPGraphData& r) { return r.key; },
        [](const QCPGraphData& r) { return r.value; });
}

ShiftSuggestion shiftFromDifferences(std::vector<double> differences, double stepMm)
{
    ShiftSuggestion result;
    // Written as a negation so that a NaN step is refused too.
    if (!(stepMm > 0) || !std::isfinite(stepMm)) {
        result.reason = NoShiftReason::BadStep;
        return result;
    }
    std::erase_if(differences, [](double d) { return !std::isfinite(d); });
    result.pairs = differences.size();
    if (differences.empty()) {
        result.reason = NoShiftReason::NoPairs;
        return result;
    }
    // The median is taken from a copy, which leaves the differences intact for the spread below.
    std::vector<double> work = differences;
    result.medianMm = medianOf(work);
    // 1 / 0.1 and 1 / 0.01 come out as exactly 10 and 100.
    const double inverse = 1.0 / stepMm;
    double steps = result.medianMm * inverse;
    // Drops noise below a millionth of a step before the real rounding: 2.4999999996 becomes 2.5
    // and then 3, not 2. If the multiplication overflows, the infinity is caught by the range
    // check.
    steps = std::round(steps * 1e6) / 1e6;
    const double rounded = std::round(steps); // halves away from zero
    // Must come before the cast, since converting a double that does not fit an int is undefined
    // behaviour.
    if (!std::isfinite(rounded) || rounded < std::numeric_limits<int>::min() ||
        rounded > std::numeric_limits<int>::max()) {
        result.reason = NoShiftReason::OutOfRange;
        return result;
    }
    result.count = static_cast<int>(rounded);
    // The spread is measured from the whole-step shift, not from the median. Differences 0.21,
    // 0.24 and 0.32 with step 0.1 have median 0.24 and count 2; the distances from 0.2 are 0.01,
    // 0.04 and 0.12, so the spread is 0.04.
    const double shiftMm = rounded * stepMm;
    for (double& d : differences)
        d = std::fabs(d - shiftMm);
    result.spreadMm = medianOf(differences);
    return result;
}

ShiftSuggestion suggestShift(Readings manual, Readings automatic, double plottedShiftMm, Span range,
                             double stepMm)
{
    const auto first = std::lower_bound(manual.begin(), manual.end(), range.lower, keyBefore);
    std::vector<double> differences;
    bool anyManual = false;
    for (auto m = first; m != manual.end() && m->key <= range.upper; ++m) {
        if (!std::isfinite(m->value))
            continue;
        // Set before the automatic lookup, to tell a range without manual readings from one where
        // they merely found no partner.
        anyManual = true;
        const std::optional<double> plotted = valueAt(automatic, m->key);
        if (!plotted || !std::isfinite(*plotted))
            continue;
        // Takes the plotted shift off again, so the count is the whole shift and not an addition
        // to the current one: manual 5.0 against 4.9 plotted with shift 0.3 gives 5.0 - 4.6 = 0.4.
        differences.push_back(m->value - (*plotted - plottedShiftMm));
    }
    ShiftSuggestion result = shiftFromDifferences(std::move(differences), stepMm);
    if (!result.count && result.reason == NoShiftReason::NoPairs && !anyManual)
        result.reason = NoShiftReason::NoManualReadings;
    return result;
}

QString reasonText(NoShiftReason reason)
{
    switch (reason) {
    case NoShiftReason::NoManualReadings:
        return QStringLiteral("нет ручных отсчётов на показанном участке");
    case NoShiftReason::NoPairs:
        return QStringLiteral("нет отсчётов ВЕЛТ в пределах 2 суток от ручных на показанном участке");
    case NoShiftReason::OutOfRange:
        return QStringLiteral("сдвиг вне допустимого диапазона");
    case NoShiftReason::BadStep:
        return QStringLiteral("не выбран шаг сдвига");
    }
    return QString();
}

QString alignCommandText(const ShiftSuggestion& suggestion, const QString& scaleText)
{
    const QString head = QStringLiteral("Выровнять ВЕЛТ по ручному: ");
    if (!suggestion.count)
        return head + reasonText(suggestion.reason);
    // Each later arg() fills the lowest marker still left, so the calls must follow the numbering.
    return head + QStringLiteral("сдвиг %1 × %2 мм (пар: %3, разброс: %4 мм)")
                      .arg(model::displayInteger(*suggestion.count), scaleText)
                      .arg(static_cast<qulonglong>(suggestion.pairs))
                      .arg(model::displayNumber(suggestion.spreadMm, 5));
}

QString alignCommandTextWithoutSensor()
{
    return QStringLiteral("Выровнять ВЕЛТ по ручному: не выбран датчик ВЕЛТ");
}

bool nearPointer(double readingDate, double date, Span shown, double daysPerPixel)
{
    // The negated form also turns away a NaN date or bound.
    if (!(readingDate >= shown.lower && readingDate <= shown.upper))
        return false;
    // At 0.5 days per pixel the reach is 5 days. An infinite reach would accept any reading, hence
    // the finiteness test.
    const double reach = kNearPixels * daysPerPixel;
    return std::isfinite(reach) && std::fabs(readingDate - date) <= reach;
}

ReadoutContent readoutContent(double date, const ReadoutSeries& manual, const ReadoutSeries& automatic, Span shown,
                              double daysPerPixel)
{
    ReadoutContent content;
    content.lines.push_back({dateTimeText(date), QColor(Qt::black)});
    const QCPGraphData* shownManual = nullptr;
    for (const ReadoutSeries* s : {&manual, &automatic}) {
        // A series without readings adds no line at all, not even the "nothing near" one.
        const std::optional<std::size_t> i = nearestReading(s->readings, date);
        if (!i)
            continue;
        const QCPGraphData& r = s->readings[*i];
        if (!nearPointer(r.key, date, shown, daysPerPixel)) {
            content.lines.push_back(
                {QStringLiteral("%1: нет отсчётов рядом (ближайший %2)").arg(s->name, dateText(r.key)), s->colour});
            continue;
        }
        content.lines.push_back({QStringLiteral("%1: %2 мм (%3)")
                                     .arg(s->name, model::displayNumber(r.value, s->decimals), dateTimeText(r.key)),
                                 s->colour});
        content.markers.push_back({r.key, r.value, s->colour});
        if (s == &manual)
            shownManual = &r;
    }
    if (shownManual) {
        // The date and the automatic value the difference is taken with, so
        // that the line can be checked against the manual line above it.
        const std::optional<double> a = valueAt(automatic.readings, shownManual->key);
        // Automatic minus manual, the opposite sign to the differences in suggestShift(). It needs
        // only the manual reading near the pointer; the automatic one may be too far away to be
        // marked.
        QString text = kDifferenceLabel;
        if (!a)
            text += QStringLiteral("нет отсчётов ВЕЛТ в пределах 2 суток");
        else if (!std::isfinite(*a - shownManual->value))
            text += QStringLiteral("разность вне допустимого диапазона");
        else
            text += QStringLiteral("%1 мм (%2 на %3: %4 мм)")
                        .arg(model::displayNumber(*a - shownManual->value, 5), automatic.name,
                             dateTimeText(shownManual->key), model::displayNumber(*a, automatic.decimals));
        content.lines.push_back({text, QColor(Qt::black)});
    }
    return content;
}

QRect readoutBox(QSize size, QPoint mouse, const QRect& plot, int gap)
{
    const int w = size.width(), h = size.height();
    auto place = [gap](int pointer, int length, int low, int high, bool& clear) {
        // [low, high] is the area along one axis, inclusive.
        const int after = pointer + gap;
        // Both ends are inclusive, hence the ones. With pointer 100, gap 12, length 50 and area 0
        // to 150, the box would end at 161, so it goes before the pointer, covering 39 to 88.
        if (after + length - 1 <= high) {
            clear = true;
            return after;
        }
        const int before = pointer - gap - length + 1;
        if (before >= low) {
            clear = true;
            return before;
        }
        clear = false;
        // Neither side has room: the box slides back to fit, and the outer max lets the low edge
        // win when it is longer than the area.
        return std::max(low, std::min(after, high - length + 1));
    };
    bool clearX = false, clearY = false;
    const int x = place(mouse.x(), w, plot.left(), plot.right(), clearX);
    int y = place(mouse.y(), h, plot.top(), plot.bottom(), clearY);
    if (clearX && !clearY) // beside the pointer already: any height inside the area will do
        y = std::max(plot.top(), std::min(mouse.y() + gap, plot.bottom() - h + 1));
    return QRect(x, y, w, h);
}

} // namespace chart

/*
 * Turns the analyses and month sets of a read match into plain display values, and derives from
 * those the scale, strips, notes and dates a view needs. damMonths fixes one month range for the
 * whole dam; overviewRow takes it, builds X and Y through overviewFigures, then adds the findings
 * that need both sensors or both coordinates. The note, rank, remark and view functions read a
 * finished row, so they must run after those findings are added. sparklineHalfRange works across
 * rows and needs their extents first. Nothing here queries the database or keeps state between
 * calls.
 */
#include "OverviewRows.h"

#include "Calendar.h"
#include "FindingText.h"
#include "Median.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace model {

namespace {

constexpr double kSparklineFloorMm = 0.5;

// Index 0 of the result is range.first, so manual and automatic strips made with the same range
// line up month by month. The default range (0 to -1) gives an empty strip.
std::vector<analysis::Presence> strip(const std::set<int> &months, std::optional<double> first, MonthRange range)
{
    std::vector<analysis::Presence> out;
    out.reserve(static_cast<std::size_t>(range.count()));
    for (int m = range.first; m <= range.last; ++m)
        out.push_back(presence(months, first, m));
    return out;
}

} // namespace

MonthRange damMonths(const DamEnds &ends)
{
    MonthRange range;
    std::optional<double> first;
    for (const auto &[sensor, e] : ends.sensors) {
        if (e.first && (!first || *e.first < *first))
            first = e.first;
    }
    // Without a first reading or a newest one the range stays at its default, whose count() is 0,
    // and the strips come out empty.
    if (first && ends.newest) {
        range.first = analysis::monthIndex(*first);
        range.last = analysis::monthIndex(*ends.newest);
    }
    return range;
}

OverviewFigures overviewFigures(const analysis::Analysis &analysis, double newestOfDam,
                                std::optional<double> lastAutomatic, const analysis::HealthLimits &limits)
{
    OverviewFigures f;
    f.reason = analysis.reason;
    f.health = analysis::judgeHealth(analysis, newestOfDam, lastAutomatic, limits);
    f.check = analysis::checkPairData(analysis);
    // Without a current offset the points are the raw differences.
    const double offset = f.health.offset.value_or(0);
    std::vector<double> magnitudes;
    for (const analysis::Pair &p : analysis.pairs) {
        // Skipping outliers here keeps them out of both the points and the extent, so one wild
        // pair does not widen the scale. With an offset of 2.0, differences 1.9 and 2.3 become
        // points -0.1 and 0.3, with magnitudes 0.1 and 0.3.
        if (p.outlier)
            continue;
        f.sparkline.push_back({p.date, p.difference - offset});
        magnitudes.push_back(std::abs(p.difference - offset));
    }
    f.extent = analysis::quantileOf(magnitudes, 0.95);
    for (const analysis::Step &s : analysis.steps)
        f.stepDates.push_back(s.when);
    if (analysis.possibleStep.present)
        f.possibleStepDate = analysis.possibleStep.when;
    return f;
}

// The names and the sensor health of X and Y are left at their defaults here.
OverviewRow overviewRow(const OverviewMatch &pair, double newestOfDam, MonthRange months,
                        const analysis::HealthLimits &limits)
{
    OverviewRow row;
    row.manual = pair.manual;
    row.automatic = pair.automatic;
    row.firstManual = pair.firstManual;
    row.lastManual = pair.lastManual;
    row.firstAutomatic = pair.firstAutomatic;
    row.lastAutomatic = pair.lastAutomatic;
    row.x = overviewFigures(pair.x, newestOfDam, pair.lastAutomatic, limits);
    row.y = overviewFigures(pair.y, newestOfDam, pair.lastAutomatic, limits);
    // The analyses are copied, so the row stays valid when the match is read anew or destroyed.
    row.x.analysis = std::make_shared<const analysis::Analysis>(pair.x);
    row.y.analysis = std::make_shared<const analysis::Analysis>(pair.y);
    // Readings after the end of today: a finding of each coordinate, the
    // later of the two sensors' last such readings.
    const long long future = pair.futureManual.count + pair.futureAutomatic.count;
    if (future > 0) {
        // A sensor without future readings counts as 0.0, so its unset date cannot win.
        const double last = std::max(pair.futureManual.count ? pair.futureManual.last : 0.0,
                                     pair.futureAutomatic.count ? pair.futureAutomatic.last : 0.0);
        for (OverviewFigures *f : {&row.x, &row.y})
            analysis::addFinding(f->health, {analysis::Mark::Amber, analysis::Finding::Future,
                                             static_cast<double>(future), last, {}});
    }
    // Needs the checks of both coordinates, hence only after both figures are made; the result
    // then weighs on X and Y alike.
    row.confirmed = analysis::pairConfirmed(row.x.check, row.y.check);
    row.readAt = pair.readAt;
    row.unreadSpans = pair.unreadSpans;
    // A match the readings do not confirm is at least amber, its reason shown.
    for (OverviewFigures *f : {&row.x, &row.y}) {
        // A coordinate without an analysis already carries its reason, so no data check is added
        // to it.
        if (f->reason == analysis::NoAnalysisReason::None)
            analysis::addDataCheck(f->health, f->check, row.confirmed);
    }
    row.manualMonths = strip(pair.manualMonths, pair.firstManual, months);
    row.automaticMonths = strip(pair.automaticMonths, pair.firstAutomatic, months);
    return row;
}

double sparklineHalfRange(std::span<const double> extents)
{
    std::vector<double> finite;
    // A NaN or infinite extent is dropped before the percentile, so one such row cannot upset the
    // scale of the others.
    for (double e : extents) {
        if (std::isfinite(e))
            finite.push_back(e);
    }
    const double wanted = std::max(kSparklineFloorMm, analysis::quantileOf(finite, 0.75));
    // 0.5, 1, 2, 5, 10, 20, 50 ...
    for (double decade = 1;; decade *= 10) {
        // Steps are tried in ascending order and the first that fits wins: for a wanted 3 mm, 0.5,
        // 1 and 2 fail, then decade 10 gives 5.
        for (double step : {0.5, 1.0, 2.0}) {
            if (step * decade >= wanted)
                return step * decade;
        }
        if (!std::isfinite(decade))
            return wanted;
    }
}

std::vector<analysis::Presence> stripPixels(std::span<const analysis::Presence> months, int pixels)
{
    std::vector<analysis::Presence> out;
    const auto n = static_cast<long long>(months.size());
    if (n == 0 || pixels <= 0)
        return out;
    // The higher weight wins when several months share a pixel.
    const auto weight = [](analysis::Presence p) {
        switch (p) {
        case analysis::Presence::NoSensor:
            return 0;
        case analysis::Presence::Readings:
            return 1;
        case analysis::Presence::Nothing:
            return 2;
        }
        return 0;
    };
    out.reserve(static_cast<std::size_t>(pixels));
    for (long long p = 0; p < pixels; ++p) {
        // Both ends are inclusive and stay within 0 to n - 1. Three months on two pixels give
        // months 0-1 and 1-2, the middle one shown twice; two months on four pixels give 0, 0, 1,
        // 1. No month is skipped, whichever count is larger.
        const long long first = p * n / pixels, last = ((p + 1) * n - 1) / pixels;
        analysis::Presence shown = months[static_cast<std::size_t>(first)];
        for (long long m = first + 1; m <= last; ++m) {
            if (weight(months[static_cast<std::size_t>(m)]) > weight(shown))
                shown = months[static_cast<std::size_t>(m)];
        }
        out.push_back(shown);
    }
    return out;
}

QString readNote(const OverviewRow &row, bool y, const QDate &today)
{
    QStringList lines;
    const QString findings = findingsText(row.of(y).health);
    if (!findings.isEmpty())
        lines << findings;
    if (row.unreadSpans)
        lines << QStringLiteral("окрестности ранних ступеней не прочитаны: %1 (датированы по соседям ручных дат; "
                                "прочитаны последние %2)")
                     .arg(row.unreadSpans)
                     .arg(kMaxStepSpans);
    if (row.readAt.isValid())
        lines << QStringLiteral("прочитано ") +
                     row.readAt.toString(row.readAt.date() == today ? QStringLiteral("HH:mm")
                                                                    : QStringLiteral("dd.MM.yyyy HH:mm"));
    return lines.join(QLatin1Char('\n'));
}

int pairRank(const OverviewRow &row)
{
    return analysis::markRank(analysis::worseOf(row.x.health, row.y.health).mark);
}

QString overviewRemark(const OverviewRow &row, bool y)
{
    const analysis::Health &h = row.of(y).health;
    QStringList items;
    for (const analysis::Health::Item &item : h.findings) {
        QString text = findingText(h, item);
        // The silence date is derived from the last automatic reading; without one the finding
        // stands undated.
        if (item.finding == analysis::Finding::Silent && row.lastAutomatic)
            text += QStringLiteral(" с ") + QString::fromStdString(analysis::dateText(analysis::silentSince(*row.lastAutomatic)));
        items << text;
    }
    return items.isEmpty() ? QString() : QStringLiteral("из обзора: ") + items.join(QStringLiteral("; "));
}

std::optional<analysis::DateSpan> overviewView(const OverviewRow &row, bool y, double newestOfDam)
{
    const analysis::Health &h = row.of(y).health;
    if (h.findings.empty())
        return std::nullopt;
    analysis::FindingEnds ends{newestOfDam, row.lastManual, row.lastAutomatic, {}};
    // The dates come from the sparkline, so outlier pairs are not among them.
    for (const analysis::Point &p : row.of(y).sparkline)
        ends.pairDates.push_back(p.date);
    // Takes the front finding as the worst, which relies on the findings being kept worst first.
    return analysis::findingView(h.findings.front(), ends);
}

} // namespace model

#pragma once

// What the dam overview shows of a pair once it is read: the health of each
// coordinate, the data check, the points of its sparkline and the strips of
// months, made from the pair's analyses (the difference panel's own figures)
// off the window's thread. Plain values and rules: no widget.

#include "FindingView.h"
#include "Health.h"
#include "SensorHealth.h"
#include "OverviewReader.h"

#include <QString>

#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace model {

// The months every strip of the overview covers (analysis::monthIndex):
// from the dam's first reading to its newest.
struct MonthRange {
    int first = 0, last = -1;
    int count() const { return last >= first ? last - first + 1 : 0; }
};
MonthRange damMonths(const DamEnds &ends);

// One coordinate of a pair.
struct OverviewFigures {
    analysis::NoAnalysisReason reason = analysis::NoAnalysisReason::None;
    analysis::Health health;
    analysis::DataCheck check;
    // The pairs the fits use (outliers left out): date and difference minus
    // the current offset (the last segment's median), mm.
    std::vector<analysis::Point> sparkline;
    // The dates of the steps and of a possible step.
    std::vector<double> stepDates;
    std::optional<double> possibleStepDate;
    // How far the sparkline strays from zero: the 95th percentile of its
    // |values|, mm (0 without points).
    double extent = 0;
    // The coordinate's analysis as the overview read it (its pairs, segments
    // and steps), for the report's chart of the line; shared, never changed.
    std::shared_ptr<const analysis::Analysis> analysis;
    // The automatic sensor's own health from its recent readings and the
    // pairs (addSensorHealth); not assessed when it was not read.
    analysis::SensorHealth sensor;
};

// One pair of the overview.
struct OverviewRow {
    int manual = 0, automatic = 0;
    QString element, manualName, automaticName;
    std::optional<double> firstManual, lastManual, firstAutomatic, lastAutomatic;
    OverviewFigures x, y;
    bool confirmed = false; // analysis::pairConfirmed of X and Y
    // Presence of readings month by month over MonthRange.
    std::vector<analysis::Presence> manualMonths, automaticMonths;
    QDateTime readAt;            // when its readings were read
    std::size_t unreadSpans = 0; // step surroundings left unread (OverviewMatch::unreadSpans)

    const OverviewFigures &of(bool y) const { return y ? this->y : x; }
};

// The row of a pair read (readOverviewMatch), judged as of `newestOfDam`.
OverviewRow overviewRow(const OverviewMatch &pair, double newestOfDam, MonthRange months,
                        const analysis::HealthLimits &limits = {});

// The figures of one coordinate's analysis.
OverviewFigures overviewFigures(const analysis::Analysis &analysis, double newestOfDam,
                                std::optional<double> lastAutomatic, const analysis::HealthLimits &limits = {});

// The one value scale of every sparkline (half its height, mm): three rows
// in four stay inside it, so that a pair that strays far (a wrong matching, a
// broken sensor) flattens none of the others. The 75th percentile of the
// rows' extents rounded up to 0.5, 1, 2, 5, 10, 20 ... mm; at least 0.5 mm,
// so that quiet pairs show their noise as noise.
double sparklineHalfRange(std::span<const double> extents);

// The strip of `months` drawn `pixels` wide: what each column of pixels
// shows of the months it covers, a month without readings winning over
// readings and readings over no sensor yet, so that a silence of one month
// stays visible however many months a pixel covers.
std::vector<analysis::Presence> stripPixels(std::span<const analysis::Presence> months, int pixels);

// What the line of a coordinate says beyond its cells (the reason's tooltip):
// every finding, what was left unread and when the readings were read
// (`прочитано 14:05`; with the date when it was not `today`).
QString readNote(const OverviewRow &row, bool y, const QDate &today);

// The worse mark of a pair: markRank of the worse of X and Y.
int pairRank(const OverviewRow &row);

// What the main window says of a line opened from the overview, in the
// difference panel's remarks: "из обзора: " and every finding as the line's
// `Причина` has it, a silence with the first day without readings
// ("из обзора: ВЕЛТ молчит 34 сут. с 28.10.2026"); empty for a green line.
QString overviewRemark(const OverviewRow &row, bool y);

// The dates the main window opens a line over: those of its worst finding
// (analysis::findingView); nothing for a green line or a finding without
// dates, which open over the whole series.
std::optional<analysis::DateSpan> overviewView(const OverviewRow &row, bool y, double newestOfDam);

} // namespace model

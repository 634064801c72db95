/*
 * Adds the automatic sensor's own condition to figures the overview has already worked out from
 * the pairs. The readings are fetched once per sensor by readRecentHealth, then split into X and
 * Y, and each coordinate is assessed against its own analysis. The resulting findings join those
 * already in the health, which is why the list is sorted again and the mark derived anew at the
 * end. sensorFiguresText later puts the stored assessment into words.
 */
#include "RecentHealth.h"

#include "RecentQuery.h"

#include <algorithm>

namespace model {

std::vector<data::XYReading> readRecentHealth(data::Query &q, int automaticSensor,
                                              std::optional<double> lastAutomatic)
{
    if (!lastAutomatic)
        return {};
    // The window counts back from the sensor's own last reading, not from today: a last date of
    // 45000 asks for 44970 to 45000.
    return data::readRecentAutomatic(q, automaticSensor, *lastAutomatic - kRecentHealthDays, *lastAutomatic);
}

// Findings are appended without clearing the list, so a second call on the same figures would
// enter them twice.
void addSensorHealth(OverviewFigures &figures, std::span<const analysis::Point> recent,
                     const analysis::Analysis &analysis, const analysis::HealthLimits &limits,
                     const analysis::SensorLimits &sensorLimits)
{
    analysis::Health &h = figures.health;
    // Silence of exactly the limit is still assessed. Beyond it `figures.sensor` is left
    // untouched, and so are findings and mark.
    if (h.silentDays && *h.silentDays > limits.silentDays)
        return;
    figures.sensor = analysis::assessSensor(recent, &analysis, sensorLimits);
    const analysis::SensorHealth &s = figures.sensor;
    using analysis::Finding;
    using analysis::Mark;
    for (const analysis::StuckStretch &stuck : s.stuck)
        if (stuck.ongoing)
            h.findings.push_back({Mark::Red, Finding::Stuck, stuck.to - stuck.from, stuck.from, analysis::stuckText(stuck)});
    for (const analysis::Jump &jump : s.jumps) {
        // A jump the manual readings saw is a step of the analysis, or the dam moving.
        if (analysis::checkJump(jump, analysis) == analysis::JumpCheck::Unseen)
            h.findings.push_back(
                {Mark::Red, Finding::Jump, jump.size, jump.when, analysis::jumpText(jump, analysis::JumpCheck::Unseen)});
    }
    for (const analysis::NoiseRise &rise : s.noiseRises)
        if (rise.ongoing)
            h.findings.push_back(
                {Mark::Amber, Finding::NoiseRise, rise.sigma, rise.from, analysis::noiseRiseText(rise)});
    // The scale describes the pairs as a whole and has no moment of its own, hence the 0 in place
    // of a date.
    if (s.scale.off)
        h.findings.push_back({Mark::Amber, Finding::Scale, s.scale.gain, 0, analysis::scaleText(s.scale)});
    // Stable, so findings of equal rank keep their order: amber A from the pairs, then red S and
    // amber N from here, become S, A, N.
    std::stable_sort(h.findings.begin(), h.findings.end(), [](const auto &a, const auto &b) {
        return analysis::markRank(a.mark) < analysis::markRank(b.mark);
    });
    // Relies on the sort above, which brings the worst finding to the front. The earlier mark is
    // overwritten.
    h.mark = h.findings.empty() ? Mark::Green : h.findings.front().mark;
}

void addSensorHealth(OverviewRow &row, const OverviewMatch &pair, const std::vector<data::XYReading> &recent)
{
    for (const bool y : {false, true}) {
        std::vector<analysis::Point> points;
        points.reserve(recent.size());
        // The points keep the order of `recent`, so it has to arrive sorted by date.
        for (const data::XYReading &r : recent)
            points.push_back({r.date, y ? r.y : r.x});
        addSensorHealth(y ? row.y : row.x, points, y ? pair.y : pair.x);
    }
}

QString sensorFiguresText(const analysis::SensorHealth &sensor)
{
    if (!sensor.assessed)
        return {};
    QString text = QString::number(sensor.noise, 'f', 3) + QStringLiteral(" мм");
    if (sensor.scale.known)
        text += QStringLiteral("; %1 ± %2")
                    .arg(QString::number(sensor.scale.gain, 'f', 3), QString::number(sensor.scale.uncertainty, 'f', 3));
    return text;
}

} // namespace model

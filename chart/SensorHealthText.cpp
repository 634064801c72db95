/*
 * Puts the sensor's health findings into screen texts: one joined remark, a list with the noise
 * and scale figures, and coloured lines for the date under the pointer. The wording comes from the
 * analysis, and each text passes through shown() for its screen signs.
 */
#include "SensorHealthText.h"

#include "NumberText.h"

#include <cmath>

namespace chart {

namespace {

// A text the analysis wrote, as shown on screen.
QString shown(const std::string& text)
{
    return model::screenSigns(QString::fromStdString(text));
}

const QColor kFindingColour(0xc0, 0x00, 0x00);

} // namespace

QString sensorNotesText(const analysis::SensorHealth& health, const analysis::Analysis& result)
{
    QStringList notes;
    for (const std::string& text : analysis::sensorFindingTexts(health, &result))
        notes.push_back(shown(text));
    return notes.join(QStringLiteral("; "));
}

QStringList sensorSummaryTexts(const analysis::SensorHealth& health, const analysis::Analysis& result)
{
    QStringList out;
    if (!health.assessed)
        return out;
    for (const std::string& text : analysis::sensorFindingTexts(health, &result))
        out.push_back(shown(text));
    out.push_back(shown(analysis::noiseText(health.noise)));
    // An off scale is already among the findings, so the figure is added only for a known scale
    // that is not off.
    if (health.scale.known && !health.scale.off)
        out.push_back(shown(analysis::scaleText(health.scale)));
    return out;
}

std::vector<ReadoutLine> sensorReadoutLines(const analysis::SensorHealth& health, const analysis::Analysis& result,
                                            double date, double daysPerPixel)
{
    std::vector<ReadoutLine> out;
    if (!std::isfinite(date))
        return out;
    // Without a finite scale the tolerance is zero: stretches still match by their own dates, a
    // jump only at its exact moment.
    const double nearDays = std::isfinite(daysPerPixel) ? kNearPixels * daysPerPixel : 0;
    for (const analysis::StuckStretch& s : health.stuck)
        if (date >= s.from - nearDays && date <= s.to + nearDays)
            out.push_back({shown(analysis::stuckText(s)), kFindingColour});
    for (const analysis::Jump& j : health.jumps) {
        if (analysis::checkJump(j, result) == analysis::JumpCheck::Unseen && std::abs(date - j.when) <= nearDays)
            out.push_back({shown(analysis::jumpText(j, analysis::JumpCheck::Unseen)), kFindingColour});
    }
    // A rise reaches one day past r.to: with r.to = 100 and no tolerance, 100.5 still matches.
    for (const analysis::NoiseRise& r : health.noiseRises)
        if (date >= r.from - nearDays && date <= r.to + 1 + nearDays)
            out.push_back({shown(analysis::noiseRiseText(r)), kFindingColour});
    return out;
}

} // namespace chart

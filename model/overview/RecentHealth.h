#pragma once

// The automatic sensor's own health in the dam overview: of each automatic
// sensor only the readings of its last kRecentHealthDays days (one statement,
// data::readRecentAutomatic) for stuck, jump and noise, and the pairs the
// overview already holds for the scale. The findings join the pair's health:
// a stuck stretch that lasts and a held jump red, a noise rise and a scale
// off the limit amber. Blocking reads; the rules are plain.

#include "OverviewReader.h"
#include "OverviewRows.h"
#include "SensorHealth.h"

#include <optional>
#include <span>
#include <vector>

namespace model {

inline constexpr double kRecentHealthDays = 30;

// The automatic readings from kRecentHealthDays before `lastAutomatic` to it;
// none without a last reading. Throws DatabaseError.
std::vector<data::XYReading> readRecentHealth(data::Query &q, int automaticSensor,
                                              std::optional<double> lastAutomatic);

// The sensor's health of one coordinate from `recent` (its readings, sorted)
// and `analysis` (the pairs), its findings added to `figures.health` (its mark
// made anew). A sensor silent beyond the limit is judged by nothing else.
void addSensorHealth(OverviewFigures &figures, std::span<const analysis::Point> recent,
                     const analysis::Analysis &analysis, const analysis::HealthLimits &limits = {},
                     const analysis::SensorLimits &sensorLimits = {});

// Both coordinates of a row from the readings read by readRecentHealth.
void addSensorHealth(OverviewRow &row, const OverviewMatch &pair, const std::vector<data::XYReading> &recent);

// The new column's cell: "0.012 мм; 1.020 ± 0.002" (noise, then the scale
// when known); empty when not assessed.
QString sensorFiguresText(const analysis::SensorHealth &sensor);

} // namespace model

#pragma once

// The automatic sensor's own health, from its hourly readings alone (and,
// for its scale, from the pairs with the manual readings): a stretch where it
// is stuck, a held jump, a rise of its noise, a gain off 1. Plain rules: no
// widget, no database. Dates are days since 30.12.1899, values millimetres,
// the readings sorted by date. Each rule is re-entrant.

#include "Analysis.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace analysis {

// The limits of the rules: defaults the README lists, no settings.
struct SensorLimits {
    // Stuck: one value (or none beyond the sensor's resolution) for at least
    // this long while it reports, and over at least as many readings as make
    // such a run unlikely for this sensor (kStuckChance below).
    double stuckMinDays = 1.0;
    std::size_t stuckMinReadings = 12;
    // A gap longer than this ends a run: a sensor that does not report is silent, not stuck.
    double stuckMaxGapDays = 0.5;
    // Jump: readings on each side whose medians are compared (a few hours).
    std::size_t jumpWindow = 6;
    // ...the change between them beyond this many robust scatters of that
    // same change over the series, and beyond jumpFloorMm.
    double jumpScatters = 8;
    double jumpFloorMm = 0.1;
    // Noise: the scatter of a day compared with the median of the days before.
    double noiseHistoryDays = 60;
    std::size_t noiseMinHistoryDays = 7;
    double noiseRise = 3;            // this many times its history: a rise
    std::size_t noiseJudgedDays = 3; // the median of this many days judges it
    // Scale: off 1 by more than two uncertainties, by this limit within two
    // uncertainties (so that a gain of 1.010 is named however its estimate
    // falls about it), and by at least three quarters of it.
    double scaleLimit = 0.01;
    // The difference's yearly term within this many degrees of the dam's own
    // (or of its opposite): the gain, not a thermal season.
    double scalePhaseDegrees = 30;
    // The sensors move in phase but with amplitudes this far apart: said by the data check.
    double amplitudeMismatch = 0.1;
};

// Chance of a run of unchanged readings as long as a stuck stretch on a sound
// sensor, at most.
inline constexpr double kStuckChance = 1e-6;

// The smallest change between consecutive readings beyond 1e-9 mm: the
// step the sensor reports in (0 for fewer than two distinct values).
double readingResolution(std::span<const Point> readings);

// ------------------------------------------------------------------ stuck

struct StuckStretch {
    double from = 0, to = 0;  // the first and last reading of the run
    std::size_t readings = 0;
    double value = 0;         // the run's first value
    bool ongoing = false;     // the run reaches the last reading
};

// Runs of readings within one resolution step of their first value, at least
// stuckMinDays long with no gap beyond stuckMaxGapDays, and long enough in
// readings that a sound sensor (whose consecutive readings stay within that
// step with the chance seen over the series outside the run, at most 0.99,
// and 0.99 when fewer than two days of readings lie outside it) would make
// one by chance less than kStuckChance. In date order.
std::vector<StuckStretch> findStuck(std::span<const Point> readings, const SensorLimits &limits = {});

// ------------------------------------------------------------------ jump

struct Jump {
    double before = 0;  // the last reading before it
    double when = 0;    // the first reading after it: the jump's date
    double size = 0;    // median of the readings after minus median of those before, mm
    bool held = true;   // the readings after the first window stand apart as well (or none came yet)
};

// The readings with the daily cycle taken off: each less the median, over the
// series, of the departures from a one-day running median of the readings
// read at its hour of the day.
std::vector<Point> withoutDailyCycle(std::span<const Point> readings);

// Held jumps: a place where the median of the jumpWindow readings after it
// differs from the median of those before by more than jumpScatters robust
// scatters of that difference over the series (the daily cycle taken off)
// and jumpFloorMm; across a gap the limit grows by the movement the
// readings before it show over that time. The largest difference of
// neighbouring places dates it; a jump at the end of a stuck stretch is the
// sensor moving again and none. A single stray reading, or two, moves
// neither median: no jump.
std::vector<Jump> findJumps(std::span<const Point> readings, const std::vector<StuckStretch> &stuck = {},
                            const SensorLimits &limits = {});

// What the manual readings say of a jump.
enum class JumpCheck {
    Unseen,    // no pair after it yet: "ручными пока не подтверждён"
    Confirmed, // the difference moved with it: a fault of the automatic sensor
    DamMoved,  // the difference did not: the dam moved too, no fault
};
// The difference's median over up to five pairs after the jump (outliers left
// out) less that over five before: it moved with the jump when it moved by at
// least half of it.
JumpCheck checkJump(const Jump &jump, const Analysis &analysis);

// ------------------------------------------------------------------ noise

// The robust scatter of hour-to-hour changes: 1.4826 x the median absolute
// change / sqrt(2), over changes between readings at most 3 hours apart; 0
// for fewer than two changes.
double changeScatter(std::span<const Point> readings);

struct NoiseRise {
    double from = 0;       // the first day of the rise
    double to = 0;         // the last day it lasted (the last reading when ongoing)
    double sigma = 0;      // the scatter since, mm
    double before = 0;     // its history's, mm
    bool ongoing = false;
};

// The scatter (changeScatter) of each calendar day with at least 12 changes;
// a rise starts on the first day from which the median of noiseJudgedDays
// days (fewer at the end, at least two) is noiseRise times the median of the
// noiseHistoryDays before (at least noiseMinHistoryDays of them), that
// history never below half the resolution; it lasts while those medians stay
// above half the limit.
std::vector<NoiseRise> findNoiseRises(std::span<const Point> readings, const SensorLimits &limits = {});

// ------------------------------------------------------------------ scale

struct Scale {
    bool known = false;       // enough pairs that move enough to tell
    double gain = 1;          // automatic per manual
    double uncertainty = 0;   // one standard error
    std::size_t pairs = 0;    // the pairs it was made of
    double phaseDegrees = 0;  // between the difference's yearly term and the dam's (0 without one)
    bool inPhase = true;      // no yearly term of the difference, or one in phase with the dam's movement
    // The gain on the manual movement off the yearly cycle (the creep across
    // the years, the amplitude's change from year to year), with the season
    // of the difference fitted beside it: a thermal season makes none.
    double gainBeyondSeason = 1;
    double uncertaintyBeyondSeason = 0;
    bool toldFromSeason = false; // its uncertainty at most half the limit: it can tell a gain from a season
    bool confirmed = false;   // it cannot tell, or that gain is off 1 beyond two uncertainties, the gain's way
    bool off = false;         // the finding: off 1 beyond the limit (see SensorLimits)
};

// Theil-Sen regression of the automatic values on the manual ones over the
// pairs, segment by segment (outliers left out, slopes only within a segment,
// so a step is no gain; over a segment of a year or more the straight line in
// time taken off both values, so a drift is none either; of each segment at
// most 1000 pairs, evenly): the median slope of pairs of readings at least
// 0.3 mm apart in manual value,
// its uncertainty from the slopes' ranks (Sen's interval). Told apart from a
// thermal season: the difference's yearly term (when the analysis kept one of
// at least 0.05 mm, half the manual rounding step: a smaller one's phase is
// too uncertain)
// must lie within scalePhaseDegrees of the dam's own yearly movement (or its
// opposite) as the sign of the gain says, and the gain borne out by the
// movement off the yearly cycle (Scale::confirmed): least squares of the
// automatic values on the manual ones beside a fixed yearly season, segment
// by segment, its gain off 1 beyond two of its uncertainties (widened by the
// residuals' lag-one correlation) and by at least half the gain's own part,
// wherever that uncertainty is at most half the limit. A dam that moves in
// little but one fixed yearly cycle cannot tell a gain from a season in phase
// with it: there the phase alone judges.
Scale estimateScale(const Analysis &analysis, const SensorLimits &limits = {});

// The data check's remark: the two move in phase but their amplitudes differ
// (the gain known and off 1 by amplitudeMismatch or more).
bool amplitudesDiffer(const Scale &scale, const SensorLimits &limits = {});

// ------------------------------------------------------------------ together

struct SensorHealth {
    bool assessed = false;
    double resolution = 0;
    double noise = 0; // changeScatter of the last 7 days of readings, mm
    std::vector<StuckStretch> stuck;
    std::vector<Jump> jumps;
    std::vector<NoiseRise> noiseRises;
    Scale scale;
};

// Stuck, jumps and noise of the automatic readings; the scale from `analysis`
// when given.
SensorHealth assessSensor(std::span<const Point> automatic, const Analysis *analysis = nullptr,
                          const SensorLimits &limits = {});

// The manual readings dated inside a stuck stretch (from its first reading to
// its last) left out: their pairs would compare the manual readings with a
// value the sensor no longer measures. Returns how many were left out.
std::size_t leaveOutStuck(std::vector<Point> &manual, const std::vector<StuckStretch> &stuck);

// ------------------------------------------------------------------ texts
// Numbers with "." and "-", dates dd.mm.yyyy hh:mm.

// "ВЕЛТ без изменений с 02.03.2024 14:00" (ongoing) or
// "ВЕЛТ без изменений с 02.03.2024 14:00 по 14.05.2024 09:00".
std::string stuckText(const StuckStretch &stuck);
// "скачок ВЕЛТ +0.52 мм 12.03.2026 14:00 (ручными пока не подтверждён)";
// "(подтверждён ручными)" or "(ручные сдвинулись так же)" once the pairs tell.
std::string jumpText(const Jump &jump, JumpCheck check);
// "шум ВЕЛТ 0.050 мм (был 0.002 мм) с 10.05.2025" (and " по …" once over).
std::string noiseRiseText(const NoiseRise &rise);
// "шум ВЕЛТ 0.012 мм".
std::string noiseText(double sigmaMm);
// "масштаб ВЕЛТ 1.020 ± 0.002"; empty when not known.
std::string scaleText(const Scale &scale);
// "в фазе, размах иной (масштаб 0.600)".
std::string amplitudeText(const Scale &scale);

// Every finding of the sensor, one a line: stuck stretches, jumps no manual
// reading has seen yet (with `analysis` the pairs check them: a jump they saw
// is a step of the difference analysis, or the dam moving too), noise rises
// and an off scale.
std::vector<std::string> sensorFindingTexts(const SensorHealth &health, const Analysis *analysis = nullptr);

} // namespace analysis

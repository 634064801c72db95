/*
 * Measures how well the analysis library finds planted sensor faults in synthetic readings, and
 * how often it finds faults where none were planted. Each set draws a sensor from a seeded
 * generator, builds its readings, plants one event or none, and hands the series to the finders.
 * forSeries spreads the series over threads and returns one small result per series, which
 * runHealthBench counts into percentages or rates per sensor-year. The verdicts gather in one list
 * and are printed together at the end. The gain sets build their own manual and automatic series
 * instead of using the hourly one.
 */
#include "HealthBench.h"

#include "SensorHealth.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace bench {

namespace {

using analysis::Point;

// Dates are counted in days, so an hour is 1/24 and a window of 30 is thirty days.
constexpr double kHour = 1.0 / 24;
constexpr double kYear = 365.25;
constexpr double kStart = 39083; // 01.01.2007
constexpr double kYears = 15;
constexpr double kPi = 3.14159265358979323846;

#ifdef HEALTH_BENCH_SERIES
constexpr int kSeries = HEALTH_BENCH_SERIES;
#else
// With 300 series, one series weighs a third of a percent: a 95 % target needs 285 of them, a 1 %
// limit allows 3.
constexpr int kSeries = 300;
#endif

// One sensor's character, drawn per series.
struct Sensor {
    double sigma = 0.015;   // hourly noise, mm
    double rounding = 0;    // the step it reports in (0: five decimals)
    double daily = 0.05;    // amplitude of the daily cycle, mm
    double swing = 3;       // the dam's yearly swing, mm
    double creep = 3;       // the dam's creep, mm a year
    // Radians, added to the angle of the yearly swing; the gain sets derive the season's phase
    // from it.
    double phase = 0;
};

// A sixth quiet (0.003 mm), a third rounded to 0.01 mm (noise 0.005 to
// 0.03 mm), the rest plain; `quietRounded`: quiet and rounded, one value for
// hours on end.
Sensor drawSensor(std::mt19937_64 &rng, bool quietRounded = false)
{
    // Every property comes from the series' own generator, so adding, removing or reordering a
    // draw changes this sensor and all the readings drawn after it.
    std::uniform_real_distribution<double> u(0, 1);
    Sensor s;
    const double kind = u(rng);
    if (kind < 1.0 / 6) { // quiet
        s.sigma = 0.003;
    } else if (kind < 0.5) { // rounded
        s.sigma = 0.005 + 0.025 * u(rng);
        s.rounding = 0.01;
    } else {
        s.sigma = 0.005 + 0.025 * u(rng);
    }
    s.daily = 0.05 * u(rng);
    s.phase = 2 * kPi * u(rng);
    s.creep = (u(rng) < 0.5 ? -3 : 3);
    // Applied after the draws, so the daily cycle, phase and creep stay those the same seed gives
    // without the flag.
    if (quietRounded) {
        s.sigma = 0.003;
        s.rounding = 0.01;
    }
    return s;
}

// The true movement in mm, without noise. With phase 0 and creep 3, a quarter of a year after the
// start gives 3 * sin(90 degrees) + 3 * 0.25 = 3.75.
double dam(const Sensor &s, double date)
{
    const double years = (date - kStart) / kYear;
    return s.swing * std::sin(2 * kPi * years + s.phase) + s.creep * years;
}

// 15 years of hourly readings with stray readings (one in 500, 0.3 to 5 mm,
// alone) and four gaps (6 hours to 17 days); `extra(date)` added, `noiseAt`
// scales the noise.
std::vector<Point> hourly(const Sensor &s, std::mt19937_64 &rng, const std::function<double(double)> &extra,
                          const std::function<double(double)> &noiseAt, double years = kYears)
{
    std::normal_distribution<double> n(0, 1);
    std::uniform_real_distribution<double> u(0, 1);
    // For 15 years this is 15 * 365.25 * 24 = 131,490 hours; the gaps make the result shorter.
    const std::size_t total = static_cast<std::size_t>(years * kYear * 24);
    std::vector<std::pair<double, double>> gaps;
    for (int g = 0; g < 4; ++g) {
        // Gaps are placed independently: two may overlap, and one that begins near the end is cut
        // off by the end of the series.
        const double from = kStart + u(rng) * years * kYear;
        const double lengths[] = {0.25, 1.25, 4, 17};
        gaps.push_back({from, from + lengths[g]});
    }
    std::vector<Point> out;
    out.reserve(total);
    for (std::size_t h = 0; h < total; ++h) {
        // Computed from the index rather than by adding an hour each time, so rounding errors do
        // not pile up over the years.
        const double date = kStart + static_cast<double>(h) * kHour;
        // A reading inside a gap is left out altogether, before any random number is drawn for it.
        // The gap's start is excluded and its end is kept.
        if (std::any_of(gaps.begin(), gaps.end(), [&](auto g) { return date >= g.first && date < g.second; }))
            continue;
        // noiseAt scales only the random part; the dam's movement, the daily cycle and the planted
        // extra keep their size.
        double v = dam(s, date) + s.daily * std::sin(2 * kPi * date) + s.sigma * noiseAt(date) * n(rng) + extra(date);
        if (u(rng) < 1.0 / 500)
            v += (u(rng) < 0.5 ? -1 : 1) * (0.3 + 4.7 * u(rng));
        // Rounding comes last, so planted jumps and stray readings land on the reporting step too:
        // with a step of 0.01, 3.14159 becomes 3.14.
        if (s.rounding > 0)
            v = std::round(v / s.rounding) * s.rounding;
        out.push_back({date, v});
    }
    return out;
}

// Keeps the readings from `from` to `to`, both ends included. Cutting at `to` gives the finders
// only what would be known by that date.
std::vector<Point> upTo(const std::vector<Point> &v, double from, double to)
{
    std::vector<Point> out;
    for (const Point &p : v)
        if (p.date >= from && p.date <= to)
            out.push_back(p);
    return out;
}

// Runs `one(seed)` for every series on the machine's cores; returns the results in order.
template <class R> std::vector<R> forSeries(unsigned seed, const std::function<R(std::mt19937_64 &)> &one)
{
    // hardware_concurrency may return 0 when the number is unknown, hence the lower bound of one;
    // eight is the upper bound.
    const unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    // Sized before the jobs start, so each job writes only its own elements and no lock is needed.
    // R must not be bool: std::vector<bool> packs its elements together, and parallel writes would
    // collide.
    std::vector<R> out(kSeries);
    std::vector<std::future<void>> jobs;
    for (unsigned t = 0; t < threads; ++t)
        jobs.push_back(std::async(std::launch::async, [&, t] {
            // Jobs take the series in strides: with 8 threads, job 3 does 3, 11, 19 and so on.
            for (int k = static_cast<int>(t); k < kSeries; k += static_cast<int>(threads)) {
                // The generator depends on the seed and the series number, not on the thread, so
                // the results are the same on any number of cores.
                std::mt19937_64 rng(seed * 1000003ull + static_cast<unsigned>(k));
                out[static_cast<std::size_t>(k)] = one(rng);
            }
        }));
    // get() waits for the job and passes on an exception thrown in it. The jobs use `out` and
    // `one` by reference, so they must end before this function returns.
    for (auto &j : jobs)
        j.get();
    return out;
}

// One printed row. Rows shown without a target carry "-" and are entered as met.
struct Line {
    std::string what, value, target;
    bool met = false;
};

std::string fixed(double v, int decimals)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// The neutral arguments for hourly(): noise at its normal size, and nothing added.
const auto kSteady = [](double) { return 1.0; };
const auto kNothing = [](double) { return 0.0; };

} // namespace

void runHealthBench(std::ostream &out)
{
    std::vector<Line> lines;
    // The base of the false-find rates: 300 series of 15 years are 4,500 sensor-years, so 0.05
    // allows 225 false finds and 0.02 allows 90.
    const double sensorYears = kSeries * kYears;

    // Held jumps of 0.3 mm: named from the readings up to 24 hours after, dated within an hour.
    {
        struct R {
            bool named = false, dated = false;
        };
        const auto results = forSeries<R>(3201, [](std::mt19937_64 &rng) {
            const Sensor s = drawSensor(rng);
            std::uniform_real_distribution<double> u(0, 1);
            // A whole hour, from 60 days after the start to 30 days before the end, so the window
            // of 30 days before and one day after lies inside the series.
            const double at = std::round((kStart + 60 + u(rng) * (kYears * kYear - 90)) * 24) / 24;
            const double size = u(rng) < 0.5 ? -0.3 : 0.3;
            // The small tolerance keeps the reading of the jump's own hour on the later side,
            // although its date was computed by another route.
            const auto v = hourly(s, rng, [&](double d) { return d >= at - 1e-9 ? size : 0.0; }, kSteady);
            const auto seen = upTo(v, at - 30, at + 1);
            R r;
            // The stuck stretches of the same window are found first, because findJumps takes them
            // as input.
            for (const auto &j : analysis::findJumps(seen, analysis::findStuck(seen))) {
                // A jump dated within a day either side counts as named; the closer limit of one
                // hour decides `dated`, so dated implies named.
                if (std::abs(j.when - at) <= 1 + 1e-6) {
                    r.named = true;
                    r.dated = r.dated || std::abs(j.when - at) <= kHour + 1e-6;
                }
            }
            return r;
        });
        // Kept as a double so that the divisions by kSeries below are not integer divisions.
        const double named = std::count_if(results.begin(), results.end(), [](R r) { return r.named; });
        const double dated = std::count_if(results.begin(), results.end(), [](R r) { return r.dated; });
        lines.push_back({"held 0.3 mm jump named within 24 h", fixed(100 * named / kSeries, 1) + " %", "-", true});
        lines.push_back({"  and dated within 1 h", fixed(100 * dated / kSeries, 1) + " %", ">= 95 %",
                         dated / kSeries >= 0.95});
    }
    // Sound series: no jump, no stuck stretch, no noise rise.
    for (const bool quietRounded : {false, true}) {
        const std::string kind = quietRounded ? " (quiet rounded sensors)" : "";
        struct R {
            std::size_t jumps = 0, stuck = 0, rises = 0;
        };
        const auto results = forSeries<R>(quietRounded ? 3212 : 3202, [quietRounded](std::mt19937_64 &rng) {
            const Sensor s = drawSensor(rng, quietRounded);
            // The whole series goes to the finders with nothing planted, so whatever they return
            // counts as false.
            const auto v = hourly(s, rng, kNothing, kSteady);
            const auto stuck = analysis::findStuck(v);
            return R{analysis::findJumps(v, stuck).size(), stuck.size(), analysis::findNoiseRises(v).size()};
        });
        double jumps = 0, stuck = 0, rises = 0;
        for (const R &r : results)
            jumps += r.jumps, stuck += r.stuck, rises += r.rises;
        lines.push_back({"false jumps per sensor-year" + kind, fixed(jumps / sensorYears, 4), "<= 0.05",
                         jumps / sensorYears <= 0.05});
        lines.push_back({"false stuck per sensor-year" + kind, fixed(stuck / sensorYears, 4), "<= 0.02",
                         stuck / sensorYears <= 0.02});
        lines.push_back({"false noise rises per sensor-year" + kind, fixed(rises / sensorYears, 4), "<= 0.02",
                         rises / sensorYears <= 0.02});
    }
    // Stuck stretches of 1 to 5 days: named, start within 1 hour.
    for (const bool quietRounded : {false, true}) {
        const std::string name = quietRounded ? "stuck 1 to 5 days on quiet rounded sensors (not a target)"
                                              : "stuck stretch of 1 to 5 days";
        // Quiet rounded sensors can repeat one value for hours by themselves, so their result is
        // shown but not judged.
        const bool wanted = !quietRounded;
        struct R {
            bool named = false, dated = false;
        };
        const auto results = forSeries<R>(quietRounded ? 3213 : 3203, [quietRounded](std::mt19937_64 &rng) {
            const Sensor s = drawSensor(rng, quietRounded);
            std::uniform_real_distribution<double> u(0, 1);
            auto v = hourly(s, rng, kNothing, kSteady);
            const double at = std::round((kStart + 60 + u(rng) * (kYears * kYear - 90)) * 24) / 24;
            const double days = 1 + 4 * u(rng);
            // NaN marks that no reading of the stretch was met yet. The first one sets the value
            // that the rest repeat, even when a gap hides the planned start.
            double held = std::nan("");
            for (Point &p : v)
                if (p.date >= at - 1e-9 && p.date < at + days) {
                    if (std::isnan(held))
                        held = p.value;
                    p.value = held;
                }
            R r;
            for (const auto &st : analysis::findStuck(upTo(v, at - 30, at + days + 1))) {
                // Any overlap with the planted stretch names it; only the start is checked for the
                // date.
                if (st.from <= at + days && st.to >= at) {
                    r.named = true;
                    r.dated = r.dated || std::abs(st.from - at) <= kHour + 1e-6;
                }
            }
            return r;
        });
        const double named = std::count_if(results.begin(), results.end(), [](R r) { return r.named; });
        const double dated = std::count_if(results.begin(), results.end(), [](R r) { return r.dated; });
        lines.push_back({name + " named", fixed(100 * named / kSeries, 1) + " %", "-", true});
        lines.push_back({"  and its start within 1 h", fixed(100 * dated / kSeries, 1) + " %", wanted ? ">= 95 %" : "-",
                         !wanted || dated / kSeries >= 0.95});
    }
    // A fivefold noise rise: named from the readings up to 7 days after.
    {
        const auto results = forSeries<int>(3204, [](std::mt19937_64 &rng) {
            const Sensor s = drawSensor(rng);
            std::uniform_real_distribution<double> u(0, 1);
            // A whole day at least 120 days after the start, which leaves room for the 60 days of
            // normal noise in the window.
            const double at = std::floor(kStart + 120 + u(rng) * (kYears * kYear - 150));
            const auto v = hourly(s, rng, kNothing, [&](double d) { return d >= at ? 5.0 : 1.0; });
            // Sixty days before the rise and seven after; a rise dated up to one day early still
            // counts.
            for (const auto &r : analysis::findNoiseRises(upTo(v, at - 60, at + 7)))
                if (r.from >= at - 1 && r.from <= at + 7)
                    return 1;
            return 0;
        });
        const double named = std::count(results.begin(), results.end(), 1);
        lines.push_back({"fivefold noise rise named within 7 days", fixed(100 * named / kSeries, 1) + " %",
                         ">= 95 %", named / kSeries >= 0.95});
    }
    // Gains: weekly manual readings to 0.1 mm against automatic readings
    // every 6 hours over 15 years; a season of the difference of 0.15 mm at
    // a random phase on the sound pairs.
    // `lagFrom`..`lagTo`: the season's phase after the dam's, degrees.
    const auto gainSet = [&](double gain, unsigned seed, double seasonMm, double lagFrom = 0, double lagTo = 360) {
        struct R {
            bool named = false, close = false;
        };
        return forSeries<R>(seed, [=](std::mt19937_64 &rng) {
            const Sensor s = drawSensor(rng);
            std::normal_distribution<double> n(0, 1);
            std::uniform_real_distribution<double> u(0, 1);
            // Lag is subtracted, so the season peaks after the dam: 90 degrees is a quarter of a
            // year later. Both sines count years from kStart, which makes the lag exact.
            const double seasonPhase = s.phase - (lagFrom + (lagTo - lagFrom) * u(rng)) * kPi / 180;
            std::vector<Point> manual, automatic;
            // About 15 % of the weekly readings are left out at random; the rest fall at 0.4 of a
            // day and are rounded to 0.1 mm.
            for (double d = kStart; d < kStart + kYears * kYear; d += 7)
                if (u(rng) >= 0.15)
                    manual.push_back({d + 0.4, std::round((dam(s, d + 0.4) + 0.03 * n(rng)) * 10) / 10});
            // The gain multiplies only the dam's movement, not the sensor's noise or the season of
            // the difference.
            for (double d = kStart; d < kStart + kYears * kYear; d += 0.25)
                automatic.push_back({d, gain * dam(s, d) + s.sigma * n(rng) +
                                            seasonMm * std::sin(2 * kPi * (d - kStart) / kYear + seasonPhase)});
            const analysis::Scale sc = analysis::estimateScale(analysis::analyse(manual, automatic, 0));
            // A gain is named when the estimate is marked off; 0.003 is the 0.3 percentage points
            // of the printed row.
            return R{sc.off, std::abs(sc.gain - gain) <= 0.003};
        });
    };
    for (const auto &[gain, target] : {std::pair{1.01, 0.90}, std::pair{1.02, 0.99}, std::pair{1.03, 0.99}}) {
        const auto results = gainSet(gain, 3205 + static_cast<unsigned>(gain * 100), 0);
        double named = 0, close = 0;
        // A close estimate counts only when the gain was also named, so the second percentage
        // cannot exceed the first.
        for (const auto &r : results)
            named += r.named, close += r.named && r.close;
        lines.push_back({"gain " + fixed(gain, 2) + " named", fixed(100 * named / kSeries, 1) + " %", "-", true});
        lines.push_back({"  and within 0.3 percentage points", fixed(100 * close / kSeries, 1) + " %",
                         ">= " + fixed(100 * target, 0) + " %", close / kSeries >= target});
    }
    // With a true gain of 1, each named gain is a false one; at most 1 % of the pairs may have it.
    const auto soundPairs = [&](const std::string &name, unsigned seed, double seasonMm, double from, double to) {
        const auto results = gainSet(1.0, seed, seasonMm, from, to);
        double named = 0;
        for (const auto &r : results)
            named += r.named;
        lines.push_back({name, fixed(100 * named / kSeries, 1) + " %", "<= 1 %", named / kSeries <= 0.01});
    };
    soundPairs("sound pairs named a gain (no season)", 3298, 0, 0, 360);
    soundPairs("sound pairs named a gain (season 0.15 mm, 45-135 deg after the dam)", 3297, 0.15, 45, 135);
    soundPairs("sound pairs named a gain (season 0.15 mm, any phase)", 3299, 0.15, 0, 360);
    out << "\nAutomatic sensor's health (" << kSeries << " series a set, 15 years hourly)\n";
    char buf[512];
    std::snprintf(buf, sizeof buf, "%-74s %-12s %-10s %s\n", "target", "measured", "wanted", "verdict");
    out << buf;
    for (const Line &l : lines) {
        // Cuts a row that would overrun the buffer; the widths match those of the heading above.
        std::snprintf(buf, sizeof buf, "%-74s %-12s %-10s %s\n", l.what.c_str(), l.value.c_str(), l.target.c_str(),
                      l.met ? "met" : "MISSED");
        out << buf;
    }
}

} // namespace bench

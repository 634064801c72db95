#include "AnalysisBench.h"

#include "Analysis.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <vector>

namespace bench {

namespace {

using analysis::Analysis;
using analysis::Model;
using analysis::Point;
using analysis::StepDating;

constexpr double kHour = 1.0 / 24;
constexpr double kYear = 365.25;
constexpr double kStart = 39083; // 01.01.2007, a Monday

// ------------------------------------------------------------------ synthetic series

// What one set of series is made of.
struct Recipe {
    double stepMm = 0;         // size of each of the three steps, sign at random; 0 for none
    double driftPerYear = 0;   // of the automatic series against the manual one
    double years = 15;
    double manualEveryDays = 7;
    double missed = 0.15;      // share of manual readings not taken
    double sigma = 0.07;       // noise of the differences, rounding of manual readings included
    double outlierRate = 0.02; // manual readings off by 0.3 to 1.5 mm
    double automaticEveryDays = kHour;
    double gapAtStep = 0.5;    // share of steps made during maintenance, inside a gap of readings
};

struct TrueStep {
    double date = 0, size = 0;
    bool inGap = false;
};

struct Synthetic {
    std::vector<Point> manual, automatic;
    std::vector<TrueStep> steps;
};

// Movement of the dam both sensors follow: a yearly swing of 3 mm and a slow creep.
double movement(double date)
{
    const double years = (date - kStart) / kYear;
    return 3 * std::sin(2 * M_PI * years) + 0.2 * years;
}

Synthetic makeSeries(const Recipe &r, std::mt19937_64 &random)
{
    std::uniform_real_distribution<double> unit(0, 1);
    // Manual readings to 0.1 mm: the rounding adds 0.1 / sqrt(12) of noise.
    std::normal_distribution<double> manualNoise(0, std::sqrt(r.sigma * r.sigma - 0.01 / 12));
    const double end = kStart + r.years * kYear;
    Synthetic s;

    // Three steps at least a year apart and half a year from the ends.
    if (r.stepMm > 0) {
        for (;;) {
            std::vector<double> dates(3);
            for (double &d : dates)
                d = kStart + kYear / 2 + unit(random) * (end - kStart - kYear);
            std::sort(dates.begin(), dates.end());
            if (dates[1] - dates[0] >= kYear && dates[2] - dates[1] >= kYear) {
                for (double d : dates)
                    s.steps.push_back({d, unit(random) < 0.5 ? -r.stepMm : r.stepMm, unit(random) < r.gapAtStep});
                break;
            }
        }
    }
    // Maintenance leaves gaps in the automatic readings: at the steps made
    // then, and about once a year anywhere.
    std::vector<std::pair<double, double>> gaps;
    for (const TrueStep &step : s.steps) {
        if (step.inGap)
            gaps.push_back({step.date - (1 + 11 * unit(random)) * kHour, step.date + (6 + 42 * unit(random)) * kHour});
    }
    for (int k = 0; k < static_cast<int>(r.years); ++k) {
        const double from = kStart + unit(random) * (end - kStart);
        gaps.push_back({from, from + (2 + 46 * unit(random)) * kHour});
    }
    std::sort(gaps.begin(), gaps.end());

    auto offset = [&](double date) {
        double mm = r.driftPerYear * (date - kStart) / kYear;
        for (const TrueStep &step : s.steps)
            mm += date >= step.date ? step.size : 0;
        return mm;
    };

    // Automatic readings with a little noise of their own, to 0.00001 mm.
    const std::size_t count = static_cast<std::size_t>((end - kStart) / r.automaticEveryDays) + 1;
    s.automatic.reserve(count);
    std::uint64_t state = random();
    std::size_t gap = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const double date = kStart + static_cast<double>(k) * r.automaticEveryDays;
        while (gap < gaps.size() && gaps[gap].second < date)
            ++gap;
        if (gap < gaps.size() && gaps[gap].first < date)
            continue;
        state ^= state << 13, state ^= state >> 7, state ^= state << 17; // xorshift: cheap at a million points
        const double noise = 0.004 * (static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5);
        s.automatic.push_back({date, std::round((movement(date) + offset(date) + noise) * 1e5) / 1e5});
    }

    // Manual readings once a period, on a working morning, some missed.
    for (double day = kStart; day < end; day += r.manualEveryDays) {
        if (unit(random) < r.missed)
            continue;
        const double date = day + (8 + 6 * unit(random)) * kHour;
        double value = movement(date) + manualNoise(random);
        if (unit(random) < r.outlierRate)
            value += (unit(random) < 0.5 ? -1 : 1) * (0.3 + 1.2 * unit(random));
        s.manual.push_back({date, std::round(value * 10) / 10});
    }
    return s;
}

// ------------------------------------------------------------------ scoring

struct Score {
    std::size_t series = 0, trueSteps = 0, found = 0, falseSteps = 0;
    std::vector<double> datingErrorDays; // |when - true date| of the steps found
    std::size_t inRefined = 0;           // found steps whose true date lies in [from, to]
    std::size_t byGap = 0, byJump = 0;
    std::vector<double> sizeError;

    double rate() const { return trueSteps ? static_cast<double>(found) / static_cast<double>(trueSteps) : 0; }
    double falsePer15Years(double years) const
    {
        return series ? static_cast<double>(falseSteps) / static_cast<double>(series) * 15 / years : 0;
    }
};

// A step counts as found when the analysis starts a segment within `tolerance`
// pairs of the first pair after it; every other step found is false.
void score(const Synthetic &s, const Analysis &a, std::size_t tolerance, Score &out)
{
    ++out.series;
    out.trueSteps += s.steps.size();
    std::vector<bool> used(a.steps.size(), false);
    for (const TrueStep &truth : s.steps) {
        const auto after = std::lower_bound(a.pairs.begin(), a.pairs.end(), truth.date,
                                            [](const analysis::Pair &p, double d) { return p.date < d; });
        const double index = static_cast<double>(after - a.pairs.begin());
        std::size_t best = a.steps.size();
        double nearest = static_cast<double>(tolerance) + 0.5;
        for (std::size_t k = 0; k < a.steps.size(); ++k) {
            const double distance = std::abs(static_cast<double>(a.segments[a.steps[k].segment].firstPair) - index);
            if (!used[k] && distance < nearest) {
                nearest = distance;
                best = k;
            }
        }
        if (best == a.steps.size())
            continue;
        used[best] = true;
        ++out.found;
        const analysis::Step &step = a.steps[best];
        out.datingErrorDays.push_back(std::abs(step.when - truth.date));
        out.inRefined += step.from <= truth.date && truth.date <= step.to;
        out.byGap += step.dating == StepDating::Gap;
        out.byJump += step.dating == StepDating::Jump;
        out.sizeError.push_back(std::abs(step.size - truth.size));
    }
    out.falseSteps += static_cast<std::size_t>(std::count(used.begin(), used.end(), false));
}

double quantile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
}

std::string fixed(double value, int decimals)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return buf;
}

// CPU time of this process, ms: the wall time also holds whatever else the machine runs.
double cpuNowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

struct Line {
    std::string what, value, target, verdict;
};

std::string verdict(bool ok)
{
    return ok ? "met" : "MISSED";
}

} // namespace

void runAnalysisBench(int runs, std::ostream &out)
{
    const int perSet = 300;
    const std::size_t tolerance = 4;
    std::vector<Line> lines;
    std::vector<std::string> details;
    const auto started = std::chrono::steady_clock::now();

    // Detection and false steps, both models, with and without drift.
    for (const Model model : {Model::StepsAndDrift, Model::StepsOnly}) {
        const bool byDefault = model == Model::StepsAndDrift;
        const std::string modelName = byDefault ? "steps and drift" : "steps only";
        for (const double drift : {0.0, 0.05}) {
            const std::string driftName = drift > 0 ? ", drift 0.05 mm/year" : ", no drift";
            double falseSteps = 0, years = 0;
            for (const double size : {0.10, 0.15, 0.20, 0.0}) {
                // The same seed for both models: they see the same series.
                std::mt19937_64 random(1000003u * static_cast<unsigned>(size * 100) + (drift > 0 ? 7 : 0));
                Recipe recipe;
                recipe.stepMm = size;
                recipe.driftPerYear = drift;
                Score s;
                for (int k = 0; k < perSet; ++k) {
                    const Synthetic series = makeSeries(recipe, random);
                    score(series, analysis::analyse(series.manual, series.automatic, 0, {model, analysis::Sensitivity::Normal}), tolerance, s);
                }
                falseSteps += static_cast<double>(s.falseSteps);
                years += recipe.years * perSet;
                const std::string set = modelName + driftName;
                if (size > 0) {
                    const bool target = byDefault && size == 0.15;
                    lines.push_back({"steps of " + fixed(size, 2) + " mm found within +-4 readings, " + set + ", %",
                                     fixed(100 * s.rate(), 1), target ? ">= 95 %" : "-",
                                     target ? verdict(s.rate() >= 0.95) : "-"});
                    details.push_back(set + ", steps of " + fixed(size, 2) + " mm: found " + std::to_string(s.found) +
                                      " of " + std::to_string(s.trueSteps) + ", false " + std::to_string(s.falseSteps) +
                                      "; dating error median " + fixed(quantile(s.datingErrorDays, 0.5) * 24, 1) +
                                      " h, 95 % " + fixed(quantile(s.datingErrorDays, 0.95) * 24, 1) +
                                      " h; true date inside the refined interval " +
                                      fixed(s.found ? 100.0 * s.inRefined / s.found : 0, 1) + " % (by gap " +
                                      std::to_string(s.byGap) + ", by jump " + std::to_string(s.byJump) +
                                      "); size error median " + fixed(quantile(s.sizeError, 0.5), 3) + " mm");
                    if (byDefault && size == 0.15)
                        lines.push_back({"   dating error of those, median / 95 %, h",
                                         fixed(quantile(s.datingErrorDays, 0.5) * 24, 1) + " / " +
                                             fixed(quantile(s.datingErrorDays, 0.95) * 24, 1),
                                         "-", "-"});
                } else {
                    details.push_back(set + ", no steps: false " + std::to_string(s.falseSteps) + " in " +
                                      std::to_string(perSet) + " series");
                }
            }
            const double per15 = falseSteps / years * 15;
            lines.push_back({"false steps per 15 years, " + modelName + driftName, fixed(per15, 3),
                             byDefault ? "<= 0.2" : "-", byDefault ? verdict(per15 <= 0.2) : "-"});
        }
    }
    const double monteCarloS =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    // One analysis at 2,000 and 10,000 pairs against a million automatic
    // readings, and the fallback above the exact limit.
    for (const std::size_t pairs : {std::size_t{2000}, std::size_t{10000}, std::size_t{50000}}) {
        Recipe recipe;
        recipe.stepMm = 0.3;
        recipe.driftPerYear = 0.05;
        recipe.missed = 0;
        recipe.manualEveryDays = recipe.years * kYear / static_cast<double>(pairs);
        recipe.automaticEveryDays = recipe.years * kYear / 1e6;
        std::mt19937_64 random(pairs);
        const Synthetic series = makeSeries(recipe, random);
        std::vector<double> ms, cpuMs;
        Analysis a;
        for (int r = 0; r < std::max(1, runs); ++r) {
            const double cpu0 = cpuNowMs();
            const auto t0 = std::chrono::steady_clock::now();
            a = analysis::analyse(series.manual, series.automatic, 0);
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
            cpuMs.push_back(cpuNowMs() - cpu0);
        }
        const double median = quantile(ms, 0.5);
        const double limit = pairs == 2000 ? 50 : 1000;
        lines.push_back({"one analysis, " + std::to_string(a.pairs.size()) + " pairs, " +
                             std::to_string(series.automatic.size()) + " automatic readings" +
                             (a.exact ? "" : " (binary segmentation)") + ", ms (CPU ms)",
                         fixed(median, 1) + " (" + fixed(quantile(cpuMs, 0.5), 1) + ")", "< " + fixed(limit, 0) + " ms",
                         verdict(median < limit)});
        std::string samples, cpuSamples;
        for (double v : ms)
            samples += " " + fixed(v, 1);
        for (double v : cpuMs)
            cpuSamples += " " + fixed(v, 1);
        details.push_back(std::to_string(a.pairs.size()) + " pairs: ms" + samples + " (CPU ms" + cpuSamples + "); " +
                          std::to_string(a.steps.size()) + " steps, sigma " + fixed(a.sigma, 3) + " mm, " +
                          std::to_string(a.outliers) + " outliers");
    }

    std::size_t width = 11;
    for (const Line &l : lines)
        width = std::max(width, l.what.size());
    auto pad = [](const std::string &s, std::size_t n) { return s + std::string(s.size() < n ? n - s.size() : 0, ' '); };
    out << "\nDifference analysis: " << perSet << " synthetic series of 15 years per set, sigma 0.07 mm, "
        << "2 % outliers, 15 % of weekly readings missed, three steps a year apart or more (Monte-Carlo "
        << fixed(monteCarloS, 1) << " s)\n\n";
    for (const Line &l : lines)
        out << "| " << pad(l.what, width) << " | " << pad(l.value, 11) << " | " << pad(l.target, 9) << " | "
            << pad(l.verdict, 7) << " |\n";
    out << "\nAnalysis samples and checks:\n";
    for (const std::string &d : details)
        out << "  " << d << "\n";
    out.flush();
}

} // namespace bench

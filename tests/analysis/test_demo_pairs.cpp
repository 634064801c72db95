// The demo's pairs of sensors keep what the difference panel shows on them:
// the generator scripts/gen-demo-data run into a scratch folder, its
// readings (coordinate X, as the window opens) through the whole analysis.

#include "Analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <unistd.h>
#include <string>
#include <vector>

using namespace analysis;

namespace {

// Days since 30.12.1899 of a calendar date and time.
double daysOf(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    year -= month <= 2;
    const long era = (year >= 0 ? year : year - 399) / 400;
    const long yearOfEra = year - era * 400;
    const long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    const long since1970 = era * 146097 + dayOfEra - 719468;
    return static_cast<double>(since1970 + 25569) + (hour * 3600 + minute * 60 + second) / 86400.0;
}

// Readings by sensor from the demo generator: x as the chart takes it (NULL as NaN).
std::map<int, std::vector<Point>> demoReadings()
{
    std::map<int, std::vector<Point>> readings;
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("analysis-demo-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string command = "python3 '" + std::string(PROJECT_SOURCE_DIR) + "/scripts/gen-demo-data' '" +
                                dir.string() + "' 2>/dev/null";
    const int status = std::system(command.c_str());
    std::ifstream in(dir / "bobanchordata.tsv");
    std::string line;
    while (status == 0 && std::getline(in, line)) {
        int sensor = 0, year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
        char x[64] = {};
        if (std::sscanf(line.c_str(), "%d\t%d-%d-%d %d:%d:%d\t%63[^\t]", &sensor, &year, &month, &day, &hour, &minute,
                        &second, x) != 8)
            continue;
        const double value = std::string(x) == "\\N" ? std::nan("") : std::atof(x);
        readings[sensor].push_back({daysOf(year, month, day, hour, minute, second), value});
    }
    std::filesystem::remove_all(dir);
    return readings;
}

} // namespace

// One test, so that the generator runs once.
TEST(DemoPairs, KeepWhatThePanelShowsOnThem)
{
    std::map<int, std::vector<Point>> readings = demoReadings();
    const auto analysed = [&](int element) { return analyse(readings[1000 + element], readings[2000 + element], 0); };
    {
        SCOPED_TRACE("the default pair (Секция 12): no step");
        const Analysis a = analysed(1);
        ASSERT_GT(a.pairs.size(), 100u);
        EXPECT_TRUE(a.steps.empty());
        EXPECT_TRUE(a.driftChanges.empty());
        EXPECT_FALSE(a.possibleStep.present);
    }
    {
        SCOPED_TRACE("Секция 24: +0.80 мм, 25.05.2022, serviced from 18.05.2022 09:00 to 01.06.2022 14:00");
        const Analysis a = analysed(5);
        ASSERT_EQ(a.steps.size(), 1u);
        const Step &step = a.steps[0];
        EXPECT_GE(step.size, 0.795);
        EXPECT_LT(step.size, 0.805);
        EXPECT_GE(step.when, daysOf(2022, 5, 25));
        EXPECT_LT(step.when, daysOf(2022, 5, 26));
        EXPECT_EQ(step.dating, StepDating::Gap);
        EXPECT_LE(step.from, daysOf(2022, 5, 18, 9));
        EXPECT_GE(step.to, daysOf(2022, 6, 1, 14));
    }
    {
        SCOPED_TRACE("Секция 30: дрейф +0.06 мм/год");
        const Analysis a = analysed(6);
        EXPECT_TRUE(a.steps.empty());
        ASSERT_EQ(a.segments.size(), 1u);
        EXPECT_TRUE(a.segments[0].drifts);
        EXPECT_GE(a.segments[0].driftPerYear, 0.055);
        EXPECT_LT(a.segments[0].driftPerYear, 0.065);
    }
    {
        SCOPED_TRACE("Секция 36: a season of +-0.1 mm, largest about 230 days into the year, no step");
        const Analysis a = analysed(7);
        EXPECT_TRUE(a.steps.empty());
        EXPECT_FALSE(a.possibleStep.present);
        EXPECT_TRUE(a.driftChanges.empty());
        for (const Segment &s : a.segments)
            EXPECT_FALSE(s.drifts);
        ASSERT_TRUE(a.season.kept);
        EXPECT_NEAR(a.season.amplitude, 0.1, 0.02);
        EXPECT_NEAR(a.season.peakDayOfYear(), 230, 20);
    }
}

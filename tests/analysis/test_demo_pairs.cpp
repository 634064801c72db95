// The demo's pairs of sensors keep what the difference panel shows on them:
// the generator scripts/gen-demo-data run into a scratch folder, its
// readings (coordinate X, as the window opens) through the whole analysis.

#include "Analysis.h"
#include "Calendar.h"
#include "FindingText.h"
#include "Health.h"
#include "Stations.h"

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
    // Years are counted from March, so January and February belong to the year before and a leap
    // day is the last day of its year.
    year -= month <= 2;
    // Division truncates towards zero, so negative years are shifted first to round down;
    // yearOfEra then stays within 0 to 399.
    const long era = (year >= 0 ? year : year - 399) / 400;
    const long yearOfEra = year - era * 400;
    // March is month 0 here. The fraction gives the days before a month: for May, month 2, (306 +
    // 2) / 5 = 61, the 31 of March and 30 of April.
    const long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // For 01.01.1970 the year is 1969, era 4, day 135080 of it: 4 * 146097 + 135080 - 719468 = 0.
    // The next line moves the zero to 30.12.1899.
    const long since1970 = era * 146097 + dayOfEra - 719468;
    return static_cast<double>(since1970 + 25569) + (hour * 3600 + minute * 60 + second) / 86400.0;
}

struct Demo {
    // Holds whichever sensors the readings file names, of any kind; only the list below is
    // filtered.
    std::map<int, std::vector<Point>> readings; // by sensor: x as the chart takes it (NULL as NaN)
    std::vector<Sensor> sensors;                // the plumb-line sensors of the catalogue
};

// The demo generator's output.
Demo demo()
{
    Demo out;
    std::map<int, std::vector<Point>> &readings = out.readings;
    // The process id in the name keeps test programs running at the same time out of each other's
    // folder.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("analysis-demo-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string command = "python3 '" + std::string(PROJECT_SOURCE_DIR) + "/scripts/gen-demo-data' '" +
                                dir.string() + "' 2>/dev/null";
    // A failed run leaves the readings empty, as the loop over them checks this status first.
    const int status = std::system(command.c_str());
    std::map<int, std::string> elements;
    std::ifstream elementFile(dir / "elements.tsv");
    for (std::string line; std::getline(elementFile, line);) {
        const auto tab = line.find('\t');
        // atoi stops at the tab, so the whole line can be passed to get the id. The elements must
        // be read before the sensors, which look their names up here.
        elements[std::atoi(line.c_str())] = line.substr(tab + 1);
    }
    std::ifstream sensorFile(dir / "sensors.tsv");
    for (std::string line; std::getline(sensorFile, line);) {
        std::vector<std::string> f;
        for (std::size_t from = 0;;) {
            const auto tab = line.find('\t', from);
            // Empty fields are kept, so the positions used below hold. Without a further tab the
            // length is cut to the rest of the line, and the last field is stored before the loop
            // ends.
            f.push_back(line.substr(from, tab - from));
            if (tab == std::string::npos)
                break;
            from = tab + 1;
        }
        const int kind = std::atoi(f[3].c_str());
        if (kind != 31 && kind != 203)
            continue;
        const auto base = [](const std::string &v) { return v == "\\N" ? std::nullopt : std::optional(std::atof(v.c_str())); };
        out.sensors.push_back({std::atoi(f[0].c_str()), f[1], elements[std::atoi(f[2].c_str())], base(f[4]),
                               base(f[5]), kind == 203});
    }
    std::ifstream in(dir / "bobanchordata.tsv");
    std::string line;
    while (status == 0 && std::getline(in, line)) {
        int sensor = 0, year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
        char x[64] = {};
        // The x field needs at least one character, or only seven values are read and the line is
        // skipped. The width of 63 leaves room for the closing zero in x.
        if (std::sscanf(line.c_str(), "%d\t%d-%d-%d %d:%d:%d\t%63[^\t]", &sensor, &year, &month, &day, &hour, &minute,
                        &second, x) != 8)
            continue;
        // A NULL stays in the series as a NaN at its date rather than being dropped, so it still
        // counts where only the date is used.
        const double value = std::string(x) == "\\N" ? std::nan("") : std::atof(x);
        readings[sensor].push_back({daysOf(year, month, day, hour, minute, second), value});
    }
    std::filesystem::remove_all(dir);
    return out;
}

} // namespace

// One test, so that the generator runs once.
TEST(DemoPairs, KeepWhatThePanelShowsOnThem)
{
    Demo d = demo();
    std::map<int, std::vector<Point>> &readings = d.readings;
    // Manual sensors are numbered 1000 + element and automatic ones 2000 + element. The lookup
    // with [] adds an empty series for a missing id, so the map cannot be const.
    const auto analysed = [&](int element) { return analyse(readings[1000 + element], readings[2000 + element], 0); };
    {
        SCOPED_TRACE("the default pair (Секция 12): no step");
        const Analysis a = analysed(1);
        // With hardly any pairs the lack of steps below would prove nothing.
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
        // The half-open range is what rounds to 0.80 at two decimals; the drift of 0.06 further
        // down is bounded the same way.
        EXPECT_GE(step.size, 0.795);
        EXPECT_LT(step.size, 0.805);
        EXPECT_GE(step.when, daysOf(2022, 5, 25));
        EXPECT_LT(step.when, daysOf(2022, 5, 26));
        EXPECT_EQ(step.dating, StepDating::Gap);
        // The dated gap must cover the whole service period. The middle of that period is
        // 25.05.2022 11:30, inside the day asked of step.when.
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
    {
        SCOPED_TRACE("Секция 36 over its last two years (from 01.01.2025): the season, still no step");
        // Both series are cut at the same date before the analysis, so that nothing older can help
        // it find the season.
        const auto since = [](const std::vector<Point> &r, double from) {
            std::vector<Point> out;
            for (const Point &p : r)
                if (p.date >= from)
                    out.push_back(p);
            return out;
        };
        const double from = daysOf(2025, 1, 1);
        const Analysis a = analyse(since(readings[1007], from), since(readings[2007], from), 0);
        ASSERT_GT(a.pairs.size(), 15u);
        EXPECT_TRUE(a.steps.empty());
        EXPECT_FALSE(a.possibleStep.present);
        EXPECT_TRUE(a.driftChanges.empty());
        EXPECT_TRUE(a.season.kept);
        EXPECT_FALSE(a.seasonTooShort);
    }

    // The overview judges every pair as of the dam's newest reading.
    double newest = 0;
    for (const auto &[sensor, r] : readings)
        newest = std::max(newest, r.back().date);
    // Exact equality works because both sides come from daysOf. Silences and the 12 months of
    // pairs are judged against this date, so moving the end of the demo data changes the marks
    // expected below.
    EXPECT_EQ(newest, daysOf(2026, 11, 30, 23));
    const SensorMatching matching = matchSensors(d.sensors);
    EXPECT_EQ(matching.matches.size(), 14u) << "every station read both ways is a pair";
    EXPECT_TRUE(matching.unsure.empty());
    // Stops the test here if the count is wrong, since the next line reads element 0.
    ASSERT_EQ(matching.lonelyManual.size(), 1u);
    EXPECT_EQ(matching.lonelyManual[0].element, "Галерея 7");
    EXPECT_TRUE(matching.lonelyAutomatic.empty());
    std::map<std::string, Health> health;
    for (const SensorMatching::Match &p : matching.matches) {
        EXPECT_EQ(p.automatic.id, p.manual.id + 1000) << p.manual.element;
        const std::vector<Point> &automatic = readings[p.automatic.id];
        const Analysis a = analyse(readings[p.manual.id], automatic, 0);
        EXPECT_TRUE(checkPairData(a).confirmed) << p.manual.element;
        // The sensor's own last date goes in beside the dam's newest: the distance between them is
        // what shows a silent sensor, such as the 34 days of Секция 54.
        health[p.manual.element] = judgeHealth(a, newest, automatic.back().date);
    }
    struct Case {
        const char *element;
        Mark mark;
        std::string reason; // its beginning
    } cases[] = {
        {"Секция 12", Mark::Green, ""},
        {"Секция 24", Mark::Green, ""},
        {"Секция 30", Mark::Green, ""},
        {"Секция 36", Mark::Green, ""},
        {"Секция 42", Mark::Red, "ступень +0.5"},
        {"Секция 48", Mark::Amber, "дрейф +0.2"},
        {"Секция 54", Mark::Red, "ВЕЛТ молчит 34 сут."},
        {"Галерея 5", Mark::Grey, "мало данных: 0 из 5 пар за 12 мес."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.element);
        // Checked before the lookups with [], which would quietly add a default Health for a
        // missing element.
        ASSERT_TRUE(health.count(c.element));
        EXPECT_EQ(health[c.element].mark, c.mark);
        const std::string reason = model::reasonText(health[c.element], model::Signs::Plain).toStdString();
        // Only the beginning is compared, so "+0.5" leaves later digits open, and an empty reason
        // matches any text: for the green rows the mark alone is tested.
        EXPECT_EQ(reason.substr(0, c.reason.size()), c.reason) << reason;
    }
    // The old step and the slow drift are shown, below today's marks.
    ASSERT_TRUE(health["Секция 24"].lastStep);
    EXPECT_EQ(dateText(health["Секция 24"].lastStep->when), "25.05.2022");
    EXPECT_NEAR(health["Секция 24"].lastStep->size, 0.80, 0.005);
    ASSERT_TRUE(health["Секция 30"].drift);
    EXPECT_NEAR(*health["Секция 30"].drift, 0.06, 0.005);
    ASSERT_TRUE(health["Секция 42"].lastStep);
    EXPECT_EQ(dateText(health["Секция 42"].lastStep->when), "12.03.2026");
}

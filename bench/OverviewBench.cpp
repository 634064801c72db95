/*
 * Times how the overview window reads and judges all matched sensor pairs, and checks its results
 * against a full read of the same sensors. The catalogue is matched first; the pairs are then
 * opened from scratch and opened again with what is already held, while time, rows, statements and
 * memory are recorded. The last opening's pairs and rows are compared with analyses of every
 * reading, so the openings must come before that step. The same openings then run through a proxy
 * that adds delay, and sensor matching is timed without a database. Results gather in a table and
 * a list of details, printed at the end.
 */
#include "OverviewBench.h"
#include "RecentHealth.h"

#include "Analysis.h"
#include "BenchMeasure.h"
#include "Calendar.h"
#include "Database.h"
#include "FindingText.h"
#include "Health.h"
#include "MeasurementQuery.h"
#include "OverviewReader.h"
#include "OverviewRows.h"
#include "SensorCatalogue.h"
#include "Stations.h"
#include "ThrottleProxy.h"

#include <QDate>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

namespace bench {

namespace {

std::string fmt(double value, int decimals)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return buf;
}

// Joins the single timings with blanks, one decimal each, so the spread behind a median can be
// seen.
std::string samples(const std::vector<double> &v)
{
    std::string out;
    for (double x : v)
        out += (out.empty() ? "" : " ") + fmt(x, 1);
    return out;
}

// Reads the manual sensors and then the automatic ones into one list, with a flag telling them
// apart, as matchSensors takes both together.
std::vector<analysis::Sensor> catalogue(data::TDM &dm)
{
    std::vector<analysis::Sensor> out;
    for (int kind : {data::kManualSensorKind, data::kAutomaticSensorKind}) {
        // The catalogue statement run to its end, as the bench may wait for it.
        data::Query q(dm);
        q.setSql(data::catalogueStatement(kind));
        q.open();
        // Taken once per statement, after it is opened and before its rows are read, then reused
        // for each row.
        const data::CatalogueFields fields = data::catalogueFields(q);
        while (q.next()) {
            const data::SensorEntry e = data::readSensorEntry(q, fields);
            out.push_back({e.id, e.sensor.toStdString(), e.element.toStdString(), e.x0, e.y0,
                           kind == data::kAutomaticSensorKind});
        }
    }
    return out;
}

// The analyses agree in every figure the overview and the panel show.
bool sameAnalysis(const analysis::Analysis &a, const analysis::Analysis &b)
{
    // The sizes are compared first, since the loops below index both sides by the same k. Figures
    // are compared exactly, with no tolerance: even a difference in the last digit counts as
    // different, and so would a NaN.
    if (a.reason != b.reason || a.pairs.size() != b.pairs.size() || a.segments.size() != b.segments.size() ||
        a.steps.size() != b.steps.size() || a.sigma != b.sigma || a.outliers != b.outliers)
        return false;
    for (std::size_t k = 0; k < a.pairs.size(); ++k) {
        const analysis::Pair &p = a.pairs[k], &q = b.pairs[k];
        if (p.date != q.date || p.difference != q.difference || p.outlier != q.outlier || p.segment != q.segment)
            return false;
    }
    for (std::size_t k = 0; k < a.segments.size(); ++k) {
        const analysis::Segment &s = a.segments[k], &t = b.segments[k];
        if (s.firstPair != t.firstPair || s.lastPair != t.lastPair || s.median != t.median || s.spread != t.spread ||
            s.slope != t.slope || s.drifts != t.drifts)
            return false;
    }
    for (std::size_t k = 0; k < a.steps.size(); ++k) {
        const analysis::Step &s = a.steps[k], &t = b.steps[k];
        if (s.when != t.when || s.size != t.size || s.from != t.from || s.to != t.to || s.dating != t.dating)
            return false;
    }
    const analysis::PossibleStep &p = a.possibleStep, &q = b.possibleStep;
    // The number of drift changes is checked here, before the loop that walks both lists.
    if (p.present != q.present || p.when != q.when || p.size != q.size || p.dating != q.dating ||
        a.driftChanges.size() != b.driftChanges.size() || a.season.kept != b.season.kept ||
        a.season.amplitude != b.season.amplitude)
        return false;
    for (std::size_t k = 0; k < a.driftChanges.size(); ++k) {
        if (a.driftChanges[k].segment != b.driftChanges[k].segment ||
            a.driftChanges[k].driftPerYear != b.driftChanges[k].driftPerYear)
            return false;
    }
    return true;
}

// One row of the printed table, already formatted; rows that are only informative have "-" as
// target and verdict.
struct Row {
    std::string what, value, target, verdict;
};

// What one opening cost. firstMs is -1 until the first group is done, and stays so when there are
// no pairs.
struct OpenFigures {
    double firstMs = -1, totalMs = 0;
    long long rows = 0;
    int statements = 0;
};

// One opening as the window's loader makes it: the ends of every sensor,
// then the matches a group at a time, each judged.
OpenFigures openOverview(data::TDM &dm, data::Query &q, const analysis::SensorMatching &matching,
                         const std::vector<int> &manualIds, const std::vector<int> &automaticIds, double to, bool again,
                         std::vector<model::OverviewMatch> &pairs, model::DamEnds &ends,
                         std::vector<model::OverviewRow> &shown)
{
    QElapsedTimer clock;
    clock.start();
    // The connection's counter runs on across openings, so the cost of this one is the difference
    // at the end.
    const long long statements0 = dm.statementCount();
    // A first opening starts from empty matches that hold only the two sensor ids, in the order of
    // matching.matches. Opening again skips this and keeps what was read before, so `pairs` must
    // come from an earlier opening of the same matching.
    if (!again) {
        pairs.assign(matching.matches.size(), {});
        for (std::size_t k = 0; k < pairs.size(); ++k) {
            pairs[k].manual = matching.matches[k].manual.id;
            pairs[k].automatic = matching.matches[k].automatic.id;
        }
    }
    // Read again on each opening, also when the pairs are kept: the group reads, the months and
    // the rows below depend on the ends.
    ends = model::readDamEnds(q, manualIds, automaticIds, to);
    const model::MonthRange months = model::damMonths(ends);
    OpenFigures f;
    shown.clear();
    // Pointers into `pairs`; they hold only as long as the vector is not resized, which nothing
    // below does.
    std::vector<model::OverviewMatch *> all;
    for (model::OverviewMatch &m : pairs)
        all.push_back(&m);
    // Made once for all pairs, then handed to each group's read.
    const model::OverviewChecks checks = model::checkOverviewMatches(q, all, to); // nothing when none was read
    // Each group starts where the last one ended, so matchGroupEnd must return more than `start`
    // for the loop to finish.
    for (std::size_t start = 0, end = 0; start < pairs.size(); start = end) {
        end = model::matchGroupEnd(start, pairs.size());
        std::vector<model::OverviewMatch *> batch;
        for (std::size_t k = start; k < end; ++k)
            batch.push_back(&pairs[k]);
        model::readOverviewMatches(q, batch, ends, to, nullptr, &checks);
        // The sensor's own health, as the window's pass reads it: its last 30 days.
        const std::vector<std::vector<data::XYReading>> recent =
            model::readRecentReadings(q, batch, model::kRecentHealthDays);
        // `recent` is read in the order of the batch, and rows are appended in the order of
        // `pairs`; the comparison in runOverviewBench relies on shown[k] belonging to pairs[k].
        for (std::size_t k = 0; k < batch.size(); ++k) {
            // When no newest date is known, the end of the requested period stands in for it.
            shown.push_back(model::overviewRow(*batch[k], ends.newest.value_or(to), months));
            model::addSensorHealth(shown.back(), *batch[k], recent[k]);
            // The recent readings add to the row count only when recentKept is not set for the
            // match.
            f.rows += batch[k]->rows + (batch[k]->recentKept ? 0 : static_cast<long long>(recent[k].size()));
        }
        // Taken after the whole first group has been read and judged, so it includes the ends of
        // all sensors and the checks.
        if (f.firstMs < 0)
            f.firstMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    }
    f.statements = static_cast<int>(dm.statementCount() - statements0);
    f.totalMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    return f;
}

// Every row of the sensors, read with the main window's statement.
double readNaively(data::Query &q, const std::vector<model::OverviewMatch> &pairs, const QDate &today, long long &rows)
{
    // The clock covers setting, opening and stepping through the statements; the values themselves
    // are not taken out of the rows.
    QElapsedTimer t;
    t.start();
    rows = 0;
    for (const model::OverviewMatch &p : pairs) {
        for (bool automatic : {false, true}) {
            data::setMeasurementStatement(q, automatic ? p.automatic : p.manual, automatic, QDate(1980, 1, 1), today);
            q.open();
            while (q.next())
                ++rows;
            q.close();
        }
    }
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

// The matching of 3,000 sensors, as the window's own thread used to make it:
// 500 elements all named "Секция" of three manual and three automatic
// sensors on like bases, and four names of 50,000 characters on one base.
// Median ms of `runs` matchings, each.
std::pair<double, double> matchingMs(int runs)
{
    std::vector<analysis::Sensor> catalogue;
    // 500 elements of 3 manual and 3 automatic sensors make 3,000. Ids stay distinct because k is
    // below 10 and automatic ids start above 100,000: element 12, sensor 3 gives 123 and 100123.
    for (int e = 1; e <= 500; ++e) {
        for (int k = 1; k <= 3; ++k) {
            const std::string name = "Отвес " + std::to_string(e) + "." + std::to_string(k);
            catalogue.push_back({e * 10 + k, name, "Секция", 1.0 * k, 2.0, false, e});
            catalogue.push_back({100000 + e * 10 + k, name + " ВЕЛТ", "Секция", 1.0 * k, 2.0, true, e});
        }
    }
    std::vector<analysis::Sensor> longNames;
    // The first two are manual and the last two automatic, each name a single letter repeated
    // 50,000 times.
    for (int k = 0; k < 4; ++k)
        longNames.push_back({k + 1, std::string(50000, static_cast<char>('a' + k)), "Секция", 1.0, 1.0, k >= 2, 1});
    std::vector<double> many, tall;
    std::size_t made = 0;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer clock;
        clock.start();
        // Adding up the result sizes keeps the matchings in use, so they cannot be optimised away
        // as unused work.
        made += analysis::matchSensors(catalogue).matches.size();
        many.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        clock.restart();
        made += analysis::matchSensors(longNames).unsure.size();
        tall.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }
    // Only a warning: the timings are returned all the same.
    if (made == 0)
        std::fprintf(stderr, "matching made nothing\n");
    return {median(many), median(tall)};
}

} // namespace

void runOverviewBench(const data::ConnectionSettings &settings, int runs, std::ostream &out)
{
    data::TDM dm(settings);
    const analysis::SensorMatching matching = analysis::matchSensors(catalogue(dm));
    std::vector<int> manualIds, automaticIds;
    // The id lists cover matched, unsure and unmatched sensors alike, because an opening reads the
    // ends of every sensor and not only of the pairs.
    for (const auto &p : matching.matches) {
        manualIds.push_back(p.manual.id);
        automaticIds.push_back(p.automatic.id);
    }
    for (const auto &u : matching.unsure) {
        manualIds.push_back(u.manual.id);
        for (const auto &c : u.candidates)
            automaticIds.push_back(c.id);
    }
    for (const auto &s : matching.lonelyManual)
        manualIds.push_back(s.id);
    for (const auto &s : matching.lonelyAutomatic)
        automaticIds.push_back(s.id);
    const QDate today = QDate::currentDate();
    // The last second of today: the day number plus one, less 1/86400 of a day. Day 39083 would
    // give about 39083.99999.
    const double to = static_cast<double>(analysis::daysFromCivil(today.year(), today.month(), today.day())) + 1 -
                      1.0 / 86400;

    std::vector<Row> table;
    std::vector<std::string> details;
    details.push_back("catalogue: " + std::to_string(matching.matches.size()) + " pairs, " +
                      std::to_string(matching.unsure.size()) + " к проверке, без пары " +
                      std::to_string(matching.lonelyManual.size()) + " manual and " +
                      std::to_string(matching.lonelyAutomatic.size()) + " automatic");

    data::Query q(dm);
    q.keepStatements(true); // as the overview's own connection does
    dm.setFreshSeconds(2);
    // Shared by all openings on this connection. After the loops they hold the state of the last
    // one, which the comparison further down uses.
    std::vector<model::OverviewMatch> pairs;
    model::DamEnds ends;
    std::vector<model::OverviewRow> shown; // what the window shows of each pair
    long long rows = 0;
    int statements = 0;
    // Runs one opening, leaves its counts in `rows` and `statements`, and returns the total time;
    // both are overwritten by the next call.
    auto open = [&](bool again, double &firstMs) {
        const OpenFigures f = openOverview(dm, q, matching, manualIds, automaticIds, to, again, pairs, ends, shown);
        rows = f.rows;
        statements = f.statements;
        firstMs = f.firstMs;
        return f.totalMs;
    };

    std::vector<double> firsts, totals, againTotals;
    long long firstRows = 0, againRows = 0;
    int firstStatements = 0, againStatements = 0;
    double growth = 0;
    // The peak is reset before the starting size is read, so growth is measured from about the
    // same point. If the reset fails, an earlier and higher peak counts as growth, which the
    // details mention.
    const bool peakReset = resetPeak();
    const double rss0 = statusMb("VmRSS");
    // Each run builds the pairs anew, but all runs share one connection and one query.
    for (int r = 0; r < runs; ++r) {
        double first = 0;
        totals.push_back(open(false, first));
        firsts.push_back(first);
        firstRows = rows;
        firstStatements = statements;
        growth = std::max(growth, statusMb("VmHWM") - rss0);
    }
    const double rssAfter = statusMb("VmRSS");
    // Starts from the pairs the last full opening left behind, so it has to follow the loop above.
    for (int r = 0; r < runs; ++r) {
        double first = 0;
        againTotals.push_back(open(true, first));
        againRows = rows;
        againStatements = statements;
    }
    // Taken once more, so the peak also covers the repeated openings.
    growth = std::max(growth, statusMb("VmHWM") - rss0);

    table.push_back({"overview: first pair (ends of all sensors + one pair), ms", fmt(median(firsts), 1), "<= 1000 ms",
                     median(firsts) <= 1000 ? "met" : "MISSED"});
    table.push_back({"overview: all " + std::to_string(pairs.size()) + " pairs (" + std::to_string(firstStatements) +
                         " statements, " + std::to_string(firstRows) + " rows), ms",
                     fmt(median(totals), 1), "<= 3000 ms", median(totals) <= 3000 ? "met" : "MISSED"});
    table.push_back({"overview opened again, only what is new (" + std::to_string(againStatements) + " statements, " +
                         std::to_string(againRows) + " rows), ms",
                     fmt(median(againTotals), 1), "<= 500 ms", median(againTotals) <= 500 ? "met" : "MISSED"});
    table.push_back({"overview peak memory growth (VmHWM - VmRSS before), MB", fmt(growth, 1), "< 150 MB",
                     growth < 150 ? "met" : "MISSED"});
    details.push_back("first pair ms: " + samples(firsts) + "; all pairs ms: " + samples(totals) +
                      "; again ms: " + samples(againTotals));
    details.push_back("memory: VmRSS " + fmt(rss0, 1) + " -> " + fmt(rssAfter, 1) + " MB kept after the openings; peak " +
                      (peakReset ? "reset before" : "NOT reset: clear_refs unavailable"));

    // Every row of the same sensors, read naively with the main statement,
    // and the analysis of the whole series beside the overview's.
    QElapsedTimer clock;
    // This clock covers reading and analysing; naiveMs sums only the reading, so the ratio to the
    // overview leaves the full analyses out.
    clock.start();
    long long naiveRows = 0;
    int equal = 0;
    double naiveMs = 0;
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        std::vector<analysis::Point> mx, my, ax, ay;
        // One pass over a sensor's rows fills both axes, so x and y always have equal lengths and
        // dates.
        auto read = [&](int sensor, bool automatic, std::vector<analysis::Point> &x, std::vector<analysis::Point> &y) {
            QElapsedTimer t;
            t.start();
            // The main window's statement, every row, run to its end.
            data::setMeasurementStatement(q, sensor, automatic, QDate(1980, 1, 1), today);
            q.open();
            const data::MeasurementFields fields = data::measurementFields(q, QStringLiteral("x"));
            data::ReadingRow row;
            while (q.next()) {
                ++naiveRows;
                data::readRow(q, fields, row);
                // A row without a valid date was read and is counted, but it cannot be placed in
                // time and stays out of the analysis.
                if (!row.dateValid)
                    continue;
                x.push_back({row.dateTime, row.x});
                y.push_back({row.dateTime, row.y});
            }
            naiveMs += static_cast<double>(t.nsecsElapsed()) / 1e6;
        };
        read(pairs[k].manual, false, mx, my);
        read(pairs[k].automatic, true, ax, ay);
        // Both axes must agree with what the overview holds for the pair to count as equal.
        const analysis::Analysis fullX = analysis::analyse(mx, ax, 0), fullY = analysis::analyse(my, ay, 0);
        const bool same = sameAnalysis(fullX, pairs[k].x) && sameAnalysis(fullY, pairs[k].y);
        equal += same ? 1 : 0;
        // Has to remain a reference: its address is compared below to tell whether X or Y was the
        // worse one. A copy would always be reported as Y.
        const analysis::Health &worse = analysis::worseOf(shown[k].x.health, shown[k].y.health);
        const analysis::DataCheck &cx = shown[k].x.check, &cy = shown[k].y.check;
        // One line for each pair: equality, how many automatic readings the overview held out of
        // all, and the worse axis with its reasons. The correlations appear only when the data do
        // not confirm the pair.
        details.push_back(matching.matches[k].manual.element + " / " + matching.matches[k].manual.name + " + " +
                          matching.matches[k].automatic.name + ": " + (same ? "equal" : "DIFFERENT") + ", pairs " +
                          std::to_string(pairs[k].x.pairs.size()) + ", read " +
                          std::to_string(pairs[k].automaticReadings.size()) + " of " + std::to_string(ax.size()) +
                          " automatic; " + (&worse == &shown[k].x.health ? "X " : "Y ") +
                          (worse.findings.empty() ? std::string("зелёная") : model::reasonText(worse, model::Signs::Plain).toStdString()) +
                          (shown[k].confirmed ? "" : "; не подтверждена данными (r " +
                                                                      fmt(cx.correlation, 2) + "/" +
                                                                      fmt(cy.correlation, 2) + ")"));
    }
    const double analysedMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    table.push_back({"naive: every row of the paired sensors, main statement (" + std::to_string(naiveRows) +
                         " rows), ms",
                     fmt(naiveMs, 1), "-", "-"});
    // The overview's time includes its analyses and the naive time does not, which makes the
    // target of a third the stricter one.
    const double ratio = median(totals) / naiveMs;
    table.push_back({"   overview / naive", fmt(ratio, 3) + " x", "<= 0.333 x", ratio <= 1.0 / 3 ? "met" : "MISSED"});
    table.push_back({"   pairs whose overview analysis equals the whole series' (X and Y)",
                     std::to_string(equal) + " / " + std::to_string(pairs.size()), "all",
                     equal == static_cast<int>(pairs.size()) ? "met" : "MISSED"});
    details.push_back("naive read and whole-series analyses: " + fmt(analysedMs, 1) + " ms");

    // The same over a slower network: a proxy holds every packet the server
    // sends for the added round trip (a WAN, a VPN to the dam).
    testdb::ThrottleProxy proxy(settings.server.empty() ? "127.0.0.1" : settings.server, settings.port);
    // Each step gives the added delay and the limits in ms for a full and a repeated opening: 3000
    // and 500 at 10 ms, 6000 and 1000 at 30 ms.
    for (const auto &[delayMs, wholeTarget, againTarget] : {std::tuple{10, 3000.0, 500.0}, std::tuple{30, 6000.0, 1000.0}}) {
        proxy.delay(delayMs);
        // A new connection for each delay, so its counters of checks, prepares and statements
        // cover this delay alone.
        data::TDM slow(proxy.through(settings));
        slow.setFreshSeconds(2);
        data::Query sq(slow);
        sq.keepStatements(true);
        std::vector<model::OverviewMatch> slowPairs;
        std::vector<model::OverviewRow> slowShown;
        // One opening of each sort, not a median as above. The first fills slowPairs, which the
        // second needs, so their order matters.
        const OpenFigures whole =
            openOverview(slow, sq, matching, manualIds, automaticIds, to, false, slowPairs, ends, slowShown);
        const OpenFigures again =
            openOverview(slow, sq, matching, manualIds, automaticIds, to, true, slowPairs, ends, slowShown);
        long long slowNaiveRows = 0;
        // Reads the same pairs over the same slowed connection, so both sides of the ratio bear
        // the delay.
        const double slowNaive = readNaively(sq, slowPairs, today, slowNaiveRows);
        const std::string at = "+" + std::to_string(delayMs) + " ms round trip: ";
        table.push_back({at + "all pairs (" + std::to_string(whole.statements) + " statements), ms",
                         fmt(whole.totalMs, 1), "<= " + fmt(wholeTarget, 0) + " ms",
                         whole.totalMs <= wholeTarget ? "met" : "MISSED"});
        table.push_back({at + "opened again (" + std::to_string(again.statements) + " statements), ms",
                         fmt(again.totalMs, 1), "<= " + fmt(againTarget, 0) + " ms",
                         again.totalMs <= againTarget ? "met" : "MISSED"});
        table.push_back({at + "naive, every row (" + std::to_string(slowNaiveRows) + " rows), ms", fmt(slowNaive, 1),
                         "-", "-"});
        const double slowRatio = whole.totalMs / slowNaive;
        table.push_back({at + "overview / naive", fmt(slowRatio, 3) + " x", "<= 0.333 x",
                         slowRatio <= 1.0 / 3 ? "met" : "MISSED"});
        // The counters are read after both openings and the naive read, so they include all three.
        details.push_back(at + "first group of pairs " + fmt(whole.firstMs, 1) + " ms; checks " +
                          std::to_string(slow.checkCount()) + ", prepares " + std::to_string(slow.prepareCount()) +
                          ", statements " + std::to_string(slow.statementCount()));
    }

    // Works on sensors made up in memory, so neither the database nor the proxy affects these
    // times.
    const auto [matchMs, longNamesMs] = matchingMs(runs);
    table.push_back({"matching 3,000 sensors (500 elements named alike), off the window's thread, ms", fmt(matchMs, 1),
                     "<= 200 ms", matchMs <= 200 ? "met" : "MISSED"});
    table.push_back({"matching four names of 50,000 characters on one base, ms", fmt(longNamesMs, 1), "<= 50 ms",
                     longNamesMs <= 50 ? "met" : "MISSED"});

    // 11 is the length of the heading "measurement"; longer descriptions widen the column. Lengths
    // are in bytes.
    std::size_t width = 11;
    for (const Row &r : table)
        width = std::max(width, r.what.size());
    // Text longer than the column is left whole. The size is tested first because the unsigned
    // subtraction would otherwise wrap round to a huge count.
    auto pad = [](const std::string &s, std::size_t n) { return s + std::string(s.size() < n ? n - s.size() : 0, ' '); };
    out << "\nOverview (medians of " << runs << " openings)\n\n";
    auto line = [&](const Row &r) {
        out << "| " << pad(r.what, width) << " | " << pad(r.value, 9) << " | " << pad(r.target, 10) << " | "
            << pad(r.verdict, 7) << " |\n";
    };
    // The heading and the dashes go through the same function as the data, so the columns line up
    // and the output is a Markdown table.
    line({"measurement", "median", "target", "verdict"});
    line({std::string(width, '-'), std::string(9, '-'), std::string(10, '-'), std::string(7, '-')});
    for (const Row &r : table)
        line(r);
    out << "\nOverview samples and checks:\n";
    for (const std::string &d : details)
        out << "  " << d << "\n";
    out.flush();
}

} // namespace bench

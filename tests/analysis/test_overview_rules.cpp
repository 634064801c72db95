/*
 * Checks the rules behind the overview: which automatic sensor belongs to which manual one,
 * whether a pair's data bear the match out, which mark and reasons an analysis earns, and which
 * readings suffice to reach the same analysis. Most tests are tables of cases built by small
 * helpers; a Health case starts from weekly(), is altered by addStep, setPossibleStep or setDrift,
 * goes through judgeHealth and is read back as a mark, findings or text. The last test runs the
 * reading, pairing and dating steps in sequence and compares the outcome with an analysis of the
 * whole series. The order of its steps matters, because the dating needs the step spans found from
 * the pairs.
 */
#include "Analysis.h"
#include "Calendar.h"
#include "Coverage.h"
#include "FindingText.h"
#include "Health.h"
#include "Precision.h"
#include "SameAnalysis.h"
#include "Stations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace analysis;

namespace {

// The findings as the overview writes them for other programs ("-" signs).
std::string reasonText(const Health &h)
{
    // toStdString gives UTF-8, so the result compares directly with the Cyrillic literals in the
    // tests.
    return model::reasonText(h, model::Signs::Plain).toStdString();
}
// Joins the findings with "; ", where reasonText gives the first one alone; with a possible step
// and a drift present the two therefore differ.
std::string findingsText(const Health &h)
{
    return model::findingsText(h, model::Signs::Plain).toStdString();
}

// ------------------------------------------------------------------ pairing

Sensor manualAt(int id, const std::string &name, const std::string &element, std::optional<double> x0,
                std::optional<double> y0)
{
    // The last value is the automatic flag, the one thing that separates this helper from
    // automaticAt. elementId is not set here; a test that groups by id assigns it afterwards.
    return {id, name, element, x0, y0, false};
}

Sensor automaticAt(int id, const std::string &name, const std::string &element, std::optional<double> x0,
                   std::optional<double> y0)
{
    return {id, name, element, x0, y0, true};
}

// Ascending ids, so that a comparison does not depend on the order in which the matcher lists the
// sensors. The expected lists in the tables must be written in ascending order too.
std::vector<int> ids(const std::vector<Sensor> &sensors)
{
    std::vector<int> out;
    for (const Sensor &s : sensors)
        out.push_back(s.id);
    std::sort(out.begin(), out.end());
    return out;
}

// (manual id, automatic id) of every pair, in the order given.
std::vector<std::pair<int, int>> couples(const SensorMatching &p)
{
    std::vector<std::pair<int, int>> out;
    for (const SensorMatching::Match &pair : p.matches)
        out.emplace_back(pair.manual.id, pair.automatic.id);
    // Sorts by manual id, then by automatic id. Expected pairs are written in that order; the
    // order of the matches themselves is checked separately in ChoicesOfTheUser.
    std::sort(out.begin(), out.end());
    return out;
}

// One catalogue and the four groups it must fall into: paired, undecided with candidates, and
// manual or automatic sensors left without a partner. A sensor missing from the expected groups
// makes the case fail, since the lists are compared whole.
struct PairingCase {
    const char *name;
    std::vector<Sensor> catalogue;
    std::vector<std::pair<int, int>> pairs;
    std::vector<std::pair<int, std::vector<int>>> unsure; // manual id, candidate ids
    std::vector<int> lonelyManual, lonelyAutomatic;
};

TEST(SensorMatching, TableOfCatalogues)
{
    // The cases go from the strongest rule to the weakest: same element, then nearest base, then
    // closest name. In the second one manual 1 at (100, 50) is 0.5 from automatic 11 and about
    // 99.6 from 12, so it takes 11 although the name of 12 fits better. Where one automatic sensor
    // at x = 290 faces manual ones at 100 and 300, the distances are 190 and 10, so manual 2 gets
    // it and manual 1 is left alone. A tie, or a base missing where there is a choice, yields
    // candidates instead of a guess.
    const std::vector<PairingCase> cases = {
        {"one of each in an element pair, bases or not",
         {manualAt(1, "ПО-1", "Секция 1", std::nullopt, std::nullopt),
          automaticAt(2, "Струна 7", "Секция 1", std::nullopt, std::nullopt),
          manualAt(3, "ПО-2", "Секция 2", 10.0, 20.0), automaticAt(4, "ПО-2 ВЕЛТ", "Секция 2", 500.0, 900.0)},
         {{1, 2}, {3, 4}}, {}, {}, {}},
        {"the nearest base decides, not the name",
         {manualAt(1, "Отвес 1", "Секция 1", 100.0, 50.0), manualAt(2, "Отвес 2", "Секция 1", 200.0, 60.0),
          automaticAt(11, "Отвес 2 ВЕЛТ", "Секция 1", 100.5, 50.0),
          automaticAt(12, "Отвес 1 ВЕЛТ", "Секция 1", 199.0, 61.0)},
         {{1, 11}, {2, 12}}, {}, {}, {}},
        {"equal distances: the closest name decides",
         {manualAt(1, "Отвес 3", "Секция 1", 100.0, 50.0), automaticAt(11, "Отвес 4 ВЕЛТ", "Секция 1", 100.0, 50.0),
          automaticAt(12, "Отвес 3 ВЕЛТ", "Секция 1", 100.0, 50.0)},
         {{1, 12}}, {}, {}, {11}},
        {"a tie of base and name is listed with its candidates",
         {manualAt(1, "Отвес 33", "Секция 29", 430.0, 215.0),
          automaticAt(11, "Отвес 33 ВЕЛТ-1", "Секция 29", 430.0, 215.0),
          automaticAt(12, "Отвес 33 ВЕЛТ-2", "Секция 29", 430.0, 215.0)},
         {}, {{1, {11, 12}}}, {}, {}},
        {"a missing base where bases would decide",
         {manualAt(1, "Отвес 1", "Секция 1", std::nullopt, std::nullopt),
          automaticAt(11, "Отвес 1 ВЕЛТ", "Секция 1", 100.0, 50.0),
          automaticAt(12, "Отвес 9 ВЕЛТ", "Секция 1", 300.0, 50.0)},
         {}, {{1, {11, 12}}}, {}, {}},
        {"a zero base counts as missing",
         {manualAt(1, "Отвес 1", "Секция 1", 100.0, 50.0), automaticAt(11, "Отвес 1 ВЕЛТ", "Секция 1", 0.0, 0.0),
          automaticAt(12, "Отвес 9 ВЕЛТ", "Секция 1", 300.0, 50.0)},
         {}, {{1, {11, 12}}}, {}, {}},
        {"no partner: manual and automatic apart",
         {manualAt(1, "Отвес 31", "Секция 27", 410.0, 205.0), automaticAt(11, "Отвес 32 ВЕЛТ", "Секция 28", 420.0, 210.0),
          manualAt(2, "Отвес 2", "Секция 2", 1.0, 1.0), automaticAt(12, "Отвес 2 ВЕЛТ", "Секция 2", 1.0, 1.0)},
         {{2, 12}}, {}, {1}, {11}},
        {"two manual stations, one automatic: the farther one has none",
         {manualAt(1, "Отвес 1", "Секция 1", 100.0, 50.0), manualAt(2, "Отвес 2", "Секция 1", 300.0, 50.0),
          automaticAt(11, "Отвес ВЕЛТ", "Секция 1", 290.0, 50.0)},
         {{2, 11}}, {}, {1}, {}},
        {"one element's sensors are never paired with another's",
         {manualAt(1, "Отвес 1", "Секция 1", 100.0, 50.0), automaticAt(11, "Отвес 1 ВЕЛТ", "Секция 2", 100.0, 50.0)},
         {}, {}, {1}, {11}},
    };
    for (const PairingCase &c : cases) {
        SCOPED_TRACE(c.name);
        const SensorMatching p = matchSensors(c.catalogue);
        EXPECT_EQ(couples(p), c.pairs);
        // Must stop the test on a mismatch, because the loop below indexes p.unsure by the
        // positions of the expected list.
        ASSERT_EQ(p.unsure.size(), c.unsure.size());
        for (std::size_t k = 0; k < c.unsure.size(); ++k) {
            // The undecided sensors are compared in the order the matcher gives them, whereas
            // their candidates are sorted by id first.
            EXPECT_EQ(p.unsure[k].manual.id, c.unsure[k].first);
            EXPECT_EQ(ids(p.unsure[k].candidates), c.unsure[k].second);
        }
        EXPECT_EQ(ids(p.lonelyManual), c.lonelyManual);
        EXPECT_EQ(ids(p.lonelyAutomatic), c.lonelyAutomatic);
    }
}

// The user's choice of a partner, over one catalogue: two stations of one
// element paired by their bases, a manual sensor `к проверке` between two
// automatic ones, one manual and one automatic sensor without a partner.
TEST(SensorMatching, ChoicesOfTheUser)
{
    const std::vector<Sensor> catalogue = {
        manualAt(1, "Отвес 1", "Секция 1", 100.0, 50.0),      manualAt(2, "Отвес 2", "Секция 1", 300.0, 50.0),
        automaticAt(11, "Отвес 1 ВЕЛТ", "Секция 1", 100.0, 50.0), automaticAt(12, "Отвес 2 ВЕЛТ", "Секция 1", 300.0, 50.0),
        manualAt(3, "Отвес 3", "Секция 2", std::nullopt, std::nullopt),
        automaticAt(13, "Отвес 3 ВЕЛТ-1", "Секция 2", 10.0, 10.0), automaticAt(14, "Отвес 3 ВЕЛТ-2", "Секция 2", 20.0, 10.0),
        manualAt(4, "Отвес 4", "Секция 3", 1.0, 1.0),         automaticAt(15, "Отвес 5 ВЕЛТ", "Секция 4", 1.0, 1.0)};
    // Kept const and reused by the cases below, so the choices of one case cannot leak into the
    // next.
    const SensorMatching before = matchSensors(catalogue);
    ASSERT_EQ(couples(before), (std::vector<std::pair<int, int>>{{1, 11}, {2, 12}}));
    // A choice is {manual id, automatic id}. With {1, 12} manual 1 leaves 11 for 12, manual 2
    // keeps 12 as well, and 11 joins the sensors without a partner. With {3, 13} and then {3, 14}
    // the second wins and 13 is left over. In the last case 99 does not exist, 11 is automatic
    // where a manual id belongs, and 4 is manual where an automatic one belongs, so the result
    // equals that of no choices.
    struct Case {
        const char *name;
        std::vector<Choice> choices;
        std::vector<std::pair<int, int>> pairs;
        std::vector<int> unsure, lonelyManual, lonelyAutomatic;
    } cases[] = {
        {"none", {}, {{1, 11}, {2, 12}}, {3}, {4}, {15}},
        {"a candidate chosen: the other one has no partner", {{3, 14}}, {{1, 11}, {2, 12}, {3, 14}}, {}, {4}, {13, 15}},
        {"a lonely manual sensor given another element's sensor", {{4, 15}}, {{1, 11}, {2, 12}, {4, 15}}, {3}, {}, {}},
        {"a pair's partner given away: both manual sensors read it", {{1, 12}}, {{1, 12}, {2, 12}}, {3}, {4}, {11, 15}},
        {"two stations swapped", {{1, 12}, {2, 11}}, {{1, 12}, {2, 11}}, {3}, {4}, {15}},
        {"the later choice holds", {{3, 13}, {3, 14}}, {{1, 11}, {2, 12}, {3, 14}}, {}, {4}, {13, 15}},
        {"a sensor the catalogue lacks, or of the wrong kind", {{3, 99}, {11, 13}, {3, 4}}, {{1, 11}, {2, 12}}, {3}, {4}, {15}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // applyChoices takes the catalogue besides the finished matching, since a choice may name
        // a sensor of another element, as {4, 15} does.
        const SensorMatching p = applyChoices(before, catalogue, c.choices);
        EXPECT_EQ(couples(p), c.pairs);
        std::vector<int> unsure;
        // Collected without sorting; a case here has at most one undecided sensor, manual 3, so
        // order plays no part.
        for (const SensorMatching::Unsure &u : p.unsure)
            unsure.push_back(u.manual.id);
        EXPECT_EQ(unsure, c.unsure);
        EXPECT_EQ(ids(p.lonelyManual), c.lonelyManual);
        EXPECT_EQ(ids(p.lonelyAutomatic), c.lonelyAutomatic);
        // The pairs stay in the catalogue's order: by element, then manual name.
        for (std::size_t k = 1; k < p.matches.size(); ++k)
            EXPECT_LE(p.matches[k - 1].manual.element + p.matches[k - 1].manual.name,
                      p.matches[k].manual.element + p.matches[k].manual.name);
    }
}

TEST(SensorMatching, NamesInTheOrderPeopleReadThem)
{
    // Runs of digits compare as numbers, so 2.3 comes before 2.10 and 9 before 10. Equal values
    // are split by their leading zeros: 10 before 010. The 23-digit run does not fit a 64-bit
    // integer, so the comparison may not rest on converting digits to one. A text that is the
    // start of another comes first, and digits come before letters.
    const std::vector<std::string> sorted = {"", "Секция", "Секция 1", "Секция 2", "Секция 2.3", "Секция 2.10",
                                             "Секция 9", "Секция 10", "Секция 010", "Секция 11", "Секция 19",
                                             "Секция 100", "Секция 12345678901234567890", "Секция 99999999999999999999999",
                                             "Секция А"};
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        SCOPED_TRACE(sorted[i]);
        // A name may not be less than itself; std::sort requires this of a comparison, and the
        // checks of both directions below cover the asymmetry it requires as well.
        EXPECT_FALSE(naturalLess(sorted[i], sorted[i]));
        // Compares each name with all the later ones, not just its neighbour, so an order that
        // breaks between distant entries is caught too.
        for (std::size_t j = i + 1; j < sorted.size(); ++j) {
            EXPECT_TRUE(naturalLess(sorted[i], sorted[j])) << sorted[j];
            EXPECT_FALSE(naturalLess(sorted[j], sorted[i])) << sorted[j];
        }
    }
    // The lists come in that order: by element, then by name.
    std::vector<Sensor> catalogue;
    // Added out of order, and all manual, so that the whole catalogue ends up in lonelyManual and
    // shows the sorting there.
    for (int k : {10, 2, 1, 11})
        catalogue.push_back(manualAt(k, "Отвес " + std::to_string(k), "Секция " + std::to_string(k), 1.0, 1.0));
    // Two more sensors in "Секция 1", with "Отвес 10" added before "Отвес 9". By element and then
    // by name the ids must read 1, 21, 20 for that element, followed by 2, 10 and 11.
    catalogue.push_back(manualAt(20, "Отвес 10", "Секция 1", 1.0, 1.0));
    catalogue.push_back(manualAt(21, "Отвес 9", "Секция 1", 1.0, 1.0));
    std::vector<int> order;
    for (const Sensor &s : matchSensors(catalogue).lonelyManual)
        order.push_back(s.id);
    EXPECT_EQ(order, (std::vector<int>{1, 21, 20, 2, 10, 11}));
}

// Elements are told apart by their ids: one name (or none) for many
// elements merges none of them, and a name tells the partner by its start.
TEST(SensorMatching, WithinAnElementByItsId)
{
    // 500 elements of three couples each, with only two different element names among them. Names
    // and bases repeat from element to element, so elementId is all that keeps the groups apart.
    std::vector<Sensor> catalogue;
    for (int e = 1; e <= 500; ++e) {
        for (int k = 1; k <= 3; ++k) {
            // Every element named "Секция" (or nothing), the bases alike in each.
            const std::string element = e % 2 ? "Секция" : "";
            Sensor m = manualAt(e * 10 + k, "Отвес " + std::to_string(k), element, 1.0 * k, 1.0);
            // The automatic id is the manual one plus 100000, which lets the check below tell the
            // right partner by arithmetic. As k stays under 10, e * 10 + k is unique.
            Sensor a = automaticAt(100000 + e * 10 + k, "Отвес " + std::to_string(k) + " ВЕЛТ", element, 1.0 * k, 1.0);
            m.elementId = a.elementId = e;
            catalogue.push_back(m);
            catalogue.push_back(a);
        }
    }
    const SensorMatching matching = matchSensors(catalogue);
    // 500 elements times three couples: 1500 matches, with nothing undecided or left over.
    ASSERT_EQ(matching.matches.size(), 1500u);
    for (const SensorMatching::Match &p : matching.matches)
        EXPECT_EQ(p.automatic.id, 100000 + p.manual.id);
    EXPECT_TRUE(matching.unsure.empty());
    EXPECT_TRUE(matching.lonelyManual.empty());
    EXPECT_TRUE(matching.lonelyAutomatic.empty());

    // Without bases an element of three and three stays `к проверке` with its own three only.
    std::vector<Sensor> unknown;
    // Neither bases nor names tell these sensors apart, so the matcher has nothing to decide by.
    // The 20 elements give 60 undecided manual sensors, each with the three automatic ones of its
    // own element and none of the other 57.
    for (int e = 1; e <= 20; ++e) {
        for (int k = 1; k <= 3; ++k) {
            Sensor m = manualAt(e * 10 + k, "", "", std::nullopt, std::nullopt);
            Sensor a = automaticAt(1000 + e * 10 + k, "", "", std::nullopt, std::nullopt);
            m.elementId = a.elementId = e;
            unknown.push_back(m);
            unknown.push_back(a);
        }
    }
    const SensorMatching open = matchSensors(unknown);
    ASSERT_EQ(open.unsure.size(), 60u);
    for (const SensorMatching::Unsure &u : open.unsure) {
        ASSERT_EQ(u.candidates.size(), 3u);
        for (const Sensor &c : u.candidates)
            EXPECT_EQ(c.elementId, u.manual.elementId);
    }

    // Names beyond the compared prefix tell nothing more.
    const std::string start(kNamePrefix, 'a');
    // The two names share their first kNamePrefix characters and differ only after them, so their
    // distance is 0. It also means the long tails cost no comparison work.
    EXPECT_EQ(nameDistance(start + std::string(50000, 'b'), start + std::string(50000, 'c')), 0u);
    // A difference at the very start still counts: one edit, although the added letter pushes the
    // last "a" past the prefix.
    EXPECT_EQ(nameDistance("x" + start, start), 1u);
}

// Distances count characters, not bytes: " ВЕЛТ" adds 5, while its UTF-8 form is 9 bytes long.
// Case is ignored, and Ё counts as Е. Against an empty name the distance is the length of the
// other one.
TEST(SensorMatching, NameDistanceCountsCharactersWithoutCase)
{
    EXPECT_EQ(nameDistance("ОТВЕС 1", "отвес 1"), 0u);
    EXPECT_EQ(nameDistance("Отвес 1", "Отвес 12"), 1u);
    EXPECT_EQ(nameDistance("Отвес 1", "Отвес 1 ВЕЛТ"), 5u);
    EXPECT_EQ(nameDistance("Ёлка", "елка"), 0u);
    EXPECT_EQ(nameDistance("", "ПО"), 2u);
}

// (0, 5) is a real base, since one coordinate may be zero; (0, 0) stands for no base, and a single
// coordinate is not enough.
TEST(SensorMatching, BaseKnownOnlyWithBothCoordinatesNotBothZero)
{
    EXPECT_TRUE(hasBase(manualAt(1, "", "", 0.0, 5.0)));
    EXPECT_FALSE(hasBase(manualAt(1, "", "", 0.0, 0.0)));
    EXPECT_FALSE(hasBase(manualAt(1, "", "", 5.0, std::nullopt)));
}

// ------------------------------------------------------------------ calendar

TEST(Calendar, YearBeforeAndMonths)
{
    // 29 February has no counterpart in 2023, so a year earlier is the 28th, and the half day is
    // carried over.
    const double leapDay = static_cast<double>(daysFromCivil(2024, 2, 29)) + 0.5;
    EXPECT_EQ(yearBefore(leapDay), static_cast<double>(daysFromCivil(2023, 2, 28)) + 0.5);
    EXPECT_EQ(dateText(static_cast<double>(daysFromCivil(2025, 6, 10)) + 0.99), "10.06.2025");
    // Day 0 is 30 December 1899. The dates in these tests are days counted from there, with the
    // time of day as the fraction.
    EXPECT_EQ(daysFromCivil(1899, 12, 30), 0);
    EXPECT_EQ(daysFromCivil(1980, 1, 1), 29221);
    // The last day of March with 0.9 of it gone still belongs to March; the index moves up by
    // exactly one at midnight on 1 April. monthStart turns the index back into the first day of
    // its month.
    const int march = monthIndex(static_cast<double>(daysFromCivil(2025, 3, 31)) + 0.9);
    EXPECT_EQ(monthIndex(static_cast<double>(daysFromCivil(2025, 4, 1))), march + 1);
    EXPECT_EQ(monthStart(march), static_cast<double>(daysFromCivil(2025, 3, 1)));
    EXPECT_EQ(monthStart(monthIndex(static_cast<double>(daysFromCivil(2024, 12, 15)))),
              static_cast<double>(daysFromCivil(2024, 12, 1)));
}

// ------------------------------------------------------------------ data check

Analysis pairsOf(const std::vector<double> &manual, const std::vector<double> &automatic)
{
    // Weekly pairs with the difference taken as automatic minus manual. The loop runs over
    // `manual` and reads `automatic` at the same index, so the second list must be at least as
    // long as the first.
    Analysis a;
    for (std::size_t k = 0; k < manual.size(); ++k)
        a.pairs.push_back({40000.0 + 7.0 * static_cast<double>(k), manual[k], automatic[k], automatic[k] - manual[k]});
    return a;
}

TEST(DataCheck, TableOfSeries)
{
    // Four partners for a sine of amplitude 2 around 5. `swing` is rounded to 0.1, like a manual
    // reading; `follows` adds an offset of 0.3 and a scatter of up to 0.04; `opposite` mirrors the
    // sine; `gross` is 30 too high at k = 3, 23 and 43.
    std::vector<double> swing, follows, opposite, gross;
    for (int k = 0; k < 60; ++k) {
        const double m = 5 + 2 * std::sin(k * 0.2);
        swing.push_back(std::round(m * 10) / 10);
        follows.push_back(m + 0.3 + 0.02 * ((k * 7) % 5 - 2));
        opposite.push_back(5 - 2 * std::sin(k * 0.2));
        // Three gross values the outlier rule kept: r falls, the spread does not.
        gross.push_back(k % 20 == 3 ? m + 30 : m + 0.3);
    }
    // Series without movement: an agreement between two constant lines says nothing about whether
    // the sensors belong together, even when the offset is perfectly steady.
    const std::vector<double> flat(60, 5.0);
    std::vector<double> flatFollows;
    for (int k = 0; k < 60; ++k)
        flatFollows.push_back(5.3 + 0.01 * (k % 3));
    struct Case {
        const char *name;
        std::vector<double> manual, automatic;
        bool confirmed;
    } cases[] = {
        {"the same movement", swing, follows, true},
        {"the opposite movement", swing, opposite, false},
        {"three gross values: the spread confirms", swing, gross, true},
        {"nine pairs are too few", std::vector<double>(swing.begin(), swing.begin() + 9),
         std::vector<double>(follows.begin(), follows.begin() + 9), false},
        {"ten pairs are enough", std::vector<double>(swing.begin(), swing.begin() + 10),
         std::vector<double>(follows.begin(), follows.begin() + 10), true},
        {"a series that does not move confirms nothing", flat, flatFollows, false},
        {"two series that do not move confirm nothing", flat, std::vector<double>(60, 5.3), false},
    };
    // Correlation, spread and range go into the failure message because a case may be confirmed by
    // the correlation or by the spread, and the flag alone does not show which one changed.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const DataCheck check = checkPairData(pairsOf(c.manual, c.automatic));
        EXPECT_EQ(check.confirmed, c.confirmed) << "r " << check.correlation << " spread " << check.spread
                                                << " range " << check.range;
        // The count of pairs is reported even when they are too few to confirm anything.
        EXPECT_EQ(check.pairs, c.manual.size());
    }
}

TEST(DataCheck, OutliersTakeNoPart)
{
    // The two series differ by a constant 0.2, so their correlation is 1 apart from rounding until
    // one pair is spoilt.
    std::vector<double> m, a;
    for (int k = 0; k < 30; ++k) {
        m.push_back(5 + std::sin(k * 0.3));
        a.push_back(5.2 + std::sin(k * 0.3));
    }
    Analysis analysis = pairsOf(m, a);
    analysis.pairs[4].automatic = -100;
    analysis.pairs[4].difference = -105;
    // The flag is what takes the pair out: 29 of the 30 pairs remain. Were the reading of -100
    // counted, the correlation could not stay above 0.999.
    analysis.pairs[4].outlier = true;
    const DataCheck check = checkPairData(analysis);
    EXPECT_EQ(check.pairs, 29u);
    EXPECT_GT(check.correlation, 0.999);
    EXPECT_TRUE(check.confirmed);
    // One confirmed coordinate is enough for the whole pair; a default DataCheck confirms nothing.
    EXPECT_TRUE(pairConfirmed(check, DataCheck{}));
    EXPECT_FALSE(pairConfirmed(DataCheck{}, DataCheck{}));
}

// ------------------------------------------------------------------ health

const double kNewest = static_cast<double>(daysFromCivil(2025, 12, 31)) + 23.0 / 24;

// An analysis of weekly pairs up to the dam's newest day, `recent` of them
// in the last 12 months, one segment (or two with `step`).
Analysis weekly(int recent, double sigma = 0.05)
{
    // Sixty older pairs end seven days before the 12 months begin, and the recent ones start a day
    // after that point, so `recent` alone sets the count for the year. With 50 the last pair lies
    // 344 days in, 21 days before kNewest. Keep `recent` at 53 or less: the 53rd pair falls on
    // kNewest itself and a further one would be later than the newest reading.
    Analysis a;
    a.sigma = sigma;
    const double from = yearBefore(kNewest);
    for (int k = 60; k > 0; --k) // older pairs
        a.pairs.push_back({from - 7.0 * k, 5, 5.3, 0.3});
    for (int k = 0; k < recent; ++k)
        a.pairs.push_back({from + 1 + 7.0 * k, 5, 5.3, 0.3});
    Segment s;
    // The single segment spans the whole list of pairs. Even weekly(0) has the sixty older ones,
    // so front() and back() are valid.
    s.firstPair = 0;
    s.lastPair = a.pairs.size() - 1;
    s.firstDate = a.pairs.front().date;
    s.lastDate = a.pairs.back().date;
    s.pairs = a.pairs.size();
    s.median = 0.3;
    s.spread = 0.02;
    a.segments.push_back(s);
    return a;
}

// Appends a step and the segment after it. The new segment copies the last one, dates and pair
// range included, and only its median moves by `size`. The segment number is fixed at 1, which
// fits one call on a fresh weekly(). Call setDrift afterwards, as it writes to the last segment.
void addStep(Analysis &a, double when, double size)
{
    Step st;
    st.segment = 1;
    st.when = when;
    st.size = size;
    a.steps.push_back(st);
    Segment later = a.segments.back();
    later.median += size;
    a.segments.push_back(later);
}

// Marks the last `readings` pairs as the ones after the possible step. With 110 pairs and 2
// readings firstPair is 108. `readings` may not exceed the number of pairs, or the unsigned
// subtraction wraps round.
void setPossibleStep(Analysis &a, double when, double size, std::size_t readings)
{
    a.possibleStep.present = true;
    a.possibleStep.when = when;
    a.possibleStep.size = size;
    a.possibleStep.readings = readings;
    a.possibleStep.firstPair = a.pairs.size() - readings;
}

// Fills the slope per day and the drift per year from one figure so that they agree. `drifts` is
// given separately, because the analysis's own verdict decides whether a slope counts as a drift.
void setDrift(Analysis &a, double perYear, bool drifts)
{
    a.segments.back().driftPerYear = perYear;
    a.segments.back().slope = perYear / kDaysPerYear;
    a.segments.back().drifts = drifts;
}

TEST(Health, MarksAtTheirBoundaries)
{
    // The first moment of the 12 months. Dates are in days, so the boundary cases step across it
    // by `second`, one 86400th of a day.
    const double yearStart = yearBefore(kNewest);
    const double second = 1.0 / 86400;
    // lastAutomatic is the date of the last automatic reading; nullopt means the sensor has none,
    // which counts as silent.
    struct Case {
        const char *name;
        Analysis analysis;
        std::optional<double> lastAutomatic;
        Mark mark;
        std::vector<Finding> findings;
    };
    std::vector<Case> cases;
    cases.push_back({"green", weekly(50), kNewest, Mark::Green, {}});
    // Five pairs in the 12 months are the least that suffices: the sixty older ones in weekly() do
    // not help, so four give grey and five give green.
    cases.push_back({"four pairs in 12 months: too few", weekly(4), kNewest, Mark::Grey, {Finding::FewData}});
    cases.push_back({"five pairs in 12 months: enough", weekly(5), kNewest, Mark::Green, {}});
    cases.push_back({"silent exactly 7 days: not yet", weekly(50), kNewest - 7, Mark::Green, {}});
    // The limit is passed only beyond seven days: exactly seven is still green, one second more is
    // red.
    cases.push_back({"silent 7 days and a second", weekly(50), kNewest - 7 - second, Mark::Red, {Finding::Silent}});
    cases.push_back({"never read", weekly(50), std::nullopt, Mark::Red, {Finding::Silent}});
    {
        // A step is red when it reaches either 0.3 mm or 5 sigma. Here 0.3 is below 5 × 0.1 = 0.5
        // but meets the fixed limit, so it is red.
        Analysis a = weekly(50, 0.1); // 5 sigma = 0.5 mm
        addStep(a, yearStart + 30, 0.3);
        cases.push_back({"a step of 0.3 mm", a, kNewest, Mark::Red, {Finding::Step}});
    }
    {
        Analysis a = weekly(50, 0.1);
        // The size counts without its sign: 0.29 reaches neither 0.3 nor 0.5. A step inside the 12
        // months is still reported, but in amber.
        addStep(a, yearStart + 30, -0.29);
        cases.push_back({"a step of -0.29 mm below 5 sigma", a, kNewest, Mark::Amber, {Finding::Step}});
    }
    {
        // With the smaller noise the second limit is the lower one: 0.2 mm is under 0.3 and yet
        // red, as it equals 5 sigma.
        Analysis a = weekly(50, 0.04); // 5 sigma = 0.2 mm
        addStep(a, yearStart + 30, 0.2);
        cases.push_back({"a step of 5 sigma under 0.3 mm", a, kNewest, Mark::Red, {Finding::Step}});
    }
    {
        Analysis a = weekly(50, 0.1);
        // The start of the 12 months belongs to them. A step at that moment is a finding, while
        // the same step one second earlier, in the next case, leaves the mark green.
        addStep(a, yearStart, 0.8);
        cases.push_back({"a step on the first day of the 12 months", a, kNewest, Mark::Red, {Finding::Step}});
    }
    {
        Analysis a = weekly(50, 0.1);
        addStep(a, yearStart - second, 0.8);
        cases.push_back({"a step a second before the 12 months", a, kNewest, Mark::Green, {}});
    }
    {
        Analysis a = weekly(50);
        // The limit of 0.1 mm/year is inclusive and applies to either direction, hence the
        // negative value here and 0.099 in the next case.
        setDrift(a, -0.1, true);
        cases.push_back({"a drift of 0.1 mm/year", a, kNewest, Mark::Amber, {Finding::Drift}});
    }
    {
        Analysis a = weekly(50);
        setDrift(a, 0.099, true);
        cases.push_back({"a drift just under 0.1 mm/year", a, kNewest, Mark::Green, {}});
    }
    {
        Analysis a = weekly(50);
        // Five times the limit, yet no finding: without the `drifts` flag the size of the slope
        // does not matter.
        setDrift(a, 0.5, false);
        cases.push_back({"a slope the analysis does not call a drift", a, kNewest, Mark::Green, {}});
    }
    {
        Analysis a = weekly(50);
        // 1.5 mm would be red as a proven step; resting on the last two pairs alone, it stays
        // amber.
        setPossibleStep(a, kNewest - 10, 1.5, 2);
        cases.push_back({"a possible step, however large: amber", a, kNewest, Mark::Amber, {Finding::PossibleStep}});
    }
    {
        Analysis a = weekly(0);
        // No recent pairs at all, so the possible step lies outside the 12 months and is left out,
        // and the lack of data is the sole finding.
        setPossibleStep(a, yearStart - second, 0.5, 3);
        cases.push_back({"a possible step before the 12 months: only too few pairs", a, kNewest, Mark::Grey,
                         {Finding::FewData}});
    }
    {
        // Three amber findings at once, to fix their order among equals: step, possible step,
        // drift. The 0.1 mm step stays under both limits for red.
        Analysis a = weekly(50, 0.1);
        addStep(a, yearStart + 30, 0.1);
        setPossibleStep(a, kNewest - 3, -0.4, 1);
        setDrift(a, 0.3, true);
        cases.push_back({"a step, then a possible step, then a drift", a, kNewest, Mark::Amber,
                         {Finding::Step, Finding::PossibleStep, Finding::Drift}});
    }
    {
        // The order follows the marks from worst to mildest, and the overall mark is that of the
        // first finding. Three recent pairs and 30 silent days supply the two ends of the list.
        Analysis a = weekly(3, 0.1);
        addStep(a, yearStart + 30, 0.1);
        setDrift(a, 0.2, true);
        cases.push_back({"worst first: silent, then amber step and drift, then grey", a, kNewest - 30, Mark::Red,
                         {Finding::Silent, Finding::Step, Finding::Drift, Finding::FewData}});
    }
    {
        // At sigma 0.60 the 5 sigma limit would be 3 mm, so a shift well above 0.3 mm can go
        // unnoticed. The noise therefore becomes a finding of its own.
        Analysis a = weekly(50, 0.60); // an automatic sensor reading with ±1 mm of noise
        cases.push_back({"a noise of 0.60 mm hides a red step: amber", a, kNewest, Mark::Amber, {Finding::Noisy}});
    }
    {
        Analysis a = weekly(50, 0.2499);
        cases.push_back({"a noise just under 0.25 mm", a, kNewest, Mark::Green, {}});
    }
    {
        // An infinite sigma must still compare as noisy instead of dropping out of the test for
        // it.
        Analysis a = weekly(50, std::numeric_limits<double>::infinity());
        cases.push_back({"a noise beyond the range of numbers", a, kNewest, Mark::Amber, {Finding::Noisy}});
    }
    // Mark and findings are checked separately, since a right mark could come from the wrong
    // finding or from findings in the wrong order.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Health h = judgeHealth(c.analysis, kNewest, c.lastAutomatic);
        EXPECT_EQ(h.mark, c.mark);
        std::vector<Finding> findings;
        for (const Health::Item &item : h.findings)
            findings.push_back(item.finding);
        EXPECT_EQ(findings, c.findings);
    }
}

TEST(Health, FiguresAreTheAnalysis)
{
    Analysis a = weekly(50, 0.07);
    // The step is 100 days older than the 12 months and the drift below 0.1 mm/year. Neither is a
    // finding, but both must still appear among the figures.
    addStep(a, yearBefore(kNewest) - 100, 0.8);
    setDrift(a, 0.06, true);
    const Health h = judgeHealth(a, kNewest, kNewest - 2);
    EXPECT_EQ(h.mark, Mark::Green); // the old step and the small drift are below the marks
    EXPECT_EQ(h.pairs, a.pairs.size());
    EXPECT_EQ(h.recentPairs, 50u);
    // The optionals have to hold values before the lines below dereference them, so the test stops
    // here otherwise.
    ASSERT_TRUE(h.offset && h.median && h.spread && h.drift && h.lastStep && h.silentDays);
    // The current offset is the last segment's line at the newest reading, the median apart.
    EXPECT_EQ(*h.offset, *a.fitAt(kNewest));
    // The last segment's median is 0.3 + 0.8, as addStep raised it; the spread and the start of
    // the drift come from the same segment.
    EXPECT_EQ(*h.median, a.segments.back().median);
    EXPECT_EQ(*h.spread, a.segments.back().spread);
    EXPECT_EQ(*h.drift, 0.06);
    EXPECT_EQ(h.driftFrom, a.segments.back().firstDate);
    EXPECT_FALSE(h.possibleStep);
    EXPECT_EQ(h.lastStep->size, 0.8);
    EXPECT_EQ(h.sigma, 0.07);
    EXPECT_EQ(*h.silentDays, 2);
}

// Red outranks amber, amber outranks grey and grey outranks green. The text checks fix the
// wording, the signs, the number of decimals and the empty text of a green pair.
TEST(Health, ReasonsAndTheWorseCoordinate)
{
    const double yearStart = yearBefore(kNewest);
    Analysis stepped = weekly(50, 0.1);
    addStep(stepped, static_cast<double>(daysFromCivil(2025, 6, 10)) + 0.5, 0.5);
    // A step of 0.5 mm meets both red limits at sigma 0.1, while the drift of `y` below earns
    // amber; worseOf then has a clear answer.
    const Health x = judgeHealth(stepped, kNewest, kNewest);
    // With the decimals the figures' uncertainty supports (Precision.h): many pairs, three.
    EXPECT_EQ(x.findings.front().decimals, stepDecimals(stepped, stepped.steps.back()));
    EXPECT_EQ(reasonText(x), "ступень +0.500 мм, 10.06.2025");
    Analysis drifting = weekly(50);
    setDrift(drifting, -0.25, true);
    const Health y = judgeHealth(drifting, kNewest, kNewest);
    EXPECT_EQ(reasonText(y), "дрейф -0.250 мм/год с " + dateText(drifting.segments.back().firstDate));
    // Compares addresses: worseOf returns one of its two arguments by reference, so they must
    // outlive the result. The order of the arguments makes no difference when the marks differ.
    EXPECT_EQ(&worseOf(x, y), &x);
    EXPECT_EQ(&worseOf(y, x), &x);
    EXPECT_EQ(&worseOf(y, y), &y);
    // 40.2 silent days are written as 40.
    EXPECT_EQ(reasonText(judgeHealth(weekly(50), kNewest, kNewest - 40.2)), "ВЕЛТ молчит 40 сут.");
    EXPECT_EQ(reasonText(judgeHealth(weekly(3), kNewest, kNewest)), "мало данных: 3 из 5 пар за 12 мес.");
    EXPECT_EQ(reasonText(judgeHealth(weekly(50), kNewest, kNewest)), "");
    Analysis late = weekly(50);
    setPossibleStep(late, static_cast<double>(daysFromCivil(2025, 12, 20)) + 0.4, 0.4, 2);
    setDrift(late, 0.12, true);
    // The drift text names the start of the last segment, so setting firstDate here is what gives
    // "с 01.03.2023" below.
    late.segments.back().firstDate = static_cast<double>(daysFromCivil(2023, 3, 1)) + 0.5;
    const Health h = judgeHealth(late, kNewest, kNewest);
    // Two pairs after the step give two decimals, where the drift over many pairs is written with
    // three. The step comes first, so it alone forms the short reason.
    EXPECT_EQ(reasonText(h), "возможная ступень +0.40 мм, 20.12.2025 (пар: 2 из 5)");
    EXPECT_EQ(findingsText(h), "возможная ступень +0.40 мм, 20.12.2025 (пар: 2 из 5); дрейф +0.120 мм/год с 01.03.2023");
    EXPECT_EQ(findingsText(judgeHealth(weekly(50), kNewest, kNewest)), "");
    EXPECT_EQ(reasonText(judgeHealth(weekly(50, 0.6), kNewest, kNewest)), "шум σ̂ 0.60 мм");
    // An infinite noise has no figure to print, so words take its place.
    EXPECT_EQ(reasonText(judgeHealth(weekly(50, std::numeric_limits<double>::infinity()), kNewest, kNewest)),
              "шум σ̂ вне диапазона чисел");
    EXPECT_LT(yearStart, kNewest);
    // A lower rank is worse, which makes an ascending sort put red first.
    EXPECT_LT(markRank(Mark::Red), markRank(Mark::Amber));
    EXPECT_LT(markRank(Mark::Amber), markRank(Mark::Grey));
    EXPECT_LT(markRank(Mark::Grey), markRank(Mark::Green));
}

TEST(Health, AMatchTheDataDoNotConfirmIsAtLeastAmberWithItsReason)
{
    // Forty pairs are enough to judge by, so the negative correlation counts against the match.
    DataCheck unconfirmed;
    unconfirmed.pairs = 40;
    unconfirmed.correlation = -0.46;
    // `confirmed` is the verdict for the whole pair and may come from the other coordinate, so it
    // is given apart from the check of this one. With 9 pairs, one short of the ten needed,
    // nothing is concluded and the mark stays green. A correlation that is NaN still gives the
    // finding, with the "r =" part left out.
    struct Case {
        const char *name;
        Health health;
        DataCheck check;
        bool confirmed;
        Mark mark;
        std::string reasons;
    } cases[] = {
        {"green and unconfirmed: amber", judgeHealth(weekly(50), kNewest, kNewest), unconfirmed, false, Mark::Amber,
         "не подтверждена данными: r = -0.46"},
        {"confirmed by the other coordinate", judgeHealth(weekly(50), kNewest, kNewest), unconfirmed, true,
         Mark::Green, ""},
        {"red stays red, the reason after", judgeHealth(weekly(50), kNewest, kNewest - 40.2), unconfirmed, false,
         Mark::Red, "ВЕЛТ молчит 40 сут.; не подтверждена данными: r = -0.46"},
        {"too few pairs to judge: no finding", judgeHealth(weekly(50), kNewest, kNewest), DataCheck{false, 9, -0.46}, false,
         Mark::Green, ""},
        {"r that no series gives", judgeHealth(weekly(50), kNewest, kNewest),
         DataCheck{false, 40, std::numeric_limits<double>::quiet_NaN()}, false, Mark::Amber,
         "не подтверждена данными"},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Changes the health in place, which is why the loop takes its cases by non-const
        // reference. The finding is added after those present and can worsen the mark to amber but
        // does not soften a red one.
        addDataCheck(c.health, c.check, c.confirmed);
        EXPECT_EQ(c.health.mark, c.mark);
        EXPECT_EQ(findingsText(c.health), c.reasons);
    }
}

// ------------------------------------------------------------------ what the overview reads

TEST(Coverage, DatesLackingNeighbours)
{
    // With a window of 0.6 a date needs a reading close by on both sides. 10.25 has 10.0 and 10.5,
    // each 0.25 away; 11.2 has 11.0 before it, but the next one is 2.8 away, so it is listed. A
    // reading at the date itself serves for both sides.
    const std::vector<double> automatic = {10.0, 10.5, 11.0, 14.0, 14.1};
    struct Case {
        double date;
        bool lacking;
    } cases[] = {
        {10.25, false}, // both sides within the window
        {10.5, false},  // a reading at the very date
        {9.9, true},    // nothing before
        {12.0, true},   // the next one is too far
        {11.2, true},   // the next one is too far
        {13.9, true},   // the one before is too far
        {14.05, false},
        {14.2, true},   // nothing after
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.date);
        const std::vector<double> manual = {c.date};
        EXPECT_EQ(datesLackingNeighbours(manual, automatic, 0.6).size(), c.lacking ? 1u : 0u);
    }
}

// A pair of series with a step inside a gap of the automatic readings, a
// stray automatic reading, a silence of weeks, a second small step and a jump
// in the last readings (a possible step): the readings the overview's rules
// pick give the very analysis of the whole series.
TEST(Coverage, PickedReadingsGiveTheWholeSeriesAnalysis)
{
    const double start = static_cast<double>(daysFromCivil(2020, 1, 6)) + 10.0 / 24;
    // The steps fall between weekly manual dates: the first is 3.2 days after number 80. The last
    // comes after number 197, so only numbers 198 and 199 follow it, too few for more than a
    // possible step.
    const double stepAt = start + 7 * 80 + 3.2, smallStepAt = start + 7 * 150 + 1.7, lateAt = start + 7 * 197 + 2.4;
    // Shared by both series, so it cancels in the differences and leaves the steps, the rounding
    // and the small scatter.
    auto movement = [&](double t) { return 3 * std::sin((t - start) / 58.1) + 0.001 * (t - start); };
    std::vector<Point> manual, automatic;
    for (int k = 0; k < 200; ++k) {
        const double t = start + 7.0 * k;
        manual.push_back({t, std::round((movement(t) + 0.03 * std::sin(k * 12.9898)) * 10) / 10});
    }
    for (double t = start - 3; t < start + 7 * 200; t += 1.0 / 24) {
        // The gap hides the moment of the first step from the automatic readings. Manual dates 111
        // and 112 fall inside the silence, a week or more from the nearest automatic reading on
        // either side, and so find no partner.
        if ((t > stepAt - 0.6 && t < stepAt + 0.9) || (t > start + 7 * 110 && t < start + 7 * 113))
            continue; // a gap around the step, and three silent weeks
        double v = movement(t) + (t >= stepAt ? 0.6 : 0) + (t >= smallStepAt ? -0.25 : 0) + (t >= lateAt ? 0.7 : 0);
        // Adding 1/24 again and again builds up rounding, so the hour is found within a tolerance
        // instead of by equality. It is half a day after manual date 60, outside the three-hour
        // window used below.
        if (std::fabs(t - (start + 7 * 60 + 0.5)) < 1e-6)
            v += 5; // a stray reading
        automatic.push_back({t, v});
    }
    const Analysis whole = analyse(manual, automatic, 0);
    // Without proven steps and a possible one, the comparison at the end would pass without having
    // tested their dating.
    ASSERT_GE(whole.steps.size(), 2u);
    ASSERT_TRUE(whole.possibleStep.present);

    // The overview's reading: the readings within a window of three spacings
    // of each manual date, the nearest within two days for a date that lacks
    // one; the segments from their pairs; then the steps' intervals with
    // their context for the dating.
    const double w = 3.0 / 24;
    std::vector<Point> picked;
    // A reading may be wanted by several passes, and a second copy would alter the series. New
    // ones go to the end, so `picked` has to be sorted again after each pass before it is used in
    // date order.
    auto pick = [&](const Point &p) {
        if (std::none_of(picked.begin(), picked.end(), [&](const Point &q) { return q.date == p.date; }))
            picked.push_back(p);
    };
    for (const Point &m : manual)
        for (const Point &a : automatic)
            if (std::fabs(a.date - m.date) <= w)
                pick(a);
    auto byDate = [](const Point &a, const Point &b) { return a.date < b.date; };
    std::sort(picked.begin(), picked.end(), byDate);
    std::vector<double> manualDates, pickedDates;
    for (const Point &m : manual)
        manualDates.push_back(m.date);
    for (const Point &p : picked)
        pickedDates.push_back(p.date);
    // The window is a second narrower than the one used for picking, so a date whose nearest
    // reading sits right at the edge counts as lacking and gets its neighbours fetched.
    const std::vector<double> lacking = datesLackingNeighbours(manualDates, pickedDates, w - 1.0 / 86400);
    // The silent weeks guarantee such dates; an empty list would mean the fallback below is not
    // exercised.
    EXPECT_FALSE(lacking.empty());
    for (double d : lacking) {
        // Finds the first reading at or after the date; the one before it is then strictly
        // earlier. The checks against end() and begin() keep dates at either end of the series
        // from reading outside it. The extra 1e-5 days, just under a second, absorbs rounding at
        // the limit of the window.
        const auto after = std::lower_bound(automatic.begin(), automatic.end(), d,
                                            [](const Point &p, double x) { return p.date < x; });
        if (after != automatic.end() && after->date - d <= kPairWindowDays + 1e-5)
            pick(*after);
        if (after != automatic.begin() && d - (after - 1)->date <= kPairWindowDays + 1e-5)
            pick(*(after - 1));
    }
    std::sort(picked.begin(), picked.end(), byDate);
    Analysis overview = analysePairs(pairReadings(manual, picked, 0));
    // Equal numbers of pairs show that the picked readings lost no partner. The segments and steps
    // rest on these pairs, so this has to hold before the dating is worth comparing.
    EXPECT_EQ(overview.pairs.size(), whole.pairs.size());
    const std::vector<DateSpan> spans = stepSpans(overview);
    // One span for each proven step and one more for the possible step.
    EXPECT_EQ(spans.size(), whole.steps.size() + 1);
    for (const DateSpan &s : spans) {
        // lower_bound and upper_bound together take in readings that lie exactly on either end of
        // the span.
        const auto lo = std::lower_bound(automatic.begin(), automatic.end(), s.from,
                                         [](const Point &p, double x) { return p.date < x; });
        const auto hi = std::upper_bound(automatic.begin(), automatic.end(), s.to,
                                         [](double x, const Point &p) { return x < p.date; });
        const auto context = static_cast<std::ptrdiff_t>(kDatingContextReadings);
        // Widens the range by kDatingContextReadings on both sides, cut to what the series has:
        // with 5 readings before `lo` and a larger context it starts at the beginning. The
        // constant is cast to a signed type because std::min needs both arguments of the
        // iterators' difference type.
        const auto from = lo - std::min(context, lo - automatic.begin());
        const auto to = hi + std::min(context, automatic.end() - hi);
        for (auto p = from; p != to; ++p)
            pick(*p);
    }
    std::sort(picked.begin(), picked.end(), byDate);
    // Guards the purpose of picking: a rule that fetched nearly the whole series would also pass
    // the comparison below.
    EXPECT_LT(picked.size(), automatic.size() / 4); // a part of the series, not all of it
    // Dates the steps within `overview` itself, from the readings around them; it has to come
    // after the pairs gave the spans and after the last sort.
    dateSteps(overview, picked);

    testing::expectSameAnalysis(overview, whole);
    // The marks made of the two are the same too.
    const double newest = automatic.back().date;
    // Both are judged against the same newest date, so a difference in mark or reason could come
    // only from the analyses.
    const Health a = judgeHealth(overview, newest, newest), b = judgeHealth(whole, newest, newest);
    EXPECT_EQ(a.mark, b.mark);
    EXPECT_EQ(reasonText(a), reasonText(b));
}

} // namespace

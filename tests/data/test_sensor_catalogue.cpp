/*
 * Checks the list of sensors offered for one kind, from the text of its statement to the entries
 * built from the rows. The database tests fill elements and sensors in a scratch database, then
 * call sensorList through a data::TDM and compare texts and ids. An entry's text is the element
 * name, a colon with a blank, and the sensor name. Since the statement joins the two tables, a
 * sensor without a matching element row gives no entry.
 */
#include "DataTestSupport.h"

#include "SensorCatalogue.h"
#include "TestDb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <utility>
#include <vector>

using data::SensorEntry;
using datatest::sensorList;

namespace {

// Turns the entries into plain pairs in the same order, so a whole list can be compared with == in
// one expectation.
std::vector<std::pair<QString, int>> entries(const QVector<SensorEntry> &list)
{
    std::vector<std::pair<QString, int>> out;
    for (const SensorEntry &e : list)
        out.emplace_back(e.text, e.id);
    return out;
}

} // namespace

TEST(SensorCatalogue, StatementIsSentAsWritten)
{
    // The comparison is exact, down to the blanks and the closing semicolon. The kind is written
    // into the text as a number, not bound as a parameter.
    EXPECT_EQ(data::catalogueStatement(31),
              QStringLiteral("SELECT s.id, s.name, e.name sec, s.x0, s.y0 FROM sensors s JOIN elements e ON "
                             "s.element = e.id AND s.sensortype = 31 ORDER BY sec, s.name;"));
    EXPECT_EQ(data::catalogueStatement(203),
              QStringLiteral("SELECT s.id, s.name, e.name sec, s.x0, s.y0 FROM sensors s JOIN elements e ON "
                             "s.element = e.id AND s.sensortype = 203 ORDER BY sec, s.name;"));
    // The tests below insert 31 and 203 as literal numbers, so their data fits these constants
    // only while the values stay the same.
    EXPECT_EQ(data::kManualSensorKind, 31);
    EXPECT_EQ(data::kAutomaticSensorKind, 203);
}

TEST(SensorCatalogue, ListsTheSensorsOfOneKindByElementThenName)
{
    testdb::Scratch db;
    db.exec("INSERT INTO elements (id, name) VALUES (1, 'Секция 2'), (2, 'Секция 10'), (3, NULL), (4, 'Бык'),"
            " (5, 'Секция 2');"
            "INSERT INTO sensors (id, name, element, sensortype, x0, y0) VALUES"
            " (10, 'ОТ-2', 1, 31, 1.5, 2.5),"
            " (11, 'ОТ-1', 1, 31, NULL, NULL),"
            " (12, 'ОТ-1', 2, 31, 0, 0),"
            " (13, 'ОТ-9', 3, 31, 0, 0),"      // NULL element name
            " (14, NULL, 4, 31, 0, 0),"        // NULL sensor name
            " (15, 'ОТ-1', 5, 31, 0, 0),"      // same texts as 11, another element row
            " (16, 'ОТ-5', 99, 31, 0, 0),"     // element that does not exist
            " (17, 'ОТ-6', NULL, 31, 0, 0),"   // no element at all
            " (20, 'ОТ-1а', 1, 203, 0, 0),"
            " (21, 'ОТ-3', 4, 32, 0, 0),"      // other kinds never appear
            " (22, 'ОТ-4', 4, 0, 0, 0),"
            " (23, 'ОТ-7', 4, NULL, 0, 0),"
            " (24, 'ОТ-8', 4, -31, 0, 0)");
    data::TDM dm(db.viewerSettings());

    // Of the eight sensors of kind 31 six remain: 16 names an element that has no row, and the
    // NULL element of 17 equals nothing in the join. A NULL name leaves its side of the text empty
    // but keeps the separator, as in ": ОТ-9".
    const auto manual = entries(sensorList(dm, data::kManualSensorKind));
    // NULL sorts first; names compare as the server's collation does ("Секция 10" < "Секция 2").
    const std::vector<std::pair<QString, int>> expectedManual = {
        {QStringLiteral(": ОТ-9"), 13},
        {QStringLiteral("Бык: "), 14},
        {QStringLiteral("Секция 10: ОТ-1"), 12},
        {QStringLiteral("Секция 2: ОТ-1"), 11},
        {QStringLiteral("Секция 2: ОТ-1"), 15},
        {QStringLiteral("Секция 2: ОТ-2"), 10},
    };
    // This must stop the test on a mismatch, because the code below indexes both lists by the same
    // i and reads manual[3] and manual[4].
    ASSERT_EQ(manual.size(), expectedManual.size());
    // The two equal texts may come in either order; everything else is fixed.
    for (size_t i = 0; i < manual.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(manual[i].first, expectedManual[i].first);
        if (i != 3 && i != 4) {
            EXPECT_EQ(manual[i].second, expectedManual[i].second);
        }
    }
    // As a set the pair may come in either order, yet one id listed twice still fails: {11, 11}
    // shrinks to {11}.
    EXPECT_EQ((std::set<int>{manual[3].second, manual[4].second}), (std::set<int>{11, 15}));

    EXPECT_EQ(entries(sensorList(dm, data::kAutomaticSensorKind)),
              (std::vector<std::pair<QString, int>>{{QStringLiteral("Секция 2: ОТ-1а"), 20}}));
    // Both lists went through the same dm, and the second must not have raised the count of
    // connections.
    EXPECT_EQ(dm.connectCount(), 1);
}

TEST(SensorCatalogue, AKindWithoutSensorsGivesAnEmptyList)
{
    testdb::Scratch db;
    data::TDM dm(db.viewerSettings());
    EXPECT_TRUE(sensorList(dm, data::kManualSensorKind).isEmpty()); // no rows at all
    // The rows are added after dm has already returned an empty list, so the calls below must read
    // the tables again instead of repeating that answer.
    db.exec("INSERT INTO elements VALUES (1, 'E');"
            "INSERT INTO sensors VALUES (1, 'A', 1, 203, 0, 0), (2, 'M', 7, 31, 0, 0)");
    // Sensor 2 is of the manual kind but points at element 7, and only element 1 exists.
    EXPECT_TRUE(sensorList(dm, data::kManualSensorKind).isEmpty()); // only an unjoined manual sensor
    EXPECT_EQ(sensorList(dm, data::kAutomaticSensorKind).size(), 1);
}

TEST(SensorCatalogue, NamesAndIdsComeBackExactly)
{
    struct NameCase {
        int id;
        QString element;
        QString sensor;
    };
    // Each case stresses another part of the way from server to entry: characters outside the
    // basic plane, which take two QChars each, quotes and backslashes, the largest int as an id,
    // long names, and blanks or tabs that must not be trimmed.
    const NameCase cases[] = {
        {1, QStringLiteral("Плотина"), QStringLiteral("Отвес №1")},
        {2, QStringLiteral("Emoji 😀🏗"), QStringLiteral("𝔘𝔫𝔦𝔠𝔬𝔡𝔢")},
        {3, QStringLiteral("Quotes \"double\" 'single' `back`"), QStringLiteral("Back\\slash; semi: colon")},
        {2147483647, QStringLiteral("Largest id"), QStringLiteral("max")},
        {4, QString(255, QChar(0x0416)), QString(255, QChar(0x0431))}, // 255 two-byte letters, 510 bytes
        {5, QStringLiteral("😀").repeated(255), QStringLiteral("ё").repeated(255)}, // 1020 bytes
        {6, QStringLiteral("  blanks  "), QStringLiteral("tab\there")},
    };
    testdb::Scratch db;
    std::string sql;
    for (const NameCase &c : cases) {
        // Backslashes have to be doubled before the quotes are escaped. The other way round, it's
        // would become it\'s and then it\\'s, where the quote ends the string too early.
        auto quoted = [](const QString &s) {
            QString q = s;
            q.replace(QStringLiteral("\\"), QStringLiteral("\\\\")).replace(QStringLiteral("'"), QStringLiteral("\\'"));
            return "'" + q.toStdString() + "'";
        };
        // The element and its sensor share the case's id, so the join pairs exactly the two names
        // of one case.
        sql += "INSERT INTO elements VALUES (" + std::to_string(c.id) + ", " + quoted(c.element) + ");";
        sql += "INSERT INTO sensors VALUES (" + std::to_string(c.id) + ", " + quoted(c.sensor) + ", " +
               std::to_string(c.id) + ", 203, 0, 0);";
    }
    db.exec(sql);
    data::TDM dm(db.viewerSettings());
    const QVector<SensorEntry> list = sensorList(dm, data::kAutomaticSensorKind);
    ASSERT_EQ(list.size(), static_cast<qsizetype>(std::size(cases)));
    for (const NameCase &c : cases) {
        SCOPED_TRACE(c.id);
        // The list is sorted by name on the server, not in the order of the cases, so each entry
        // is found by its id.
        const auto it = std::find_if(list.begin(), list.end(), [&](const SensorEntry &e) { return e.id == c.id; });
        // Ends the test when the id is absent, before the end iterator would be dereferenced
        // below.
        ASSERT_NE(it, list.end());
        EXPECT_EQ(it->text, c.element + QStringLiteral(": ") + c.sensor);
    }
}

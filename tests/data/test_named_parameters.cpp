/*
 * Checks how :name parameters in a statement turn into ? placeholders and how values bound by name
 * reach the server. The parsing tests work on text alone and compare the rewritten SQL and the
 * ordered list of names. The binding tests run statements on a scratch database: setSql gives the
 * text, setParamInt the values, open sends it, and next must succeed before a column is read.
 * Bound values belong to the query object, so they outlive a change of its text.
 */
#include "DataTestSupport.h"

#include "Database.h"
#include "MeasurementQuery.h"
#include "TestDb.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using data::parseNamedParameters;

TEST(NamedParameters, TheMeasurementTailHoldsOnlySensId)
{
    for (bool automatic : {false, true}) {
        SCOPED_TRACE(automatic ? "automatic" : "manual");
        const QString tail = data::BuildMeasurementFilter(automatic, QDate(1980, 1, 1), QDate(2024, 3, 20));
        // The second select list puts quoted text ahead of the tail, so the parser must have left
        // those quotes again by the time it meets :sens_id.
        for (const QString &select :
             {QStringLiteral("SELECT * "),
              QStringLiteral("SELECT DATE_FORMAT(MIN(date), \"%d.%m.%Y\") as mindt, DATE_FORMAT(MAX(date), "
                             "\"%d.%m.%Y\") as maxdt, count(*) as cnt ")}) {
            const data::ParsedStatement p = parseNamedParameters(select + tail);
            // The whole vector is compared, so a second parameter, or the same one twice, would
            // fail here.
            EXPECT_EQ(p.params, std::vector<std::string>{"sens_id"});
            // Only the parameter changed: the quoted time keeps its colons.
            QString expected = select + tail;
            expected.replace(QStringLiteral(":sens_id"), QStringLiteral("?"));
            EXPECT_EQ(QString::fromStdString(p.sql), expected);
            // The last day, 20 March 2024, is included up to its final second.
            EXPECT_NE(p.sql.find("\"2024.03.20 23:59:59\""), std::string::npos);
        }
    }
}

TEST(NamedParameters, ColonsInsideQuotesAreText)
{
    // params holds one name for each ? in sql, from left to right and with repeats: ":a + :b + :a"
    // gives a, b, a.
    struct ParamCase {
        const char *statement;
        const char *sql;
        std::vector<std::string> params;
    };
    // The backslashes are doubled for C++: 'it\\'s :x' reaches the parser as 'it\'s :x', where the
    // escaped quote does not end the string and :x stays text. A quote that is never closed runs
    // to the end of the statement.
    const ParamCase cases[] = {
        {"SELECT :a", "SELECT ?", {"a"}},
        {"SELECT * FROM t WHERE s = :sens_id AND d <= \"2024.03.20 23:59:59\"",
         "SELECT * FROM t WHERE s = ? AND d <= \"2024.03.20 23:59:59\"", {"sens_id"}},
        {"SELECT ':a', \":b\", `:c`, :d", "SELECT ':a', \":b\", `:c`, ?", {"d"}},
        {"SELECT 'it\\'s :x', :y", "SELECT 'it\\'s :x', ?", {"y"}},
        {"SELECT \"say \\\":x\\\"\", :y", "SELECT \"say \\\":x\\\"\", ?", {"y"}},
        {"SELECT 'it''s :x', :y", "SELECT 'it''s :x', ?", {"y"}},
        {"SELECT 'a\\\\', :y, ':z'", "SELECT 'a\\\\', ?, ':z'", {"y"}}, // an escaped backslash ends the escape
        {"SELECT `we``ird:x`, :y", "SELECT `we``ird:x`, ?", {"y"}},
        {"SELECT `back\\`, :y", "SELECT `back\\`, ?", {"y"}}, // no escapes inside backquotes
        {"SELECT :a + :b + :a", "SELECT ? + ? + ?", {"a", "b", "a"}},
        {"SELECT :_x1,:Y2", "SELECT ?,?", {"_x1", "Y2"}},
        {"SELECT 'Отвес: :x', :сенсор", "SELECT 'Отвес: :x', :сенсор", {}}, // names are ASCII
        {"SELECT 1 : 2, ':'", "SELECT 1 : 2, ':'", {}},
        {"SELECT 'unterminated :x", "SELECT 'unterminated :x", {}},
        {"SELECT :", "SELECT :", {}},
        {"", "", {}},
    };
    for (const ParamCase &c : cases) {
        SCOPED_TRACE(c.statement);
        const data::ParsedStatement p = parseNamedParameters(QString::fromUtf8(c.statement));
        // Compared byte for byte, so the Cyrillic text must also survive the way from UTF-8 into
        // QString and back.
        EXPECT_EQ(p.sql, c.sql);
        EXPECT_EQ(p.params, c.params);
    }
}

TEST(NamedParameters, ValuesAreBoundByNameAndKeptForTheNextStatement)
{
    testdb::Scratch db;
    data::TDM dm(db.viewerSettings());
    data::Query q(dm);
    // b is bound before a although a comes first in the text. Binding by name gives 3 * 10 + 7 =
    // 37, while binding in order of the calls would give 7 * 10 + 3 = 73.
    q.setSql(QStringLiteral("SELECT :a * 10 + :b AS v, ':a' AS t, :a AS again"));
    q.setParamInt("b", 7);
    q.setParamInt("a", 3);
    q.open();
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.asInt(0), 37);
    EXPECT_EQ(q.asText(1), QStringLiteral(":a"));
    EXPECT_EQ(q.asInt(2), 3);
    EXPECT_FALSE(q.next());
    q.close();

    // A second statement naming the same parameter reuses the bound value.
    q.setSql(QStringLiteral("SELECT :b - 1"));
    q.open();
    ASSERT_TRUE(q.next());
    // b is still 7, so 7 - 1 = 6; the value left over for a, which this text does not name, must
    // not get in the way.
    EXPECT_EQ(q.asInt(0), 6);
    q.close();

    // Extreme integers pass unchanged.
    q.setSql(QStringLiteral("SELECT :lo, :hi"));
    q.setParamInt("lo", -2147483647 - 1);
    q.setParamInt("hi", 2147483647);
    q.open();
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.asInt(0), -2147483648LL);
    EXPECT_EQ(q.asInt(1), 2147483647LL);
}

TEST(NamedParameters, BindingSensIdIsEnoughToOpenATail)
{
    testdb::Scratch db;
    // The two rows differ in the sensor alone, so nothing but the bound sens_id can keep the
    // second one out.
    db.exec("INSERT INTO bobanchordata (sensor, `date`, x, y, mx, my) VALUES "
            "(5, '2020-05-05 10:00:00', 1.2, -0.4, 11, 12), (6, '2020-05-05 10:00:00', 1.2, -0.4, 11, 12)");
    data::TDM dm(db.viewerSettings());
    data::Query q(dm);
    q.setSql(QStringLiteral("SELECT * ") + data::BuildMeasurementFilter(false, QDate(2020, 5, 5), QDate(2020, 5, 5)));
    q.setParamInt("sens_id", 5);
    q.open();
    ASSERT_TRUE(q.next());
    // SELECT * leaves the column order to the table, so the column is looked up by name.
    EXPECT_EQ(q.asInt(q.fieldIndex("sensor")), 5);
    EXPECT_FALSE(q.next());
}

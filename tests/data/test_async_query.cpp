// The statement read without blocking: the same rows as the blocking query,
// the same limits and errors, and an event loop that keeps running meanwhile.
#include "DataTestSupport.h"
#include "LoopWatch.h"
#include "OwnServer.h"

#include "AsyncQuery.h"
#include "Database.h"
#include "TestDb.h"
#include "ThrottleProxy.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <mysql.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace datatest;
using data::AsyncQuery;
using data::Query;
using data::TDM;
using testdb::LoopWatch;
using testdb::OwnServer;

namespace {


struct Outcome {
    std::vector<std::string> rows; // the row's columns as text, joined by '|'
    QString error;
    bool ended = false;
    double seconds = 0;
};

// Every column of the row the query stands on, as text.
std::string rowText(const Query &q, int columns)
{
    std::string out;
    for (int c = 0; c < columns; ++c) {
        if (c)
            out += '|';
        out += q.isNull(c) ? "NULL" : q.asText(c).toStdString();
    }
    return out;
}

// Runs `sql` without blocking and lets the event loop run until it ends (or
// `limitMs` passed); `during` runs once after `afterMs`.
Outcome runAsync(TDM &dm, const QString &sql, int columns, int limitMs = 60000,
                 const std::function<void(AsyncQuery &)> &during = {}, int afterMs = 0)
{
    Outcome o;
    AsyncQuery query(dm);
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    query.query().setSql(sql);
    query.start({}, [&](const Query &q) { o.rows.push_back(rowText(q, columns)); },
                [&](const QString &error) {
                    o.error = error;
                    o.ended = true;
                    loop.quit();
                });
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    if (during)
        QTimer::singleShot(afterMs, &loop, [&] {
            during(query);
            if (!query.isRunning())
                loop.quit();
        });
    if (!o.ended)
        loop.exec();
    o.seconds = clock.elapsed() / 1000.0;
    return o;
}

std::vector<std::string> runBlocking(TDM &dm, const QString &sql, int columns)
{
    std::vector<std::string> rows;
    Query q(dm);
    q.setSql(sql);
    q.open();
    while (q.next())
        rows.push_back(rowText(q, columns));
    return rows;
}

TEST(AsyncQuery, ReadsTheSameRowsAsTheBlockingQuery)
{
    testdb::Scratch db;
    db.exec("INSERT INTO bobanchordata (sensor, `date`, x, y, mx, my) VALUES "
            "(7, '2021-03-01 10:00:00', 1.2, -0.7, NULL, 50.3), (7, '2021-03-02 00:00:00', 0.1234567, NULL, 1, 2), "
            "(7, '2021-03-03 00:00:00', 3, 4, 5, 6), (8, '2021-03-03 00:00:00', 1, 1, 1, 1)");
    TDM dm(db.viewerSettings());
    struct Case {
        const char *name;
        QString sql;
        int columns;
    } cases[] = {
        {"readings with NULLs",
         QStringLiteral("SELECT sensor, `date`, x, y, mx, my FROM bobanchordata WHERE sensor = 7 ORDER BY `date`"), 6},
        // many socket reads and many slices; texts longer than the first buffer
        {"twenty thousand rows of growing texts",
         QStringLiteral("SELECT seq, seq * 0.5, REPEAT('ж', seq % 400) FROM seq_1_to_20000"), 3},
        {"no rows", QStringLiteral("SELECT seq FROM seq_1_to_10 WHERE seq > 10"), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> expected = runBlocking(dm, c.sql, c.columns);
        const long long before = dm.statementCount();
        LoopWatch watch;
        const Outcome o = runAsync(dm, c.sql, c.columns);
        EXPECT_TRUE(o.ended);
        EXPECT_EQ(o.error, QString());
        EXPECT_EQ(o.rows, expected);
        EXPECT_EQ(dm.statementCount() - before, 1);
        EXPECT_LT(watch.longestMs(), 50) << "wall clock: " << watch.longestWallMs() << " ms";
    }
    EXPECT_EQ(dm.connectCount(), 1);
}

TEST(AsyncQuery, RefusedStatementGivesTheBlockingQuerysError)
{
    testdb::Scratch db;
    TDM dm(db.viewerSettings());
    const QString sql = QStringLiteral("SELECT nothing FROM no_such_table");
    std::string blocking;
    try {
        runBlocking(dm, sql, 1);
    } catch (const data::DatabaseError &e) {
        blocking = e.what();
    }
    ASSERT_FALSE(blocking.empty());
    const Outcome o = runAsync(dm, sql, 1);
    EXPECT_TRUE(o.ended);
    EXPECT_EQ(o.error.toStdString(), blocking);
    // the connection goes on
    EXPECT_EQ(runAsync(dm, QStringLiteral("SELECT 1"), 1).rows, std::vector<std::string>{"1"});
}

TEST(AsyncQuery, AStatementSetWhileTheConnectionIsCheckedIsTheOneSent)
{
    testdb::Scratch db;
    // The server's answers pass through a proxy, so that the check can be held up.
    testdb::ThrottleProxy proxy(testdb::env().host, testdb::env().port);
    TDM dm(proxy.through(db.viewerSettings()));
    ASSERT_EQ(runAsync(dm, QStringLiteral("SELECT 1"), 1).rows.size(), 1u);
    const long long before = dm.statementCount();
    AsyncQuery query(dm);
    std::vector<std::string> first, second;
    bool ended = false;
    query.query().setSql(QStringLiteral("SELECT 'first'"));
    proxy.hold();
    query.start({}, [&](const Query &q) { first.push_back(rowText(q, 1)); }, [](const QString &) {});
    ASSERT_TRUE(query.statementUnsent()); // the check of the open connection waits for the server
    query.query().setSql(QStringLiteral("SELECT 'second'"));
    QEventLoop loop;
    query.start({}, [&](const Query &q) { second.push_back(rowText(q, 1)); },
                [&](const QString &) {
                    ended = true;
                    loop.quit();
                });
    proxy.free();
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    if (!ended)
        loop.exec();
    EXPECT_TRUE(ended);
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(second, std::vector<std::string>{"second"});
    EXPECT_EQ(dm.statementCount() - before, 1);
    EXPECT_EQ(dm.connectCount(), 1);
}

// A statement held back while the connection is checked or logged into: the
// check or login ends, nothing is sent and no handler runs, the connection is
// kept; the next start sends its statement over it.
TEST(AsyncQuery, AHeldStatementLetsTheCheckOrLoginEndAndSendsNothing)
{
    testdb::Scratch db;
    struct HoldCase {
        const char *name;
        bool connected; // an open connection is checked; else there is none and a login runs
    } cases[] = {{"while the connection is checked", true}, {"while logging in", false}};
    for (const HoldCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The server's answers pass through a proxy, so that the check or login can be held up.
        testdb::ThrottleProxy proxy(testdb::env().host, testdb::env().port);
        TDM dm(proxy.through(db.viewerSettings()));
        if (c.connected) {
            ASSERT_EQ(runAsync(dm, QStringLiteral("SELECT 1"), 1).rows.size(), 1u);
        }
        const long long statements = dm.statementCount();
        AsyncQuery query(dm);
        int handlersRun = 0;
        query.query().setSql(QStringLiteral("SELECT 'held'"));
        proxy.hold();
        query.start([&](const Query &) { ++handlersRun; }, [&](const Query &) { ++handlersRun; },
                    [&](const QString &) { ++handlersRun; });
        ASSERT_TRUE(query.statementUnsent());
        EXPECT_EQ(query.query().stage(), c.connected ? Query::Stage::Check : Query::Stage::Login);
        query.hold();
        EXPECT_TRUE(query.isRunning()); // the check or login goes on
        proxy.free();
        QElapsedTimer clock;
        clock.start();
        while (query.isRunning() && clock.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        EXPECT_FALSE(query.isRunning());
        EXPECT_EQ(handlersRun, 0);
        EXPECT_EQ(dm.statementCount(), statements);
        EXPECT_EQ(dm.connectCount(), 1);

        std::vector<std::string> rows;
        QEventLoop loop;
        query.query().setSql(QStringLiteral("SELECT 'sent'"));
        query.start({}, [&](const Query &q) { rows.push_back(rowText(q, 1)); }, [&](const QString &) { loop.quit(); });
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        if (query.isRunning())
            loop.exec();
        EXPECT_EQ(rows, std::vector<std::string>{"sent"});
        EXPECT_EQ(dm.statementCount(), statements + 1);
        EXPECT_EQ(dm.connectCount(), 1);
    }
}

TEST(AsyncQuery, AbandonStopsAtOnceAndTheNextStatementConnectsAnew)
{
    testdb::Scratch db;
    TDM dm(db.viewerSettings());
    long long rowsAtAbandon = 0;
    double abandonMs = 0;
    const Outcome o = runAsync(
        dm, QStringLiteral("SELECT seq, REPEAT('x', 200) FROM seq_1_to_5000000"), 2, 60000,
        [&](AsyncQuery &q) {
            rowsAtAbandon = q.rowsRead();
            QElapsedTimer t;
            t.start();
            q.abandon();
            abandonMs = t.nsecsElapsed() / 1e6;
        },
        300);
    EXPECT_FALSE(o.ended); // no handler runs after abandon()
    EXPECT_GT(rowsAtAbandon, 0);
    EXPECT_LT(rowsAtAbandon, 5000000);
    EXPECT_EQ(static_cast<long long>(o.rows.size()), rowsAtAbandon);
    EXPECT_LT(abandonMs, 100.0);
    EXPECT_LT(o.seconds, 5.0);
    const Outcome next = runAsync(dm, QStringLiteral("SELECT seq FROM seq_1_to_1000"), 1);
    EXPECT_EQ(next.error, QString());
    EXPECT_EQ(next.rows.size(), 1000u);
    EXPECT_EQ(dm.connectCount(), 2);
}

TEST(AsyncQuery, ASilentServerEndsTheStatementAfterTheSilenceLimitWhileTheLoopRuns)
{
    constexpr unsigned kLimit = 2;
    OwnServer server;
    TDM dm(server.viewerSettings(), kLimit);
    ASSERT_EQ(runAsync(dm, QStringLiteral("SELECT 1"), 1).error, QString());
    LoopWatch watch;
    const Outcome stalled =
        runAsync(dm, QStringLiteral("SELECT seq, REPEAT('x', 200) FROM seq_1_to_5000000"), 2, (kLimit + 10) * 1000,
                 [&](AsyncQuery &) {
                     server.pause();
                     watch.reset();
                 },
                 600);
    const double held = watch.longestMs(), heldWall = watch.longestWallMs();
    server.resume();
    ASSERT_TRUE(stalled.ended) << "the statement still waits on the paused server";
    EXPECT_TRUE(stalled.error.startsWith(QStringLiteral("Сервер базы данных не ответил за 2 с. "))) << stalled.error.toStdString();
    EXPECT_TRUE(stalled.error.contains(QStringLiteral("Lost connection"))) << stalled.error.toStdString();
    EXPECT_GT(stalled.rows.size(), 0u);
    EXPECT_LT(stalled.rows.size(), 5000000u);
    EXPECT_GE(stalled.seconds, 0.6 + kLimit - 0.5);
    EXPECT_LT(held, 50) << "wall clock: " << heldWall << " ms";

    const Outcome after = runAsync(dm, QStringLiteral("SELECT seq FROM seq_1_to_1000"), 1);
    EXPECT_EQ(after.error, QString());
    EXPECT_EQ(after.rows.size(), 1000u);
    EXPECT_EQ(dm.connectCount(), 2);

    // Paused between two statements: the check of the connection meets the same limit.
    server.pause();
    const Outcome between = runAsync(dm, QStringLiteral("SELECT 1"), 1, (kLimit + 10) * 1000);
    server.resume();
    ASSERT_TRUE(between.ended);
    EXPECT_TRUE(between.error.startsWith(
        QStringLiteral("Сервер базы данных не ответил за 2 с. Потеряно соединение с сервером базы данных: ")))
        << between.error.toStdString();
    EXPECT_EQ(runAsync(dm, QStringLiteral("SELECT 1"), 1).error, QString());
    EXPECT_EQ(dm.connectCount(), 3);
}

TEST(AsyncQuery, ALoginThatHangsEndsAtTheConnectLimitWhileTheLoopRuns)
{
    SilentListener listener;
    const data::ConnectionSettings s = silentServerSettings(listener);
    TDM dm(s);
    LoopWatch watch;
    const Outcome o = runAsync(dm, QStringLiteral("SELECT 1"), 1, (TDM::kConnectTimeoutSeconds + 20) * 1000);
    ASSERT_TRUE(o.ended);
    EXPECT_TRUE(o.error.startsWith(QStringLiteral("Не удалось подключиться к серверу базы данных: сервер не ответил за 10 с. ")))
        << o.error.toStdString();
    EXPECT_FALSE(o.error.contains(QString::fromStdString(s.password)));
    EXPECT_GE(o.seconds, TDM::kConnectTimeoutSeconds - 1.0);
    EXPECT_LT(o.seconds, TDM::kConnectTimeoutSeconds + 10.0);
    EXPECT_TRUE(listener.wasContacted());
    EXPECT_EQ(dm.connectCount(), 0);
    EXPECT_LT(watch.longestMs(), 50) << "wall clock: " << watch.longestWallMs() << " ms";
}

// Steps a query by hand as AsyncQuery does, waiting on its socket, and notes
// after every step where the statement stands.
struct Observed {
    std::vector<Query::Stage> stages;
    std::vector<bool> unsent; // statementUnsent() at each of them
};
Observed stepThrough(Query &q)
{
    Observed o;
    auto note = [&] {
        o.stages.push_back(q.stage());
        o.unsent.push_back(q.statementUnsent());
    };
    int status = q.openStart();
    note();
    for (int steps = 0; steps < 100000; ++steps) {
        if (status) {
            const int limit = (status & MYSQL_WAIT_TIMEOUT) ? static_cast<int>(q.waitTimeoutMs()) : -1;
            const int ready = q.waitReady(status, limit);
            status = q.resume(ready ? ready : MYSQL_WAIT_TIMEOUT);
        } else if (q.stage() == Query::Stage::End) {
            break;
        } else {
            status = q.nextStart();
        }
        note();
    }
    return o;
}

TEST(AsyncQuery, TheStagesRunInOrderAndOnlyTheCheckAndTheLoginLeaveTheStatementUnsent)
{
    testdb::Scratch db;
    TDM dm(db.viewerSettings());
    using S = Query::Stage;
    struct StageCase {
        const char *name;
        S first; // a login without a connection, else the check of the open one
        S never;
    } cases[] = {{"no connection yet", S::Login, S::Check}, {"an open connection", S::Check, S::Login}};
    for (const StageCase &c : cases) {
        SCOPED_TRACE(c.name);
        Query q(dm);
        q.setSql(QStringLiteral("SELECT seq FROM seq_1_to_3"));
        const Observed o = stepThrough(q);
        ASSERT_FALSE(o.stages.empty());
        // A stage the server answers at once ends inside openStart(): the
        // first seen is that one or a later one, never one before it.
        EXPECT_GE(o.stages.front(), c.first);
        EXPECT_LE(o.stages.front(), S::Opened);
        EXPECT_EQ(dm.connectCount(), 1); // the first case logged in, the second did not
        // Up to the result: each stage at most once, in the order of the sequence.
        const auto opened = std::find(o.stages.begin(), o.stages.end(), S::Opened);
        ASSERT_NE(opened, o.stages.end());
        EXPECT_TRUE(std::is_sorted(o.stages.begin(), opened + 1));
        EXPECT_EQ(std::find(o.stages.begin(), opened, c.never), opened);
        // After it: the rows, each fetched (perhaps waited for) and stood on, then the end.
        std::vector<S> stops;
        for (auto it = opened; it != o.stages.end(); ++it)
            if (*it != S::Fetch)
                stops.push_back(*it);
        EXPECT_EQ(stops, (std::vector<S>{S::Opened, S::Row, S::Row, S::Row, S::End}));
        for (size_t i = 0; i < o.stages.size(); ++i)
            EXPECT_EQ(o.unsent[i], o.stages[i] == S::Check || o.stages[i] == S::Login) << i;
        q.close();
        EXPECT_EQ(q.stage(), S::Idle);
        EXPECT_FALSE(q.statementUnsent());
    }
    EXPECT_EQ(dm.connectCount(), 1);
    EXPECT_EQ(dm.statementCount(), 2);
}

TEST(AsyncQuery, AStatementIsUnsentOnlyUntilItIsPrepared)
{
    testdb::Scratch db;
    TDM dm(db.viewerSettings());
    AsyncQuery query(dm);
    std::vector<bool> unsentAt; // on opening, on the row, at the end
    QEventLoop loop;
    query.query().setSql(QStringLiteral("SELECT 1"));
    query.start([&](const Query &) { unsentAt.push_back(query.statementUnsent()); },
                [&](const Query &) { unsentAt.push_back(query.statementUnsent()); },
                [&](const QString &) {
                    unsentAt.push_back(query.statementUnsent());
                    loop.quit();
                });
    // Unsent while the login is under way (unless the server answered each of
    // its steps at once and the statement already went).
    EXPECT_EQ(query.statementUnsent(), query.query().stage() == Query::Stage::Login);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    if (unsentAt.size() < 3)
        loop.exec();
    EXPECT_EQ(unsentAt, (std::vector<bool>{false, false, false}));
    EXPECT_FALSE(query.isRunning());
}

} // namespace

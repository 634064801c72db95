/*
 * Checks how a TDM connects to a MySQL-compatible server, shares its connection between queries
 * and reports failures. Building a TDM only takes in its settings; the first statement run through
 * a Query logs in, and later statements reuse that session until it is lost. The tests follow this
 * through three observers: the text of the exception, the module's own counters and connection
 * state, and the session id the server gives. Helpers stand in for difficult servers: a listener
 * that never answers, a proxy whose traffic can be held, and a scratch database with a read-only
 * account. The failure tests ask twice where a first failure could change the second answer.
 */
#include "ChildProcess.h"
#include "DataTestSupport.h"

#include "ConnectChecks.h"
#include "Database.h"
#include "TestDb.h"
#include "ThrottleProxy.h"

#include <QTemporaryDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <errmsg.h>
#include <chrono>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace datatest;
using data::DatabaseError;
using data::Query;
using data::TDM;

namespace {

// Runs one statement and returns its message when it fails (empty when it works).
std::string failureOf(TDM &dm, const QString &sql = QStringLiteral("SELECT 1"))
{
    try {
        Query q(dm);
        q.setSql(sql);
        q.open();
        // Reading to the end brings out an error raised while fetching rows as well as one raised
        // by open().
        while (q.next()) {
        }
        return std::string();
    } catch (const DatabaseError &e) {
        // Only a DatabaseError becomes text; an exception of an unrelated type leaves the helper
        // and fails the calling test.
        return e.what();
    }
}

// The server gives each session its own id, so an equal id proves the same login and a different
// one a new login. The call runs a statement itself and may therefore be what opens the
// connection. It returns -1 when no row came back.
long long connectionId(TDM &dm)
{
    const auto ids = column(dm, QStringLiteral("SELECT CONNECTION_ID()"));
    return ids.empty() ? -1 : ids.front();
}

} // namespace

TEST(DataModule, EmptyDatabaseNameFailsBeforeContactingAnyServer)
{
    SilentListener listener; // would hang the login for the whole timeout if anyone called it
    // The database name is the one setting left out, so the failure cannot be blamed on another
    // gap.
    data::ConnectionSettings s;
    s.server = "127.0.0.1";
    s.port = listener.port();
    s.user = "viewer";
    s.password = "secret";
    TDM dm(s);
    EXPECT_FALSE(dm.isConnected());
    // The second round shows that a first failure leaves no state behind that would alter the
    // message or let a connection through.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(failureOf(dm), "Database connect string (DatabaseName) not filled in!");
        EXPECT_LT(secondsSince(start), 5.0); // far below the login timeout: nobody was asked
    }
    EXPECT_FALSE(listener.wasContacted());
    EXPECT_EQ(dm.connectCount(), 0);
    EXPECT_EQ(dm.statementCount(), 0);
    EXPECT_FALSE(dm.isConnected());
}

TEST(DataModule, MissingSettingsFileFailsWithTheMissingDatabaseName)
{
    QTemporaryDir dir;
    // The directory exists, but no file was written into it. The constructor accepts that and
    // falls back to defaults such as port 3306; the error waits for the first statement.
    TDM dm(dir.filePath(QStringLiteral("dbconn.ini")));
    EXPECT_EQ(dm.settings().port, 3306);
    EXPECT_EQ(failureOf(dm), "Database connect string (DatabaseName) not filled in!");
    EXPECT_EQ(dm.connectCount(), 0);
}

// A settings file its user may not read (the owner and group may, as with
// "chmod 640 root:talmira" for someone outside the group): the first
// statement names the file and the system's reason, not a missing database
// name, and no server is asked.
TEST(DataModule, UnreadableSettingsFileIsNamedWithTheSystemsReason)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "reading as the user nobody needs root";
    QTemporaryDir dir;
    // QTemporaryDir makes its directory accessible to the owner alone. Mode 0755 lets another user
    // pass through it, so the refusal comes from the file's own mode and not from the directory's.
    ASSERT_TRUE(dir.isValid());
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    SilentListener listener;
    const QString path = dir.filePath(QStringLiteral("dbconn.ini"));
    {
        // The inner block closes the file, which writes out its buffered text before the mode is
        // changed and anyone reads it.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("[connect]\ndatabase=dam\nserver=127.0.0.1\nport=%1\n").arg(listener.port()).toUtf8());
    }
    ::chmod(QFile::encodeName(path).constData(), 0640);
    const QString failure = testsupport::runAsNobody([&] {
        TDM dm(path);
        // Both attempts travel back in one string, joined by a bar, so a single comparison covers
        // the first failure and its repetition.
        return QString::fromStdString(failureOf(dm) + "|" + failureOf(dm));
    });
    // The system's reason is built with qt_error_string for EACCES, so the expectation follows the
    // wording of the machine the test runs on.
    const QString expected = QStringLiteral("Не удалось прочитать файл настроек «%1»: %2").arg(path, qt_error_string(EACCES));
    EXPECT_EQ(failure, expected + "|" + expected);
    EXPECT_FALSE(listener.wasContacted());

    // Root may read it: the settings are taken from it.
    TDM dm(path);
    EXPECT_EQ(dm.settings().database, "dam");
    EXPECT_EQ(dm.settings().readError, "");
}

TEST(DataModule, RefusedConnectionsReportTheServersReasonButNeverThePassword)
{
    testdb::Scratch db;
    struct RefusalCase {
        const char *name;
        std::function<void(data::ConnectionSettings &)> change;
        std::string inMessage;
        double boundSeconds; // the refusal comes well before the login timeout
    };
    // A distinctive password with letters outside ASCII: if it turned up in a message, that could
    // not be a coincidence.
    const std::string wrongPassword = "Wr0ng-Пароль-7f3";
    // Each case starts from working viewer settings and spoils them through its function, so the
    // refusal has one known cause.
    const RefusalCase cases[] = {
        {"wrong password", [&](data::ConnectionSettings &s) { s.password = wrongPassword; }, "Access denied", 5},
        {"unknown user", [](data::ConnectionSettings &s) { s.user = "nobody_here"; }, "Access denied", 5},
        {"database the server does not have",
         [](data::ConnectionSettings &s) { s.database = "no_such_database_42"; }, "no_such_database_42", 5},
        {"unknown database for an account that may see all",
         [](data::ConnectionSettings &s) {
             // MySQL tells an account without rights on a database that access is denied, whether
             // or not the database exists. Only an account that may see everything gets the
             // "Unknown database" answer, so the case before this one looks just for the name.
             s.user = testdb::env().adminUser;
             s.password = testdb::env().adminPassword;
             s.database = "no_such_database_43";
         },
         "Unknown database", 5},
        {"closed port", [](data::ConnectionSettings &s) { s.port = closedPort(); }, "127.0.0.1", 5},
    };
    for (const RefusalCase &c : cases) {
        SCOPED_TRACE(c.name);
        data::ConnectionSettings s = db.viewerSettings();
        c.change(s);
        TDM dm(s);
        for (int attempt = 0; attempt < 2; ++attempt) { // every query tries to connect again
            const auto start = std::chrono::steady_clock::now();
            const std::string msg = failureOf(dm);
            EXPECT_LT(secondsSince(start), c.boundSeconds);
            EXPECT_NE(msg.find(c.inMessage), std::string::npos) << msg;
            // The password searched for is the one in the changed settings, so the admin's is
            // covered as well as the viewer's.
            EXPECT_EQ(msg.find(s.password), std::string::npos) << msg;
        }
        // Two refused attempts leave the count at 0: it counts logins that succeeded, not tries.
        EXPECT_EQ(dm.connectCount(), 0);
        EXPECT_FALSE(dm.isConnected());
    }
}

// A login the server let run out of time says so in plain words before the
// client library's text; every other failure keeps the library's text alone.
TEST(DataModule, ALoginThatRanOutOfTimeIsNamedSoBeforeTheLibrarysText)
{
    const std::string lost = "Lost connection to server at 'handshake: reading initial communication packet', "
                             "system error: ";
    const std::string silent = "сервер не ответил за 10 с. ";
    // The decision needs both the client error code and the system error number in the text.
    // CR_SERVER_LOST ending in 110 gets the plain words in front, while the same code ending in
    // 104 stays as it is, and so does code 1049 although its text ends in "(110)".
    const struct {
        const char *name;
        unsigned code;
        std::string text;
        bool ranOutOfTime;
    } cases[] = {
        {"no greeting within the limit", CR_SERVER_LOST, lost + "110", true},
        {"no greeting, the wait given up by the window's loop", CR_SERVER_LOST, lost + "11", true},
        {"no greeting, Windows", CR_SERVER_LOST, lost + "10060", true},
        {"no greeting, Windows, the wait given up", CR_SERVER_LOST, lost + "10035", true},
        {"no connection within the limit", CR_CONN_HOST_ERROR, "Can't connect to server on '10.1.2.3' (110)", true},
        {"the connection reset", CR_SERVER_LOST, lost + "104", false},
        {"the connection closed at once", CR_SERVER_LOST, lost + "0", false},
        {"lost, no system error", CR_SERVER_LOST, "Lost connection to server during query", false},
        {"refused", CR_CONN_HOST_ERROR, "Can't connect to server on '127.0.0.1' (111)", false},
        {"unknown host", CR_UNKNOWN_HOST, "Unknown server host 'dam.invalid' (-2)", false},
        {"wrong password", 1045, "Access denied for user 'viewer'@'10.0.0.5' (using password: YES)", false},
        {"a number at the end of another error", 1049, "Unknown database 'dam110'", false},
        {"a timeout's number with another error", 1049, "Unknown database 'dam' (110)", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The function works on a code and a text alone, so the Windows numbers can be checked on
        // any platform.
        EXPECT_EQ(data::loginFailure(c.code, c.text), c.ranOutOfTime ? silent + c.text : c.text);
    }
}

TEST(DataModule, AServerThatNeverAnswersIsGivenUpAfterTheLoginTimeout)
{
    SilentListener listener;
    const data::ConnectionSettings s = silentServerSettings(listener);
    TDM dm(s);
    const auto start = std::chrono::steady_clock::now();
    const std::string msg = failureOf(dm);
    const double waited = secondsSince(start);
    // The reason in plain words first, the client library's text after it.
    EXPECT_EQ(msg.rfind("Не удалось подключиться к серверу базы данных: сервер не ответил за 10 с. ", 0), 0u) << msg;
    EXPECT_EQ(msg.find(s.password), std::string::npos) << msg;
    // The message names a limit of 10 s. The bound of 30 s leaves room for a slow machine and
    // still tells a limited wait from an endless one.
    EXPECT_LT(waited, 30.0) << msg;
    EXPECT_TRUE(listener.wasContacted());
    EXPECT_EQ(dm.connectCount(), 0);
}

// A statement run to its end on a worker's connection ends at once when
// another thread sets the connection's interruption flag, whether it waits
// for the login or for the statement's answer; the flag cleared, the next
// statement logs in afresh.
TEST(DataModule, AnInterruptionEndsAWaitOnTheServerFromAnotherThread)
{
    testdb::Scratch db;
    testdb::ThrottleProxy proxy(testdb::env().host, testdb::env().port);
    TDM dm(proxy.through(db.viewerSettings()));
    std::atomic<bool> stop{false};
    dm.setInterruption(&stop);
    // The first round starts without a login, so the held proxy stalls the login itself. The
    // second logs in beforehand, so what stalls is the answer on an open connection.
    for (const bool connected : {false, true}) {
        SCOPED_TRACE(connected ? "the statement's answer" : "the login");
        // The flag is still set from the round before; left so, it would interrupt the login that
        // prepares the second round.
        stop = false;
        if (connected) {
            Query q(dm);
            q.setSql(QStringLiteral("SELECT 1"));
            q.open(); // logged in
        }
        // Holding starts only after the preparing login, which would otherwise hang here too.
        proxy.hold();
        std::thread interrupter([&stop] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            stop = true;
        });
        const auto start = std::chrono::steady_clock::now();
        Query q(dm);
        q.setSql(QStringLiteral("SELECT SLEEP(0)"));
        EXPECT_THROW(q.open(), data::StatementInterrupted);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        // The thread must be joined before its object goes out of scope, since destroying a
        // joinable std::thread terminates the program.
        interrupter.join();
        // The flag is set after about 300 ms. At least 250 ms shows that the statement was really
        // waiting; under 1000 ms shows that the flag ended the wait and not some longer timeout.
        EXPECT_GE(ms, 250);
        EXPECT_LT(ms, 1000);
        EXPECT_FALSE(dm.isConnected());
        proxy.free();
    }
    stop = false;
    // Taken after both rounds, so the check below counts just the one login that the last
    // statement needs.
    const int logins = dm.connectCount();
    Query q(dm);
    q.setSql(QStringLiteral("SELECT 1"));
    q.open();
    EXPECT_TRUE(q.next());
    EXPECT_EQ(dm.connectCount(), logins + 1);
}

TEST(DataModule, ReadsItsSettingsFromTheFile)
{
    testdb::Scratch db;
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("dbconn.ini")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::fromStdString(db.iniText()));
    // Closing writes the buffered text to disk; the module built next reads the file by name.
    f.close();
    TDM dm(f.fileName());
    EXPECT_FALSE(dm.isConnected()); // configured, not connected
    EXPECT_EQ(dm.settings().database, db.name());
    EXPECT_EQ(failureOf(dm), "");
    EXPECT_EQ(dm.connectCount(), 1);
}

TEST(DataModule, QueriesShareOneConnection)
{
    testdb::Scratch db;
    TDM dm(db.viewerSettings());
    // Building a module also makes it the one that the global data::DM points to.
    EXPECT_EQ(data::DM, &dm);
    EXPECT_EQ(dm.connectCount(), 0);
    // This is the statement that logs in; the count was still 0 just before it.
    const long long first = connectionId(dm);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(failureOf(dm, QStringLiteral("SELECT COUNT(*) FROM sensors")), "");
        EXPECT_EQ(connectionId(dm), first);
    }
    {
        // One query object running its statements one after another.
        Query q(dm);
        for (const char *sql : {"SELECT 1", "SELECT 2", "SELECT 3"}) {
            q.setSql(QString::fromLatin1(sql));
            q.open();
            ASSERT_TRUE(q.next());
            q.close();
        }
    }
    EXPECT_EQ(dm.connectCount(), 1);
    EXPECT_TRUE(dm.isConnected());
}

TEST(DataModule, ReconnectsAfterTheServerEndedTheSession)
{
    testdb::Scratch db;
    TDM dm(db.viewerSettings());
    // A second module with its own connection watches the server's session list, so looking does
    // not disturb or revive the session under test.
    TDM admin(adminSettings(db));
    const long long before = connectionId(dm);
    ASSERT_GT(before, 0);
    ASSERT_EQ(dm.connectCount(), 1);

    // The viewer's one session on this database, as the server lists it.
    const QString sessions = QStringLiteral("SELECT id FROM information_schema.processlist WHERE user = '%1' AND db = '%2'")
                                 .arg(QString::fromStdString(testdb::env().viewerUser), QString::fromStdString(db.name()));
    ASSERT_EQ(column(admin, sessions), std::vector<long long>{before});
    testdb::adminExec("KILL " + std::to_string(before));
    // KILL can return before the session has left the list. The loop asks up to 200 times, 50 ms
    // apart, so for about 10 s, and goes on as soon as the session is gone.
    for (int i = 0; i < 200 && !column(admin, sessions).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(column(admin, sessions).empty());

    // The module has not been told that its session is dead. The first statement must notice, log
    // in again and succeed without an error reaching the caller.
    Query q(dm);
    q.setSql(QStringLiteral("SELECT COUNT(*) FROM sensors"));
    EXPECT_NO_THROW(q.open());
    EXPECT_TRUE(q.next());
    q.close();
    const long long after = connectionId(dm);
    EXPECT_NE(after, before);
    EXPECT_EQ(dm.connectCount(), 2);
    EXPECT_EQ(column(admin, sessions), std::vector<long long>{after});

    // The connection made again serves the following queries too.
    EXPECT_EQ(connectionId(dm), after);
    EXPECT_EQ(dm.connectCount(), 2);
}

TEST(DataModule, SpeaksUtf8WithTheServer)
{
    testdb::Scratch db;
    TDM dm(db.viewerSettings());
    Query q(dm);
    q.setSql(QStringLiteral("SELECT @@character_set_client, @@character_set_results, 'Отвес 😀' AS t"));
    q.open();
    ASSERT_TRUE(q.next());
    // The prefix accepts both utf8mb3 and utf8mb4. The emoji below tells them apart, since it
    // takes four bytes in UTF-8 and the three-byte set cannot hold it.
    EXPECT_TRUE(q.asText(0).startsWith(QStringLiteral("utf8"))) << q.asText(0).toStdString();
    EXPECT_TRUE(q.asText(1).startsWith(QStringLiteral("utf8"))) << q.asText(1).toStdString();
    EXPECT_EQ(q.asText(2), QStringLiteral("Отвес 😀"));
}

TEST(DataModule, RunsStatementsWithoutATransactionOfItsOwn)
{
    testdb::Scratch db;
    TDM dm(db.viewerSettings());
    Query q(dm);
    // With autocommit off, a first read would open a transaction, and under InnoDB's default
    // isolation later reads on this long-lived connection would keep seeing the old snapshot.
    q.setSql(QStringLiteral("SELECT @@autocommit, @@in_transaction"));
    q.open();
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.asInt(0), 1);
    EXPECT_EQ(q.asInt(1), 0);
}

TEST(DataModule, RefusedStatementsAndUnknownFieldsAreErrors)
{
    testdb::Scratch db;
    TDM dm(db.viewerSettings());
    struct StatementCase {
        const char *sql;
        const char *inMessage;
    };
    // Each message must name the cause: the missing table, the syntax, the denied right, or the
    // parameter that was given no value.
    const StatementCase cases[] = {
        {"SELECT * FROM no_such_table", "no_such_table"},
        {"SELEC 1", "syntax"},
        {"INSERT INTO sensors (id) VALUES (1)", "denied"}, // the viewer only reads
        {"SELECT :never_bound", "never_bound"},
    };
    for (const StatementCase &c : cases) {
        SCOPED_TRACE(c.sql);
        const std::string msg = failureOf(dm, QString::fromLatin1(c.sql));
        EXPECT_NE(msg.find(c.inMessage), std::string::npos) << msg;
    }
    // The connection survives failed statements.
    EXPECT_EQ(failureOf(dm), "");
    EXPECT_EQ(dm.connectCount(), 1);

    Query q(dm);
    q.setSql(QStringLiteral("SELECT 1 AS one"));
    q.open();
    // The column is called "one" and is found as "ONE": names are matched without regard to case,
    // and an unknown name throws instead of giving an index.
    EXPECT_EQ(q.fieldIndex("ONE"), 0);
    EXPECT_THROW(q.fieldIndex("two"), DatabaseError);
}

// How the connection guards the user: always TCP to the host and port of the
// settings, a limit on the server's silence, errors that carry the server's
// text, only hashed login methods, and TLS checked against a CA of the settings.
#include "DataTestSupport.h"
#include "OwnServer.h"

#include "ConnectChecks.h"
#include "Database.h"
#include "TestDb.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <mysql.h>
#include <string>
#include <sys/stat.h>
#include <thread>

using namespace datatest;
using testdb::OwnServer;
using data::DatabaseError;
using data::Query;
using data::TDM;

namespace {

struct Outcome {
    std::string error; // empty when every row was read
    long long rows = 0;
    double seconds = 0;
};

// Runs one statement, reading every row, and tells how it ended.
Outcome run(TDM &dm, const QString &sql)
{
    Outcome o;
    const auto start = std::chrono::steady_clock::now();
    try {
        Query q(dm);
        q.setSql(sql);
        q.open();
        while (q.next())
            ++o.rows;
    } catch (const DatabaseError &e) {
        o.error = e.what();
    }
    o.seconds = secondsSince(start);
    return o;
}

bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// The value of the session's status variable, read through the viewer's connection.
std::string sessionStatus(TDM &dm, const char *name)
{
    Query q(dm);
    q.setSql(QStringLiteral("SELECT VARIABLE_VALUE FROM information_schema.SESSION_STATUS WHERE VARIABLE_NAME = '%1'")
                 .arg(QLatin1String(name)));
    q.open();
    return q.next() ? q.asText(0).toStdString() : std::string();
}

// An admin connection of the test's own (plain client library), for locks.
class AdminSession {
public:
    explicit AdminSession(const std::string &database)
    {
        const testdb::Env &e = testdb::env();
        m_mysql = mysql_init(nullptr);
        if (!mysql_real_connect(m_mysql, e.host.c_str(), e.adminUser.c_str(), e.adminPassword.c_str(),
                                database.c_str(), static_cast<unsigned>(e.port), nullptr, 0))
            throw std::runtime_error(std::string("admin connect: ") + mysql_error(m_mysql));
    }
    ~AdminSession() { mysql_close(m_mysql); }
    AdminSession(const AdminSession &) = delete;
    AdminSession &operator=(const AdminSession &) = delete;
    void exec(const std::string &sql)
    {
        if (mysql_query(m_mysql, sql.c_str()))
            throw std::runtime_error("admin SQL failed: " + std::string(mysql_error(m_mysql)));
    }

private:
    MYSQL *m_mysql = nullptr;
};

// Runs a program and fails the test when it does not end well.
void runProgram(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    ASSERT_TRUE(p.waitForFinished(60000)) << program.toStdString();
    ASSERT_EQ(p.exitCode(), 0) << program.toStdString() << ": " << p.readAllStandardError().toStdString();
}

} // namespace

TEST(ConnectionGuards, LocalhostAndNoServerStillMeanTcpToTheGivenPort)
{
    testdb::Scratch db;
    // The library would take its local socket for these, and miss a server that listens on the port.
    for (const char *server : {"localhost", "", "127.0.0.1"}) {
        SCOPED_TRACE(std::string("server=") + server);
        data::ConnectionSettings s = db.viewerSettings();
        s.server = server;
        TDM dm(s);
        Query q(dm);
        q.setSql(QStringLiteral("SELECT host FROM information_schema.processlist WHERE id = CONNECTION_ID()"));
        ASSERT_NO_THROW(q.open());
        ASSERT_TRUE(q.next());
        // A TCP client is listed with its address and port, a socket client as "localhost".
        EXPECT_TRUE(q.asText(0).startsWith(QStringLiteral("127.0.0.1:"))) << q.asText(0).toStdString();
        EXPECT_EQ(dm.connectCount(), 1);
    }
}

TEST(ConnectionGuards, AStalledServerEndsTheStatementAfterTheSilenceLimit)
{
    constexpr unsigned kLimit = 2;
    const std::string expectedStart = "Сервер базы данных не ответил за 2 с. ";

    {
        SCOPED_TRACE("table locked by another client before any row is sent");
        testdb::Scratch db;
        db.exec("INSERT INTO bobanchordata (sensor, `date`, x) VALUES (1, '2020-01-01', 1.5)");
        TDM dm(db.viewerSettings(), kLimit);
        const QString sql = QStringLiteral("SELECT COUNT(*) FROM bobanchordata");
        ASSERT_EQ(run(dm, sql).error, "");
        AdminSession admin(db.name());
        admin.exec("LOCK TABLES bobanchordata WRITE");
        const Outcome stalled = run(dm, sql);
        EXPECT_EQ(stalled.error.rfind(expectedStart, 0), 0u) << stalled.error;
        EXPECT_TRUE(contains(stalled.error, "Lost connection")) << stalled.error; // the library's own text
        EXPECT_GE(stalled.seconds, kLimit - 0.5);
        EXPECT_LT(stalled.seconds, kLimit + 8.0);
        EXPECT_EQ(stalled.rows, 0);
        admin.exec("UNLOCK TABLES");
        // The next statement connects afresh and works.
        const Outcome after = run(dm, sql);
        EXPECT_EQ(after.error, "");
        EXPECT_EQ(after.rows, 1);
        EXPECT_EQ(dm.connectCount(), 2);
    }
    {
        SCOPED_TRACE("server process paused while rows stream");
        OwnServer server;
        TDM dm(server.viewerSettings(), kLimit);
        const QString sql = QStringLiteral("SELECT seq, REPEAT('x', 200) FROM seq_1_to_5000000");
        ASSERT_EQ(run(dm, QStringLiteral("SELECT 1")).error, "");
        auto reading = std::async(std::launch::async, [&] { return run(dm, sql); });
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        server.pause();
        const bool ended = reading.wait_for(std::chrono::seconds(kLimit + 10)) == std::future_status::ready;
        const double pausedFor = 0.6 + (ended ? 0.0 : kLimit + 10.0);
        server.resume();
        ASSERT_TRUE(ended) << "the statement still waits " << pausedFor << " s into the pause";
        const Outcome stalled = reading.get();
        EXPECT_EQ(stalled.error.rfind(expectedStart, 0), 0u) << stalled.error;
        EXPECT_TRUE(contains(stalled.error, "Lost connection")) << stalled.error;
        EXPECT_GT(stalled.rows, 0);          // rows came before the pause ...
        EXPECT_LT(stalled.rows, 5000000);    // ... and not all of them
        const Outcome after = run(dm, QStringLiteral("SELECT seq FROM seq_1_to_1000"));
        EXPECT_EQ(after.error, "");
        EXPECT_EQ(after.rows, 1000);
        EXPECT_EQ(dm.connectCount(), 2);

        SCOPED_TRACE("server process paused between two statements");
        server.pause();
        auto checking = std::async(std::launch::async, [&] { return run(dm, QStringLiteral("SELECT 1")); });
        const bool checked = checking.wait_for(std::chrono::seconds(kLimit + 10)) == std::future_status::ready;
        server.resume();
        ASSERT_TRUE(checked) << "the statement still waits on the paused server";
        const Outcome between = checking.get();
        EXPECT_EQ(between.error.rfind(expectedStart + "Потеряно соединение с сервером базы данных: ", 0), 0u)
            << between.error;
        EXPECT_EQ(run(dm, QStringLiteral("SELECT 1")).error, "");
        EXPECT_EQ(dm.connectCount(), 3);
    }
}

TEST(ConnectionGuards, RowsThatKeepComingAreNotCutByTheSilenceLimit)
{
    testdb::Scratch db;
    TDM dm(db.viewerSettings(), 1);
    // 150 rows of 4 kB, one every 20 ms: the server sends a few rows at a time
    // for about 3 s in all, never falling silent for a whole second.
    const Outcome o = run(dm, QStringLiteral("SELECT seq, SLEEP(0.02), REPEAT('x', 4000) FROM seq_1_to_150"));
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.rows, 150);
    EXPECT_GT(o.seconds, 2.0); // longer than the limit in total
    EXPECT_EQ(dm.connectCount(), 1);
}

TEST(ConnectionGuards, AnErrorRaisedWhileRowsStreamCarriesTheServersText)
{
    testdb::Scratch db;
    TDM dm(db.viewerSettings());
    // The subquery finds two rows from row 3000 on; the rows before it have been sent by then.
    const Outcome o = run(dm, QStringLiteral("SELECT s.seq, REPEAT('x', 100), "
                                             "(SELECT t.seq FROM seq_1_to_2 t WHERE s.seq >= 3000) "
                                             "FROM seq_1_to_5000 s"));
    EXPECT_GT(o.rows, 0);
    EXPECT_LT(o.rows, 3000);
    EXPECT_TRUE(contains(o.error, "Ошибка чтения результата запроса: ")) << o.error;
    EXPECT_TRUE(contains(o.error, "Subquery returns more than 1 row")) << o.error;
    EXPECT_FALSE(contains(o.error, "неизвестная ошибка")) << o.error;
    // The connection serves the next statement.
    EXPECT_EQ(run(dm, QStringLiteral("SELECT 1")).error, "");
}

TEST(ConnectionGuards, AServerAskingForTheClearTextPasswordIsRefused)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString record = dir.filePath(QStringLiteral("received.bin"));
    QProcess fake;
    fake.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral(PROJECT_SOURCE_DIR "/tests/fake_server/clear_text_login.py"), record});
    ASSERT_TRUE(fake.waitForStarted(30000));
    QByteArray first;
    while (!first.contains('\n') && fake.waitForReadyRead(30000))
        first += fake.readAll();
    const std::string line = first.trimmed().toStdString();
    ASSERT_EQ(line.rfind("port ", 0), 0u) << "the fake server did not start: " << line
                                           << fake.readAllStandardError().toStdString();

    data::ConnectionSettings s;
    s.database = "dam";
    s.server = "127.0.0.1";
    s.port = std::stoi(line.substr(5));
    s.user = "plumb_viewer";
    s.password = "Clear-Text-Pa55-Ш";
    TDM dm(s);
    const Outcome o = run(dm, QStringLiteral("SELECT 1"));
    // The fake server has finished with the client once it says so.
    QByteArray said;
    while (!said.contains("done") && fake.waitForReadyRead(30000))
        said += fake.readAll();
    fake.terminate();
    fake.waitForFinished(30000);
    ASSERT_TRUE(said.contains("done"));

    // Said in the user's language; the library's text, which names the
    // database where the login method belongs, is left out.
    EXPECT_EQ(o.error, "Не удалось подключиться к серверу базы данных: сервер запросил способ входа, при котором "
                       "пароль передаётся открытым текстом (или другой способ, кроме разрешённых: "
                       "mysql_native_password,caching_sha2_password,client_ed25519); вход отклонён, пароль открытым "
                       "текстом не передан.");
    EXPECT_FALSE(contains(o.error, "restricted_auth")) << o.error;
    EXPECT_FALSE(contains(o.error, "'" + s.database + "'")) << o.error;
    EXPECT_EQ(dm.connectCount(), 0);
    QFile f(record);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray received = f.readAll();
    EXPECT_TRUE(received.contains(QByteArray::fromStdString(s.user))); // the login did reach the fake server
    EXPECT_FALSE(received.contains(QByteArray::fromStdString(s.password)));
}

TEST(ConnectionGuards, SslCaAllowsOnlyAVerifiedTlsConnection)
{
    // A CA, a server certificate it signs for the name "localhost" only, and a second, unrelated CA.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto path = [&](const char *name) { return dir.filePath(QString::fromLatin1(name)); };
    const QStringList ecKey = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                               QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-noenc")};
    for (const char *ca : {"ca", "other-ca"}) {
        runProgram(QStringLiteral("openssl"),
                   QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ecKey +
                       QStringList{QStringLiteral("-keyout"), path(ca) + QStringLiteral(".key"), QStringLiteral("-out"),
                                   path(ca) + QStringLiteral(".pem"), QStringLiteral("-days"), QStringLiteral("2"),
                                   QStringLiteral("-subj"), QStringLiteral("/CN=Plumb-line test ") + QLatin1String(ca)});
        if (HasFatalFailure())
            return;
    }
    runProgram(QStringLiteral("openssl"),
               QStringList{QStringLiteral("req")} + ecKey +
                   QStringList{QStringLiteral("-keyout"), path("server.key"), QStringLiteral("-out"), path("server.csr"),
                               QStringLiteral("-subj"), QStringLiteral("/CN=localhost")});
    {
        QFile ext(path("server.ext"));
        ASSERT_TRUE(ext.open(QIODevice::WriteOnly));
        ext.write("subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\n");
    }
    runProgram(QStringLiteral("openssl"),
               {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), path("server.csr"),
                QStringLiteral("-CA"), path("ca.pem"), QStringLiteral("-CAkey"), path("ca.key"),
                QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), path("server.pem"), QStringLiteral("-days"),
                QStringLiteral("2"), QStringLiteral("-extfile"), path("server.ext")});
    if (HasFatalFailure())
        return;

    // CA files that are no certificate at all, of kinds the client library
    // would wait on, read without end, or report without naming the file.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("pipe.pem")).constData(), 0644), 0);
    {
        QFile huge(path("huge.pem"));
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
        ASSERT_TRUE(huge.resize(5LL * 1024 * 1024));
        QFile text(path("text.pem"));
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        for (int i = 0; i < 30000; ++i)
            text.write("not a certificate, only a long file of text lines --------------------------------\n");
        // BEGIN lines up to the size limit and no END line; an END line before the only BEGIN line.
        QFile begins(path("begins.pem"));
        ASSERT_TRUE(begins.open(QIODevice::WriteOnly));
        const QByteArray begin = "-----BEGIN CERTIFICATE-----\n";
        begins.write(begin.repeated(data::kMaxCaFileBytes / begin.size()));
        QFile endFirst(path("end-first.pem"));
        ASSERT_TRUE(endFirst.open(QIODevice::WriteOnly));
        endFirst.write("-----END CERTIFICATE-----\nMIIBszCCAVmgAwIBAgIU\n-----BEGIN CERTIFICATE-----\nMIIBszCCAVmgAwIBAgIU\n");
    }

    OwnServer server({QStringLiteral("--ssl-ca=") + path("ca.pem"), QStringLiteral("--ssl-cert=") + path("server.pem"),
                      QStringLiteral("--ssl-key=") + path("server.key")});
    server.exec("INSERT INTO sensors (id, name, sensortype) VALUES (7, 'Отвес 7', 31);");

    struct TlsCase {
        const char *name;
        std::string server;
        QString ca; // empty: no ssl_ca key
        int port;   // 0: the server started here
        bool connects;
        // Why the connection is refused, after the CA file's name; empty: the
        // library's own reason, found while it logs in.
        QString reason = QString();
    };
    // Files refused before the login are refused before any contact: a server
    // that accepts the connection but never answers would hold a login for
    // the whole timeout.
    SilentListener silent;
    const QString noCertificate = QStringLiteral("В файле нет сертификата в формате PEM (-----BEGIN CERTIFICATE-----).");
    const QString notAFile = QStringLiteral("Это не обычный файл, а канал, устройство или сокет.");
    const TlsCase cases[] = {
        {"the right CA and the name in the certificate", "localhost", path("ca.pem"), 0, true},
        {"the right CA, a host name the certificate does not hold", "127.0.0.1", path("ca.pem"), 0, false},
        {"a certificate from another CA", "localhost", path("other-ca.pem"), 0, false},
        {"a server without TLS", "localhost", path("ca.pem"), testdb::env().port, false},
        // Checked before any contact with a server.
        {"a CA file that does not exist", "localhost", path("absent.pem"), silent.port(), false,
         QStringLiteral("Файл не открывается: %1.").arg(qt_error_string(ENOENT))},
        {"a CA file that is no certificate", "localhost", path("server.ext"), silent.port(), false, noCertificate},
        {"a private key instead of a certificate", "localhost", path("ca.key"), silent.port(), false, noCertificate},
        {"a text file of 2.5 MB", "localhost", path("text.pem"), silent.port(), false, noCertificate},
        {"BEGIN lines up to 4 MB, no END line", "localhost", path("begins.pem"), silent.port(), false, noCertificate},
        {"an END line before the only BEGIN line", "localhost", path("end-first.pem"), silent.port(), false,
         noCertificate},
        {"a pipe", "localhost", path("pipe.pem"), silent.port(), false, notAFile},
        {"/dev/zero", "localhost", QStringLiteral("/dev/zero"), silent.port(), false, notAFile},
        {"a folder", "localhost", dir.path(), silent.port(), false,
         QStringLiteral("Это папка, а не файл сертификатов.")},
        {"a file of 5 MB", "localhost", path("huge.pem"), silent.port(), false,
         QStringLiteral("Файл больше 4 МБ, это не файл сертификатов.")},
        {"no ssl_ca key: connects as before", "localhost", QString(), 0, true},
    };
    for (const TlsCase &c : cases) {
        SCOPED_TRACE(c.name);
        data::ConnectionSettings s = server.viewerSettings();
        s.server = c.server;
        s.sslCa = c.ca.toStdString();
        if (c.port)
            s.port = c.port;
        TDM dm(s);
        Query q(dm);
        q.setSql(QStringLiteral("SELECT name FROM sensors WHERE id = 7"));
        if (c.connects) {
            ASSERT_NO_THROW(q.open());
            ASSERT_TRUE(q.next());
            EXPECT_EQ(q.asText(0), QStringLiteral("Отвес 7"));
            q.close();
            EXPECT_EQ(!sessionStatus(dm, "Ssl_cipher").empty(), !c.ca.isEmpty()) << sessionStatus(dm, "Ssl_cipher");
            continue;
        }
        std::string error;
        const auto start = std::chrono::steady_clock::now();
        try {
            q.open();
        } catch (const DatabaseError &e) {
            error = e.what();
        }
        const std::string named = "Не удалось подключиться к серверу базы данных: не удалось установить защищённое "
                                  "соединение (TLS) с сертификатом, проверенным по " + s.sslCa + ". ";
        if (c.reason.isEmpty()) {
            EXPECT_EQ(error.rfind(named, 0), 0u) << error;
            EXPECT_TRUE(contains(error, "TLS/SSL error: ")) << error; // the library's reason follows
        } else {
            EXPECT_EQ(error, named + c.reason.toStdString());
            EXPECT_LT(secondsSince(start), 2.0); // nothing waited on
        }
        EXPECT_FALSE(contains(error, s.password)) << error;
        // Nothing was read: no login, no statement.
        EXPECT_EQ(dm.connectCount(), 0);
        EXPECT_EQ(dm.statementCount(), 0);
        EXPECT_FALSE(q.next());
    }
    EXPECT_FALSE(silent.wasContacted());
}

/*
 * Runs a MariaDB server of its own for the tests, with data, socket, pid file and log in one
 * folder. Construction creates the system tables, picks a port, starts the server and loads the
 * schema together with an account that may only read. After that exec changes data as root through
 * the socket, while viewerSettings describes the TCP login of the reading account. The server can
 * be stopped and started again on the same port and data, so settings handed out earlier stay
 * valid. Failures are thrown as std::runtime_error.
 */
#include "PrivateServer.h"

#include <QFile>
#include <QThread>
#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace app::testing {

namespace {
// A TCP port on 127.0.0.1 that nothing listens on right now.
int freePort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0)
        throw std::runtime_error("no socket for finding a free port");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port; getsockname then tells which one it took.
    a.sin_port = 0;
    socklen_t len = sizeof a;
    const bool ok = ::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
                    ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) == 0;
    ::close(s);
    // Checked after the close, so the descriptor is released on failure as well.
    if (!ok)
        throw std::runtime_error("cannot find a free port");
    // The port is stored in network byte order: 3306 is 0x0CEA and would read as 59916 on a
    // little-endian machine without the conversion.
    return ntohs(a.sin_port);
}

QString readAll(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened gives an empty string, so building an error message from a log
    // never fails itself.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
} // namespace

PrivateServer::PrivateServer()
{
    if (!m_dir.isValid())
        throw std::runtime_error("cannot create a folder for the private server");
    // Has to run before start, because mariadbd needs its system tables. Socket authentication
    // identifies root by the operating system user, so the clients pass no password. --no-defaults
    // keeps the machine's option files out and must be the first argument.
    runClient(QStringLiteral("mariadb-install-db"),
              {QStringLiteral("--no-defaults"), QStringLiteral("--datadir=") + m_dir.filePath(QStringLiteral("data")),
               QStringLiteral("--user=root"), QStringLiteral("--skip-test-db"),
               QStringLiteral("--auth-root-authentication-method=socket")},
              {});
    // Chosen once; every later start uses it again.
    m_port = freePort();
    start();
    QFile schema(QStringLiteral(SCHEMA_SQL_FILE));
    if (!schema.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " SCHEMA_SQL_FILE);
    // The order matters: the database must exist before USE, and USE puts the schema's unqualified
    // tables into it. The host '%' also matches the viewer's TCP connection from 127.0.0.1.
    const std::string setup = std::string("CREATE DATABASE talmira CHARACTER SET utf8mb4;\n"
                                          "CREATE USER 'viewer'@'%' IDENTIFIED BY '") +
                              kViewerPassword +
                              "';\n"
                              "GRANT SELECT ON talmira.* TO 'viewer'@'%';\n"
                              "USE talmira;\n" +
                              schema.readAll().toStdString();
    runClient(QStringLiteral("mariadb"), {QStringLiteral("--no-defaults"), QStringLiteral("--socket=") + socketPath(),
                                          QStringLiteral("-uroot"), QStringLiteral("--default-character-set=utf8mb4")},
              QByteArray::fromStdString(setup));
}

PrivateServer::~PrivateServer()
{
    // An exception that left the destructor would end the whole test process.
    try {
        stop();
    } catch (...) {
        // the folder goes away with the object anyway
    }
}

QString PrivateServer::socketPath() const
{
    return m_dir.filePath(QStringLiteral("mariadb.sock"));
}

bool PrivateServer::isRunning() const
{
    // A process that is still starting counts as running too.
    return m_server && m_server->state() != QProcess::NotRunning;
}

void PrivateServer::start()
{
    // Calling this on a running server changes nothing; a process object left from an ended server
    // is replaced below.
    if (isRunning())
        return;
    m_server = std::make_unique<QProcess>();
    m_server->setProgram(QStringLiteral("mariadbd"));
    m_server->setArguments({QStringLiteral("--no-defaults"),
                            QStringLiteral("--datadir=") + m_dir.filePath(QStringLiteral("data")),
                            QStringLiteral("--socket=") + socketPath(), QStringLiteral("--port=%1").arg(m_port),
                            QStringLiteral("--bind-address=127.0.0.1"), QStringLiteral("--user=root"),
                            QStringLiteral("--pid-file=") + m_dir.filePath(QStringLiteral("mariadb.pid")),
                            QStringLiteral("--log-error=") + m_dir.filePath(QStringLiteral("error.log")),
                            QStringLiteral("--skip-name-resolve"), QStringLiteral("--innodb-buffer-pool-size=16M"),
                            QStringLiteral("--character-set-server=utf8mb4"),
                            QStringLiteral("--collation-server=utf8mb4_general_ci")});
    // The server goes with the test process, however that ends.
    m_server->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_server->setStandardOutputFile(QProcess::nullDevice());
    m_server->setStandardErrorFile(QProcess::nullDevice());
    // Linux ties the parent-death signal to the thread that creates the child, so the server also
    // gets SIGTERM when the thread calling start ends.
    m_server->start();
    // This only shows that the program was launched; connections are possible later, hence the
    // pings.
    if (!m_server->waitForStarted(30000))
        throw std::runtime_error("mariadbd does not start: " + m_server->errorString().toStdString());
    // Ready when it answers a ping; gone when it ended on its own.
    for (int attempt = 0; attempt < 480; ++attempt) {
        QProcess ping;
        ping.start(QStringLiteral("mariadb-admin"), {QStringLiteral("--no-defaults"),
                                                     QStringLiteral("--socket=") + socketPath(),
                                                     QStringLiteral("-uroot"), QStringLiteral("ping")});
        if (ping.waitForFinished(30000) && ping.exitStatus() == QProcess::NormalExit && ping.exitCode() == 0)
            return;
        if (m_server->state() == QProcess::NotRunning)
            break;
        // 480 attempts with 250 ms between them make about 120 seconds, plus the time the pings
        // take.
        QThread::msleep(250);
    }
    // Read before stop, whose shutdown messages could push the cause out of the last 2000
    // characters.
    const QString log = readAll(m_dir.filePath(QStringLiteral("error.log")));
    stop();
    throw std::runtime_error("mariadbd is not ready: " + log.right(2000).toStdString());
}

void PrivateServer::stop()
{
    if (!m_server)
        return;
    if (m_server->state() != QProcess::NotRunning) {
        // SIGTERM lets the server shut down in order and write out its data for the next start. It
        // is killed only if that takes more than 120 seconds.
        m_server->terminate();
        if (!m_server->waitForFinished(120000)) {
            m_server->kill();
            m_server->waitForFinished(30000);
        }
    }
    // Without a process object isRunning is false, a further stop does nothing and start builds a
    // new one.
    m_server.reset();
}

// The text may hold several statements. The client stops at the first one that fails, which throws
// here; the effects of earlier committed statements remain.
void PrivateServer::exec(const std::string &sql) const
{
    runClient(QStringLiteral("mariadb"), {QStringLiteral("--no-defaults"), QStringLiteral("--socket=") + socketPath(),
                                          QStringLiteral("-uroot"), QStringLiteral("--default-character-set=utf8mb4"),
                                          QStringLiteral("talmira")},
              QByteArray::fromStdString(sql));
}

data::ConnectionSettings PrivateServer::viewerSettings() const
{
    data::ConnectionSettings s;
    s.database = "talmira";
    s.server = "127.0.0.1";
    s.port = m_port;
    s.user = "viewer";
    s.password = kViewerPassword;
    return s;
}

void PrivateServer::runClient(const QString &program, const QStringList &args, const QByteArray &input) const
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(30000))
        throw std::runtime_error(program.toStdString() + " does not start: " + p.errorString().toStdString());
    p.write(input);
    // The client reads until end of input; with the channel left open it would wait for more SQL
    // until the timeout below.
    p.closeWriteChannel();
    // A timeout, a crash and a non-zero exit code all count as failure, and the client's error
    // output goes into the exception.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error(program.toStdString() + " failed: " + p.readAllStandardError().toStdString());
}

} // namespace app::testing

/*
 * Drives a MariaDB server through its command line programs. The constructor installs a data
 * directory, picks a port, starts the daemon and pipes the schema into a client; runClient()
 * carries out each of these one-shot calls, while start() keeps the daemon itself as a QProcess in
 * m_server. Paths are derived from m_dir and the port from m_port, so a stop and a new start meet
 * the same data and addresses. Administration goes over the socket as root, the viewer's settings
 * lead over TCP.
 */
#include "OwnServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testdb {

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
    // Port 0 lets the kernel choose; getsockname then reads the choice back into the same
    // structure.
    a.sin_port = 0;
    socklen_t len = sizeof a;
    const bool ok = ::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
                    ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) == 0;
    ::close(s);
    if (!ok)
        throw std::runtime_error("cannot find a free port");
    // The port is held in network byte order: 3307 (0x0CEB) would read as 60172 (0xEB0C) on a
    // little-endian machine without ntohs.
    return ntohs(a.sin_port);
}

QString folderTemplate()
{
    const QString shm = QStringLiteral("/dev/shm");
    const QString base = QFileInfo(shm).isDir() && QFileInfo(shm).isWritable() ? shm : QDir::tempPath();
    return base + QStringLiteral("/plumbline-own-server-XXXXXX");
}

// A file that cannot be opened reads as empty, which pause() takes as not stopped yet and start()
// as an empty log.
QString readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
} // namespace

// When a step here throws, the destructor does not run, but the members are still destroyed in
// reverse order: m_server first, whose QProcess kills a running daemon, then m_dir, which removes
// the folder.
OwnServer::OwnServer(const QStringList &extraOptions) : m_dir(folderTemplate()), m_extraOptions(extraOptions)
{
    if (!m_dir.isValid())
        throw std::runtime_error("cannot create a folder for the server");
    // A folder of its own for temporary tables: servers that share one (as
    // several being installed at once in /tmp) can take each other's files.
    if (!QDir().mkpath(m_dir.filePath(QStringLiteral("tmp"))))
        throw std::runtime_error("cannot create a temporary folder for the server");
    // With socket authentication root is known by its operating system account, so the later
    // clients pass no password.
    runClient(QStringLiteral("mariadb-install-db"),
              QStringList{QStringLiteral("--no-defaults"), QStringLiteral("--datadir=") + dataPath(),
                          QStringLiteral("--user=root"), QStringLiteral("--skip-test-db"),
                          QStringLiteral("--auth-root-authentication-method=socket")} +
                  storageOptions(),
              {});
    m_port = freePort();
    start();
    QFile schema(QStringLiteral(SCHEMA_SQL_FILE));
    if (!schema.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " SCHEMA_SQL_FILE);
    // The order matters: the grant and USE need the database, and the schema follows USE so that
    // its tables land in talmira.
    runClient(QStringLiteral("mariadb"),
              {QStringLiteral("--no-defaults"), QStringLiteral("--socket=") + socketPath(), QStringLiteral("-uroot"),
               QStringLiteral("--default-character-set=utf8mb4")},
              QByteArray("CREATE DATABASE talmira CHARACTER SET utf8mb4;\nCREATE USER 'viewer'@'%' IDENTIFIED BY '") +
                  kViewerPassword + "';\nGRANT SELECT ON talmira.* TO 'viewer'@'%';\nUSE talmira;\n" +
                  schema.readAll());
}

OwnServer::~OwnServer()
{
    // An exception leaving a destructor would end the whole test process.
    try {
        stop();
    } catch (...) {
        // the folder goes away with the object anyway
    }
}

QString OwnServer::socketPath() const
{
    return m_dir.filePath(QStringLiteral("mariadb.sock"));
}

QString OwnServer::dataPath() const
{
    return m_dir.filePath(QStringLiteral("data"));
}

// Where temporary tables go and how much room InnoDB takes: the same for
// installing and for every start.
QStringList OwnServer::storageOptions() const
{
    return {QStringLiteral("--tmpdir=") + m_dir.filePath(QStringLiteral("tmp")),
            QStringLiteral("--innodb-log-file-size=4M"),
            QStringLiteral("--innodb-data-file-path=ibdata1:4M:autoextend"),
            QStringLiteral("--innodb-buffer-pool-size=16M")};
}

bool OwnServer::isRunning() const
{
    // A daemon that ended on its own leaves m_server set, so the pointer alone does not tell.
    return m_server && m_server->state() != QProcess::NotRunning;
}

void OwnServer::start()
{
    if (isRunning())
        return;
    m_server = std::make_unique<QProcess>();
    m_server->setProgram(QStringLiteral("mariadbd"));
    // The server accepts --no-defaults only as the first argument. The extra options come last
    // because the last value given for an option wins, so a test can override, say, the character
    // set above.
    m_server->setArguments(QStringList{QStringLiteral("--no-defaults"), QStringLiteral("--datadir=") + dataPath(),
                                       QStringLiteral("--socket=") + socketPath(),
                                       QStringLiteral("--port=%1").arg(m_port),
                                       QStringLiteral("--bind-address=127.0.0.1"), QStringLiteral("--user=root"),
                                       QStringLiteral("--pid-file=") + m_dir.filePath(QStringLiteral("mariadb.pid")),
                                       QStringLiteral("--log-error=") + m_dir.filePath(QStringLiteral("error.log")),
                                       QStringLiteral("--skip-name-resolve"),
                                       QStringLiteral("--character-set-server=utf8mb4"),
                                       QStringLiteral("--collation-server=utf8mb4_general_ci")} +
                           storageOptions() + m_extraOptions);
    // The server goes with the test process, however that ends; SIGKILL as it
    // may be paused then, and its folder is thrown away anyway.
    m_server->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_server->setStandardOutputFile(QProcess::nullDevice());
    m_server->setStandardErrorFile(QProcess::nullDevice());
    m_server->start();
    // This only shows that the program was launched; whether it takes connections is left to the
    // ping below.
    if (!m_server->waitForStarted(30000))
        throw std::runtime_error("mariadbd does not start: " + m_server->errorString().toStdString());
    // Ready when it answers a ping; gone when it ended on its own.
    const QDeadlineTimer deadline(120000);
    // The deadline is looked at between pings, and one ping may take 30 s, so giving up can take
    // about 150 s instead of 120.
    while (m_server->state() != QProcess::NotRunning && !deadline.hasExpired()) {
        QProcess ping;
        ping.start(QStringLiteral("mariadb-admin"), {QStringLiteral("--no-defaults"),
                                                     QStringLiteral("--socket=") + socketPath(),
                                                     QStringLiteral("-uroot"), QStringLiteral("ping")});
        if (ping.waitForFinished(30000) && ping.exitStatus() == QProcess::NormalExit && ping.exitCode() == 0)
            return;
        QThread::msleep(100);
    }
    // Read before stop(), so that messages of the shutdown do not push the cause out of the last
    // 2000 characters.
    const QString log = readAll(m_dir.filePath(QStringLiteral("error.log")));
    stop();
    throw std::runtime_error("mariadbd is not ready: " + log.right(2000).toStdString());
}

void OwnServer::stop()
{
    // Makes a second stop harmless, such as the destructor's after a test has stopped the server
    // itself.
    if (!m_server)
        return;
    if (m_server->state() != QProcess::NotRunning) {
        resume(); // a paused server would not act on the request to shut down
        m_server->terminate();
        // terminate() sends SIGTERM, which lets the server close its data files in order; SIGKILL
        // follows only after two minutes without an end.
        if (!m_server->waitForFinished(120000)) {
            m_server->kill();
            m_server->waitForFinished(30000);
        }
    }
    m_server.reset();
}

void OwnServer::pause()
{
    if (!isRunning())
        throw std::runtime_error("no running mariadbd to pause");
    const auto pid = static_cast<pid_t>(m_server->processId());
    ::kill(pid, SIGSTOP);
    // The signal takes a moment to stop every thread; wait until the process is stopped.
    const QString stat = QStringLiteral("/proc/%1/stat").arg(pid);
    // Up to 500 looks 10 ms apart, so about 5 s before giving up.
    for (int attempt = 0; attempt < 500; ++attempt) {
        const QString text = readAll(stat);
        // The state letter follows the program name, which stands in parentheses and may itself
        // contain some, hence the last one. In "4242 (mariadbd) T 1" it is at index 14 and the
        // state at 16. Empty text gives -1 and counts as not stopped.
        const qsizetype close = text.lastIndexOf(u')');
        if (close >= 0 && text.mid(close + 2, 1) == QStringLiteral("T"))
            return;
        QThread::msleep(10);
    }
    throw std::runtime_error("mariadbd does not stop");
}

void OwnServer::resume()
{
    // processId() is 0 when nothing runs, and kill() with 0 would signal the test's own process
    // group. SIGCONT does nothing to a process that is not stopped, so stop() can call this
    // without asking.
    if (m_server && m_server->processId() > 0)
        ::kill(static_cast<pid_t>(m_server->processId()), SIGCONT);
}

void OwnServer::exec(const std::string &sql) const
{
    runClient(QStringLiteral("mariadb"),
              {QStringLiteral("--no-defaults"), QStringLiteral("--socket=") + socketPath(), QStringLiteral("-uroot"),
               QStringLiteral("--default-character-set=utf8mb4"), QStringLiteral("talmira")},
              QByteArray::fromStdString(sql));
}

data::ConnectionSettings OwnServer::viewerSettings() const
{
    data::ConnectionSettings s;
    s.database = "talmira";
    // The numeric address keeps the client library on TCP; it would take "localhost" to mean the
    // socket.
    s.server = "127.0.0.1";
    s.port = m_port;
    s.user = "viewer";
    s.password = kViewerPassword;
    return s;
}

void OwnServer::runClient(const QString &program, const QStringList &args, const QByteArray &input) const
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(30000))
        throw std::runtime_error(program.toStdString() + " does not start: " + p.errorString().toStdString());
    p.write(input);
    // The client reads its SQL until end of file; with the channel left open it would wait for
    // more until the timeout below.
    p.closeWriteChannel();
    // The exit code means something only after a normal exit, so a crash is asked for separately.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error(program.toStdString() + " failed: " + p.readAllStandardError().toStdString());
}

} // namespace testdb

#pragma once

#include "ConnectionSettings.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <string>

namespace datatest {

// A MariaDB server of one test's own (for what the shared test server must not
// go through: other options, being paused). Its data live in a temporary
// folder, in memory where /dev/shm allows, so that it starts quickly. Runs as a
// child process, stopped with the object (and with the test process, however
// that ends). Throws std::runtime_error when it cannot start.
class OwnServer {
public:
    // Installs a fresh data directory and starts mariadbd with the extra
    // options given; creates the database "talmira" with the viewer's tables
    // and a SELECT-only account "viewer" (password kViewerPassword).
    explicit OwnServer(const QStringList &extraOptions = {});
    ~OwnServer();
    OwnServer(const OwnServer &) = delete;
    OwnServer &operator=(const OwnServer &) = delete;

    // Runs SQL in the database "talmira" as the server's superuser (over the socket).
    void exec(const std::string &sql) const;
    // Settings of the viewer account over TCP to 127.0.0.1.
    data::ConnectionSettings viewerSettings() const;
    int port() const { return m_port; }
    // Stops the server process (SIGSTOP; returns once it is stopped) and resumes it (SIGCONT).
    void pause();
    void resume();

    static constexpr const char *kViewerPassword = "Own-7xQ-secret";

private:
    QString socketPath() const;
    void runClient(const QString &program, const QStringList &args, const QByteArray &input) const;

    QTemporaryDir m_dir;
    int m_port = 0;
    std::unique_ptr<QProcess> m_server;
};

} // namespace datatest

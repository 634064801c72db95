#pragma once

#include "ConnectionSettings.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <string>

namespace testdb {

// A MariaDB server of one test's own, for what the shared test server must not
// go through: other options, being stopped and started while a client is
// connected, being paused. Its data live in a temporary folder, in memory where
// /dev/shm allows, so that it starts quickly; the folder and the port stay the
// same across a stop and a start, so the data survive. Runs as a child process,
// stopped with the object (and with the test process, however that ends).
// Throws std::runtime_error when it cannot start.
class OwnServer {
public:
    // Installs a fresh data directory and starts mariadbd with the extra
    // options given; creates the database "talmira" with the viewer's tables
    // (scripts/schema.sql) and a SELECT-only account "viewer" (password kViewerPassword).
    explicit OwnServer(const QStringList &extraOptions = {});
    ~OwnServer();
    OwnServer(const OwnServer &) = delete;
    OwnServer &operator=(const OwnServer &) = delete;

    // Starts the server again after stop(); returns once it answers. Does nothing while it runs.
    void start();
    // Shuts the server down (resuming it first when paused) and waits until it
    // has gone; clients lose their connections.
    void stop();
    bool isRunning() const;

    // Stops the server process (SIGSTOP; returns once it is stopped) and resumes it (SIGCONT).
    void pause();
    void resume();

    // Runs SQL in the database "talmira" as the server's superuser (over the socket).
    void exec(const std::string &sql) const;
    // Settings of the viewer account over TCP to 127.0.0.1, as dbconn.ini would hold them.
    data::ConnectionSettings viewerSettings() const;
    int port() const { return m_port; }

    static constexpr const char *kViewerPassword = "Own-7xQ-secret";

private:
    QString socketPath() const;
    QString dataPath() const;
    QStringList storageOptions() const;
    void runClient(const QString &program, const QStringList &args, const QByteArray &input) const;

    QTemporaryDir m_dir;
    QStringList m_extraOptions;
    int m_port = 0;
    std::unique_ptr<QProcess> m_server;
};

} // namespace testdb

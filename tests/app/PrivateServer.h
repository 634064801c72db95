#pragma once

#include "ConnectionSettings.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <string>

namespace app::testing {

// A MariaDB server of one test's own, so that the test may stop and start it
// while a window is connected. Its data directory and port stay the same
// across a stop and a start, so the data survive. Runs as a child process and
// is stopped with the object. Throws std::runtime_error when it cannot start.
class PrivateServer {
public:
    // Installs a fresh data directory, starts the server and creates the
    // database "talmira" with the viewer's tables and a SELECT-only viewer account.
    PrivateServer();
    ~PrivateServer();
    PrivateServer(const PrivateServer &) = delete;
    PrivateServer &operator=(const PrivateServer &) = delete;

    void start();
    // Shuts the server down and waits until it has gone; clients lose their connections.
    void stop();
    bool isRunning() const;

    // Runs SQL in the database "talmira" as the server's superuser.
    void exec(const std::string &sql) const;

    // Settings of the viewer account, as dbconn.ini would hold them.
    data::ConnectionSettings viewerSettings() const;
    static constexpr const char *kViewerPassword = "Vw-9qT2-secret";

private:
    QString socketPath() const;
    void runClient(const QString &program, const QStringList &args, const QByteArray &input) const;

    QTemporaryDir m_dir;
    int m_port = 0;
    std::unique_ptr<QProcess> m_server;
};

} // namespace app::testing

#pragma once

#include "Database.h"
#include "MeasurementQuery.h"
#include "RunToEnd.h"
#include "SensorCatalogue.h"
#include "TestDb.h"

#include <QDate>
#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace datatest {

// A TCP socket on 127.0.0.1 that accepts connections into its backlog but
// never says a word: a server that hangs during the handshake.
class SilentListener {
public:
    SilentListener()
    {
#ifdef _WIN32
        static const bool started = [] {
            WSADATA data;
            return WSAStartup(MAKEWORD(2, 2), &data) == 0;
        }();
        if (!started)
            throw std::runtime_error("cannot start Windows sockets");
        m_fd = static_cast<int>(::socket(AF_INET, SOCK_STREAM, 0));
#else
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
#endif
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(m_fd, 8) != 0)
            throw std::runtime_error("cannot open a listening socket");
#ifdef _WIN32
        int len = sizeof a;
#else
        socklen_t len = sizeof a;
#endif
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &len);
        m_port = ntohs(a.sin_port);
    }
    ~SilentListener()
    {
#ifdef _WIN32
        ::closesocket(static_cast<SOCKET>(m_fd));
#else
        ::close(m_fd);
#endif
    }
    SilentListener(const SilentListener &) = delete;
    SilentListener &operator=(const SilentListener &) = delete;

    int port() const { return m_port; }
    // True when some client has connected (its connection waits in the backlog).
    bool wasContacted() const
    {
#ifdef _WIN32
        WSAPOLLFD p{static_cast<SOCKET>(m_fd), POLLIN, 0};
        return ::WSAPoll(&p, 1, 0) > 0;
#else
        pollfd p{m_fd, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
#endif
    }

private:
    int m_fd = -1;
    int m_port = 0;
};

// A port of 127.0.0.1 on which nothing listens: bound once, then closed.
inline int closedPort()
{
    SilentListener l;
    return l.port();
}

// Settings of a login to a server that accepts the connection and never
// says a word (the listener above).
inline data::ConnectionSettings silentServerSettings(const SilentListener &listener)
{
    data::ConnectionSettings s;
    s.database = "dam";
    s.server = "127.0.0.1";
    s.port = listener.port();
    s.user = "viewer";
    s.password = "quiet-secret-91";
    return s;
}

inline double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Settings of the admin account for a scratch database.
inline data::ConnectionSettings adminSettings(const testdb::Scratch &db)
{
    data::ConnectionSettings s = db.viewerSettings();
    s.user = testdb::env().adminUser;
    s.password = testdb::env().adminPassword;
    return s;
}

// All values of the first column of a statement, as whole numbers.
inline std::vector<long long> column(data::TDM &dm, const QString &sql)
{
    data::Query q(dm);
    q.setSql(sql);
    q.open();
    std::vector<long long> out;
    while (q.next())
        out.push_back(q.asInt(0));
    return out;
}

// The rows "SELECT * " + the measurement filter hands over, in order, read
// as the window reads them.
inline std::vector<data::ReadingRow> readRows(data::TDM &dm, int sensor, bool automatic, QDate first, QDate last,
                                              const QString &col = QStringLiteral("x"))
{
    data::MeasurementReader reader(dm);
    std::vector<data::ReadingRow> rows;
    const QString error = testdb::runToEnd([&](auto done) {
        reader.start(sensor, automatic, first, last, col, [&](const data::ReadingRow &r) { rows.push_back(r); }, done);
    });
    EXPECT_EQ(error, QString());
    return rows;
}

// The sensors of one kind as the window's list gets them; an error fails the test.
inline QVector<data::SensorEntry> sensorList(data::TDM &dm, int kind)
{
    data::CatalogueReader reader(dm);
    const QString error = testdb::runToEnd([&](auto done) { reader.start(kind, done); });
    EXPECT_EQ(error, QString());
    return reader.entries();
}

} // namespace datatest

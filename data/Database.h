#pragma once

#include "ConnectionSettings.h"
#include "Query.h"

#include <QString>
#include <atomic>
#include <stdexcept>
#include <string>

struct st_mysql;
struct st_mysql_stmt;

namespace data {

// An error of the database layer; its message is what the user sees.
class DatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A statement run to its end on a thread of its own was given up from
// another thread (TDM::setInterruption): its connection is dropped.
class StatementInterrupted : public DatabaseError {
public:
    StatementInterrupted() : DatabaseError("Запрос прерван") {}
};

// The data module: holds the one connection to the server and its life.
// Configured from dbconn.ini without connecting; the first statement logs in
// and the connection then stays open (a connection the server dropped is
// made again before the next statement). Every statement runs without a
// transaction of ours. The statements themselves (the check of the
// connection and the login included) run in Query.
class TDM {
public:
    // Seconds the server may stay silent while a statement runs or its rows
    // stream (reading or sending) before the statement ends in an error.
    static constexpr unsigned kIoTimeoutSeconds = 60;
    // Seconds to wait for the server to answer a login.
    static constexpr unsigned kConnectTimeoutSeconds = 10;

    // DataModuleCreate: reads the settings file, connects nothing. ioTimeoutSeconds
    // is the silence allowed (see kIoTimeoutSeconds); tests shorten it.
    explicit TDM(const QString &settingsFile, unsigned ioTimeoutSeconds = kIoTimeoutSeconds);
    explicit TDM(ConnectionSettings settings, unsigned ioTimeoutSeconds = kIoTimeoutSeconds);
    ~TDM(); // DataModuleDestroy: closes the connection
    TDM(const TDM &) = delete;
    TDM &operator=(const TDM &) = delete;

    const ConnectionSettings &settings() const { return m_settings; }
    unsigned ioTimeoutSeconds() const { return m_ioTimeout; }

    bool isConnected() const { return m_mysql != nullptr; }
    // Closes the connection without reading what the server is still sending;
    // the next statement connects anew.
    void dropConnection();

    // A flag another thread may set to give up a statement that waits on the
    // server in Query::open() or next() (a worker's connection, while the
    // window closes or the user cancels): the wait ends within about 0.1 s
    // with StatementInterrupted. The flag must outlive the statements that
    // run while it is set here; null removes it.
    void setInterruption(const std::atomic<bool> *flag) { m_interruption = flag; }

    // Skips the check of the open connection before a statement when the
    // connection answered less than `seconds` ago (0, the default: every
    // statement checks it first). For a worker that sends statement after
    // statement over a slow network, where each check is a round trip; a
    // connection lost in between then fails the statement instead of being
    // made again.
    void setFreshSeconds(double seconds) { m_freshSeconds = seconds; }

    // Counters for diagnostics and tests: server logins made, statements
    // executed, checks of the open connection, statements prepared.
    int connectCount() const { return m_connectCount; }
    long long statementCount() const { return m_statementCount; }
    long long checkCount() const { return m_checkCount; }
    long long prepareCount() const { return m_prepareCount; }

private:
    // A statement's stages ask these of the connection's life.
    friend class Query;
    // The open connection; null when there is none.
    st_mysql *connection() const { return m_mysql; }
    // A configured handle, not yet connected, for a login; its calls are
    // made without blocking.
    st_mysql *newHandle();
    // Starts the login of such a handle with the settings' server, user and
    // database, without blocking (the settings stay with the data module).
    int loginStart(st_mysql **result, st_mysql *handle) const;
    // Takes over a handle whose login ended (ok or not); throws the login's error.
    void loginEnded(st_mysql *m, bool ok);
    // The error of a login that was to replace a connection found gone.
    [[noreturn]] static void reloginFailed(const DatabaseError &loginError);
    // The outcome of the check of the open connection, which waited
    // waitedSeconds: true when it answered; false when it is gone (it is
    // closed, a login is due). Throws when the server stayed silent for the
    // whole limit: a silent server is not asked again at once.
    bool pingEnded(int pingResult, double waitedSeconds);
    // Called by a statement that failed while talking to the server: builds the
    // message ("what: reason") from the statement's error, or the connection's
    // when the statement has none. A connection lost after the server stayed
    // silent for the whole timeout is named as such, and dropped, so that the
    // next statement connects afresh. waitedSeconds is how long the failed call
    // waited for the server.
    [[noreturn]] void failStatement(const char *what, st_mysql_stmt *stmt, double waitedSeconds);
    void countStatement() { ++m_statementCount; }
    // The connection answered just now (a stage's call ended without error).
    void answered();
    // The open connection answered less than the fresh seconds ago.
    bool fresh() const;
    // The message for a connection that failed with the given error after
    // waiting waitedSeconds: named as the server's silence when it was.
    std::string lostMessage(unsigned code, double waitedSeconds, const std::string &text) const;

    ConnectionSettings m_settings;
    unsigned m_ioTimeout = kIoTimeoutSeconds;
    st_mysql *m_mysql = nullptr;
    const std::atomic<bool> *m_interruption = nullptr;
    int m_connectCount = 0;
    long long m_statementCount = 0, m_checkCount = 0, m_prepareCount = 0;
    double m_freshSeconds = 0, m_lastAnswer = -1e300;
};

// The process-wide data module, set while one exists.
extern TDM *DM;

} // namespace data

#pragma once

#include "ConnectionSettings.h"

#include <QString>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

struct st_mysql;
struct st_mysql_stmt;

namespace data {

// An error of the database layer; its message is what the user sees.
class DatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The data module: holds the one connection to the server. Configured from
// dbconn.ini without connecting; the first query connects and the connection
// then stays open (a connection the server dropped is made again before the
// next statement). Every statement runs without a transaction of ours.
class TDM {
public:
    // Seconds the server may stay silent while a statement runs or its rows
    // stream (reading or sending) before the statement ends in an error.
    static constexpr unsigned kIoTimeoutSeconds = 60;

    // DataModuleCreate: reads the settings file, connects nothing. ioTimeoutSeconds
    // is the silence allowed (see kIoTimeoutSeconds); tests shorten it.
    explicit TDM(const QString &settingsFile, unsigned ioTimeoutSeconds = kIoTimeoutSeconds);
    explicit TDM(ConnectionSettings settings, unsigned ioTimeoutSeconds = kIoTimeoutSeconds);
    ~TDM(); // DataModuleDestroy: closes the connection
    TDM(const TDM &) = delete;
    TDM &operator=(const TDM &) = delete;

    const ConnectionSettings &settings() const { return m_settings; }
    unsigned ioTimeoutSeconds() const { return m_ioTimeout; }

    // The open connection, connecting first when there is none, and checking
    // (and if need be re-establishing) a connection that was open before.
    // Throws DatabaseError; the message never holds the password.
    st_mysql *connection();
    bool isConnected() const { return m_mysql != nullptr; }
    // Closes the connection without reading what the server is still sending;
    // the next statement connects anew.
    void dropConnection();

    // The same as connection(), without blocking: connectionStart() begins
    // (a check of the open connection, or a login) and connectionContinue()
    // goes on once the socket is ready or the library's time limit has
    // passed (MYSQL_WAIT_TIMEOUT). Each returns the client library's
    // MYSQL_WAIT_* bits to wait for, or 0 once connection() would have
    // returned; the errors are connection()'s, thrown as DatabaseError.
    int connectionStart();
    int connectionContinue(int ready);
    // The handle a non-blocking step is talking through (a login in progress
    // included), for its socket and time limit; null when there is none.
    st_mysql *activeHandle() const;
    // Gives up a login or a check in progress and every statement on the
    // connection: the connection is closed at once, nothing more is read.
    void abandonConnection();

    // Called by a statement that failed while talking to the server: builds the
    // message ("what: reason") from the statement's error, or the connection's
    // when the statement has none. A connection lost after the server stayed
    // silent for the whole timeout is named as such, and dropped, so that the
    // next statement connects afresh. waitedSeconds is how long the failed call
    // waited for the server.
    [[noreturn]] void failStatement(const char *what, st_mysql_stmt *stmt, double waitedSeconds);

    // Counters for diagnostics and tests: server logins made, statements executed.
    int connectCount() const { return m_connectCount; }
    long long statementCount() const { return m_statementCount; }
    void countStatement() { ++m_statementCount; }

    // Seconds to wait for the server to answer a login.
    static constexpr unsigned kConnectTimeoutSeconds = 10;

private:
    void connect();
    // A configured handle, not yet connected; its calls may also be
    // made without blocking.
    st_mysql *newHandle();
    // Takes over a handle whose login ended (ok or not); throws the login's error.
    void loginEnded(st_mysql *m, bool ok);
    int pingEnded(int pingResult, double waitedSeconds);
    int loginStart(bool reconnecting);
    enum class Step { None, Ping, Login };
    Step m_step = Step::None;
    st_mysql *m_pending = nullptr; // a login in progress
    bool m_reconnecting = false;
    double m_stepStart = 0;
    int m_pingResult = 0;
    st_mysql *m_loginResult = nullptr;
    // The message for a connection that failed with the given error after
    // waiting waitedSeconds: named as the server's silence when it was.
    std::string lostMessage(unsigned code, double waitedSeconds, const std::string &text) const;
    ConnectionSettings m_settings;
    unsigned m_ioTimeout = kIoTimeoutSeconds;
    st_mysql *m_mysql = nullptr;
    int m_connectCount = 0;
    long long m_statementCount = 0;
};

// The process-wide data module, set while one exists.
extern TDM *DM;

// Statement text with named parameters (":name") turned into the server's
// placeholders. Colons inside quoted literals or backquoted names are text.
struct ParsedStatement {
    std::string sql;                 // text with "?" for every parameter
    std::vector<std::string> params; // parameter names in order of appearance
};
ParsedStatement parseNamedParameters(const QString &statement);

// One query object: created, used and freed inside one operation. Runs its
// statements one after another over the binary protocol and streams the rows
// (no copy of the whole result). Released on every path by its destructor.
class Query {
public:
    explicit Query(TDM &dm);
    ~Query();
    Query(const Query &) = delete;
    Query &operator=(const Query &) = delete;

    // Sets the statement; parameters keep their values when the next
    // statement names them too.
    void setSql(const QString &statement);
    void setParamInt(const std::string &name, int value);

    void open();  // executes; throws DatabaseError
    bool next();  // steps to the next row; false after the last one
    void close(); // discards rows not read
    // Gives up a result before its end without reading the rows still on
    // their way (the client library would read every one of them to discard
    // it): the connection is dropped and the next statement connects anew.
    void abandon();

    // The same steps without blocking, for a reader on the window's thread
    // (AsyncQuery drives them). openStart() begins what open() does,
    // nextStart() what next() does; resume() goes on with the step begun
    // once the socket is ready or the library's time limit has passed
    // (MYSQL_WAIT_TIMEOUT in `ready`). Each returns the client library's
    // MYSQL_WAIT_* bits to wait for, or 0 when the step is done; after a
    // nextStart() step, rowRead() tells whether it brought a row. The
    // statement sent, its parameters and the errors are the blocking ones'.
    int openStart();
    int nextStart();
    int resume(int ready);
    bool rowRead() const;
    // True while the step under way is still the login or the connection's
    // check: nothing of the statement has reached the server yet, so the
    // statement may still be set anew.
    bool connecting() const;
    // The socket the step waits on (-1 when none) and the library's time
    // limit for that wait in milliseconds (with MYSQL_WAIT_TIMEOUT).
    int waitSocket() const;
    unsigned waitTimeoutMs() const;

    int fieldIndex(const char *name) const; // throws DatabaseError for an unknown field
    bool isNull(int field) const;
    // The value as a double; NULL reads as 0.
    double asDouble(int field) const;
    // The value as a whole number; NULL reads as 0.
    long long asInt(int field) const;
    // A date or date-time as days since 30.12.1899; NULL and dates that are no
    // calendar day (the zero date, 30 February) read as 0.
    double asDateTime(int field) const;
    // Calendar fields of a date or date-time (all 0 for NULL).
    struct Moment {
        int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, microsecond = 0;
    };
    Moment asMoment(int field) const;
    // The value as text (UTF-8); NULL reads as empty text.
    QString asText(int field) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace data

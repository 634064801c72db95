#pragma once

#include <QString>
#include <memory>
#include <string>
#include <vector>

namespace data {

class TDM;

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
//
// A statement is one sequence of stages on the data module's connection,
// each a call of the client library's non-blocking interface: the check of
// the open connection (or a login when there is none, or when the check found
// it gone), prepare, execute, then one fetch per row. A step runs the stages
// up to the next stop (opened, on a row, after the last row) and returns
// early when the server has to be waited for. AsyncQuery drives the steps
// from the window's event loop; open() and next() run a step to its end,
// waiting on the connection's socket within the library's time limits.
class Query {
public:
    // Where the statement stands, in the order the stages run. A statement
    // that failed, was abandoned or closed is Idle again.
    enum class Stage {
        Idle,
        Check,   // the open connection is asked whether it still answers
        Login,   // a login: there was no connection, or the check found it gone
        Prepare, // the statement's text goes to the server
        Execute, // its parameters bound, the statement runs
        Opened,  // it ran: the result's fields are known, no row read yet (a stop)
        Fetch,   // the next row is on its way
        Row,     // on a row (a stop)
        End,     // after the last row (a stop)
    };

    explicit Query(TDM &dm);
    ~Query();
    Query(const Query &) = delete;
    Query &operator=(const Query &) = delete;

    // Sets the statement; parameters keep their values when the next
    // statement names them too.
    void setSql(const QString &statement);
    void setParamInt(const std::string &name, int value);
    // Keeps every statement prepared on the server for the life of this
    // object: the same text again on the same connection is executed again
    // without a new prepare (one round trip less). Off by default.
    void keepStatements(bool keep);

    void open();  // runs the statement until it is opened; throws DatabaseError
    bool next();  // steps to the next row; false after the last one
    void close(); // discards rows not read
    // Gives up a result before its end without reading the rows still on
    // their way (the client library would read every one of them to discard
    // it): the connection is dropped and the next statement connects anew.
    void abandon();

    // The steps without blocking. openStart() begins the statement set (what
    // open() does), nextStart() the next row from a stop (what next() does);
    // resume() goes on with the step begun once the socket is ready or the
    // library's time limit has passed (MYSQL_WAIT_TIMEOUT in `ready`). Each
    // returns the client library's MYSQL_WAIT_* bits to wait for, or 0 when
    // the step reached a stop (see stage()). The errors are thrown as
    // DatabaseError, the statement then Idle.
    int openStart();
    int nextStart();
    int resume(int ready);
    Stage stage() const;
    // True while the connection is checked or logged into: nothing of the
    // statement has reached the server yet, so the statement may still be
    // set anew (setSql) and the step goes on with the new one.
    bool statementUnsent() const;
    // Holds the statement back (or lets it go again) while it is unsent: the
    // check or login under way goes on, and once the connection answers the
    // step ends without sending anything, the query Idle with its connection
    // open. Does nothing once the statement went out; a new step clears it.
    void setHeld(bool held);
    // The socket the step waits on (-1 when none) and the library's time
    // limit for that wait in milliseconds (with MYSQL_WAIT_TIMEOUT).
    int waitSocket() const;
    unsigned waitTimeoutMs() const;
    // Waits at most `ms` milliseconds (-1: without limit) on the socket for
    // what the MYSQL_WAIT_READ and MYSQL_WAIT_WRITE bits of `status` ask;
    // the bits that came true, 0 when none did.
    int waitReady(int status, int ms) const;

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

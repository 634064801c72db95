#pragma once

#include "Database.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QSocketNotifier;
class QTimer;

namespace data {

// A statement whose rows are read on the window's thread without ever
// blocking it: the query object's steps are driven by socket notifiers and a
// timer for the library's time limits (the silence limit, the login limit),
// and the rows are handed over in slices of a few milliseconds, between which
// the event loop runs. Where the statement stands is the query's own stage.
class AsyncQuery : public QObject {
    Q_OBJECT
public:
    // Called once the statement ran, with its result's fields known.
    using OpenedHandler = std::function<void(const Query &)>;
    // Called for every row, the query positioned on it.
    using RowHandler = std::function<void(const Query &)>;
    // Called once at the end: an empty message after the last row, else the
    // error's message (the text Query::open() and Query::next() throw). Not
    // called after abandon() or hold().
    using DoneHandler = std::function<void(const QString &error)>;

    explicit AsyncQuery(TDM &dm, QObject *parent = nullptr);
    ~AsyncQuery() override; // abandons a statement still running

    // The query object: set its statement and parameters before start().
    Query &query() { return m_query; }
    // The query object, ready for a new statement: a running statement is
    // given up first unless nothing of it was sent yet (the connection is
    // being checked or logged into), which start() then lets go on with the
    // statement set now. What every reader does before it sets a statement.
    Query &nextStatement();

    // Starts the statement set on query(); returns at once. A statement still
    // running is abandoned first, unless its statement is still unsent (the
    // connection is being checked or logged into): then that goes on and the
    // statement set now is the one sent, with the handlers given now. Set a
    // new statement on query() only when isRunning() is false or
    // statementUnsent() is true.
    void start(OpenedHandler onOpened, RowHandler onRow, DoneHandler onDone);
    // Gives the statement up at once: no handler is called any more, rows on
    // their way are not read (the connection is dropped when the server may
    // still be sending; the next statement connects anew).
    void abandon();
    // Holds the statement back without losing the connection: a check or
    // login under way goes on and ends there, sending nothing (no handler is
    // called, a failure of it included; isRunning() is false afterwards); a
    // statement already sent is abandoned. The next start() sends its
    // statement, taking over the check or login if it still goes on.
    void hold();
    bool isRunning() const { return m_query.stage() != Query::Stage::Idle; }
    // True while nothing of the running statement has reached the server
    // (see Query::statementUnsent()).
    bool statementUnsent() const { return m_query.statementUnsent(); }
    long long rowsRead() const { return m_rows; }

    // Longest time the rows are read in one go before the event loop runs.
    static constexpr int kSliceMs = 8;

private:
    void drive(int ready);
    // Hands the stop the statement reached (opened, a row) to its handler;
    // false after the last row, the statement then ended.
    bool handOver();
    void wait(int status);
    void stopWaiting();
    void finish(const QString &error);

    Query m_query;
    long long m_rows = 0;
    OpenedHandler m_onOpened;
    RowHandler m_onRow;
    DoneHandler m_onDone;
    int m_socket = -1;
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
    QTimer *m_limit = nullptr;    // the library's time limit for the wait
    QTimer *m_continue = nullptr; // the next slice of rows already in memory
    // Counts starts and abandons: a handler that abandons or restarts the
    // query ends the loop of the slice that called it.
    unsigned m_generation = 0;
};

} // namespace data

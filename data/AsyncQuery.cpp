#include "AsyncQuery.h"

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>
#include <mysql.h>

namespace data {

AsyncQuery::AsyncQuery(TDM &dm, QObject *parent) : QObject(parent), m_query(dm)
{
    m_limit = new QTimer(this);
    m_limit->setSingleShot(true);
    m_limit->setTimerType(Qt::PreciseTimer);
    connect(m_limit, &QTimer::timeout, this, [this] { drive(MYSQL_WAIT_TIMEOUT); });
    m_continue = new QTimer(this);
    m_continue->setSingleShot(true);
    m_continue->setInterval(0);
    connect(m_continue, &QTimer::timeout, this, [this] { drive(0); });
}

AsyncQuery::~AsyncQuery()
{
    abandon();
}

void AsyncQuery::start(OpenedHandler onOpened, RowHandler onRow, DoneHandler onDone)
{
    const bool goOn = statementUnsent();
    if (!goOn)
        abandon();
    m_onOpened = std::move(onOpened);
    m_onRow = std::move(onRow);
    m_onDone = std::move(onDone);
    m_rows = 0;
    if (goOn) {
        m_query.setHeld(false);
        return;
    }
    // A new login may reuse the number of a socket closed before.
    m_readNotifier.reset();
    m_writeNotifier.reset();
    m_socket = -1;
    const unsigned generation = ++m_generation;
    int status = 0;
    try {
        status = m_query.openStart();
    } catch (const std::exception &e) {
        finish(QString::fromUtf8(e.what()));
        return;
    }
    if (generation != m_generation)
        return;
    if (status)
        wait(status);
    else
        drive(-1);
}

Query &AsyncQuery::nextStatement()
{
    if (!statementUnsent())
        abandon();
    return m_query;
}

void AsyncQuery::abandon()
{
    ++m_generation;
    stopWaiting();
    m_continue->stop();
    m_query.abandon();
    m_onOpened = nullptr;
    m_onRow = nullptr;
    m_onDone = nullptr;
}

void AsyncQuery::hold()
{
    if (!statementUnsent()) {
        abandon();
        return;
    }
    m_query.setHeld(true);
    m_onOpened = nullptr;
    m_onRow = nullptr;
    m_onDone = nullptr;
}

// ready: the wait bits that came true, 0 to go on from the stop the
// statement stands at, -1 right after a step that reached a stop at once.
void AsyncQuery::drive(int ready)
{
    if (!isRunning())
        return;
    stopWaiting();
    const unsigned generation = m_generation;
    QElapsedTimer slice;
    slice.start();
    try {
        int status = ready > 0 ? m_query.resume(ready) : (ready == 0 ? m_query.nextStart() : 0);
        for (unsigned n = 1;; ++n) {
            if (status) {
                // Rows follow each other closely: waiting for the next
                // packet here, within what is left of the slice, spares the
                // event loop a turn for every packet (as costly as the rows
                // it brings). Only when the slice is used up, or the server
                // keeps silent, does the loop wait on the socket.
                const int left = kSliceMs - static_cast<int>(slice.elapsed());
                const int came =
                    (status & (MYSQL_WAIT_READ | MYSQL_WAIT_WRITE)) && left > 0 ? m_query.waitReady(status, left) : 0;
                if (!came) {
                    wait(status);
                    return;
                }
                status = m_query.resume(came);
                continue;
            }
            // A handler that abandoned or restarted the query ends this slice.
            if (!handOver() || generation != m_generation)
                return;
            // The clock is read every 64 rows: rows in memory take well under
            // a microsecond each.
            if ((n & 63) == 0 && slice.elapsed() >= kSliceMs) {
                m_continue->start();
                return;
            }
            status = m_query.nextStart();
        }
    } catch (const std::exception &e) {
        if (generation == m_generation)
            finish(QString::fromUtf8(e.what()));
    }
}

bool AsyncQuery::handOver()
{
    switch (m_query.stage()) {
    case Query::Stage::Opened:
        if (m_onOpened)
            m_onOpened(m_query);
        return true;
    case Query::Stage::Row:
        ++m_rows;
        m_onRow(m_query);
        return true;
    default: // after the last row, or a held statement's connection made
        m_query.close();
        finish(QString());
        return false;
    }
}

void AsyncQuery::wait(int status)
{
    const int socket = m_query.waitSocket();
    if (socket != m_socket) {
        m_readNotifier.reset();
        m_writeNotifier.reset();
        m_socket = socket;
        if (socket >= 0) {
            m_readNotifier = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Read);
            m_writeNotifier = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Write);
            connect(m_readNotifier.get(), &QSocketNotifier::activated, this, [this] { drive(MYSQL_WAIT_READ); });
            connect(m_writeNotifier.get(), &QSocketNotifier::activated, this, [this] { drive(MYSQL_WAIT_WRITE); });
        }
    }
    if (m_readNotifier)
        m_readNotifier->setEnabled(status & MYSQL_WAIT_READ);
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(status & MYSQL_WAIT_WRITE);
    if (status & MYSQL_WAIT_TIMEOUT)
        m_limit->start(static_cast<int>(m_query.waitTimeoutMs()));
}

void AsyncQuery::stopWaiting()
{
    if (m_readNotifier)
        m_readNotifier->setEnabled(false);
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(false);
    m_limit->stop();
}

void AsyncQuery::finish(const QString &error)
{
    stopWaiting();
    ++m_generation;
    // The socket may be closed now (a lost connection): no notifier stays on it.
    m_readNotifier.reset();
    m_writeNotifier.reset();
    m_socket = -1;
    // A reader that refused a row, or a failed step, leaves no rows on their way.
    m_query.abandon();
    DoneHandler done = std::move(m_onDone);
    m_onOpened = nullptr;
    m_onRow = nullptr;
    m_onDone = nullptr;
    if (done)
        done(error);
}

} // namespace data

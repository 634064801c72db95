#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <algorithm>

namespace testdb {

// Time the calling thread would have had, from start() on: the wall clock
// less the time the thread waited for a processor (/proc/thread-self/schedstat).
class HeldClock {
public:
    void start()
    {
        m_clock.start();
        m_waited = runQueueNs();
    }
    double elapsedMs() const { return (m_clock.nsecsElapsed() - (runQueueNs() - m_waited)) / 1e6; }

    static qint64 runQueueNs()
    {
        QFile f(QStringLiteral("/proc/thread-self/schedstat"));
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        const QList<QByteArray> fields = f.readAll().split(' ');
        return fields.size() > 1 ? fields[1].toLongLong() : 0;
    }

private:
    QElapsedTimer m_clock;
    qint64 m_waited = 0;
};

// The longest pause of the event loop between two turns of a 5 ms timer,
// while the object lives. Time the thread spent waiting for a processor
// (taken by other processes on a busy machine, as /proc/thread-self/schedstat
// counts it) is left out: what remains is the time the loop itself was held,
// by work or by a wait of its own.
class LoopWatch {
public:
    LoopWatch()
    {
        m_timer.setInterval(5);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_clock.start();
        m_waited = runQueueNs();
        m_timer.start();
    }
    double longestMs() const { return m_longest; }
    // Starts afresh: what the test itself held the loop for (pausing a
    // server, say) is not the code's.
    void reset()
    {
        m_longest = m_longestWall = 0;
        m_clock.restart();
        m_waited = runQueueNs();
    }
    // The longest pause as the wall clock saw it, the machine's own delays included.
    double longestWallMs() const { return m_longestWall; }

private:
    static qint64 runQueueNs() { return HeldClock::runQueueNs(); }
    void tick()
    {
        const qint64 wall = m_clock.nsecsElapsed();
        m_clock.restart();
        const qint64 waited = runQueueNs();
        const double held = (wall - (waited - m_waited)) / 1e6;
        m_waited = waited;
        m_longest = std::max(m_longest, held);
        m_longestWall = std::max(m_longestWall, wall / 1e6);
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_waited = 0;
    double m_longest = 0;
    double m_longestWall = 0;
};

} // namespace testdb

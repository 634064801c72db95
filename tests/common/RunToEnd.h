#pragma once

#include <QEventLoop>
#include <QString>
#include <QTimer>

namespace testdb {

// Runs a statement read without blocking (a reader, or an AsyncQuery) to its
// end in a local event loop, as the window's loop runs it. `start` is called
// with the done handler to hand on; returns the message the reading ended
// with (empty after the last row), or a message of its own when it did not
// end within limitMs.
template <class Start> QString runToEnd(Start &&start, int limitMs = 120000)
{
    QEventLoop loop;
    bool ended = false;
    QString error = QStringLiteral("the reading did not end within %1 ms").arg(limitMs);
    start([&](const QString &e) {
        error = e;
        ended = true;
        loop.quit();
    });
    if (!ended) {
        QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return error;
}

} // namespace testdb

#pragma once

#include "ConnectionSettings.h"
#include "OverviewRows.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QThread;

namespace model {

// One pair to read, with the names its row shows.
struct OverviewMatchJob {
    int manual = 0, automatic = 0;
    QString element, manualName, automaticName;
};

// Reads the dam overview off the window's thread: a thread of its own with a
// connection of its own (a data module made from the main one's settings,
// used by that thread only), so the windows never wait. A pass reads the
// first and last reading of every sensor named, then pair by pair
// (model::readOverviewMatches, a group of matches at a time), and hands each
// pair's row to the window's thread as soon as its group is read. The pairs
// read stay in memory for the rest of the run: the next pass keeps a match
// whose stored rows it finds unchanged (nothing is written anywhere). Over a
// slow network each statement is one or two round trips: the connection is
// not checked when it answered moments ago, and every statement stays
// prepared for the next pass. A pass given up stops before its next statement (the
// statement in flight runs to its end); the pair it was reading is read
// anew next time. Destroying the loader gives the pass up and waits for the
// statement in flight.
class OverviewLoader : public QObject {
    Q_OBJECT
public:
    OverviewLoader(data::ConnectionSettings settings, unsigned ioTimeoutSeconds, QObject *parent = nullptr);
    ~OverviewLoader() override;

    // Starts a pass over `pairs` up to `to` (days since 30.12.1899), the dam's
    // ends read over all the sensors named; a pass under way is given up first.
    // With `anew` every match is read anew; else a match read before keeps
    // what it has when its stored rows are found unchanged.
    void start(std::vector<OverviewMatchJob> pairs, std::vector<int> manualSensors, std::vector<int> automaticSensors,
               double to, bool anew = false);
    // Gives the pass up: stopped() at once, nothing more from it.
    void cancel();
    bool isRunning() const { return m_running; }
    int pairsDone() const { return m_done; }
    int pairsTotal() const { return m_total; }

signals:
    // The dam's months and its newest reading (or `to` when it has none):
    // before the first row of a pass.
    void damRead(model::MonthRange months, double newest);
    void rowRead(const model::OverviewRow &row);
    void progressed(int done, int total);
    // Every pair of the pass read.
    void finished();
    // The pass ended in an error (for the error box); the rows read stand.
    void failed(const QString &message);
    // The pass was given up.
    void stopped();

private:
    class Worker;
    void post(std::uint64_t pass, std::function<void(OverviewLoader &)> deliver);

    QThread *m_thread;
    Worker *m_worker;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    std::uint64_t m_pass = 0;
    bool m_running = false;
    int m_done = 0, m_total = 0;
};

} // namespace model

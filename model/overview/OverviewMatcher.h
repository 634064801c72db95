#pragma once

#include "ConnectionSettings.h"
#include "Stations.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class QThread;

namespace model {

// Matches the catalogue off the window's thread: a thread of its own with a
// connection of its own (made on first use from the main one's settings)
// reads which element each sensor stands in (data::readSensorElements), then
// analysis::matchSensors and analysis::applyChoices tell the catalogue into
// matches. However large the catalogue, the windows never wait for it.
class OverviewMatcher : public QObject {
    Q_OBJECT
public:
    OverviewMatcher(data::ConnectionSettings settings, unsigned ioTimeoutSeconds, QObject *parent = nullptr);
    ~OverviewMatcher() override;

    // Starts matching `catalogue` (element ids unknown) with the user's
    // choices; a matching under way is given up first (its result dropped).
    void start(std::vector<analysis::Sensor> catalogue, std::vector<analysis::Choice> choices);
    // Gives the matching under way up: nothing more from it (its statement,
    // if waiting on the server, ended, as closing does).
    void cancel();
    bool isRunning() const { return m_running; }

signals:
    // The catalogue as matched, its sensors with their element ids.
    void matched(const analysis::SensorMatching &matching, const std::vector<analysis::Sensor> &catalogue);
    void failed(const QString &message);

private:
    class Worker;
    QThread *m_thread;
    Worker *m_worker;
    std::shared_ptr<std::atomic<bool>> m_cancel = std::make_shared<std::atomic<bool>>(false);
    std::atomic<std::uint64_t> m_generation{0}; // read on the worker's thread too
    bool m_running = false;
};

} // namespace model

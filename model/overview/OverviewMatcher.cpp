/*
 * Matches sensors on a worker thread and hands the outcome back to the matcher's own thread.
 * start() queues a job on the worker, which reads the element ids, computes the matching and
 * queues a signal in return. Two things give a job up: its cancel flag, which ends a waiting
 * statement, and the generation number, which drops a job or result that a later start() or
 * cancel() has overtaken.
 */
#include "OverviewMatcher.h"

#include "Database.h"
#include "Query.h"
#include "SensorElements.h"

#include <QThread>

#include <functional>
#include <unordered_map>

#include <utility>

namespace model {

class OverviewMatcher::Worker : public QObject {
public:
    Worker(data::ConnectionSettings settings, unsigned ioTimeoutSeconds)
        : m_settings(std::move(settings)), m_ioTimeout(ioTimeoutSeconds)
    {
    }

    // The matching of `catalogue`, its sensors given their element ids.
    // `cancel` also ends the statement while it waits on the server.
    analysis::SensorMatching match(std::vector<analysis::Sensor> &catalogue, const std::vector<analysis::Choice> &choices,
                                   const std::atomic<bool> *cancel)
    {
        // Made on the first job, so on the worker's thread. If this throws, m_dm stays null and
        // the next job tries again.
        if (!m_dm)
            m_dm = std::make_unique<data::TDM>(m_settings, m_ioTimeout);
        std::unordered_map<int, int> elements;
        {
            m_dm->setInterruption(cancel);
            // Clears the flag even when the read throws: the flag belongs to one job, while the
            // data module stays for the next.
            struct Unset {
                data::TDM &dm;
                ~Unset() { dm.setInterruption(nullptr); }
            } unset{*m_dm};
            data::Query q(*m_dm);
            elements = data::readSensorElements(q);
        }
        // A sensor without an entry keeps the element id it came with.
        for (analysis::Sensor &s : catalogue) {
            if (const auto at = elements.find(s.id); at != elements.end())
                s.elementId = at->second;
        }
        return analysis::applyChoices(analysis::matchSensors(catalogue), catalogue, choices);
    }

private:
    data::ConnectionSettings m_settings;
    unsigned m_ioTimeout;
    std::unique_ptr<data::TDM> m_dm;
};

// The worker gets no parent, since Qt moves no object that has one to another thread; it is
// deleted when the thread finishes.
OverviewMatcher::OverviewMatcher(data::ConnectionSettings settings, unsigned ioTimeoutSeconds, QObject *parent)
    : QObject(parent), m_thread(new QThread(this)), m_worker(new Worker(std::move(settings), ioTimeoutSeconds))
{
    m_thread->setObjectName(QStringLiteral("overview matching"));
    m_worker->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread->start();
}

OverviewMatcher::~OverviewMatcher()
{
    // The job uses `this`, so the thread must have ended before the members go.
    ++m_generation;
    m_cancel->store(true);
    m_thread->quit();
    m_thread->wait();
}

void OverviewMatcher::start(std::vector<analysis::Sensor> catalogue, std::vector<analysis::Choice> choices)
{
    const std::uint64_t generation = ++m_generation;
    m_cancel->store(true); // the matching under way, if any
    // A new flag for each job: resetting the old one could revive the job just given up, which
    // still holds it.
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    m_running = true;
    QMetaObject::invokeMethod(
        m_worker,
        [this, worker = m_worker, generation, cancel = m_cancel, catalogue = std::move(catalogue),
         choices = std::move(choices)]() mutable {
            if (generation != m_generation.load())
                return; // given up before it began
            std::function<void()> deliver;
            try {
                analysis::SensorMatching matching = worker->match(catalogue, choices, cancel.get());
                deliver = [this, matching = std::move(matching), catalogue = std::move(catalogue)] {
                    m_running = false;
                    emit matched(matching, catalogue);
                };
            } catch (const data::StatementInterrupted &) {
                return; // given up
            } catch (const std::exception &e) {
                deliver = [this, message = QString::fromUtf8(e.what())] {
                    m_running = false;
                    emit failed(message);
                };
            }
            QMetaObject::invokeMethod(
                this,
                [this, generation, deliver = std::move(deliver)] {
                    // Checked again, since cancel() or a new start() may have come after the
                    // worker queued this result.
                    if (generation == m_generation.load())
                        deliver();
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void OverviewMatcher::cancel()
{
    ++m_generation;
    m_cancel->store(true);
    m_running = false;
}

} // namespace model

/*
 * Reads the overview's sensor matches on a background thread and hands them to the loader's own
 * thread row by row. start() queues a pass to the worker, which reads the dam's ends, checks the
 * matches it already holds, then reads the pairs in groups and posts a row for each. Deliveries
 * carry the pass id and are dropped once that id is out of date. A cancel flag per pass, shared by
 * both threads, ends the reading early; the matches stay with the worker for later passes.
 */
#include "OverviewLoader.h"

#include "Database.h"
#include "RecentHealth.h"
#include "Query.h"

#include <QThread>

#include <map>
#include <utility>

namespace model {

// Lives on the loader's thread: the connection and the pairs read.
class OverviewLoader::Worker : public QObject {
public:
    // Just stores the settings; the connection is made inside run(), on the worker's thread.
    Worker(data::ConnectionSettings settings, unsigned ioTimeoutSeconds)
        : m_settings(std::move(settings)), m_ioTimeout(ioTimeoutSeconds)
    {
    }

    // A pass owns its lists, so the two threads share nothing of it but the cancel flag. The
    // shared pointer keeps that flag alive after start() has replaced the loader's own.
    struct Pass {
        std::uint64_t id = 0;
        std::vector<OverviewMatchJob> pairs;
        std::vector<int> manualSensors, automaticSensors;
        double to = 0;
        bool anew = false; // forget what was read: every match is read anew
        std::shared_ptr<std::atomic<bool>> cancel;
    };

    // `post` hands a delivery to the loader's thread.
    void run(const Pass &pass, OverviewLoader *loader)
    {
        const auto post = [&](std::function<void(OverviewLoader &)> deliver) { loader->post(pass.id, std::move(deliver)); };
        try {
            // A pass cancelled while still queued ends here, before it touches the server.
            if (pass.cancel->load())
                return;
            if (!m_dm) {
                m_dm = std::make_unique<data::TDM>(m_settings, m_ioTimeout);
                m_dm->setFreshSeconds(kFreshSeconds);
                m_query = std::make_unique<data::Query>(*m_dm);
                m_query->keepStatements(true); // for the rest of the run: every pass sends the same few texts
            }
            // A cancel, or the window closing, also ends a statement that waits on the server.
            m_dm->setInterruption(pass.cancel.get());
            // Clears the pointer on every way out, exceptions included: the connection outlives
            // the pass, and the flag may be freed with it.
            struct Unset {
                data::TDM &dm;
                ~Unset() { dm.setInterruption(nullptr); }
            } unset{*m_dm};
            data::Query &q = *m_query;
            if (pass.anew)
                m_pairs.clear();
            const model::DamEnds ends = model::readDamEnds(q, pass.manualSensors, pass.automaticSensors, pass.to);
            const double newest = ends.newest.value_or(pass.to);
            const model::MonthRange months = model::damMonths(ends);
            post([months, newest](OverviewLoader &l) { emit l.damRead(months, newest); });
            // The matches read before are checked all at once, before the first group.
            std::vector<model::OverviewMatch *> readBefore;
            // These pointers stay valid while the groups below add matches, because std::map does
            // not move its elements on insertion.
            for (const OverviewMatchJob &job : pass.pairs) {
                const auto it = m_pairs.find({job.manual, job.automatic});
                if (it != m_pairs.end())
                    readBefore.push_back(&it->second);
            }
            const model::OverviewChecks checks = model::checkOverviewMatches(q, readBefore, pass.to, pass.cancel.get());
            // Runs on across the groups. deliver() finds the job by this number, so rows must be
            // delivered in the order of pass.pairs.
            int done = 0;
            for (std::size_t start = 0, end = 0; start < pass.pairs.size(); start = end) {
                if (pass.cancel->load())
                    return;
                end = model::matchGroupEnd(start, pass.pairs.size());
                std::vector<model::OverviewMatch *> batch;
                for (std::size_t k = start; k < end; ++k) {
                    // Gives the match kept from an earlier pass, or creates an empty one for a
                    // pair seen for the first time.
                    model::OverviewMatch &match = m_pairs[{pass.pairs[k].manual, pass.pairs[k].automatic}];
                    match.manual = pass.pairs[k].manual;
                    match.automatic = pass.pairs[k].automatic;
                    batch.push_back(&match);
                }
                try {
                    model::readOverviewMatches(q, batch, ends, pass.to, pass.cancel.get(), &checks);
                } catch (...) {
                    for (std::size_t k = start; k < end; ++k) // half read: read anew next time
                        m_pairs.erase({pass.pairs[k].manual, pass.pairs[k].automatic});
                    throw;
                }
                // Leaving here keeps the group's matches for the next pass; just their rows go
                // undelivered.
                if (pass.cancel->load())
                    return;
                // The automatic sensors' last days, for their own health: one statement for the group.
                const std::vector<std::vector<data::XYReading>> recent =
                    model::readRecentReadings(q, batch, model::kRecentHealthDays);
                for (std::size_t k = start; k < end; ++k)
                    deliver(pass, *batch[k - start], recent[k - start], newest, months, ++done, post);
            }
            // Posted through the same queue as the rows, so it arrives after the last of them. A
            // pass without pairs gets here too.
            post([](OverviewLoader &l) {
                l.m_running = false;
                emit l.finished();
            });
        } catch (const model::OverviewCancelled &) {
        } catch (const data::StatementInterrupted &) {
        } catch (const std::exception &e) {
            // Copied into a string of its own, since the exception is gone by the time the
            // delivery runs.
            const QString message = QString::fromUtf8(e.what());
            post([message](OverviewLoader &l) {
                l.m_running = false;
                emit l.failed(message);
            });
        }
    }

private:
    // The connection answered this recently: no check before the next statement.
    static constexpr double kFreshSeconds = 2;

    template <class Post>
    static void deliver(const Pass &pass, const model::OverviewMatch &match, const std::vector<data::XYReading> &recent,
                        double newest, model::MonthRange months, int done, const Post &post)
    {
        // done counts from 1, so the first row takes pairs[0].
        const OverviewMatchJob &job = pass.pairs[static_cast<std::size_t>(done - 1)];
        model::OverviewRow row = model::overviewRow(match, newest, months);
        model::addSensorHealth(row, match, recent);
        // The names come from this pass's job, not from the kept match, so a renamed sensor shows
        // its new name.
        row.element = job.element;
        row.manualName = job.manualName;
        row.automaticName = job.automaticName;
        post([row = std::move(row), done](OverviewLoader &l) {
            l.m_done = done;
            emit l.rowRead(row);
            emit l.progressed(done, l.m_total);
        });
    }

    data::ConnectionSettings m_settings;
    unsigned m_ioTimeout;
    std::unique_ptr<data::TDM> m_dm;
    std::unique_ptr<data::Query> m_query; // declared after the connection: freed before it
    // Keyed by manual and automatic sensor and used on the worker's thread alone, so it needs no
    // lock.
    std::map<std::pair<int, int>, model::OverviewMatch> m_pairs;
};

OverviewLoader::OverviewLoader(data::ConnectionSettings settings, unsigned ioTimeoutSeconds, QObject *parent)
    : QObject(parent), m_thread(new QThread(this)), m_worker(new Worker(std::move(settings), ioTimeoutSeconds)),
      m_cancel(std::make_shared<std::atomic<bool>>(false))
{
    m_thread->setObjectName(QStringLiteral("overview"));
    // The worker has no parent because Qt does not move an object that has one; deleteLater on
    // finished frees it instead, along with its connection.
    m_worker->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread->start();
}

OverviewLoader::~OverviewLoader()
{
    // The flag comes first so that a running pass returns soon; quit() takes effect once the
    // thread is back in its event loop. The wait is needed because run() uses this object.
    m_cancel->store(true);
    m_thread->quit();
    m_thread->wait();
}

// May be called during a pass: the old one is cancelled without stopped(), and its late deliveries
// fail the id test.
void OverviewLoader::start(std::vector<OverviewMatchJob> pairs, std::vector<int> manualSensors,
                           std::vector<int> automaticSensors, double to, bool anew)
{
    m_cancel->store(true); // the pass under way, if any
    // A new flag, not the old one reset, which could let the cancelled pass carry on.
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    Worker::Pass pass{++m_pass, std::move(pairs), std::move(manualSensors), std::move(automaticSensors), to, anew, m_cancel};
    m_running = true;
    m_done = 0;
    m_total = static_cast<int>(pass.pairs.size());
    emit progressed(0, m_total);
    // Queued behind a pass still running, so two passes never use the connection at once.
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, pass = std::move(pass), this] { worker->run(pass, this); }, Qt::QueuedConnection);
}

void OverviewLoader::cancel()
{
    // With no pass running there is nothing to stop, and stopped() is not emitted.
    if (!m_running)
        return;
    m_cancel->store(true);
    ++m_pass; // nothing more from it reaches the window
    m_running = false;
    emit stopped();
}

// Called from the worker's thread. The id is compared at delivery, in the loader's thread where
// m_pass changes, so deliveries already queued when a pass is cancelled are dropped as well.
void OverviewLoader::post(std::uint64_t pass, std::function<void(OverviewLoader &)> deliver)
{
    QMetaObject::invokeMethod(
        this,
        [this, pass, deliver = std::move(deliver)] {
            if (pass == m_pass)
                deliver(*this);
        },
        Qt::QueuedConnection);
}

} // namespace model

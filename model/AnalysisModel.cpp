#include "AnalysisModel.h"

#include <qcustomplot.h>

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <string>

namespace model {

namespace {

// The points of a series as the analysis takes them: a copy, so that the
// chart may reuse its container while the analysis runs.
std::vector<analysis::Point> pointsOf(const QSharedPointer<const QCPGraphDataContainer>& container)
{
    std::vector<analysis::Point> out;
    if (!container || container->isEmpty())
        return out;
    out.reserve(static_cast<std::size_t>(container->size()));
    for (auto it = container->constBegin(); it != container->constEnd(); ++it)
        out.push_back({it->key, it->value});
    return out;
}

} // namespace

// Everything the model finds, on the job's thread: the automatic sensor's
// health, then the analysis without the manual readings inside a stuck
// stretch (their pairs would show two opposite false steps), then the scale
// from the pairs left. Further findings about the same series join here.
Findings findingsOf(std::vector<analysis::Point> manual, const std::vector<analysis::Point>& automatic,
                    double shiftMm, const analysis::Options& options)
{
    Findings out;
    out.health = analysis::assessSensor(automatic);
    analysis::leaveOutStuck(manual, out.health.stuck);
    out.analysis = analysis::analyse(manual, automatic, shiftMm, options);
    out.health.scale = analysis::estimateScale(out.analysis);
    return out;
}

AnalysisModel::AnalysisModel(QObject* parent) : QObject(parent) {}

AnalysisModel::~AnalysisModel()
{
    // A job still running stops soon; it holds copies of everything it reads.
    m_stop.request_stop();
}

void AnalysisModel::setShown(QSharedPointer<const QCPGraphDataContainer> manual,
                             QSharedPointer<const QCPGraphDataContainer> automatic, double shiftMm)
{
    m_manual = std::move(manual);
    m_automatic = std::move(automatic);
    m_shiftMm = shiftMm;
    newState();
}

void AnalysisModel::setOptions(const analysis::Options& options)
{
    if (options.model == m_options.model && options.sensitivity == m_options.sensitivity)
        return;
    m_options = options;
    newState();
}

void AnalysisModel::newState()
{
    forget();
    if (isWanted())
        restart();
    emit changed();
}

void AnalysisModel::setWanted(const QObject* view, bool wanted)
{
    if (wanted) {
        m_wanted.insert(view);
        request();
        return;
    }
    m_wanted.remove(view);
    if (!isWanted() && (m_hasResult || isRunning())) {
        forget();
        emit changed();
    }
}

void AnalysisModel::request()
{
    if (m_hasResult || isRunning())
        return;
    restart();
    emit changed();
}

void AnalysisModel::forget()
{
    // A job under way is asked to stop; it finishes unheard.
    m_stop.request_stop();
    m_current = m_pending = false;
    m_findings = Findings();
    m_hasResult = false;
}

void AnalysisModel::restart()
{
    // One job at a time: while a replaced one winds down, the latest state waits.
    if (m_running)
        m_pending = true;
    else
        start();
}

void AnalysisModel::start()
{
    m_stop = std::stop_source();
    analysis::Options options = m_options;
    options.stop = m_stop.get_token();
    auto job = [manual = pointsOf(m_manual), automatic = pointsOf(m_automatic), shift = m_shiftMm, options]() {
        Outcome outcome;
        try {
            outcome.findings = findingsOf(std::move(manual), automatic, shift, options);
        } catch (const std::exception& e) {
            outcome.error = e.what();
        }
        return outcome;
    };
    m_current = true;
    m_pending = false;
    m_running = std::make_unique<QFutureWatcher<Outcome>>();
    connect(m_running.get(), &QFutureWatcher<Outcome>::finished, this, &AnalysisModel::finished);
    m_running->setFuture(QtConcurrent::run(std::move(job)));
}

void AnalysisModel::finished()
{
    if (!m_running)
        return;
    Outcome outcome = m_running->result();
    m_running.reset();
    if (!m_current) {
        // A replaced job: its result goes; the state shown gets its own now.
        if (m_pending && isWanted())
            start();
        m_pending = false;
        return;
    }
    m_current = false;
    if (!outcome.error.empty()) {
        emit changed();
        emit failed(QString::fromStdString(outcome.error));
        return;
    }
    m_findings = std::move(outcome.findings);
    m_hasResult = true;
    emit changed();
}

} // namespace model

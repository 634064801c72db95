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

// The analysis with the automatic sensor's health: the manual readings
// inside a stuck stretch take no part (their pairs would show two opposite
// false steps), the scale is made from the pairs left.
analysis::Analysis analysedWithHealth(std::vector<analysis::Point> manual, const std::vector<analysis::Point>& automatic,
                                      double shift, const analysis::Options& options, analysis::SensorHealth& health)
{
    health = analysis::assessSensor(automatic);
    analysis::leaveOutStuck(manual, health.stuck);
    analysis::Analysis result = analysis::analyse(manual, automatic, shift, options);
    health.scale = analysis::estimateScale(result);
    return result;
}

} // namespace

AnalysisModel::AnalysisModel(QObject* parent) : QObject(parent) {}

AnalysisModel::~AnalysisModel() = default;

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
    if (!isWanted() && (m_hasResult || m_running)) {
        forget();
        emit changed();
    }
}

void AnalysisModel::request()
{
    if (m_hasResult || m_running)
        return;
    restart();
    emit changed();
}

void AnalysisModel::forget()
{
    m_running.reset(); // a job under way finishes unheard
    m_result = analysis::Analysis();
    m_health = analysis::SensorHealth();
    m_hasResult = false;
}

void AnalysisModel::restart()
{
    auto job = [manual = pointsOf(m_manual), automatic = pointsOf(m_automatic), shift = m_shiftMm,
                options = m_options]() {
        Outcome outcome;
        try {
            outcome.result = analysedWithHealth(std::move(manual), automatic, shift, options, outcome.health);
        } catch (const std::exception& e) {
            outcome.error = e.what();
        }
        return outcome;
    };
    m_running = std::make_unique<QFutureWatcher<Outcome>>();
    connect(m_running.get(), &QFutureWatcher<Outcome>::finished, this, &AnalysisModel::finished);
    m_running->setFuture(QtConcurrent::run(std::move(job)));
}

void AnalysisModel::finished()
{
    // Only the job of the state shown reports: forget() destroys the watcher of
    // any earlier one, and its signal with it.
    if (!m_running)
        return;
    Outcome outcome = m_running->result();
    m_running.reset();
    if (!outcome.error.empty()) {
        emit changed();
        emit failed(QString::fromStdString(outcome.error));
        return;
    }
    m_result = std::move(outcome.result);
    m_health = std::move(outcome.health);
    m_hasResult = true;
    emit changed();
}

} // namespace model

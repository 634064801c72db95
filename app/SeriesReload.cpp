#include "SeriesReload.h"

#include "Database.h"
#include "MeasurementQuery.h"

#include <QTimer>
#include <qcustomplot.h>

namespace app {

SeriesReload::SeriesReload(data::TDM &dm, QObject *parent) : QObject(parent), m_dm(dm)
{
    m_reader = new data::MeasurementReader(dm, this);
    m_settle = new QTimer(this);
    m_settle->setSingleShot(true);
    m_settle->setInterval(kSettleMs);
    connect(m_settle, &QTimer::timeout, this, [this] { startPart(0); });
}

SeriesReload::~SeriesReload()
{
    cancelSilently();
}

void SeriesReload::start(const ReloadRequest &request)
{
    // A reload that replaces a running one sends nothing until the changes
    // settle, whatever stage the one it replaces stood at: a login or a check
    // of the connection under way goes on (the connection is kept), a
    // statement under way is given up.
    const bool settle = m_state == State::Running;
    if (settle) {
        ++m_superseded;
        m_reader->hold();
    }
    m_settle->stop();
    m_request = request;
    m_error.clear();
    m_builder.reset();
    m_part = -1;
    for (int part = 0; part < 2; ++part) {
        SeriesOutcome &s = m_series[part];
        s = SeriesOutcome{};
        s.requested = part == 0 ? request.manualSensor.has_value() : request.automaticSensor.has_value();
        if (!s.requested)
            continue;
        if (!m_spare[part])
            m_spare[part] = QSharedPointer<QCPGraphDataContainer>::create();
        s.points = m_spare[part];
        s.points->clear();
    }
    m_state = State::Running;
    m_keepsShown = false;
    if (settle)
        m_settle->start();
    else
        startPart(0);
}

void SeriesReload::startPart(int part)
{
    for (; part < 2; ++part) {
        SeriesOutcome &s = m_series[part];
        if (!s.requested)
            continue;
        const bool automatic = part == 1;
        if (automatic && !m_request.shift) {
            // A scale that does not parse: the series stays empty, no statement.
            s.complete = true;
            s.summarised = false;
            continue;
        }
        m_part = part;
        m_builder.emplace(*s.points, automatic ? *m_request.shift : 0.0);
        m_reader->start(automatic ? *m_request.automaticSensor : *m_request.manualSensor, automatic, m_request.first,
                        m_request.last, m_request.column, [this](const data::ReadingRow &row) { m_builder->add(row); },
                        [this, part](const QString &error) { partEnded(part, error); });
        return;
    }
    end(State::Done);
}

void SeriesReload::partEnded(int part, const QString &error)
{
    SeriesOutcome &s = m_series[part];
    s.rows = m_builder->rows();
    if (!error.isEmpty()) {
        m_error = error;
        end(State::Failed);
        return;
    }
    s.complete = true;
    s.summary = m_builder->summary();
    m_builder.reset();
    m_part = -1;
    startPart(part + 1);
}

void SeriesReload::cancel()
{
    if (m_state != State::Running)
        return;
    m_reader->abandon();
    end(State::Cancelled);
}

void SeriesReload::cancelSilently()
{
    if (m_state != State::Running)
        return;
    m_settle->stop();
    m_reader->abandon();
    m_builder.reset();
    m_part = -1;
    m_state = State::Cancelled;
}

bool SeriesReload::waitsToSettle() const
{
    return m_settle->isActive();
}

double SeriesReload::automaticShiftShown(double previous) const
{
    if (!m_series[1].requested)
        return previous;
    return m_request.shift.value_or(0.0); // without a shift nothing was read: the series is empty
}

long long SeriesReload::rowsRead() const
{
    long long rows = 0;
    for (const SeriesOutcome &s : m_series)
        rows += s.rows;
    if (m_builder)
        rows += m_builder->rows();
    return rows;
}

void SeriesReload::end(State state)
{
    m_settle->stop();
    if (m_reader->isRunning())
        m_reader->abandon();
    if (m_builder && m_part >= 0)
        m_series[m_part].rows = m_builder->rows();
    m_builder.reset();
    m_part = -1;
    // The containers go to the chart; the next reload gathers into those it gets back.
    m_spare[0].reset();
    m_spare[1].reset();
    m_state = state;
    // What the chart shows from here on: this reload's rows, or (a refresh
    // given up) the complete state it refreshed.
    m_keepsShown = state == State::Cancelled && m_complete && *m_complete == m_request;
    if (state == State::Done)
        m_complete = m_request;
    else if (!m_keepsShown)
        m_complete.reset();
    emit ended();
}

QString SeriesReload::showIn(QCPGraph *manual, QCPGraph *automatic)
{
    QString texts[2];
    QCPGraph *graphs[2] = {manual, automatic};
    for (int part = 0; part < 2; ++part) {
        const SeriesOutcome &o = m_series[part];
        if (!o.requested)
            continue;
        // The container the chart no longer shows gathers the next reload's points.
        m_spare[part] = graphs[part]->data();
        graphs[part]->setData(o.points);
        if (!o.complete)
            texts[part] = model::interruptedText(part == 1, o.rows);
        else if (o.summarised)
            texts[part] = model::summaryText(part == 1, o.summary);
    }
    return model::joinSummaries(texts[0], texts[1]);
}

} // namespace app

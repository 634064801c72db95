/*
 * Switches the chart between the automatic series and a second graph that shows it corrected
 * segment by segment, and saves the corrected series to a workbook. setOn() swaps the two graphs
 * in the plot, legend and read-out and tells the model whether its analysis is wanted; each change
 * of the model then leads to refresh(), which recomputes the corrections and the points. The
 * original series is hidden but keeps its data, because both refresh() and saveWorkbook() read
 * from it.
 */
#include "SegmentAlignment.h"

#include "AlignedWorkbook.h"
#include "AnalysisModel.h"
#include "ReadoutOverlay.h"

#include <qcustomplot.h>

#include <stdexcept>

namespace app {

SegmentAlignment::SegmentAlignment(const Window &window, QObject *parent) : QObject(parent), m_window(window)
{
    // Connected for good; refresh() returns at once while the view is off.
    connect(m_window.model, &model::AnalysisModel::changed, this, &SegmentAlignment::refresh);
}

QString SegmentAlignment::seriesName()
{
    return QStringLiteral("ВЕЛТ (по участкам)");
}

QString SegmentAlignment::titleSuffix() const
{
    return m_on ? QStringLiteral(" — ") + seriesName() : QString();
}

void SegmentAlignment::setOn(bool on)
{
    // A repeated call must not get through: a second "on" would overwrite the remembered shift
    // with the 0 set by the first.
    if (on == m_on)
        return;
    m_on = on;
    QCPGraph *automatic = m_window.autoSeries;
    if (on) {
        // Made on first use and then kept; the chart owns it. The look is copied from the
        // automatic series at that moment only.
        if (!m_graph) {
            m_graph = m_window.chart->addGraph(automatic->keyAxis(), automatic->valueAxis());
            m_graph->setName(seriesName());
            m_graph->setPen(automatic->pen());
            m_graph->setLineStyle(automatic->lineStyle());
            m_graph->setScatterStyle(automatic->scatterStyle());
            m_graph->setLayer(automatic->layer());
            m_graph->setAdaptiveSampling(automatic->adaptiveSampling());
            m_graph->setSelectable(QCP::stNone);
        }
        automatic->setVisible(false);
        automatic->removeFromLegend();
        m_graph->setVisible(true);
        m_graph->addToLegend();
        m_window.readout->setAutomaticSeries(m_graph);
        m_window.model->setWanted(this, true);
        const int count = m_window.shiftCount();
        // Remembered before applyShift(), which changes the field.
        m_shiftBefore = count;
        if (count != 0)
            m_window.applyShift(0);
    } else {
        m_window.model->setWanted(this, false);
        m_graph->setVisible(false);
        m_graph->removeFromLegend();
        m_graph->data()->clear();
        automatic->setVisible(true);
        automatic->addToLegend(); // after the manual series, as before
        m_window.readout->setAutomaticSeries(automatic);
        m_corrections.clear();
        // The old count returns only if the field still holds 0. With 5 before the view, 5 comes
        // back; if the user entered 3 meanwhile, 3 stays.
        const std::optional<int> before = std::exchange(m_shiftBefore, std::nullopt);
        if (before && *before != 0 && m_window.shiftCount() == 0)
            m_window.applyShift(*before);
    }
    m_window.titleChanged();
    refresh();
}

void SegmentAlignment::refresh()
{
    if (!m_on)
        return;
    const model::AnalysisModel &model = *m_window.model;
    m_corrections = model.hasResult() ? analysis::segmentCorrections(model.result(), m_window.stepMm())
                                      : std::vector<analysis::Correction>{};
    // A fresh container each time, so without corrections the graph is emptied and shows no
    // outdated points.
    auto points = QSharedPointer<QCPGraphDataContainer>::create();
    if (!m_corrections.empty()) {
        // The automatic points the chart holds carry the shift shown; the
        // corrections replace it.
        const double shift = model.shownShiftMm();
        QVector<QCPGraphData> corrected;
        corrected.reserve(m_window.autoSeries->data()->size());
        for (const QCPGraphData &p : *m_window.autoSeries->data()) {
            // Takes the shown shift off first: a point drawn at 12.5 with a shift of 2.0 was
            // stored as 10.5, and the correction applies to 10.5. The next line relies on a
            // non-empty list having a correction for each key.
            const double stored = shift == 0 ? p.value : p.value - shift;
            corrected.append(QCPGraphData(p.key, analysis::correctedValue(stored, *analysis::correctionAt(m_corrections, p.key))));
        }
        // `true` promises sorted keys, which holds because the keys are taken unchanged and in
        // order from a sorted container.
        points->set(corrected, true);
    }
    m_graph->setData(points);
    m_window.chart->replot(QCustomPlot::rpQueuedReplot);
    emit changed();
}

void SegmentAlignment::saveWorkbook(const QString &fileName, const QString &manualName, const QString &automaticName,
                                    int manualId, int automaticId, const QString &coordinate) const
{
    // Always throws, so the checks below need no return after it.
    const auto fail = [&](const QString &reason) {
        throw std::runtime_error(
            QStringLiteral("Выровненный ряд не сохранён в «%1»: %2").arg(fileName, reason).toStdString());
    };
    // Asked first, since switching off clears the corrections and the next check would then give a
    // misleading reason.
    if (!m_on)
        fail(QStringLiteral("включите вид «ВЕЛТ по участкам»"));
    if (m_corrections.empty())
        fail(m_window.model->hasResult() ? QStringLiteral("анализ разности не нашёл участков")
                                         : QStringLiteral("анализ разности ещё не готов"));
    // The values stored are written as read: the points must carry no shift.
    if (m_window.model->shownShiftMm() != 0)
        fail(QStringLiteral("сдвиг ВЕЛТ не 0: дождитесь окончания загрузки"));
    std::vector<output::StoredReading> readings;
    readings.reserve(static_cast<std::size_t>(m_window.autoSeries->data()->size()));
    // The readings go out uncorrected, with the corrections beside them.
    for (const QCPGraphData &p : *m_window.autoSeries->data())
        readings.push_back({p.key, p.value});
    output::AlignedSource source{manualName, automaticName, manualId, automaticId, coordinate};
    output::writeAlignedWorkbook(fileName, readings, m_corrections, source);
}

} // namespace app

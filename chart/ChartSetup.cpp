#include "ChartSetup.h"

#include "AxisTickers.h"
#include "ChartTools.h"
#include "AnalysisModel.h"
#include "DifferencePanel.h"
#include "Palette.h"
#include "TitleText.h"

#include <qcustomplot.h>

namespace chart {

namespace {

const QString kValueAxisTitle = QStringLiteral("Смещение, мм");
const QString kDateAxisTitle = QStringLiteral("Дата / Время");

// The legend lets 70 of 255 steps of the lines behind it through.
constexpr int kLegendOpacity = 255 - 70;

QCPGraph* addSeries(QCustomPlot* chart, const QString& name, const QColor& colour)
{
    QCPGraph* graph = chart->addGraph(chart->xAxis, chart->yAxis);
    graph->setName(name);
    graph->setPen(QPen(colour, 1));
    graph->setLineStyle(QCPGraph::lsLine);
    graph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssNone));
    graph->setAdaptiveSampling(true);
    return graph;
}

} // namespace

ChartHandles configureChart(QCustomPlot* chart, DateStepHandler onDateStep)
{
    ChartHandles handles;

    // Labels and numbers never follow the system locale: "." is the decimal point.
    chart->setLocale(QLocale::c());
    chart->setInteractions(QCP::Interactions());

    // At most two lines, however long the sensor names are.
    handles.title = new model::TitleElement(chart);
    handles.title->setTextFlags(Qt::AlignCenter);
    chart->plotLayout()->insertRow(0);
    chart->plotLayout()->addElement(0, 0, handles.title);

    QCPAxis* valueAxis = chart->yAxis;
    valueAxis->setLabel(kValueAxisTitle);
    valueAxis->setSubTicks(false);
    valueAxis->setNumberFormat(QStringLiteral("g"));
    valueAxis->setNumberPrecision(9);
    valueAxis->setTicker(QSharedPointer<ValueAxisTicker>::create(valueAxis));

    QCPAxis* dateAxis = chart->xAxis;
    dateAxis->setLabel(kDateAxisTitle);
    dateAxis->setSubTicks(false);
    handles.dateTicker = QSharedPointer<DateAxisTicker>::create(dateAxis);
    if (!onDateStep)
        onDateStep = [chart](DateTimeStep unit) { setDateAxisTitle(chart, unit); };
    handles.dateTicker->setStepCallback(std::move(onDateStep));
    dateAxis->setTicker(handles.dateTicker);

    handles.manualSeries = addSeries(chart, QStringLiteral("Ручной"), palette::kManual);
    handles.autoSeries = addSeries(chart, QStringLiteral("ВЕЛТ"), palette::kAutomatic);

    chart->legend->setVisible(true);
    chart->axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignRight);
    chart->legend->setBrush(QColor(255, 255, 255, kLegendOpacity));

    // Labels are spaced for the size the chart is drawn at, on screen and on
    // every other surface.
    keepLabelsPlannedForTheLayout(chart);

    handles.tools = new ChartTools(chart, handles.manualSeries, handles.autoSeries);
    handles.analysis = new model::AnalysisModel(chart);
    handles.differencePanel = new DifferencePanel(chart, handles.manualSeries, handles.autoSeries, handles.tools,
                                                  handles.dateTicker, handles.analysis);
    return handles;
}

bool setDateAxisTitle(QCustomPlot* chart, DateTimeStep unit)
{
    // With plots stacked on one date axis, the dates and their title are
    // written under the lowest one only; the others keep no title.
    const QString title = dateAxisTitle(unit);
    bool changed = false;
    const QList<QCPAxisRect*> rects = chart->axisRects();
    for (QCPAxisRect* rect : rects) {
        QCPAxis* dates = rect->axis(QCPAxis::atBottom);
        if (!dates)
            continue;
        const QString wanted = dates->tickLabels() ? title : QString();
        if (dates->label() == wanted)
            continue;
        dates->setLabel(wanted);
        changed = true;
    }
    if (changed)
        chart->replot(QCustomPlot::rpQueuedReplot);
    return changed;
}

} // namespace chart

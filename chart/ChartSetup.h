#pragma once

#include "DateTicker.h"

#include <QSharedPointer>

#include <functional>

class QCustomPlot;
class QCPGraph;
class QCPTextElement;

namespace model {
class AnalysisModel;
}
namespace chart {
class ChartTools;
class DateAxisTicker;
class DifferencePanel;

// The parts of the configured chart that the window code works with afterwards.
struct ChartHandles {
    QCPTextElement* title = nullptr; // text set on every reload; empty is allowed
    QCPGraph* manualSeries = nullptr;
    QCPGraph* autoSeries = nullptr; // added second, so drawn over the manual one
    QSharedPointer<DateAxisTicker> dateTicker;
    ChartTools* tools = nullptr; // view state and mouse gestures
    model::AnalysisModel* analysis = nullptr; // the difference analysis of the series shown
    DifferencePanel* differencePanel = nullptr; // off until switched on
};

// Called with the unit of the date labels each time the date axis computes them,
// in the middle of a redraw: it may only set texts, never reload or draw.
using DateStepHandler = std::function<void(DateTimeStep)>;

// Gives a fresh chart its fixed look: title band, axis titles and labels, the
// two series, the legend and the mouse tools; the chart's own interactions stay
// off; the difference panel, off. `onDateStep` receives every unit the date axis reports; without one the
// axis title is kept up to date directly (setDateAxisTitle).
ChartHandles configureChart(QCustomPlot* chart, DateStepHandler onDateStep = {});

// Names the unit of the date labels in the bottom axis title (of each plot
// whose date axis shows labels; a plot stacked above another keeps none). Only a real change
// touches the title, and it asks for one more queued redraw so the new title gets
// laid out; an unchanged unit costs nothing, so redraws never loop. Returns
// whether the title changed.
bool setDateAxisTitle(QCustomPlot* chart, DateTimeStep unit);

} // namespace chart

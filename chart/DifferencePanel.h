#pragma once

#include "Comparison.h"
#include "Analysis.h"
#include "SensorHealth.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QSharedPointer>
#include <QString>

#include <cstddef>
#include <optional>
#include <vector>

class QCustomPlot;
class QCPAxisRect;
class QCPGraph;
class QCPMarginGroup;

namespace model {
class AnalysisModel;
}
namespace chart {
class ChartTools;
class DateAxisTicker;
class DifferenceDrawing;

// A label the panel writes in the strip between the two plots (widget pixels).
struct PanelLabel {
    QString text;
    QRect rect;
};

// Where labels go in the strip: each label a rectangle of its width, its left
// edge at `left`; `right` is where the strip ends. A label that would cross
// the strip's right end goes to the other side of its anchor (`flipLeft`, its
// left edge then). Labels are taken in the order given, the most important
// first, each into the first row where it keeps `gap` pixels from every label
// already there; the result is the row of each label (0 at the top), or -1
// for a label that finds no room in `maxRows` rows and is left out, so that
// many steps close together never pile their labels up or squeeze the plots.
struct LabelRequest {
    int left = 0;
    int width = 0;
    int flipLeft = 0;
};
struct LabelPlace {
    int left = 0;
    int row = 0;
};
std::vector<LabelPlace> stackLabelsInRows(const std::vector<LabelRequest>& labels, int right, int gap, int maxRows);

// One text of the strip between the plots, before it is placed.
struct StripLabel {
    enum class Kind {
        Message, // nothing found: centred in the first row
        Step,    // beside the line at `date`
        PossibleStep, // beside its hatched stretch, starting at `date`
        DriftChange,  // beside the dotted line at `date` where only the drift changes
        Drift,   // centred at `date`, the middle of the drifting segment's part shown
        Notes,   // remarks on the whole analysis: centred in a row of their own under the others
    };
    Kind kind = Kind::Message;
    QString text;
    double date = 0;
};
// The strip's texts for the dates `shown`, the most important first: the
// message when nothing was found, else the possible step at the end (the
// freshest news), the steps, the changes of drift (driftChangeText) and then
// the drifting segments over the dates shown, a segment whose change of
// drift is shown not again (that label says the drift); last the notes
// (analysisNotesText, then the automatic sensor's findings, sensorNotesText,
// when `health` is given), if any, after `remark` (what another window says
// of the pair, e.g. the overview's finding) when there is one. Without pairs
// (the panel itself says why) only the remark.
std::vector<StripLabel> stripLabels(const analysis::Analysis& result, Span shown,
                                    const analysis::SensorHealth* health = nullptr, const QString& remark = {});

// The fit of `segment` (its line plus the season, Analysis::fitAt) over its
// part inside `dates`, as (date, mm) points to join: its two ends without a
// season, else `pieces` + 1 evenly spaced points. The last segment's fit
// ends at the last pair before a possible step (its fit leaves those out).
// Empty when no part is inside.
std::vector<QPointF> fittedLine(const analysis::Analysis& result, std::size_t segment, Span dates, int pieces);

// The stretch of the possible step at the end, dates: from its date to its
// last pair; nothing without one.
std::optional<Span> possibleStepStretch(const analysis::Analysis& result);

// The panel's value range: the pairs the fits use and every segment's ±2σ
// band about its fit (season included), with a margin. Outliers take no part, so one spike cannot squash the
// differences into a flat line (they are drawn as markers at the edge
// instead); every pair counts when all are outliers. {-1, 1} without pairs.
Span differenceValueExtent(const analysis::Analysis& result);

// An outlier whose difference lies beyond the values shown: drawn as a small
// triangle at the edge it lies past, pointing out.
struct EdgeMarker {
    double date = 0;
    double difference = 0;
    bool above = false; // past the top edge; else past the bottom one
};
// The outliers inside `dates` beyond `values`, in date order.
std::vector<EdgeMarker> outliersBeyond(const analysis::Analysis& result, Span dates, Span values);

// The difference panel: when on, a second plot under the main one in the same
// chart (about a third of the height) drawing the analysis model's result:
// automatic − manual at each manual reading, the segments with their fitted
// lines and a ±2σ band, and the steps as vertical lines through both plots.
// It only draws: the model computes, and the panel asks for the analysis
// only while it is on. Its date axis shows the dates in place of the main
// one (both stay equal, zoom and pan of either move both) and both plots'
// left and right edges line up whatever the width of their value labels.
// Off, the chart is laid out exactly as without it. Owned by the chart.
class DifferencePanel : public QObject {
    Q_OBJECT
public:
    DifferencePanel(QCustomPlot* chart, QCPGraph* manualSeries, QCPGraph* autoSeries, ChartTools* tools,
                    QSharedPointer<DateAxisTicker> dateTicker, model::AnalysisModel* model);
    ~DifferencePanel() override;

    bool isOn() const { return m_rect != nullptr; }
    // Adds the panel to the chart's layout or takes it out, and tells the
    // model whether the panel needs the analysis. Asks for a queued redraw.
    void setOn(bool on);
    // The panel's plot area; nullptr while off.
    QCPAxisRect* axisRect() const { return m_rect; }
    // Whether `pos` (widget pixels) lies over the panel's plot area.
    bool contains(QPoint pos) const;

    model::AnalysisModel* model() const { return m_model; }

    // A remark on the pair shown, first in the strip's notes until it is
    // set again ("из обзора: …"); empty for none. Asks for a queued redraw.
    void setRemark(const QString& remark);
    QString remark() const { return m_remark; }

    // The segment under `pos` (widget pixels) on the panel.
    std::optional<std::size_t> segmentAt(QPoint pos) const;
    // The read-out over the panel for the mouse at `pos` (widget pixels).
    ReadoutContent readoutAt(QPoint pos) const;

    // What the strip between the plots shows after the last layout: the step
    // and drift labels and the message, with their rectangles.
    std::vector<PanelLabel> labels() const;
    // The panel's full value range: differenceValueExtent() of the result.
    Span valueExtent() const;
    // The outliers drawn at the edges for the dates and values shown now.
    std::vector<EdgeMarker> edgeMarkers() const;
    // The fitted line of `segment` as drawn for the dates shown now (a point every few pixels with a season).
    std::vector<QPointF> fittedLine(std::size_t segment) const;

private:
    void build();
    void tearDown();
    void fitStrip();
    // A new result (or none): redrawn; the first one a new panel shows gets its values in view.
    void modelChanged();

    QCustomPlot* m_chart;
    QCPGraph* m_manual;
    QCPGraph* m_auto;
    ChartTools* m_tools;
    QSharedPointer<DateAxisTicker> m_dateTicker;
    QCPAxisRect* m_rect = nullptr;
    QCPMarginGroup* m_group = nullptr;
    DifferenceDrawing* m_drawing = nullptr;
    model::AnalysisModel* m_model;
    bool m_fitting = false;
    bool m_fitPending = false; // the panel came on before its analysis
    QString m_remark;
};

} // namespace chart

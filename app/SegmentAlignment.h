#pragma once

#include "Corrections.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

class QCustomPlot;
class QCPGraph;

namespace model {
class AnalysisModel;
}
namespace chart {
class ReadoutOverlay;
}

namespace app {

// The chart view "ВЕЛТ по участкам": the automatic series drawn with each
// segment's own correction (analysis::segmentCorrections, in the shift
// field's step), so that every segment lies on the manual series. While it is
// on, the chart's automatic series is hidden and a graph of its own,
// "ВЕЛТ (по участкам)", takes its place in the plot, the legend and the
// read-out; the shift field is set to 0 (the corrections take its place) and
// given back when the view goes off, unless it was changed meanwhile. The
// corrections come from the analysis of what the chart shows; until it is
// there (or without segments) the corrected graph is empty. Off, the chart
// is exactly as without this view.
class SegmentAlignment : public QObject {
    Q_OBJECT
public:
    struct Window {
        QCustomPlot *chart = nullptr;
        QCPGraph *autoSeries = nullptr;
        chart::ReadoutOverlay *readout = nullptr;
        model::AnalysisModel *model = nullptr;
        std::function<double()> stepMm;          // the shift field's step, mm (0 when the scale does not parse)
        std::function<int()> shiftCount;          // the shift field's count
        std::function<void(int count)> applyShift; // puts a count into the shift field (a reload follows)
        std::function<void()> titleChanged;       // the chart's title is to be made again
    };
    explicit SegmentAlignment(const Window &window, QObject *parent = nullptr);

    bool isOn() const { return m_on; }
    void setOn(bool on);
    // " — ВЕЛТ (по участкам)" while on, for the chart's title; empty when off.
    QString titleSuffix() const;
    // The corrections drawn now; empty while off or without an analysis.
    const std::vector<analysis::Correction> &corrections() const { return m_corrections; }
    QCPGraph *correctedSeries() const { return m_graph; }

    // Writes the automatic series shown with its corrections
    // (output::writeAlignedWorkbook); throws with a clear reason while the
    // view is off, the analysis is not there or the shift is not 0.
    void saveWorkbook(const QString &fileName, const QString &manualName, const QString &automaticName, int manualId,
                      int automaticId, const QString &coordinate) const;

    static QString seriesName(); // "ВЕЛТ (по участкам)"

signals:
    void changed();

private:
    void refresh();

    Window m_window;
    bool m_on = false;
    QCPGraph *m_graph = nullptr;
    std::optional<int> m_shiftBefore; // the count the field held before the view set it to 0
    std::vector<analysis::Correction> m_corrections;
};

} // namespace app

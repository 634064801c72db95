#pragma once

#include "Comparison.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <cstddef>
#include <functional>
#include <optional>

class QAction;
class QActionGroup;
class QCustomPlot;
class QCPGraph;
class QMenu;
class QWidget;

namespace model {
class AnalysisModel;
}
namespace chart {
class DifferencePanel;
}

namespace app {

class SegmentsDialog;

// The commands that work on what the chart shows and its difference
// analysis: the alignment over the shown range and by segment, the
// difference panel with its model and sensitivity, the segments dialog. They
// take the points shown and the shift those carry from the analysis model,
// never the shift field, which may already hold a newer value; while a load
// runs they are disabled, as the state shown is about to change.
class AnalysisCommands : public QObject {
    Q_OBJECT
public:
    struct Window {
        QWidget *widget = nullptr;
        QCustomPlot *chart = nullptr;
        QCPGraph *manualSeries = nullptr;
        QCPGraph *autoSeries = nullptr;
        model::AnalysisModel *model = nullptr;
        chart::DifferencePanel *panel = nullptr;
        std::function<QString()> scaleText;        // the scale selected beside the shift field
        std::function<bool()> automaticSelected;   // an automatic sensor is chosen
        std::function<bool()> loading;             // a reload runs
        std::function<void(int count)> applyShift; // puts a count into the shift field
        std::function<QString()> pairText;         // the match and coordinate shown, for the dialog's title
    };
    explicit AnalysisCommands(const Window &window, QObject *parent = nullptr);

    // The shift over the date range shown, in steps of the selected scale.
    chart::ShiftSuggestion suggestion() const;
    // The alignment item's text and state for the state shown.
    void updateAlignAction(QAction *align) const;
    void alignOnShownRange();
    void alignOnSegment(std::size_t segment);
    // The panel on or off; on, the model and sensitivity start from their defaults.
    void setPanelOn(bool on);
    void showSegmentsDialog();
    // Readies the chart's menu for a click at `pos` (chart pixels): asks for
    // the analysis, shows the panel's options over the panel, fills the
    // segment submenu with the segment under the mouse first. A menu not
    // under the mouse (from the keyboard, the mouse away from the plots)
    // belongs to no plot: it shows the panel's options while the panel is on.
    void prepareMenu(QPoint pos, bool underMouse = true);

    QMenu *modelMenu() const { return m_modelMenu; }
    QMenu *sensitivityMenu() const { return m_sensitivityMenu; }
    QMenu *segmentMenu() const { return m_segmentMenu; }
    SegmentsDialog *segmentsDialog() const;

private:
    void fillSegmentMenu();
    void modelChanged();
    void optionsChosen();
    double scaleStepMm() const;
    bool canAlign() const;

    Window m_window;
    QMenu *m_modelMenu = nullptr;
    QMenu *m_sensitivityMenu = nullptr;
    QMenu *m_segmentMenu = nullptr;
    QActionGroup *m_models = nullptr;
    QActionGroup *m_sensitivities = nullptr;
    QPointer<SegmentsDialog> m_dialog;
    std::optional<std::size_t> m_menuFirst; // the segment under the mouse when the menu opened
};

} // namespace app

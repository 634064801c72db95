#pragma once

#include "PairSelection.h"

#include "Comparison.h"
#include "DateTicker.h"

#include <QDate>
#include <QMainWindow>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QCustomPlot;
class QCPGraph;
class QCPTextElement;
class QComboBox;
class QDateEdit;
class QSpinBox;
class QCheckBox;
class QGroupBox;
class QButtonGroup;
class QToolButton;
class QStatusBar;
class QLabel;
class QFrame;
class QPrinter;
class QAction;
class QMenu;

namespace model {
class AnalysisModel;
}
namespace Ui {
class TForm1;
}
namespace data {
class TDM;
}
namespace chart {
class ChartTools;
class DifferencePanel;
class ReadoutOverlay;
}
namespace app {
class AnalysisCommands;
class ExportRun;
class LoadProgress;
class SegmentAlignment;
class SegmentsDialog;
class SensorLists;
class SeriesReload;
}


// The main window: the chart above, the controls below, the status bar. It
// wires the pieces that do the work (the reload, its progress, the export,
// the analysis and its commands) to the controls; handlers only read the
// controls, call those pieces and put their result on screen; errors leaving
// them reach the one error display.
class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    // Creates the window over the data module; FormCreate runs at once.
    explicit TForm1(data::TDM &dm, QWidget *parent = nullptr);
    ~TForm1() override;

    // Components, named by role and kind.
    QFrame *Panel1 = nullptr;
    QFrame *Panel2 = nullptr;
    QFrame *Bevel1 = nullptr;
    QCustomPlot *Chart1 = nullptr;
    QCPGraph *ManualSeries = nullptr;
    QCPGraph *AutoSeries = nullptr;
    QComboBox *ManualSensComboBox = nullptr;
    QComboBox *AutoSensComboBox = nullptr;
    QDateEdit *DateEditFrom = nullptr;
    QDateEdit *DateEditTo = nullptr;
    QSpinBox *AutoShiftSpinEdit = nullptr;
    QComboBox *ScaleComboBox = nullptr;
    QCheckBox *RawDataCheckBox = nullptr;
    QGroupBox *XYRadioGroup = nullptr;
    QToolButton *RefreshButton = nullptr;
    QToolButton *PrintButton = nullptr;
    QToolButton *ExcelButton = nullptr;
    QToolButton *SavePictureButton = nullptr;
    QStatusBar *StatusBar1 = nullptr;

    // Start-up.
    void FormCreate();
    void FormShow();
    QString GetVersionString() const;

    // Sensor lists, read without blocking: LoadManualSensors reads the manual
    // list and, once it is filled, LoadAutoSensors the automatic one, which
    // then runs SensComboBoxChange. An error stops the sequence at the error
    // box; F5 starts it again.
    void LoadManualSensors();
    void LoadAutoSensors();

    // Measurement query as the controls set it.
    QString CoordinateColumn() const;
    QString BuildMeasurementFilter(bool automatic, QDate first, QDate last) const;

    // Series and texts. LoadSeries starts the reload and returns at once;
    // the chart, the title and the summary panel change when it ends, a
    // reload still running being given up first (the newest change wins).
    void LoadSeries();
    void UpdateChartTitle();
    // Gives the running reload up (Esc, the button beside the progress):
    // the title follows the controls, a series not read to the end shows the
    // points read and is named interrupted in the summary panel.
    void CancelLoad();
    bool isLoading() const;
    app::SeriesReload *reload() const { return m_reload; }
    // The load's progress beside the status panels (shown only for a load
    // that takes longer than a moment) and its cancel button.
    QWidget *loadProgress() const;
    QToolButton *CancelLoadButton = nullptr;

    // What another window asks this one to show: the one way in from outside
    // (the dam overview's "show in the main window"); no other class sets
    // the controls. Further wishes go in as members with a default that
    // keeps what the window shows.
    using PairSelection = app::PairSelection;
    // Selects the pair (with the dates, the shift and the remark asked for)
    // and reloads once (not once a changed control), then
    // brings the window to the front. Throws, changing nothing, when a
    // sensor is not in its list (the lists predate the catalogue read).
    void selectPair(const PairSelection &selection);

    // View control handlers.
    void SensComboBoxChange();
    void DateEditChange();
    void XYRadioGroupClick();
    void RawDataCheckBoxChange();
    void AutoShiftSpinEditChange();
    void ScaleComboBoxChange();
    void RefreshButtonClick();
    void DateTimeIntervalChartSource1DateTimeStepChange(chart::DateTimeStep step);

    // Outputs.
    void PrintButtonClick();
    void SavePictureButtonClick();
    void ExcelButtonClick();
    void ExportToSpreadsheet(const QString &fileName);

    // Selected radio item of XYRadioGroup (0 X, 1 Y, -1 none).
    int xyItemIndex() const;
    void setXyItemIndex(int index);
    // Text of status panel 0 or 1.
    QString statusPanelText(int panel) const;
    QString chartTitleText() const;
    QString shiftHint() const;
    chart::ChartTools *chartTools() const { return m_tools; }

    // The dialogs, replaceable so that tests drive the commands without a
    // modal loop. A save dialog gets the filter ("Excel|*.xlsx") and returns
    // the chosen name, empty when cancelled; the print dialog returns whether
    // the user confirmed, having set up the printer.
    std::function<QString(const QString &filter)> saveDialog;
    std::function<bool(QPrinter &printer)> printDialog;

    // Commands shared by the chart's context menu, the window's keys and the
    // toolbar buttons: one action each, its key working anywhere in the window
    // except where a text field uses that key itself.
    QAction *AlignAction = nullptr;       // Ctrl+L
    QAction *ShowAllAction = nullptr;     // Home
    QAction *WholeSeriesAction = nullptr; // Ctrl+Home: the dates back to the whole series
    QAction *CopyChartAction = nullptr;   // Ctrl+C
    QAction *RefreshAction = nullptr;     // F5
    QAction *PrintAction = nullptr;       // Ctrl+P
    QAction *SavePictureAction = nullptr; // Ctrl+S
    QAction *ExcelAction = nullptr;       // Ctrl+E
    QAction *DifferenceAction = nullptr;  // Ctrl+D, checkable: the difference panel
    QAction *SegmentsAction = nullptr;    // Ctrl+Shift+D: the segments dialog
    QAction *OverviewAction = nullptr;    // Ctrl+Shift+O: the dam overview
    QAction *CancelLoadAction = nullptr;  // Esc, while a load runs
    QAction *SegmentViewAction = nullptr; // Ctrl+Shift+L, checkable: "ВЕЛТ по участкам"
    QAction *SaveAlignedAction = nullptr; // Ctrl+Shift+E: the workbook of the series lined up by segment
    QAction *PairReportAction = nullptr;  // Ctrl+Shift+P: the pair's report (PDF)
    QAction *PrintPairReportAction = nullptr; // the pair's report through the print dialog
    QAction *KeyListAction = nullptr;     // F1: the list of keys and commands
    QMenu *ChartMenu = nullptr;
    QMenu *AlignSegmentMenu = nullptr;    // one item a segment
    chart::ReadoutOverlay *readout() const { return m_readout; }
    chart::DifferencePanel *differencePanel() const { return m_difference; }
    // The difference analysis of what the chart shows.
    model::AnalysisModel *analysisModel() const { return m_analysis; }
    app::AnalysisCommands *analysisCommands() const { return m_analysisCommands; }
    app::SegmentAlignment *segmentAlignment() const { return m_alignment; }
    app::SensorLists *sensorLists() const { return m_lists; }
    app::SegmentsDialog *segmentsDialog() const;

    void DifferenceActionExecute();
    void SegmentsActionExecute();
    void OverviewActionExecute();
    void AlignActionExecute();
    void ShowAllActionExecute();
    void WholeSeriesActionExecute();
    void KeyListActionExecute();
    void CopyChartActionExecute();
    void SegmentViewActionExecute();
    void SaveAlignedActionExecute();
    void PairReportActionExecute();
    void PrintPairReportActionExecute();
    // The pair's report straight to a PDF file (PairReportActionExecute prints it through the print dialog).
    void writePairReport(const QString &pdfFileName);
    // A save dialog replaceable by tests, for the report's PDF: returns the name, empty when cancelled.
    std::function<QString()> reportFileDialog;
    // Opens the chart's menu at `pos` (chart pixels) with the alignment's text up to date.
    void ChartContextMenu(QPoint pos, bool underMouse);

signals:
    // Both series are complete and the chart, the title and the summary
    // panel show them: the one place to hang work on a finished reload.
    void seriesLoaded();
    // A reload ended without completing (cancelled or failed); the window
    // shows the interrupted state.
    void seriesInterrupted();

protected:
    void showEvent(QShowEvent *event) override;
    // Closing gives a running load up at once, without waiting for the server.
    void closeEvent(QCloseEvent *event) override;

private:
    void takeComponents();
    // The dates as the window opens: 01.01.1980 to today (no reload by itself).
    void setWholeRange();
    void setupWork();
    void wireEvents();
    void setupAnalysisCommands();
    void updateAlignAction();
    void showReloadEnd();

    std::unique_ptr<Ui::TForm1> ui;
    data::TDM &m_dm;
    QCPTextElement *m_title = nullptr;
    chart::ChartTools *m_tools = nullptr;
    chart::ReadoutOverlay *m_readout = nullptr;
    chart::DifferencePanel *m_difference = nullptr;
    model::AnalysisModel *m_analysis = nullptr;
    app::AnalysisCommands *m_analysisCommands = nullptr;
    app::SegmentAlignment *m_alignment = nullptr;
    QButtonGroup *m_xyButtons = nullptr;
    QLabel *m_panel0 = nullptr;
    QLabel *m_panel1 = nullptr;
    bool m_shown = false;
    app::SeriesReload *m_reload = nullptr;
    app::SensorLists *m_lists = nullptr;
    app::LoadProgress *m_progress = nullptr;
    app::ExportRun *m_export = nullptr;
};

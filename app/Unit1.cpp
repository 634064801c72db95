/*
 * Runs the main window: it turns the state of the controls into reload requests and puts what
 * comes back into the chart, title, status bar and analysis. Changes of sensor, date, scale, shift
 * or coordinate lead to LoadSeries(), which starts m_reload or defers to a running export; the
 * reload's ended() signal leads to showReloadEnd(). Start-up goes from FormCreate() in the
 * constructor to FormShow() at the first show, then to the manual list, the automatic list and a
 * reload. selectPair() and WholeSeriesActionExecute() change several controls with signals
 * blocked, then ask for one reload.
 */
#include "Unit1.h"
#include "ToolkitSetup.h"

#include "ui_Unit1.h"

#include "AnalysisCommands.h"
#include "AnalysisModel.h"
#include "ChartPrinter.h"
#include "CommandTable.h"
#include "DifferencePanel.h"
#include "ChartSetup.h"
#include "ChartTools.h"
#include "CountText.h"
#include "ElidedLabel.h"
#include "ErrorDisplay.h"
#include "ExportRun.h"
#include "Formats.h"
#include "LoadProgress.h"
#include "MeasurementQuery.h"
#include "OverviewWindow.h"
#include "PictureExport.h"
#include "ReadoutOverlay.h"
#include "SensorLists.h"
#include "SeriesReload.h"
#include "SegmentAlignment.h"
#include "PairReport.h"
#include "SeriesLoader.h"
#include "Version.h"
#include "Controls.h"
#include "Dialogs.h"
#include "WindowPlacement.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QSignalBlocker>
#include <QClipboard>
#include <QCloseEvent>
#include <QLabel>
#include <QPrinter>
#include <stdexcept>
#include <qcustomplot.h>

// The order matters: takeComponents() fills the members the rest uses, setupWork() makes the
// workers, wireEvents() connects the controls, and FormCreate() runs last because it sets the
// dates. With the signals already wired, a date that changes there reaches LoadSeries(), which
// needs m_export, m_reload, m_progress and m_analysisCommands; with no sensor chosen that reload
// ends inside start().
TForm1::TForm1(data::TDM &dm, QWidget *parent) : QMainWindow(parent), ui(std::make_unique<Ui::TForm1>()), m_dm(dm)
{
    ui->setupUi(this);
    takeComponents();
    setWindowIcon(QIcon(QStringLiteral(":/app.png")));
    app::fitCaptions({ui->Label1, ui->Label2, ui->Label3, ui->Label4, ui->Label5, ui->Label6, ui->Label7, RawDataCheckBox},
                     ManualSensComboBox->x());
    // The separator spans the panel whatever its width; the panel clips it.
    Bevel1->setGeometry(0, 0, 16384, 4);
    m_xyButtons = new QButtonGroup(this);
    // The ids are the coordinate index that xyItemIndex() returns and CoordinateColumn() passes
    // on, so they cannot be renumbered on their own.
    m_xyButtons->addButton(ui->XRadioButton, 0);
    m_xyButtons->addButton(ui->YRadioButton, 1);
    m_panel0 = new QLabel(StatusBar1);
    m_panel0->setFixedWidth(200);
    // The summary gives way at narrow widths; the load's progress beside it never does.
    m_panel1 = new app::ElidedLabel(StatusBar1);
    // With stretch 0 the first panel keeps its 200 pixels; the summary, with stretch 1, takes the
    // width left over.
    StatusBar1->addWidget(m_panel0, 0);
    StatusBar1->addWidget(m_panel1, 1);

    const chart::ChartHandles handles = chart::configureChart(
        Chart1, [this](chart::DateTimeStep step) { DateTimeIntervalChartSource1DateTimeStepChange(step); });
    m_title = handles.title;
    ManualSeries = handles.manualSeries;
    AutoSeries = handles.autoSeries;
    m_tools = handles.tools;
    m_difference = handles.differencePanel;
    m_analysis = handles.analysis;
    m_readout = new chart::ReadoutOverlay(Chart1, ManualSeries, AutoSeries);
    m_readout->setPanel(m_difference);

    // The commands below reach the dialogs through these members. An empty file name, or false
    // from printDialog, means the user declined, and the command stops without a message.
    saveDialog = [this](const QString &filter) { return app::askSaveFileName(this, filter); };
    printDialog = [this](QPrinter &printer) { return app::askPrinter(this, printer); };
    reportFileDialog = [this] { return app::askSaveFileName(this, QStringLiteral("PDF|*.pdf")); };
    setupWork();
    wireEvents();
    app::ErrorDisplay::run([this] { FormCreate(); });
}

void TForm1::takeComponents()
{
    Panel1 = ui->Panel1;
    Panel2 = ui->Panel2;
    Bevel1 = ui->Bevel1;
    Chart1 = ui->Chart1;
    ManualSensComboBox = ui->ManualSensComboBox;
    AutoSensComboBox = ui->AutoSensComboBox;
    DateEditFrom = ui->DateEditFrom;
    DateEditTo = ui->DateEditTo;
    AutoShiftSpinEdit = ui->AutoShiftSpinEdit;
    ScaleComboBox = ui->ScaleComboBox;
    RawDataCheckBox = ui->RawDataCheckBox;
    XYRadioGroup = ui->XYRadioGroup;
    RefreshButton = ui->RefreshButton;
    PrintButton = ui->PrintButton;
    ExcelButton = ui->ExcelButton;
    SavePictureButton = ui->SavePictureButton;
    StatusBar1 = ui->StatusBar1;
}

void TForm1::setupWork()
{
    m_reload = new app::SeriesReload(m_dm, this);
    // The result of a reload arrives through this one signal, even when the reload ends inside
    // start(). A superseded reload does not emit it.
    connect(m_reload, &app::SeriesReload::ended, this, &TForm1::showReloadEnd);
    m_lists = new app::SensorLists(m_dm, ManualSensComboBox, AutoSensComboBox, this);
    connect(m_lists, &app::SensorLists::failed, this, [this](const QString &message) {
        m_progress->loadEnded();
        app::ErrorDisplay::show(message);
    });
    setupAnalysisCommands();
    new app::CommandTable(*this);
    SaveAlignedAction->setEnabled(false); // while "ВЕЛТ по участкам" is on
    updateAlignAction();
    m_progress = new app::LoadProgress(CancelLoadAction, StatusBar1);
    StatusBar1->addPermanentWidget(m_progress);
    CancelLoadButton = m_progress->cancelButton();
    m_export = new app::ExportRun(m_dm, this, ExcelAction, this);
    // LoadSeries() hands a change made during an export to deferReload(), and this signal brings
    // it back. The controls are read afresh then, so the request shows how they stand at that
    // moment.
    app::ErrorDisplay::bind(m_export, &app::ExportRun::reloadDue, this, &TForm1::LoadSeries);
}

// Defined here, where ui_Unit1.h makes Ui::TForm1 a complete type that can be deleted. Child
// objects such as m_reload go only after the window's own members; SeriesReload's destructor
// cancels silently, so showReloadEnd() is not called on a window half gone.
TForm1::~TForm1() = default;

void TForm1::wireEvents()
{
    app::ErrorDisplay::bind(ManualSensComboBox, &QComboBox::currentIndexChanged, this, &TForm1::SensComboBoxChange);
    app::ErrorDisplay::bind(AutoSensComboBox, &QComboBox::currentIndexChanged, this, &TForm1::SensComboBoxChange);
    app::ErrorDisplay::bind(DateEditFrom, &QDateEdit::dateChanged, this, &TForm1::DateEditChange);
    app::ErrorDisplay::bind(DateEditTo, &QDateEdit::dateChanged, this, &TForm1::DateEditChange);
    app::ErrorDisplay::bind(AutoShiftSpinEdit, &QSpinBox::valueChanged, this, &TForm1::AutoShiftSpinEditChange);
    app::ErrorDisplay::bind(ScaleComboBox, &QComboBox::currentIndexChanged, this, &TForm1::ScaleComboBoxChange);
    app::ErrorDisplay::bind(RawDataCheckBox, &QCheckBox::toggled, this, &TForm1::RawDataCheckBoxChange);
    // A click on the item already chosen changes nothing and reloads nothing.
    connect(m_xyButtons, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        // Moving from X to Y toggles two buttons and signals twice, (0, false) and (1, true).
        // Letting only the checked one through gives one reload for one pick.
        if (checked)
            app::ErrorDisplay::run([this] { XYRadioGroupClick(); });
    });
}

// ---------------------------------------------------------------- commands

void TForm1::setupAnalysisCommands()
{
    // The helpers get the window as a set of pointers and functions. The functions read the
    // controls when they are called, so the helpers see the current scale, selection and title,
    // not those of start-up.
    app::AnalysisCommands::Window window;
    window.widget = this;
    window.chart = Chart1;
    window.manualSeries = ManualSeries;
    window.autoSeries = AutoSeries;
    window.model = m_analysis;
    window.panel = m_difference;
    window.scaleText = [this] { return ScaleComboBox->currentText(); };
    window.automaticSelected = [this] { return AutoSensComboBox->currentIndex() >= 0; };
    window.loading = [this] { return isLoading(); };
    // The reload comes from the box's valueChanged signal, which stays silent when the value is
    // the same: applying 3 while the box holds 3 reloads nothing.
    window.applyShift = [this](int count) { AutoShiftSpinEdit->setValue(count); }; // reloads once, as any change
    window.pairText = [this] { return chartTitleText(); };
    m_analysisCommands = new app::AnalysisCommands(window, this);
    app::SegmentAlignment::Window view;
    view.chart = Chart1;
    view.autoSeries = AutoSeries;
    view.readout = m_readout;
    view.model = m_analysis;
    // One count of the shift box in millimetres, under the scale chosen at the moment of the call;
    // 0.0 when the scale text gives no shift.
    view.stepMm = [this] { return model::automaticShift(1, ScaleComboBox->currentText()).value_or(0.0); };
    view.shiftCount = [this] { return AutoShiftSpinEdit->value(); };
    view.applyShift = window.applyShift;
    view.titleChanged = [this] { UpdateChartTitle(); };
    m_alignment = new app::SegmentAlignment(view, this);
    AlignSegmentMenu = m_analysisCommands->segmentMenu();
    // Every redraw may show another date range or other points, and a new
    // analysis may find steps in it: the alignment's text and state (and so
    // Ctrl+L) follow both.
    connect(Chart1, &QCustomPlot::afterReplot, this, &TForm1::updateAlignAction);
    connect(m_analysis, &model::AnalysisModel::changed, this, &TForm1::updateAlignAction);
}

void TForm1::updateAlignAction()
{
    m_analysisCommands->updateAlignAction(AlignAction);
}

void TForm1::AlignActionExecute()
{
    m_analysisCommands->alignOnShownRange();
}

void TForm1::ShowAllActionExecute()
{
    m_tools->restore();
}

void TForm1::WholeSeriesActionExecute()
{
    // Without the blockers each date that changes would start a reload of its own, the first of
    // them with one old and one new date.
    const QSignalBlocker quietFrom(DateEditFrom), quietTo(DateEditTo);
    setWholeRange();
    m_tools->restore();
    LoadSeries();
}

// Blocks no signals itself: a caller that wants a single reload for both dates has to do so. The
// end date is the day of the call and does not move on if the window stays open past midnight.
void TForm1::setWholeRange()
{
    DateEditFrom->setDate(data::parseDate(QStringLiteral("01.01.1980")));
    DateEditTo->setDate(QDate::currentDate());
}

void TForm1::KeyListActionExecute()
{
    app::CommandTable::showKeyList(*this);
}

void TForm1::CopyChartActionExecute()
{
    QGuiApplication::clipboard()->setPixmap(output::chartPicture(Chart1));
}

void TForm1::SegmentViewActionExecute()
{
    m_alignment->setOn(SegmentViewAction->isChecked());
    // Asks the alignment for its state instead of repeating the action's check mark, so saving is
    // offered only if the view really is on.
    SaveAlignedAction->setEnabled(m_alignment->isOn());
}

void TForm1::SaveAlignedActionExecute()
{
    // Guards a call that does not come through the disabled action: it throws before a file dialog
    // opens.
    if (!m_alignment->isOn())
        throw std::runtime_error("Выровненный ряд сохраняется в виде «ВЕЛТ по участкам» (Ctrl+Shift+L)");
    const QString fileName = saveDialog(QStringLiteral("Excel|*.xlsx"));
    if (fileName.isEmpty())
        return;
    app::WaitCursor busy;
    // A list without a selection passes an empty name and the id 0.
    m_alignment->saveWorkbook(fileName, app::selectedText(ManualSensComboBox).value_or(QString()),
                              app::selectedText(AutoSensComboBox).value_or(QString()),
                              app::selectedId(ManualSensComboBox).value_or(0),
                              app::selectedId(AutoSensComboBox).value_or(0), CoordinateColumn());
}

void TForm1::PairReportActionExecute()
{
    const QString fileName = reportFileDialog();
    if (fileName.isEmpty())
        return;
    writePairReport(fileName);
}

void TForm1::PrintPairReportActionExecute()
{
    QPrinter &printer = app::reportPrinter();
    if (!printDialog(printer))
        return;
    // Made only once the dialog has been answered, so the wait covers the printing and not the
    // user's choice.
    app::WaitCursor busy;
    app::printPairReport(*this, printer);
}

void TForm1::writePairReport(const QString &pdfFileName)
{
    app::WaitCursor busy;
    // The app:: is needed: inside the class the bare name finds this one-parameter member first
    // and the call would not compile.
    app::writePairReport(*this, pdfFileName);
}

void TForm1::ChartContextMenu(QPoint pos, bool underMouse)
{
    m_analysisCommands->prepareMenu(pos, underMouse);
    updateAlignAction();
    // popup() returns at once, so the menu's entries and the alignment action have to be up to
    // date before it. The position arrives in the chart's coordinates and the menu wants screen
    // ones.
    ChartMenu->popup(Chart1->mapToGlobal(pos));
}

void TForm1::DifferenceActionExecute()
{
    m_analysisCommands->setPanelOn(DifferenceAction->isChecked());
}

void TForm1::SegmentsActionExecute()
{
    m_analysisCommands->showSegmentsDialog();
}

void TForm1::OverviewActionExecute()
{
    // A pair picked in the overview comes back through selectPair(), so it goes through the same
    // controls and the same reload as a choice made by hand.
    app::OverviewWindow::showFor(
        *this, [this](const app::PairSelection &pick) { selectPair(pick); }, m_dm, *m_lists);
}

app::SegmentsDialog *TForm1::segmentsDialog() const
{
    return m_analysisCommands->segmentsDialog();
}

// ---------------------------------------------------------------- start-up

void TForm1::FormCreate()
{
    data::applyProcessFormats();
    // The controls were made under the system's locale; from here on the
    // toolkit speaks the program's language in this window, in every window
    // and dialog opened later and in the calendars (month and day names), and
    // the controls show numbers and dates with Latin digits in the fixed
    // formats, whatever the system says now or later.
    QLocale::setDefault(app::toolkitLocale());
    // QLocale() copies the default locale, so this line works only after setDefault() above.
    setLocale(QLocale());
    setWholeRange();
    setWindowTitle(app::windowCaption(GetVersionString()));
}

QString TForm1::GetVersionString() const
{
    return app::versionText(app::programFileVersion());
}

void TForm1::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (m_shown)
        return;
    // A window gets a show event each time it is shown again, but FormShow() may run only once.
    // The flag is set before it, so a show event that arrives during the start-up does not begin
    // it a second time.
    m_shown = true;
    // The show event comes before the window is mapped, so it appears there at once.
    app::placeWholeOnScreen(this);
    app::ErrorDisplay::run([this] { FormShow(); });
}

// ScaleComboBoxChange() is called by hand so that the shift box has its hint before the scale is
// first changed. The reload it asks for has no sensor chosen yet and ends at once.
void TForm1::FormShow()
{
    // The window is up at once: the lists fill when the catalogue arrives,
    // then the first reload runs (LoadManualSensors goes on by itself).
    ScaleComboBoxChange();
    LoadManualSensors();
}

// ---------------------------------------------------------------- sensor lists

void TForm1::LoadManualSensors()
{
    // One progress display spans both lists: it ends after the automatic list, or in the failed()
    // handler if either reading fails. The callback runs from the reader, outside the handler that
    // began the load, so it needs an ErrorDisplay::run() of its own.
    m_progress->loadStarted([] { return QStringLiteral("Загрузка списков датчиков…"); });
    m_lists->loadManual([this] { app::ErrorDisplay::run([this] { LoadAutoSensors(); }); });
}

void TForm1::LoadAutoSensors()
{
    m_lists->loadAutomatic([this] {
        // The lists' progress must end before SensComboBoxChange(), which may start a reload with
        // its own progress; the other way round this call would end that new display. The explicit
        // call is needed because the lists are filled with their signals blocked.
        m_progress->loadEnded();
        app::ErrorDisplay::run([this] { SensComboBoxChange(); });
    });
}

// ---------------------------------------------------------------- measurement query

int TForm1::xyItemIndex() const
{
    // Gives -1 when neither button is checked.
    return m_xyButtons->checkedId();
}

void TForm1::setXyItemIndex(int index)
{
    // An index without a button is ignored. Checking another button reloads through idToggled
    // unless the caller has blocked the group.
    if (QAbstractButton *b = m_xyButtons->button(index))
        b->setChecked(true);
}

QString TForm1::CoordinateColumn() const
{
    return data::CoordinateColumn(xyItemIndex(), RawDataCheckBox->isChecked());
}

QString TForm1::BuildMeasurementFilter(bool automatic, QDate first, QDate last) const
{
    // The data:: must stay: this member has the same parameters, so the bare name would call
    // itself without end.
    return data::BuildMeasurementFilter(automatic, first, last);
}

// ---------------------------------------------------------------- series

void TForm1::LoadSeries()
{
    // The export has the connection: a change made meanwhile reloads when it is over.
    if (m_export->isRunning()) {
        m_export->deferReload();
        return;
    }
    app::ReloadRequest request;
    request.column = CoordinateColumn();
    request.first = DateEditFrom->date();
    request.last = DateEditTo->date();
    request.manualSensor = app::selectedId(ManualSensComboBox);
    const auto autoId = app::selectedId(AutoSensComboBox);
    // Three cases differ here. Without a sensor or a scale the automatic part is not asked for and
    // its series stays as it is; with both, and a scale that parses, it is read with the shift;
    // with a scale that does not parse, shift is empty and the series is emptied without a
    // statement.
    if (autoId && ScaleComboBox->currentIndex() >= 0) {
        request.automaticSensor = autoId;
        request.shift = model::automaticShift(AutoShiftSpinEdit->value(), ScaleComboBox->currentText());
    }
    // If a reload is still running, start() replaces it without an ended() for the old one.
    // loadStarted() can therefore come several times before a single loadEnded().
    m_reload->start(request);
    if (m_reload->isRunning()) // else ended already (nothing to read, or an error before any wait)
        m_progress->loadStarted([this] {
            const long long rows = m_reload->rowsRead();
            return QStringLiteral("Загрузка: %1 %2")
                .arg(model::groupedCount(rows), model::pluralForm(rows, QStringLiteral("показание"),
                                                                  QStringLiteral("показания"), QStringLiteral("показаний")));
        });
    updateAlignAction();
}

QWidget *TForm1::loadProgress() const
{
    return m_progress;
}

bool TForm1::isLoading() const
{
    return m_reload->isRunning() || m_lists->isLoading();
}

void TForm1::CancelLoad()
{
    // Giving up the lists calls nothing back, so the progress is ended here. For a reload,
    // cancel() emits ended() and showReloadEnd() does it.
    if (m_lists->isLoading()) {
        m_lists->cancel(); // the lists stay empty; F5 reads them again
        m_progress->loadEnded();
        return;
    }
    m_reload->cancel();
}

// showIn() has to come before setShown(), which gets the containers the graphs hold after it. The
// shift goes along: if the automatic points carry 2.5 mm and only the manual series was read,
// automaticShiftShown(2.5) gives 2.5 back; if the scale did not parse it gives 0.0. A refresh
// given up returns early and emits neither seriesLoaded() nor seriesInterrupted().
void TForm1::showReloadEnd()
{
    m_progress->loadEnded();
    // A refresh given up leaves the complete chart it was refreshing.
    if (m_reload->keepsShown())
        return;
    const bool complete = m_reload->state() == app::SeriesReload::State::Done;
    // The chart, the title and the summary panel always agree: the complete
    // series, or the rows read before a cancel or a failure, named as such.
    m_panel1->setText(m_reload->showIn(ManualSeries, AutoSeries));
    UpdateChartTitle();
    m_tools->fitIfUnzoomed();
    // Queued, so the drawing waits for the event loop. By then setShown() below has run, and
    // updateAlignAction(), called after each redraw, works on the new points.
    Chart1->replot(QCustomPlot::rpQueuedReplot);
    // The analysis, and what shows it, follow what the chart shows, with the
    // shift its automatic points carry.
    m_analysis->setShown(ManualSeries->data(), AutoSeries->data(),
                         m_reload->automaticShiftShown(m_analysis->shownShiftMm()));
    if (complete) {
        emit seriesLoaded();
        return;
    }
    emit seriesInterrupted();
    // The message comes last, when the chart, the title and the analysis already agree on the rows
    // that were read.
    if (m_reload->state() == app::SeriesReload::State::Failed)
        app::ErrorDisplay::show(m_reload->error());
}

void TForm1::closeEvent(QCloseEvent *event)
{
    m_export->cancel();
    m_lists->cancel();
    // Silent, because ended() would make showReloadEnd() redraw and report on a window that is
    // closing. That is also why the progress is ended by hand on the next line.
    m_reload->cancelSilently();
    m_progress->loadEnded();
    QMainWindow::closeEvent(event);
}

void TForm1::UpdateChartTitle()
{
    // The check for m_alignment matters while setupAnalysisCommands() builds it: the alignment is
    // given a callback that leads here before the member is set.
    m_title->setText(model::chartTitle(app::selectedText(ManualSensComboBox), app::selectedText(AutoSensComboBox),
                                       CoordinateColumn()) +
                     (m_alignment ? m_alignment->titleSuffix() : QString()));
}

QString TForm1::statusPanelText(int panel) const
{
    // Any number other than 0 gives the summary panel.
    return panel == 0 ? m_panel0->text() : m_panel1->text();
}

QString TForm1::chartTitleText() const
{
    return m_title->text();
}

QString TForm1::shiftHint() const
{
    return AutoShiftSpinEdit->toolTip();
}

// ---------------------------------------------------------------- view controls

void TForm1::SensComboBoxChange()
{
    // A remark belongs to the pair it came with.
    m_difference->setRemark({});
    m_panel0->setText(model::sensorIdsText(app::selectedId(ManualSensComboBox), app::selectedId(AutoSensComboBox)));
    LoadSeries();
}

void TForm1::selectPair(const PairSelection &selection)
{
    const int manualAt = ManualSensComboBox->findData(selection.manual);
    const int automaticAt = AutoSensComboBox->findData(selection.automatic);
    // Both sensors are looked up before a control is touched, so a missing one leaves the window
    // as it was. If both are missing, the message names the manual one.
    if (manualAt < 0 || automaticAt < 0)
        throw std::runtime_error(QStringLiteral("Датчика «%1» нет в списке главного окна: обновите списки (F5)")
                                     .arg(manualAt < 0 ? selection.manualName : selection.automaticName)
                                     .toStdString());
    {
        // One pick: the lists, the coordinate, the shift and the dates change without a reload each.
        const QSignalBlocker quietManual(ManualSensComboBox), quietAutomatic(AutoSensComboBox);
        // The handler listens to the button group, not to the radio buttons, so blocking the group
        // is enough; the buttons still uncheck each other.
        const QSignalBlocker quietCoordinate(m_xyButtons), quietShift(AutoShiftSpinEdit);
        const QSignalBlocker quietFrom(DateEditFrom), quietTo(DateEditTo);
        ManualSensComboBox->setCurrentIndex(manualAt);
        AutoSensComboBox->setCurrentIndex(automaticAt);
        if (selection.coordinate)
            setXyItemIndex(*selection.coordinate);
        if (selection.firstShow)
            AutoShiftSpinEdit->setValue(0);
        // A range that comes with the pick wins over the whole range of a first show. With
        // neither, the dates stay as the user left them.
        if (selection.range) {
            DateEditFrom->setDate(selection.range->first);
            DateEditTo->setDate(selection.range->second);
        } else if (selection.firstShow) {
            setWholeRange();
        }
    }
    if (selection.firstShow)
        m_tools->restore();
    // The blockers are gone by now, but they swallowed the changes, so the ids, the remark and the
    // single reload are brought up to date by this call.
    SensComboBoxChange();
    // trigger() flips a checkable action, so calling it while the panel is on would switch the
    // panel off.
    if (selection.showDifference && !DifferenceAction->isChecked())
        DifferenceAction->trigger();
    // Set after SensComboBoxChange(), which clears the remark.
    m_difference->setRemark(selection.remark);
    raise();
    activateWindow();
}

void TForm1::DateEditChange()
{
    LoadSeries();
}

void TForm1::XYRadioGroupClick()
{
    // As with a change of sensor, the remark does not outlive the coordinate it was shown with.
    m_difference->setRemark({});
    LoadSeries();
}

void TForm1::RawDataCheckBoxChange()
{
    LoadSeries();
}

void TForm1::AutoShiftSpinEditChange()
{
    LoadSeries();
}

void TForm1::ScaleComboBoxChange()
{
    AutoShiftSpinEdit->setToolTip(model::shiftHintText(ScaleComboBox->currentIndex()));
    LoadSeries();
}

void TForm1::RefreshButtonClick()
{
    // Lists that could not be read at the start are read again first.
    if (!m_lists->isComplete()) {
        // Pressing refresh while the lists are being read does nothing. After a new reading
        // LoadAutoSensors() starts the reload itself, hence the return without LoadSeries().
        if (!m_lists->isLoading())
            LoadManualSensors();
        return;
    }
    LoadSeries();
}

void TForm1::DateTimeIntervalChartSource1DateTimeStepChange(chart::DateTimeStep step)
{
    chart::setDateAxisTitle(Chart1, step);
}

// ---------------------------------------------------------------- outputs

void TForm1::PrintButtonClick()
{
    // Taken by reference: the dialog sets up the same object that printChart() then prints to.
    QPrinter &printer = output::processPrinter();
    if (!printDialog(printer))
        return;
    app::WaitCursor busy;
    output::printChart(Chart1, &printer);
}

void TForm1::SavePictureButtonClick()
{
    const QString fileName = saveDialog(QStringLiteral("Portable Network Graphic|*.png"));
    if (fileName.isEmpty())
        return;
    app::WaitCursor busy;
    output::saveChartPng(Chart1, fileName);
}

void TForm1::ExcelButtonClick()
{
    // The export wants both sensors, unlike LoadSeries(), which can read one alone. Without them
    // it stops before asking for a file name.
    if (ManualSensComboBox->currentIndex() < 0)
        return;
    if (AutoSensComboBox->currentIndex() < 0)
        return;
    const QString fileName = saveDialog(QStringLiteral("Excel|*.xlsx"));
    if (fileName.isEmpty())
        return;
    ExportToSpreadsheet(fileName);
}

void TForm1::ExportToSpreadsheet(const QString &fileName)
{
    // The request holds what the controls show now, so later changes do not alter this export;
    // they reach LoadSeries(), which defers them while it runs. That both sensors are chosen is
    // checked by ExcelButtonClick(), not here.
    app::ExportRun::Request request;
    request.manualSensor = app::selectedId(ManualSensComboBox);
    request.automaticSensor = app::selectedId(AutoSensComboBox);
    request.first = DateEditFrom->date();
    request.last = DateEditTo->date();
    request.fileName = fileName;
    m_export->run(request, m_reload);
}

#include "Unit1.h"

#include "ui_Unit1.h"

#include "ChartPrinter.h"
#include "ChartSetup.h"
#include "ChartTools.h"
#include "Database.h"
#include "DifferencePanel.h"
#include "DifferenceText.h"
#include "ErrorDisplay.h"
#include "ExportRun.h"
#include "Formats.h"
#include "MeasurementQuery.h"
#include "PictureExport.h"
#include "ReadoutOverlay.h"
#include "SensorCatalogue.h"
#include "SegmentsDialog.h"
#include "SeriesReload.h"
#include "SeriesLoader.h"
#include "SpreadsheetExport.h"
#include "TitleText.h"
#include "Version.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QAction>
#include <QButtonGroup>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <qcustomplot.h>

namespace {
// The wait cursor while the window is busy with the database or a file.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

// "Excel|*.xlsx" as a file dialog filter: "Excel (*.xlsx)".
QString dialogFilter(const QString &filter)
{
    const qsizetype bar = filter.indexOf(u'|');
    if (bar < 0)
        return filter;
    return QStringLiteral("%1 (%2)").arg(filter.left(bar), filter.mid(bar + 1));
}

// Connects a signal to a handler so that an error leaving the handler reaches the error display.
template <class Sender, class Signal, class Handler>
void bind(Sender *sender, Signal signal, TForm1 *form, Handler handler)
{
    QObject::connect(sender, signal, form, [form, handler](auto &&...) { app::ErrorDisplay::run([&] { (form->*handler)(); }); });
}
} // namespace

TForm1::TForm1(data::TDM &dm, QWidget *parent) : QMainWindow(parent), ui(std::make_unique<Ui::TForm1>()), m_dm(dm)
{
    ui->setupUi(this);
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

    setWindowIcon(QIcon(QStringLiteral(":/app.png")));
    fitCaptions();
    // The separator spans the panel whatever its width; the panel clips it.
    Bevel1->setGeometry(0, 0, 16384, 4);

    m_xyButtons = new QButtonGroup(this);
    m_xyButtons->addButton(ui->XRadioButton, 0);
    m_xyButtons->addButton(ui->YRadioButton, 1);

    m_panel0 = new QLabel(StatusBar1);
    m_panel0->setFixedWidth(200);
    m_panel1 = new QLabel(StatusBar1);
    StatusBar1->addWidget(m_panel0, 0);
    StatusBar1->addWidget(m_panel1, 1);

    const chart::ChartHandles handles = chart::configureChart(
        Chart1, [this](chart::DateTimeStep step) { DateTimeIntervalChartSource1DateTimeStepChange(step); });
    m_title = handles.title;
    ManualSeries = handles.manualSeries;
    AutoSeries = handles.autoSeries;
    m_tools = handles.tools;
    m_difference = handles.differencePanel;

    saveDialog = [this](const QString &filter) {
        return QFileDialog::getSaveFileName(this, QString(), QString(), dialogFilter(filter));
    };
    printDialog = [this](QPrinter &printer) {
        QPrintDialog dialog(&printer, this);
        return dialog.exec() == QDialog::Accepted;
    };

    m_reload = new app::SeriesReload(m_dm, this);
    connect(m_reload, &app::SeriesReload::ended, this, &TForm1::showReloadEnd);
    setupLoadProgress();
    setupCommands();
    wireEvents();
    app::ErrorDisplay::run([this] { FormCreate(); });
}

TForm1::~TForm1() = default;

void TForm1::wireEvents()
{
    bind(ManualSensComboBox, &QComboBox::currentIndexChanged, this, &TForm1::SensComboBoxChange);
    bind(AutoSensComboBox, &QComboBox::currentIndexChanged, this, &TForm1::SensComboBoxChange);
    bind(DateEditFrom, &QDateEdit::dateChanged, this, &TForm1::DateEditChange);
    bind(DateEditTo, &QDateEdit::dateChanged, this, &TForm1::DateEditChange);
    bind(AutoShiftSpinEdit, &QSpinBox::valueChanged, this, &TForm1::AutoShiftSpinEditChange);
    bind(ScaleComboBox, &QComboBox::currentIndexChanged, this, &TForm1::ScaleComboBoxChange);
    bind(RawDataCheckBox, &QCheckBox::toggled, this, &TForm1::RawDataCheckBoxChange);
    // A click on the item already chosen changes nothing and reloads nothing.
    connect(m_xyButtons, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked)
            app::ErrorDisplay::run([this] { XYRadioGroupClick(); });
    });
    connect(RefreshButton, &QToolButton::clicked, RefreshAction, &QAction::trigger);
    connect(PrintButton, &QToolButton::clicked, PrintAction, &QAction::trigger);
    connect(ExcelButton, &QToolButton::clicked, ExcelAction, &QAction::trigger);
    connect(SavePictureButton, &QToolButton::clicked, SavePictureAction, &QAction::trigger);
}

// ---------------------------------------------------------------- commands

void TForm1::setupCommands()
{
    m_readout = new chart::ReadoutOverlay(Chart1, ManualSeries, AutoSeries);
    m_readout->setPanel(m_difference);
    // The read-out is hidden before any command, so it never reaches a
    // printout, a picture or the clipboard.
    auto command = [this](const QString &text, const QKeySequence &key, void (TForm1::*handler)()) {
        auto *action = new QAction(text, this);
        action->setShortcut(key);
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
        connect(action, &QAction::triggered, this, [this, handler] {
            app::ErrorDisplay::run([this, handler] {
                m_readout->hide();
                (this->*handler)();
            });
        });
        return action;
    };
    AlignAction = command(chart::alignCommandTextWithoutSensor(), QKeySequence(Qt::CTRL | Qt::Key_L),
                          &TForm1::AlignActionExecute);
    ShowAllAction = command(QStringLiteral("Показать весь график"), QKeySequence(Qt::Key_Home),
                            &TForm1::ShowAllActionExecute);
    CopyChartAction = command(QStringLiteral("Копировать график"), QKeySequence(Qt::CTRL | Qt::Key_C),
                              &TForm1::CopyChartActionExecute);
    RefreshAction = command(QStringLiteral("Обновить"), QKeySequence(Qt::Key_F5), &TForm1::RefreshButtonClick);
    PrintAction = command(QStringLiteral("Печать…"), QKeySequence(Qt::CTRL | Qt::Key_P), &TForm1::PrintButtonClick);
    SavePictureAction = command(QStringLiteral("Сохранить рисунок…"), QKeySequence(Qt::CTRL | Qt::Key_S),
                                &TForm1::SavePictureButtonClick);
    ExcelAction = command(QStringLiteral("Экспорт в Excel…"), QKeySequence(Qt::CTRL | Qt::Key_E),
                          &TForm1::ExcelButtonClick);
    // Off at every start: the panel is never remembered.
    DifferenceAction = command(QStringLiteral("Разность ВЕЛТ − Ручной"), QKeySequence(Qt::CTRL | Qt::Key_D),
                               &TForm1::DifferenceActionExecute);
    DifferenceAction->setCheckable(true);
    SegmentsAction = command(QStringLiteral("Участки и ступени…"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D),
                             &TForm1::SegmentsActionExecute);
    AlignSegmentMenu = new QMenu(QStringLiteral("Выровнять ВЕЛТ по участку"), this);
    connect(m_difference, &chart::DifferencePanel::optionsChanged, this,
            [this] { app::ErrorDisplay::run([this] { updateDifferencePanel(); }); });
    // Esc belongs to the load only while one runs; otherwise it stays free
    // for whatever has the focus.
    CancelLoadAction = command(QStringLiteral("Прервать загрузку"), QKeySequence(Qt::Key_Escape), &TForm1::CancelLoad);
    CancelLoadAction->setEnabled(false);
    CancelLoadButton->setDefaultAction(CancelLoadAction);
    CancelLoadButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    CancelLoadButton->setText(QStringLiteral("Отмена"));
    CancelLoadButton->setToolTip(QStringLiteral("Прервать загрузку (Esc)"));

    ChartMenu = new QMenu(this);
    ChartMenu->addAction(AlignAction);
    ChartMenu->addMenu(AlignSegmentMenu);
    ChartMenu->addSeparator();
    ChartMenu->addActions({DifferenceAction, SegmentsAction});
    ChartMenu->addMenu(m_difference->modelMenu());
    ChartMenu->addMenu(m_difference->sensitivityMenu());
    ChartMenu->addSeparator();
    ChartMenu->addActions({ShowAllAction, CopyChartAction});
    ChartMenu->addSeparator();
    ChartMenu->addActions({RefreshAction, PrintAction, SavePictureAction, ExcelAction});

    connect(m_tools, &chart::ChartTools::contextMenuRequested, this, &TForm1::ChartContextMenu);
    // The Menu key and Shift+F10 open the chart's menu; a text field keeps
    // its own menu on them.
    auto *menuKey = new QAction(this);
    menuKey->setShortcuts({QKeySequence(Qt::Key_Menu), QKeySequence(Qt::SHIFT | Qt::Key_F10)});
    menuKey->setShortcutContext(Qt::WindowShortcut);
    addAction(menuKey);
    connect(menuKey, &QAction::triggered, this, [this] {
        if (auto *field = qobject_cast<QLineEdit *>(QApplication::focusWidget())) {
            // A spin box's field is its inner line edit; the box owns the menu.
            QWidget *owner = field;
            if (qobject_cast<QAbstractSpinBox *>(field->parentWidget()))
                owner = field->parentWidget();
            const QPoint at = field->mapToGlobal(field->inputMethodQuery(Qt::ImCursorRectangle).toRect().center());
            QContextMenuEvent e(QContextMenuEvent::Keyboard, owner->mapFromGlobal(at), at);
            QApplication::sendEvent(owner, &e);
            return;
        }
        m_tools->requestMenuFromKeyboard();
    });
    // Every redraw may show another date range or other points: the
    // alignment's text and state (and so Ctrl+L) follow it.
    connect(Chart1, &QCustomPlot::afterReplot, this, &TForm1::updateAlignAction);
    updateAlignAction();
}

chart::ShiftSuggestion TForm1::currentSuggestion() const
{
    const QCPRange shown = Chart1->xAxis->range();
    return chart::suggestShift(chart::readingsOf(ManualSeries), chart::readingsOf(AutoSeries), automaticShiftMm(),
                               {shown.lower, shown.upper}, scaleStepMm());
}

double TForm1::automaticShiftMm() const
{
    return chart::automaticShift(AutoShiftSpinEdit->value(), ScaleComboBox->currentText()).value_or(0.0);
}

double TForm1::scaleStepMm() const
{
    return chart::automaticShift(1, ScaleComboBox->currentText()).value_or(0.0);
}

void TForm1::updateAlignAction()
{
    if (AutoSensComboBox->currentIndex() < 0) {
        AlignAction->setText(chart::alignCommandTextWithoutSensor());
        AlignAction->setEnabled(false);
        return;
    }
    const chart::ShiftSuggestion s = currentSuggestion();
    QString text = chart::alignCommandText(s, ScaleComboBox->currentText());
    // Over a range with steps one shift cannot fit: the item says so.
    if (s.count && m_difference->hasAnalysis()) {
        const QCPRange shown = Chart1->xAxis->range();
        text += chart::stepsWarningText(chart::stepsWithin(m_difference->result(), {shown.lower, shown.upper}));
    }
    AlignAction->setText(text);
    AlignAction->setEnabled(s.count.has_value());
}

void TForm1::AlignActionExecute()
{
    if (AutoSensComboBox->currentIndex() < 0)
        return;
    // Setting the field runs its usual reload, once.
    if (const std::optional<int> count = currentSuggestion().count)
        AutoShiftSpinEdit->setValue(*count);
}

void TForm1::ShowAllActionExecute()
{
    m_tools->restore();
}

void TForm1::CopyChartActionExecute()
{
    QGuiApplication::clipboard()->setPixmap(output::chartPicture(Chart1));
}

void TForm1::ChartContextMenu(QPoint pos)
{
    // The segments are worked out for the menu when nothing shows them yet.
    if (!m_difference->hasAnalysis())
        m_difference->analyse(automaticShiftMm());
    updateAlignAction();
    const bool overPanel = m_difference->contains(pos);
    m_difference->modelMenu()->menuAction()->setVisible(overPanel);
    m_difference->sensitivityMenu()->menuAction()->setVisible(overPanel);
    fillAlignSegmentMenu(overPanel ? m_difference->segmentAt(pos) : std::nullopt);
    ChartMenu->popup(Chart1->mapToGlobal(pos));
}

void TForm1::fillAlignSegmentMenu(std::optional<std::size_t> first)
{
    AlignSegmentMenu->clear();
    const chart::DifferencePanel &panel = *m_difference;
    const auto commands = chart::segmentCommands(panel.result(), first, scaleStepMm(), ScaleComboBox->currentText());
    for (const chart::SegmentCommand &c : commands) {
        QAction *item = AlignSegmentMenu->addAction(c.text);
        item->setEnabled(c.enabled);
        const std::size_t segment = c.segment;
        connect(item, &QAction::triggered, this, [this, segment] {
            app::ErrorDisplay::run([this, segment] { AlignOnSegment(segment); });
        });
    }
    if (commands.empty())
        AlignSegmentMenu->addAction(chart::noAnalysisText(panel.result().reason))->setEnabled(false);
    AlignSegmentMenu->setEnabled(AutoSensComboBox->currentIndex() >= 0);
}

void TForm1::AlignOnSegment(std::size_t segment)
{
    // Setting the field runs its usual reload, once.
    if (const std::optional<int> count = chart::segmentShift(m_difference->result(), segment, scaleStepMm()).count)
        AutoShiftSpinEdit->setValue(*count);
}

void TForm1::DifferenceActionExecute()
{
    m_difference->setOn(DifferenceAction->isChecked());
    updateDifferencePanel();
}

void TForm1::SegmentsActionExecute()
{
    if (!m_segments) {
        m_segments = new app::SegmentsDialog(this);
        connect(m_segments, &app::SegmentsDialog::alignRequested, this, [this](std::size_t segment) {
            app::ErrorDisplay::run([this, segment] { AlignOnSegment(segment); });
        });
        connect(m_segments, &QDialog::finished, this, [this] { app::ErrorDisplay::run([this] { updateDifferencePanel(); }); });
    }
    m_segments->show();
    m_segments->raise();
    m_segments->activateWindow();
    updateDifferencePanel();
}

void TForm1::updateDifferencePanel()
{
    const bool dialogShown = m_segments && m_segments->isVisible();
    if (!m_difference->isOn() && !dialogShown) {
        m_difference->clear();
        return;
    }
    m_difference->analyse(automaticShiftMm());
    if (dialogShown)
        m_segments->setAnalysis(m_difference->result());
}

// ---------------------------------------------------------------- start-up

void TForm1::FormCreate()
{
    data::applyProcessFormats();
    // The controls were made under the system's locale; from here on the window
    // and every control in it show numbers and dates in the fixed formats, with
    // Latin digits, whatever the system says now or later.
    setLocale(QLocale());
    DateEditFrom->setDate(data::parseDate(QStringLiteral("01.01.1980")));
    DateEditTo->setDate(QDate::currentDate());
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
    m_shown = true;
    // The window opens in the middle of the screen; the show event comes
    // before the window is mapped, so it appears there at once.
    if (const QScreen *s = screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(s->availableGeometry().center());
        move(frame.topLeft());
    }
    app::ErrorDisplay::run([this] { FormShow(); });
}

void TForm1::FormShow()
{
    ScaleComboBoxChange();
    LoadManualSensors();
    LoadAutoSensors();
    SensComboBoxChange();
}

// ---------------------------------------------------------------- sensor lists

void TForm1::LoadManualSensors()
{
    loadSensorList(ManualSensComboBox, data::kManualSensorKind);
}

void TForm1::LoadAutoSensors()
{
    loadSensorList(AutoSensComboBox, data::kAutomaticSensorKind);
}

void TForm1::loadSensorList(QComboBox *list, int kind)
{
    // Filling and selecting the first entry is no user's choice: no change event.
    const QSignalBlocker quiet(list);
    list->clear();
    WaitCursor busy;
    const QVector<data::SensorEntry> entries = data::loadSensors(m_dm, kind);
    for (const data::SensorEntry &e : entries)
        list->addItem(chart::displayEntryText(e.element, e.sensor), e.id); // one line, whatever the names hold
    if (list->count() > 0)
        list->setCurrentIndex(0);
}

std::optional<int> TForm1::selectedSensor(const QComboBox *list) const
{
    if (list->currentIndex() < 0)
        return std::nullopt;
    return list->currentData().toInt();
}

std::optional<QString> TForm1::selectedEntryText(const QComboBox *list) const
{
    if (list->currentIndex() < 0)
        return std::nullopt;
    return list->currentText();
}

// ---------------------------------------------------------------- measurement query

int TForm1::xyItemIndex() const
{
    return m_xyButtons->checkedId();
}

void TForm1::setXyItemIndex(int index)
{
    if (QAbstractButton *b = m_xyButtons->button(index))
        b->setChecked(true);
}

QString TForm1::CoordinateColumn() const
{
    return data::CoordinateColumn(xyItemIndex(), RawDataCheckBox->isChecked());
}

QString TForm1::BuildMeasurementFilter(bool automatic, QDate first, QDate last) const
{
    return data::BuildMeasurementFilter(automatic, first, last);
}

// ---------------------------------------------------------------- series

void TForm1::setupLoadProgress()
{
    // Beside the specified panels, at the right end of the bar, and only
    // while a load runs longer than kProgressDelayMs: quick loads show nothing.
    m_loadProgress = new QWidget(StatusBar1);
    auto *row = new QHBoxLayout(m_loadProgress);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    m_loadProgressText = new QLabel(m_loadProgress);
    auto *bar = new QProgressBar(m_loadProgress);
    bar->setRange(0, 0); // the number of rows is not known beforehand
    bar->setFixedSize(60, 12);
    bar->setTextVisible(false);
    CancelLoadButton = new QToolButton(m_loadProgress);
    CancelLoadButton->setAutoRaise(true);
    row->addWidget(m_loadProgressText);
    row->addWidget(bar);
    row->addWidget(CancelLoadButton);
    StatusBar1->addPermanentWidget(m_loadProgress);
    m_loadProgress->hide();

    auto updateText = [this] {
        m_loadProgressText->setText(
            QStringLiteral("Загрузка: %1 показаний").arg(chart::groupedCount(m_reload->rowsRead())));
    };
    m_progressDelay = new QTimer(this);
    m_progressDelay->setSingleShot(true);
    m_progressDelay->setInterval(kProgressDelayMs);
    m_progressTick = new QTimer(this);
    m_progressTick->setInterval(100);
    connect(m_progressDelay, &QTimer::timeout, this, [this, updateText] {
        if (!m_reload->isRunning())
            return;
        updateText();
        m_loadProgress->show();
        m_progressTick->start();
    });
    connect(m_progressTick, &QTimer::timeout, this, updateText);
}

void TForm1::LoadSeries()
{
    if (m_export) {
        m_reloadAfterExport = true;
        return;
    }
    app::ReloadRequest request;
    request.column = CoordinateColumn();
    request.first = DateEditFrom->date();
    request.last = DateEditTo->date();
    request.manualSensor = selectedSensor(ManualSensComboBox);
    const auto autoId = selectedSensor(AutoSensComboBox);
    if (autoId && ScaleComboBox->currentIndex() >= 0) {
        request.automaticSensor = autoId;
        request.shift = chart::automaticShift(AutoShiftSpinEdit->value(), ScaleComboBox->currentText());
    }
    m_reload->start(request);
    if (!m_reload->isRunning())
        return; // ended already (nothing to read, or an error before any wait)
    if (!CancelLoadAction->isEnabled()) {
        CancelLoadAction->setEnabled(true);
        QApplication::setOverrideCursor(Qt::BusyCursor);
    }
    // A reload that replaces a running one keeps the progress where it is.
    if (!m_loadProgress->isVisible() && !m_progressDelay->isActive())
        m_progressDelay->start();
}

bool TForm1::isLoading() const
{
    return m_reload->isRunning();
}

void TForm1::CancelLoad()
{
    m_reload->cancel();
}

void TForm1::showReloadEnd()
{
    m_progressDelay->stop();
    m_progressTick->stop();
    m_loadProgress->hide();
    if (CancelLoadAction->isEnabled()) {
        CancelLoadAction->setEnabled(false);
        QApplication::restoreOverrideCursor();
    }
    const bool complete = m_reload->state() == app::SeriesReload::State::Done;
    // Every series asked for shows what was read of the current choice: all
    // of it, or, after a cancel or a failure, the rows read before the end,
    // named as interrupted. A series not asked for keeps what it shows.
    QString texts[2];
    QCPGraph *graphs[2] = {ManualSeries, AutoSeries};
    const app::SeriesOutcome *outcomes[2] = {&m_reload->manual(), &m_reload->automatic()};
    for (int part = 0; part < 2; ++part) {
        const app::SeriesOutcome &o = *outcomes[part];
        if (!o.requested)
            continue;
        const QSharedPointer<QCPGraphDataContainer> shown = graphs[part]->data();
        graphs[part]->setData(o.points);
        m_reload->recycle(part == 1, shown);
        if (!o.complete)
            texts[part] = chart::interruptedText(part == 1, o.rows);
        else if (o.summarised)
            texts[part] = chart::summaryText(part == 1, o.summary);
    }
    UpdateChartTitle();
    m_panel1->setText(chart::joinSummaries(texts[0], texts[1]));
    m_tools->fitIfUnzoomed();
    Chart1->replot(QCustomPlot::rpQueuedReplot);
    // The difference panel and the segments dialog follow what the chart shows.
    app::ErrorDisplay::run([this] { updateDifferencePanel(); });
    if (complete) {
        emit seriesLoaded();
        return;
    }
    emit seriesInterrupted();
    if (m_reload->state() == app::SeriesReload::State::Failed)
        app::ErrorDisplay::show(m_reload->error());
}

void TForm1::closeEvent(QCloseEvent *event)
{
    if (m_export)
        m_export->cancel();
    m_reload->abandon();
    if (CancelLoadAction->isEnabled()) {
        CancelLoadAction->setEnabled(false);
        QApplication::restoreOverrideCursor();
    }
    m_progressDelay->stop();
    m_progressTick->stop();
    m_loadProgress->hide();
    QMainWindow::closeEvent(event);
}

void TForm1::UpdateChartTitle()
{
    m_title->setText(chart::chartTitle(selectedEntryText(ManualSensComboBox), selectedEntryText(AutoSensComboBox),
                                       CoordinateColumn()));
}

QString TForm1::statusPanelText(int panel) const
{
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
    QString text;
    if (const auto id = selectedSensor(ManualSensComboBox))
        text = QStringLiteral("ID ручной: %1").arg(*id);
    if (const auto id = selectedSensor(AutoSensComboBox)) {
        if (!text.isEmpty())
            text += QStringLiteral(", ");
        text += QStringLiteral("ID ВЕЛТ: %1").arg(*id);
    }
    m_panel0->setText(text);
    LoadSeries();
}

void TForm1::DateEditChange()
{
    LoadSeries();
}

void TForm1::XYRadioGroupClick()
{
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
    switch (ScaleComboBox->currentIndex()) {
    case 0:
        AutoShiftSpinEdit->setToolTip(QStringLiteral("Сдвиг в десятых долях мм"));
        break;
    case 1:
        AutoShiftSpinEdit->setToolTip(QStringLiteral("Сдвиг в сотых долях мм"));
        break;
    default:
        AutoShiftSpinEdit->setToolTip(QString());
        break;
    }
    LoadSeries();
}

void TForm1::RefreshButtonClick()
{
    LoadSeries();
}

void TForm1::DateTimeIntervalChartSource1DateTimeStepChange(chart::DateTimeStep step)
{
    chart::setDateAxisTitle(Chart1, step);
}

// ---------------------------------------------------------------- outputs

void TForm1::PrintButtonClick()
{
    QPrinter &printer = output::processPrinter();
    if (!printDialog(printer))
        return;
    WaitCursor busy;
    output::printChart(Chart1, &printer);
}

void TForm1::SavePictureButtonClick()
{
    const QString fileName = saveDialog(QStringLiteral("Portable Network Graphic|*.png"));
    if (fileName.isEmpty())
        return;
    WaitCursor busy;
    output::saveChartPng(Chart1, fileName);
}

void TForm1::ExcelButtonClick()
{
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
    app::ExportRun::Request request;
    request.manualSensor = selectedSensor(ManualSensComboBox);
    request.automaticSensor = selectedSensor(AutoSensComboBox);
    request.first = DateEditFrom->date();
    request.last = DateEditTo->date();
    request.fileName = fileName;
    app::ExportRun run(m_dm, this);
    m_export = &run;
    // A change of the controls before the progress dialog closes them off is
    // not lost: its reload runs once the export is over.
    struct Over {
        TForm1 *form;
        ~Over()
        {
            form->m_export = nullptr;
            if (form->m_reloadAfterExport) {
                form->m_reloadAfterExport = false;
                TForm1 *f = form;
                QTimer::singleShot(0, f, [f] { app::ErrorDisplay::run([f] { f->LoadSeries(); }); });
            }
        }
    } over{this};
    run.run(request, m_reload);
}

void TForm1::fitCaptions()
{
    // Captions keep their place but never cut their text when the system font
    // is wider than the one the layout was drawn with: the captions before the
    // controls keep their right edge and grow to the left, the others grow to
    // the right.
    const QList<QWidget *> captions{ui->Label1, ui->Label2, ui->Label3, ui->Label4, ui->Label5,
                                    ui->Label6, ui->Label7, RawDataCheckBox};
    for (QWidget *w : captions) {
        const int needed = w->sizeHint().width();
        QRect g = w->geometry();
        if (needed <= g.width())
            continue;
        if (g.right() < ManualSensComboBox->x())
            g.setLeft(std::max(0, g.right() + 1 - needed));
        else
            g.setWidth(needed);
        g.setHeight(std::max(g.height(), w->sizeHint().height()));
        w->setGeometry(g);
    }
}

/*
 * Turns menu choices into analysis options and shift counts, and keeps the segments dialog and
 * submenu in step with the analysis. An alignment starts from the plotted series or the model's
 * result, becomes a whole count in steps of the selected scale, and ends in applyShift; without a
 * count nothing is applied. The model's changed signal refreshes dialog and submenu, so an
 * analysis can be asked for first and shown once it arrives. The pointers and callbacks in the
 * Window struct are used as given and have to be set beforehand; pairText alone may be empty.
 */
#include "AnalysisCommands.h"

#include "AnalysisModel.h"
#include "Corrections.h"
#include "DifferencePanel.h"
#include "DifferenceText.h"
#include "ErrorDisplay.h"
#include "SegmentsDialog.h"
#include "WindowPlacement.h"
#include "SeriesLoader.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <qcustomplot.h>

namespace app {

AnalysisCommands::AnalysisCommands(const Window &window, QObject *parent) : QObject(parent), m_window(window)
{
    QWidget *w = m_window.widget;
    m_modelMenu = new QMenu(QStringLiteral("Модель"), w);
    m_sensitivityMenu = new QMenu(QStringLiteral("Чувствительность"), w);
    m_segmentMenu = new QMenu(QStringLiteral("Выровнять ВЕЛТ по участку"), w);
    m_models = new QActionGroup(this);
    m_sensitivities = new QActionGroup(this);
    // The enum value travels as an int in the action's data, and optionsChosen casts it back. A
    // QActionGroup is exclusive by default, so checking one item unchecks its neighbours.
    const auto add = [this](QMenu *menu, QActionGroup *group, const QString &text, int value) {
        QAction *action = menu->addAction(text);
        action->setCheckable(true);
        action->setData(value);
        group->addAction(action);
        ErrorDisplay::bind(action, &QAction::triggered, this, &AnalysisCommands::optionsChosen);
    };
    add(m_modelMenu, m_models, QStringLiteral("ступени и дрейф"), int(analysis::Model::StepsAndDrift));
    add(m_modelMenu, m_models, QStringLiteral("только ступени"), int(analysis::Model::StepsOnly));
    add(m_sensitivityMenu, m_sensitivities, QStringLiteral("низкая"), int(analysis::Sensitivity::Low));
    add(m_sensitivityMenu, m_sensitivities, QStringLiteral("обычная"), int(analysis::Sensitivity::Normal));
    add(m_sensitivityMenu, m_sensitivities, QStringLiteral("высокая"), int(analysis::Sensitivity::High));
    // The defaults are found by position: item 0 of the models and item 1 of the sensitivities.
    // setPanelOn uses the same positions, so reordering the add calls above means changing both
    // places.
    m_models->actions().at(0)->setChecked(true);
    m_sensitivities->actions().at(1)->setChecked(true);
    connect(m_window.model, &model::AnalysisModel::changed, this, &AnalysisCommands::modelChanged);
    connect(m_window.model, &model::AnalysisModel::failed, this, [](const QString &message) { ErrorDisplay::show(message); });
}

SegmentsDialog *AnalysisCommands::segmentsDialog() const
{
    return m_dialog;
}

// Asks for the shift of a single count on the selected scale; 0.0 stands for a scale that yields
// no shift.
double AnalysisCommands::scaleStepMm() const
{
    return model::automaticShift(1, m_window.scaleText()).value_or(0.0);
}

bool AnalysisCommands::canAlign() const
{
    return m_window.automaticSelected() && !m_window.loading();
}

// Uses the shift the plotted points already carry, taken from the model, so the count belongs to
// what is on screen even when the field beside the chart has been edited since.
chart::ShiftSuggestion AnalysisCommands::suggestion() const
{
    const QCPRange shown = m_window.chart->xAxis->range();
    return chart::suggestShift(chart::readingsOf(m_window.manualSeries), chart::readingsOf(m_window.autoSeries),
                               m_window.model->shownShiftMm(), {shown.lower, shown.upper}, scaleStepMm());
}

void AnalysisCommands::updateAlignAction(QAction *align) const
{
    // Without an automatic sensor there is nothing to compare, so the item gets its neutral text
    // and no suggestion is computed.
    if (!m_window.automaticSelected()) {
        align->setText(chart::alignCommandTextWithoutSensor());
        align->setEnabled(false);
        return;
    }
    const chart::ShiftSuggestion s = suggestion();
    QString text = chart::alignCommandText(s, m_window.scaleText());
    // Over a range with steps one shift cannot fit: the item says so.
    if (s.count && m_window.model->hasResult()) {
        const QCPRange shown = m_window.chart->xAxis->range();
        text += chart::stepsWarningText(chart::stepsWithin(m_window.model->result(), {shown.lower, shown.upper}));
    }
    align->setText(text);
    align->setEnabled(s.count.has_value() && !m_window.loading());
}

void AnalysisCommands::alignOnShownRange()
{
    if (!canAlign())
        return;
    // Setting the field runs its usual reload, once.
    if (const std::optional<int> count = suggestion().count)
        m_window.applyShift(*count);
}

// The segment is an index into the model's current result. A result that gives no count for it
// leaves the shift as it was.
void AnalysisCommands::alignOnSegment(std::size_t segment)
{
    if (!canAlign())
        return;
    if (const std::optional<int> count = chart::segmentShift(m_window.model->result(), segment, scaleStepMm()).count)
        m_window.applyShift(*count);
}

// Checking an action from code does not emit triggered, so optionsChosen does not run here and the
// default options are handed to the model directly. Calling this with the panel already on keeps
// the user's choices.
void AnalysisCommands::setPanelOn(bool on)
{
    // Each time the panel comes on it starts from the defaults.
    if (on && !m_window.panel->isOn()) {
        m_models->actions().at(0)->setChecked(true);
        m_sensitivities->actions().at(1)->setChecked(true);
        m_window.model->setOptions({});
    }
    m_window.panel->setOn(on);
}

// Both groups are read whichever one was clicked, so changing the sensitivity keeps the chosen
// model and the other way round.
void AnalysisCommands::optionsChosen()
{
    analysis::Options o;
    if (const QAction *a = m_models->checkedAction())
        o.model = static_cast<analysis::Model>(a->data().toInt());
    if (const QAction *a = m_sensitivities->checkedAction())
        o.sensitivity = static_cast<analysis::Sensitivity>(a->data().toInt());
    m_window.model->setOptions(o);
}

void AnalysisCommands::showSegmentsDialog()
{
    // The dialog is built on first use and then reused. Closing it withdraws its claim on the
    // analysis through finished; the setWanted call at the end of this method renews the claim at
    // each showing.
    if (!m_dialog) {
        m_dialog = new SegmentsDialog(m_window.widget);
        keepBeside(m_dialog, m_window.widget, m_dialog->size());
        connect(m_dialog, &SegmentsDialog::alignRequested, this,
                [this](std::size_t segment) { ErrorDisplay::run([this, segment] { alignOnSegment(segment); }); });
        connect(m_dialog, &QDialog::finished, this, [this] { m_window.model->setWanted(m_dialog, false); });
    }
    if (m_window.pairText)
        m_dialog->setPairText(m_window.pairText());
    m_dialog->show();
    m_dialog->raise();
    m_dialog->activateWindow();
    // A result already there is shown at once. Otherwise modelChanged fills the dialog later,
    // which it does only for a visible one; hence show() comes before setWanted.
    if (m_window.model->hasResult()) {
        m_dialog->setAnalysis(m_window.model->result(), m_window.model->health());
        m_dialog->setCorrections(analysis::segmentCorrections(m_window.model->result(), scaleStepMm()));
    }
    m_window.model->setWanted(m_dialog, true);
}

void AnalysisCommands::prepareMenu(QPoint pos, bool underMouse)
{
    // The segments are worked out for the menu when nothing shows them yet.
    m_window.model->request();
    // Three cases: a click over the panel shows the option menus, a click on another plot hides
    // them even while the panel is on, and a keyboard menu shows them whenever the panel is on.
    // Only the first case can put a segment in m_menuFirst.
    const bool overPanel = underMouse && m_window.panel->contains(pos);
    const bool panelItems = overPanel || (!underMouse && m_window.panel->isOn());
    m_modelMenu->menuAction()->setVisible(panelItems);
    m_sensitivityMenu->menuAction()->setVisible(panelItems);
    m_menuFirst = overPanel ? m_window.panel->segmentAt(pos) : std::nullopt;
    fillSegmentMenu();
}

// Rebuilds the submenu from scratch; clear() deletes the items the menu owns, and their
// connections go with them. It runs from prepareMenu and again from modelChanged, with m_menuFirst
// keeping the clicked segment in front across the refill.
void AnalysisCommands::fillSegmentMenu()
{
    m_segmentMenu->clear();
    const model::AnalysisModel &model = *m_window.model;
    if (model.isRunning()) {
        m_segmentMenu->addAction(QStringLiteral("Анализ разности…"))->setEnabled(false);
        return;
    }
    const QCPRange shown = m_window.chart->xAxis->range();
    const auto commands = chart::segmentCommands(model.result(), m_menuFirst, {shown.lower, shown.upper},
                                                 scaleStepMm(), m_window.scaleText());
    for (const chart::SegmentCommand &c : commands) {
        QAction *item = m_segmentMenu->addAction(c.text);
        item->setEnabled(c.enabled && !m_window.loading());
        // Copied by value because the handler runs after the local list of commands is gone.
        const std::size_t segment = c.segment;
        connect(item, &QAction::triggered, this,
                [this, segment] { ErrorDisplay::run([this, segment] { alignOnSegment(segment); }); });
    }
    // The rest are in the dialog.
    if (commands.size() < model.result().segments.size()) {
        // With 8 segments and 5 commands, for example, the submenu ends in an item that opens the
        // dialog; when every segment has its command, the item is left out.
        m_segmentMenu->addSeparator();
        ErrorDisplay::bind(m_segmentMenu->addAction(chart::allSegmentsText()), &QAction::triggered, this,
                           &AnalysisCommands::showSegmentsDialog);
    }
    if (commands.empty())
        m_segmentMenu->addAction(chart::noAnalysisText(model.result().reason))->setEnabled(false);
    m_segmentMenu->setEnabled(m_window.automaticSelected());
}

void AnalysisCommands::modelChanged()
{
    const model::AnalysisModel &model = *m_window.model;
    if (m_dialog && m_dialog->isVisible() && model.hasResult()) {
        if (m_window.pairText)
            m_dialog->setPairText(m_window.pairText());
        m_dialog->setAnalysis(model.result(), model.health());
        m_dialog->setCorrections(analysis::segmentCorrections(model.result(), scaleStepMm()));
    }
    // A menu open while the analysis comes in gets its segments then.
    fillSegmentMenu();
}

} // namespace app

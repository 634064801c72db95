/*
 * Builds the window's commands as QAction objects owned by the form and stores them in the form's
 * own fields. The constructor makes the actions first and only then the chart menu and the button
 * ties, because those steps read the fields just filled. For a command made by add(), key, menu
 * item and button all end in the action's triggered signal, where one wrapper hides the read-out
 * and runs the form's handler under ErrorDisplay::run(). The key list keeps no table of its own:
 * it scans the form's actions for the text property left on them when they were made.
 */
#include "CommandTable.h"

#include "AnalysisCommands.h"
#include "ChartTools.h"
#include "Comparison.h"
#include "ErrorDisplay.h"
#include "ReadoutOverlay.h"
#include "Unit1.h"
#include "WindowPlacement.h"

#include <QAbstractSpinBox>
#include <QDialog>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QTableWidget>
#include <QToolTip>
#include <QVBoxLayout>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>

namespace app {

namespace {
// The property holding an action's text for the key list.
constexpr char kCommandText[] = "commandText";

// Opens the menu of the text field with the focus, as its own menu key would;
// false when no text field has the focus.
bool openFieldMenu()
{
    // With no focus widget at all the cast also yields null, so that case needs no check of its
    // own.
    auto *field = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    if (!field)
        return false;
    // A spin box's field is its inner line edit; the box owns the menu.
    QWidget *owner = field;
    // A field without a parent widget, or with another kind of parent, stays its own owner.
    if (qobject_cast<QAbstractSpinBox *>(field->parentWidget()))
        owner = field->parentWidget();
    // The text cursor's rectangle is in the field's coordinates; its centre becomes a screen
    // point, so the menu opens where the user is typing and not at the mouse.
    const QPoint at = field->mapToGlobal(field->inputMethodQuery(Qt::ImCursorRectangle).toRect().center());
    // The event carries the point twice: in the receiving widget's coordinates, which differ
    // between a spin box and its inner field, and on the screen.
    QContextMenuEvent e(QContextMenuEvent::Keyboard, owner->mapFromGlobal(at), at);
    // sendEvent() delivers before it returns, which is why an event on the stack is enough here.
    QApplication::sendEvent(owner, &e);
    return true;
}
} // namespace

// Needs a form whose buttons, AlignSegmentMenu, chartTools() and analysisCommands() already exist,
// since the steps below use them at once. The table is a child of the form, so the reference it
// keeps does not outlive the form in normal use.
CommandTable::CommandTable(TForm1 &form) : QObject(&form), m_form(form)
{
    TForm1 &f = m_form;
    f.AlignAction = add(chart::alignCommandTextWithoutSensor(), QKeySequence(Qt::CTRL | Qt::Key_L),
                        &TForm1::AlignActionExecute);
    f.ShowAllAction = add(QStringLiteral("Показать весь график"), QKeySequence(Qt::Key_Home),
                          &TForm1::ShowAllActionExecute);
    f.WholeSeriesAction = add(QStringLiteral("Весь ряд"), QKeySequence(Qt::CTRL | Qt::Key_Home),
                              &TForm1::WholeSeriesActionExecute);
    f.CopyChartAction = add(QStringLiteral("Копировать график"), QKeySequence(Qt::CTRL | Qt::Key_C),
                            &TForm1::CopyChartActionExecute);
    f.RefreshAction = add(QStringLiteral("Обновить"), QKeySequence(Qt::Key_F5), &TForm1::RefreshButtonClick);
    f.PrintAction = add(QStringLiteral("Печать…"), QKeySequence(Qt::CTRL | Qt::Key_P), &TForm1::PrintButtonClick);
    f.SavePictureAction = add(QStringLiteral("Сохранить рисунок…"), QKeySequence(Qt::CTRL | Qt::Key_S),
                              &TForm1::SavePictureButtonClick);
    f.ExcelAction = add(QStringLiteral("Экспорт в Excel…"), QKeySequence(Qt::CTRL | Qt::Key_E),
                        &TForm1::ExcelButtonClick);
    // Off at every start: the panel is never remembered.
    f.DifferenceAction = add(QStringLiteral("Разность ВЕЛТ − Ручной"), QKeySequence(Qt::CTRL | Qt::Key_D),
                             &TForm1::DifferenceActionExecute);
    // A checkable action flips its state before it emits triggered, so the handler already finds
    // the new state in isChecked().
    f.DifferenceAction->setCheckable(true);
    f.SegmentsAction = add(QStringLiteral("Участки и ступени…"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D),
                           &TForm1::SegmentsActionExecute);
    f.OverviewAction = add(QStringLiteral("Обзор плотины…"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O),
                           &TForm1::OverviewActionExecute);
    // Off at every start, as the panel.
    f.SegmentViewAction = add(QStringLiteral("ВЕЛТ по участкам"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L),
                              &TForm1::SegmentViewActionExecute);
    f.SegmentViewAction->setCheckable(true);
    f.SaveAlignedAction = add(QStringLiteral("Сохранить выровненный ряд…"),
                              QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E), &TForm1::SaveAlignedActionExecute);
    f.PairReportAction = add(QStringLiteral("Отчёт по паре…"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P),
                             &TForm1::PairReportActionExecute);
    // An empty key sequence leaves this command to the menu, and keyLines() skips it.
    f.PrintPairReportAction = add(QStringLiteral("Печать отчёта по паре…"), QKeySequence(),
                                  &TForm1::PrintPairReportActionExecute);
    // Esc belongs to the load only while one runs; otherwise it stays free
    // for whatever has the focus.
    f.CancelLoadAction = add(QStringLiteral("Прервать загрузку"), QKeySequence(Qt::Key_Escape), &TForm1::CancelLoad);
    f.CancelLoadAction->setEnabled(false);
    f.KeyListAction = add(QStringLiteral("Клавиши и команды…"), QKeySequence(Qt::Key_F1), &TForm1::KeyListActionExecute);
    // These three steps come last: the menu and the ties take the action pointers assigned above.
    addMenuKey();
    buildChartMenu();
    tieButtons();
}

// Makes one command and hands back the action for the caller to store. Adding it to the form does
// two jobs: it makes the key work in the window, and it puts the action into form.actions(), where
// keyLines() finds it in the order of these calls.
QAction *CommandTable::add(const QString &text, const QKeySequence &key, void (TForm1::*handler)())
{
    auto *action = new QAction(text, &m_form);
    action->setShortcut(key);
    // The command's own text for the key list: the alignment's item changes its text with the state shown.
    action->setProperty(kCommandText, QString(text).remove(u'…'));
    action->setShortcutContext(Qt::WindowShortcut);
    m_form.addAction(action);
    // The outer lambda copies the handler pointer because it lives on after add() returns; the
    // inner one may capture by reference, as run() calls it at once. The checked flag of the
    // signal is dropped, so handlers of checkable commands must ask the action itself.
    connect(action, &QAction::triggered, this, [this, handler] {
        ErrorDisplay::run([&] {
            m_form.readout()->hide();
            (m_form.*handler)();
        });
    });
    return action;
}

// A window shortcut takes the key before the focused widget sees it, so a text field would lose
// its own menu key. That is why the handler tries openFieldMenu() first and turns to the chart
// only when it returns false.
void CommandTable::addMenuKey()
{
    auto *menuKey = new QAction(&m_form);
    // Both keys sit on one action, so the key list shows them joined on a single line.
    menuKey->setShortcuts({QKeySequence(Qt::Key_Menu), QKeySequence(Qt::SHIFT | Qt::Key_F10)});
    menuKey->setShortcutContext(Qt::WindowShortcut);
    menuKey->setProperty(kCommandText, QStringLiteral("Меню графика (в текстовом поле — его меню)"));
    m_form.addAction(menuKey);
    connect(menuKey, &QAction::triggered, this, [this] {
        if (!openFieldMenu())
            ErrorDisplay::run([this] { m_form.chartTools()->requestMenuFromKeyboard(); });
    });
}

// Puts the existing actions into the menu without taking them over: they stay children of the
// form, and a change of text, check mark or enabled state shows in the menu by itself.
void CommandTable::buildChartMenu()
{
    TForm1 &f = m_form;
    f.ChartMenu = new QMenu(&f);
    f.ChartMenu->addAction(f.AlignAction);
    f.ChartMenu->addMenu(f.AlignSegmentMenu);
    f.ChartMenu->addSeparator();
    f.ChartMenu->addActions({f.DifferenceAction, f.SegmentViewAction, f.SegmentsAction, f.OverviewAction});
    f.ChartMenu->addMenu(f.analysisCommands()->modelMenu());
    f.ChartMenu->addMenu(f.analysisCommands()->sensitivityMenu());
    f.ChartMenu->addSeparator();
    f.ChartMenu->addActions({f.ShowAllAction, f.WholeSeriesAction, f.CopyChartAction});
    f.ChartMenu->addSeparator();
    f.ChartMenu->addActions({f.RefreshAction, f.PrintAction, f.SavePictureAction, f.ExcelAction});
    f.ChartMenu->addActions({f.SaveAlignedAction, f.PairReportAction, f.PrintPairReportAction});
    f.ChartMenu->addSeparator();
    f.ChartMenu->addAction(f.KeyListAction);
    // The chart tools only ask for the menu; the form's ChartContextMenu() receives the request,
    // whether it came from the mouse or the keyboard.
    connect(f.chartTools(), &chart::ChartTools::contextMenuRequested, &f, &TForm1::ChartContextMenu);
}

// Clicks go to QAction::trigger() and not to the form's handlers, so a button gets the same
// read-out hiding and error report as the key.
void CommandTable::tieButtons()
{
    TForm1 &f = m_form;
    connect(f.RefreshButton, &QToolButton::clicked, f.RefreshAction, &QAction::trigger);
    connect(f.PrintButton, &QToolButton::clicked, f.PrintAction, &QAction::trigger);
    connect(f.ExcelButton, &QToolButton::clicked, f.ExcelAction, &QAction::trigger);
    connect(f.SavePictureButton, &QToolButton::clicked, f.SavePictureAction, &QAction::trigger);
    // The buttons watched here and the pairs in eventFilter() must match: a button missing from
    // the pairs would show its plain hint without a key.
    for (QToolButton *b : {f.RefreshButton, f.PrintButton, f.ExcelButton, f.SavePictureButton})
        b->installEventFilter(this);
    // The export's button follows its command (off while an export runs).
    connect(f.ExcelAction, &QAction::enabledChanged, f.ExcelButton, &QToolButton::setEnabled);
}

// Replaces the tool tip of the tied buttons and lets other events through. The key is read from
// the action at each hover, so a changed shortcut needs no update here.
bool CommandTable::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return QObject::eventFilter(watched, event);
    TForm1 &f = m_form;
    const std::pair<QToolButton *, QAction *> ties[] = {
        {f.RefreshButton, f.RefreshAction}, {f.PrintButton, f.PrintAction},
        {f.ExcelButton, f.ExcelAction}, {f.SavePictureButton, f.SavePictureAction}};
    for (const auto &[button, action] : ties) {
        if (watched == button) {
            // The button's own hint stays as it is; the key is shown beside it.
            const auto *help = static_cast<QHelpEvent *>(event);
            // Returning true after this keeps the button from showing its own tip over this one.
            // Passing the button ties the tip to it, so the tip goes when the mouse leaves.
            QToolTip::showText(help->globalPos(), buttonHint(button->toolTip(), action->shortcut()), button);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

QString buttonHint(const QString &hint, const QKeySequence &key)
{
    // The two-argument arg() fills both places in one pass, so a percent sign and digit inside the
    // hint is not taken for a placeholder.
    return key.isEmpty() ? hint : QStringLiteral("%1 (%2)").arg(hint, key.toString(QKeySequence::NativeText));
}

// Reads the stored command text and not text(), which can change while the window runs. The
// enabled state is not looked at, so the cancel command is listed even when no load is running.
std::vector<CommandTable::KeyLine> CommandTable::keyLines(const TForm1 &form)
{
    std::vector<KeyLine> out;
    for (const QAction *a : form.actions()) {
        const QString text = a->property(kCommandText).toString();
        // Actions added to the form by other means carry no command text and drop out here, as do
        // commands without a key.
        if (text.isEmpty() || a->shortcuts().isEmpty())
            continue;
        QStringList keys;
        for (const QKeySequence &k : a->shortcuts())
            keys << k.toString(QKeySequence::NativeText);
        out.push_back({keys.join(QStringLiteral(", ")), text});
    }
    return out;
}

// Builds the window once and finds it again by its object name. Closing a QDialog only hides it,
// so a later call shows the same table; the lines are read on the first call, after which new
// actions or keys do not appear in it.
QWidget *CommandTable::showKeyList(TForm1 &form)
{
    auto *window = form.findChild<QDialog *>(QStringLiteral("KeyList"), Qt::FindDirectChildrenOnly);
    if (!window) {
        window = new QDialog(&form);
        window->setObjectName(QStringLiteral("KeyList"));
        window->setWindowTitle(QStringLiteral("Клавиши и команды"));
        window->setModal(false);
        const std::vector<KeyLine> lines = keyLines(form);
        auto *table = new QTableWidget(static_cast<int>(lines.size()), 2, window);
        table->setHorizontalHeaderLabels({QStringLiteral("Клавиши"), QStringLiteral("Команда")});
        for (int r = 0; r < static_cast<int>(lines.size()); ++r) {
            // The table takes ownership of its items.
            table->setItem(r, 0, new QTableWidgetItem(lines[static_cast<std::size_t>(r)].keys));
            table->setItem(r, 1, new QTableWidgetItem(lines[static_cast<std::size_t>(r)].command));
        }
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table->verticalHeader()->hide();
        table->horizontalHeader()->setStretchLastSection(true);
        // Must follow the filling, as the widths come from the cells' contents.
        table->resizeColumnsToContents();
        auto *note = new QLabel(QStringLiteral("Те же команды — в меню графика (правая кнопка мыши); "
                                               "кнопки под графиком выполняют те же команды."),
                                window);
        note->setWordWrap(true);
        auto *layout = new QVBoxLayout(window);
        layout->addWidget(table, 1);
        layout->addWidget(note);
        window->resize(560, 420);
        keepBeside(window, &form, QSize(560, 420));
    }
    window->show();
    // For a window already open show() changes nothing; these calls bring it to the front and give
    // it the keyboard.
    window->raise();
    window->activateWindow();
    return window;
}

} // namespace app

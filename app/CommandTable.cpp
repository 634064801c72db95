#include "CommandTable.h"

#include "AnalysisCommands.h"
#include "ChartTools.h"
#include "Comparison.h"
#include "ErrorDisplay.h"
#include "ReadoutOverlay.h"
#include "Unit1.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>

namespace app {

namespace {
// Opens the menu of the text field with the focus, as its own menu key would;
// false when no text field has the focus.
bool openFieldMenu()
{
    auto *field = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    if (!field)
        return false;
    // A spin box's field is its inner line edit; the box owns the menu.
    QWidget *owner = field;
    if (qobject_cast<QAbstractSpinBox *>(field->parentWidget()))
        owner = field->parentWidget();
    const QPoint at = field->mapToGlobal(field->inputMethodQuery(Qt::ImCursorRectangle).toRect().center());
    QContextMenuEvent e(QContextMenuEvent::Keyboard, owner->mapFromGlobal(at), at);
    QApplication::sendEvent(owner, &e);
    return true;
}
} // namespace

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
    f.DifferenceAction->setCheckable(true);
    f.SegmentsAction = add(QStringLiteral("Участки и ступени…"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D),
                           &TForm1::SegmentsActionExecute);
    f.OverviewAction = add(QStringLiteral("Обзор плотины…"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O),
                           &TForm1::OverviewActionExecute);
    // Esc belongs to the load only while one runs; otherwise it stays free
    // for whatever has the focus.
    f.CancelLoadAction = add(QStringLiteral("Прервать загрузку"), QKeySequence(Qt::Key_Escape), &TForm1::CancelLoad);
    f.CancelLoadAction->setEnabled(false);
    addMenuKey();
    buildChartMenu();
    tieButtons();
}

QAction *CommandTable::add(const QString &text, const QKeySequence &key, void (TForm1::*handler)())
{
    auto *action = new QAction(text, &m_form);
    action->setShortcut(key);
    action->setShortcutContext(Qt::WindowShortcut);
    m_form.addAction(action);
    connect(action, &QAction::triggered, this, [this, handler] {
        ErrorDisplay::run([&] {
            m_form.readout()->hide();
            (m_form.*handler)();
        });
    });
    return action;
}

void CommandTable::addMenuKey()
{
    auto *menuKey = new QAction(&m_form);
    menuKey->setShortcuts({QKeySequence(Qt::Key_Menu), QKeySequence(Qt::SHIFT | Qt::Key_F10)});
    menuKey->setShortcutContext(Qt::WindowShortcut);
    m_form.addAction(menuKey);
    connect(menuKey, &QAction::triggered, this, [this] {
        if (!openFieldMenu())
            ErrorDisplay::run([this] { m_form.chartTools()->requestMenuFromKeyboard(); });
    });
}

void CommandTable::buildChartMenu()
{
    TForm1 &f = m_form;
    f.ChartMenu = new QMenu(&f);
    f.ChartMenu->addAction(f.AlignAction);
    f.ChartMenu->addMenu(f.AlignSegmentMenu);
    f.ChartMenu->addSeparator();
    f.ChartMenu->addActions({f.DifferenceAction, f.SegmentsAction, f.OverviewAction});
    f.ChartMenu->addMenu(f.analysisCommands()->modelMenu());
    f.ChartMenu->addMenu(f.analysisCommands()->sensitivityMenu());
    f.ChartMenu->addSeparator();
    f.ChartMenu->addActions({f.ShowAllAction, f.WholeSeriesAction, f.CopyChartAction});
    f.ChartMenu->addSeparator();
    f.ChartMenu->addActions({f.RefreshAction, f.PrintAction, f.SavePictureAction, f.ExcelAction});
    connect(f.chartTools(), &chart::ChartTools::contextMenuRequested, &f, &TForm1::ChartContextMenu);
}

void CommandTable::tieButtons()
{
    TForm1 &f = m_form;
    connect(f.RefreshButton, &QToolButton::clicked, f.RefreshAction, &QAction::trigger);
    connect(f.PrintButton, &QToolButton::clicked, f.PrintAction, &QAction::trigger);
    connect(f.ExcelButton, &QToolButton::clicked, f.ExcelAction, &QAction::trigger);
    connect(f.SavePictureButton, &QToolButton::clicked, f.SavePictureAction, &QAction::trigger);
    // The export's button follows its command (off while an export runs).
    connect(f.ExcelAction, &QAction::enabledChanged, f.ExcelButton, &QToolButton::setEnabled);
}

} // namespace app

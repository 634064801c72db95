#include "CommandTable.h"

#include "ErrorDisplay.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QWidget>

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

CommandTable::CommandTable(QWidget *window, std::function<void()> beforeEach)
    : QObject(window), m_window(window), m_beforeEach(std::move(beforeEach))
{
}

QAction *CommandTable::add(const QString &text, const QKeySequence &key, std::function<void()> handler)
{
    auto *action = new QAction(text, m_window);
    action->setShortcut(key);
    action->setShortcutContext(Qt::WindowShortcut);
    m_window->addAction(action);
    connect(action, &QAction::triggered, this, [this, handler = std::move(handler)] {
        ErrorDisplay::run([&] {
            if (m_beforeEach)
                m_beforeEach();
            handler();
        });
    });
    return action;
}

void CommandTable::addMenuKey(std::function<void()> openChartMenu)
{
    auto *menuKey = new QAction(m_window);
    menuKey->setShortcuts({QKeySequence(Qt::Key_Menu), QKeySequence(Qt::SHIFT | Qt::Key_F10)});
    menuKey->setShortcutContext(Qt::WindowShortcut);
    m_window->addAction(menuKey);
    connect(menuKey, &QAction::triggered, this, [open = std::move(openChartMenu)] {
        if (!openFieldMenu())
            ErrorDisplay::run(open);
    });
}

} // namespace app

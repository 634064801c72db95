#pragma once

#include <QKeySequence>
#include <QObject>
#include <QString>
#include <functional>

class QAction;
class QWidget;

namespace app {

// The window's commands: one action each, its key set once and working
// anywhere in the window except where a text field uses that key itself, its
// handler run so that an error leaving it reaches the error box. The same
// action serves the chart's menu, the key and the button below the chart, so
// text, key and handler cannot drift apart.
class CommandTable : public QObject {
    Q_OBJECT
public:
    // `beforeEach` runs before every command (the read-out hides, so it never
    // reaches a printout, a picture or the clipboard).
    CommandTable(QWidget *window, std::function<void()> beforeEach);

    QAction *add(const QString &text, const QKeySequence &key, std::function<void()> handler);
    // The Menu key and Shift+F10: the menu of the text field that has the
    // focus, else `openChartMenu`.
    void addMenuKey(std::function<void()> openChartMenu);

private:
    QWidget *m_window;
    std::function<void()> m_beforeEach;
};

} // namespace app

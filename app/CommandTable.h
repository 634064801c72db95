#pragma once

#include <QKeySequence>
#include <QObject>
#include <QString>

class QAction;
class QWidget;
class TForm1;

namespace app {

// The window's commands: one action each, its key set once and working
// anywhere in the window except where a text field uses that key itself, its
// handler run so that an error leaving it reaches the error box. The same
// action serves the chart's menu, the key and the button below the chart, so
// text, key and handler cannot drift apart. The read-out hides before every
// command, so it never reaches a printout, a picture or the clipboard.
class CommandTable : public QObject {
    Q_OBJECT
public:
    // Makes the window's actions (TForm1::AlignAction ... CancelLoadAction),
    // its chart menu (TForm1::ChartMenu), the Menu key, and ties the buttons
    // below the chart to their actions.
    explicit CommandTable(TForm1 &form);

private:
    QAction *add(const QString &text, const QKeySequence &key, void (TForm1::*handler)());
    // The Menu key and Shift+F10: the menu of the text field that has the
    // focus, else the chart's menu.
    void addMenuKey();
    void buildChartMenu();
    void tieButtons();

    TForm1 &m_form;
};

} // namespace app

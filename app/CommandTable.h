#pragma once

#include <QKeySequence>
#include <QObject>
#include <QString>

#include <vector>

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
// A button's hint with its command's key: "Обновить (F5)".
QString buttonHint(const QString &hint, const QKeySequence &key);

class CommandTable : public QObject {
    Q_OBJECT
public:
    // Makes the window's actions (TForm1::AlignAction ... CancelLoadAction),
    // its chart menu (TForm1::ChartMenu), the Menu key, and ties the buttons
    // below the chart to their actions.
    explicit CommandTable(TForm1 &form);

    // One line of the key list (F1): the keys as the system writes them
    // ("Ctrl+Shift+D", several joined by ", ") and the command's own text.
    struct KeyLine {
        QString keys;
        QString command;
    };
    // Every command of the window that has a key, in the order they were
    // made, read from the actions themselves (so the list cannot drift from them).
    static std::vector<KeyLine> keyLines(const TForm1 &form);
    // The key list's window (F1), made on first use, not modal.
    static QWidget *showKeyList(TForm1 &form);

protected:
    // A button's hint names its command's key beside its own text.
    bool eventFilter(QObject *watched, QEvent *event) override;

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

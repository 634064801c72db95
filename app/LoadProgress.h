#pragma once

#include <QWidget>
#include <functional>

class QAction;
class QLabel;
class QTimer;
class QToolButton;

namespace app {

// The load's progress at the right end of the status bar: what is being read
// ("Загрузка: 523 000 показаний"), a busy bar and the button "Отмена", which
// gives the load up (the same command as Esc). It shows only for a load that
// takes longer than kDelayMs, so a quick load shows nothing, and it keeps the
// busy cursor while the load runs.
class LoadProgress : public QWidget {
    Q_OBJECT
public:
    // `cancel` is the command that gives the load up; enabled while a load runs.
    LoadProgress(QAction *cancel, QWidget *parent);

    // A load started (or replaced the running one, which keeps the progress
    // where it is); `text` says how far it got, asked again every 0.1 s.
    void loadStarted(std::function<QString()> text);
    // The load ended or was given up: everything goes away.
    void loadEnded();

    QToolButton *cancelButton() const { return m_cancel; }

    static constexpr int kDelayMs = 300;

private:
    void updateText();

    std::function<QString()> m_textOf;
    QAction *m_cancelAction;
    QLabel *m_text = nullptr;
    QToolButton *m_cancel = nullptr;
    QTimer *m_delay = nullptr;
    QTimer *m_tick = nullptr;
};

} // namespace app

#pragma once

#include "ButtonRows.h"
#include "OverviewModel.h"
#include "PairSelection.h"
#include "Stations.h"

#include <QWidget>

#include <functional>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QPrinter;
class QProgressBar;
class QSortFilterProxyModel;
class QSplitter;
class QTableView;
class QToolButton;
class QTreeWidget;

namespace model {
class OverviewLoader;
class OverviewMatcher;
}
namespace data {
class TDM;
}

namespace app {
class SensorLists;

// The dam overview: every manual/automatic pair of the catalogue the sensor
// lists read, one line a pair and coordinate, judged from its whole history
// (01.01.1980 to the end of today) as of the dam's newest reading; below it
// the sensors `к проверке` and `без пары` (the catalogue matched by element
// id off the window's thread, model::OverviewMatcher). A window of its own beside the
// main one, never modal. It reads on a connection and a thread of its own
// (OverviewLoader), pair by pair, while a progress bar counts the pairs and
// "Отмена" gives the pass up; F5 starts a pass over. Opened again in the same
// run it shows what it showed and reads only what is new. Hiding it gives a
// pass up: its statements run only while it is open.
//
// Enter or a double click on a line selects its pair and coordinate in the
// main window (one reload, as a pick does) and switches the difference panel
// on. A manual sensor may be given another partner for the rest of the run
// (the line's or the list's context menu); nothing is written anywhere.
//
// However narrow it is made, its buttons keep their whole texts: they wrap
// to more rows, the status line to more lines, and the table scrolls across.
class OverviewWindow : public QWidget {
    Q_OBJECT
public:
    OverviewWindow(QWidget &mainWindow, std::function<void(const PairSelection &)> selectPair, data::TDM &dm,
                   SensorLists &lists);
    ~OverviewWindow() override;

    // The overview of `form`, made on first use: shown and brought to the
    // front, a pass started.
    static OverviewWindow *showFor(QWidget &mainWindow, std::function<void(const PairSelection &)> selectPair,
                                   data::TDM &dm, SensorLists &lists);

    // A pass over the pairs of the catalogue as the lists last read it,
    // with the user's choices (F5, Обновить): every pair read anew; waits
    // for the lists while they are read.
    void refresh();
    // The same pass keeping each pair whose stored readings are found
    // unchanged (opening the window again, a partner chosen).
    void reopen();
    // Gives the pass up ("Отмена").
    void cancel();
    bool isLoading() const;

    // The whole table and both lists as tab-separated text (Копировать).
    void copyAll();
    // The selected lines (Ctrl+C in the table).
    void copySelected();
    void saveWorkbook(); // Сохранить в Excel…
    void print();        // Печать…
    // Отчёт по плотине…: the lines as shown, as a PDF (DamReport); asks the
    // file name through saveDialog ("PDF|*.pdf").
    void damReport();
    void writeDamReport(const QString &pdfFileName);
    // The current line's pair and coordinate in the main window (Enter).
    void showCurrentInMainWindow();
    // The partner of `manual` for the rest of the run; `automatic` 0 goes
    // back to the catalogue's matching. A pass follows.
    void choosePartner(int manual, int automatic);

    // Dialogs, replaceable so that tests need no modal loop: the file name
    // to save under (empty: cancelled), and the print dialog (whether confirmed).
    std::function<QString(const QString &filter)> saveDialog;
    std::function<bool(QPrinter &printer)> printDialog;

    QTableView *table() const { return m_table; }
    model::OverviewModel *model() const { return m_model; }
    QTreeWidget *lists() const { return m_lists; }
    QProgressBar *progressBar() const { return m_progress; }
    QToolButton *cancelButton() const { return m_cancelButton; }
    const analysis::SensorMatching &matching() const { return m_matching; }
    QString statusText() const;

signals:
    // A pass read every pair.
    void passFinished();
    // The catalogue was matched and the lists under the table filled.
    void listsFilled();

protected:
    void hideEvent(QHideEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildLayout();
    // The buttons in rows as the window's width allows, and the window's
    // least height what its rows need at its least width.
    void fitRows();
    int leastHeight() const;
    void buildActions();
    void wireLoader();
    std::vector<analysis::Sensor> catalogue() const;
    // The catalogue matched (off the window's thread): the lists, then the pass.
    void matched(const analysis::SensorMatching &matching, const std::vector<analysis::Sensor> &catalogue);
    void fillLists();
    void updateStatus();
    void loadingChanged(bool loading);
    // The lines in the order the table shows them: all, or the selected ones.
    std::vector<model::Line> shownLines(bool selectedOnly) const;
    QString tableName() const;
    void tableMenu(const QPoint &pos);
    void listsMenu(const QPoint &pos);
    // The submenu giving `manual` another partner, its candidates first.
    void addPartnerMenu(QMenu &menu, const analysis::Sensor &manual, const std::vector<analysis::Sensor> &first);

    QWidget &m_form; // the main window
    std::function<void(const PairSelection &)> m_selectPair; // shows a pair there
    SensorLists &m_sensorLists;
    model::OverviewLoader *m_loader;
    model::OverviewMatcher *m_matcher;
    model::OverviewModel *m_model;
    QSortFilterProxyModel *m_sorted;
    ButtonRows m_bar; // the buttons, the pass's progress and Отмена
    QSplitter *m_split = nullptr; // the table above the lists
    QTableView *m_table = nullptr;
    QTreeWidget *m_lists = nullptr;
    QLabel *m_status = nullptr;
    QProgressBar *m_progress = nullptr;
    QToolButton *m_cancelButton = nullptr;
    QAction *m_refresh = nullptr;
    bool m_readAnew = false; // the pass waiting for the lists reads every pair anew
    QAction *m_copyAll = nullptr;
    QAction *m_copySelected = nullptr;
    QAction *m_showInMain = nullptr;
    QAction *m_save = nullptr;
    QAction *m_print = nullptr;
    QAction *m_damReport = nullptr;
    analysis::SensorMatching m_matching;
    std::vector<analysis::Sensor> m_matched; // the catalogue as last matched, with element ids
    std::vector<analysis::Choice> m_choices;
    std::optional<double> m_newest;
    bool m_waitingForLists = false;
};

} // namespace app

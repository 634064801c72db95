/*
 * Shows the sensor pairs of a dam in a sortable table with the unpaired and doubtful sensors
 * below, and copies, prints, saves or reports them. A pass runs in stages: reopen waits for
 * complete sensor lists and starts the matcher, matched stores the result and starts the loader,
 * and the loader's signals fill the model row by row until it finishes, fails or is stopped. The
 * model holds the rows, and a proxy puts them in the order that the table and each output share.
 * The user's choices of partner and the wish to read anew are kept in the window between passes.
 */
#include "OverviewWindow.h"

#include "ButtonRows.h"
#include "CountText.h"
#include "DamReport.h"
#include "DateText.h"
#include "Database.h"
#include "ErrorDisplay.h"
#include "Formats.h"
#include "OverviewLoader.h"
#include "OverviewMatcher.h"
#include "OverviewPictures.h"
#include "PairChartPicture.h"
#include "SensorCatalogue.h"
#include "SensorLists.h"
#include "TablePrinter.h"
#include "TableWorkbook.h"
#include "TitleText.h"
#include "Dialogs.h"
#include "WindowPlacement.h"

#include <QAction>
#include <QButtonGroup>
#include <QClipboard>
#include <QDate>
#include <QDateTime>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPrinter>
#include <QProgressBar>
#include <QScreen>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>
#include <stdexcept>

namespace app {

using model::dateText;

namespace {

// The end of today, as the main window's default range ends.
double endOfToday()
{
    // A day counts as 1, so 86399 of 86400 seconds after midnight is 23:59:59.
    return data::toDateTime(QDate::currentDate()) + 86399.0 / 86400;
}

QString sensorText(const analysis::Sensor &s)
{
    return model::displayEntryText(QString::fromStdString(s.element), QString::fromStdString(s.name));
}

// The overview's printer, apart from the chart's: A4 across, as an annual
// report's table wants it, whatever the chart was last printed on.
QPrinter &overviewPrinter()
{
    // Made at the first print and not deleted, so what the user sets in the dialog stays for the
    // next print, and no printer is destroyed after the application object at the program's end.
    static QPrinter *const printer = [] {
        auto *p = new QPrinter(QPrinter::HighResolution);
        p->setPageSize(QPageSize(QPageSize::A4));
        p->setPageOrientation(QPageLayout::Landscape);
        return p;
    }();
    return *printer;
}

// The widest a text column opens.
constexpr int kWidestColumn = 360;

// The table's sorted view: texts in the order people read them (names with
// numbers by their numbers), everything else by its sort value.
class NameOrder : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    // The names' order applies only when both cells sort by text; numbers and dates go to the base
    // class, which compares them by value.
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override
    {
        const QVariant a = left.data(sortRole()), b = right.data(sortRole());
        if (a.typeId() == QMetaType::QString && b.typeId() == QMetaType::QString)
            return model::compareNames(a.toString(), b.toString()) < 0;
        return QSortFilterProxyModel::lessThan(left, right);
    }
};

} // namespace

// The order of the calls matters: the proxy is ready before the table takes it, the actions exist
// before buildLayout makes buttons of them, and updateStatus writes to a label that buildLayout
// makes. The loader, matcher and models are children of the window and go with it.
OverviewWindow::OverviewWindow(QWidget &mainWindow, std::function<void(const PairSelection &)> selectPair,
                               data::TDM &dm, SensorLists &lists)
    : QWidget(&mainWindow, Qt::Window), m_form(mainWindow), m_selectPair(std::move(selectPair)), m_sensorLists(lists),
      m_loader(new model::OverviewLoader(dm.settings(), dm.ioTimeoutSeconds(), this)),
      m_matcher(new model::OverviewMatcher(dm.settings(), dm.ioTimeoutSeconds(), this)),
      m_model(new model::OverviewModel(this)),
      m_sorted(new NameOrder(this))
{
    setWindowTitle(QStringLiteral("Обзор плотины"));
    // Closing only hides the window, so showFor finds it again with its rows and the choices of
    // partner made in this run.
    setAttribute(Qt::WA_DeleteOnClose, false);
    m_sorted->setSourceModel(m_model);
    m_sorted->setSortRole(model::OverviewModel::SortRole);
    m_sorted->setSortLocaleAware(true);
    m_sorted->setDynamicSortFilter(true);
    // The commands reach both dialogs through these functions and take an empty name or false as a
    // cancel.
    saveDialog = [this](const QString &filter) { return askSaveFileName(this, filter); };
    printDialog = [this](QPrinter &printer) { return askPrinter(this, printer); };
    buildActions();
    buildLayout();
    wireLoader();
    // A refresh asked for while the lists were incomplete has left m_readAnew set and goes on here
    // as a refresh. A hidden window does nothing: showFor starts a pass when it is next opened.
    connect(&m_sensorLists, &SensorLists::completed, this, [this] {
        if (isVisible())
            ErrorDisplay::run([this] { m_readAnew ? refresh() : reopen(); });
    });
    resize(1280, 720);
    updateStatus();
}

OverviewWindow::~OverviewWindow() = default;

// A main window has one overview, found again among its direct children. The other arguments are
// used only when the window is made; later calls keep the first ones.
OverviewWindow *OverviewWindow::showFor(QWidget &form, std::function<void(const PairSelection &)> selectPair,
                                        data::TDM &dm, SensorLists &lists)
{
    auto *window = form.findChild<OverviewWindow *>(QString(), Qt::FindDirectChildrenOnly);
    const bool made = !window;
    if (made) {
        window = new OverviewWindow(form, std::move(selectPair), dm, lists);
        // Beside the main window, as wide as the screen's free part lets a wide table be.
        keepBeside(window, &form, QSize(1500, 860));
    }
    window->show();
    window->raise();
    window->activateWindow();
    window->m_table->setFocus();
    // A pass still running is left to go on, since starting again would lose what it has done;
    // otherwise each opening matches the sensors again and reads the pairs.
    if (made || !window->isLoading())
        window->reopen();
    return window;
}

void OverviewWindow::buildActions()
{
    // Each action is added to the window itself, because a shortcut works only for an action that
    // some widget holds. Handlers are bound through ErrorDisplay and not by a plain connect.
    const auto add = [this](const QString &text, const QKeySequence &key, Qt::ShortcutContext context,
                            void (OverviewWindow::*handler)()) {
        auto *action = new QAction(text, this);
        if (!key.isEmpty())
            action->setShortcut(key);
        action->setShortcutContext(context);
        addAction(action);
        ErrorDisplay::bind(action, &QAction::triggered, this, handler);
        return action;
    };
    m_refresh = add(QStringLiteral("Обновить"), QKeySequence(Qt::Key_F5), Qt::WindowShortcut, &OverviewWindow::refresh);
    m_copyAll = add(QStringLiteral("Копировать"), {}, Qt::WindowShortcut, &OverviewWindow::copyAll);
    m_save = add(QStringLiteral("Сохранить в Excel…"), {}, Qt::WindowShortcut, &OverviewWindow::saveWorkbook);
    m_print = add(QStringLiteral("Печать…"), QKeySequence(Qt::CTRL | Qt::Key_P), Qt::WindowShortcut,
                  &OverviewWindow::print);
    m_damReport = add(QStringLiteral("Отчёт по плотине…"), {}, Qt::WindowShortcut, &OverviewWindow::damReport);
    // Esc gives a pass up as `Отмена` does (and does nothing between passes).
    add(QStringLiteral("Отмена"), QKeySequence(Qt::Key_Escape), Qt::WindowShortcut, &OverviewWindow::cancel);
    // The table's own keys.
    m_copySelected = add(QStringLiteral("Копировать выделенные строки"), QKeySequence::Copy, Qt::WidgetShortcut,
                         &OverviewWindow::copySelected);
    // The key named in Russian in the menus (a menu shows what follows the tab).
    m_showInMain = add(QStringLiteral("Показать в главном окне\tВвод"), QKeySequence(Qt::Key_Return),
                       Qt::WidgetShortcut, &OverviewWindow::showCurrentInMainWindow);
    // Replaces the single key given above, so that the main Enter key and the one on the number
    // pad both work.
    m_showInMain->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    // These two belong to the table alone, and buildLayout adds them there. With a widget's
    // shortcut context they answer while the table has the focus, not wherever the focus is in the
    // window.
    removeAction(m_copySelected);
    removeAction(m_showInMain);
}

void OverviewWindow::buildLayout()
{
    std::vector<QWidget *> controls;
    // The buttons show the actions themselves, so text and enabled state are kept in one place.
    for (QAction *action : {m_refresh, m_copyAll, m_save, m_print, m_damReport}) {
        auto *button = new QToolButton(this);
        button->setDefaultAction(action);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        controls.push_back(button);
    }
    m_progress = new QProgressBar(this);
    m_progress->setFormat(QStringLiteral("%v из %m пар"));
    m_progress->setMinimumWidth(220);
    m_cancelButton = new QToolButton(this);
    m_cancelButton->setText(QStringLiteral("Отмена"));
    ErrorDisplay::bind(m_cancelButton, &QToolButton::clicked, this, &OverviewWindow::cancel);
    m_progress->hide();
    m_cancelButton->hide();
    // The buttons on the left, the pass's progress and Отмена on the right,
    // in more rows where the window is narrow.
    controls.push_back(m_progress);
    controls.push_back(m_cancelButton);
    auto *bar = new QVBoxLayout;
    // The last argument is the index of the first control on the right: five buttons and two more
    // make 7, and 7 - 2 = 5 is the progress bar. A control added after the progress bar and Отмена
    // changes this sum.
    m_bar = ButtonRows(bar, controls, controls.size() - 2);

    m_table = new QTableView(this);
    m_table->setModel(m_sorted);
    m_table->setItemDelegate(new OverviewPictureDelegate(m_model, m_table));
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Enabling sorting sorts at once by the header's current column, so the indicator is cleared
    // after it; column -1 makes the proxy keep the model's own order.
    m_table->setSortingEnabled(true);
    m_table->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder); // the default order: health, element
    m_table->horizontalHeader()->setSectionsMovable(true);
    m_table->verticalHeader()->setDefaultSectionSize(28);
    m_table->verticalHeader()->hide();
    m_table->setWordWrap(false);
    // However low the window is made, the table shows its header and a few
    // lines; its columns keep their widths and it scrolls across.
    m_table->setMinimumHeight(2 * m_table->frameWidth() + m_table->horizontalHeader()->sizeHint().height() +
                              3 * m_table->verticalHeader()->defaultSectionSize() +
                              m_table->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_table));
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    m_table->addActions({m_copySelected, m_showInMain});
    ErrorDisplay::bind(m_table, &QTableView::doubleClicked, this, &OverviewWindow::showCurrentInMainWindow);
    connect(m_table, &QTableView::customContextMenuRequested, this,
            [this](const QPoint &pos) { ErrorDisplay::run([&] { tableMenu(pos); }); });

    m_lists = new QTreeWidget(this);
    m_lists->setRootIsDecorated(false);
    m_lists->setContextMenuPolicy(Qt::CustomContextMenu);
    // The position comes in the viewport's coordinates, as itemAt and the menu's mapping to the
    // screen expect; the table's menu works the same way.
    connect(m_lists, &QTreeWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { ErrorDisplay::run([&] { listsMenu(pos); }); });

    m_split = new QSplitter(Qt::Vertical, this);
    m_split->addWidget(m_table);
    m_split->addWidget(m_lists);
    m_split->setStretchFactor(0, 4);
    m_split->setStretchFactor(1, 1);
    m_split->setCollapsible(0, false); // the lists may be dragged away, not the table

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("OverviewStatus"));
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_status->setWordWrap(true); // in more lines where the window is narrow

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(m_split, 1);
    layout->addWidget(m_status);
    // Comes last because it measures the layout, the splitter and the status label, which must all
    // exist by now.
    fitRows();
}

void OverviewWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    fitRows();
}

// fitRows may raise the minimum height and so cause another resize; that one finds the minimum
// already set and ends there, as leastHeight does not depend on the present width.
void OverviewWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitRows();
}

int OverviewWindow::leastHeight() const
{
    // At the least width, with the pass's progress shown: the most rows the
    // buttons and the status line take, and the table and lists at their least.
    const QLayout *top = layout();
    const QMargins margins = top->contentsMargins();
    // The width left for the rows in the narrowest window: with margins of 9 on both sides and no
    // larger minimum width, 360 - 18 = 342. A long status text is measured at this width, where it
    // takes the most lines.
    const int room = std::max(minimumWidth(), kLeastBeside.width()) - margins.left() - margins.right();
    // A layout may report a spacing of -1 when it has no single value, which must not shorten the
    // sum.
    const int spacing = std::max(0, top->spacing());
    // heightForWidth may give -1 for a label without such a height, so the size hint is the lower
    // bound.
    return margins.top() + m_bar.heightWithAllShown(room) + spacing + m_split->minimumSizeHint().height() + spacing +
           std::max(m_status->heightForWidth(room), m_status->minimumSizeHint().height()) + margins.bottom();
}

void OverviewWindow::fitRows()
{
    if (!m_split)
        return; // not built yet
    m_bar.arrange(this);
    // Never lower than its rows need at its least width: the window's least
    // size does not change as it is made narrower or wider, and it grows only
    // should the status line need more lines than it has had in the run.
    const int least = std::max({leastHeight(), minimumHeight(), kLeastBeside.height()});
    if (least != minimumHeight())
        setMinimumHeight(least);
}

// The loader reports through signals, and each of its three ends, finished, failed and stopped,
// calls loadingChanged(false); a new kind of end must do the same or the progress bar stays on.
// damRead brings the months and the newest date, which the title, the model's scale and the status
// need.
void OverviewWindow::wireLoader()
{
    connect(m_loader, &model::OverviewLoader::damRead, this, [this](model::MonthRange months, double newest) {
        m_newest = newest;
        setWindowTitle(tableName());
        m_model->setDam(months, newest);
        updateStatus();
    });
    connect(m_loader, &model::OverviewLoader::rowRead, this, [this](const model::OverviewRow &row) {
        // Asked before putRow, as the row count is no longer 0 after it. The first row gives the
        // columns usable widths while the rest is read; doing this for each row would be slow and
        // would move the columns under the user's hands.
        const bool first = m_model->rowCount() == 0;
        m_model->putRow(row);
        if (first)
            m_table->resizeColumnsToContents();
    });
    connect(m_loader, &model::OverviewLoader::progressed, this, [this](int done, int total) {
        m_progress->setRange(0, total);
        m_progress->setValue(done);
        updateStatus();
    });
    connect(m_loader, &model::OverviewLoader::finished, this, [this] {
        loadingChanged(false);
        m_table->resizeColumnsToContents();
        // Long texts are cut to kWidestColumn: a column that wants 500 pixels opens at 360, one
        // that wants 220 keeps 220. The user may still drag it wider.
        for (int c = 0; c < m_model->columnCount(); ++c)
            m_table->setColumnWidth(c, std::min(m_table->columnWidth(c), kWidestColumn));
        // Sent only for a pass read to its end, not after a failure or a stop.
        emit passFinished();
    });
    connect(m_loader, &model::OverviewLoader::failed, this, [this](const QString &message) {
        loadingChanged(false);
        ErrorDisplay::show(message);
    });
    connect(m_loader, &model::OverviewLoader::stopped, this, [this] { loadingChanged(false); });
    connect(m_matcher, &model::OverviewMatcher::matched, this,
            [this](const analysis::SensorMatching &matching, const std::vector<analysis::Sensor> &sensors) {
                ErrorDisplay::run([&] { matched(matching, sensors); });
            });
    // A failed match starts no loader, so the progress is taken down here.
    connect(m_matcher, &model::OverviewMatcher::failed, this, [this](const QString &message) {
        loadingChanged(false);
        ErrorDisplay::show(message);
    });
}

// Manual and automatic sensors go into one list, told apart by the last field. An id alone does
// not tell which kind a sensor is, so code that searches the list compares both.
std::vector<analysis::Sensor> OverviewWindow::catalogue() const
{
    std::vector<analysis::Sensor> out;
    for (bool automatic : {false, true}) {
        for (const data::SensorEntry &e :
             automatic ? m_sensorLists.automaticEntries() : m_sensorLists.manualEntries())
            out.push_back({e.id, e.sensor.toStdString(), e.element.toStdString(), e.x0, e.y0, automatic});
    }
    return out;
}

void OverviewWindow::refresh()
{
    // Set before reopen, which may return early to wait for the lists. The flag stays until
    // matched hands it to the loader, so a refresh that was put off or given up during matching
    // still reads anew in the next pass.
    m_readAnew = true;
    reopen();
}

void OverviewWindow::reopen()
{
    if (!m_sensorLists.isComplete()) {
        // The pass starts once the lists are read (SensorLists::completed).
        m_waitingForLists = true;
        updateStatus();
        return;
    }
    m_waitingForLists = false;
    // The old pass is stopped before matching starts, since its jobs belong to the pairs of the
    // earlier matching.
    m_loader->cancel();
    m_matcher->start(catalogue(), m_choices);
    // Called once the matcher has started, because the status text asks isLoading.
    loadingChanged(true);
}

// The matching and its sensors are stored first: fillLists, the status text and the context menus
// read them from the members. Jobs and keys are built from the same matches in the same order. The
// model learns the new pairs before the loader starts, so its rows are settled before new ones
// arrive.
void OverviewWindow::matched(const analysis::SensorMatching &matching, const std::vector<analysis::Sensor> &sensors)
{
    m_matching = matching;
    m_matched = sensors;
    fillLists();
    emit listsFilled();
    std::vector<model::OverviewMatchJob> jobs;
    std::vector<model::OverviewModel::Key> keys;
    for (const analysis::SensorMatching::Match &p : m_matching.matches) {
        jobs.push_back({p.manual.id, p.automatic.id, QString::fromStdString(p.manual.element),
                        QString::fromStdString(p.manual.name), QString::fromStdString(p.automatic.name)});
        keys.emplace_back(p.manual.id, p.automatic.id);
    }
    m_model->keepPairs(keys);
    // The loader gets the ids of all sensors, the unpaired too, split by kind.
    std::vector<int> manualIds, automaticIds;
    for (const analysis::Sensor &s : sensors)
        (s.automatic ? automaticIds : manualIds).push_back(s.id);
    // exchange hands the flag over and clears it in one step, so one F5 reads anew for one pass.
    // The lists are moved from and must not be used after this call.
    m_loader->start(std::move(jobs), std::move(manualIds), std::move(automaticIds), endOfToday(),
                    std::exchange(m_readAnew, false));
    loadingChanged(true);
}

void OverviewWindow::cancel()
{
    // Asked before the cancelling, which may end the run. A stopped loader answers with `stopped`,
    // which takes the progress down; no such signal is connected for the matcher, so that case is
    // handled here.
    const bool matching = m_matcher->isRunning();
    m_matcher->cancel();
    m_loader->cancel();
    if (matching)
        loadingChanged(false);
}

bool OverviewWindow::isLoading() const
{
    return m_matcher->isRunning() || m_loader->isRunning();
}

// The controls are shown or hidden before updateStatus, which ends in fitRows and so arranges the
// button rows anew.
void OverviewWindow::loadingChanged(bool loading)
{
    m_progress->setVisible(loading);
    m_cancelButton->setVisible(loading);
    updateStatus();
}

void OverviewWindow::fillLists()
{
    const model::Table table = model::listsTable(m_matching);
    m_lists->clear();
    m_lists->setHeaderLabels(table.header);
    // The ids in the table's order: `к проверке`, then `без пары` manual and automatic.
    std::vector<const analysis::Sensor *> sensors;
    // This order must be the one in which listsTable writes its rows, as the two are joined by row
    // number only. With 2 unsure, 3 manual and 1 automatic sensor, rows 0 and 1 are the unsure
    // ones, 2 to 4 the manual and 5 the automatic. The pointers lead into m_matching and are used
    // only in this function.
    for (const analysis::SensorMatching::Unsure &u : m_matching.unsure)
        sensors.push_back(&u.manual);
    for (const std::vector<analysis::Sensor> *list : {&m_matching.lonelyManual, &m_matching.lonelyAutomatic}) {
        for (const analysis::Sensor &s : *list)
            sensors.push_back(&s);
    }
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        QStringList texts;
        for (const model::TableCell &cell : table.rows[r])
            texts << model::cellText(cell);
        auto *item = new QTreeWidgetItem(m_lists, texts);
        // The id and the kind travel with the item, and listsMenu reads them from column 0 to find
        // the sensor again.
        item->setData(0, Qt::UserRole, sensors[r]->id);
        item->setData(0, Qt::UserRole + 1, sensors[r]->automatic);
    }
    for (int c = 0; c < m_lists->columnCount(); ++c)
        m_lists->resizeColumnToContents(c);
    // Painted now: during a pass the rows arriving would hold the paint
    // event back behind them.
    if (m_lists->isVisible())
        m_lists->viewport()->repaint();
}

QString OverviewWindow::statusText() const
{
    return m_status->text();
}

void OverviewWindow::updateStatus()
{
    // While the lists are awaited, counts from an earlier matching would mislead, so only the
    // reason for waiting is shown.
    if (m_waitingForLists) {
        m_status->setText(QStringLiteral("Списки датчиков ещё не прочитаны: обзор начнётся, когда они будут прочитаны "
                                         "(F5 в главном окне читает их снова)."));
        fitRows();
        return;
    }
    const auto manual = static_cast<long long>(m_matching.lonelyManual.size());
    QString text = QStringLiteral("Пар: %1, к проверке: %2, без пары: %3 и %4 ВЕЛТ.")
                       .arg(m_matching.matches.size())
                       .arg(m_matching.unsure.size())
                       .arg(model::countText(manual, QStringLiteral("ручной"), QStringLiteral("ручных"),
                                             QStringLiteral("ручных")))
                       .arg(m_matching.lonelyAutomatic.size());
    if (m_newest)
        text += QStringLiteral(" Оценка на %1 — новейшее показание плотины.").arg(dateText(*m_newest));
    if (isLoading())
        text += QStringLiteral(" Прочитано пар: %1 из %2.").arg(m_loader->pairsDone()).arg(m_loader->pairsTotal());
    m_status->setText(text);
    fitRows(); // the progress shown or hidden, the text in more lines or fewer
}

// Lines come in the order the user sees, sorted by the proxy. Without selectedOnly no row is
// skipped, so the index in the result equals the proxy's row; writeDamReport counts on this.
std::vector<model::Line> OverviewWindow::shownLines(bool selectedOnly) const
{
    std::vector<model::Line> out;
    const QItemSelectionModel *selection = m_table->selectionModel();
    for (int r = 0; r < m_sorted->rowCount(); ++r) {
        if (selectedOnly && !selection->isRowSelected(r, {}))
            continue;
        // lineAt takes a row of the model, not of the sorted view, so the row is mapped back
        // first; without this a sorted table would give other lines.
        out.push_back(m_model->lineAt(m_sorted->mapToSource(m_sorted->index(r, 0)).row()));
    }
    return out;
}

QString OverviewWindow::tableName() const
{
    return m_newest ? QStringLiteral("Обзор плотины на %1").arg(dateText(*m_newest)) : QStringLiteral("Обзор плотины");
}

void OverviewWindow::copyAll()
{
    QGuiApplication::clipboard()->setText(model::tabSeparated({model::forPasting(model::pairsTable(shownLines(false), tableName())),
                                                               model::forPasting(model::listsTable(m_matching))}));
}

void OverviewWindow::copySelected()
{
    const std::vector<model::Line> lines = shownLines(true);
    // With nothing selected the clipboard keeps what it holds.
    if (lines.empty())
        return;
    QGuiApplication::clipboard()->setText(model::tabSeparated({model::forPasting(model::pairsTable(lines, tableName()))}));
}

void OverviewWindow::saveWorkbook()
{
    const QString fileName = saveDialog(QStringLiteral("Excel|*.xlsx"));
    if (fileName.isEmpty())
        return;
    // Made after the dialog has closed, so the user chooses a name with the ordinary cursor; its
    // destructor restores the cursor also when the writing throws.
    WaitCursor busy;
    output::writeTableWorkbook(fileName,
                               {model::pairsTable(shownLines(false), tableName()), model::listsTable(m_matching)});
}

void OverviewWindow::print()
{
    QPrinter &printer = overviewPrinter();
    // The dialog works on the shared printer itself, so its settings apply to this print and stay
    // for the next one.
    if (!printDialog(printer))
        return;
    WaitCursor busy;
    output::printTables({model::pairsTable(shownLines(false), tableName()), model::listsTable(m_matching)},
                        &printer);
}

void OverviewWindow::damReport()
{
    const QString fileName = saveDialog(QStringLiteral("PDF|*.pdf"));
    if (fileName.isEmpty())
        return;
    WaitCursor busy;
    writeDamReport(fileName);
}

void OverviewWindow::writeDamReport(const QString &pdfFileName)
{
    // The line's chart drawn from its analysis (the values and the differences
    // at the pairs' dates, the automatic values with the page's alignment),
    // then its pictures as the table draws them, the sparkline above the
    // months' strips.
    const std::vector<model::Line> lines = shownLines(false);
    // Called by damReportContent while it builds the pages, so holding `lines` by reference is
    // enough. The index counts in `lines` and serves as the proxy's row below; the table must
    // therefore not be sorted or filled between shownLines and the last picture.
    const auto picture = [this, &lines](std::size_t line) {
        const model::OverviewFigures &figures = lines[line].row->of(lines[line].y);
        // Takes its alignment from lineCorrections, as the page's text and table do, so all three
        // agree. A line without an analysis gets only the table's two pictures.
        const QImage chart = figures.analysis ? output::pairChartPicture(*figures.analysis, QSize(1200, 330),
                                                                           lineCorrections(lines[line]))
                                              : QImage();
        const int chartHeight = chart.isNull() ? 0 : chart.height() + 5;
        // The 150 pixels are two pictures of 70 with 5 below each. Under a chart 330 high they
        // begin at 335, and the image is 485 high; a third picture column would need 75 more.
        QImage image(1200, chartHeight + 150, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        if (!chart.isNull())
            painter.drawImage(0, 0, chart);
        const int row = static_cast<int>(line);
        int top = chartHeight;
        for (int column = 0; column < model::ColumnCount; ++column) {
            if (!model::isPicture(column))
                continue;
            QStyleOptionViewItem option;
            option.initFrom(m_table->viewport());
            // initFrom copies the viewport's state as well, such as focus or the mouse above it;
            // setting the state anew keeps these off the paper, and no selection is drawn.
            option.state = QStyle::State_Enabled;
            option.rect = QRect(0, top, image.width(), 70);
            // The table's own delegate paints straight into the image, stretching its pictures to
            // the full width of 1200. The option names no widget, so the delegate falls back to
            // the application's style.
            m_table->itemDelegate()->paint(&painter, option, m_sorted->index(row, column));
            top += 75;
        }
        return image;
    };
    const QString footer = QStringLiteral("Составлен %1; %2")
                               .arg(QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")),
                                    m_form.windowTitle());
    output::writeReportPdf(pdfFileName, damReportContent(lines, tableName(), footer, picture));
}

void OverviewWindow::showCurrentInMainWindow()
{
    // The current cell decides, not the selection: with several lines selected, the one that has
    // the cursor is shown.
    const QModelIndex current = m_table->currentIndex();
    if (!current.isValid())
        return;
    const model::Line line = m_model->lineAt(m_sorted->mapToSource(current).row());
    PairSelection pick;
    pick.manual = line.row->manual;
    pick.automatic = line.row->automatic;
    pick.manualName = model::displayEntryText(line.row->manualName); // for a message: on one line
    pick.automaticName = model::displayEntryText(line.row->automaticName);
    // The coordinate goes over as a number, 0 for X and 1 for Y.
    pick.coordinate = line.y ? 1 : 0;
    pick.showDifference = true; // the overview's findings are the panel's
    // Where the finding happened, as the window first shows it, with the line's reason.
    pick.firstShow = true;
    // A range is given only when the newest date is known and overviewView finds a view for the
    // line; otherwise `range` stays as PairSelection sets it. Only the dates are taken, without
    // the time of day.
    if (m_newest) {
        if (const auto view = model::overviewView(*line.row, line.y, *m_newest))
            pick.range = std::pair{data::fromDateTime(view->from).date(), data::fromDateTime(view->to).date()};
    }
    pick.remark = model::overviewRemark(*line.row, line.y);
    m_selectPair(pick);
}

// An automatic id of 0 stands for no choice and returns the sensor to the catalogue's pairing. The
// earlier choice is erased first, so a manual sensor has at most one: after 5 with 12, choosing 17
// leaves 5 with 17, and choosing 0 leaves nothing. The choices count only once sensors are matched
// again, hence the reopen.
void OverviewWindow::choosePartner(int manual, int automatic)
{
    std::erase_if(m_choices, [manual](const analysis::Choice &c) { return c.manual == manual; });
    if (automatic != 0)
        m_choices.push_back({manual, automatic});
    reopen();
}

// Offers the sensors in `first` directly and every automatic sensor one level deeper, so a near
// candidate is quickly found and a distant one still possible. A sensor in `first` therefore
// appears in both places.
void OverviewWindow::addPartnerMenu(QMenu &menu, const analysis::Sensor &manual,
                                    const std::vector<analysis::Sensor> &first)
{
    QMenu *sub = menu.addMenu(QStringLiteral("Другой датчик ВЕЛТ для «%1»").arg(model::displayEntryText(QString::fromStdString(manual.name))));
    const auto addSensor = [this, &manual](QMenu *to, const analysis::Sensor &s) {
        QAction *a = to->addAction(sensorText(s));
        // The ids are captured by value: the sensors come from lists that may be temporary, as
        // catalogue() is below, or be replaced by a new matching while the menu is open.
        connect(a, &QAction::triggered, this,
                [this, m = manual.id, id = s.id] { ErrorDisplay::run([&] { choosePartner(m, id); }); });
    };
    for (const analysis::Sensor &s : first)
        addSensor(sub, s);
    if (!first.empty())
        sub->addSeparator();
    QMenu *all = sub->addMenu(QStringLiteral("Все датчики ВЕЛТ"));
    for (const analysis::Sensor &s : catalogue()) {
        if (s.automatic)
            addSensor(all, s);
    }
    // The way back to the catalogue's pair is offered only where a choice of the user exists to be
    // undone.
    const bool chosen = std::any_of(m_choices.begin(), m_choices.end(),
                                    [&manual](const analysis::Choice &c) { return c.manual == manual.id; });
    if (chosen) {
        QAction *back = menu.addAction(QStringLiteral("Пара по каталогу для «%1»")
                                               .arg(model::displayEntryText(QString::fromStdString(manual.name))));
        connect(back, &QAction::triggered, this, [this, m = manual.id] { ErrorDisplay::run([&] { choosePartner(m, 0); }); });
    }
}

void OverviewWindow::tableMenu(const QPoint &pos)
{
    const QModelIndex at = m_table->indexAt(pos);
    QMenu menu(this);
    if (at.isValid()) {
        // Showing in the main window works on the current cell, so the line under the mouse must
        // become the current one first.
        m_table->setCurrentIndex(at);
        menu.addAction(m_showInMain);
    }
    menu.addAction(m_copySelected);
    menu.addAction(m_copyAll);
    if (at.isValid()) {
        const model::Line line = m_model->lineAt(m_sorted->mapToSource(at).row());
        std::vector<analysis::Sensor> sameElement;
        std::optional<analysis::Sensor> manual;
        // Both kind and id are compared, since the id alone does not tell a manual sensor from an
        // automatic one. The sensor is copied, so the menu does not depend on m_matched staying as
        // it is.
        for (const analysis::Sensor &s : m_matched) {
            if (!s.automatic && s.id == line.row->manual)
                manual = s;
        }
        for (const analysis::Sensor &s : m_matched) {
            // The present partner is left out, as choosing it would change nothing. An element id
            // of 0 does not identify an element, so there the names decide: two sensors with id 0
            // count as neighbours only when their element names are equal.
            if (manual && s.automatic && s.id != line.row->automatic && s.elementId == manual->elementId &&
                (s.elementId != 0 || s.element == manual->element))
                sameElement.push_back(s);
        }
        // Without the line's manual sensor in the last matching there is nothing to pair, and the
        // menu keeps only its general commands.
        if (manual) {
            menu.addSeparator();
            addPartnerMenu(menu, *manual, sameElement);
        }
    }
    menu.exec(m_table->viewport()->mapToGlobal(pos));
}

void OverviewWindow::listsMenu(const QPoint &pos)
{
    const QTreeWidgetItem *item = m_lists->itemAt(pos);
    if (!item || item->data(0, Qt::UserRole + 1).toBool())
        return; // only a manual sensor is given a partner
    const int id = item->data(0, Qt::UserRole).toInt();
    std::optional<analysis::Sensor> manual;
    std::vector<analysis::Sensor> first;
    // A doubtful sensor brings the matcher's own candidates, which are offered first; one without
    // a partner has none and gets the automatic sensors of its element below.
    for (const analysis::SensorMatching::Unsure &u : m_matching.unsure) {
        if (u.manual.id == id)
            manual = u.manual, first = u.candidates;
    }
    for (const analysis::Sensor &s : m_matching.lonelyManual) {
        if (s.id == id)
            manual = s;
    }
    // The lists may have no such sensor any more, and then no menu opens.
    if (!manual)
        return;
    // The same test for a common element as in tableMenu, with no partner to leave out here.
    if (first.empty()) {
        for (const analysis::Sensor &s : m_matched) {
            if (s.automatic && s.elementId == manual->elementId && (s.elementId != 0 || s.element == manual->element))
                first.push_back(s);
        }
    }
    QMenu menu(this);
    addPartnerMenu(menu, *manual, first);
    menu.exec(m_lists->viewport()->mapToGlobal(pos));
}

void OverviewWindow::hideEvent(QHideEvent *event)
{
    // Its statements run only while it is open.
    if (!event->spontaneous()) {
        m_matcher->cancel();
        m_loader->cancel();
    }
    QWidget::hideEvent(event);
}

} // namespace app

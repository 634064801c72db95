/*
 * Shows an analysis as a summary, notes and a table of segments, with a second table of
 * corrections below, and offers to copy them or to align on a segment. The owner pushes data in
 * through setAnalysis() and setCorrections(), which are independent of each other; the dialog
 * keeps copies, and the copy commands work from these rather than from the cells. A table row's
 * number is also the segment's index in the stored analysis, so the rows must stay in that order.
 * Aligning is not done here: the dialog only emits alignRequested().
 */
#include "SegmentsDialog.h"
#include "SensorHealthText.h"

#include "CorrectionText.h"
#include "DifferenceText.h"
#include "NumberText.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <numeric>

namespace app {

namespace {

// A table the user reads and selects in but does not edit, its columns as wide as their texts.
QTableWidget *readOnlyTable(const QStringList &header, QWidget *parent)
{
    // The parent owns the table. Without edit triggers no key or click opens a cell editor, which
    // leaves Return and the double click free for aligning.
    auto *table = new QTableWidget(parent);
    table->setColumnCount(static_cast<int>(header.size()));
    table->setHorizontalHeaderLabels(header);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->setVisible(false);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    return table;
}

} // namespace

SegmentsDialog::SegmentsDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Участки и ступени"));
    setModal(false);

    m_summary = new QLabel(this);
    m_notes = new QLabel(this);
    m_notes->hide();
    m_table = readOnlyTable(chart::segmentsTableHeader(), this);
    // Whole rows are selected, which selectedSegments() depends on: selectedRows() reports only
    // rows selected in full.
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The table has the focus and would handle Ctrl+C and Return itself; the filter sees these
    // keys first.
    m_table->installEventFilter(this);

    m_align = new QPushButton(QStringLiteral("Выровнять ВЕЛТ по участку"), this);
    m_copy = new QPushButton(QStringLiteral("Копировать"), this);
    m_copyPairs = new QPushButton(QStringLiteral("Копировать пары"), this);
    auto *close = new QPushButton(QStringLiteral("Закрыть"), this);
    // The corrections of the view "ВЕЛТ по участкам", one row a segment.
    m_corrections = readOnlyTable(chart::correctionsTableHeader(), this);
    m_copyCorrections = new QPushButton(QStringLiteral("Копировать поправки"), this);
    for (QPushButton *b : {m_align, m_copy, m_copyPairs, m_copyCorrections, close})
        b->setAutoDefault(false); // Enter in the table aligns on its row

    auto *buttonRows = new QVBoxLayout;
    m_buttonRows = ButtonRows(buttonRows, {m_align, m_copy, m_copyPairs, m_copyCorrections, close}, 4);
    // The texts and the tables scroll as one where the dialog is too low for
    // them (a small screen), so that the buttons below always stay whole.
    auto *contents = new QWidget;
    auto *inside = new QVBoxLayout(contents);
    inside->setContentsMargins(0, 0, 0, 0);
    inside->addWidget(m_summary);
    inside->addWidget(m_notes);
    // This table and the corrections below have the same stretch, so they share the spare height
    // evenly.
    inside->addWidget(m_table, 1);
    inside->addWidget(new QLabel(QStringLiteral("Поправки по участкам (вид «ВЕЛТ по участкам»):"), contents));
    inside->addWidget(m_corrections, 1);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("SegmentsScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Lets the contents grow with the scroll area; otherwise they would keep their own size and
    // the tables would not use a larger dialog.
    m_scroll->setWidgetResizable(true);
    m_scroll->setWidget(contents);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_scroll, 1);
    layout->addLayout(buttonRows);
    arrangeButtons();
    resize(1260, 320);

    connect(m_align, &QPushButton::clicked, this, &SegmentsDialog::alignOnCurrent);
    connect(m_copy, &QPushButton::clicked, this, &SegmentsDialog::copyAll);
    connect(m_copyPairs, &QPushButton::clicked, this, &SegmentsDialog::copyPairs);
    connect(m_copyCorrections, &QPushButton::clicked, this, &SegmentsDialog::copyCorrections);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // Sends the row that was clicked, not the current one, so it does not depend on the selection
    // having been updated.
    connect(m_table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        if (row >= 0)
            emit alignRequested(static_cast<std::size_t>(row));
    });
    // The button follows the current row, the same thing alignOnCurrent() acts on, and not the
    // number of rows selected.
    connect(m_table, &QTableWidget::itemSelectionChanged, this,
            [this] { m_align->setEnabled(m_table->currentRow() >= 0); });
    m_align->setEnabled(false);
}

void SegmentsDialog::setPairText(const QString &pair)
{
    setWindowTitle(pair.isEmpty() ? QStringLiteral("Участки и ступени")
                                  : QStringLiteral("Участки и ступени — ") + pair);
}

void SegmentsDialog::setAnalysis(const analysis::Analysis &result, const analysis::SensorHealth &health)
{
    // Read before the row count changes, which can move the current row. It is clamped below: row
    // 4 with three rows left becomes row 2, and -1, when nothing was current, becomes row 0.
    const int selected = m_table->currentRow();
    // Kept because the copy commands and alignOnCurrent() use it long after this call.
    m_result = result;
    if (result.reason != analysis::NoAnalysisReason::None)
        m_summary->setText(chart::noAnalysisText(result.reason));
    else if (chart::foundNothing(result))
        m_summary->setText(chart::nothingFoundText(result.pairs.size(), result.sigma));
    else
        m_summary->setText(QStringLiteral("Участков: %1, ступеней: %2 (пар: %3, выбросов: %4, шум: %5)")
                               .arg(result.segments.size())
                               .arg(result.steps.size())
                               .arg(result.pairs.size())
                               .arg(result.outliers)
                               .arg(chart::noiseText(result.sigma)));
    // The possible step is no segment: a line of its own, the table keeps its format.
    QStringList lines{chart::possibleStepText(result), chart::analysisNotesText(result, true)};
    lines += chart::sensorSummaryTexts(health, result);
    // Texts with nothing to say are dropped so that the joined notes have no blank lines; if none
    // remain, the label is hidden and takes no space.
    lines.removeAll(QString());
    const QString notes = lines.join(u'\n');
    m_notes->setText(notes);
    m_notes->setVisible(!notes.isEmpty());

    // With no segments the table is emptied and the selection step is skipped, as std::clamp needs
    // an upper bound not below its lower one.
    const int rows = static_cast<int>(result.segments.size());
    m_table->setRowCount(rows);
    for (int r = 0; r < rows; ++r) {
        const QStringList cells = chart::segmentRowTexts(result, static_cast<std::size_t>(r));
        for (int c = 0; c < cells.size(); ++c) {
            auto *item = new QTableWidgetItem(cells[c]);
            // Numbers line up on the right, dates and the number on the left.
            if (c >= 3 && c <= 8)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // The table takes ownership of the item and deletes the one that was in the cell, so
            // refilling rows that remain does not leak.
            m_table->setItem(r, c, item);
        }
    }
    // Selected outright: selectRow() would follow the keys held just now
    // (Ctrl toggles the row off, Shift selects from an old anchor), and
    // Ctrl+Shift+D opens the dialog with both down.
    if (rows > 0)
        m_table->selectionModel()->setCurrentIndex(m_table->model()->index(std::clamp(selected, 0, rows - 1), 0),
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Set here too, since the selection signal need not come when the same row stays selected or
    // the table was already empty.
    m_align->setEnabled(m_table->currentRow() >= 0);
}

std::vector<std::size_t> SegmentsDialog::selectedSegments() const
{
    std::vector<std::size_t> out;
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    for (const QModelIndex &i : rows)
        out.push_back(static_cast<std::size_t>(i.row()));
    // The selection model lists rows in no promised order; picking row 3 and then row 1 must still
    // give 1, 3.
    std::sort(out.begin(), out.end());
    return out;
}

void SegmentsDialog::copySelected()
{
    const std::vector<std::size_t> rows = selectedSegments();
    QGuiApplication::clipboard()->setText(chart::segmentsTableText(m_result, rows));
}

void SegmentsDialog::copyAll()
{
    // Lists every segment index, so three segments give 0, 1, 2, whatever is selected in the
    // table.
    std::vector<std::size_t> rows(m_result.segments.size());
    std::iota(rows.begin(), rows.end(), std::size_t{0});
    QGuiApplication::clipboard()->setText(chart::segmentsTableText(m_result, rows));
}

void SegmentsDialog::copyPairs()
{
    QGuiApplication::clipboard()->setText(chart::pairsTableText(m_result));
}

void SegmentsDialog::setCorrections(const std::vector<analysis::Correction> &corrections)
{
    // copyCorrections() writes from this copy, so it must be replaced together with the rows.
    m_correctionRows = corrections;
    m_corrections->setRowCount(static_cast<int>(corrections.size()));
    for (int r = 0; r < m_corrections->rowCount(); ++r) {
        const QStringList cells = chart::correctionRowTexts(corrections[static_cast<std::size_t>(r)]);
        for (int c = 0; c < cells.size(); ++c) {
            auto *item = new QTableWidgetItem(cells[c]);
            // Unlike in the segments table, the first column is aligned right here as well;
            // columns 1 and 2 stay on the left.
            if (c >= 3 || c == 0)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            m_corrections->setItem(r, c, item);
        }
    }
    // Nothing to copy without corrections, for example while the view is off.
    m_copyCorrections->setEnabled(!corrections.empty());
}

void SegmentsDialog::copyCorrections()
{
    QGuiApplication::clipboard()->setText(chart::correctionsTableText(m_correctionRows));
}

void SegmentsDialog::alignOnCurrent()
{
    const int row = m_table->currentRow();
    // -1 means no current row. The upper check keeps an index outside the stored analysis from
    // being sent to the receiver.
    if (row >= 0 && static_cast<std::size_t>(row) < m_result.segments.size())
        emit alignRequested(static_cast<std::size_t>(row));
}

bool SegmentsDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_table && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // matches() follows the platform's own copy shortcut. Returning true stops the event here;
        // otherwise the table would go on to put just the current cell's text on the clipboard.
        if (key->matches(QKeySequence::Copy)) {
            copySelected();
            return true;
        }
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier) {
            alignOnCurrent();
            return true;
        }
    }
    // Everything else, including the arrow keys, goes on to the table as usual.
    return QDialog::eventFilter(watched, event);
}

void SegmentsDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The width may have been settled only by showing, so the rows of buttons are laid out again.
    arrangeButtons();
    // With the focus on the table, Ctrl+C and Return work at once, without a click.
    m_table->setFocus();
}

void SegmentsDialog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // A new width may hold more or fewer buttons in a row, so each resize wraps them again.
    arrangeButtons();
}

void SegmentsDialog::arrangeButtons()
{
    // The buttons in their order, as many to a row as the dialog's width
    // holds, Закрыть on the right of the last row.
    m_buttonRows.arrange(this);
}

} // namespace app

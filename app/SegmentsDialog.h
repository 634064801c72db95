#pragma once

#include "Analysis.h"
#include "ButtonRows.h"
#include "Corrections.h"
#include "SensorHealth.h"

#include <QDialog>

#include <cstddef>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;
class QTableWidget;

namespace app {

// "Участки и ступени": the segments and steps the difference analysis found,
// one table row a segment, with commands to align the automatic series on a
// segment and to copy the table or the pairs as tab-separated text. Not
// modal; the window gives it each new analysis. However small it is made,
// its buttons stay whole: they wrap to more rows where it is narrow, and
// the texts and tables above them scroll where it is low.
class SegmentsDialog : public QDialog {
    Q_OBJECT
public:
    explicit SegmentsDialog(QWidget *parent);

    // The match and coordinate the analysis is of, in the title:
    // "Участки и ступени — Секция 2: Отвес 2 - … / координата Y".
    void setPairText(const QString &pair);

    // Shows `result` (and the automatic sensor's health made with it: its
    // findings and figures are lines of the notes); the selected row stays
    // selected when it still exists.
    void setAnalysis(const analysis::Analysis &result, const analysis::SensorHealth &health = {});

    QTableWidget *table() const { return m_table; }
    QPushButton *alignButton() const { return m_align; }
    QPushButton *copyButton() const { return m_copy; }
    QPushButton *copyPairsButton() const { return m_copyPairs; }

    // The corrections by segment ("ВЕЛТ по участкам") in the shift field's step, listed below the segments.
    void setCorrections(const std::vector<analysis::Correction> &corrections);
    QTableWidget *correctionsTable() const { return m_corrections; }
    QPushButton *copyCorrectionsButton() const { return m_copyCorrections; }
    // Copies the corrections as tab-separated text.
    void copyCorrections();

    // The rows selected in the table, in order.
    std::vector<std::size_t> selectedSegments() const;
    // Copies the selected rows (Ctrl+C in the table), all rows, or the pairs to the clipboard.
    void copySelected();
    void copyAll();
    void copyPairs();

signals:
    // Align on this segment (its index in the analysis).
    void alignRequested(std::size_t segment);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void alignOnCurrent();
    // Lays the buttons out in rows as the dialog's width allows (one row where it has room).
    void arrangeButtons();

    analysis::Analysis m_result;
    QLabel *m_summary = nullptr;
    QLabel *m_notes = nullptr; // the possible step and the remarks on the whole analysis, when there are any
    QTableWidget *m_table = nullptr;
    QPushButton *m_align = nullptr;
    QPushButton *m_copy = nullptr;
    QPushButton *m_copyPairs = nullptr;
    QTableWidget *m_corrections = nullptr;
    QPushButton *m_copyCorrections = nullptr;
    std::vector<analysis::Correction> m_correctionRows;
    QScrollArea *m_scroll = nullptr; // the texts and the tables
    ButtonRows m_buttonRows;
};

} // namespace app

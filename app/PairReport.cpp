/*
 * Puts what the main window shows of one sensor pair into an output::ReportContent and passes it
 * to the PDF writer or to a printer. pairReportContent() does the gathering: it refuses a window
 * that is loading or has no pair, obtains an analysis, then fills the title, facts, picture,
 * sections and footer. The helpers in the unnamed namespace turn the analysis into lines and table
 * cells. Both ways out gather the content anew, so a report reflects the window at the moment of
 * the call, and a refusal is thrown before anything is written or painted.
 */
#include "PairReport.h"

#include "AnalysisModel.h"
#include "CorrectionText.h"
#include "DifferenceText.h"
#include "Formats.h"
#include "NumberText.h"
#include "PictureExport.h"
#include "SegmentAlignment.h"
#include "SensorLists.h"
#include "SeriesLoader.h"
#include "Unit1.h"
#include "Controls.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QPageLayout>
#include <QPrinter>
#include <QSpinBox>
#include <qcustomplot.h>

#include <stdexcept>

namespace app {

namespace {

// Copies the points as plotted, in the order of the graph's container, which is sorted by key. For
// the automatic series the values include the shift shown.
std::vector<analysis::Point> pointsOf(const QCPGraph *graph)
{
    std::vector<analysis::Point> out;
    out.reserve(static_cast<std::size_t>(graph->data()->size()));
    for (const QCPGraphData &p : *graph->data())
        out.push_back({p.key, p.value});
    return out;
}

// "Секция 42: Ручной X (код 1042), элемент «Секция 42»".
QString sensorLine(const QString &kind, const QComboBox *list, const QVector<data::SensorEntry> &entries)
{
    const std::optional<int> id = selectedId(list);
    if (!id)
        return kind + QStringLiteral(": не выбран");
    // The list's own text is the fallback name: an id missing from `entries` still gets a line,
    // with the element left empty.
    QString element, sensor = selectedText(list).value_or(QString());
    for (const data::SensorEntry &e : entries)
        if (e.id == *id) {
            element = e.element;
            sensor = e.sensor;
        }
    // One arg() call with four strings substitutes them in a single pass, so a "%2" inside a
    // sensor's name stays plain text. That is why the id is made a string first.
    return QStringLiteral("%1: %2 (код %3), элемент «%4»").arg(kind, sensor, QString::number(*id), element);
}

QStringList findingLines(const analysis::Analysis &a)
{
    QStringList lines;
    // Without an analysis the reason is the whole answer; the counts and the noise below would
    // mean nothing.
    if (a.reason != analysis::NoAnalysisReason::None)
        return {chart::noAnalysisText(a.reason)};
    // No return here: the line with pairs, outliers and noise still follows, as do the notes.
    if (chart::foundNothing(a))
        lines << chart::nothingFoundText(a.pairs.size(), a.sigma);
    for (const analysis::Step &s : a.steps)
        lines << QStringLiteral("ступень %1 (между %2 и %3)")
                     .arg(chart::stepLabelText(s), data::dateTimeText(s.from), data::dateTimeText(s.to));
    // Only drifting segments get a line, yet the number is the position among all of them: if only
    // index 2 drifts, the line says "участок 3", matching its place in the analysis.
    for (std::size_t i = 0; i < a.segments.size(); ++i)
        if (a.segments[i].drifts)
            lines << QStringLiteral("участок %1 (%2): %3")
                         .arg(QString::number(i + 1), chart::segmentSpanText(a.segments[i]),
                              chart::driftLabelText(a.segments[i].driftPerYear));
    for (const analysis::DriftChange &c : a.driftChanges)
        lines << chart::driftChangeText(c);
    // Either text may be empty when there is nothing to say; the removeAll() below drops such
    // lines so that the report has no gaps.
    lines << chart::possibleStepText(a.possibleStep) << chart::analysisNotesText(a, true);
    lines << QStringLiteral("пар: %1, выбросов: %2, шум: %3 мм")
                 .arg(model::displayInteger(static_cast<long long>(a.pairs.size())),
                      model::displayInteger(static_cast<long long>(a.outliers)), model::displayNumber(a.sigma, 2));
    lines.removeAll(QString());
    return lines;
}

model::Table segmentsTable(const analysis::Analysis &a)
{
    model::Table t;
    t.name = QStringLiteral("Участки");
    t.header = chart::segmentsTableHeader();
    for (std::size_t i = 0; i < a.segments.size(); ++i) {
        std::vector<model::TableCell> row;
        // The cells are texts already formatted by the chart's helper, shared with the segments
        // dialog, so both show the same figures.
        for (const QString &cell : chart::segmentRowTexts(a, i))
            row.push_back(model::TableCell::textCell(cell));
        t.rows.push_back(std::move(row));
    }
    return t;
}

} // namespace

// No corrections give a table with a header and no rows; pairReportContent() leaves the section
// out in that case.
model::Table correctionsTable(const std::vector<analysis::Correction> &corrections)
{
    model::Table t;
    t.name = QStringLiteral("Поправки");
    t.header = chart::correctionsTableHeader();
    for (const analysis::Correction &c : corrections) {
        std::vector<model::TableCell> row;
        for (const QString &cell : chart::correctionRowTexts(c))
            row.push_back(model::TableCell::textCell(cell));
        t.rows.push_back(std::move(row));
    }
    return t;
}

output::ReportContent pairReportContent(const TForm1 &f)
{
    // Checked before anything is read, since the points, the analysis and the status texts would
    // otherwise be taken in the middle of a load.
    if (f.isLoading())
        throw std::runtime_error("Отчёт по паре: дождитесь окончания загрузки");
    if (!selectedId(f.ManualSensComboBox) || !selectedId(f.AutoSensComboBox))
        throw std::runtime_error("Отчёт по паре: выберите ручной датчик и датчик ВЕЛТ");
    const model::AnalysisModel &model = *f.analysisModel();
    // The analysis is held by value. When the model has none, it is made here from the plotted
    // points with the model's own shift and options, and the model is not changed.
    const analysis::Analysis result =
        model.hasResult() ? model.result()
                          : analysis::analyse(pointsOf(f.ManualSeries), pointsOf(f.AutoSeries), model.shownShiftMm(),
                                              model.options());
    const SegmentAlignment &view = *f.segmentAlignment();

    output::ReportContent c;
    c.title = QStringLiteral("Отчёт по паре: ") + f.chartTitleText();
    c.facts << sensorLine(QStringLiteral("Ручной"), f.ManualSensComboBox, f.sensorLists()->manualEntries())
            << sensorLine(QStringLiteral("ВЕЛТ"), f.AutoSensComboBox, f.sensorLists()->automaticEntries())
            << QStringLiteral("Координата: %1; диапазон дат: %2 – %3")
                   .arg(f.CoordinateColumn(), f.DateEditFrom->date().toString(QStringLiteral("dd.MM.yyyy")),
                        f.DateEditTo->date().toString(QStringLiteral("dd.MM.yyyy")));
    // With the view on, the corrections replace the shift, so they are reported instead of it.
    // Otherwise the millimetres are the model's shown shift, not a product worked out here from
    // the two fields.
    if (view.isOn())
        c.facts << QStringLiteral("ВЕЛТ выровнен по участкам (вид «ВЕЛТ по участкам»): ") +
                       chart::correctionsSummaryText(view.corrections());
    else
        c.facts << QStringLiteral("Сдвиг ВЕЛТ: %1 × %2 мм = %3 мм")
                       .arg(model::displayInteger(f.AutoShiftSpinEdit->value()), f.ScaleComboBox->currentText(),
                            model::displayNumber(model.shownShiftMm(), 2, true));
    c.facts << QStringLiteral("Сводка: ") + f.statusPanelText(0) + QStringLiteral("; ") + f.statusPanelText(1);
    c.picture = output::chartPicture(f.Chart1).toImage();

    // Sections appear in the report in the order of these calls. The findings are always present;
    // the two tables only when they have rows.
    const auto section = [&c](const QString &heading, const QStringList &lines, const model::Table &table) {
        output::ReportSection s;
        s.heading = heading;
        s.lines = lines;
        s.table = table;
        c.sections.push_back(std::move(s));
    };
    section(QStringLiteral("Находки анализа разности"), findingLines(result), {});
    if (!result.segments.empty())
        section(QStringLiteral("Участки и ступени"), {}, segmentsTable(result));
    // The view can be on with no corrections while the analysis is not there.
    if (view.isOn() && !view.corrections().empty())
        section(QStringLiteral("Поправки по участкам"), {}, correctionsTable(view.corrections()));
    c.footer = QStringLiteral("Составлен %1; %2")
                   .arg(QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")),
                        f.windowTitle());
    return c;
}

void writePairReport(const TForm1 &form, const QString &pdfFileName)
{
    output::writeReportPdf(pdfFileName, pairReportContent(form));
}

QPrinter &reportPrinter()
{
    // Made on the first call, which must come after the application object exists, and
    // deliberately kept for the rest of the run: the user's printer settings persist between
    // reports, and no destructor runs at exit.
    static QPrinter *printer = [] {
        auto *p = new QPrinter(QPrinter::HighResolution);
        // Margins of 12 mm on each side leave 273 × 186 mm of the landscape sheet.
        p->setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(12, 12, 12, 12),
                                     QPageLayout::Millimeter));
        return p;
    }();
    return *printer;
}

void printPairReport(const TForm1 &form, QPrinter &printer)
{
    // Gathered before the printer is touched, so a refusal starts no print job.
    const output::ReportContent content = pairReportContent(form);
    output::paintReport(printer, content);
}

} // namespace app

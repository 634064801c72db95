#pragma once

#include "Corrections.h"
#include "ReportDocument.h"

#include <QString>

#include <vector>

class QPrinter;
class TForm1;

namespace app {

// "Отчёт по паре": what the main window shows of one pair, put together for
// filing. The chart with the difference panel as shown; the pair (both
// sensors' names, ids and element), the coordinate, the date range, the
// shift applied or, with "ВЕЛТ по участкам" on, the corrections; the
// analysis' findings (steps with their dates and sizes, drifts, changes of
// drift, a possible step at the end) and its segments table; the date and
// time made and the program's version. The analysis is the one the window
// holds, or made from the points shown when nothing shows it. Throws while a
// load runs or without a pair.
output::ReportContent pairReportContent(const TForm1 &form);

// The corrections by segment as a report's table ("Поправки по участкам"),
// the segments dialog's columns.
model::Table correctionsTable(const std::vector<analysis::Correction> &corrections);

// pairReportContent() as a PDF file (output::writeReportPdf).
void writePairReport(const TForm1 &form, const QString &pdfFileName);

// The printer the reports go to through the print dialog: one for the run,
// apart from the chart's, A4 landscape until the user chooses otherwise.
QPrinter &reportPrinter();
// pairReportContent() on a printer set up by the print dialog.
void printPairReport(const TForm1 &form, QPrinter &printer);

} // namespace app

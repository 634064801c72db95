#pragma once

// A report to file: a title, lines of facts, a picture (the chart as shown),
// then sections of lines and tables, laid out on A4 landscape pages with the
// page's number and a footer on each. Written to PDF or any paged device
// (a printer); knows no window.

#include "Table.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <vector>

class QPagedPaintDevice;

namespace output {

struct ReportSection {
    QString heading;
    QStringList lines;  // each a paragraph, wrapped to the page's width
    model::Table table; // drawn after the lines when it has a header; a cell's mark fills it
    bool newPage = false; // the section starts a page
    QImage picture;       // after the lines, at the page's width at most; none when null
};

struct ReportContent {
    QString title;
    QStringList facts;
    QImage picture; // scaled to the page's width, at most half its height; none when null
    std::vector<ReportSection> sections;
    QString footer; // left at the bottom of every page; "Страница N из M" on its right
};

// Smallest text on the page, points: the table's cells, the footer.
inline constexpr double kReportSmallestPt = 8.5;

// Lays the content out on `device` (its page layout set by the caller: A4
// landscape for the reports) and paints it, page after page. Returns the
// pages painted.
int paintReport(QPagedPaintDevice& device, const ReportContent& content);

// The content as a PDF in A4 landscape (margins 12 mm), the file replaced
// only once the document is complete; throws std::runtime_error naming the
// file and the reason.
void writeReportPdf(const QString& fileName, const ReportContent& content);

} // namespace output

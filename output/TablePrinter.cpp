/*
 * Lays tables out in device pixels and paints them page by page through a QPainter. Work goes in
 * two passes inside the callback given to printDocument: the first measures the columns of each
 * table and splits its rows into pages, the second draws from those stored results. The split is
 * needed before any drawing, because every page title states the total page count. Measuring and
 * drawing share the same fonts, padding and mark width, so a change to one of these must reach
 * both passes.
 */
#include "TablePrinter.h"

#include "PrintDocument.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPrinter>

#include <algorithm>
#include <cmath>

namespace output {

namespace {

constexpr double kFontPoints = 8;
// Caps the measured content of a column, so one long text cannot shrink the whole table; drawRow
// elides what does not fit.
constexpr double kWidestCellChars = 40;

bool rightAligned(const model::TableCell& cell)
{
    return cell.kind == model::TableCell::Kind::Number || cell.kind == model::TableCell::Kind::Date;
}

// The widths of a table's columns in device pixels at the font's size.
std::vector<double> columnWidths(const model::Table& table, const QFontMetricsF& body, const QFontMetricsF& bold,
                                 double padding, double markWidth)
{
    const double widest = kWidestCellChars * body.averageCharWidth();
    // A little room to spare, so that a text measured exactly as wide as its
    // column is never cut by the rounding of another measurement.
    const double slack = 0.25 * body.averageCharWidth();
    std::vector<double> widths(static_cast<std::size_t>(table.header.size()), 0);
    // The cap applies to the content alone; padding and slack come on top. A row longer than the
    // header adds columns here, which drawRow then gives an empty header cell.
    const auto widen = [&](std::size_t col, double width) {
        if (col >= widths.size())
            widths.resize(col + 1, 0);
        widths[col] = std::max(widths[col], std::min(width, widest) + 2 * padding + slack);
    };
    for (int c = 0; c < table.header.size(); ++c)
        widen(static_cast<std::size_t>(c), bold.horizontalAdvance(table.header[c]));
    for (const std::vector<model::TableCell>& row : table.rows) {
        for (std::size_t c = 0; c < row.size(); ++c)
            widen(c, body.horizontalAdvance(model::cellText(row[c])) + (row[c].mark.isValid() ? markWidth : 0));
    }
    return widths;
}

// Draws one row, from `header` when it is given and otherwise from `cells`, so one of the two must
// be non-null. The painter's current font is used for both eliding and drawing, so the caller sets
// it first.
void drawRow(QPainter& painter, const std::vector<double>& widths, double top, double height, double padding,
             double markWidth, const std::vector<model::TableCell>* cells, const QStringList* header)
{
    double left = 0;
    const QFontMetricsF metrics(painter.font(), painter.device());
    for (std::size_t c = 0; c < widths.size(); ++c) {
        const QRectF box(left, top, widths[c], height);
        QRectF inner = box.adjusted(padding, 0, -padding, 0);
        QString text;
        Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
        if (header) {
            text = c < static_cast<std::size_t>(header->size()) ? header->at(static_cast<qsizetype>(c)) : QString();
        } else if (c < cells->size()) {
            const model::TableCell& cell = (*cells)[c];
            text = model::cellText(cell);
            if (rightAligned(cell))
                align = Qt::AlignRight | Qt::AlignVCenter;
            if (cell.mark.isValid()) {
                const double side = height * 0.55;
                painter.fillRect(QRectF(inner.left(), top + (height - side) / 2, side, side), cell.mark);
                // The text starts after the space columnWidths reserved for the mark; the square
                // is 0.55 of the row height and the reserve 0.75, which leaves a gap.
                inner.setLeft(inner.left() + markWidth);
            }
        }
        painter.drawText(inner, align, metrics.elidedText(text, Qt::ElideRight, inner.width()));
        painter.drawRect(box);
        left += widths[c];
    }
}

} // namespace

TablePages fitTablePages(double tableWidth, double rowHeight, double headerHeight, double titleHeight,
                         std::size_t rows, QSizeF page)
{
    TablePages out;
    if (tableWidth > page.width() && tableWidth > 0)
        out.scale = page.width() / tableWidth;
    // Dividing by the scale turns the page height into unscaled table units. With a page of 1000
    // by 700 and a table 1250 wide, the scale is 0.8 and the height 875; with title, header and
    // rows of 20 each, 835 is left, which gives 41 rows.
    const double room = page.height() / out.scale - titleHeight - headerHeight;
    // At least one row a page, since a step of zero would keep the loop below from ending.
    const auto perPage = static_cast<std::size_t>(std::max(1.0, std::floor(room / rowHeight)));
    // The second condition gives a table without rows its one page, with title and header.
    for (std::size_t first = 0; first < rows || first == 0; first += perPage)
        out.firstRows.push_back(first);
    return out;
}

void printTables(const std::vector<model::Table>& tables, QPrinter* printer)
{
    QPainter painter;
    printDocument(printer, painter, [&](const PrintTarget& target) {
        QFont body(QStringLiteral("Arial"));
        body.setPointSizeF(kFontPoints);
        QFont bold = body;
        bold.setBold(true);
        const QFontMetricsF bodyMetrics(body, &target.device), boldMetrics(bold, &target.device);
        const double rowHeight = bodyMetrics.height() * 1.5;
        const double padding = bodyMetrics.averageCharWidth() * 0.6;
        const double markWidth = rowHeight * 0.75;
        const QSizeF page = target.paintArea.size();

        struct Laid {
            std::vector<double> widths;
            TablePages pages;
        };
        std::vector<Laid> laid;
        std::size_t pageCount = 0;
        for (const model::Table& table : tables) {
            Laid l;
            l.widths = columnWidths(table, bodyMetrics, boldMetrics, padding, markWidth);
            double width = 0;
            for (double w : l.widths)
                width += w;
            l.pages = fitTablePages(width, rowHeight, rowHeight, rowHeight, table.rows.size(), page);
            pageCount += l.pages.firstRows.size();
            laid.push_back(std::move(l));
        }
        // A pen of width 0 is cosmetic: grid lines stay one pixel wide whatever the table's scale.
        painter.setPen(QPen(Qt::black, 0));
        std::size_t pageNumber = 0;
        for (std::size_t t = 0; t < tables.size(); ++t) {
            const model::Table& table = tables[t];
            const Laid& l = laid[t];
            for (std::size_t p = 0; p < l.pages.firstRows.size(); ++p) {
                // The device starts on its first page, so a new one is asked for only from the
                // second page on, counted across all tables.
                if (pageNumber++ > 0)
                    target.device.newPage();
                // Saved and restored around each page so that one table's scale does not multiply
                // into the next.
                painter.save();
                painter.scale(l.pages.scale, l.pages.scale);
                // The page's width in scaled units, so the page number ends at the right edge of
                // the paper area even when the table is narrower.
                const double width = page.width() / l.pages.scale;
                painter.setFont(bold);
                painter.drawText(QRectF(0, 0, width, rowHeight), Qt::AlignLeft | Qt::AlignVCenter, table.name);
                painter.setFont(body);
                painter.drawText(QRectF(0, 0, width, rowHeight), Qt::AlignRight | Qt::AlignVCenter,
                                 QStringLiteral("стр. %1 из %2").arg(pageNumber).arg(pageCount));
                painter.setFont(bold);
                drawRow(painter, l.widths, rowHeight, rowHeight, padding, markWidth, nullptr, &table.header);
                painter.setFont(body);
                const std::size_t first = l.pages.firstRows[p];
                const std::size_t end =
                    p + 1 < l.pages.firstRows.size() ? l.pages.firstRows[p + 1] : table.rows.size();
                double top = 2 * rowHeight;
                for (std::size_t r = first; r < end; ++r, top += rowHeight)
                    drawRow(painter, l.widths, top, rowHeight, padding, markWidth, &table.rows[r], nullptr);
                painter.restore();
            }
        }
    });
}

} // namespace output

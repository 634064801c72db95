#pragma once

#include "Table.h"

#include <QSizeF>

#include <cstddef>
#include <vector>

class QPrinter;

namespace output {

// How a table goes onto pages: the scale that fits its width to the page's
// (never above 1) and the first row of each page.
struct TablePages {
    double scale = 1;
    std::vector<std::size_t> firstRows; // one entry a page; {0} for a table without rows
};

// Fits a table `tableWidth` wide, of `rows` rows `rowHeight` high, under a
// title line and a header row on every page, to pages of `page` (all in one
// unit): scaled down until its width fits, then as many rows a page as the
// height left under the title and the header takes, at least one.
TablePages fitTablePages(double tableWidth, double rowHeight, double headerHeight, double titleHeight,
                         std::size_t rows, QSizeF page);

// Prints the tables one after another, each from a new page: on every page a
// title line (the table's name, "стр. N из M") and the table's header row
// over its rows, the table scaled down to the printable width when it is
// wider (fitTablePages). Cells as cellText() writes them, numbers and dates
// right-aligned, a cell's mark as a coloured square before its text; a text
// wider than 40 average characters is cut with "…". The printer is used as
// configured; a print to a file replaces the file whole (printDocument).
// Throws std::runtime_error as printDocument does.
void printTables(const std::vector<model::Table>& tables, QPrinter* printer);

} // namespace output

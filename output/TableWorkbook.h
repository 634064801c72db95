#pragma once

#include "Table.h"

#include <QString>

#include <vector>

namespace output {

// Writes tables as a workbook, one sheet a table named after it: a bold,
// frozen header row, then the rows; numbers as numbers shown with their
// decimals, dates as dates (dd.mm.yyyy), texts as texts, a cell with a mark
// filled with the mark's colour; columns as wide as their longest text
// (within 6 and 60 characters). Arial 10 throughout. The file is replaced
// only once the whole workbook is written, as the export does; throws
// std::runtime_error naming the file and the reason.
void writeTableWorkbook(const QString& fileName, const std::vector<model::Table>& tables);

} // namespace output

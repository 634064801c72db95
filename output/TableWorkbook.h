#pragma once

#include "Table.h"

#include <QString>

#include <vector>

namespace output {

// Writes tables as a workbook, one sheet a table named after it: a bold,
// frozen header row, then the rows; numbers as numbers shown with their
// decimals, dates as dates (dd.mm.yyyy), texts as texts, a cell with a mark
// filled with the mark's colour; columns as wide as their longest text
// (within 6 and 60 characters). Arial 10 throughout. What a cell cannot
// hold is written as far as it can be: a value beyond the range of numbers
// as the text "вне диапазона чисел", a text longer than 32,000 characters
// cut there and ended with "… (текст обрезан)". The file is replaced
// only once the whole workbook is written, as the export does; throws
// std::runtime_error naming the file and the reason.
void writeTableWorkbook(const QString& fileName, const std::vector<model::Table>& tables);

} // namespace output

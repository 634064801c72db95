#pragma once

#include <QString>

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <vector>

namespace output {

// One exported reading: when it was taken (days since 30.12.1899 00:00, the
// time of day as the fraction) and its two displacements in millimetres.
struct Reading {
    double dateTime = 0;
    double x = 0;
    double y = 0;
};

// Readings one sheet can take under its header row.
inline constexpr std::size_t kMaxSheetReadings = 1048575;

// Writes the workbook of the export: one sheet "Лист1" with a bold header row,
// the manual readings in columns A to C and the automatic readings in columns
// D to F, both from row 2 down, each block as long as its vector (an empty
// block leaves its columns empty). Dates are spreadsheet date-times (A shows
// the date only but keeps the time), values are stored as given and only
// displayed with one decimal (manual) or five (automatic). Arial 10 throughout,
// column D 20 characters wide. Numbers are written with a decimal point
// whatever the process locale.
// The file is replaced only once the whole workbook is written: on any error
// an existing file stays as it was and nothing is left behind, also in the
// temporary folder, and no file is held open (see ReplacingFile for folders
// that take no new file). Throws std::runtime_error naming the file and the
// reason (the system's own for a failed write, "No space left on device"),
// also when a block has more than kMaxSheetReadings readings or holds a value
// that is not finite.
//
// `progress`, when given, is told the rows of the sheet written so far and
// their total after every block of rows, and once more, with the two equal,
// when the workbook is complete but has not yet replaced the file. It may be
// called from whatever thread writes. Returning false gives the export up:
// ExportCancelled is thrown and no file is touched.
using WriteProgress = std::function<bool(std::size_t rowsWritten, std::size_t rowsTotal)>;
void writeReadingsWorkbook(const QString& fileName, const std::vector<Reading>& manual,
                           const std::vector<Reading>& automatic, const WriteProgress& progress = {});

// The export was given up by its progress callback; nothing was written.
class ExportCancelled : public std::runtime_error {
public:
    ExportCancelled() : std::runtime_error("Экспорт прерван") {}
};

// Rows of the sheet per call of the progress callback.
inline constexpr std::size_t kProgressBlockRows = 8192;

// One sensor's readings gathered for its block of the sheet while they are
// read. The reading after the last one a sheet can take (kMaxSheetReadings, or
// `limit`) is refused at once with std::runtime_error naming the sensor kind,
// "не меньше" the count and the limit, so that the rest is never read.
class SheetBlock {
public:
    explicit SheetBlock(bool automatic, std::size_t limit = kMaxSheetReadings);
    void add(const Reading& reading);
    std::vector<Reading>& readings() { return readings_; }

private:
    bool automatic_;
    std::size_t limit_;
    std::vector<Reading> readings_;
};

} // namespace output

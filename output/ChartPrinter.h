#pragma once

class QCustomPlot;
class QPrinter;

namespace output {

// The printer of the process: made once, at the printer's high resolution,
// and kept, so that every print dialog opens with the printer, orientation,
// paper and output file chosen the last time.
QPrinter& processPrinter();

// Prints the chart on exactly one page of the printer, as it is on screen now
// (the current zoom and pan, no refit), laid out anew inside the page's
// printable area less one twentieth on each side (printRect). Lines are
// widened by printScaleFactor() and texts keep their point size, so the page
// looks like the screen at the printer's resolution. An empty chart prints
// as an empty chart.
// The printer is used as configured (page size, orientation, output file).
// A print to a file (PDF) is made whole in memory and then replaces the file
// as the picture and the workbook do (ReplacingFile): an existing file stays
// as it was unless the whole new one was written.
// Throws std::runtime_error when the document cannot be begun (no printer
// installed, unwritable output file) or finished, naming the printer or file
// and, for a file, the system's reason; once begun, the document is ended on
// every path. The chart is re-laid out for the screen afterwards.
void printChart(QCustomPlot* chart, QPrinter* printer);

} // namespace output

#pragma once

#include <QRect>

#include <functional>

class QPagedPaintDevice;
class QPainter;
class QPrinter;

namespace output {

// Where the pages go: the device to call newPage() on, its printable area in
// device pixels (the painter's origin at its top left corner) and its
// resolution.
struct PrintTarget {
    QPagedPaintDevice& device;
    QRect paintArea;
    int dpiX = 0, dpiY = 0;
};

// Prints one document on `painter` (any QPainter, begun here): on the printer
// as configured, or, for a print to a file (PDF), made whole in memory with
// the printer's page, resolution and names and then replacing the file as the
// picture and the workbook do (ReplacingFile), so that an existing file stays
// as it was unless the whole new one was written. `draw` paints the pages.
// Throws std::runtime_error when the document cannot be begun (no printer
// installed, unwritable output file) or finished, naming the printer or file
// and, for a file, the system's reason; once begun, the document is ended on
// every path.
void printDocument(QPrinter* printer, QPainter& painter, const std::function<void(const PrintTarget&)>& draw);

} // namespace output

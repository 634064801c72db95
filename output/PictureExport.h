#pragma once

#include <QPixmap>
#include <QString>

class QCustomPlot;

namespace output {

// The chart as a picture of its on-screen size, drawn as it is shown now: the
// image saveChartPng writes and the copy command puts on the clipboard.
QPixmap chartPicture(QCustomPlot* chart);

// Saves the chart as a PNG picture of its on-screen size in pixels, drawn as it
// is shown now (current zoom and pan, titles, axes, legend; an empty chart too).
// The name is used exactly as given: no extension is added. An existing file is
// replaced only when the whole picture has been written; on any failure it stays
// as it was, no partial or temporary file is left, and std::runtime_error is
// thrown naming the file and the reason.
void saveChartPng(QCustomPlot* chart, const QString& fileName);

} // namespace output

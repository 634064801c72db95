#pragma once

#include <QPixmap>
#include <QString>

class QCustomPlot;

namespace output {

// The chart drawn as it is shown now (current zoom and pan, titles, axes,
// legend; an empty chart too) into an image with the pixels it covers on
// screen: its size in device-independent pixels times the screen's device
// pixel ratio (2094 x 864 for a 1047 x 432 chart on a screen of ratio 2).
// The texts and lines are laid out as on screen, drawn at that pixel density.
QPixmap chartPicture(QCustomPlot* chart);

// Saves chartPicture() as a PNG picture. The name is used exactly as given: no
// extension is added. An existing file is replaced only when the whole
// picture has been written (see ReplacingFile for folders that take no new
// file); on any failure it stays as it was, no partial or temporary file is
// left, and std::runtime_error is thrown naming the file and the system's
// reason.
void saveChartPng(QCustomPlot* chart, const QString& fileName);

} // namespace output

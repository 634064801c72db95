#pragma once

#include <QRect>

namespace output {

// A rectangle on the printer's canvas in device pixels, counted from the
// canvas origin. Right and Bottom are the far edges, not the last pixel:
// the drawn width is Right - Left.
struct PageRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;

    int width() const { return Right - Left; }
    int height() const { return Bottom - Top; }
    QRect toQRect() const { return QRect(Left, Top, width(), height()); }

    friend bool operator==(const PageRect&, const PageRect&) = default;
};

// Where the chart goes on a printed page: the printable area (pixels) shrunk on
// every side by one twentieth of its width (left and right) and of its height
// (top and bottom). The twentieth is an integer division truncating toward zero,
// so an area under 20 pixels keeps that side without margin and odd sizes keep
// the remainder in the drawn part (4999 wide -> 249 each side, 4501 drawn).
PageRect printRect(int pageWidth, int pageHeight);

// How many printer pixels one screen pixel covers: the larger of the printer's
// two resolutions over the screen's, all in dots per inch. Line widths are
// multiplied by it so that a one-pixel line on screen keeps its look on paper.
// Returns 1 for a screen resolution that is not positive.
double printScaleFactor(int printerDpiX, int printerDpiY, int screenDpi);

} // namespace output

#include "PrintLayout.h"

#include <algorithm>

namespace output {

PageRect printRect(int pageWidth, int pageHeight)
{
    PageRect r{0, 0, pageWidth, pageHeight};
    // C++ integer division truncates toward zero, as the margin rule wants.
    const int dx = (r.Right - r.Left) / 20;
    const int dy = (r.Bottom - r.Top) / 20;
    r.Left += dx;
    r.Right -= dx;
    r.Top += dy;
    r.Bottom -= dy;
    return r;
}

double printScaleFactor(int printerDpiX, int printerDpiY, int screenDpi)
{
    if (screenDpi <= 0)
        return 1.0;
    return double(std::max(printerDpiX, printerDpiY)) / double(screenDpi);
}

} // namespace output

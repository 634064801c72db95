#include "ChartPrinter.h"

#include "PrintDocument.h"
#include "PrintLayout.h"

#include <QPrinter>
#include <qcustomplot.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <vector>

namespace output {

namespace {

// The chart measures its texts with screen font metrics while laying itself
// out, but a point-size font drawn on the printer is resolved at the printer's
// resolution and would come out printScaleFactor() times too large under the
// scaled painter. For the time of printing every font of the chart gets the
// pixel size it has on screen; the destructor puts the original fonts back
// (in the same order, so a legend's font, which spreads to its items, is
// restored before the items' own fonts) and lays the chart out for the screen
// again.
class ScreenPixelFonts {
public:
    ScreenPixelFonts(QCustomPlot* chart, int screenDpi) : chart_(chart), screenDpi_(screenDpi)
    {
        QList<QCPLayoutElement*> elements = chart->plotLayout()->elements(true);
        elements.prepend(chart->plotLayout());
        for (QCPLayoutElement* element : elements) {
            if (auto* text = qobject_cast<QCPTextElement*>(element)) {
                swap(text, &QCPTextElement::font, &QCPTextElement::setFont);
                swap(text, &QCPTextElement::selectedFont, &QCPTextElement::setSelectedFont);
            } else if (auto* legend = qobject_cast<QCPLegend*>(element)) {
                swap(legend, &QCPLegend::font, &QCPLegend::setFont);
                swap(legend, &QCPLegend::selectedFont, &QCPLegend::setSelectedFont);
            } else if (auto* item = qobject_cast<QCPAbstractLegendItem*>(element)) {
                swap(item, &QCPAbstractLegendItem::font, &QCPAbstractLegendItem::setFont);
                swap(item, &QCPAbstractLegendItem::selectedFont,
                     &QCPAbstractLegendItem::setSelectedFont);
            } else if (auto* axisRect = qobject_cast<QCPAxisRect*>(element)) {
                for (QCPAxis* axis : axisRect->axes()) {
                    swap(axis, &QCPAxis::labelFont, &QCPAxis::setLabelFont);
                    swap(axis, &QCPAxis::selectedLabelFont, &QCPAxis::setSelectedLabelFont);
                    swap(axis, &QCPAxis::tickLabelFont, &QCPAxis::setTickLabelFont);
                    swap(axis, &QCPAxis::selectedTickLabelFont,
                         &QCPAxis::setSelectedTickLabelFont);
                }
            }
        }
        for (int i = 0; i < chart->itemCount(); ++i) {
            if (auto* text = qobject_cast<QCPItemText*>(chart->item(i))) {
                swap(text, &QCPItemText::font, &QCPItemText::setFont);
                swap(text, &QCPItemText::selectedFont, &QCPItemText::setSelectedFont);
            }
        }
    }

    ~ScreenPixelFonts()
    {
        for (const auto& restore : restores_)
            restore();
        chart_->replot();
    }

    ScreenPixelFonts(const ScreenPixelFonts&) = delete;
    ScreenPixelFonts& operator=(const ScreenPixelFonts&) = delete;

private:
    template <class T>
    void swap(T* owner, QFont (T::*get)() const, void (T::*set)(const QFont&))
    {
        const QFont original = (owner->*get)();
        if (original.pointSizeF() <= 0)
            return; // already in pixels: the same on screen and on paper
        QFont pixelFont = original;
        pixelFont.setPixelSize(
            std::max(1, int(std::lround(original.pointSizeF() * screenDpi_ / 72.0))));
        (owner->*set)(pixelFont);
        restores_.push_back([owner, set, original] { (owner->*set)(original); });
    }

    QCustomPlot* chart_;
    int screenDpi_;
    std::vector<std::function<void()>> restores_;
};

// Draws the chart on the page begun on the painter: `paintArea` is the
// printable area in device pixels, the painter's origin its top left corner.
void drawPage(QCustomPlot* chart, QCPPainter& painter, const QRect& paintArea, int dpiX, int dpiY)
{
    const PageRect rect = printRect(paintArea.width(), paintArea.height());

    const int screenDpi = chart->logicalDpiY();
    const double scale = printScaleFactor(dpiX, dpiY, screenDpi);
    // The chart lays itself out in screen pixels over the rectangle's size
    // divided by the factor; the painter's scale maps that onto the rectangle.
    const int logicalWidth = int(std::lround(rect.width() / scale));
    const int logicalHeight = int(std::lround(rect.height() / scale));

    if (logicalWidth > 0 && logicalHeight > 0) {
        ScreenPixelFonts fonts(chart, screenDpi);
        painter.setMode(QCPPainter::pmVectorized);
        painter.setMode(QCPPainter::pmNoCaching);
        // Hairlines of the screen become lines one screen pixel wide, scaled below.
        painter.setMode(QCPPainter::pmNonCosmetic);
        painter.translate(rect.Left, rect.Top);
        painter.scale(scale, scale);
        chart->toPainter(&painter, logicalWidth, logicalHeight);
    }
}

} // namespace

QPrinter& processPrinter()
{
    // Made on first use and never destroyed: it lives as long as the process,
    // and the printing system may already be gone when static objects are.
    static QPrinter* const printer = new QPrinter(QPrinter::HighResolution);
    return *printer;
}

void printChart(QCustomPlot* chart, QPrinter* printer)
{
    QCPPainter painter;
    printDocument(printer, painter, [&](const PrintTarget& target) {
        drawPage(chart, painter, target.paintArea, target.dpiX, target.dpiY);
    });
}

} // namespace output

#include "ChartPrinter.h"
#include "OutputTestSupport.h"
#include "PrintLayout.h"

#include <QPrinter>
#include <QPrinterInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace output {
namespace {

using namespace output::testing;

constexpr int kRenderDpi = 150;

bool isDark(QRgb c)
{
    return qGray(c) < 128;
}

bool isBlack(QRgb c)
{
    return qRed(c) < 100 && qGreen(c) < 100 && qBlue(c) < 100;
}

// One printed page rendered back to pixels, with the rectangle the chart had
// to fill, in the pixels of the rendering.
struct PrintedPage {
    QImage image;
    QRect chartArea;
    int pages = 0;
};

class ChartPrinterTest : public ::testing::Test {
protected:
    QTemporaryDir dir;

    // Prints to PDF and renders the page back at `dpi`; with `part` (fractions
    // of the chart's rectangle) only that part of the page is rendered.
    PrintedPage printAndRender(QCustomPlot* chart, QPageLayout::Orientation orientation,
                               int dpi = kRenderDpi, const QRectF& part = QRectF())
    {
        PrintedPage page;
        const QString pdf = dir.filePath("chart.pdf");
        QPrinter printer(QPrinter::HighResolution);
        printToA4Pdf(printer, pdf, orientation);
        printChart(chart, &printer);

        // Where the chart must be: the printable area, from its place on the
        // paper, less the margins, scaled to the rendering's resolution.
        const QRect paint = printer.pageLayout().paintRectPixels(printer.resolution());
        const PageRect r = printRect(paint.width(), paint.height());
        const double s = double(dpi) / printer.resolution();
        page.chartArea = QRectF((paint.left() + r.Left) * s, (paint.top() + r.Top) * s,
                                r.width() * s, r.height() * s)
                             .toAlignedRect();

        QString error;
        const QByteArray info = runProgram("pdfinfo", {pdf}, &error);
        EXPECT_FALSE(info.isEmpty()) << error.toStdString();
        const auto m = QRegularExpression("Pages:\\s+(\\d+)").match(QString::fromUtf8(info));
        page.pages = m.hasMatch() ? m.captured(1).toInt() : 0;

        const QString prefix = dir.filePath("page");
        QStringList args{"-r", QString::number(dpi), "-png", "-singlefile"};
        if (!part.isNull()) {
            const QRect a = page.chartArea;
            const QRect crop = QRectF(a.left() + part.left() * a.width(),
                                      a.top() + part.top() * a.height(), part.width() * a.width(),
                                      part.height() * a.height())
                                   .toAlignedRect();
            args << "-x" << QString::number(crop.left()) << "-y" << QString::number(crop.top())
                 << "-W" << QString::number(crop.width()) << "-H" << QString::number(crop.height());
            page.chartArea.translate(-crop.topLeft());
        }
        runProgram("pdftoppm", args << pdf << prefix, &error);
        page.image = QImage(prefix + ".png").convertToFormat(QImage::Format_RGB32);
        EXPECT_FALSE(page.image.isNull()) << error.toStdString();
        return page;
    }
};

class ChartPrinterOrientationTest : public ChartPrinterTest,
                                    public ::testing::WithParamInterface<QPageLayout::Orientation> {};

TEST_P(ChartPrinterOrientationTest, OnePageWithChartFillingTheMarginedArea)
{
    auto chart = makeTwoSeriesChart();
    const PrintedPage page = printAndRender(chart.get(), GetParam());
    ASSERT_FALSE(page.image.isNull());
    EXPECT_EQ(page.pages, 1);

    const QImage& img = page.image;
    const QRect area = page.chartArea;
    EXPECT_EQ(img.width() > img.height(), GetParam() == QPageLayout::Landscape);

    const QRect inner = area.adjusted(3, 3, -3, -3);
    EXPECT_GT(countPixels(img, inner, isRedish), 100);
    EXPECT_GT(countPixels(img, inner, isGreenish), 100);

    // Nothing in the margin band or beyond it.
    const QRect grown = area.adjusted(-2, -2, 2, 2);
    int outside = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (!grown.contains(x, y) && !isWhite(img.pixel(x, y)))
                ++outside;
    EXPECT_EQ(outside, 0);

    // Laid out anew for the page: the drawing spans the rectangle, not the
    // window's 800 x 500 proportions.
    QRect ink;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (!isWhite(img.pixel(x, y)))
                ink |= QRect(x, y, 1, 1);
    EXPECT_GT(ink.width(), 0.9 * area.width());
    EXPECT_GT(ink.height(), 0.9 * area.height());

    // Texts keep their point size: the 12 pt title is the first dark band
    // from the top of the rectangle, about one em high and as wide as on
    // screen (its chart element clips it, so the width tells more).
    int top = -1, bottom = -1;
    for (int y = area.top(); y <= area.bottom() && bottom < 0; ++y) {
        const bool dark = countPixels(img, QRect(area.left(), y, area.width(), 1), isDark) > 0;
        if (dark && top < 0)
            top = y;
        if (!dark && top >= 0)
            bottom = y;
    }
    ASSERT_GE(top, 0);
    const double em = 12.0 / 72.0 * kRenderDpi;
    EXPECT_GT(bottom - top, 0.4 * em);
    EXPECT_LT(bottom - top, 1.6 * em);
    int left = img.width(), right = -1;
    for (int y = top; y < bottom; ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (isDark(img.pixel(x, y))) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    const double titleWidth = QFontMetricsF(titleFont()).horizontalAdvance(kTitle) * kRenderDpi /
                              chart->logicalDpiY();
    EXPECT_GT(right - left, 0.8 * titleWidth);
    EXPECT_LT(right - left, 1.2 * titleWidth);

    // Line widths are scaled: the red line, 2 pixels on screen, is as thick on paper.
    const QRect column(area.center().x(), area.top(), 1, area.height());
    const double expectedLine = 2.0 / chart->logicalDpiY() * kRenderDpi;
    const int redRun = countPixels(img, column, isRedish);
    EXPECT_GE(redRun, 0.5 * expectedLine);
    EXPECT_LE(redRun, 2.0 * expectedLine);
}

INSTANTIATE_TEST_SUITE_P(Orientations, ChartPrinterOrientationTest,
                         ::testing::Values(QPageLayout::Portrait, QPageLayout::Landscape),
                         [](const auto& info) {
                             return std::string(info.param == QPageLayout::Landscape ? "Landscape"
                                                                                     : "Portrait");
                         });

// Lines drawn one pixel wide on screen (axes, ticks, legend frame) are one
// screen pixel wide on paper too, not the printer's thinnest line:
// the bottom axis is the one black line across the lower part of the chart.
TEST_F(ChartPrinterTest, HairlinesAreWidenedToOneScreenPixel)
{
    constexpr int dpi = 600;
    auto chart = makeTwoSeriesChart();
    const PrintedPage page =
        printAndRender(chart.get(), QPageLayout::Portrait, dpi, QRectF(0.2, 0.7, 0.6, 0.3));
    ASSERT_FALSE(page.image.isNull());
    const QImage& img = page.image;
    int lineRows = 0;
    for (int y = 0; y < img.height(); ++y) {
        const int black = countPixels(img, QRect(0, y, img.width(), 1), isBlack);
        lineRows += black > 0.9 * img.width() ? 1 : 0;
    }
    const double expected = 1.0 / chart->logicalDpiY() * dpi;
    EXPECT_GE(lineRows, 0.6 * expected);
    EXPECT_LE(lineRows, 1.5 * expected);
}

TEST_F(ChartPrinterTest, ZoomedChartPrintsItsCurrentView)
{
    auto chart = makeTwoSeriesChart();
    zoomOntoRed(chart.get());
    const PrintedPage page = printAndRender(chart.get(), QPageLayout::Portrait);
    ASSERT_FALSE(page.image.isNull());
    EXPECT_GT(countPixels(page.image, page.chartArea, isRedish), 100);
    EXPECT_EQ(countPixels(page.image, page.image.rect(), isGreenish), 0);
    EXPECT_EQ(chart->yAxis->range(), QCPRange(3, 7));
}

TEST_F(ChartPrinterTest, EmptyChartPrintsOnePageWithTitleAndAxes)
{
    auto chart = makeTwoSeriesChart();
    chart->clearGraphs();
    chart->replot();
    const PrintedPage page = printAndRender(chart.get(), QPageLayout::Portrait);
    ASSERT_FALSE(page.image.isNull());
    EXPECT_EQ(page.pages, 1);
    EXPECT_GT(countPixels(page.image, page.chartArea, isDark), 1000);
}

TEST_F(ChartPrinterTest, ChartKeepsItsFontsViewAndLayoutAfterPrinting)
{
    auto chart = makeTwoSeriesChart();
    auto* title = qobject_cast<QCPTextElement*>(chart->plotLayout()->element(0, 0));
    ASSERT_NE(title, nullptr);
    const QFont titleFont = title->font();
    const QFont tickFont = chart->xAxis->tickLabelFont();
    const QFont labelFont = chart->yAxis->labelFont();
    const QFont legendItemFont = chart->legend->item(0)->font();
    const QRect axisRect = chart->axisRect()->rect();

    const PrintedPage page = printAndRender(chart.get(), QPageLayout::Landscape);
    ASSERT_FALSE(page.image.isNull());

    EXPECT_EQ(title->font(), titleFont);
    EXPECT_EQ(chart->xAxis->tickLabelFont(), tickFont);
    EXPECT_EQ(chart->yAxis->labelFont(), labelFont);
    EXPECT_EQ(chart->legend->item(0)->font(), legendItemFont);
    EXPECT_EQ(chart->axisRect()->rect(), axisRect);
    EXPECT_EQ(chart->xAxis->range(), QCPRange(0, 10));
}

TEST_F(ChartPrinterTest, DocumentThatCannotBeBegunThrowsNamingThePrinter)
{
    // No test reaches a printer queue: a printer left without an output file
    // would fall back to the machine's default queue and print a real page.
    ASSERT_TRUE(QPrinterInfo::availablePrinterNames().isEmpty())
        << "printer queues reachable from the tests: " << QPrinterInfo::availablePrinterNames().join(", ").toStdString();
    auto chart = makeTwoSeriesChart();
    const QRect axisRect = chart->axisRect()->rect();
    for (const QString& target : {QString(), dir.filePath("missing/folder/chart.pdf")}) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(target);
        ASSERT_EQ(printer.outputFormat(), QPrinter::PdfFormat) << "the printer fell back to a printer queue";
        try {
            printChart(chart.get(), &printer);
            ADD_FAILURE() << "no error for \"" << target.toStdString() << "\"";
        } catch (const std::runtime_error& e) {
            const QString message = QString::fromUtf8(e.what());
            EXPECT_TRUE(message.contains("Не удалось начать печать")) << e.what();
            EXPECT_TRUE(message.contains(QDir::toNativeSeparators(target))) << e.what();
        }
        EXPECT_FALSE(QFile::exists(target));
    }
    EXPECT_EQ(chart->axisRect()->rect(), axisRect);
}

} // namespace
} // namespace output

#include "OutputTestSupport.h"
#include "PictureExport.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace output {
namespace {

using namespace output::testing;

class PictureExportTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
};

TEST_F(PictureExportTest, PictureHasChartSizeAndBothSeries)
{
    for (const QSize size : {QSize(800, 500), QSize(1100, 640)}) {
        auto chart = makeTwoSeriesChart(size.width(), size.height());
        const QString path = dir.filePath("chart.png");
        saveChartPng(chart.get(), path);

        QImage image;
        ASSERT_TRUE(image.load(path, "PNG"));
        EXPECT_EQ(image.size(), size);
        const QRect plot = chart->axisRect()->rect();
        EXPECT_GT(countPixels(image, plot, isRedish), 100);
        EXPECT_GT(countPixels(image, plot, isGreenish), 100);
        // The file holds exactly the image chartPicture() gives.
        EXPECT_EQ(image.convertToFormat(QImage::Format_RGB32),
                  chartPicture(chart.get()).toImage().convertToFormat(QImage::Format_RGB32));
    }
}

// On a screen of device pixel ratio 2 the picture holds the pixels the chart
// covers there, drawn at that density (run in a child with QT_SCALE_FACTOR=2).
TEST_F(PictureExportTest, HighDensityScreenGivesThePixelsTheChartCovers)
{
    bool inChild = false;
    if (!rerunWith("QT_SCALE_FACTOR", "2", &inChild) || !inChild)
        return;
    auto chart = makeTwoSeriesChart(1047, 432);
    ASSERT_EQ(chart->devicePixelRatioF(), 2.0);
    const QString path = dir.filePath("chart.png");
    saveChartPng(chart.get(), path);

    QImage image;
    ASSERT_TRUE(image.load(path, "PNG"));
    EXPECT_EQ(image.size(), QSize(2094, 864));
    EXPECT_EQ(image.convertToFormat(QImage::Format_RGB32),
              chartPicture(chart.get()).toImage().convertToFormat(QImage::Format_RGB32));

    // The red line, 2 pixels wide in the chart's own units, covers 4 pixels
    // of the picture across; the layout is the screen's, scaled.
    const QRect plot = chart->axisRect()->rect();
    const QRect column(2 * plot.center().x(), 2 * plot.top(), 1, 2 * plot.height());
    const int redRun = countPixels(image, column, isRedish);
    EXPECT_GE(redRun, 3);
    EXPECT_LE(redRun, 6);
    EXPECT_GT(countPixels(image, QRect(2 * plot.topLeft(), 2 * plot.size()), isGreenish), 400);
}

TEST_F(PictureExportTest, ZoomedChartIsSavedZoomed)
{
    auto chart = makeTwoSeriesChart();
    zoomOntoRed(chart.get());
    const QString path = dir.filePath("zoomed.png");
    saveChartPng(chart.get(), path);

    QImage image;
    ASSERT_TRUE(image.load(path, "PNG"));
    EXPECT_GT(countPixels(image, image.rect(), isRedish), 100);
    EXPECT_EQ(countPixels(image, image.rect(), isGreenish), 0);
    EXPECT_EQ(chart->yAxis->range(), QCPRange(3, 7));
}

TEST_F(PictureExportTest, NameIsUsedAsGivenAndExistingFileReplaced)
{
    auto chart = makeTwoSeriesChart();
    const QString path = dir.filePath("picture");
    writeBytes(path, "old contents");
    saveChartPng(chart.get(), path);
    EXPECT_EQ(folderEntries(dir.path()), QStringList{"picture"});
    EXPECT_TRUE(fileBytes(path).startsWith("\x89PNG\r\n\x1a\n"));
}

TEST_F(PictureExportTest, EmptyChartIsSavedWithTitleAndAxes)
{
    auto chart = makeTwoSeriesChart();
    chart->clearGraphs();
    chart->replot();
    const QString path = dir.filePath("empty.png");
    saveChartPng(chart.get(), path);
    QImage image;
    ASSERT_TRUE(image.load(path, "PNG"));
    EXPECT_EQ(image.size(), QSize(800, 500));
    EXPECT_GT(countPixels(image, image.rect(), [](QRgb c) { return qGray(c) < 128; }), 500);
}

// Every way the target can be unwritable: the error names the file, an
// existing file keeps its bytes and the folder gets no temporary file.
TEST_F(PictureExportTest, UnwritableTargetThrowsAndLeavesFolderAsItWas)
{
    auto chart = makeTwoSeriesChart();
    expectUnwritableTargetsRefused(dir.path(), ".png",
                                   [&](const QString& target) { saveChartPng(chart.get(), target); });
}

} // namespace
} // namespace output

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
    }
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

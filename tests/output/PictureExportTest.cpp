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
    const QString held = dir.filePath("held.png");
    const QByteArray heldBytes = "an earlier picture";
    writeBytes(held, heldBytes);
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.png"));
    ImmutableFile lock(held);

    const QStringList before = folderEntries(dir.path());
    QStringList targets{dir.filePath("no/such/folder/chart.png"), dir.filePath("folder.png")};
    if (lock.ok())
        targets << held;
    for (const QString& target : targets) {
        try {
            saveChartPng(chart.get(), target);
            ADD_FAILURE() << "no error for " << target.toStdString();
        } catch (const std::runtime_error& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(target)) << e.what();
        }
        EXPECT_EQ(folderEntries(dir.path()), before) << target.toStdString();
    }
    EXPECT_EQ(fileBytes(held), heldBytes);
    if (!lock.ok())
        GTEST_SKIP() << "chattr +i failed, so a file held read-only could not be tried";
}

} // namespace
} // namespace output

#include "AppTestSupport.h"
#include "ChartPrinter.h"
#include "TestDb.h"
#include "../output/OutputTestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>
#include <qcustomplot.h>

namespace app {
namespace {

using testing::ErrorLog;
using testing::Viewer;

class OutputWindow : public ::testing::Test {
protected:
    // The SQL runs before the viewer is built, so whatever the viewer reads at startup is already
    // there.
    OutputWindow()
    {
        db.exec(testing::standardInstallation());
        viewer = std::make_unique<Viewer>(db.viewerSettings());
        viewer->show();
    }
    TForm1 &form() { return viewer->form; }
    QString path(const QString &name) const { return dir.filePath(name); }
    // Subfolders count as content too, hidden entries do not.
    bool nothingWritten() const { return QDir(dir.path()).isEmpty(); }

    // The window still reacts: a refresh reloads both series without an error.
    void expectWindowWorks()
    {
        // Statements and errors are compared with their counts at entry, so this can also be
        // called when an expected error is already in the log.
        const long long before = viewer->dm.statementCount();
        const int reported = errors.messages().size();
        QTest::mouseClick(form().RefreshButton, Qt::LeftButton);
        // The load may outlast the click, so the counts are only read after waiting for it.
        testing::waitForLoad(form());
        EXPECT_EQ(viewer->dm.statementCount() - before, 2);
        EXPECT_EQ(errors.messages().size(), reported);
        EXPECT_EQ(form().statusPanelText(1), testing::kStandardSummary);
    }

    // Members are destroyed in reverse order: the viewer goes first, while the error log, folder
    // and database it works with still exist.
    testdb::Scratch db;
    QTemporaryDir dir;
    ErrorLog errors;
    std::unique_ptr<Viewer> viewer;
};

// ---------------------------------------------------------------- picture

class PictureTest : public OutputWindow {
protected:
    // Answers the save dialog with `name` (empty: cancelled) and records the filter offered.
    void answerDialogWith(const QString &name)
    {
        // The name is captured by value because the lambda stays in the form after this call
        // returns. It answers every later dialog until it is replaced.
        form().saveDialog = [this, name](const QString &filter) {
            filters << filter;
            return name;
        };
    }
    // Gets one entry per dialog opened, so its size is also the number of times the user was
    // asked.
    QStringList filters;
};

TEST_F(PictureTest, SavesAPngOfTheChartsSizeOnScreen)
{
    answerDialogWith(path(QStringLiteral("chart.png")));
    QTest::mouseClick(form().SavePictureButton, Qt::LeftButton);

    // A list of exactly one entry shows both that the dialog opened once and that PNG was the only
    // filter.
    EXPECT_EQ(filters, QStringList{QStringLiteral("Portable Network Graphic|*.png")});
    QImage picture;
    ASSERT_TRUE(picture.load(path(QStringLiteral("chart.png")), "PNG"));
    EXPECT_EQ(picture.size(), form().Chart1->size());
    EXPECT_TRUE(errors.messages().isEmpty()) << errors.messages().join('\n').toStdString();

    // after enlarging the window the next picture is larger
    const QSize small = picture.size();
    form().resize(form().width() + 200, form().height() + 100);
    // Qt lays the window out in response to events, so the chart has its new size only once these
    // are handled.
    testing::settle();
    answerDialogWith(path(QStringLiteral("larger.png")));
    QTest::mouseClick(form().SavePictureButton, Qt::LeftButton);
    ASSERT_TRUE(picture.load(path(QStringLiteral("larger.png")), "PNG"));
    EXPECT_EQ(picture.size(), form().Chart1->size());
    // The chart must take up all of the added space: a 600 by 400 chart has to give an 800 by 500
    // picture.
    EXPECT_EQ(picture.size(), small + QSize(200, 100));
}

// On a screen of device pixel ratio 2 the picture has the pixels the chart
// covers on screen (run in a child with QT_SCALE_FACTOR=2).
TEST_F(PictureTest, HighDensityScreenGivesThePixelsTheChartCovers)
{
    bool inChild = false;
    // Qt reads the scale factor when the application starts, so it needs a fresh process. The
    // parent returns here, and the checks below run only in the child.
    if (!output::testing::rerunWith(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"), &inChild) || !inChild)
        return;
    ASSERT_EQ(form().Chart1->devicePixelRatioF(), 2.0);
    answerDialogWith(path(QStringLiteral("chart.png")));
    QTest::mouseClick(form().SavePictureButton, Qt::LeftButton);
    QImage picture;
    ASSERT_TRUE(picture.load(path(QStringLiteral("chart.png")), "PNG"));
    // A widget's size is in device-independent pixels: at ratio 2 a 600 by 400 chart must give a
    // 1200 by 800 picture.
    EXPECT_EQ(picture.size(), 2 * form().Chart1->size());
    EXPECT_TRUE(errors.messages().isEmpty()) << errors.messages().join('\n').toStdString();
}

TEST_F(PictureTest, NameIsUsedExactlyAsTheDialogReturnsIt)
{
    answerDialogWith(path(QStringLiteral("no extension")));
    QTest::mouseClick(form().SavePictureButton, Qt::LeftButton);
    // The whole folder listing is compared, so a file with an added ".png" would fail, whether
    // beside this one or instead of it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("no extension")});
    EXPECT_FALSE(QImage(path(QStringLiteral("no extension")), "PNG").isNull());
}

TEST_F(PictureTest, CancelledDialogWritesNothing)
{
    answerDialogWith(QString());
    QTest::mouseClick(form().SavePictureButton, Qt::LeftButton);
    // Shows that the click did reach the dialog; otherwise the empty folder would prove nothing.
    EXPECT_EQ(filters.size(), 1);
    EXPECT_TRUE(nothingWritten());
    EXPECT_TRUE(errors.messages().isEmpty());
}

TEST_F(PictureTest, UnwritableTargetIsReportedAndTheWindowKeepsWorking)
{
    // Two ways for the write to fail: the parent folder is absent, or the name belongs to an
    // existing folder.
    const struct {
        const char *what;
        QString name;
    } targets[] = {{"folder that does not exist", path(QStringLiteral("missing/chart.png"))},
                   {"a folder itself", dir.path()}};
    for (const auto &t : targets) {
        // Each round starts with an empty log, so the count of 1 below belongs to this target
        // alone.
        errors.clear();
        answerDialogWith(t.name);
        QTest::mouseClick(form().SavePictureButton, Qt::LeftButton);
        EXPECT_EQ(errors.messages().size(), 1) << t.what;
        expectWindowWorks();
    }
    // Also shows that the absent folder "missing" was not created along the way.
    EXPECT_TRUE(nothingWritten());

    answerDialogWith(path(QStringLiteral("after.png")));
    QTest::mouseClick(form().SavePictureButton, Qt::LeftButton);
    EXPECT_FALSE(QImage(path(QStringLiteral("after.png")), "PNG").isNull());
}

// ---------------------------------------------------------------- print

class PrintTest : public OutputWindow {
protected:
    // Confirms the print dialog with output to `file` as PDF, or cancels it.
    void answerDialogWith(const QString &file, bool confirm = true)
    {
        // Switching the printer to PDF output keeps the test independent of installed printers.
        // The settings are made even when the answer is to cancel.
        form().printDialog = [this, file, confirm](QPrinter &printer) {
            ++asked;
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(file);
            return confirm;
        };
    }
    int asked = 0;
};

// Pages of a PDF written by Qt: one "/Type /Page" object per page.
int pdfPages(const QString &file)
{
    QFile f(file);
    // -1 sets an unreadable or absent file apart from one with 0 pages; both fail a comparison
    // with 1.
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray pdf = f.readAll();
    // The character after "Page" is part of each pattern, so the page tree's "/Type /Pages" is not
    // counted. An occurrence fits just one of the five patterns, so the sum counts no page twice.
    return static_cast<int>(pdf.count("/Type /Page\n") + pdf.count("/Type /Page\r") + pdf.count("/Type /Page/") +
                            pdf.count("/Type /Page>") + pdf.count("/Type /Page "));
}

TEST_F(PrintTest, PrintsTheChartOnOnePage)
{
    const QString file = path(QStringLiteral("chart.pdf"));
    answerDialogWith(file);
    QTest::mouseClick(form().PrintButton, Qt::LeftButton);

    EXPECT_EQ(asked, 1);
    EXPECT_EQ(pdfPages(file), 1);
    EXPECT_TRUE(errors.messages().isEmpty()) << errors.messages().join('\n').toStdString();
}

// The printer is the process's one: the second dialog opens with the
// printer, orientation and output file chosen in the first.
TEST_F(PrintTest, SecondDialogOpensWithTheFirstChoices)
{
    const QString file = path(QStringLiteral("landscape.pdf"));
    QPrinter *first = nullptr;
    form().printDialog = [&](QPrinter &printer) {
        // The address is kept to compare it with the second dialog's printer and to reset the
        // orientation at the end.
        first = &printer;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
        printer.setPageOrientation(QPageLayout::Landscape);
        return true;
    };
    QTest::mouseClick(form().PrintButton, Qt::LeftButton);
    ASSERT_EQ(pdfPages(file), 1);

    // The defaults differ from the values expected below, so a second dialog that never opens
    // fails the checks.
    struct Seen {
        QPrinter *printer = nullptr;
        QPrinter::OutputFormat format = QPrinter::NativeFormat;
        QString file;
        QPageLayout::Orientation orientation = QPageLayout::Portrait;
    } seen;
    form().printDialog = [&](QPrinter &printer) {
        // Only reads the printer, then cancels, so the second click has nothing to print.
        seen = {&printer, printer.outputFormat(), printer.outputFileName(), printer.pageLayout().orientation()};
        return false;
    };
    QTest::mouseClick(form().PrintButton, Qt::LeftButton);
    EXPECT_EQ(seen.printer, first);
    EXPECT_EQ(seen.format, QPrinter::PdfFormat);
    EXPECT_EQ(seen.file, file);
    EXPECT_EQ(seen.orientation, QPageLayout::Landscape);
    EXPECT_TRUE(errors.messages().isEmpty()) << errors.messages().join('\n').toStdString();

    // Leaves the process's printer as a new one is, for the tests after this one.
    first->setPageOrientation(QPageLayout::Portrait);
}

// A print to a file on a full disk: the earlier file keeps every byte and the
// error box gives the file and the system's reason.
TEST_F(PrintTest, FullDiskKeepsThePdfAndTheErrorGivesTheReason)
{
    const QString disk = path(QStringLiteral("disk"));
    MOUNT_SMALL_FILE_SYSTEM(fs, disk, 512);
    const QString file = disk + QStringLiteral("/chart.pdf");
    // These bytes are no PDF, so even a partly overwritten file would differ from them.
    const QByteArray earlier(10000, 'p');
    output::testing::writeBytes(file, earlier);
    // The disk is filled only after the earlier file is written, which needs the space itself.
    ASSERT_TRUE(fs.fill());

    answerDialogWith(file);
    QTest::mouseClick(form().PrintButton, Qt::LeftButton);
    // Stops the test on a wrong count, since the lines below index the first message.
    ASSERT_EQ(errors.messages().size(), 1);
    EXPECT_TRUE(errors.messages()[0].contains(file)) << errors.messages()[0].toStdString();
    EXPECT_TRUE(errors.messages()[0].contains(output::testing::noSpaceReason())) << errors.messages()[0].toStdString();
    // Comparing inside EXPECT_TRUE keeps a failure from printing both 10000-byte contents.
    EXPECT_TRUE(output::testing::fileBytes(file) == earlier);
    // Besides the file that fills the disk only the earlier PDF may remain, so a leftover
    // temporary file fails here.
    EXPECT_EQ(output::testing::folderEntries(disk), (QStringList{QStringLiteral("chart.pdf"), QStringLiteral("filler")}));
    expectWindowWorks();
}

TEST_F(PrintTest, CancelledDialogPrintsNothing)
{
    // The printer already has its PDF format and file name when the dialog returns false, so only
    // that answer holds the print back.
    answerDialogWith(path(QStringLiteral("chart.pdf")), false);
    QTest::mouseClick(form().PrintButton, Qt::LeftButton);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(nothingWritten());
    EXPECT_TRUE(errors.messages().isEmpty());
}

// No test reaches a printer queue, whatever the machine has set up: the
// window's printer, made as a run of the viewer makes it, finds none and
// starts as a printer to a file.
TEST(PrintSandbox, TheWindowsPrinterFindsNoQueue)
{
    EXPECT_TRUE(QPrinterInfo::availablePrinterNames().isEmpty())
        << QPrinterInfo::availablePrinterNames().join(", ").toStdString();
    EXPECT_TRUE(QPrinterInfo::defaultPrinter().isNull()) << QPrinterInfo::defaultPrinterName().toStdString();
    EXPECT_EQ(output::processPrinter().outputFormat(), QPrinter::PdfFormat);
}

TEST_F(PrintTest, DocumentThatCannotBeBegunIsReportedAndTheWindowKeepsWorking)
{
    answerDialogWith(path(QStringLiteral("missing/chart.pdf")));
    QTest::mouseClick(form().PrintButton, Qt::LeftButton);
    EXPECT_EQ(errors.messages().size(), 1);
    expectWindowWorks();

    // A valid name must print normally after the failed start, in the same window.
    const QString file = path(QStringLiteral("after.pdf"));
    answerDialogWith(file);
    QTest::mouseClick(form().PrintButton, Qt::LeftButton);
    EXPECT_EQ(pdfPages(file), 1);
}

} // namespace
} // namespace app

#include "AppTestSupport.h"
#include "TestDb.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPrinter>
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
    OutputWindow()
    {
        db.exec(testing::standardInstallation());
        viewer = std::make_unique<Viewer>(db.viewerSettings());
        viewer->show();
    }
    TForm1 &form() { return viewer->form; }
    QString path(const QString &name) const { return dir.filePath(name); }
    bool nothingWritten() const { return QDir(dir.path()).isEmpty(); }

    // The window still reacts: a refresh reloads both series without an error.
    void expectWindowWorks()
    {
        const long long before = viewer->dm.statementCount();
        const int reported = errors.messages().size();
        QTest::mouseClick(form().RefreshButton, Qt::LeftButton);
        EXPECT_EQ(viewer->dm.statementCount() - before, 2);
        EXPECT_EQ(errors.messages().size(), reported);
        EXPECT_EQ(form().statusPanelText(1), testing::kStandardSummary);
    }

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
        form().saveDialog = [this, name](const QString &filter) {
            filters << filter;
            return name;
        };
    }
    QStringList filters;
};

TEST_F(PictureTest, SavesAPngOfTheChartsSizeOnScreen)
{
    answerDialogWith(path(QStringLiteral("chart.png")));
    QTest::mouseClick(form().SavePictureButton, Qt::LeftButton);

    EXPECT_EQ(filters, QStringList{QStringLiteral("Portable Network Graphic|*.png")});
    QImage picture;
    ASSERT_TRUE(picture.load(path(QStringLiteral("chart.png")), "PNG"));
    EXPECT_EQ(picture.size(), form().Chart1->size());
    EXPECT_TRUE(errors.messages().isEmpty()) << errors.messages().join('\n').toStdString();

    // after enlarging the window the next picture is larger
    const QSize small = picture.size();
    form().resize(form().width() + 200, form().height() + 100);
    testing::settle();
    answerDialogWith(path(QStringLiteral("larger.png")));
    QTest::mouseClick(form().SavePictureButton, Qt::LeftButton);
    ASSERT_TRUE(picture.load(path(QStringLiteral("larger.png")), "PNG"));
    EXPECT_EQ(picture.size(), form().Chart1->size());
    EXPECT_EQ(picture.size(), small + QSize(200, 100));
}

TEST_F(PictureTest, NameIsUsedExactlyAsTheDialogReturnsIt)
{
    answerDialogWith(path(QStringLiteral("no extension")));
    QTest::mouseClick(form().SavePictureButton, Qt::LeftButton);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("no extension")});
    EXPECT_FALSE(QImage(path(QStringLiteral("no extension")), "PNG").isNull());
}

TEST_F(PictureTest, CancelledDialogWritesNothing)
{
    answerDialogWith(QString());
    QTest::mouseClick(form().SavePictureButton, Qt::LeftButton);
    EXPECT_EQ(filters.size(), 1);
    EXPECT_TRUE(nothingWritten());
    EXPECT_TRUE(errors.messages().isEmpty());
}

TEST_F(PictureTest, UnwritableTargetIsReportedAndTheWindowKeepsWorking)
{
    const struct {
        const char *what;
        QString name;
    } targets[] = {{"folder that does not exist", path(QStringLiteral("missing/chart.png"))},
                   {"a folder itself", dir.path()}};
    for (const auto &t : targets) {
        errors.clear();
        answerDialogWith(t.name);
        QTest::mouseClick(form().SavePictureButton, Qt::LeftButton);
        EXPECT_EQ(errors.messages().size(), 1) << t.what;
        expectWindowWorks();
    }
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
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray pdf = f.readAll();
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

TEST_F(PrintTest, CancelledDialogPrintsNothing)
{
    answerDialogWith(path(QStringLiteral("chart.pdf")), false);
    QTest::mouseClick(form().PrintButton, Qt::LeftButton);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(nothingWritten());
    EXPECT_TRUE(errors.messages().isEmpty());
}

TEST_F(PrintTest, DocumentThatCannotBeBegunIsReportedAndTheWindowKeepsWorking)
{
    answerDialogWith(path(QStringLiteral("missing/chart.pdf")));
    QTest::mouseClick(form().PrintButton, Qt::LeftButton);
    EXPECT_EQ(errors.messages().size(), 1);
    expectWindowWorks();

    const QString file = path(QStringLiteral("after.pdf"));
    answerDialogWith(file);
    QTest::mouseClick(form().PrintButton, Qt::LeftButton);
    EXPECT_EQ(pdfPages(file), 1);
}

} // namespace
} // namespace app

#include "ChartPrinter.h"
#include "OutputTestSupport.h"
#include "PictureExport.h"
#include "SpreadsheetExport.h"
#include "TablePrinter.h"
#include "TableWorkbook.h"
#include "TestDb.h"

#include <QFileDevice>
#include <QPrinter>
#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace output {
namespace {

using namespace output::testing;
using model::Table;
using model::TableCell;

std::vector<Reading> readings(int count)
{
    std::vector<Reading> r;
    for (int k = 0; k < count; ++k)
        r.push_back({44000.0 + k * 0.01, 1.25 + k, -2.5 - k});
    return r;
}

// A table of a few hundred rows, as the overview hands its outputs.
Table table()
{
    Table t;
    t.name = "Обзор плотины";
    t.header = {"Элемент", "Смещение, мм", "Дата"};
    for (int k = 0; k < 300; ++k)
        t.rows.push_back({model::TableCell::textCell(QString("Секция %1").arg(k)), model::TableCell::numberCell(0.01 * k, 2),
                          model::TableCell::dateCell(44000 + k)});
    return t;
}

// The files the viewer writes, each as its command writes it.
struct Output {
    const char* name;
    const char* suffix;
    void (*write)(QCustomPlot* chart, const QString& file);
    bool (*isComplete)(const QByteArray& bytes);
};
void PrintTo(const Output& o, std::ostream* os)
{
    *os << o.name;
}

const Output kOutputs[] = {
    {"Picture", ".png", [](QCustomPlot* chart, const QString& file) { saveChartPng(chart, file); },
     [](const QByteArray& b) { return b.startsWith("\x89PNG\r\n\x1a\n") && b.contains("IEND"); }},
    {"Workbook", ".xlsx",
     [](QCustomPlot*, const QString& file) { writeReadingsWorkbook(file, readings(200), readings(300)); },
     [](const QByteArray& b) { return b.startsWith("PK\x03\x04") && b.contains(QByteArray("PK\x05\x06", 4)); }},
    {"PrintToFile", ".pdf",
     [](QCustomPlot* chart, const QString& file) {
         QPrinter printer(QPrinter::HighResolution);
         printer.setOutputFormat(QPrinter::PdfFormat);
         printer.setOutputFileName(file);
         printChart(chart, &printer);
     },
     [](const QByteArray& b) { return b.startsWith("%PDF-") && b.trimmed().endsWith("%%EOF"); }},
    {"TableWorkbook", ".xlsx", [](QCustomPlot*, const QString& file) { writeTableWorkbook(file, {table()}); },
     [](const QByteArray& b) { return b.startsWith("PK\x03\x04") && b.contains(QByteArray("PK\x05\x06", 4)); }},
    {"TablePrintToFile", ".pdf",
     [](QCustomPlot*, const QString& file) {
         QPrinter printer(QPrinter::HighResolution);
         printer.setOutputFormat(QPrinter::PdfFormat);
         printer.setOutputFileName(file);
         printTables({table()}, &printer);
     },
     [](const QByteArray& b) { return b.startsWith("%PDF-") && b.trimmed().endsWith("%%EOF"); }},
};

class FileFaultsTest : public ::testing::TestWithParam<Output> {
protected:
    FileFaultsTest()
    {
        // The user nobody must reach the folders of the tests.
        ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    }

    // Writes with the output of the case; the error's text, empty when none.
    QString tryWrite(const QString& file)
    {
        try {
            GetParam().write(chart.get(), file);
        } catch (const std::runtime_error& e) {
            return QString::fromUtf8(e.what());
        }
        return QString();
    }

    QTemporaryDir dir;
    std::unique_ptr<QCustomPlot> chart = makeTwoSeriesChart();
};

// On a full disk the existing file keeps every byte, nothing else is left in
// the folder and the error names the file and the system's reason.
TEST_P(FileFaultsTest, FullDiskKeepsTheFileAndNamesTheReason)
{
    const QString disk = dir.filePath("disk");
    MOUNT_SMALL_FILE_SYSTEM(fs, disk, 512);
    const QString target = disk + "/earlier" + GetParam().suffix;
    const QByteArray earlier(10000, 'e');
    writeBytes(target, earlier);
    ASSERT_TRUE(fs.fill());
    const QStringList before = folderEntries(disk);

    const QString error = tryWrite(target);
    EXPECT_TRUE(error.contains(target)) << error.toStdString();
    EXPECT_TRUE(error.contains(noSpaceReason())) << error.toStdString();
    EXPECT_TRUE(fileBytes(target) == earlier) << fileBytes(target).size() << " bytes";
    EXPECT_EQ(folderEntries(disk), before);
}

// A file size limit (the system's "File too large") is reported with its
// reason too, and the earlier file keeps its bytes.
TEST_P(FileFaultsTest, FileSizeLimitKeepsTheFileAndNamesTheReason)
{
    const QString target = dir.filePath("earlier" + QString(GetParam().suffix));
    const QByteArray earlier(1000, 'e');
    writeBytes(target, earlier);
    const QString error = runInChild(
        [] {
            const rlimit limit{2048, 2048};
            return ::signal(SIGXFSZ, SIG_IGN) != SIG_ERR && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
        },
        [&] { return tryWrite(target); });
    EXPECT_TRUE(error.contains(target)) << error.toStdString();
    EXPECT_TRUE(error.contains(qt_error_string(EFBIG))) << error.toStdString();
    EXPECT_TRUE(fileBytes(target) == earlier);
    EXPECT_EQ(folderEntries(dir.path()), QStringList{"earlier" + QString(GetParam().suffix)});
}

// A shared folder where the file may be written but no file created beside
// it: the file is written in place, whole; a new name there is refused.
TEST_P(FileFaultsTest, FolderThatTakesNoNewFileGetsTheFileWrittenInPlace)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "writing as the user nobody needs root";
    const QString shared = dir.filePath("shared");
    ASSERT_TRUE(QDir().mkdir(shared));
    const QString target = shared + "/report" + GetParam().suffix;
    writeBytes(target, "an earlier version");
    ::chmod(QFile::encodeName(target).constData(), 0666);
    ::chmod(QFile::encodeName(shared).constData(), 0555);

    const QString temp = dir.filePath("temp");
    ASSERT_TRUE(QDir().mkdir(temp));
    ::chmod(QFile::encodeName(temp).constData(), 0777);
    const QString result = runAsNobody([&] {
        qputenv("TMPDIR", QFile::encodeName(temp)); // the child's own
        const QString replaced = tryWrite(target);
        const QString created = tryWrite(shared + "/new" + GetParam().suffix);
        return QStringLiteral("replaced: [%1] created: [%2]").arg(replaced, created);
    });
    EXPECT_TRUE(result.startsWith("replaced: [] created: [")) << result.toStdString();
    EXPECT_FALSE(result.endsWith("created: []")) << result.toStdString();
    EXPECT_TRUE(GetParam().isComplete(fileBytes(target)));
    EXPECT_EQ(folderEntries(shared), QStringList{"report" + QString(GetParam().suffix)});
}

// Written in place on a full disk, the file cannot be kept as it was: the
// error says so, besides the file and the reason.
TEST_P(FileFaultsTest, FailedWriteInPlaceSaysTheFileMayBeIncomplete)
{
    const QString disk = dir.filePath("disk");
    MOUNT_SMALL_FILE_SYSTEM(fs, disk, 512);
    const QString target = disk + "/report" + GetParam().suffix;
    writeBytes(target, "an earlier version");
    ASSERT_TRUE(fs.fill());
    ::chmod(QFile::encodeName(target).constData(), 0666);
    ::chmod(QFile::encodeName(disk).constData(), 0555);

    const QString temp = dir.filePath("temp");
    ASSERT_TRUE(QDir().mkdir(temp));
    ::chmod(QFile::encodeName(temp).constData(), 0777);
    const QString error = runAsNobody([&] {
        qputenv("TMPDIR", QFile::encodeName(temp)); // the child's own
        return tryWrite(target);
    });
    EXPECT_TRUE(error.contains(target)) << error.toStdString();
    EXPECT_TRUE(error.contains(noSpaceReason())) << error.toStdString();
    EXPECT_TRUE(error.contains("мог остаться недописанным")) << error.toStdString();
}

// On a disk mounted read-only the error says so, for a file that is there
// and writable as for a new one, instead of calling the file protected; the
// file keeps its bytes.
TEST_P(FileFaultsTest, ReadOnlyDiskIsNamedAsSuch)
{
    const QString disk = dir.filePath("disk");
    MOUNT_SMALL_FILE_SYSTEM(fs, disk, 512);
    const QString existing = disk + "/earlier" + GetParam().suffix;
    const QByteArray earlier(1000, 'e');
    writeBytes(existing, earlier);
    ::chmod(QFile::encodeName(existing).constData(), 0666);
    ASSERT_TRUE(fs.makeReadOnly()) << qt_error_string(errno).toStdString();

    const QString readOnly = QStringLiteral("диск или папка «%1» открыты только для чтения").arg(disk);
    for (const QString& target : {existing, disk + "/new" + GetParam().suffix}) {
        SCOPED_TRACE(target.toStdString());
        const QString error = tryWrite(target);
        EXPECT_TRUE(error.contains("«" + target + "»")) << error.toStdString();
        EXPECT_TRUE(error.endsWith(": " + readOnly)) << error.toStdString();
    }
    EXPECT_TRUE(fileBytes(existing) == earlier);
    EXPECT_EQ(folderEntries(disk), QStringList{"earlier" + QString(GetParam().suffix)});
}

INSTANTIATE_TEST_SUITE_P(Outputs, FileFaultsTest, ::testing::ValuesIn(kOutputs),
                         [](const auto& info) { return std::string(info.param.name); });

// The workbook is built in the temporary folder first. When that folder runs
// out of space the export fails with the system's reason, holds no descriptor
// and no space afterwards, leaves the target as it was, and the next export
// works. Filled from the start, and with room for the rows once but not for
// the copy made while packing (which the workbook library does not check).
TEST(WorkbookTemporaryFolderTest, FullTemporaryFolderHoldsNothingAfterTheFailure)
{
    struct Case {
        const char* name;
        int kibibytes;
        bool fillFirst;
        int rows;
    };
    for (const Case c : {Case{"filled", 1024, true, 300}, Case{"room for the rows once", 2048, false, 6000}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString temp = dir.filePath("temp");
        MOUNT_SMALL_FILE_SYSTEM(fs, temp, c.kibibytes);
        if (c.fillFirst) {
            ASSERT_TRUE(fs.fill());
        }
        const qint64 usedBefore = fs.used();
        struct RestoreTmp {
            QByteArray saved = qgetenv("TMPDIR");
            ~RestoreTmp() { saved.isNull() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", saved); }
        } restore;
        qputenv("TMPDIR", QFile::encodeName(temp));

        const QString target = dir.filePath("readings.xlsx");
        writeBytes(target, "an earlier export");
        const int descriptors = openDescriptors();
        try {
            writeReadingsWorkbook(target, readings(c.rows), readings(c.rows));
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            const QString error = QString::fromUtf8(e.what());
            EXPECT_TRUE(error.contains(target)) << e.what();
            EXPECT_TRUE(error.contains(noSpaceReason())) << e.what();
        }
        EXPECT_EQ(openDescriptors(), descriptors);
        EXPECT_EQ(fs.used(), usedBefore);
        EXPECT_EQ(fileBytes(target), "an earlier export");
        EXPECT_EQ(folderEntries(dir.path()), (QStringList{"readings.xlsx", "temp"}));

        QFile::remove(temp + "/filler");
        writeReadingsWorkbook(target, readings(3), readings(5));
        EXPECT_EQ(openDescriptors(), descriptors);
        ASSERT_TRUE(QFile::copy(target, dir.filePath("copy.xlsx")));
        const QJsonObject book = testdb::readWorkbook(dir.filePath("copy.xlsx"));
        EXPECT_EQ(book["cells"].toObject()["E6"].toObject()["value"].toDouble(), 5.25);
    }
}

} // namespace
} // namespace output

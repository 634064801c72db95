// "ВЕЛТ по участкам", its workbook and the pair's report on the demo's
// "Секция 42" (a step of the automatic sensor in March 2026), read from the
// private database.

#include "AppTestSupport.h"
#include "TestDb.h"

#include "Analysis.h"
#include "Median.h"
#include "ReadoutOverlay.h"
#include "SegmentAlignment.h"
#include "SegmentsDialog.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDateEdit>
#include <QFile>
#include <QJsonObject>
#include <QPageLayout>
#include <QPrinter>
#include <QProcess>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>

namespace app {
namespace {

using testing::ErrorLog;
using testing::Viewer;

// The demo generator's element "Секция 42" with its two sensors and their
// readings from 2025 on, as INSERT statements; `stored` gets the automatic
// sensor's x values by their date text.
std::string demoSection42(std::map<QString, double> &stored)
{
    QTemporaryDir dir;
    QProcess gen;
    // The script writes its tables as tab-separated files into the temporary folder. The folder
    // goes when this function returns, so everything needed is turned into SQL text before that.
    gen.start(QStringLiteral("python3"), {QStringLiteral(PROJECT_SOURCE_DIR "/scripts/gen-demo-data"), dir.path()});
    // EXPECT and not ASSERT, here and in the lambda below, because ASSERT returns without a value
    // and so does not compile in a function that has to return one.
    EXPECT_TRUE(gen.waitForFinished(120000));
    // Reads a whole table as one string per record. Skipping empty parts drops the piece after the
    // last line break, which would otherwise split into too few fields for the indexing below.
    const auto lines = [&](const char *name) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
        return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    };
    // The files mark a missing value with \N. It has to become the bare word NULL, while numbers
    // pass through unquoted as they are.
    const auto sqlValue = [](const QString &v) { return v == QStringLiteral("\\N") ? QStringLiteral("NULL") : v; };
    QString element;
    // Looks the section up by name, since its id is the generator's choice. section(tab, 1) takes
    // everything after the first tab, so the name must be the whole rest of the line.
    for (const QString &l : lines("elements.tsv"))
        if (l.section(u'\t', 1) == QStringLiteral("Секция 42"))
            element = l.section(u'\t', 0, 0);
    EXPECT_FALSE(element.isEmpty());
    QString sql = QStringLiteral("INSERT INTO elements (id, name) VALUES (%1, 'Секция 42');\n").arg(element);
    QStringList sensors, values;
    QString automatic;
    for (const QString &l : lines("sensors.tsv")) {
        // The fields come in the column order of the INSERT below: id, name, element, sensortype,
        // x0, y0.
        const QStringList f = l.split(u'\t');
        if (f[2] != element)
            continue;
        sensors << f[0];
        // Kind 203 marks the automatic sensor. Its id is remembered so that only its readings go
        // into `stored`.
        if (f[3] == QStringLiteral("203"))
            automatic = f[0];
        // One arg() call with all six strings replaces the markers in a single pass, so a "%1"
        // inside a name would not be filled in again.
        values << QStringLiteral("(%1, '%2', %3, %4, %5, %6)").arg(f[0], f[1], f[2], f[3], sqlValue(f[4]), sqlValue(f[5]));
    }
    sql += QStringLiteral("INSERT INTO sensors (id, name, element, sensortype, x0, y0) VALUES ") + values.join(u',') + QStringLiteral(";\n");
    // The list is used again for the readings; without the clear the sensor rows would land in the
    // second INSERT too.
    values.clear();
    for (const QString &l : lines("bobanchordata.tsv")) {
        const QStringList f = l.split(u'\t');
        // Dates compare as text, which is right for year-month-day order: "2024-12-31 23:59:59"
        // sorts before "2025-01-01", and "2025-01-01 00:00:00" after it because it is longer.
        if (!sensors.contains(f[0]) || f[1] < QStringLiteral("2025-01-01"))
            continue;
        values << QStringLiteral("(%1, '%2', %3, %4, %5, %6)")
                      .arg(f[0], f[1], sqlValue(f[2]), sqlValue(f[3]), sqlValue(f[4]), sqlValue(f[5]));
        // A reading without x still goes into the database but not into `stored`, which holds just
        // the values a workbook row can be compared with.
        if (f[0] == automatic && f[2] != QStringLiteral("\\N"))
            stored[f[1]] = f[2].toDouble();
    }
    sql += QStringLiteral("INSERT INTO bobanchordata (sensor, `date`, x, y, mx, my) VALUES ") + values.join(u',') + QStringLiteral(";\n");
    return sql.toStdString();
}

std::vector<analysis::Point> pointsOf(const QCPGraph *graph)
{
    std::vector<analysis::Point> out;
    for (const QCPGraphData &p : *graph->data())
        out.push_back({p.key, p.value});
    return out;
}

// The median of automatic - manual over the manual readings dated inside [from, to].
double medianDifference(const QCPGraph *manual, const QCPGraph *automatic, double from, double to)
{
    std::vector<double> d;
    // Pairs the two whole series first and filters by the pair's date afterwards, with both ends
    // of the segment included.
    for (const analysis::Pair &p : analysis::pairReadings(pointsOf(manual), pointsOf(automatic), 0))
        if (p.date >= from && p.date <= to)
            d.push_back(p.difference);
    // A median over fewer than five pairs would say little about how well a segment is lined up.
    EXPECT_GE(d.size(), 5u) << "pairs in the segment";
    return analysis::medianOf(d);
}

// A PDF's text as pdftotext lays it out; empty (and a failure) when it cannot be read.
QString pdfText(const QString &path)
{
    QProcess text;
    // The final "-" sends the text to standard output, so no second file is needed.
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    // The exit code is read only after the process is known to have finished; a missing program or
    // a timeout fails at the first half.
    EXPECT_TRUE(text.waitForFinished(60000) && text.exitCode() == 0) << path.toStdString();
    return QString::fromUtf8(text.readAllStandardOutput());
}

// Names in legend order. The cast passes over legend items that do not stand for a series.
QStringList legendNames(QCustomPlot *chart)
{
    QStringList out;
    for (int i = 0; i < chart->legend->itemCount(); ++i)
        if (auto *item = qobject_cast<QCPPlottableLegendItem *>(chart->legend->item(i)))
            out << item->plottable()->name();
    return out;
}

// Members are destroyed in reverse order, so the viewer goes first, while the error log and the
// database it uses still exist. Keep `viewer` declared last.
class SegmentViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The data must be in place before the window is shown, because showing it loads the
        // sensor lists and the first series.
        db.exec(demoSection42(stored));
        viewer = std::make_unique<Viewer>(db.viewerSettings());
        viewer->show();
        ASSERT_TRUE(testing::waitForLoad(form()));
        form().DateEditFrom->setDate(QDate(2025, 1, 1));
        form().DateEditTo->setDate(QDate(2026, 12, 31));
        ASSERT_TRUE(testing::waitForLoad(form()));
        // Makes sure the new date range really brought the readings in; the tests would prove
        // nothing on an empty chart. A fatal failure here skips the test body.
        ASSERT_GT(form().AutoSeries->dataCount(), 1000);
    }
    TForm1 &form() { return viewer->form; }

    testdb::Scratch db;
    ErrorLog errors;
    std::map<QString, double> stored;
    std::unique_ptr<Viewer> viewer;
};

TEST_F(SegmentViewTest, PutsEverySegmentOnTheManualSeriesAndGivesTheViewBackWhenOff)
{
    TForm1 &f = form();
    // A shift other than zero, so that the 3 expected at the end can only be the value given back
    // and not the 0 set while the view is on.
    f.AutoShiftSpinEdit->setValue(3);
    ASSERT_TRUE(testing::waitForLoad(f));
    const QString titleBefore = f.chartTitleText();
    const QStringList legendBefore = legendNames(f.Chart1);
    ASSERT_EQ(legendBefore, (QStringList{"Ручной", "ВЕЛТ"}));

    f.SegmentViewAction->trigger();
    ASSERT_TRUE(testing::waitForLoad(f));
    SegmentAlignment *view = f.segmentAlignment();
    ASSERT_TRUE(view->isOn());
    EXPECT_EQ(f.AutoShiftSpinEdit->value(), 0) << "the corrections take the shift's place";
    EXPECT_EQ(f.chartTitleText(), titleBefore + " — ВЕЛТ (по участкам)");
    EXPECT_EQ(legendNames(f.Chart1), (QStringList{"Ручной", "ВЕЛТ (по участкам)"}));
    EXPECT_FALSE(f.AutoSeries->visible());

    // A reference into the alignment object, used only while the view is on. The corrected series
    // below is still asked about after switching off, when it must be hidden but still exist.
    const auto &corrections = view->corrections();
    ASSERT_GE(corrections.size(), 2u) << "the step of March 2026 parts two segments";
    const QCPGraph *corrected = view->correctedSeries();
    ASSERT_EQ(corrected->dataCount(), f.AutoSeries->dataCount());
    bool anOffsetDiffers = false;
    // Worked example for the two tolerances: if the stored series lies at a median of -0.47 mm and
    // the correction is 0.5 mm, 0.03 mm is left after correcting, and -0.47 is 0.03 away from
    // -0.5. The 1e-9 allows for floating-point error.
    for (const analysis::Correction &c : corrections) {
        SCOPED_TRACE(c.segment);
        // Lined up within half a step of the shift field (0.1 mm).
        EXPECT_LE(std::fabs(medianDifference(f.ManualSeries, corrected, c.from, c.to)), 0.05 + 1e-9);
        // The series as stored is off by the correction there.
        EXPECT_NEAR(medianDifference(f.ManualSeries, f.AutoSeries, c.from, c.to), -c.offsetMm, 0.05 + 1e-9);
        // Offsets 0.3 mm apart mean that a single shift would leave at least 0.15 mm in one of the
        // two segments, well over the 0.05 mm allowed above.
        anOffsetDiffers |= std::fabs(c.offsetMm - corrections.front().offsetMm) >= 0.3;
    }
    EXPECT_TRUE(anOffsetDiffers) << "one shift could not have lined both up";

    // The read-out names the series lined up.
    const QRect plot = f.Chart1->axisRect()->rect();
    f.readout()->showAt(plot.center());
    bool named = false;
    for (const chart::ReadoutLine &l : f.readout()->content().lines)
        named |= l.text.contains("ВЕЛТ (по участкам)");
    EXPECT_TRUE(named);
    f.readout()->hide();

    // The segments dialog lists the corrections and copies them.
    f.SegmentsAction->trigger();
    ASSERT_TRUE(testing::waitForLoad(f));
    SegmentsDialog *dialog = f.segmentsDialog();
    ASSERT_TRUE(dialog);
    ASSERT_EQ(dialog->correctionsTable()->rowCount(), static_cast<int>(corrections.size()));
    dialog->copyCorrectionsButton()->click();
    // Dropping empty parts removes the one after a final line break, leaving the heading and one
    // line per correction.
    const QStringList copied = QGuiApplication::clipboard()->text().split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(copied.size(), static_cast<int>(corrections.size()) + 1);
    EXPECT_EQ(copied[0], "участок\tс\tпо\tпоправка, мм\tшагов\tпар");
    EXPECT_EQ(copied[2].section('\t', 3, 3).toDouble(), corrections[1].offsetMm);
    dialog->close();

    // Off: the chart is as it was, the shift given back.
    f.SegmentViewAction->trigger();
    ASSERT_TRUE(testing::waitForLoad(f));
    EXPECT_FALSE(view->isOn());
    EXPECT_EQ(f.AutoShiftSpinEdit->value(), 3);
    EXPECT_EQ(f.chartTitleText(), titleBefore);
    EXPECT_EQ(legendNames(f.Chart1), legendBefore);
    EXPECT_TRUE(f.AutoSeries->visible());
    EXPECT_FALSE(corrected->visible());
    EXPECT_FALSE(f.SaveAlignedAction->isEnabled());
    EXPECT_TRUE(errors.messages().isEmpty()) << errors.messages().join('\n').toStdString();
}

// Compares the saved workbook with the readings put into the database, not with the chart's own
// copy, so a value changed on the way through the window would show.
TEST_F(SegmentViewTest, TheWorkbookHoldsStoredValuesCorrectionsAndTheirSums)
{
    TForm1 &f = form();
    f.SegmentViewAction->trigger();
    ASSERT_TRUE(testing::waitForLoad(f));
    const auto corrections = f.segmentAlignment()->corrections();
    ASSERT_GE(corrections.size(), 2u);
    QTemporaryDir dir;
    const QString path = dir.filePath("выровненный.xlsx");
    // The function kept by the form refers to locals of this test, so no save may be started
    // through it after the body ends.
    f.saveDialog = [&](const QString &filter) {
        EXPECT_EQ(filter, "Excel|*.xlsx");
        return path;
    };
    ASSERT_TRUE(f.SaveAlignedAction->isEnabled());
    f.SaveAlignedAction->trigger();
    ASSERT_TRUE(errors.messages().isEmpty()) << errors.messages().join('\n').toStdString();
    ASSERT_TRUE(QFile::exists(path));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"выровненный.xlsx"}) << "nothing left beside it";

    const QJsonObject book = testdb::readWorkbook(path, 0);
    EXPECT_EQ(book["sheets"].toVariant().toStringList(), (QStringList{"ВЕЛТ по участкам", "Поправки", "Пара"}));
    const QJsonObject cells = book["cells"].toObject();
    EXPECT_EQ(cells["A1"].toObject().value("value").toString(), "Дата");
    EXPECT_EQ(cells["D1"].toObject().value("value").toString(), "Исправленное значение, мм");
    // One sheet row per charted reading, under a heading in row 1: the data fill rows 2 to rows +
    // 1, and row rows + 2 must be empty.
    const int rows = f.AutoSeries->dataCount();
    // `stored` has no upper date limit while the chart ends with 2026, so it may hold more
    // readings than the sheet but not fewer.
    ASSERT_EQ(static_cast<int>(stored.size()) >= rows, true);
    std::map<double, int> counts; // by correction
    for (int r = 2; r <= rows + 1; ++r) {
        const auto cell = [&](char col) { return QJsonValue(cells[QStringLiteral("%1%2").arg(col).arg(r)].toObject().value("value")); };
        // The workbook's dates are read back with a "T" between date and time; the keys of
        // `stored` have a space there.
        const QString when = cell('A').toString().replace('T', ' ');
        SCOPED_TRACE(when.toStdString());
        // Must stop the test here: stored[when] below would quietly add a zero for an unknown
        // date.
        ASSERT_TRUE(stored.count(when)) << "a reading of the sensor";
        const double value = cell('B').toDouble(), correction = cell('C').toDouble(), sum = cell('D').toDouble();
        EXPECT_EQ(value, stored[when]) << "the value as stored";
        EXPECT_NEAR(sum, value + correction, 1e-9) << "stored + correction";
        // The sum must be rounded to nine decimals: 0.1 + 0.2 gives 0.30000000000000004 in binary,
        // and the cell must hold exactly 0.3.
        EXPECT_EQ(sum, std::round((value + correction) * 1e9) / 1e9) << "the sum of the decimals";
        bool known = false;
        for (const analysis::Correction &c : corrections)
            known |= correction == c.offsetMm;
        EXPECT_TRUE(known) << correction;
        ++counts[correction];
        // Stops at the first bad row, so that one systematic error does not fill the output with
        // over a thousand failures.
        if (::testing::Test::HasFailure())
            break;
    }
    EXPECT_GE(counts.size(), 2u) << "both corrections are applied";
    EXPECT_FALSE(cells[QStringLiteral("A%1").arg(rows + 2)].isObject()) << "one row a reading";

    // Sheets are counted from 0, so this is "Поправки". Its heading takes row 1, which puts
    // correction i in row i + 2.
    const QJsonObject sheet2 = testdb::readWorkbook(path, 1)["cells"].toObject();
    for (std::size_t i = 0; i < corrections.size(); ++i)
        EXPECT_EQ(sheet2[QStringLiteral("D%1").arg(i + 2)].toObject().value("value").toDouble(), corrections[i].offsetMm);
}

TEST_F(SegmentViewTest, ThePairReportCarriesThePairItsRangeShiftFindingsAndSegments)
{
    TForm1 &f = form();
    f.AutoShiftSpinEdit->setValue(-2);
    ASSERT_TRUE(testing::waitForLoad(f));
    QTemporaryDir dir;
    const QString path = dir.filePath("отчёт.pdf");
    f.reportFileDialog = [&] { return path; };
    f.PairReportAction->trigger();
    ASSERT_TRUE(errors.messages().isEmpty()) << errors.messages().join('\n').toStdString();
    const QString pdf = pdfText(path);
    // The shift of -2 set above must appear as steps and as millimetres, -2 × 0.1 = -0.20, written
    // with the typographic minus sign. Each missing phrase is reported, not just the first.
    for (const QString &expected :
         {QStringLiteral("Отчёт по паре"), QStringLiteral("Отвес О-8 (ручной) (код 1008), элемент «Секция 42»"),
          QStringLiteral("Отвес О-8 ВЕЛТ (код 2008), элемент «Секция 42»"),
          QStringLiteral("диапазон дат: 01.01.2025 – 31.12.2026"), QStringLiteral("Сдвиг ВЕЛТ: −2 × 0.1 мм = −0.20 мм"),
          QStringLiteral("Находки анализа разности"), QStringLiteral("ступень +0.5"), QStringLiteral("03.2026"),
          QStringLiteral("Участки и ступени"), QStringLiteral("отклонение от"), QStringLiteral("Составлен"),
          QStringLiteral("Страница 1 из"), f.windowTitle()})
        EXPECT_TRUE(pdf.contains(expected)) << expected.toStdString() << "\n" << pdf.toStdString();
    // A4 landscape in points: 297 mm × 72 / 25.4 = 841.89 and 210 mm × 72 / 25.4 = 595.276. The
    // size is accepted in full or rounded.
    QProcess info;
    info.start("pdfinfo", {path});
    ASSERT_TRUE(info.waitForFinished(60000));
    const QString infoText = QString::fromUtf8(info.readAllStandardOutput());
    EXPECT_TRUE(infoText.contains("841.89 x 595.276") || infoText.contains("842 x 595")) << infoText.toStdString();

    // With the view on the report names the corrections instead of the shift.
    f.SegmentViewAction->trigger();
    ASSERT_TRUE(testing::waitForLoad(f));
    // Writes to the same path as before, so the absence of the shift line below also shows that
    // the first report was replaced.
    f.PairReportAction->trigger();
    const QString aligned = pdfText(path);
    EXPECT_TRUE(aligned.contains("ВЕЛТ выровнен по участкам")) << aligned.toStdString();
    EXPECT_TRUE(aligned.contains("Поправки по участкам"));
    EXPECT_FALSE(aligned.contains("Сдвиг ВЕЛТ:"));

    // Through the print dialog, here set to print to a file: the same report.
    const QString printed = dir.filePath("печать.pdf");
    // The page layout is checked before anything is changed: the printer must reach the dialog
    // already set to A4 landscape. Returning true confirms the print.
    f.printDialog = [&](QPrinter &printer) {
        EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Landscape);
        EXPECT_EQ(printer.pageLayout().pageSize().id(), QPageSize::A4);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(printed);
        return true;
    };
    f.PrintPairReportAction->trigger();
    const QString viaPrinter = pdfText(printed);
    EXPECT_TRUE(viaPrinter.contains("Отвес О-8 ВЕЛТ (код 2008)")) << viaPrinter.toStdString();
    EXPECT_TRUE(viaPrinter.contains("Поправки по участкам"));
    EXPECT_TRUE(viaPrinter.contains("Страница 2 из 2"));
    EXPECT_TRUE(errors.messages().isEmpty()) << errors.messages().join('\n').toStdString();
}

} // namespace
} // namespace app

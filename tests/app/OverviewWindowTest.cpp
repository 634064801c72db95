#include "AppTestSupport.h"
#include "LoopWatch.h"
#include "TestDb.h"
#include "ThrottleProxy.h"

#include "OverviewLoader.h"
#include "OverviewModel.h"
#include "OverviewTable.h"
#include "OverviewWindow.h"

#include "Controls.h"

#include <QAction>
#include <QJsonArray>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QMenu>
#include <QPrinter>
#include <QProcess>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>

// Texts in failure messages as text.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace app {
namespace {

using testing::ErrorLog;
using testing::Viewer;

// Two years of a dam, up to 30.06.2025 18:00: manual readings every Monday
// at 10:00 from 03.07.2023, automatic ones every six hours from 01.07.2023,
// 0.3 mm above the manual line (the automatic values with five decimals).
//   Секция 1: a sound pair.
//   Секция 2: the automatic sensor steps +0.6 mm in X on 10.02.2025 13:00.
//   Секция 3: the automatic sensor silent since 25.05.2025.
//   Секция 4: the manual station no longer read since 01.03.2024.
//   Секция 8: the automatic sensor drifts +0.5 mm/year in X.
//   Секция 5: a manual sensor alone; Секция 7: an automatic one alone.
//   Секция 6: a manual sensor without a base between two automatic ones.
std::string overviewInstallation()
{
    std::string sql =
        "INSERT INTO elements (id, name) VALUES (1, 'Секция 1'), (2, 'Секция 2'), (3, 'Секция 3'), (4, 'Секция 4'),"
        " (5, 'Секция 5'), (6, 'Секция 6'), (7, 'Секция 7'), (8, 'Секция 8');\n"
        "INSERT INTO sensors (id, name, element, sensortype, x0, y0) VALUES"
        " (1, 'Отвес 1', 1, 31, 10, 10), (11, 'Отвес 1 ВЕЛТ', 1, 203, 10, 10),"
        " (2, 'Отвес 2', 2, 31, 20, 10), (12, 'Отвес 2 ВЕЛТ', 2, 203, 20, 10),"
        " (3, 'Отвес 3', 3, 31, 30, 10), (13, 'Отвес 3 ВЕЛТ', 3, 203, 30, 10),"
        " (4, 'Отвес 4', 4, 31, 40, 10), (14, 'Отвес 4 ВЕЛТ', 4, 203, 40, 10),"
        " (5, 'Отвес 5', 5, 31, 50, 10),"
        " (6, 'Отвес 6', 6, 31, NULL, NULL), (15, 'Отвес 6 ВЕЛТ-1', 6, 203, 60, 10),"
        " (16, 'Отвес 6 ВЕЛТ-2', 6, 203, 61, 10),"
        " (17, 'Отвес 7 ВЕЛТ', 7, 203, 70, 10),"
        " (8, 'Отвес 8', 8, 31, 80, 10), (18, 'Отвес 8 ВЕЛТ', 8, 203, 80, 10);\n";
    // The manual line of station k in week w: a yearly swing around 5 mm.
    const auto manual = [](int sensor, const char *until) {
        return "INSERT INTO bobanchordata (sensor, `date`, x, y) SELECT " + std::to_string(sensor) +
               ", '2023-07-03 10:00:00' + INTERVAL seq WEEK, ROUND(5 + 2 * SIN(seq / 8.3), 1),"
               " ROUND(-4 + COS(seq / 8.3), 1) FROM seq_0_to_103 WHERE '2023-07-03 10:00:00' + INTERVAL seq WEEK < '" +
               until + "';\n";
    };
    // The automatic sensor at hour h (from 03.07.2023 10:00, so that it
    // follows the manual line): offset + the extra in X.
    const auto automatic = [](int sensor, const std::string &extraX, const char *until) {
        return "INSERT INTO bobanchordata (sensor, `date`, x, y) SELECT " + std::to_string(sensor) +
               ", d, ROUND(5.30001 + 2 * SIN(h / 168 / 8.3) + " + extraX +
               " + (CRC32(h) MOD 7) / 1000, 5), ROUND(-3.69998 + COS(h / 168 / 8.3) + (CRC32(h + 1) MOD 7) / 1000, 5)"
               " FROM (SELECT CAST(seq AS SIGNED) * 6 - 58 AS h, '2023-07-01 00:00:00' + INTERVAL seq * 6 HOUR AS d"
               " FROM seq_0_to_2923) s WHERE d < '" +
               until + "';\n";
    };
    const char *end = "2025-07-01";
    sql += manual(1, end) + automatic(11, "0", end);
    sql += manual(2, end) + automatic(12, "IF(d >= '2025-02-10 13:00:00', 0.6, 0)", end);
    sql += manual(3, end) + automatic(13, "0", "2025-05-25");
    sql += manual(4, "2024-03-01") + automatic(14, "0", end);
    sql += manual(8, end) + automatic(18, "0.5 * h / 8766", end);
    sql += manual(5, end) + manual(6, end) + automatic(15, "0", end) + automatic(16, "0.1", end) + automatic(17, "0", end);
    return sql;
}

class OverviewWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db.exec(overviewInstallation());
        viewer = std::make_unique<Viewer>(db.viewerSettings());
        viewer->show();
        form().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form()));
    }
    TForm1 &form() { return viewer->form; }
    OverviewWindow *overview() { return form().findChild<OverviewWindow *>(); }
    // Waits for the overview's pass to end.
    bool waitForPass(int timeoutMs = 60000)
    {
        OverviewWindow *w = overview();
        if (!w)
            return false;
        if (w->isLoading()) {
            QSignalSpy done(w, &OverviewWindow::passFinished);
            done.wait(timeoutMs);
        }
        testing::settle();
        EXPECT_FALSE(w->isLoading()) << "the overview still reads after " << timeoutMs << " ms";
        return !w->isLoading();
    }
    // Element, coordinate, mark and reason of every line, in the table's order.
    QStringList lineTexts()
    {
        QStringList out;
        const QAbstractItemModel *m = overview()->table()->model();
        for (int r = 0; r < m->rowCount(); ++r) {
            const auto cell = [&](int c) { return m->index(r, c).data().toString(); };
            out << cell(model::ElementColumn) + " " + cell(model::CoordinateColumn) + ": " +
                       cell(model::MarkColumn) + " " + cell(model::ReasonColumn).section(' ', 0, 0);
        }
        return out;
    }

    testdb::Scratch db;
    ErrorLog errors;
    std::unique_ptr<Viewer> viewer;
};

TEST_F(OverviewWindowTest, OpensFromTheKeyAndTheMenuAndListsThePairsWithTheirMarks)
{
    ASSERT_TRUE(form().OverviewAction);
    EXPECT_EQ(form().OverviewAction->text(), QStringLiteral("Обзор плотины…"));
    EXPECT_EQ(form().OverviewAction->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+O")));
    EXPECT_TRUE(form().ChartMenu->actions().contains(form().OverviewAction));
    const long long mainStatements = viewer->dm.statementCount();

    QTest::keyClick(&form(), Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(overview());
    EXPECT_TRUE(overview()->isVisible());
    EXPECT_FALSE(overview()->isModal());
    EXPECT_TRUE(overview()->isWindow());
    ASSERT_TRUE(waitForPass());
    EXPECT_EQ(lineTexts(), (QStringList{
                               "Секция 2 X: красный ступень",
                               "Секция 2 Y: зелёный ",
                               "Секция 3 X: красный ВЕЛТ",
                               "Секция 3 Y: красный ВЕЛТ",
                               "Секция 8 X: жёлтый дрейф",
                               "Секция 8 Y: зелёный ",
                               "Секция 4 X: серый мало",
                               "Секция 4 Y: серый мало",
                               "Секция 1 X: зелёный ",
                               "Секция 1 Y: зелёный ",
                           }));
    // Sorted by a column, and by the mark again: the default order back.
    const QStringList byHealth = lineTexts();
    overview()->table()->sortByColumn(model::ElementColumn, Qt::AscendingOrder);
    EXPECT_TRUE(lineTexts().first().startsWith("Секция 1 ")) << lineTexts().join('\n').toStdString();
    overview()->table()->sortByColumn(model::MarkColumn, Qt::AscendingOrder);
    EXPECT_EQ(lineTexts(), byHealth);
    const QAbstractItemModel *m = overview()->table()->model();
    EXPECT_EQ(m->index(0, model::StepDateColumn).data().toString(), "10.02.2025");
    EXPECT_NEAR(m->index(0, model::StepSizeColumn).data(model::OverviewModel::SortRole).toDouble(), 0.6, 0.03);
    const auto reason = [&](int row) { return m->index(row, model::ReasonColumn).data().toString(); };
    EXPECT_TRUE(reason(2).startsWith("ВЕЛТ молчит 37 сут.")) << reason(2).toStdString();
    EXPECT_TRUE(reason(4).startsWith("дрейф +0.") && reason(4).endsWith(" мм/год с 03.07.2023")) << reason(4).toStdString();
    EXPECT_NEAR(m->index(4, model::DriftColumn).data(model::OverviewModel::SortRole).toDouble(), 0.5, 0.03);
    EXPECT_TRUE(reason(6).startsWith("мало данных: 0 из 5 пар за 12 мес.")) << reason(6).toStdString();
    EXPECT_EQ(m->index(8, model::DataColumn).data().toString(), "подтверждена");
    // The sound pair's automatic sensor: its noise and a scale of 1 within its uncertainty.
    const QString sensor = m->index(8, model::SensorColumn).data().toString();
    EXPECT_TRUE(sensor.contains(QRegularExpression("^0\\.00\\d мм; (1\\.00\\d|0\\.99\\d) ± 0\\.0\\d\\d$")))
        << sensor.toStdString();
    EXPECT_EQ(m->index(8, model::LastManualColumn).data().toString(), "23.06.2025");
    EXPECT_EQ(m->index(8, model::OffsetColumn).data().toString(), "0.30");
    EXPECT_EQ(m->index(2, model::LastAutomaticColumn).data().toString(), "24.05.2025");
    EXPECT_TRUE(overview()->statusText().contains("Оценка на 30.06.2025")) << overview()->statusText().toStdString();
    // One of each alone: the count with its word's form ("1 ручной", not "1 ручных").
    EXPECT_TRUE(overview()->statusText().contains("без пары: 1 ручной и 1 ВЕЛТ.")) << overview()->statusText().toStdString();

    // The lists: a manual sensor between two automatic ones, one of each alone.
    QStringList lists;
    for (int i = 0; i < overview()->lists()->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = overview()->lists()->topLevelItem(i);
        lists << item->text(0) + ": " + item->text(2) + " (" + item->text(3) + ") " + item->text(4);
    }
    EXPECT_EQ(lists, (QStringList{"к проверке: Отвес 6 (ручной) Отвес 6 ВЕЛТ-1, Отвес 6 ВЕЛТ-2",
                                  "без пары: Отвес 5 (ручной) ", "без пары: Отвес 7 ВЕЛТ (ВЕЛТ) "}));
    // The overview's statements are its own, on a connection of its own.
    EXPECT_EQ(viewer->dm.statementCount(), mainStatements);

    // Opened again from the menu: the same window, its lines there at once.
    overview()->hide();
    form().OverviewAction->trigger();
    EXPECT_EQ(form().findChildren<OverviewWindow *>().size(), 1);
    EXPECT_TRUE(overview()->isVisible());
    EXPECT_EQ(overview()->table()->model()->rowCount(), 10);
    ASSERT_TRUE(waitForPass());
    EXPECT_EQ(lineTexts().size(), 10);
    EXPECT_TRUE(errors.messages().isEmpty()) << errors.messages().join('\n').toStdString();
}

// When each line's readings were read: in the reason's tooltip. Opened
// again, an unchanged pair keeps what it read (its time stays); F5 reads
// every pair anew; a stored value changed since is seen on opening again.
TEST_F(OverviewWindowTest, F5ReadsAnewAndOpeningAgainKeepsOnlyWhatIsUnchanged)
{
    form().OverviewAction->trigger();
    ASSERT_TRUE(waitForPass());
    const auto readTimes = [&] {
        std::map<std::pair<int, int>, QDateTime> out;
        for (int k = 0; k < overview()->model()->rowCount(); ++k) {
            const auto *row = reinterpret_cast<const model::OverviewRow *>(
                overview()->model()->index(k, 0).data(model::OverviewModel::RowRole).value<quintptr>());
            out[{row->manual, row->automatic}] = row->readAt;
        }
        return out;
    };
    const auto first = readTimes();
    ASSERT_EQ(first.size(), 5u);
    const QString tip = overview()->model()->index(0, model::ReasonColumn).data(Qt::ToolTipRole).toString();
    EXPECT_TRUE(tip.endsWith(QStringLiteral("прочитано ") + first.begin()->second.toString(QStringLiteral("HH:mm"))))
        << tip.toStdString();

    QTest::qWait(20);
    overview()->hide();
    form().OverviewAction->trigger();
    ASSERT_TRUE(waitForPass());
    EXPECT_EQ(readTimes(), first);

    // One manual reading of the first pair corrected: that pair alone is read again.
    const std::pair<int, int> changed = first.begin()->first;
    db.exec("UPDATE bobanchordata SET x = x + 1 WHERE sensor = " + std::to_string(changed.first) +
            " ORDER BY `date` LIMIT 1");
    overview()->hide();
    form().OverviewAction->trigger();
    ASSERT_TRUE(waitForPass());
    const auto reopened = readTimes();
    for (const auto &[key, at] : reopened)
        EXPECT_EQ(at > first.at(key), key == changed) << key.first;

    QTest::qWait(20);
    QTest::keyClick(overview()->table(), Qt::Key_F5);
    ASSERT_TRUE(waitForPass());
    for (const auto &[key, at] : readTimes())
        EXPECT_GT(at, reopened.at(key)) << key.first;
    EXPECT_TRUE(errors.messages().isEmpty()) << errors.messages().join('\n').toStdString();
}

TEST_F(OverviewWindowTest, CopiesTheTableAndTheListsAsTabSeparatedText)
{
    testing::RussianLocale russian; // a decimal comma, which the copy never shows
    form().OverviewAction->trigger();
    ASSERT_TRUE(waitForPass());
    overview()->copyAll();
    const QStringList lines = QGuiApplication::clipboard()->text().split('\n');
    ASSERT_EQ(lines.size(), 1 + 10 + 1 + 1 + 3 + 1); // the table, an empty line, the lists, the last line's end
    EXPECT_EQ(lines[0], "Состояние\tПричина\tЭлемент\tРучной\tВЕЛТ\tКоорд.\tПосл. ручной\tПосл. ВЕЛТ\tПар\tПар за 12 "
                        "мес.\tВЕЛТ − Ручной, мм\tМедиана участка, мм\tОтклонение от линии, мм\tσ̂, мм\tПосл. ступень\tСтупень, мм\tДрейф, мм/год\tДанные\tШум ВЕЛТ; масштаб");
    const QStringList first = lines[1].split('\t');
    ASSERT_EQ(first.size(), 19);
    EXPECT_EQ(first[0], "красный");
    EXPECT_TRUE(first[1].startsWith("ступень +0.6")) << first[1].toStdString();
    EXPECT_EQ(first.mid(2, 6), (QStringList{"Секция 2", "Отвес 2", "Отвес 2 ВЕЛТ", "X", "23.06.2025", "30.06.2025"}));
    EXPECT_EQ(first[14], "10.02.2025");
    EXPECT_NEAR(first[15].toDouble(), 0.6, 0.03);
    EXPECT_NEAR(lines[5].split('\t')[16].toDouble(), 0.5, 0.03) << lines[5].toStdString(); // Секция 8 X: the drift
    // Секция 8 X drifts 0.5 mm/year over two years: the offset today is its
    // line at 30.06.2025, about half a millimetre above the segment's median.
    const QStringList drifting = lines[5].split('\t');
    EXPECT_NEAR(drifting[10].toDouble() - drifting[11].toDouble(), 0.5, 0.15) << lines[5].toStdString();
    EXPECT_EQ(lines[11], "");
    EXPECT_EQ(lines[12], "Список\tЭлемент\tДатчик\tВид\tКандидаты");
    EXPECT_EQ(lines[13], "к проверке\tСекция 6\tОтвес 6\tручной\tОтвес 6 ВЕЛТ-1, Отвес 6 ВЕЛТ-2");
    for (const QString &line : lines)
        EXPECT_FALSE(line.contains(QRegularExpression("\\d,\\d"))) << line.toStdString();

    // Ctrl+A, Ctrl+C in the table: the rows, without the lists.
    QTableView *table = overview()->table();
    table->setFocus();
    QTest::keyClick(table, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text().split('\n').size(), 1 + 10 + 1)
        << QGuiApplication::clipboard()->text().toStdString();
    // One row selected: the header and that row.
    table->selectionModel()->select(table->model()->index(8, 0),
                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
    const QStringList one = QGuiApplication::clipboard()->text().split('\n');
    ASSERT_EQ(one.size(), 3);
    EXPECT_TRUE(one[1].startsWith("зелёный\t\tСекция 1\tОтвес 1\tОтвес 1 ВЕЛТ\tX\t")) << one[1].toStdString();

    // The workbook: one row a pair and coordinate, dates as dates, numbers as numbers.
    QTemporaryDir dir;
    const QString file = dir.filePath("overview.xlsx");
    overview()->saveDialog = [&](const QString &filter) {
        EXPECT_EQ(filter, "Excel|*.xlsx");
        return file;
    };
    overview()->saveWorkbook();
    const QJsonObject book = testdb::readWorkbook(file);
    EXPECT_EQ(book["sheets"].toArray(), (QJsonArray{"Обзор плотины на 30.06.2025", "К проверке и без пары"}));
    const QJsonObject cells = book["cells"].toObject();
    EXPECT_EQ(cells["C2"].toObject()["value"].toString(), "Секция 2");
    EXPECT_EQ(cells["O2"].toObject()["value"].toString(), "2025-02-10T00:00:00");
    EXPECT_NEAR(cells["P2"].toObject()["value"].toDouble(), 0.6, 0.05);
    // The step with the decimals its uncertainty supports, as the reason writes it.
    const int decimals = first[1].section(' ', 1, 1).section('.', 1, 1).size();
    EXPECT_EQ(cells["P2"].toObject()["format"].toString(), "0." + QString(decimals, '0'));
    EXPECT_EQ(first[15].section('.', 1, 1).size(), decimals);
    EXPECT_TRUE(cells.contains("A11") && !cells.contains("A12"));

    // The printout: to a file through the replaceable dialog.
    const QString pdf = dir.filePath("overview.pdf");
    overview()->printDialog = [&](QPrinter &printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return true;
    };
    overview()->print();
    QProcess text;
    text.start("pdftotext", {pdf, "-"});
    ASSERT_TRUE(text.waitForFinished(30000));
    const QString printed = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(printed.contains("Обзор плотины на 30.06.2025")) << printed.toStdString();
    EXPECT_TRUE(printed.contains("Отвес 6 ВЕЛТ-1, Отвес 6 ВЕЛТ-2"));
    EXPECT_TRUE(errors.messages().isEmpty()) << errors.messages().join('\n').toStdString();
}

TEST_F(OverviewWindowTest, EnterSelectsThePairInTheMainWindowWithOneReload)
{
    form().OverviewAction->trigger();
    ASSERT_TRUE(waitForPass());
    ASSERT_FALSE(form().DifferenceAction->isChecked());
    QTableView *table = overview()->table();
    table->setFocus();
    table->setCurrentIndex(table->model()->index(1, 0)); // Секция 2, Y
    ASSERT_EQ(table->model()->index(1, model::ElementColumn).data().toString(), "Секция 2");
    const long long before = viewer->dm.statementCount();
    QTest::keyClick(table, Qt::Key_Return);
    testing::waitForLoad(form());
    EXPECT_EQ(viewer->dm.statementCount() - before, 2) << "one reload: the manual and the automatic statement";
    EXPECT_EQ(selectedId(form().ManualSensComboBox), 2);
    EXPECT_EQ(selectedId(form().AutoSensComboBox), 12);
    EXPECT_EQ(form().xyItemIndex(), 1);
    EXPECT_EQ(form().chartTitleText(), QStringLiteral("Секция 2: Отвес 2 - Секция 2: Отвес 2 ВЕЛТ / координата Y"));
    EXPECT_EQ(form().ManualSeries->dataCount(), 104);
    EXPECT_TRUE(form().DifferenceAction->isChecked());

    // A double click on another line: Секция 1, X.
    const QModelIndex other = table->model()->index(8, model::ElementColumn);
    const QPoint at = table->visualRect(other).center();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    testing::waitForLoad(form());
    EXPECT_EQ(selectedId(form().ManualSensComboBox), 1);
    EXPECT_EQ(selectedId(form().AutoSensComboBox), 11);
    EXPECT_EQ(form().xyItemIndex(), 0);
    EXPECT_TRUE(form().DifferenceAction->isChecked());
    EXPECT_TRUE(errors.messages().isEmpty()) << errors.messages().join('\n').toStdString();
}

TEST_F(OverviewWindowTest, CancelF5AndAnotherPartnerForTheRun)
{
    form().OverviewAction->trigger();
    ASSERT_TRUE(overview()->isLoading());
    EXPECT_TRUE(overview()->progressBar()->isVisible());
    EXPECT_TRUE(overview()->cancelButton()->isVisible());
    overview()->cancelButton()->click();
    EXPECT_FALSE(overview()->isLoading());
    EXPECT_FALSE(overview()->progressBar()->isVisible());
    const int shown = overview()->model()->rowCount();
    EXPECT_LT(shown, 10);
    QTest::qWait(300); // nothing more of the pass given up arrives
    EXPECT_EQ(overview()->model()->rowCount(), shown);

    QTest::keyClick(overview()->table(), Qt::Key_F5);
    EXPECT_TRUE(overview()->isLoading());
    ASSERT_TRUE(waitForPass());
    EXPECT_EQ(overview()->model()->rowCount(), 10);

    // Отвес 6 given its first candidate: a pair of its own, the other one alone.
    overview()->choosePartner(6, 15);
    ASSERT_TRUE(waitForPass());
    EXPECT_EQ(overview()->model()->rowCount(), 12);
    EXPECT_TRUE(overview()->matching().unsure.empty());
    ASSERT_EQ(overview()->matching().lonelyAutomatic.size(), 2u);
    EXPECT_EQ(overview()->matching().lonelyAutomatic[0].id, 16);
    QStringList lists;
    for (int i = 0; i < overview()->lists()->topLevelItemCount(); ++i)
        lists << overview()->lists()->topLevelItem(i)->text(2);
    EXPECT_EQ(lists, (QStringList{"Отвес 5", "Отвес 6 ВЕЛТ-2", "Отвес 7 ВЕЛТ"}));
    // Back to the catalogue's matching.
    overview()->choosePartner(6, 0);
    ASSERT_TRUE(waitForPass());
    EXPECT_EQ(overview()->model()->rowCount(), 10);
    EXPECT_EQ(overview()->matching().unsure.size(), 1u);
    EXPECT_TRUE(errors.messages().isEmpty()) << errors.messages().join('\n').toStdString();
}

// Esc gives the pass up as `Отмена` does; the lists under the table are
// painted as soon as they are filled, not after the rows of the pass.
TEST_F(OverviewWindowTest, EscGivesThePassUpAndTheListsPaintAtOnce)
{
    form().OverviewAction->trigger();
    // The window's keys reach it once it is the active window.
    overview()->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([this] { return QApplication::activeWindow() == overview(); }));
    ASSERT_TRUE(overview()->isLoading());
    QTest::keyClick(overview()->table(), Qt::Key_Escape);
    EXPECT_FALSE(overview()->isLoading());
    EXPECT_FALSE(overview()->progressBar()->isVisible());
    EXPECT_FALSE(overview()->cancelButton()->isVisible());

    struct PaintCount : QObject {
        int paints = 0;
        bool eventFilter(QObject *, QEvent *e) override
        {
            paints += e->type() == QEvent::Paint;
            return false;
        }
    } count;
    overview()->lists()->viewport()->installEventFilter(&count);
    int paintedWhenFilled = -1;
    QObject::connect(overview(), &OverviewWindow::listsFilled, overview(), [&] { paintedWhenFilled = count.paints; });
    QSignalSpy filled(overview(), &OverviewWindow::listsFilled);
    overview()->refresh();
    ASSERT_TRUE(filled.wait(60000));
    EXPECT_GT(paintedWhenFilled, 0); // painted before the event loop went on to the rows
    EXPECT_EQ(overview()->lists()->topLevelItemCount(), 3);
    ASSERT_TRUE(waitForPass());
    overview()->lists()->viewport()->removeEventFilter(&count);
    QTest::keyClick(overview()->table(), Qt::Key_Escape); // nothing under way: nothing happens
    EXPECT_EQ(overview()->model()->rowCount(), 10);
    EXPECT_TRUE(errors.messages().isEmpty()) << errors.messages().join('\n').toStdString();
}

// The table's context menu names its keys in Russian.
TEST_F(OverviewWindowTest, TheContextMenuNamesItsKeysInRussian)
{
    form().OverviewAction->trigger();
    ASSERT_TRUE(waitForPass());
    QTableView *table = overview()->table();
    const QPoint at = table->visualRect(table->model()->index(0, model::ElementColumn)).center();
    QStringList shown;
    QTimer::singleShot(0, [&shown] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            for (const QAction *a : menu->actions()) {
                // As a menu shows it: the text after a tab, else the key's own name.
                const QString text = a->text();
                shown << (text.contains(u'\t') ? text.section(u'\t', 1)
                                                : a->shortcut().toString(QKeySequence::NativeText));
            }
            menu->close();
        }
    });
    emit table->customContextMenuRequested(at);
    EXPECT_TRUE(shown.contains(QStringLiteral("Ввод"))) << shown.join(", ").toStdString();
    for (const QString &key : shown)
        EXPECT_FALSE(key.contains(QStringLiteral("Return")) || key.contains(QStringLiteral("Enter"))) << key.toStdString();
}

// Sensors are matched within an element by its id: elements of one name
// or of none stay apart, and each of their pairs is read.
class OverviewElementsTest : public OverviewWindowTest {
protected:
    void SetUp() override
    {
        db.exec("INSERT INTO elements (id, name) VALUES (21, 'Секция'), (22, 'Секция'), (23, ''), (24, NULL);\n"
                "INSERT INTO sensors (id, name, element, sensortype, x0, y0) VALUES"
                " (31, 'Отвес', 21, 31, 5, 5), (41, 'Отвес ВЕЛТ', 21, 203, 5, 5),"
                " (32, 'Отвес', 22, 31, 5, 5), (42, 'Отвес ВЕЛТ', 22, 203, 5, 5),"
                " (33, '', 23, 31, NULL, NULL), (43, '', 23, 203, NULL, NULL),"
                " (34, NULL, 24, 31, NULL, NULL), (44, NULL, 24, 203, NULL, NULL);\n");
        OverviewWindowTest::SetUp();
    }
};

TEST_F(OverviewElementsTest, MatchesWithinAnElementByItsId)
{
    form().OverviewAction->trigger();
    ASSERT_TRUE(waitForPass());
    std::vector<std::pair<int, int>> matches;
    for (const analysis::SensorMatching::Match &m : overview()->matching().matches)
        matches.emplace_back(m.manual.id, m.automatic.id);
    for (const std::pair<int, int> &m : {std::pair{31, 41}, std::pair{32, 42}, std::pair{33, 43}, std::pair{34, 44}})
        EXPECT_NE(std::find(matches.begin(), matches.end(), m), matches.end()) << m.first << " " << m.second;
    EXPECT_EQ(overview()->matching().unsure.size(), 1u); // Отвес 6 of the fixture, as before
    EXPECT_EQ(overview()->model()->rowCount(), 2 * 9);
    EXPECT_TRUE(errors.messages().isEmpty()) << errors.messages().join('\n').toStdString();
}

// A click on `Элемент` sorts the names as people read numbers.
class OverviewNumberedElementsTest : public OverviewWindowTest {
protected:
    void SetUp() override
    {
        db.exec("INSERT INTO elements (id, name) VALUES (30, 'Секция 10'), (31, 'Секция 9');\n"
                "INSERT INTO sensors (id, name, element, sensortype, x0, y0) VALUES"
                " (50, 'Отвес 10', 30, 31, 5, 5), (60, 'Отвес 10 ВЕЛТ', 30, 203, 5, 5),"
                " (51, 'Отвес 9', 31, 31, 5, 5), (61, 'Отвес 9 ВЕЛТ', 31, 203, 5, 5);\n");
        OverviewWindowTest::SetUp();
    }
};

TEST_F(OverviewNumberedElementsTest, AColumnSortsNamesAsPeopleReadNumbers)
{
    form().OverviewAction->trigger();
    ASSERT_TRUE(waitForPass());
    QStringList defaultOrder;
    for (bool sorted : {false, true}) {
        if (sorted)
            overview()->table()->sortByColumn(model::ElementColumn, Qt::AscendingOrder);
        QStringList elements;
        const QAbstractItemModel *m = overview()->table()->model();
        for (int r = 0; r < m->rowCount(); ++r) {
            const QString e = m->index(r, model::ElementColumn).data().toString();
            if (!elements.contains(e))
                elements << e;
        }
        if (sorted)
            EXPECT_EQ(elements.join(", ").toStdString(),
                      "Секция 1, Секция 2, Секция 3, Секция 4, Секция 8, Секция 9, Секция 10");
        else // two pairs without readings, of one mark: by element, 9 before 10
            EXPECT_LT(elements.indexOf(QStringLiteral("Секция 9")), elements.indexOf(QStringLiteral("Секция 10")));
    }
}

// The overview's statement fails (the table is gone): the error reaches the
// error box, the window stays usable and F5 tries again.
TEST_F(OverviewWindowTest, AnErrorReachesTheErrorBoxAndTheWindowGoesOn)
{
    db.exec("RENAME TABLE bobanchordata TO bobanchordata_away");
    form().OverviewAction->trigger();
    QSignalSpy stopped(overview(), &OverviewWindow::passFinished);
    for (int k = 0; k < 100 && overview()->isLoading(); ++k)
        QTest::qWait(50);
    EXPECT_FALSE(overview()->isLoading());
    EXPECT_FALSE(overview()->progressBar()->isVisible());
    ASSERT_EQ(errors.messages().size(), 1);
    EXPECT_TRUE(errors.messages()[0].contains("bobanchordata")) << errors.messages()[0].toStdString();
    EXPECT_EQ(stopped.count(), 0);
    errors.clear();

    db.exec("RENAME TABLE bobanchordata_away TO bobanchordata");
    QTest::keyClick(overview()->table(), Qt::Key_F5);
    ASSERT_TRUE(waitForPass());
    EXPECT_EQ(overview()->model()->rowCount(), 10);
    EXPECT_TRUE(errors.messages().isEmpty()) << errors.messages().join('\n').toStdString();
}

// The loader's connection waits on a server that does not answer: giving
// the pass up, or the window closing (the loader destroyed), ends that wait
// at once instead of after the server's 60 s of silence.
TEST(OverviewLoaderTest, AStatementHeldUpByTheServerNeverHoldsTheCloseOrTheCancel)
{
    testdb::Scratch db;
    db.exec(overviewInstallation());
    testdb::ThrottleProxy proxy(testdb::env().host, testdb::env().port);
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "cancelled");
        auto loader = std::make_unique<model::OverviewLoader>(proxy.through(db.viewerSettings()), 60);
        proxy.hold();
        loader->start({model::OverviewMatchJob{1, 11, QStringLiteral("Секция 1"), QString(), QString()}}, {1}, {11},
                      testing::days(2025, 7, 1));
        QTest::qWait(300); // the login waits for the server's greeting
        testdb::HeldClock clock;
        clock.start();
        if (destroy) {
            loader.reset();
        } else {
            loader->cancel();
            loader.reset(); // waits for the worker's statement to end
        }
        EXPECT_LT(clock.elapsedMs(), 1000);
        proxy.free();
    }
}

} // namespace
} // namespace app

namespace app {
namespace {

TEST_F(OverviewWindowTest, TheDamReportPrintsEveryLineWithItsMarkAndReasonAndAPageForEachRedOrAmberOne)
{
    form().OverviewAction->trigger();
    ASSERT_TRUE(waitForPass());
    QTemporaryDir dir;
    const QString path = dir.filePath("плотина.pdf");
    overview()->saveDialog = [&](const QString &filter) {
        EXPECT_EQ(filter, "PDF|*.pdf");
        return path;
    };
    const QList<QAction *> actions = overview()->actions();
    const auto report = std::find_if(actions.begin(), actions.end(),
                                     [](QAction *a) { return a->text() == QStringLiteral("Отчёт по плотине…"); });
    ASSERT_NE(report, actions.end());
    (*report)->trigger();
    ASSERT_TRUE(errors.messages().isEmpty()) << errors.messages().join('\n').toStdString();

    QProcess text;
    text.start("pdftotext", {"-raw", path, "-"});
    ASSERT_TRUE(text.waitForFinished(60000));
    const QString pdf = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(pdf.contains("Отчёт по плотине: Обзор плотины на 30.06.2025")) << pdf.toStdString();
    EXPECT_TRUE(pdf.contains("Ключ к отметкам"));
    EXPECT_TRUE(pdf.contains("красный: ВЕЛТ молчит дольше 7 сут.")) << pdf.toStdString();
    // Every line with its mark and its reason.
    const QAbstractItemModel *m = overview()->table()->model();
    int pages = 0;
    for (int r = 0; r < m->rowCount(); ++r) {
        const QString mark = m->index(r, model::MarkColumn).data().toString();
        const QString reason = m->index(r, model::ReasonColumn).data().toString();
        const QString element = m->index(r, model::ElementColumn).data().toString();
        SCOPED_TRACE((element + " " + mark).toStdString());
        EXPECT_TRUE(pdf.contains(element + " ")) << element.toStdString();
        if (!reason.isEmpty()) {
            EXPECT_TRUE(pdf.contains(reason.section(' ', 0, 1))) << reason.toStdString();
        }
        if (mark == "красный" || mark == "жёлтый") {
            ++pages;
            EXPECT_TRUE(pdf.contains(mark + " — " + element + ":")) << "its own page";
        }
    }
    EXPECT_GE(pages, 3) << "the installation has red and amber lines";
    // Each such page says what its chart applies to the automatic series: the
    // segments' corrections (as the view "ВЕЛТ по участкам" makes them, with
    // their table) or, without segments, the series as stored.
    int aligned = 0;
    for (const QString &page : pdf.split(u'\f')) {
        if (!page.contains(QStringLiteral(", координата ")) || page.contains(QStringLiteral("Ключ к отметкам")))
            continue;
        SCOPED_TRACE(page.left(80).toStdString());
        const bool corrected = page.contains(QStringLiteral("ВЕЛТ выровнен по участкам (как в виде «ВЕЛТ по участкам», шаг 0.1 мм): поправки по участкам: "));
        EXPECT_TRUE(corrected || page.contains(QStringLiteral("Сдвиг ВЕЛТ: 0 мм (ряд ВЕЛТ как записан)"))) << page.toStdString();
        if (corrected) {
            ++aligned;
            EXPECT_TRUE(page.contains(QStringLiteral("поправка, мм"))) << "the corrections' table";
        }
        // The step of +0.6 mm on "Секция 2" X over the offset of +0.3 mm: both segments lined up.
        if (page.contains(QStringLiteral("— Секция 2: ")) && page.contains(QStringLiteral("координата X"))) {
            EXPECT_TRUE(page.contains(QStringLiteral("поправки по участкам: 2 (−0.90 мм … −0.30 мм)"))) << page.toStdString();
        }
    }
    EXPECT_GE(aligned, 3);
    EXPECT_TRUE(pdf.contains(QStringLiteral("из %1").arg(pages + 1)) || pdf.contains(QStringLiteral("из %1").arg(pages + 2)))
        << "the table's page(s), then one a red or amber line";

    // No text under 8 pt: the words' boxes (their height is about 1.1 x the size).
    QProcess boxes;
    boxes.start("pdftotext", {"-bbox", path, "-"});
    ASSERT_TRUE(boxes.waitForFinished(60000));
    const QString html = QString::fromUtf8(boxes.readAllStandardOutput());
    static const QRegularExpression word(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">)re");
    double smallest = 1e9;
    int words = 0;
    for (auto it = word.globalMatch(html); it.hasNext(); ++words) {
        const auto w = it.next();
        smallest = std::min(smallest, w.captured(4).toDouble() - w.captured(2).toDouble());
    }
    EXPECT_GT(words, 100);
    EXPECT_GE(smallest, 8.0) << "points";

    // Each red or amber line's page carries its picture: the pair's chart
    // (330 px high) above the sparkline and the strips (150 px), the tallest
    // image of each page after the table's.
    QProcess images;
    images.start("pdfimages", {"-list", path});
    ASSERT_TRUE(images.waitForFinished(60000));
    std::map<int, int> perPage; // page: the tallest image's height, px
    const QStringList listed = QString::fromUtf8(images.readAllStandardOutput()).split('\n');
    for (qsizetype i = 2; i < listed.size(); ++i) {
        const QStringList f = listed[i].simplified().split(' ');
        if (f.size() > 4 && f[2] == "image")
            perPage[f[0].toInt()] = std::max(perPage[f[0].toInt()], f[4].toInt());
    }
    QProcess info;
    info.start("pdfinfo", {path});
    ASSERT_TRUE(info.waitForFinished(60000));
    static const QRegularExpression pagesLine(R"(Pages:\s+(\d+))");
    const int total = pagesLine.match(QString::fromUtf8(info.readAllStandardOutput())).captured(1).toInt();
    ASSERT_GE(total, pages + 1);
    for (int page = total - pages + 1; page <= total; ++page)
        EXPECT_GT(perPage[page], 150 + 300) << "page " << page << " of " << total << ": the chart with the strips";
}

} // namespace
} // namespace app

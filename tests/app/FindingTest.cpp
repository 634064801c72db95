// A finding of the dam overview opened where it happened, on the demo's dam
// (scripts/gen-demo-data loaded into a scratch database): Enter on each of
// its marks sets the pair, the shift 0, the dates around the finding and the
// overview's remark in the difference panel; `Весь ряд` gives the dates back.

#include "AppTestSupport.h"
#include "TestDb.h"

#include "ChartTools.h"
#include "AnalysisModel.h"
#include "SeriesReload.h"
#include "DifferencePanel.h"
#include "DifferenceText.h"
#include "OverviewModel.h"
#include "OverviewWindow.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QMenu>
#include <QProcess>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <algorithm>
#include <memory>

inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace app {
namespace {

using testing::ErrorLog;
using testing::Viewer;

// The demo's files loaded into `db` as scripts/load-demo-data does.
void loadDemo(const testdb::Scratch &db)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess gen;
    gen.start(QStringLiteral("/usr/bin/python3"),
              {QStringLiteral(PROJECT_SOURCE_DIR "/scripts/gen-demo-data"), dir.path()});
    ASSERT_TRUE(gen.waitForFinished(120000));
    ASSERT_EQ(gen.exitCode(), 0) << gen.readAllStandardError().toStdString();
    const testdb::Env &env = testdb::env();
    QString sql = QStringLiteral("SET NAMES utf8mb4;\n");
    for (const auto &[table, columns] :
         {std::pair{"elements", "(id, name)"}, std::pair{"sensors", "(id, name, element, sensortype, x0, y0)"},
          std::pair{"bobanchordata", "(sensor, `date`, x, y, mx, my)"}})
        sql += QStringLiteral("LOAD DATA LOCAL INFILE '%1/%2.tsv' INTO TABLE %2 CHARACTER SET utf8mb4 FIELDS "
                              "TERMINATED BY '\\t' LINES TERMINATED BY '\\n' %3;\n")
                   .arg(dir.path(), QString::fromLatin1(table), QString::fromLatin1(columns));
    QProcess client;
    client.start(QStringLiteral("mariadb"),
                 {QStringLiteral("--no-defaults"), QStringLiteral("--local-infile=1"),
                  QStringLiteral("--socket=") + QString::fromStdString(env.socket),
                  QStringLiteral("--user=") + QString::fromStdString(env.adminUser),
                  QStringLiteral("--password=") + QString::fromStdString(env.adminPassword),
                  QString::fromStdString(db.name())});
    ASSERT_TRUE(client.waitForStarted());
    client.write(sql.toUtf8());
    client.closeWriteChannel();
    ASSERT_TRUE(client.waitForFinished(240000));
    ASSERT_EQ(client.exitCode(), 0) << client.readAllStandardError().toStdString();
}

class FindingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { db = new testdb::Scratch; loadDemo(*db); }
    static void TearDownTestSuite()
    {
        delete db;
        db = nullptr;
    }
    void SetUp() override
    {
        viewer = std::make_unique<Viewer>(db->viewerSettings());
        viewer->form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer->form));
        ASSERT_TRUE(waitForLoad());
        form().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form()));
        form().OverviewAction->trigger();
        OverviewWindow *w = overview();
        ASSERT_TRUE(w);
        if (w->isLoading()) {
            QSignalSpy done(w, &OverviewWindow::passFinished);
            done.wait(180000);
        }
        ASSERT_FALSE(w->isLoading());
        testing::settle();
    }
    TForm1 &form() { return viewer->form; }
    // The reload and its analysis ended (two minutes at most).
    bool waitForLoad() { return testing::waitForLoad(form(), 120000); }
    OverviewWindow *overview() { return form().findChild<OverviewWindow *>(); }
    // The first line of `element` and coordinate whose reason starts with `reason`.
    int lineOf(const QString &element, const QString &coordinate, const QString &reason)
    {
        const QAbstractItemModel *m = overview()->table()->model();
        for (int r = 0; r < m->rowCount(); ++r) {
            if (m->index(r, model::ElementColumn).data().toString() == element &&
                m->index(r, model::CoordinateColumn).data().toString() == coordinate &&
                m->index(r, model::ReasonColumn).data().toString().startsWith(reason))
                return r;
        }
        return -1;
    }
    // Enter on that line; waits for the main window's reload and analysis.
    void enterOn(int row)
    {
        QTableView *table = overview()->table();
        overview()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(overview()));
        table->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == overview() && table->hasFocus(); }));
        table->setCurrentIndex(table->model()->index(row, model::ElementColumn));
        QTest::keyClick(table, Qt::Key_Return);
        ASSERT_TRUE(waitForLoad());
    }
    QString range() const
    {
        return viewer->form.DateEditFrom->date().toString(QStringLiteral("dd.MM.yyyy")) + " – " +
               viewer->form.DateEditTo->date().toString(QStringLiteral("dd.MM.yyyy"));
    }
    // The difference panel's strip: the notes label, where the remark is.
    QString panelNotes()
    {
        for (const chart::PanelLabel &l : form().differencePanel()->labels()) {
            if (l.text.startsWith(QStringLiteral("из обзора: ")))
                return l.text;
        }
        return {};
    }

    static testdb::Scratch *db;
    ErrorLog errors;
    std::unique_ptr<Viewer> viewer;
};

testdb::Scratch *FindingTest::db = nullptr;

TEST_F(FindingTest, EnterOnEachMarkOpensTheFindingWithItsContextAndRemark)
{
    struct Case {
        QString element, coordinate, reason; // the line
        QString range;                       // the dates set
        QString remark;                      // how the panel's remark starts
    };
    // The demo's dam is judged as of 30.11.2026 23:00.
    const Case cases[] = {
        // The step of 12.03.2026: a year before it, and to the dam's newest
        // reading after it (fewer than ten pairs follow), so that the panel
        // finds it again; in X +0.57 mm, in Y +0.44 mm (noise 0.10 mm).
        {"Секция 42", "X", "ступень", "12.03.2025 – 30.11.2026", "из обзора: ступень +0.5"},
        {"Секция 42", "Y", "ступень", "12.03.2025 – 30.11.2026", "из обзора: ступень +0.4"},
        // The drift over its segment, to the dam's newest reading.
        {"Секция 48", "X", "дрейф", "", "из обзора: дрейф +0.2"},
        // The silence since 28.10.2026 with six weeks before it.
        {"Секция 54", "X", "ВЕЛТ молчит", "15.09.2026 – 30.11.2026", "из обзора: ВЕЛТ молчит 34 сут. с 28.10.2026"},
        // Not read by hand since the end of 2023: from three months before
        // the last manual reading to the automatic one's last.
        {"Галерея 5", "X", "мало данных", "", "из обзора: мало данных"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.element.toStdString() + " " + c.reason.toStdString());
        const int row = lineOf(c.element, c.coordinate, c.reason);
        ASSERT_GE(row, 0);
        // The shift someone left, and a zoom: both go.
        form().AutoShiftSpinEdit->setValue(-3);
        ASSERT_TRUE(waitForLoad());
        form().Chart1->xAxis->scaleRange(0.5);
        enterOn(row);
        EXPECT_EQ(form().AutoShiftSpinEdit->value(), 0);
        EXPECT_EQ(form().xyItemIndex(), c.coordinate == QStringLiteral("Y") ? 1 : 0);
        EXPECT_EQ(form().AutoSensComboBox->currentText().contains(c.element), true);
        EXPECT_TRUE(form().DifferenceAction->isChecked());
        if (!c.range.isEmpty()) {
            EXPECT_EQ(range(), c.range);
        }
        EXPECT_TRUE(panelNotes().startsWith(c.remark)) << panelNotes().toStdString();
        EXPECT_TRUE(panelNotes().startsWith(form().differencePanel()->remark()));
        // The panel's analysis holds ten pairs on each side of a step (or all
        // there are after it) and finds the step the remark names: the
        // remark and the panel agree.
        if (c.reason == QStringLiteral("ступень")) {
            const analysis::Analysis &a = form().analysisModel()->result();
            const double when = testing::days(2026, 3, 12);
            EXPECT_GE(std::count_if(a.pairs.begin(), a.pairs.end(), [&](const auto &p) { return p.date < when; }), 10);
            EXPECT_GE(std::count_if(a.pairs.begin(), a.pairs.end(), [&](const auto &p) { return p.date > when; }), 6);
            ASSERT_EQ(a.steps.size(), 1u) << "pairs " << a.pairs.size() << ", noise " << a.sigma;
            EXPECT_NEAR(a.steps[0].when, when, 31);
            const double overviewSize =
                overview()->table()->model()->index(row, model::StepSizeColumn).data().toString().toDouble();
            EXPECT_NEAR(a.steps[0].size, overviewSize, 0.1);
            EXPECT_FALSE(chart::foundNothing(a));
        }
        // The chart shows the dates read: the finding is in view.
        const QCPRange shown = form().Chart1->xAxis->range();
        const double from = testing::days(form().DateEditFrom->date().year(), form().DateEditFrom->date().month(),
                                          form().DateEditFrom->date().day());
        const double to = testing::days(form().DateEditTo->date().year(), form().DateEditTo->date().month(),
                                        form().DateEditTo->date().day()) + 1;
        // (with the chart's margin of a few percent either side)
        EXPECT_GE(shown.lower, from - 0.1 * (to - from));
        EXPECT_LE(shown.upper, to + 0.1 * (to - from));
        EXPECT_FALSE(form().chartTools()->isZoomed());
    }
    // The drift's dates: its segment's first date to 30.11.2026.
    const int drift = lineOf("Секция 48", "X", "дрейф");
    enterOn(drift);
    const QString driftReason = overview()->table()->model()->index(drift, model::ReasonColumn).data().toString();
    EXPECT_EQ(range(), driftReason.section(QStringLiteral(" с "), 1, 1).left(10) + " – 30.11.2026");
    // `мало данных`: from three months before the last manual reading to the last automatic one.
    const int few = lineOf("Галерея 5", "X", "мало данных");
    enterOn(few);
    const QAbstractItemModel *m = overview()->table()->model();
    const QDate lastManual = QDate::fromString(m->index(few, model::LastManualColumn).data().toString(), "dd.MM.yyyy");
    const QString lastAutomatic = m->index(few, model::LastAutomaticColumn).data().toString();
    EXPECT_EQ(range(), lastManual.addMonths(-3).toString("dd.MM.yyyy") + " – " + lastAutomatic);
    EXPECT_TRUE(errors.messages().isEmpty()) << errors.messages().join('\n').toStdString();
}

// The overview's current offset is the difference today: on the drifting
// "Секция 48" (0.25 mm/year since 2015) well above the segment's median, on
// the step of "Секция 42" the level after the step, the median beside it.
TEST_F(FindingTest, TheCurrentOffsetIsTheLineAtTheDamsNewestReading)
{
    const QAbstractItemModel *m = overview()->table()->model();
    const auto figure = [&](int row, int column) { return m->index(row, column).data().toString().toDouble(); };
    const int drift = lineOf("Секция 48", "X", "дрейф");
    ASSERT_GE(drift, 0);
    EXPECT_GT(figure(drift, model::OffsetColumn) - figure(drift, model::MedianColumn), 1.0)
        << figure(drift, model::OffsetColumn) << " " << figure(drift, model::MedianColumn);
    // The same figure as the panel's fitted line at 30.11.2026 over the whole series.
    enterOn(drift);
    form().WholeSeriesAction->trigger();
    ASSERT_TRUE(waitForLoad());
    const auto today = form().analysisModel()->result().fitAt(testing::days(2026, 11, 30, 23));
    ASSERT_TRUE(today);
    EXPECT_NEAR(*today, figure(drift, model::OffsetColumn), 0.006);
    const int step = lineOf("Секция 42", "X", "ступень");
    EXPECT_NEAR(figure(step, model::OffsetColumn), figure(step, model::MedianColumn), 0.1);
}

TEST_F(FindingTest, ASecondEnterOpensTheOtherLineAndWholeSeriesGivesTheRangeBack)
{
    enterOn(lineOf("Секция 54", "X", "ВЕЛТ молчит"));
    EXPECT_EQ(range(), "15.09.2026 – 30.11.2026");
    enterOn(lineOf("Секция 42", "X", "ступень"));
    EXPECT_EQ(range(), "12.03.2025 – 30.11.2026");
    EXPECT_TRUE(panelNotes().startsWith("из обзора: ступень")) << panelNotes().toStdString();
    EXPECT_TRUE(form().AutoSensComboBox->currentText().contains("Секция 42"));

    // `Весь ряд` from its key and from the chart's menu: the window's first dates, the remark kept.
    for (int way = 0; way < 2; ++way) {
        SCOPED_TRACE(way == 0 ? "Ctrl+Home" : "menu");
        form().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form()));
        if (way == 0) {
            form().Chart1->setFocus();
            QTest::keyClick(form().Chart1, Qt::Key_Home, Qt::ControlModifier);
        } else {
            ASSERT_TRUE(form().ChartMenu->actions().contains(form().WholeSeriesAction));
            form().WholeSeriesAction->trigger();
        }
        ASSERT_TRUE(waitForLoad());
        EXPECT_EQ(range(), "01.01.1980 – " + QDate::currentDate().toString("dd.MM.yyyy"));
        EXPECT_TRUE(panelNotes().startsWith("из обзора: ступень"));
        enterOn(lineOf("Секция 42", "X", "ступень"));
    }
    // A pick of another sensor by the user drops the remark.
    form().AutoSensComboBox->setCurrentIndex((form().AutoSensComboBox->currentIndex() + 1) %
                                             form().AutoSensComboBox->count());
    ASSERT_TRUE(waitForLoad());
    EXPECT_TRUE(form().differencePanel()->remark().isEmpty());
    EXPECT_TRUE(errors.messages().isEmpty()) << errors.messages().join('\n').toStdString();
}

} // namespace
} // namespace app

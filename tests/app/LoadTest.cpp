// The window never waits for the database: a load held up or trickling
// leaves the event loop free, Esc and closing end it at once, and a burst of
// changes ends in one complete reload of the last value.
#include "AppTestSupport.h"
#include "MeasurementQuery.h"
#include "LoopWatch.h"
#include "OwnServer.h"
#include "SeriesLoader.h"
#include "SeriesReload.h"
#include "TestDb.h"
#include "ThrottleProxy.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <qcustomplot.h>

namespace app {
namespace {

using testdb::LoopWatch;
using testdb::ThrottleProxy;
using testing::ErrorLog;
using testing::Viewer;

constexpr int kManyReadings = 20000;

// Automatic readings of sensor 34, one a minute from 01.01.2022: enough that
// a slow server holds their load up for long.
std::string manyAutomaticReadings()
{
    return "INSERT INTO bobanchordata (sensor, `date`, x, y, mx, my) SELECT 34, '2022-01-01' + INTERVAL seq MINUTE, "
           "0.12345 + seq * 0.00001, 0.54321, 100.1, 50.1 FROM seq_1_to_" +
           std::to_string(kManyReadings) + ";";
}
const QString kFullSummary = QStringLiteral("Ручной: 01.03.2021 - 10.03.2021 (3 точек),   "
                                            "ВЕЛТ: 02.03.2021 - 14.01.2022 (20005 точек)");
const QString kTitleX = testing::kStandardTitleBase + QStringLiteral(" / координата X");


// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget *w) { w->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Runs the event loop until `done` holds or `ms` have passed; true when it held.
bool spinUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

void spinFor(int ms)
{
    spinUntil([] { return false; }, ms);
}

// The window over the standard installation and many automatic readings,
// talking to the private server through a throttling proxy.
class SlowServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db.exec(testing::standardInstallation());
        db.exec(manyAutomaticReadings());
        proxy = std::make_unique<ThrottleProxy>(testdb::env().host, testdb::env().port);
        viewer = std::make_unique<Viewer>(proxy->through(db.viewerSettings()));
        viewer->show();
        form().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form()));
        ASSERT_EQ(form().statusPanelText(1), kFullSummary);
        form().AutoShiftSpinEdit->setFocus();
    }
    TForm1 &form() { return viewer->form; }

    // Esc where the user typed last; returns how long until the load had ended.
    double pressEsc()
    {
        testdb::HeldClock t;
        t.start();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        spinUntil([this] { return !form().isLoading(); }, 1000);
        return t.elapsedMs();
    }

    testdb::Scratch db;
    ErrorLog errors;
    std::unique_ptr<ThrottleProxy> proxy;
    std::unique_ptr<Viewer> viewer;
};

TEST_F(SlowServerTest, WhileALoadIsHeldUpTheWindowServesTimersAndPaintsAndEscEndsIt)
{
    TForm1 &f = form();
    const int shownAutomatic = f.AutoSeries->dataCount();
    proxy->hold();
    // Another date range (one that holds the same readings): a new choice, not a refresh.
    f.DateEditFrom->setDate(QDate(1981, 1, 1));
    ASSERT_TRUE(f.isLoading());

    LoopWatch watch;
    spinFor(600);
    EXPECT_LT(watch.longestMs(), 50) << "wall clock: " << watch.longestWallMs() << " ms";
    PaintCounter painted(f.Chart1);
    testdb::HeldClock paint;
    paint.start();
    f.Chart1->update();
    ASSERT_TRUE(spinUntil([&] { return painted.paints > 0; }, 1000));
    EXPECT_LT(paint.elapsedMs(), 50);

    // the chart shows what it showed, the progress and its button are there
    ASSERT_TRUE(f.isLoading());
    EXPECT_EQ(f.AutoSeries->dataCount(), shownAutomatic);
    EXPECT_EQ(f.statusPanelText(1), kFullSummary);
    EXPECT_TRUE(f.loadProgress()->isVisible());
    EXPECT_TRUE(f.CancelLoadButton->isVisible());

    EXPECT_LT(pressEsc(), 100);
    ASSERT_FALSE(f.isLoading());
    EXPECT_EQ(f.reload()->state(), SeriesReload::State::Cancelled);
    EXPECT_FALSE(f.loadProgress()->isVisible());
    // nothing was read: the chart, the title and the panels say the same
    EXPECT_EQ(f.chartTitleText(), kTitleX);
    EXPECT_EQ(f.statusPanelText(1), QStringLiteral("Ручной: прервано после 0 точек,   ВЕЛТ: прервано после 0 точек"));
    EXPECT_EQ(f.ManualSeries->dataCount(), 0);
    EXPECT_EQ(f.AutoSeries->dataCount(), 0);
    EXPECT_TRUE(errors.messages().isEmpty()) << errors.messages().join('\n').toStdString();

    proxy->free();
    QTest::mouseClick(f.RefreshButton, Qt::LeftButton);
    testing::waitForLoad(f);
    EXPECT_EQ(f.statusPanelText(1), kFullSummary);
    EXPECT_EQ(f.AutoSeries->dataCount(), shownAutomatic);
}

TEST_F(SlowServerTest, ARefreshGivenUpKeepsTheCompleteChartItRefreshed)
{
    TForm1 &f = form();
    const QVector<double> manual = testing::valuesOf(f.ManualSeries), automatic = testing::valuesOf(f.AutoSeries);
    proxy->hold();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
        ASSERT_TRUE(f.isLoading());
        EXPECT_LT(pressEsc(), 100);
        ASSERT_FALSE(f.isLoading());
        EXPECT_EQ(f.statusPanelText(1), kFullSummary);
        EXPECT_EQ(f.chartTitleText(), kTitleX);
        EXPECT_EQ(testing::valuesOf(f.ManualSeries), manual);
        EXPECT_EQ(testing::valuesOf(f.AutoSeries), automatic);
    }
    // A changed choice given up shows what was read of it, as before.
    f.setXyItemIndex(1);
    ASSERT_TRUE(f.isLoading());
    pressEsc();
    EXPECT_EQ(f.statusPanelText(1), QStringLiteral("Ручной: прервано после 0 точек,   ВЕЛТ: прервано после 0 точек"));
    // ... and then a refresh of that choice given up has no complete chart to keep.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
    pressEsc();
    EXPECT_EQ(f.ManualSeries->dataCount(), 0);
    EXPECT_TRUE(errors.messages().isEmpty()) << errors.messages().join('\n').toStdString();
    proxy->free();
}

// The window is up at once however long the server takes: the lists are
// read without blocking, the progress says so, and Esc gives them up; F5
// then reads them again and the start goes on as usual.
TEST(SlowStartTest, TheWindowShowsAtOnceAndTheListsFillWhenTheCatalogueArrives)
{
    testdb::Scratch db;
    db.exec(testing::standardInstallation());
    ErrorLog errors;
    ThrottleProxy proxy(testdb::env().host, testdb::env().port);
    proxy.hold(); // the login's greeting does not come
    Viewer viewer(proxy.through(db.viewerSettings()));
    TForm1 &f = viewer.form;
    testdb::HeldClock shown;
    shown.start();
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    EXPECT_LT(shown.elapsedMs(), 1000);
    LoopWatch watch;
    ASSERT_TRUE(spinUntil([&] { return f.loadProgress()->isVisible(); }, 2000));
    spinFor(300);
    EXPECT_LT(watch.longestMs(), 50) << "wall clock: " << watch.longestWallMs() << " ms";
    EXPECT_TRUE(f.isLoading());
    EXPECT_EQ(f.ManualSensComboBox->count(), 0);
    EXPECT_EQ(f.AutoSensComboBox->count(), 0);

    // Given up: nothing loaded, no error; F5 reads the lists again.
    QTest::keyClick(&f, Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return !f.isLoading(); }, 1000));
    EXPECT_FALSE(f.loadProgress()->isVisible());
    EXPECT_EQ(f.ManualSensComboBox->count(), 0);
    proxy.free();
    QTest::keyClick(&f, Qt::Key_F5);
    testing::waitForLoad(f);
    EXPECT_EQ(f.ManualSensComboBox->count(), 2);
    EXPECT_EQ(f.AutoSensComboBox->count(), 2);
    EXPECT_EQ(f.statusPanelText(0), QStringLiteral("ID ручной: 12, ID ВЕЛТ: 34"));
    EXPECT_EQ(f.statusPanelText(1), testing::kStandardSummary);
    EXPECT_TRUE(errors.messages().isEmpty()) << errors.messages().join('\n').toStdString();
}

TEST(SlowStartTest, AfterAFailedStartF5ReadsTheListsAgain)
{
    testdb::Scratch db;
    db.exec(testing::standardInstallation());
    db.exec("RENAME TABLE sensors TO sensors_away;");
    ErrorLog errors;
    Viewer viewer(db.viewerSettings());
    viewer.show();
    TForm1 &f = viewer.form;
    ASSERT_EQ(errors.messages().size(), 1);
    EXPECT_EQ(f.ManualSensComboBox->count(), 0);
    db.exec("RENAME TABLE sensors_away TO sensors;");
    QTest::keyClick(&f, Qt::Key_F5);
    testing::waitForLoad(f);
    EXPECT_EQ(f.ManualSensComboBox->count(), 2);
    EXPECT_EQ(f.statusPanelText(1), testing::kStandardSummary);
    EXPECT_EQ(errors.messages().size(), 1);
}

TEST_F(SlowServerTest, TheProgressAndItsCancelButtonStayInSightAtEveryWidth)
{
    TForm1 &f = form();
    proxy->hold();
    for (const int width : {f.minimumSize().width(), 1047, 1600}) {
        SCOPED_TRACE(width);
        f.resize(width, 671);
        testing::settle();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
        ASSERT_TRUE(spinUntil([&] { return f.loadProgress()->isVisible(); }, 2000));
        testing::settle();
        // Inside the window, not only inside a status bar grown wider than it.
        const QRect window = f.rect();
        const QRect progress(f.loadProgress()->mapTo(&f, QPoint(0, 0)), f.loadProgress()->size());
        const QRect button(f.CancelLoadButton->mapTo(&f, QPoint(0, 0)), f.CancelLoadButton->size());
        EXPECT_TRUE(window.contains(progress)) << progress.x() << "+" << progress.width() << " in " << window.width();
        EXPECT_TRUE(window.contains(button)) << button.x() << "+" << button.width() << " in " << window.width();
        EXPECT_EQ(f.StatusBar1->width(), window.width());
        EXPECT_GE(f.CancelLoadButton->width(), f.CancelLoadButton->sizeHint().width());
        EXPECT_EQ(f.CancelLoadButton->text(), QStringLiteral("Отмена"));
        // The summary gives way, whole in its text.
        EXPECT_EQ(f.statusPanelText(1), kFullSummary);
        pressEsc();
    }
    proxy->free();
}

TEST_F(SlowServerTest, ATricklingServerNoLongerHoldsTheWindowAndEscShowsWhatWasRead)
{
    TForm1 &f = form();
    const int shownAutomatic = f.AutoSeries->dataCount();
    // never silent for long, yet the load would take minutes
    proxy->trickle(100, 20);
    f.setXyItemIndex(1);
    ASSERT_TRUE(f.isLoading());
    LoopWatch watch;
    ASSERT_TRUE(spinUntil([&] { return f.reload()->rowsRead() > 20; }, 30000));
    EXPECT_LT(watch.longestMs(), 50) << "wall clock: " << watch.longestWallMs() << " ms";
    // the previous points and texts stay until the new ones are complete
    EXPECT_EQ(f.AutoSeries->dataCount(), shownAutomatic);
    EXPECT_EQ(f.statusPanelText(1), kFullSummary);
    EXPECT_EQ(f.chartTitleText(), kTitleX);

    EXPECT_LT(pressEsc(), 100);
    ASSERT_FALSE(f.isLoading());
    const long long read = f.reload()->automatic().rows;
    EXPECT_GT(read, 0);
    EXPECT_LT(read, kManyReadings);
    // Y of the manual readings in full, the automatic ones read before Esc, and the texts say so
    EXPECT_EQ(f.chartTitleText(), testing::kStandardTitleBase + QStringLiteral(" / координата Y"));
    EXPECT_EQ(f.statusPanelText(1), QStringLiteral("Ручной: 01.03.2021 - 10.03.2021 (3 точек),   ВЕЛТ: прервано после ") +
                                        model::groupedCount(read) + QStringLiteral(" точек"));
    EXPECT_EQ(testing::valuesOf(f.ManualSeries), testing::standardReadings(QStringLiteral("y")).manual);
    EXPECT_EQ(f.AutoSeries->dataCount(), read);
    EXPECT_EQ(testing::valuesOf(f.AutoSeries).mid(0, 5), testing::standardReadings(QStringLiteral("y")).automatic);
    EXPECT_TRUE(errors.messages().isEmpty()) << errors.messages().join('\n').toStdString();
}

TEST_F(SlowServerTest, ClosingDuringALoadReturnsAtOnce)
{
    TForm1 &f = form();
    proxy->trickle(100, 20);
    QTest::mouseClick(f.RefreshButton, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return f.reload()->rowsRead() > 20; }, 30000));
    testdb::HeldClock t;
    t.start();
    EXPECT_TRUE(f.close());
    EXPECT_LT(t.elapsedMs(), 100);
    EXPECT_FALSE(f.isVisible());
    EXPECT_FALSE(f.isLoading());
    // nothing of the load comes back later
    const QString title = f.chartTitleText();
    spinFor(300);
    EXPECT_EQ(f.chartTitleText(), title);
    EXPECT_TRUE(errors.messages().isEmpty()) << errors.messages().join('\n').toStdString();
}

TEST_F(SlowServerTest, AQuickLoadShowsNoProgress)
{
    TForm1 &f = form();
    bool progressSeen = false;
    QTimer look;
    look.setInterval(1);
    QObject::connect(&look, &QTimer::timeout, [&] { progressSeen = progressSeen || f.loadProgress()->isVisible(); });
    look.start();
    f.DateEditTo->setDate(QDate(2021, 12, 31)); // the standard readings alone
    testing::waitForLoad(f);
    EXPECT_FALSE(progressSeen);
    EXPECT_EQ(f.statusPanelText(1), testing::kStandardSummary);
}

// One export at a time: Ctrl+E pressed again while an export reads (before
// its progress dialog shows) finds the command off; the first export writes
// its file and the window goes on.
TEST_F(SlowServerTest, ASecondExportWhileTheFirstReadsIsRefused)
{
    TForm1 &f = form();
    QTemporaryDir dir;
    QStringList asked;
    f.saveDialog = [&](const QString &) {
        asked << dir.filePath(QStringLiteral("export%1.xlsx").arg(asked.size() + 1));
        return asked.back();
    };
    proxy->trickle(4096, 5); // the export reads for a while
    bool commandOff = false, buttonOff = false;
    QTimer::singleShot(100, [&] {
        commandOff = !f.ExcelAction->isEnabled();
        buttonOff = !f.ExcelButton->isEnabled();
        QTest::keyClick(&f, Qt::Key_E, Qt::ControlModifier);
        QTest::mouseClick(f.ExcelButton, Qt::LeftButton);
        proxy->free();
    });
    QTest::keyClick(&f, Qt::Key_E, Qt::ControlModifier);
    EXPECT_TRUE(commandOff);
    EXPECT_TRUE(buttonOff);
    EXPECT_EQ(asked.size(), 1) << "a second export was asked for a name while the first ran";
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("export1.xlsx"))));
    EXPECT_TRUE(f.ExcelAction->isEnabled());
    EXPECT_TRUE(f.ExcelButton->isEnabled());
    EXPECT_TRUE(errors.messages().isEmpty()) << errors.messages().join('\n').toStdString();
    // The next export, once the first is over, runs as usual.
    QTest::keyClick(&f, Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(asked.size(), 2);
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("export2.xlsx"))));
}

// While a load runs, the chart still shows the previous points with the shift
// they were read with: the alignment never mixes them with the shift typed
// since, and its commands wait for the load.
TEST_F(SlowServerTest, AligningDuringALoadWorksOnTheStateShown)
{
    TForm1 &f = form();
    // Automatic readings every day around the manual ones, so that they pair.
    db.exec("INSERT INTO bobanchordata (sensor, `date`, x, y, mx, my) SELECT 34, '2021-02-25 06:00:00' + INTERVAL seq "
            "DAY, 1.45678, 0.54321, 100.1, 50.1 FROM seq_0_to_15;");
    QTest::keyClick(&f, Qt::Key_F5);
    testing::waitForLoad(f);
    f.Chart1->replot();
    const QString before = f.AlignAction->text();
    ASSERT_TRUE(f.AlignAction->isEnabled()) << before.toStdString();
    proxy->hold();
    f.AutoShiftSpinEdit->setValue(50);
    ASSERT_TRUE(f.isLoading());
    f.Chart1->replot();
    EXPECT_EQ(f.AlignAction->text(), before) << "the suggestion took off the shift typed, not the one shown";
    EXPECT_FALSE(f.AlignAction->isEnabled());
    QTest::keyClick(&f, Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(f.AutoShiftSpinEdit->value(), 50);
    proxy->free();
    testing::waitForLoad(f);
    // Shown with the shift of 50 now, the points give the same suggestion.
    EXPECT_EQ(f.AlignAction->text(), before);
    EXPECT_TRUE(f.AlignAction->isEnabled());
    EXPECT_TRUE(errors.messages().isEmpty()) << errors.messages().join('\n').toStdString();
}

TEST_F(SlowServerTest, ExportShowsItsProgressAndACancelLeavesTheFileAsItWas)
{
    TForm1 &f = form();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("readings.xlsx"));
    {
        QFile old(file);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an earlier export");
    }
    f.saveDialog = [&](const QString &) { return file; };
    proxy->trickle(100, 20); // reading the automatic block would take minutes
    QString label;
    bool shown = false;
    double repaintMs = -1;
    QTimer::singleShot(1500, [&] {
        auto *dialog = f.findChild<QProgressDialog *>();
        ASSERT_NE(dialog, nullptr);
        shown = dialog->isVisible();
        label = dialog->labelText();
        // the window still repaints while the export reads
        PaintCounter painted(f.Chart1);
        testdb::HeldClock clock;
        clock.start();
        f.Chart1->update();
        if (spinUntil([&] { return painted.paints > 0; }, 1000))
            repaintMs = clock.elapsedMs();
        QPushButton *cancel = nullptr;
        for (QPushButton *b : dialog->findChildren<QPushButton *>())
            if (b->text() == QStringLiteral("Отмена"))
                cancel = b;
        ASSERT_NE(cancel, nullptr);
        QTest::mouseClick(cancel, Qt::LeftButton);
    });
    QTest::mouseClick(f.ExcelButton, Qt::LeftButton);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(label.startsWith(QStringLiteral("Прочитано показаний: "))) << label.toStdString();
    EXPECT_GE(repaintMs, 0);
    EXPECT_LT(repaintMs, 50);
    EXPECT_EQ(f.findChild<QProgressDialog *>(), nullptr);
    QFile kept(file);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("an earlier export"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("readings.xlsx")});
    EXPECT_TRUE(errors.messages().isEmpty()) << errors.messages().join('\n').toStdString();

    // the connection goes on working
    proxy->free();
    QTest::mouseClick(f.RefreshButton, Qt::LeftButton);
    testing::waitForLoad(f);
    EXPECT_EQ(f.statusPanelText(1), kFullSummary);
}

// The statements of the general log: connection id and text of each Execute.
std::vector<std::pair<int, QString>> executedStatements(const QString &logFile, qint64 from)
{
    QFile log(logFile);
    EXPECT_TRUE(log.open(QIODevice::ReadOnly)) << logFile.toStdString();
    log.seek(from);
    std::vector<std::pair<int, QString>> out;
    static const QRegularExpression line(QStringLiteral("^(?:\\d+\\s+[\\d:]+)?\\s+(\\d+) Execute\\t(.*)$"));
    for (const QByteArray &raw : log.readAll().split('\n')) {
        const QRegularExpressionMatch m = line.match(QString::fromUtf8(raw));
        if (m.hasMatch())
            out.emplace_back(m.captured(1).toInt(), m.captured(2));
    }
    return out;
}

// Thirty presses of the up arrow on the shift field, each made at a given
// point of the reload under way (or while that waits for the changes to
// settle), end in one complete reload of the last value: whatever stage the
// changes land in, they cost at most one login, and no statements but those
// of the first reload, sent before any change came, and the final reload's.
TEST(QuickChanges, ThirtyShiftChangesEndInOneCompleteReloadOfTheLastValue)
{
    QTemporaryDir logs;
    const QString logFile = logs.filePath(QStringLiteral("general.log"));
    testdb::OwnServer server({QStringLiteral("--general-log=1"), QStringLiteral("--general-log-file=") + logFile,
                              QStringLiteral("--log-output=FILE")});
    server.exec(testing::standardInstallation() + manyAutomaticReadings());
    constexpr long long kManualPoints = 3;

    struct Landing {
        const char *name;
        // Readies the proxy for the next change; then the change is made once
        // `reached` holds or the reload under way waits for the changes to settle.
        std::function<void(ThrottleProxy &)> ready;
        std::function<bool(ThrottleProxy &, SeriesReload &)> reached;
    } landings[] = {
        {"at the check of the connection between a reload's two statements",
         [](ThrottleProxy &proxy) { proxy.holdAtCheck(); },
         [](ThrottleProxy &proxy, SeriesReload &) { return proxy.holding(); }},
        {"while the automatic readings come",
         [](ThrottleProxy &proxy) { proxy.trickle(4096, 10); }, // their reading takes seconds
         [](ThrottleProxy &, SeriesReload &reload) { return reload.rowsRead() > kManualPoints; }},
    };
    for (const Landing &landing : landings) {
        SCOPED_TRACE(landing.name);
        ErrorLog errors;
        ThrottleProxy proxy("127.0.0.1", server.port());
        Viewer viewer(proxy.through(server.viewerSettings()));
        viewer.show();
        TForm1 &f = viewer.form;
        ASSERT_EQ(f.statusPanelText(1), kFullSummary);
        const qint64 logStart = QFile(logFile).size();
        const long long statementsBefore = viewer.dm.statementCount();
        const int loginsBefore = viewer.dm.connectCount();
        const int supersededBefore = f.reload()->supersededCount();

        for (int i = 0; i < 30; ++i) {
            landing.ready(proxy);
            QTest::keyClick(f.AutoShiftSpinEdit, Qt::Key_Up);
            ASSERT_TRUE(spinUntil([&] { return f.reload()->waitsToSettle() || landing.reached(proxy, *f.reload()); },
                                  60000))
                << "change " << i + 1 << ": the reload neither got there nor waits";
        }
        proxy.free();
        testing::waitForLoad(f, 120000);

        EXPECT_EQ(f.AutoShiftSpinEdit->value(), 30);
        EXPECT_EQ(f.reload()->supersededCount() - supersededBefore, 29);
        EXPECT_LE(viewer.dm.connectCount() - loginsBefore, 1);
        const long long statements = viewer.dm.statementCount() - statementsBefore;
        EXPECT_LE(statements, 4) << "statements for 30 changes";
        EXPECT_EQ(f.reload()->state(), SeriesReload::State::Done);
        EXPECT_EQ(f.statusPanelText(1), kFullSummary);
        const QVector<double> automatic = testing::valuesOf(f.AutoSeries);
        ASSERT_EQ(automatic.size(), kManyReadings + 5);
        const QVector<double> stored = testing::standardReadings(QStringLiteral("x")).automatic;
        for (int i = 0; i < stored.size(); ++i)
            EXPECT_DOUBLE_EQ(automatic[i], stored[i] + 3.0) << "point " << i;
        EXPECT_TRUE(errors.messages().isEmpty()) << errors.messages().join('\n').toStdString();

        // Every statement sent is one of the reload's two, in their order: the
        // manual one first on its connection, the automatic one after it.
        QString manual = QStringLiteral("SELECT * ") +
                         data::BuildMeasurementFilter(false, f.DateEditFrom->date(), f.DateEditTo->date());
        QString automaticSql = QStringLiteral("SELECT * ") +
                               data::BuildMeasurementFilter(true, f.DateEditFrom->date(), f.DateEditTo->date());
        manual.replace(QStringLiteral(":sens_id"), QStringLiteral("12"));
        automaticSql.replace(QStringLiteral(":sens_id"), QStringLiteral("34"));
        // The server writes its log as it goes: read until every statement counted is in it.
        std::vector<std::pair<int, QString>> executed;
        spinUntil(
            [&] {
                executed = executedStatements(logFile, logStart);
                return static_cast<long long>(executed.size()) >= statements;
            },
            30000);
        EXPECT_EQ(static_cast<long long>(executed.size()), statements);
        ASSERT_GE(executed.size(), 2u);
        std::map<int, QString> lastOnConnection;
        for (const auto &[connection, text] : executed) {
            const bool isManual = text == manual;
            EXPECT_TRUE(isManual || text == automaticSql) << text.toStdString();
            const QString previous = lastOnConnection[connection];
            if (!isManual) {
                EXPECT_EQ(previous, manual) << "an automatic statement without the manual one before it";
            }
            lastOnConnection[connection] = text;
        }
        EXPECT_EQ(executed[executed.size() - 2].second, manual);
        EXPECT_EQ(executed.back().second, automaticSql);
    }
}

} // namespace
} // namespace app


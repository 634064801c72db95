// The segments dialog and the overview keep out of the main window's way:
// beside it where the screen has room, never off the screen, back where the
// user left them, never held above it, named in their titles. The window
// test runs on the screen the platform gives (tests/CMakeLists.txt runs it
// again on offscreen screens of 1920 x 1080, 1280 x 800, 1280 x 740 and 1280 x 427).

#include "AppTestSupport.h"
#include "TestDb.h"

#include "AnalysisModel.h"
#include "ButtonRows.h"
#include "OverviewWindow.h"
#include "SegmentsDialog.h"
#include "WindowPlacement.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QToolButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include <memory>

inline void PrintTo(const QRect &r, std::ostream *out)
{
    *out << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}

namespace app {
namespace {

TEST(BesideRect, BesideWhereThereIsRoomAndAlwaysOnTheScreen)
{
    struct Case {
        const char *what;
        QRect screen, main;
        QSize wanted;
        QRect expected;
    };
    const Case cases[] = {
        // The main window (1047 x 720) centred on a full-HD screen: 436 px
        // free on either side, the right one taken.
        {"1920: the dialog on the right", {0, 0, 1920, 1040}, {436, 160, 1047, 720}, {1260, 320},
         {1491, 160, 429, 320}},
        {"1920: the overview on the right, as high as it wants", {0, 0, 1920, 1040}, {436, 160, 1047, 720},
         {1500, 860}, {1491, 160, 429, 860}},
        {"1920: the main window on the right, the dialog on the left", {0, 0, 1920, 1040}, {873, 160, 1047, 720},
         {1260, 320}, {0, 160, 865, 320}},
        {"1920: a wide main window, the dialog below", {0, 0, 1920, 1040}, {0, 0, 1800, 700}, {1260, 320},
         {0, 708, 1260, 320}},
        // 1280 x 800: no side has room; the screen's right and bottom edges.
        {"1280: no room, inside the screen", {0, 0, 1280, 760}, {116, 20, 1047, 720}, {1260, 320},
         {20, 440, 1260, 320}},
        {"1280: the overview cut to the screen", {0, 0, 1280, 760}, {116, 20, 1047, 720}, {1500, 860},
         {0, 0, 1280, 760}},
        {"740 px high: cut to the screen", {0, 0, 1280, 700}, {116, 0, 1047, 700}, {1500, 860}, {0, 0, 1280, 700}},
        // The larger area wins: below (1260 x 320) rather than right (472 x 320).
        {"a screen beside another one", {1920, 0, 1280, 1024}, {1920, 0, 800, 600}, {1260, 320},
         {1920, 608, 1260, 320}},
    };
    for (const Case &c : cases) {
        const QRect r = besideRect(c.main, c.screen, c.wanted);
        EXPECT_EQ(r, c.expected) << c.what;
        EXPECT_TRUE(c.screen.contains(r)) << c.what;
        if (!QString::fromLatin1(c.what).contains("no room") && !QString::fromLatin1(c.what).contains("cut")) {
            EXPECT_FALSE(r.intersects(c.main)) << c.what;
        }
    }
}

// With a window manager the window gets a frame (a title bar and borders)
// around its own geometry: the frame, title bar included, is what has to be
// inside the screen and clear of the main window (whose frame is given).
TEST(BesideRect, TheFrameTitleBarIncludedInsideTheScreenAndBesideTheMainWindow)
{
    const QMargins thin(1, 22, 1, 1), thick(4, 30, 4, 4);
    struct Case {
        const char *what;
        QRect screen, main;
        QSize wanted;
        QMargins frame;
        bool room; // a side of the main window has room for it
        QRect expectedFrame;
    };
    const Case cases[] = {
        {"1920 x 1080: the dialog on the right", {0, 0, 1920, 1080}, {435, 157, 1049, 743}, {1260, 320}, thin, true,
         {1492, 157, 428, 343}},
        {"1920 x 1080: the overview on the right, as high as it wants", {0, 0, 1920, 1080}, {435, 157, 1049, 743},
         {1500, 860}, thin, true, {1492, 157, 428, 883}},
        {"1920 x 1080, a thick frame: the main window on the right, the dialog on the left", {0, 0, 1920, 1040},
         {871, 150, 1049, 754}, {1260, 320}, thick, true, {0, 150, 863, 354}},
        {"1920 x 1080 less a task bar: the overview as high as the room", {0, 0, 1920, 1040}, {435, 137, 1049, 743},
         {1500, 1100}, thick, true, {1492, 0, 428, 1040}},
        {"1280 x 800: no room, the dialog against the screen's edges", {0, 0, 1280, 800}, {115, 28, 1049, 743},
         {1260, 320}, thin, false, {18, 457, 1262, 343}},
        {"1280 x 800: the overview cut to the screen, its title bar on it", {0, 0, 1280, 800}, {115, 28, 1049, 743},
         {1500, 860}, thin, false, {0, 0, 1280, 800}},
        {"1280 x 740: the overview cut to the screen", {0, 0, 1280, 740}, {115, 0, 1049, 740}, {1500, 860}, thin, false,
         {0, 0, 1280, 740}},
        {"1280 x 740: the dialog", {0, 0, 1280, 740}, {115, 0, 1049, 740}, {1260, 320}, thin, false,
         {18, 397, 1262, 343}},
        {"1280 x 740 below a top panel, a thick frame", {0, 40, 1280, 700}, {115, 40, 1049, 700}, {1500, 860}, thick,
         false, {0, 40, 1280, 700}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QRect own = besideGeometry(c.main, c.screen, c.wanted, kLeastBeside, c.frame);
        const QRect frame = own.marginsAdded(c.frame);
        EXPECT_EQ(frame, c.expectedFrame);
        EXPECT_TRUE(c.screen.contains(frame)) << "the frame leaves the screen";
        EXPECT_GE(own.top() - c.frame.top(), c.screen.top()) << "the title bar is above the screen";
        EXPECT_LE(own.width(), c.wanted.width());
        EXPECT_LE(own.height(), c.wanted.height());
        if (c.room) {
            EXPECT_FALSE(frame.intersects(c.main)) << "the frame covers the main window";
        }
    }
}

TEST(BesideRect, WhereTheUserLeftItPulledBackWithItsFrame)
{
    const QMargins frame(1, 22, 1, 1);
    struct Case {
        const char *what;
        QRect screen, left, expected;
    };
    const Case cases[] = {
        {"inside: where it was", {0, 0, 1920, 1080}, {600, 300, 640, 400}, {600, 300, 640, 400}},
        {"its title bar above the screen: down", {0, 0, 1280, 800}, {10, 10, 640, 400}, {10, 22, 640, 400}},
        {"past the right and bottom edges: in", {0, 0, 1280, 800}, {900, 600, 640, 400}, {639, 399, 640, 400}},
        {"as large as the screen: smaller by the frame", {0, 0, 1280, 740}, {0, 0, 1280, 740}, {1, 22, 1278, 717}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QRect r = keptInside(c.left, c.screen, frame);
        EXPECT_EQ(r, c.expected);
        EXPECT_TRUE(c.screen.contains(r.marginsAdded(frame)));
    }
}

TEST(ButtonRows, AsManyToARowAsTheRoomHolds)
{
    struct Case {
        const char *what;
        std::vector<int> widths;
        int room;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"all in one row", {70, 80, 130}, 300, {0, 0, 0}},
        {"just fits, gaps counted", {100, 100, 100}, 312, {0, 0, 0}},
        {"one pixel short", {100, 100, 100}, 311, {0, 0, 1}},
        {"wraps in order", {70, 80, 130, 65, 125}, 338, {0, 0, 0, 1, 1}},
        {"a control wider than the room has a row of its own", {50, 400, 50}, 300, {0, 1, 2}},
        {"a hidden control takes no room and no gap", {100, 0, 100, 0}, 206, {0, 0, 0, 0}},
        {"a hidden control first", {0, 100, 100}, 150, {0, 0, 1}},
        {"nothing", {}, 100, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(rowsFor(c.widths, c.room, 6), c.expected) << c.what;
}

using testing::ErrorLog;
using testing::Viewer;

class WindowPlace : public ::testing::Test {
protected:
    void SetUp() override
    {
        db.exec(testing::standardInstallation());
        viewer = std::make_unique<Viewer>(db.viewerSettings());
        viewer->show();
        form().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form()));
    }
    TForm1 &form() { return viewer->form; }
    // Whether the screen has a side where a window of `least` fits beside the main window.
    bool roomBeside() const
    {
        const QRect main = viewer->form.frameGeometry();
        const QRect screen = viewer->form.screen()->availableGeometry();
        const int gap = kBesideGap;
        return screen.right() - main.right() - gap >= 360 || main.left() - screen.left() - gap >= 360 ||
               (screen.bottom() - main.bottom() - gap >= 240) || (main.top() - screen.top() - gap >= 240);
    }
    void expectOutOfTheWay(QWidget *window, const char *what)
    {
        const QRect screen = form().screen()->availableGeometry();
        const QRect frame = window->frameGeometry();
        PrintTo(screen, &std::cout);
        std::cout << " screen, " << what << " at ";
        PrintTo(frame, &std::cout);
        std::cout << ", main at ";
        PrintTo(form().frameGeometry(), &std::cout);
        std::cout << "\n";
        EXPECT_TRUE(screen.contains(frame)) << what << " leaves the screen";
        if (roomBeside()) {
            EXPECT_FALSE(frame.intersects(form().frameGeometry())) << what << " covers the main window";
        }
        ASSERT_TRUE(window->windowHandle());
        EXPECT_EQ(window->windowHandle()->transientParent(), nullptr) << what << " is held above the main window";
    }

    testdb::Scratch db;
    ErrorLog errors;
    std::unique_ptr<Viewer> viewer;
};

TEST_F(WindowPlace, TheDialogAndTheOverviewOpenBesideComeBackWhereLeftAndNameTheMatch)
{
    form().SegmentsAction->trigger();
    ASSERT_TRUE(testing::waitForLoad(form()));
    SegmentsDialog *dialog = form().segmentsDialog();
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    expectOutOfTheWay(dialog, "the segments dialog");
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Участки и ступени — ") + form().chartTitleText());
    EXPECT_TRUE(dialog->windowTitle().contains(testing::kStandardTitleBase));

    form().OverviewAction->trigger();
    OverviewWindow *overview = form().findChild<OverviewWindow *>();
    ASSERT_TRUE(overview);
    if (overview->isLoading()) {
        QSignalSpy done(overview, &OverviewWindow::passFinished);
        done.wait(60000);
    }
    ASSERT_TRUE(QTest::qWaitForWindowExposed(overview));
    expectOutOfTheWay(overview, "the overview");
    EXPECT_EQ(overview->windowTitle(), QStringLiteral("Обзор плотины на 01.04.2021"));

    // Moved by the user, closed and opened again: where it was left.
    const QRect screen = form().screen()->availableGeometry();
    for (QWidget *w : {static_cast<QWidget *>(dialog), static_cast<QWidget *>(overview)}) {
        const QSize size = w->size().boundedTo(screen.size() / 2).expandedTo(w->minimumSize());
        const QRect left(screen.topLeft() + QPoint(10, 10), size);
        w->setGeometry(left);
        w->hide();
        QTest::qWait(0);
        if (w == dialog)
            form().SegmentsAction->trigger();
        else
            form().OverviewAction->trigger();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        EXPECT_EQ(w->geometry(), left);
        // Activating the main window leaves them where they are, below it.
        form().activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&form()));
        EXPECT_EQ(w->windowHandle()->transientParent(), nullptr);
    }
    testing::waitForLoad(form());
    EXPECT_TRUE(errors.messages().isEmpty()) << errors.messages().join('\n').toStdString();
}

// However little room the screen has, the segments dialog stays on it and
// its buttons stay whole inside it: the tables and the notes give way (they
// scroll), not the buttons. Also at the dialog's least size.
TEST_F(WindowPlace, TheSegmentsDialogsButtonsStayWholeInsideItOnAnyScreen)
{
    form().SegmentsAction->trigger();
    ASSERT_TRUE(testing::waitForLoad(form()));
    SegmentsDialog *dialog = form().segmentsDialog();
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    const QRect screen = form().screen()->availableGeometry();
    const QList<QPushButton *> buttons = dialog->findChildren<QPushButton *>();
    ASSERT_EQ(buttons.size(), 5);
    const auto expectButtonsInside = [&](const char *what) {
        SCOPED_TRACE(what);
        QApplication::processEvents();
        PrintTo(screen, &std::cout);
        std::cout << " screen, the dialog at ";
        PrintTo(dialog->frameGeometry(), &std::cout);
        std::cout << " (" << what << ")\n";
        EXPECT_TRUE(screen.contains(dialog->frameGeometry())) << "the dialog leaves the screen";
        for (QPushButton *b : buttons) {
            SCOPED_TRACE(b->text().toStdString());
            const QRect r(b->mapTo(dialog, QPoint(0, 0)), b->size());
            EXPECT_TRUE(b->isVisible());
            EXPECT_TRUE(dialog->rect().contains(r)) << "the button is cut off by the dialog's edge";
            EXPECT_GE(r.width(), b->minimumSizeHint().width()) << "its text is cut";
            EXPECT_GE(r.height(), b->minimumSizeHint().height()) << "squashed";
        }
        // None covers another.
        for (QPushButton *a : buttons)
            for (QPushButton *b : buttons)
                if (a != b) {
                    EXPECT_FALSE(a->geometry().intersects(b->geometry())) << a->text().toStdString();
                }
    };
    expectButtonsInside("as opened");
    dialog->resize(dialog->minimumSize());
    expectButtonsInside("at its least size");
    // With lines of notes above the tables (a possible step, the remarks on
    // the whole analysis), which make the contents higher than the dialog.
    analysis::Analysis noted = form().analysisModel()->result();
    noted.possibleStep.present = true;
    noted.possibleStep.readings = 2;
    noted.seasonTooShort = true;
    noted.exact = false;
    noted.outOfRange = 3;
    dialog->setAnalysis(noted);
    expectButtonsInside("with notes, at its least size");
    dialog->setGeometry(QRect(screen.topLeft(), QSize(dialog->width(), screen.height() / 2)));
    expectButtonsInside("with notes, half the screen high");
    EXPECT_TRUE(errors.messages().isEmpty()) << errors.messages().join('\n').toStdString();
}

// The overview's rows stay whole inside it at the width it opens with and at
// its least size, idle and during a pass (its progress and Отмена shown), on
// any screen: its buttons keep their whole texts (wrapping to more rows where
// it is narrow), the status line wraps, and the table keeps its columns and
// at least a few lines, scrolling across.
TEST_F(WindowPlace, TheOverviewsRowsStayWholeInsideItOnAnyScreen)
{
    form().OverviewAction->trigger();
    OverviewWindow *overview = form().findChild<OverviewWindow *>();
    ASSERT_TRUE(overview);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(overview));
    const auto waitForPass = [&](QSignalSpy &done) {
        ASSERT_TRUE(!overview->isLoading() || done.wait(60000)) << "the pass did not end";
    };
    {
        QSignalSpy done(overview, &OverviewWindow::passFinished);
        waitForPass(done);
    }
    const QRect screen = form().screen()->availableGeometry();
    auto *status = overview->findChild<QLabel *>(QStringLiteral("OverviewStatus"));
    ASSERT_TRUE(status);
    const QList<QToolButton *> buttons = overview->findChildren<QToolButton *>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(buttons.size(), 6); // Обновить … Отчёт по плотине…, Отмена
    QTableView *table = overview->table();
    const auto expectWhole = [&](const char *what, bool loading) {
        SCOPED_TRACE(what);
        PrintTo(screen, &std::cout);
        std::cout << " screen, the overview at ";
        PrintTo(overview->frameGeometry(), &std::cout);
        std::cout << " (" << what << ")\n";
        EXPECT_TRUE(screen.contains(overview->frameGeometry())) << "the overview leaves the screen";
        EXPECT_EQ(overview->progressBar()->isVisible(), loading);
        const QRect inside = overview->rect();
        const auto place = [&](const QWidget *w) { return QRect(w->mapTo(overview, QPoint(0, 0)), w->size()); };
        std::vector<QWidget *> controls;
        for (QToolButton *b : buttons) {
            if (b == overview->cancelButton()) {
                EXPECT_EQ(b->isVisible(), loading);
                if (!loading)
                    continue;
            }
            SCOPED_TRACE(b->text().toStdString());
            EXPECT_TRUE(b->isVisible());
            EXPECT_TRUE(inside.contains(place(b))) << "the button is cut off by the window's edge";
            EXPECT_GE(b->width(), b->sizeHint().width()) << "its text is cut";
            EXPECT_GE(b->height(), b->sizeHint().height()) << "squashed";
            controls.push_back(b);
        }
        if (loading) {
            QProgressBar *bar = overview->progressBar();
            EXPECT_TRUE(inside.contains(place(bar))) << "the progress is cut off by the window's edge";
            EXPECT_GE(bar->width(), bar->minimumWidth());
            EXPECT_GE(bar->height(), bar->sizeHint().height());
            controls.push_back(bar);
        }
        EXPECT_TRUE(inside.contains(place(status))) << "the status line is cut off by the window's edge";
        if (status->wordWrap()) {
            EXPECT_GE(status->height(), status->heightForWidth(status->width())) << "the status line is cut";
        } else {
            EXPECT_GE(status->width(), status->sizeHint().width()) << "the status line is cut";
        }
        controls.push_back(status);
        // The table between them, at least a few lines high, its columns as
        // wide as their contents: wider than the window, it scrolls across.
        EXPECT_TRUE(inside.contains(place(table)));
        EXPECT_GE(table->height(), table->minimumSizeHint().height());
        EXPECT_GE(table->viewport()->height(), 3 * table->verticalHeader()->defaultSectionSize())
            << "the table has no room for its lines";
        if (table->horizontalHeader()->length() > table->viewport()->width()) {
            EXPECT_GT(table->horizontalScrollBar()->maximum(), 0);
        }
        controls.push_back(table);
        for (QWidget *a : controls)
            for (QWidget *b : controls)
                if (a != b) {
                    EXPECT_FALSE(place(a).intersects(place(b)))
                        << a->metaObject()->className() << " covers " << b->metaObject()->className();
                }
    };
    const QRect opened = overview->geometry();
    expectWhole("as opened", false);
    // A pass (F5) shows its progress and Отмена in the rows; nothing runs
    // the event loop before the check, so the pass is still going.
    const auto duringPass = [&](const char *what) {
        QSignalSpy done(overview, &OverviewWindow::passFinished);
        overview->refresh();
        ASSERT_TRUE(overview->isLoading());
        overview->layout()->activate();
        expectWhole(what, true);
        waitForPass(done);
        QApplication::processEvents();
    };
    duringPass("as opened, during a pass");
    overview->resize(overview->minimumSize());
    QApplication::processEvents();
    expectWhole("at its least size", false);
    duringPass("at its least size, during a pass");
    // Its least width on a screen that has room beside the main window: no wider than that room.
    EXPECT_LE(overview->minimumWidth(), kLeastBeside.width());
    overview->setGeometry(opened);
    QApplication::processEvents();
    expectWhole("back at the size it opened with", false);
    EXPECT_TRUE(errors.messages().isEmpty()) << errors.messages().join('\n').toStdString();
}

} // namespace
} // namespace app

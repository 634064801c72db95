/*
 * Checks where the window puts its controls, how it behaves when resized, and whether the chart's
 * axis labels keep their spacing on the screen and on a printed page. Most fixtures share a base
 * that fills a scratch database, builds the viewer on it and shows the window before the test body
 * starts; the first-show tests build their own, as they must act before showing. The label tests
 * take a snapshot of ticks and gaps from the chart, change the size or print, and compare again. A
 * snapshot reflects the last layout, so events have to settle before one is taken. The print tests
 * also read the labels back out of the PDF with pdftotext.
 */
#include "AppTestSupport.h"
#include "AxisTickers.h"
#include "ChartPrinter.h"
#include "DateTicker.h"
#include "LabelGaps.h"
#include "TestDb.h"
#include "ValueTicker.h"
#include "../output/OutputTestSupport.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QPageLayout>
#include <QFontMetrics>
#include <QLabel>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <ostream>
#include <climits>
#include <cstdlib>
#include <functional>
#include <algorithm>
#include <cmath>
#include <QMap>
#include <memory>
#include <qcustomplot.h>

using testdb::expectGapsWithin;
using testdb::labelGaps;

namespace app {
namespace {

using testing::ErrorLog;
using testing::Viewer;

// Not a gtest class itself, so it can be combined with either Test or TestWithParam without
// inheriting Test twice. The fixtures name it as their first base, which means the window is
// already shown when the gtest part is constructed.
class ShownWindow {
protected:
    ShownWindow()
    {
        db.exec(testing::standardInstallation());
        viewer = std::make_unique<Viewer>(db.viewerSettings());
        viewer->show();
    }
    TForm1 &form() { return viewer->form; }
    template <class W = QWidget> W *child(const char *name)
    {
        // A missing or wrongly typed child is reported here but still returned as null, because an
        // ASSERT cannot be used in a function that returns a value. Callers must check the pointer
        // before they use it.
        W *w = viewer->form.findChild<W *>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Geometry of a control relative to the lower panel.
    QRect onPanel2(QWidget *w) { return QRect(w->mapTo(form().Panel2, QPoint(0, 0)), w->size()); }

    // The order matters: the viewer is destroyed first, then the log, and the database last.
    testdb::Scratch db;
    ErrorLog errors;
    std::unique_ptr<Viewer> viewer;
};

class LayoutTest : public ShownWindow, public ::testing::Test {};

// ---------------------------------------------------------------- controls

struct Placement {
    const char *name;
    QRect rect; // left, top, width, height on the lower panel
};
// Cases print as their name, in test output and test names alike.
void PrintTo(const Placement &c, std::ostream *os)
{
    *os << c.name;
}

class ControlPlacementTest : public ShownWindow, public ::testing::TestWithParam<Placement> {};

TEST_P(ControlPlacementTest, SitsOnTheLowerPanelWhereTheLayoutPutsIt)
{
    QWidget *w = child(GetParam().name);
    ASSERT_NE(w, nullptr);
    // geometry() is relative to the parent, so the expected numbers mean something only if the
    // parent is the lower panel.
    EXPECT_EQ(w->parentWidget(), form().Panel2);
    EXPECT_EQ(w->geometry(), GetParam().rect);
    EXPECT_TRUE(w->isVisible());
}

// The lambda turns each control's name into the test's name, so the names must be unique and made
// of characters gtest accepts in an identifier.
INSTANTIATE_TEST_SUITE_P(
    Controls, ControlPlacementTest,
    ::testing::Values(Placement{"ManualSensComboBox", {103, 32, 392, 23}},
                      Placement{"AutoSensComboBox", {103, 76, 392, 23}},
                      Placement{"DateEditFrom", {103, 120, 170, 23}}, Placement{"DateEditTo", {325, 120, 170, 23}},
                      Placement{"AutoShiftSpinEdit", {103, 164, 82, 23}},
                      Placement{"ScaleComboBox", {211, 164, 67, 23}},
                      Placement{"XYRadioGroup", {535, 24, 170, 76}}, Placement{"RefreshButton", {544, 153, 30, 30}},
                      Placement{"PrintButton", {600, 153, 30, 30}}, Placement{"ExcelButton", {635, 153, 30, 30}},
                      Placement{"SavePictureButton", {670, 153, 30, 30}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(LayoutTest, CheckBoxKeepsItsPlaceAndShowsItsWholeCaption)
{
    QCheckBox *box = form().RawDataCheckBox;
    EXPECT_EQ(box->parentWidget(), form().Panel2);
    EXPECT_EQ(box->pos(), QPoint(351, 168));
    // At this minimum the box ends at 351 + 144 = 495, the right edge of the combo boxes (103 +
    // 392). The next check lets it be wider where the font needs more room for the caption.
    EXPECT_GE(box->width(), 144);
    EXPECT_GE(box->width(), box->sizeHint().width());
    EXPECT_EQ(box->text(), QStringLiteral("Абсолютные значения"));
    EXPECT_FALSE(box->isChecked());
}

TEST_F(LayoutTest, CaptionsShowTheirWholeTextWithoutCoveringAControl)
{
    const struct {
        const char *name;
        QString text;
    } captions[] = {{"Label1", QStringLiteral("Ручной")},     {"Label2", QStringLiteral("ВЕЛТ")},
                    {"Label3", QStringLiteral("Дата с")},     {"Label4", QStringLiteral("по")},
                    {"Label5", QStringLiteral("Сдвиг ВЕЛТ")}, {"Label6", QStringLiteral("X")},
                    {"Label7", QStringLiteral("мм")}};
    const QList<QWidget *> controls{form().ManualSensComboBox, form().AutoSensComboBox,  form().DateEditFrom,
                                    form().DateEditTo,         form().AutoShiftSpinEdit, form().ScaleComboBox,
                                    form().RawDataCheckBox};
    for (const auto &c : captions) {
        QLabel *label = child<QLabel>(c.name);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), c.text) << c.name;
        // A label narrower than its size hint would cut its text. The hint depends on the font, so
        // no fixed width is expected.
        EXPECT_GE(label->width(), label->sizeHint().width()) << c.name;
        EXPECT_EQ(label->parentWidget(), form().Panel2) << c.name;
        for (QWidget *control : controls)
            EXPECT_FALSE(label->geometry().intersects(control->geometry()))
                << c.name << " covers " << control->objectName().toStdString();
    }
}

TEST_F(LayoutTest, ListsAndFieldsStartAsLaidOut)
{
    EXPECT_FALSE(form().ManualSensComboBox->isEditable());
    EXPECT_FALSE(form().AutoSensComboBox->isEditable());
    EXPECT_FALSE(form().ScaleComboBox->isEditable());
    ASSERT_EQ(form().ScaleComboBox->count(), 2);
    EXPECT_EQ(form().ScaleComboBox->itemText(0), QStringLiteral("0.1"));
    EXPECT_EQ(form().ScaleComboBox->itemText(1), QStringLiteral("0.01"));
    EXPECT_EQ(form().ScaleComboBox->currentIndex(), 0);

    for (QDateEdit *edit : {form().DateEditFrom, form().DateEditTo}) {
        EXPECT_TRUE(edit->calendarPopup());
        ASSERT_NE(edit->calendarWidget(), nullptr);
        EXPECT_TRUE(edit->calendarWidget()->isNavigationBarVisible());
        EXPECT_NE(edit->calendarWidget()->horizontalHeaderFormat(), QCalendarWidget::NoHorizontalHeader);
    }

    QSpinBox *shift = form().AutoShiftSpinEdit;
    EXPECT_EQ(shift->value(), 0);
    EXPECT_EQ(shift->singleStep(), 1);
    // The whole int range is expected, so that the field does not clamp a shift to the 0 to 99 a
    // spin box has by default.
    EXPECT_EQ(shift->minimum(), INT_MIN);
    EXPECT_EQ(shift->maximum(), INT_MAX);

    EXPECT_EQ(form().XYRadioGroup->title(), QStringLiteral("Выбор координаты"));
    const auto radios = form().XYRadioGroup->findChildren<QRadioButton *>();
    ASSERT_EQ(radios.size(), 2);
    EXPECT_EQ(radios[0]->text(), QStringLiteral("Координата X"));
    EXPECT_EQ(radios[1]->text(), QStringLiteral("Координата Y"));
    EXPECT_TRUE(radios[0]->isChecked());
    EXPECT_EQ(form().xyItemIndex(), 0);
    // one item per line, with the same space on the left and the right
    EXPECT_LT(radios[0]->geometry().bottom(), radios[1]->geometry().top());
    for (QRadioButton *r : radios) {
        EXPECT_GE(r->x(), 6);
        // QRect::right() is the last pixel inside the rectangle, hence the extra 1. In a group 170
        // wide, a button at x = 6 with a width of 158 has right() = 163, and 170 - 163 - 1 gives 6
        // on the other side too.
        EXPECT_EQ(r->x(), form().XYRadioGroup->width() - r->geometry().right() - 1);
    }
}

TEST_F(LayoutTest, ButtonsAreFlatGlyphsWithTooltipsAndTakeNoFocus)
{
    const struct {
        QToolButton *button;
        QString tooltip;
    } buttons[] = {{form().RefreshButton, QStringLiteral("Обновить")},
                   {form().PrintButton, QStringLiteral("Печать графиков")},
                   {form().ExcelButton, QStringLiteral("Экспорт в Excel")},
                   {form().SavePictureButton, QStringLiteral("Сохранить как изображение")}};
    for (const auto &b : buttons) {
        EXPECT_EQ(b.button->toolTip(), b.tooltip);
        EXPECT_TRUE(b.button->autoRaise()) << b.tooltip.toStdString();
        EXPECT_EQ(b.button->focusPolicy(), Qt::NoFocus) << b.tooltip.toStdString();
        EXPECT_EQ(b.button->iconSize(), QSize(24, 24));
        EXPECT_FALSE(b.button->icon().isNull()) << b.tooltip.toStdString();
        EXPECT_TRUE(b.button->text().isEmpty() || b.button->toolButtonStyle() == Qt::ToolButtonIconOnly);
    }
}

// The control on the lower panel that holds the focus (a date or number field
// takes it with its inner text field).
QWidget *focusedControl(TForm1 &f)
{
    QWidget *w = QApplication::focusWidget();
    // The climb stops below the radio group as well as below the panel, so a radio button is
    // returned itself and not as its group. With no focus the result is null; for a widget under
    // neither parent the climb ends at its top-level window.
    while (w && w->parentWidget() && w->parentWidget() != f.Panel2 && w->parentWidget() != f.XYRadioGroup)
        w = w->parentWidget();
    return w;
}

// Comparing names instead of pointers makes a failed order readable in the test output. A null
// entry is printed as "(none)", so lost focus shows up in the list instead of crashing it.
std::string names(const QList<QWidget *> &widgets)
{
    QStringList out;
    for (QWidget *w : widgets)
        out << (w ? w->objectName() : QStringLiteral("(none)"));
    return out.join(QStringLiteral(", ")).toStdString();
}

TEST_F(LayoutTest, TabKeyWalksTheControlsInLayoutOrder)
{
    // Focus changes take effect only in an active window, so without this wait focusWidget() could
    // be null when the first key is sent.
    QApplication::setActiveWindow(&form());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form()));
    form().ManualSensComboBox->setFocus(Qt::TabFocusReason);
    // The list starts with the first control and is full at nine entries: eight stops and the
    // return to the start. The limit of 40 presses ends the loop if the focus gets stuck
    // somewhere.
    QList<QWidget *> visited{focusedControl(form())};
    // A date field first steps through its day, month and year with the Tab key.
    for (int presses = 0; presses < 40 && visited.size() < 9; ++presses) {
        // The key goes to the widget that really has the focus, which may be the inner text field
        // of a date or number field. A press that only moves between the sections of one date adds
        // no entry.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (focusedControl(form()) != visited.last())
            visited << focusedControl(form());
    }
    const auto radios = form().XYRadioGroup->findChildren<QRadioButton *>();
    // Only the first radio button is expected, as Tab enters a group at its checked button and the
    // arrow keys move within it. value(0) yields null instead of failing when there are no
    // buttons. The first combo box at the end shows that the walk closes into a circle.
    const QList<QWidget *> expected{form().ManualSensComboBox, form().AutoSensComboBox, form().DateEditFrom,
                                    form().DateEditTo,         form().AutoShiftSpinEdit, form().ScaleComboBox,
                                    form().RawDataCheckBox,    radios.value(0),          form().ManualSensComboBox};
    EXPECT_EQ(names(visited), names(expected));
}

// ---------------------------------------------------------------- window size

TEST(FirstShowPlacement, WindowIsCentredOnTheScreen)
{
    testdb::Scratch db;
    db.exec(testing::standardInstallation());
    ErrorLog errors;
    Viewer viewer(db.viewerSettings());
    // The size is set before the first show, which is why this test builds its own viewer and
    // cannot use a fixture whose window is already on the screen.
    viewer.form.resize(740, 400); // smaller than the test screen, so it fits whole
    viewer.show();
    const QRect screen = viewer.form.screen()->availableGeometry();
    const QPoint centre = viewer.form.frameGeometry().center();
    // One pixel of tolerance covers the rounding of QRect::center() when a width or height is
    // even.
    EXPECT_LE(std::abs(centre.x() - screen.center().x()), 1) << "window at " << viewer.form.x();
    EXPECT_LE(std::abs(centre.y() - screen.center().y()), 1) << "window at " << viewer.form.y();
}

// On the tests' Full HD screen at a scale of 2 (960 x 540 to the window, less
// than its design size) the window opens whole on the screen, frame and title
// bar included, as large as the screen lets it (run in a child with
// QT_SCALE_FACTOR=2).
TEST(FirstShowPlacement, WindowOpensWholeOnAScreenSmallerThanItsDesignSize)
{
    bool inChild = false;
    // Qt reads the scale factor when the application starts, so it cannot be changed in the
    // running process. Everything below runs only in the child; the parent leaves here.
    if (!output::testing::rerunWith(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"), &inChild) || !inChild)
        return;
    testdb::Scratch db;
    db.exec(testing::standardInstallation());
    ErrorLog errors;
    Viewer viewer(db.viewerSettings());
    TForm1 &f = viewer.form;
    ASSERT_EQ(f.screen()->geometry(), QRect(0, 0, 960, 540));
    const QSize design = f.size();
    // Guards the premise: if the design size fitted on this screen, the checks below would pass
    // without the window having been shrunk at all.
    ASSERT_TRUE(design.width() > 960 || design.height() > 540) << "the design size fits the screen";
    viewer.show();
    const QRect room = f.screen()->availableGeometry();
    const QRect frame = f.frameGeometry();
    EXPECT_TRUE(room.contains(frame)) << "frame at " << frame.x() << ", " << frame.y() << ", " << frame.width()
                                      << " x " << frame.height();
    EXPECT_TRUE(room.contains(f.geometry()));
    EXPECT_GE(f.width(), f.minimumWidth());
    EXPECT_GE(f.height(), f.minimumHeight());
    // As large as the screen lets it: the side that did not fit fills the screen.
    if (design.height() > room.height()) {
        EXPECT_GE(frame.height(), room.height() - 1);
    }
    // Each side is checked only if the design size exceeded the room on that side, because a side
    // that already fitted has no reason to fill the screen.
    if (design.width() > room.width()) {
        EXPECT_GE(frame.width(), room.width() - 1);
    }
    EXPECT_TRUE(errors.messages().isEmpty()) << errors.messages().join('\n').toStdString();
}

TEST_F(LayoutTest, StatusBarHasThePanelOfIdsAndTheSummaryPanelFillingTheRest)
{
    QLabel *ids = nullptr;
    QLabel *summary = nullptr;
    // The two labels are recognised by their text, so the panels' texts must differ. If they were
    // equal, the first branch would take both labels and the summary would stay null, which the
    // assertion below reports.
    for (QLabel *label : form().StatusBar1->findChildren<QLabel *>()) {
        if (label->text() == form().statusPanelText(0))
            ids = label;
        else if (label->text() == form().statusPanelText(1))
            summary = label;
    }
    ASSERT_NE(ids, nullptr);
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(ids->width(), 200);
    EXPECT_LT(ids->x(), summary->x());
    // the summary is not cut, and reaches the right part of the bar
    EXPECT_GE(summary->width(), summary->fontMetrics().horizontalAdvance(summary->text()));
    EXPECT_GT(summary->geometry().right(), form().StatusBar1->width() - 40);
}


TEST_F(LayoutTest, AtDesignSizeTheChartTakesThe432PixelsAboveTheControls)
{
    // The heights add up to the window's: 432 for the chart, 216 for the lower panel and 23 for
    // the status bar make 671.
    form().resize(1047, 671);
    testing::settle();
    EXPECT_EQ(form().Panel1->geometry().size(), QSize(1047, 432));
    EXPECT_EQ(form().Chart1->size(), QSize(1047, 432));
    EXPECT_EQ(form().Panel2->size(), QSize(1047, 216));
}

TEST_F(LayoutTest, WindowCannotBeMadeSmallerThan740By400)
{
    EXPECT_EQ(form().minimumSize(), QSize(740, 400));
    // A request below the minimum is clamped by Qt, so both sides are asked for less than allowed
    // and must come back as exactly 740 by 400.
    form().resize(300, 200);
    testing::settle();
    EXPECT_EQ(form().size(), QSize(740, 400));
}

TEST_F(LayoutTest, EnlargingTheWindowGrowsOnlyTheChart)
{
    const QList<QWidget *> controls{form().ManualSensComboBox, form().AutoSensComboBox, form().DateEditFrom,
                                    form().DateEditTo,         form().AutoShiftSpinEdit, form().ScaleComboBox,
                                    form().RawDataCheckBox,    form().XYRadioGroup,      form().RefreshButton,
                                    form().PrintButton,        form().ExcelButton,       form().SavePictureButton};
    // The starting size lies above the minimum on both sides, so nothing is clamped and the growth
    // measured later is exactly the growth requested.
    form().resize(900, 600);
    testing::settle();
    QList<QRect> before;
    for (QWidget *w : controls)
        before << onPanel2(w);
    const QSize chartBefore = form().Chart1->size();
    const QSize windowBefore = form().size();

    form().resize(1400, 1000);
    testing::settle();
    // Stops the test if the window did not get the requested size, as the fixed widths expected
    // below would then mean nothing.
    ASSERT_EQ(form().size(), QSize(1400, 1000));
    for (int i = 0; i < controls.size(); ++i)
        EXPECT_EQ(onPanel2(controls[i]), before[i]) << controls[i]->objectName().toStdString();

    // All the growth must land in the chart: from 900 x 600 to 1400 x 1000 it gains 500 in width
    // and 400 in height, while the panel and the status bar keep their heights.
    EXPECT_EQ(form().Chart1->size(), chartBefore + (form().size() - windowBefore));
    EXPECT_EQ(form().Panel2->height(), 216);
    EXPECT_EQ(form().Panel2->width(), 1400);
    // With a height of 23 the bar starts at y = 1000 - 23 = 977. Row 216 of the lower panel, the
    // first one below it, has to map to the same y.
    EXPECT_EQ(form().StatusBar1->height(), 23);
    // the lower panel stays docked right above the status bar, the separator on its top edge
    EXPECT_EQ(form().Panel2->mapTo(&form(), QPoint(0, 216)).y(), form().StatusBar1->y());
    EXPECT_EQ(onPanel2(form().Bevel1).topLeft(), QPoint(0, 0));
    EXPECT_EQ(form().Bevel1->height(), 4);
    EXPECT_GE(form().Bevel1->width(), form().Panel2->width());
    // the chart fills everything above the lower panel
    EXPECT_EQ(form().Chart1->mapTo(&form(), QPoint(0, form().Chart1->height())).y(),
              form().Panel2->mapTo(&form(), QPoint(0, 0)).y());
    EXPECT_EQ(form().Chart1->width(), 1400);
}

// ---------------------------------------------------------------- label spacing on every surface

struct AxisLabels {
    // Length of the date axis in pixels. The tests also compare it before and after a change to
    // tell whether a new layout took place.
    double dateLength = 0;
    QVector<double> dateTicks;
    QVector<double> dateGaps;
    QVector<double> valueGaps;
};

// Reads what the last layout left in the axes, so a pending redraw must be finished first. The
// result holds its own vectors, and a snapshot stays as it was when the chart is laid out again.
AxisLabels labelsOf(const QCustomPlot *chart)
{
    return {chart::axisLengthPixels(chart->xAxis), chart->xAxis->tickVector(), labelGaps(chart->xAxis),
            labelGaps(chart->yAxis)};
}

void expectSpacedForTheirLayout(const AxisLabels &l)
{
    testdb::expectLabelGapsAsPromised(l.dateGaps, l.valueGaps);
}

struct WindowSize {
    const char *name;
    QSize size; // empty: maximised
};
void PrintTo(const WindowSize &c, std::ostream *os)
{
    *os << c.name;
}

class LabelSpacingTest : public ShownWindow, public ::testing::TestWithParam<WindowSize> {};

// Resizes or maximises the window, lets the redraw happen and checks the labels.
void expectLabelsFitAfter(TForm1 &form, const std::function<void()> &change, const char *what)
{
    // Adds the step's description to every failure below, since one test runs this function twice.
    SCOPED_TRACE(what);
    QCustomPlot *chart = form.Chart1;
    const double lengthBefore = chart::axisLengthPixels(chart->xAxis);
    change();
    testing::settle();
    // The pause between two rounds of settling leaves time for resize events that the window
    // system delivers late.
    QTest::qWait(20);
    testing::settle();
    const AxisLabels now = labelsOf(chart);
    // Without a changed axis length the checks below might be looking at the labels of the old
    // size and still pass. Every case therefore has to change the width, not only the height.
    EXPECT_NE(now.dateLength, lengthBefore);
    expectSpacedForTheirLayout(now);
    const QFontMetrics metrics(chart->xAxis->tickLabelFont());
    // Plans the ticks again from the current range, length and font. The positions can be compared
    // exactly, without a tolerance, because the chart is expected to have used the same inputs;
    // ticks left over from the previous size would differ.
    const auto plan = chart::DateTicker::plan(chart->xAxis->range().lower, chart->xAxis->range().upper, now.dateLength,
                                              chart::labelWidthIn(metrics), chart::labelClearance(metrics));
    ASSERT_TRUE(plan);
    EXPECT_EQ(now.dateTicks, plan->positions);
    EXPECT_EQ(chart->xAxis->label(), chart::dateAxisTitle(plan->unit));
}

TEST_P(LabelSpacingTest, AfterAResizeTheLabelsAreSpacedForTheNewSize)
{
    // Each case starts from the same known size, so the first change is a real one whatever size
    // the window opened with.
    form().resize(1047, 671);
    testing::settle();
    expectSpacedForTheirLayout(labelsOf(form().Chart1));

    const QSize size = GetParam().size;
    expectLabelsFitAfter(
        form(),
        [&] {
            // The Maximised case has a default QSize, which is -1 by -1 and counts as empty.
            if (size.isEmpty())
                form().showMaximized();
            else
                form().resize(size);
        },
        "from the design size");
    expectLabelsFitAfter(
        form(),
        [&] {
            // The maximised state has to be left before resizing, so that the size asked for is
            // the one the window takes.
            form().showNormal();
            form().resize(1047, 671);
        },
        "back to the design size");
    EXPECT_TRUE(errors.messages().isEmpty()) << errors.messages().join('\n').toStdString();
}

// The two narrow cases share the width of 740 but differ in height. At 400 the chart keeps only
// 400 - 216 - 23 = 161 pixels, which puts the value labels under pressure too.
INSTANTIATE_TEST_SUITE_P(Sizes, LabelSpacingTest,
                         ::testing::Values(WindowSize{"Narrowest", {740, 671}},
                                           WindowSize{"NarrowestAndLowest", {740, 400}},
                                           WindowSize{"Wide", {2400, 1100}}, WindowSize{"Maximised", {}}),
                         [](const auto &info) { return std::string(info.param.name); });

// One word of `pdftotext -bbox`, in points from the page's top left corner.
struct PdfWord {
    QString text;
    double xMin, yMin, xMax, yMax;
};

// The final "-" makes pdftotext write to its standard output, from where the words are read. If
// the tool cannot be started, takes longer than 30 seconds or exits with an error, the result is
// empty, which the caller must treat as a failure.
QVector<PdfWord> pdfWords(const QString &pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {};
    const QString html = QString::fromUtf8(p.readAllStandardOutput());
    // The first four groups are the box and the fifth is the text, so the order differs from that
    // of PdfWord. Entities in the text are not decoded, which makes no difference to labels of
    // digits, signs and points.
    static const QRegularExpression word(QStringLiteral(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
    QVector<PdfWord> words;
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        words << PdfWord{m.captured(5), m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(),
                         m.captured(4).toDouble()};
    }
    return words;
}

// Centres of the words matching `pattern` that line up (a row of date labels
// at one height, a column of value labels with one right edge), in order.
QVector<double> alignedCentres(const QVector<PdfWord> &words, const QRegularExpression &pattern,
                               double (*key)(const PdfWord &), double (*centre)(const PdfWord &))
{
    // Every candidate serves once as the anchor, and the longest line found around any of them
    // wins; on a tie the earlier one stays. Numbers elsewhere on the page thus drop out unless
    // they form a longer line. With no matching word the result is empty.
    QVector<const PdfWord *> candidates;
    for (const PdfWord &w : words) {
        if (pattern.match(w.text).hasMatch())
            candidates << &w;
    }
    QVector<double> best;
    for (const PdfWord *anchor : candidates) {
        QVector<double> line;
        for (const PdfWord *w : candidates) {
            // The tolerance is one point: tops at 700.2 and 700.9 belong to one row, while 702.0
            // starts another.
            if (std::abs(key(*w) - key(*anchor)) < 1.0)
                line << centre(*w);
        }
        if (line.size() > best.size())
            best = line;
    }
    // The PDF may list its words in any order, and gapsBetween needs ascending centres to give
    // positive distances.
    std::sort(best.begin(), best.end());
    return best;
}

// Gives one gap fewer than there are centres: 100, 160 and 225 yield 60 and 65. None or one centre
// yields no gaps.
QVector<double> gapsBetween(const QVector<double> &centres)
{
    QVector<double> gaps;
    for (int i = 1; i < centres.size(); ++i)
        gaps << centres[i] - centres[i - 1];
    return gaps;
}

struct PrintCase {
    const char *name;
    QPageLayout::Orientation orientation;
    bool zoomedToTwoDays;
};
void PrintTo(const PrintCase &c, std::ostream *os)
{
    *os << c.name;
}

class PrintedLabelsTest : public ShownWindow, public ::testing::TestWithParam<PrintCase> {};

TEST_P(PrintedLabelsTest, PageHasLabelsSpacedForThePageAndTheScreenKeepsItsOwn)
{
    QCustomPlot *chart = form().Chart1;
    if (GetParam().zoomedToTwoDays) {
        // a left drag to the lower right over two days of March 2021
        const QRect area = chart->axisRect()->rect();
        // The drag starts and ends two pixels inside the plot area's top and bottom edges, so that
        // neither the press nor the release falls outside it.
        const QPoint from(int(chart->xAxis->coordToPixel(testing::days(2021, 3, 5))), area.top() + 2);
        const QPoint to(int(chart->xAxis->coordToPixel(testing::days(2021, 3, 7))), area.bottom() - 2);
        QTest::mousePress(chart, Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(chart, to);
        QTest::mouseRelease(chart, Qt::LeftButton, Qt::NoModifier, to);
        testing::settle();
        // The drag covers about two days, and the limit of three leaves room for rounding to whole
        // pixels. If the zoom had not happened, the case would only repeat the unzoomed one.
        ASSERT_LT(chart->xAxis->range().size(), 3);
    }
    // Taken before printing and compared at the end, to show that the page's layout left nothing
    // behind on the screen.
    const AxisLabels screen = labelsOf(chart);
    expectSpacedForTheirLayout(screen);

    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("chart.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printer.setPageOrientation(GetParam().orientation);

    // What the chart laid out for the page, caught right after its layout.
    QVector<AxisLabels> layouts;
    // The probe is connected just before printing, so the first snapshot belongs to the page; a
    // later one may already be the screen's. It is disconnected right afterwards, so that the
    // replot further down adds nothing to the list.
    const auto probe = QObject::connect(chart, &QCustomPlot::afterLayout, [&] { layouts << labelsOf(chart); });
    output::printChart(chart, &printer);
    QObject::disconnect(probe);
    ASSERT_GE(layouts.size(), 1);
    const AxisLabels page = layouts.front();
    // Equal lengths would mean that the page had merely reused the screen's layout, and its
    // spacing would prove nothing.
    EXPECT_NE(page.dateLength, screen.dateLength);
    expectSpacedForTheirLayout(page);

    // On paper: the page's pixels are the chart's, scaled from the screen's
    // resolution to the printer's; pdftotext measures in points.
    const double pointsPerPixel = 72.0 / chart->logicalDpiY();
    const QVector<PdfWord> words = pdfWords(pdf);
    ASSERT_FALSE(words.isEmpty()) << "pdftotext found no words";
    // Matches labels such as "05", "12:30" or "05.03", but not a year of four digits. Labels in
    // one row share their top edge, so that is the key, and the gaps run between horizontal
    // centres.
    const QVector<double> dates =
        alignedCentres(words, QRegularExpression(QStringLiteral(R"(^\d\d([.:]\d\d)?$)")),
                       [](const PdfWord &w) { return w.yMin; }, [](const PdfWord &w) { return (w.xMin + w.xMax) / 2; });
    // This pattern also accepts a date label such as "05", so the text alone does not separate the
    // axes. The right edge does: value labels share it, while the labels in a row of dates each
    // have their own.
    const QVector<double> values =
        alignedCentres(words, QRegularExpression(QStringLiteral(R"(^-?\d+(\.\d+)?(e[-+]\d+)?$)")),
                       [](const PdfWord &w) { return w.xMax; }, [](const PdfWord &w) { return (w.yMin + w.yMax) / 2; });
    // Ties the paper to the layout: a tick whose label was dropped or cut off in print would make
    // the counts differ.
    EXPECT_EQ(dates.size(), page.dateTicks.size());
    // In points, which at 96 dpi is the size of one chart pixel (72 / 96 = 0.75).
    const double slack = 0.75; // glyph boxes against the exact tick
    // Beyond 70 px only where the labels took a coarser step to stand apart.
    expectGapsWithin(gapsBetween(dates), chart::DateTicker::kMinLength * pointsPerPixel - slack,
                     2.5 * chart::DateTicker::kMaxLength * pointsPerPixel + slack, "printed date labels");
    // The value labels get no allowance for a coarser step, so their upper limit is the plain
    // maximum, without the factor of 2.5 used for the dates.
    expectGapsWithin(gapsBetween(values), chart::ValueTicker::kMinLength * pointsPerPixel - slack,
                     chart::ValueTicker::kMaxLength * pointsPerPixel + slack, "printed value labels");

    // the screen's next redraw has the screen's labels, not the page's
    chart->replot();
    testing::settle();
    const AxisLabels after = labelsOf(chart);
    // The comparison is exact because the same range, size and font must lead to the same numbers.
    // Any range, size or tick setting not restored after printing would show up here.
    EXPECT_EQ(after.dateLength, screen.dateLength);
    EXPECT_EQ(after.dateTicks, screen.dateTicks);
    EXPECT_EQ(after.dateGaps, screen.dateGaps);
    EXPECT_EQ(after.valueGaps, screen.valueGaps);
    EXPECT_TRUE(errors.messages().isEmpty()) << errors.messages().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Pages, PrintedLabelsTest,
                         ::testing::Values(PrintCase{"Portrait", QPageLayout::Portrait, false},
                                           PrintCase{"Landscape", QPageLayout::Landscape, false},
                                           PrintCase{"PortraitZoomedToTwoDays", QPageLayout::Portrait, true},
                                           PrintCase{"LandscapeZoomedToTwoDays", QPageLayout::Landscape, true}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace app

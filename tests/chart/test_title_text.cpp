/*
 * Checks that names and titles holding control characters, bidirectional marks or far too much
 * text still come out as one or two readable lines. The tests follow the text along its path:
 * model::displayEntryText turns raw names into one line, model::chartTitle joins such lines with
 * the coordinate, model::fitTitleLines breaks or shortens the title for a given width, and
 * TitleElement shows the result in a live plot. Two predicates, one for control characters and one
 * for balanced isolates, state rules that the shown text is held to along the way. The last test
 * needs a QCustomPlot widget and its replots; the earlier ones work on strings, a text layout or
 * font metrics.
 */
#include "ChartSetup.h"
#include "SeriesLoader.h"
#include "TitleText.h"

#include <qcustomplot.h>

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <optional>

using namespace chart;

namespace {

// FSI and RLI open isolates that PDI ends, while RLO opens an override that the PDI of an isolate
// around it ends as well. The expected texts below rely on that last rule: a name wrapped in FSI
// and PDI cannot turn the text behind it.
const QString FSI = QString(QChar(0x2068));
const QString PDI = QString(QChar(0x2069));
const QString RLO = QString(QChar(0x202E));
const QString RLI = QString(QChar(0x2067));

// Isolate starts minus isolate ends, never below zero on the way.
bool isolatesBalanced(const QString& text)
{
    // U+2066 to U+2068 are the three isolate starts. Overrides are not counted, because the end of
    // an enclosing isolate closes them too. PDI + RLI would sum to zero, but it takes the depth to
    // -1 first and so fails at once.
    int depth = 0;
    for (QChar c : text) {
        if (c.unicode() >= 0x2066 && c.unicode() <= 0x2068)
            ++depth;
        else if (c.unicode() == 0x2069 && --depth < 0)
            return false;
    }
    return depth == 0;
}

bool hasControl(const QString& text)
{
    for (QChar c : text) {
        // Tab, line feed, NUL, DEL and the C1 range are Other_Control, but U+2028 and U+2029 have
        // categories of their own and need the other two tests. Bidirectional marks are
        // Other_Format, so an isolated name still passes.
        if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
            c.category() == QChar::Separator_Paragraph)
            return true;
    }
    return false;
}

} // namespace

TEST(DisplayEntryText, OrdinaryNamesStayExactlyAsTheyAre)
{
    // The signs, the surrogate pair, U+00A0 and U+200B are neither control characters nor
    // right-to-left, so they must not be replaced or cause an isolate. The empty name stays empty
    // and gets no marks.
    const QString names[] = {
        "Секция 1: ОТ-1",
        ": А",
        "Б: ",
        "",
        "Section 12: PL-3 (old) / x",
        "Секция «Левый берег»: ОТ-1, ОТ-2 № 5 — 100% ≈ 0,5 мм",
        QString::fromUtf8("Секция 😀: ОТ-1"),                 // beyond the basic plane
        QString::fromUtf8("Секция\u00a01:\u200bОТ-1"), // no-break and zero-width space
    };
    for (const QString& n : names) {
        SCOPED_TRACE(n.toStdString());
        EXPECT_EQ(model::displayEntryText(n), n);
    }
}

TEST(DisplayEntryText, HostileNamesAreShownOnOneLineAndIsolated)
{
    // One control character becomes one space: "\r\n" gives two and 300 line feeds give 300. A PDI
    // without a start is dropped. An isolate left open gets its own PDI before the one that closes
    // the outer FSI, hence two at the end of "a" + RLI + "b". Text that is already one closed
    // isolate gets no second pair. The text with NUL passes its length, 12, since fromUtf16 would
    // otherwise stop at the NUL.
    const struct {
        const char* name;
        QString in;
        QString out;
    } cases[] = {
        {"line feed", "Секция\n1: ОТ-1", "Секция 1: ОТ-1"},
        {"carriage return and line feed", "А\r\nБ: В", "А  Б: В"},
        {"tab, NUL, DEL and C1 controls", QString::fromUtf16(u"А\tБ\0В\x7f" u"Г\x85Д: Е", 12),
         "А Б В Г Д: Е"},
        {"line and paragraph separators", QString::fromUtf16(u"А\x2028Б\x2029В"), "А Б В"},
        {"three hundred line breaks", "Секция" + QString(300, u'\n') + ": ОТ-1",
         "Секция" + QString(300, u' ') + ": ОТ-1"},
        {"unclosed right-to-left override", "Секция " + RLO + "1: ОТ-1",
         FSI + "Секция " + RLO + "1: ОТ-1" + PDI},
        {"right-to-left letters", QString::fromUtf8("שער: ОТ-1"), FSI + QString::fromUtf8("שער: ОТ-1") + PDI},
        {"Arabic letters", QString::fromUtf8("سد: 1"), FSI + QString::fromUtf8("سد: 1") + PDI},
        {"stray isolate end first", PDI + RLO + "x", FSI + RLO + "x" + PDI},
        {"unclosed isolate", "a" + RLI + "b", FSI + "a" + RLI + "b" + PDI + PDI},
        {"already one isolate", RLI + "abc" + PDI, RLI + "abc" + PDI},
        {"control and override together", "x\n" + RLO + "y", FSI + "x " + RLO + "y" + PDI},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString shown = model::displayEntryText(c.in);
        EXPECT_EQ(shown, c.out);
        EXPECT_FALSE(hasControl(shown));
        EXPECT_TRUE(isolatesBalanced(shown));
        // A list entry that was already treated is passed in again when it becomes part of a
        // title, so a second pass must not add another FSI and PDI.
        EXPECT_EQ(model::displayEntryText(shown), shown) << "not stable when applied again";
    }
}

TEST(DisplayEntryText, VeryLongNamesKeepTheirEndsAndLoseTheirMiddle)
{
    const QString start = "Начало: ";
    const QString end = " :конец";
    const struct {
        const char* name;
        QString in;
        // Depends on what is left after the cut, not on the input. With the override cut out, 3008
        // characters stand before the RLO and 3007 behind it, so it goes with the middle and no
        // marks are needed. In the next case nine characters follow it, so it stays in the kept
        // end and the name is isolated.
        bool isolated;
    } cases[] = {
        {"one megabyte", start + QString(1 << 20, u'ж') + end, false},
        {"just one too long", start + QString(model::kLongestEntryText + 1 - start.size() - end.size(), u'ж') + end, false},
        {"long with an override cut out", start + QString(3000, u'ж') + RLO + QString(3000, u'ж') + end, false},
        {"long with an override near the end", start + QString(6000, u'ж') + RLO + "ab" + end, true},
        {"long with an isolate around the middle",
         start + QString(3000, u'ж') + RLI + QString(3000, u'ж') + PDI + end, true},
        {"long with pairs of surrogates", start + QString::fromUtf8("😀").repeated(4000) + end, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString shown = model::displayEntryText(c.in);
        // Four characters above the limit leave room for isolate marks, such as the FSI and PDI
        // around the isolated cases.
        EXPECT_LE(shown.size(), model::kLongestEntryText + 4);
        EXPECT_TRUE(shown.contains(QStringLiteral("…")));
        EXPECT_TRUE(shown.startsWith(c.isolated ? FSI + start : start));
        EXPECT_TRUE(shown.endsWith(c.isolated ? end + PDI : end));
        EXPECT_TRUE(isolatesBalanced(shown));
        EXPECT_EQ(model::displayEntryText(shown), shown);
        // An emoji takes two UTF-16 units, so a cut at an arbitrary index could leave half of one.
        // A high surrogate must still have its low one right behind it, and the other way round.
        for (qsizetype i = 0; i < shown.size(); ++i) {
            if (shown[i].isHighSurrogate()) {
                EXPECT_TRUE(i + 1 < shown.size() && shown[i + 1].isLowSurrogate()) << i;
            } else if (shown[i].isLowSurrogate()) {
                EXPECT_TRUE(i > 0 && shown[i - 1].isHighSurrogate()) << i;
            }
        }
    }
    // Together with the case that is one too long, this fixes the limit as inclusive: exactly
    // kLongestEntryText characters pass unchanged, one more brings the ellipsis.
    const QString exact = start + QString(model::kLongestEntryText - start.size() - end.size(), u'ж') + end;
    EXPECT_EQ(model::displayEntryText(exact), exact);
}

namespace {

// Whether the characters of `part`, found in `text` from `from` on, are laid
// out left to right, each after the one before it, as a left-to-right line
// shows them.
bool readsLeftToRight(const QString& text, const QString& part, qsizetype from)
{
    const qsizetype start = text.indexOf(part, from);
    if (start < 0)
        return false;
    QTextLayout layout(text, QFont(QStringLiteral("DejaVu Sans")));
    QTextOption option;
    // With a fixed base direction, right-to-left letters at the start of a name cannot turn the
    // whole line.
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // Wide enough to keep the whole text in the single line created here, since positions are
    // asked of this line alone.
    line.setLineWidth(100000);
    layout.endLayout();
    // cursorToX gives the x of the cursor before a character. The nine characters of "nul after"
    // make eight comparisons; in a reversed run x falls instead of rising.
    for (qsizetype i = start + 1; i < start + part.size(); ++i) {
        if (!(line.cursorToX(int(i)) > line.cursorToX(int(i - 1))))
            return false;
    }
    return true;
}

} // namespace

// Each name of an entry is isolated on its own: a right-to-left override in
// the element name reverses that name only, never the sensor's name after it.
TEST(DisplayEntryText, ElementAndSensorNamesAreIsolatedEachOnItsOwn)
{
    // The ": " between the names stands outside both isolates, and a name that needs no marks
    // stays bare even when the other one is wrapped. An isolate left open in the element is closed
    // before the colon.
    const struct {
        const char* name;
        QString element;
        QString sensor;
        QString shown;
    } cases[] = {
        {"ordinary", "Секция 1", "ОТ-1", "Секция 1: ОТ-1"},
        {"ordinary with a colon", "Секция: левая", "ОТ-1: старый", "Секция: левая: ОТ-1: старый"},
        {"empty names", "", "", ": "},
        {"override in the element", "Секция " + RLO + "1", "nul after", FSI + "Секция " + RLO + "1" + PDI + ": nul after"},
        {"override in the sensor", "Секция 1", RLO + "ОТ-1", "Секция 1: " + FSI + RLO + "ОТ-1" + PDI},
        {"overrides in both", RLO + "a", RLO + "b", FSI + RLO + "a" + PDI + ": " + FSI + RLO + "b" + PDI},
        {"unclosed isolate in the element", "a" + RLI + "b", "c", FSI + "a" + RLI + "b" + PDI + PDI + ": c"},
        {"line break in the element", "Секция\n1", "ОТ-1", "Секция 1: ОТ-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString shown = model::displayEntryText(c.element, c.sensor);
        EXPECT_EQ(shown, c.shown);
        EXPECT_TRUE(isolatesBalanced(shown));
        EXPECT_FALSE(hasControl(shown));
        // The list's text is also what the title is made of: shown again it stays safe.
        EXPECT_TRUE(isolatesBalanced(model::displayEntryText(shown)));
    }

    // As drawn: the sensor's name reads left to right in the list and in the title.
    const QString list = model::displayEntryText("nul " + RLO + "before", "nul after");
    EXPECT_TRUE(readsLeftToRight(list, "nul after", list.indexOf(": ")));
    const QString title = model::chartTitle(list, std::nullopt, "x");
    EXPECT_TRUE(readsLeftToRight(title, "nul after", title.indexOf(": ")));
    // What one isolate around the pair gave: the sensor's name reversed.
    const QString pair = model::displayEntryText("nul " + RLO + "before: nul after");
    // The single FSI and PDI enclose both names here, so the RLO stays in force up to the PDI
    // behind the sensor's name.
    EXPECT_FALSE(readsLeftToRight(pair, "nul after", pair.indexOf(": ")));

    // Long names keep both ends of each name.
    const QString longShown = model::displayEntryText("Начало" + QString(5000, u'ж'), QString(5000, u'ш') + "конец");
    EXPECT_LE(longShown.size(), model::kLongestEntryText + 4);
    EXPECT_TRUE(longShown.startsWith("Начало"));
    EXPECT_TRUE(longShown.endsWith("конец"));
    // Both names lose their middle, yet the joined text keeps to the bound used for one entry: the
    // limit covers the pair, not each name.
    EXPECT_EQ(longShown.count(QStringLiteral("…")), 2);
}

TEST(ChartTitle, IsolatesEachHostileNameSoTheRestKeepsItsDirection)
{
    // The marks go around the manual name alone, which leaves " - ", the second name and the
    // coordinate outside the override.
    const QString manual = "Секция 1: ОТ-" + RLO + "1";
    EXPECT_EQ(model::chartTitle(manual, QString("Секция 1: ВТ-1"), "x"),
              FSI + manual + PDI + " - Секция 1: ВТ-1 / координата X");
    EXPECT_EQ(model::chartTitle(QString("Секция 1: ОТ-1"), QString("Секция 1: ВТ-1"), "mx"),
              "Секция 1: ОТ-1 - Секция 1: ВТ-1 / координата MX");
    // Without a second name its " - " goes too. The line break is replaced here as well, so raw
    // names may be passed in.
    EXPECT_EQ(model::chartTitle(QString("a\nb"), std::nullopt, "y"), "a b / координата Y");
}

namespace {

QFont testFont()
{
    QFont f(QStringLiteral("DejaVu Sans"));
    // A size in pixels rather than points keeps the measured widths independent of the screen's
    // resolution.
    f.setPixelSize(13);
    return f;
}

int lineCount(const QString& text)
{
    // Line feeds separate lines, so two lines hold one of them; empty text counts as no line
    // rather than one.
    return text.isEmpty() ? 0 : static_cast<int>(text.count(u'\n')) + 1;
}

} // namespace

TEST(FitTitleLines, OneLineWhenItFitsTwoWhenNeededNeverMore)
{
    const QFontMetricsF m(testFont());
    const QString ordinary = "Секция 1: ОТ-1 - Секция 1: ВТ-1 / координата X";
    const double ordinaryWidth = m.horizontalAdvance(ordinary);
    const QString hostile = model::displayEntryText("Секция " + RLO + QString(5000, u'ж') + "конец") +
                            " - Секция 1: ВТ-1 / координата X";
    // Two widths are fractions of the measured title, so the expectations do not hang on exact
    // glyph sizes. At 0.7 two lines offer 1.4 times the width needed and the whole text fits; at
    // 0.3 they offer 0.6 and it must be shortened. A title exactly as wide as the band still
    // counts as fitting.
    const struct {
        const char* name;
        QString title;
        double width;
        int lines;
        bool shortened;
    } cases[] = {
        {"ordinary, wide band", ordinary, 1000, 1, false},
        {"ordinary, exactly wide enough", ordinary, ordinaryWidth, 1, false},
        {"ordinary, a little too narrow", ordinary, ordinaryWidth * 0.7, 2, false},
        {"ordinary, far too narrow", ordinary, ordinaryWidth * 0.3, 2, true},
        {"empty", QString(), 500, 0, false},
        {"hostile, screen", hostile, 1047, 2, true},
        {"hostile, narrow", hostile, 300, 2, true},
        {"hostile, wide", hostile, 2400, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString shown = model::fitTitleLines(c.title, m, c.width);
        EXPECT_EQ(lineCount(shown), c.lines) << shown.toStdString();
        // Both lines must fit the same band, so they are measured one by one; half a pixel allows
        // for rounding.
        for (const QString& line : shown.split(u'\n'))
            EXPECT_LE(m.horizontalAdvance(line), c.width + 0.5);
        EXPECT_EQ(shown.contains(QStringLiteral("…")), c.shortened);
        EXPECT_TRUE(isolatesBalanced(shown));
        if (c.lines == 1) {
            EXPECT_EQ(shown, c.title);
        }
        // In the hostile title the first three characters include the opening FSI, so shortening
        // must keep that mark, and the balance check above then demands its PDI.
        if (c.shortened) {
            // both ends stay: the start of the first name and the coordinate
            EXPECT_TRUE(shown.startsWith(c.title.left(3)));
            EXPECT_TRUE(shown.endsWith(c.title.right(3)));
        }
    }
}

TEST(TitleElement, HostileNamesNeverTakeMoreThanTwoLinesOfTheChart)
{
    QCustomPlot plot;
    plot.resize(1047, 432);
    const ChartHandles h = configureChart(&plot);
    h.manualSeries->addData({44256, 44257, 44258}, {-1.2, 0.4, 2.0});
    plot.show();
    plot.replot();
    // This height is the reference for the titles set below, so it is read after a replot has laid
    // out the chart and before the title changes.
    const int oneLinePlotHeight = plot.axisRect()->rect().height();
    const int lineHeight = QFontMetrics(h.title->font()).height();

    // The cast gives access to shownText(), the lines as fitted, which the end of the test
    // compares with text(), the title as set.
    const auto* title = dynamic_cast<model::TitleElement*>(h.title);
    ASSERT_NE(title, nullptr);
    const struct {
        const char* name;
        QString manual;
    } cases[] = {
        {"three hundred line breaks", "Секция" + QString(300, u'\n') + ": ОТ-1"},
        {"one megabyte", "Секция: " + QString(1 << 20, u'ж')},
        {"unclosed override", "Секция " + RLO + "1: ОТ-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        h.title->setText(model::chartTitle(c.manual, QString("Секция 1: ВТ-1"), "x"));
        plot.replot();
        EXPECT_LE(lineCount(title->shownText()), 2);
        // A second title line may cost the plot one line height, plus a pixel for rounding. Three
        // hundred line breaks drawn as they stand would cost 300 lines.
        EXPECT_GE(plot.axisRect()->rect().height(), oneLinePlotHeight - lineHeight - 1);
        EXPECT_LE(h.title->outerRect().width(), plot.width());
        // the value axis still has its labels
        EXPECT_GE(plot.yAxis->tickVector().size(), 2);
    }
    // Back at a title that fits on one line, the plot must regain its full height: the space given
    // to a longer title does not stick.
    h.title->setText("Секция 1: ОТ-1 - Секция 1: ВТ-1 / координата X");
    plot.replot();
    EXPECT_EQ(title->shownText(), h.title->text());
    EXPECT_EQ(plot.axisRect()->rect().height(), oneLinePlotHeight);
}

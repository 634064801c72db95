#pragma once

#include <QString>
#include <qcustomplot.h>

class QFontMetricsF;

namespace model {

// Longest entry text shown, in UTF-16 code units; longer ones lose their middle.
inline constexpr int kLongestEntryText = 1000;

// A sensor entry's text (element name, ": ", sensor name) as the chart title
// and the sensor lists show it. Names come from the database as they are, so:
// - every control character (line breaks, tabs, NUL, ...) and the line and
//   paragraph separators show as one space each, so the text stays on one line;
// - a text longer than kLongestEntryText keeps its start and its end with "…"
//   between them;
// - a text with right-to-left letters or direction controls is wrapped in a
//   first-strong isolate (U+2068 ... U+2069) with its own isolates balanced, so
//   nothing in it can reorder the text around it.
// Any other text (Latin, Cyrillic, digits, punctuation) comes back unchanged.
// Applying it to its own result changes nothing.
QString displayEntryText(const QString &text);

// The same for an entry given as its two names: the element name and the
// sensor name are each made safe on their own (each at most half of
// kLongestEntryText, each isolated when it steers direction), so a
// direction control in the element name cannot reorder the sensor name.
// Ordinary names give exactly "element: sensor".
QString displayEntryText(const QString &element, const QString &sensor);

// The title as drawn in a band `width` pixels wide: unchanged when it fits on
// one line; otherwise broken into two lines (at a blank where one is near
// enough), and when two lines are not enough, shortened in the middle ("…")
// so that it fits on two. Isolates cut by the shortening are closed and
// reopened around the "…", so direction marks still cannot leak.
QString fitTitleLines(const QString &title, const QFontMetricsF &metrics, double width);

// The chart's title band: draws its text as fitTitleLines gives it for the
// width of the surface it is laid out on (screen, page or picture), so it never
// takes more than two lines.
class TitleElement : public QCPTextElement {
    Q_OBJECT
public:
    explicit TitleElement(QCustomPlot *chart);

    // The text as drawn at the current width.
    QString shownText() const;

protected:
    void draw(QCPPainter *painter) override;
    QSize minimumOuterSizeHint() const override;
    QSize maximumOuterSizeHint() const override;

private:
    QSize textSize() const;
    mutable QString m_cacheText;
    mutable QFont m_cacheFont;
    mutable int m_cacheWidth = -1;
    mutable QString m_cacheShown;
};

} // namespace model

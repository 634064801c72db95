#include "TitleText.h"

#include <QFontMetricsF>

#include <algorithm>

namespace model {

namespace {

constexpr char16_t kFsi = 0x2068;
constexpr char16_t kPdi = 0x2069;
const QString kEllipsis = QStringLiteral("…");

bool isIsolateStart(QChar c)
{
    return c.unicode() == 0x2066 || c.unicode() == 0x2067 || c.unicode() == kFsi;
}

// Characters that make a text take part in right-to-left reordering: letters
// and numbers of right-to-left scripts and every explicit direction control.
bool steersDirection(QChar c)
{
    switch (c.direction()) {
    case QChar::DirR:
    case QChar::DirAL:
    case QChar::DirAN:
    case QChar::DirLRE:
    case QChar::DirLRO:
    case QChar::DirRLE:
    case QChar::DirRLO:
    case QChar::DirPDF:
    case QChar::DirLRI:
    case QChar::DirRLI:
    case QChar::DirFSI:
    case QChar::DirPDI:
        return true;
    default:
        return false;
    }
}

bool isControl(QChar c)
{
    const auto category = c.category();
    return category == QChar::Other_Control || category == QChar::Separator_Line ||
           category == QChar::Separator_Paragraph;
}

// Drops every isolate end that closes nothing and closes every isolate left open.
QString balancedIsolates(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    int depth = 0;
    for (QChar c : text) {
        if (isIsolateStart(c)) {
            ++depth;
        } else if (c.unicode() == kPdi) {
            if (depth == 0)
                continue;
            --depth;
        }
        out += c;
    }
    out += QString(depth, QChar(kPdi));
    return out;
}

// Whether the text is one isolate: it opens with an isolate start whose end is its last character.
bool isOneIsolate(const QString &text)
{
    if (text.size() < 2 || !isIsolateStart(text.front()) || text.back().unicode() != kPdi)
        return false;
    int depth = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isIsolateStart(text[i]))
            ++depth;
        else if (text[i].unicode() == kPdi && --depth == 0)
            return i == text.size() - 1;
    }
    return false;
}

// Never cut between the two halves of a surrogate pair.
qsizetype headEnd(const QString &text, qsizetype n)
{
    if (n > 0 && n < text.size() && text[n - 1].isHighSurrogate())
        --n;
    return n;
}
qsizetype tailStart(const QString &text, qsizetype n)
{
    if (n > 0 && n < text.size() && text[n].isLowSurrogate())
        ++n;
    return n;
}

// text[0, head) + "…" + text[tail, end), with the isolates open at `head`
// closed before the "…" continues and those open at `tail` opened again after it.
QString cutMiddle(const QString &text, qsizetype head, qsizetype tail)
{
    QString openAtHead, openAtTail;
    QString stack;
    for (qsizetype i = 0; i < tail; ++i) {
        if (i == head)
            openAtHead = stack;
        if (isIsolateStart(text[i]))
            stack += text[i];
        else if (text[i].unicode() == kPdi && !stack.isEmpty())
            stack.chop(1);
    }
    if (head >= tail)
        openAtHead = stack;
    openAtTail = stack;
    return text.left(head) + kEllipsis + QString(openAtHead.size(), QChar(kPdi)) + openAtTail + text.mid(tail);
}

} // namespace

namespace {

QString displayPart(const QString &text, qsizetype longest)
{
    QString s = text;
    for (QChar &c : s) {
        if (isControl(c))
            c = u' ';
    }
    s = balancedIsolates(s);

    QChar isolateStart;
    if (isOneIsolate(s)) {
        isolateStart = s.front();
        s = s.mid(1, s.size() - 2);
    }
    if (s.size() > longest) {
        const qsizetype keep = longest - kEllipsis.size();
        const qsizetype head = headEnd(s, keep / 2);
        const qsizetype tail = tailStart(s, s.size() - (keep - keep / 2));
        s = balancedIsolates(cutMiddle(s, head, tail));
    }
    if (!isolateStart.isNull())
        return isolateStart + s + QChar(kPdi);
    if (std::any_of(s.cbegin(), s.cend(), steersDirection))
        return QChar(kFsi) + s + QChar(kPdi);
    return s;
}

} // namespace

QString displayEntryText(const QString &text)
{
    return displayPart(text, kLongestEntryText);
}

QString displayEntryText(const QString &element, const QString &sensor)
{
    return displayPart(element, kLongestEntryText / 2) + QStringLiteral(": ") +
           displayPart(sensor, kLongestEntryText / 2);
}

namespace {

// Longest prefix of `text` no wider than `width`, ending at a blank when one
// lies in the last third of it; at least one character.
qsizetype firstLineLength(const QString &text, const QFontMetricsF &metrics, double width)
{
    qsizetype low = 1, high = text.size();
    while (low < high) {
        const qsizetype mid = (low + high + 1) / 2;
        if (metrics.horizontalAdvance(text.left(mid)) <= width)
            low = mid;
        else
            high = mid - 1;
    }
    low = headEnd(text, low);
    if (low >= text.size())
        return text.size();
    const qsizetype blank = text.lastIndexOf(u' ', low);
    if (blank > 0 && blank >= low * 2 / 3)
        return blank + 1;
    return std::max<qsizetype>(low, 1);
}

// Two lines when they fit, otherwise an empty text.
QString twoLines(const QString &text, const QFontMetricsF &metrics, double width)
{
    const qsizetype first = firstLineLength(text, metrics, width);
    const QString rest = text.mid(first);
    if (metrics.horizontalAdvance(rest) > width)
        return QString();
    QString line1 = text.left(first);
    while (line1.endsWith(u' '))
        line1.chop(1);
    return line1 + u'\n' + rest;
}

} // namespace

QString fitTitleLines(const QString &title, const QFontMetricsF &metrics, double width)
{
    if (title.isEmpty() || metrics.horizontalAdvance(title) <= width)
        return title;
    if (width <= 0)
        return QString();
    if (const QString lines = twoLines(title, metrics, width); !lines.isEmpty())
        return lines;
    // Keep as much of both ends as two lines hold; the break costs a little of
    // the second line, so aim lower until it fits.
    double budget = 2 * width;
    for (int attempt = 0; attempt < 12; ++attempt) {
        budget *= 0.92;
        const double half = (budget - metrics.horizontalAdvance(kEllipsis)) / 2;
        qsizetype head = 0;
        while (head < title.size() && metrics.horizontalAdvance(title.left(head + 1)) <= half)
            ++head;
        qsizetype tail = title.size();
        while (tail > head && metrics.horizontalAdvance(title.mid(tail - 1)) <= half)
            --tail;
        const QString shortened = cutMiddle(title, headEnd(title, head), tailStart(title, tail));
        if (const QString lines = twoLines(shortened, metrics, width); !lines.isEmpty())
            return lines;
    }
    return metrics.elidedText(title, Qt::ElideMiddle, width);
}

TitleElement::TitleElement(QCustomPlot *chart) : QCPTextElement(chart, QString()) {}

QString TitleElement::shownText() const
{
    const int width = mParentPlot ? mParentPlot->viewport().width() - mMargins.left() - mMargins.right() : 0;
    if (m_cacheWidth != width || m_cacheText != mText || m_cacheFont != mFont) {
        m_cacheWidth = width;
        m_cacheText = mText;
        m_cacheFont = mFont;
        m_cacheShown = fitTitleLines(mText, QFontMetricsF(mFont), width);
    }
    return m_cacheShown;
}

QSize TitleElement::textSize() const
{
    // As the plain text element measures itself, for the text as shown; an
    // empty title keeps the height of one line.
    const QString shown = shownText();
    return QFontMetrics(mFont).boundingRect(0, 0, 0, 0, Qt::AlignCenter, shown).size();
}

QSize TitleElement::minimumOuterSizeHint() const
{
    QSize result = textSize();
    result.rwidth() += mMargins.left() + mMargins.right();
    result.rheight() += mMargins.top() + mMargins.bottom();
    return result;
}

QSize TitleElement::maximumOuterSizeHint() const
{
    QSize result = textSize();
    result.setWidth(QWIDGETSIZE_MAX);
    result.rheight() += mMargins.top() + mMargins.bottom();
    return result;
}

void TitleElement::draw(QCPPainter *painter)
{
    painter->setFont(mainFont());
    painter->setPen(QPen(mainTextColor()));
    painter->drawText(mRect, mTextFlags, shownText(), &mTextBoundingRect);
}

} // namespace model

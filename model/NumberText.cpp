/*
 * Turns numbers into text in two styles that share one fixed-decimals core, plainNumber. Signs are
 * decided on the rounded digits rather than on the value, so both styles agree on what counts as
 * zero. Only the on-screen path turns NaN, infinities and huge magnitudes aside before they reach
 * that core.
 */
#include "NumberText.h"

#include "DateText.h"
#include "Formats.h"

#include <algorithm>
#include <cmath>

namespace model {

namespace {

// Judges the text, not the value: "-0.00" strips to nothing and is zero, "0.01" leaves "1" and is
// not.
bool isZero(const QString &digits)
{
    return QString(digits).remove(u'-').remove(u'0').remove(u'.').isEmpty();
}

// A plain text ("-" and ".") as shown on screen: the minus sign, "+" when asked.
QString onScreen(const QString &plain, bool plus)
{
    if (plain.startsWith(u'-'))
        return kMinusSign + plain.mid(1);
    if (plus && !isZero(plain))
        return u'+' + plain;
    return plain;
}

} // namespace

QString plainNumber(double value, int decimals)
{
    QString text = data::formatFixed(value, decimals);
    // A value that rounds to zero shows no sign.
    if (text.startsWith(u'-') && isZero(text))
        text.remove(0, 1);
    return text;
}

QString displayNumber(double value, int decimals, bool plus)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value < 0 ? kMinusSign + QStringLiteral("∞") : (plus ? QStringLiteral("+∞") : QStringLiteral("∞"));
    // With 0 decimals the clamp still gives one: 1.5e9 reads "1.5e+09". At this magnitude the
    // exponent is positive, so only a leading hyphen needs replacing.
    if (std::fabs(value) >= kLargestFixed) {
        // printf ignores the locale: the decimal point is always ".".
        const QString text = QString::asprintf("%.*e", std::clamp(decimals, 1, 16), value);
        if (text.startsWith(u'-'))
            return kMinusSign + text.mid(1);
        return plus ? u'+' + text : text;
    }
    return onScreen(plainNumber(value, decimals), plus);
}

QString displayInteger(long long value, bool plus)
{
    return onScreen(QString::number(value), plus);
}

QString numberText(double value, int decimals, bool plus, Signs signs)
{
    if (signs == Signs::Screen)
        return displayNumber(value, decimals, plus);
    const QString plain = plainNumber(value, decimals);
    return plus && !plain.startsWith(u'-') && !isZero(plain) ? u'+' + plain : plain;
}

QString stepWithDateText(double sizeMm, double date, Signs signs, int decimals)
{
    // The comparison is false for NaN as well, so NaN and infinities also take the fallback text.
    const QString size = std::fabs(sizeMm) < kLargestFixed ? numberText(sizeMm, decimals, true, signs) + QStringLiteral(" мм")
                                                           : kBeyondRangeText;
    return size + QStringLiteral(", ") + dateText(date);
}

QString screenSigns(QString plain)
{
    for (qsizetype i = 0; i + 1 < plain.size(); ++i) {
        // A hyphen after a letter, digit or point is no minus: "-0.5" changes, "2-4" stays.
        const bool starts = i == 0 || !(plain[i - 1].isLetterOrNumber() || plain[i - 1] == u'.');
        if (plain[i] == u'-' && starts && plain[i + 1].isDigit())
            plain[i] = kMinusSign;
    }
    return plain;
}

} // namespace model

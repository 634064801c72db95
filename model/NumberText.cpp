#include "NumberText.h"

#include "Formats.h"

#include <algorithm>
#include <cmath>

namespace model {

namespace {

QString signed_(QString digits, bool plus)
{
    if (digits.startsWith(u'-')) {
        digits.remove(0, 1);
        // A value that rounds to zero shows no sign.
        if (QString(digits).remove(u'0').remove(u'.').isEmpty())
            return digits;
        return kMinusSign + digits;
    }
    if (plus && !QString(digits).remove(u'0').remove(u'.').isEmpty())
        return u'+' + digits;
    return digits;
}

} // namespace

QString displayNumber(double value, int decimals, bool plus)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value < 0 ? kMinusSign + QStringLiteral("∞") : (plus ? QStringLiteral("+∞") : QStringLiteral("∞"));
    if (std::fabs(value) >= kLargestFixed) {
        // printf ignores the locale: the decimal point is always ".".
        const QString text = QString::asprintf("%.*e", std::clamp(decimals, 1, 16), value);
        if (text.startsWith(u'-'))
            return kMinusSign + text.mid(1);
        return plus ? u'+' + text : text;
    }
    return signed_(data::formatFixed(value, decimals), plus);
}

QString displayInteger(long long value, bool plus)
{
    return signed_(QString::number(value), plus);
}

} // namespace model

/*
 * Signs are settled on the already rounded digits, so -0.004 at two decimals reads 0.00, with
 * neither minus nor plus.
 */
#include "NumberText.h"

#include "Formats.h"

namespace chart {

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
    // Zero gets no plus: stripping the zeros and the point from 0.00 leaves nothing, from 0.50 a
    // 5.
    if (plus && !QString(digits).remove(u'0').remove(u'.').isEmpty())
        return u'+' + digits;
    return digits;
}

} // namespace

QString displayNumber(double value, int decimals, bool plus)
{
    return signed_(data::formatFixed(value, decimals), plus);
}

QString displayInteger(long long value, bool plus)
{
    return signed_(QString::number(value), plus);
}

} // namespace chart

/*
 * Picks a word form by the count's last digits and joins it to the formatted number.
 */
#include "CountText.h"

#include "NumberText.h"

namespace model {

const QString& pluralForm(long long count, const QString& one, const QString& few, const QString& many)
{
    // Negated as unsigned, because -count would overflow for the smallest long long.
    const unsigned long long n = count < 0 ? 0ull - static_cast<unsigned long long>(count)
                                           : static_cast<unsigned long long>(count);
    const unsigned long long lastTwo = n % 100, last = n % 10;
    // Must precede the last-digit tests: 112 ends in 2 yet takes `many`.
    if (lastTwo >= 11 && lastTwo <= 14)
        return many;
    if (last == 1)
        return one;
    if (last >= 2 && last <= 4)
        return few;
    return many;
}

QString countText(long long count, const QString& one, const QString& few, const QString& many)
{
    return displayInteger(count) + u' ' + pluralForm(count, one, few, many);
}

} // namespace model

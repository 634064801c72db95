#pragma once

#include <QString>

namespace model {

// The Russian form of a word after a count: `one` after 1, 21, 101 …
// ("1 ручной"), `few` after 2-4, 22-24 … ("2 ручных"), `many` after 0, 5-20,
// 25-30, 111 … ("5 ручных"); 11-14 take `many` whatever their last digit.
const QString& pluralForm(long long count, const QString& one, const QString& few, const QString& many);

// The count with its word: "1 ручной", "2 ручных", with the minus sign of
// displayInteger for a negative count.
QString countText(long long count, const QString& one, const QString& few, const QString& many);

} // namespace model

#pragma once

#include <QString>

namespace chart {

// The minus sign of every number the viewer writes into its own on-screen
// texts (menus, read-outs, panel labels): U+2212, the sign the read-out's
// "ВЕЛТ − Ручной" uses. Texts meant for other programs (copied tables) keep
// the hyphen-minus so that a spreadsheet reads them as numbers.
inline const QChar kMinusSign{0x2212};

// A number for on-screen texts: fixed `decimals` with a point, the minus sign
// above for negative values, and never a minus on a value that rounds to zero.
// With `plus` a positive value gets "+".
QString displayNumber(double value, int decimals, bool plus = false);

// A whole number for on-screen texts, with the same minus sign.
QString displayInteger(long long value, bool plus = false);

} // namespace chart

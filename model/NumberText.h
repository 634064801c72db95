#pragma once

#include <QString>

namespace model {

// The minus sign of every number the viewer writes into its own on-screen
// texts (menus, read-outs, panel labels): U+2212, the sign the read-out's
// "ВЕЛТ − Ручной" uses. Texts meant for other programs (copied tables) keep
// the hyphen-minus so that a spreadsheet reads them as numbers.
inline const QChar kMinusSign{0x2212};

// From this magnitude on (one million kilometres in millimetres) a number is
// written in exponent form, so that no value runs off the screen in hundreds
// of digits.
inline constexpr double kLargestFixed = 1e9;

// A number for on-screen texts: fixed `decimals` with a point, the minus sign
// above for negative values, and never a minus on a value that rounds to zero.
// With `plus` a positive value gets "+". A magnitude of kLargestFixed or more
// is written in exponent form with `decimals` decimals in the mantissa (at
// least one): "1.79769e+308"; infinities read "∞" with their sign.
QString displayNumber(double value, int decimals, bool plus = false);

// A number for texts meant for other programs (copied tables, the cells'
// text): fixed `decimals`, "." and the hyphen-minus "-", so that a
// spreadsheet reads it as a number; no minus on a value that rounds to zero.
// displayNumber() is this text with the on-screen signs.
QString plainNumber(double value, int decimals);

// A whole number for on-screen texts, with the same minus sign.
QString displayInteger(long long value, bool plus = false);

// Which signs a text carries: Screen for the viewer's own texts
// (displayNumber), Plain for texts meant for other programs (plainNumber,
// with "+" where asked).
enum class Signs { Screen, Plain };
QString numberText(double value, int decimals, bool plus, Signs signs);

// What a figure beyond what a plumb line can mean (kLargestFixed or more, or
// beyond the range of numbers) reads as in a sentence.
inline const QString kBeyondRangeText = QStringLiteral("вне диапазона чисел");

// A step with its date, the one form of the difference panel's step label and
// the overview's findings: "+0.57 мм, 12.03.2026" (2 decimals, the sign
// always); a size beyond the range reads kBeyondRangeText: "вне диапазона
// чисел, 12.03.2026".
// `decimals` other than 2 where the step's uncertainty supports them (analysis/Precision.h).
QString stepWithDateText(double sizeMm, double date, Signs signs = Signs::Screen, int decimals = 2);

// A sentence the analysis wrote itself (figures, dates, no names) as shown on
// screen: each "-" that starts a number becomes kMinusSign.
QString screenSigns(QString plain);

} // namespace model

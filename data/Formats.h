#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

namespace data {

// Process-wide formats: decimal point ".", dates dd.mm.yyyy, times hh:mm:ss.
// Every conversion between numbers or date-times and text goes through these
// helpers, so the system locale (a decimal comma, say) never changes a text.

// Sets the C library's numeric locale to the fixed formats (a decimal point
// in every number the client libraries print or read, the workbook's
// included). Qt's locale is left alone: the toolkit's own texts speak the
// program's language, and the viewer's texts have fixed formats of their own.
// Called once at window creation.
void applyProcessFormats();

// Date-time as used throughout: days since 30.12.1899 00:00, time of day as the fraction.
// The day must be a valid calendar day (years from 1 on).
double toDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                  int microsecond = 0);
double toDateTime(QDate d);
// The calendar moment of a date-time, rounded to the millisecond (no time zone).
QDateTime fromDateTime(double days);

// dd.mm.yyyy hh:mm:ss
QString formatDateTime(const QDateTime &dt);
// A date-time (days since 30.12.1899) as dd.mm.yyyy hh:mm:ss (its day alone:
// model::dateText, on the one calendar rule).
QString dateTimeText(double days);
// Reads dd.mm.yyyy; an invalid QDate when the text is no such date.
QDate parseDate(const QString &text);

// Decimal number with the point as separator, independent of any locale.
// Returns false (and leaves value alone) when the text is not a number.
bool parseDecimal(const QString &text, double &value);
// printf-style "%.Nf" with a point as separator.
QString formatFixed(double value, int decimals);

} // namespace data

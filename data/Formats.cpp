/*
 * Converts between calendar moments, day counts held as doubles, and text. Both directions count
 * from the same origin, so they agree to the millisecond. Text is read and written by C-locale
 * rules, whatever the system locale is.
 */
#include "Formats.h"

#include <QLocale>
#include <clocale>
#include <cmath>

namespace data {

namespace {
// Day 0 of the viewer's dates; the calendar arithmetic itself is Qt's (proleptic Gregorian).
QDate origin()
{
    return QDate(1899, 12, 30);
}
} // namespace

void applyProcessFormats()
{
    std::setlocale(LC_NUMERIC, "C");
}

double toDateTime(int year, int month, int day, int hour, int minute, int second, int microsecond)
{
    const double days = static_cast<double>(origin().daysTo(QDate(year, month, day)));
    const double secs = hour * 3600.0 + minute * 60.0 + second + microsecond / 1e6;
    return days + secs / 86400.0;
}

double toDateTime(QDate d)
{
    return toDateTime(d.year(), d.month(), d.day());
}

QDateTime fromDateTime(double days)
{
    // Rounding before the split lets a time just short of midnight carry into the next day instead
    // of yielding 86400000 ms.
    const qint64 ms = std::llround(days * 86400000.0);
    qint64 dayCount = ms / 86400000;
    qint64 msOfDay = ms % 86400000;
    // Division truncates towards zero, so moments before the origin borrow a day: -0.25 is
    // -21600000 ms, which becomes day -1 at 64800000 ms, 29.12.1899 18:00.
    if (msOfDay < 0) {
        msOfDay += 86400000;
        --dayCount;
    }
    const QDate date = origin().addDays(dayCount);
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(static_cast<int>(msOfDay)), Qt::UTC);
}

QString formatDateTime(const QDateTime &dt)
{
    return QLocale::c().toString(dt, QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

QString dateTimeText(double days)
{
    return formatDateTime(fromDateTime(days));
}

QDate parseDate(const QString &text)
{
    return QLocale::c().toDate(text.trimmed(), QStringLiteral("dd.MM.yyyy"));
}

bool parseDecimal(const QString &text, double &value)
{
    bool ok = false;
    const double v = QLocale::c().toDouble(text.trimmed(), &ok);
    if (ok)
        value = v;
    return ok;
}

QString formatFixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

} // namespace data

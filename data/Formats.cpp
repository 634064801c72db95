#include "Formats.h"

#include <QLocale>
#include <clocale>
#include <cmath>

namespace data {

namespace {
// Days from 1970-01-01 to a civil date (proleptic Gregorian), valid for any year.
qint64 daysFromCivil(qint64 y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<qint64>(doe) - 719468;
}
constexpr qint64 kOriginFromEpoch = -25569; // 30.12.1899 counted from 01.01.1970
} // namespace

void applyProcessFormats()
{
    std::setlocale(LC_NUMERIC, "C");
}

double toDateTime(int year, int month, int day, int hour, int minute, int second, int microsecond)
{
    const qint64 days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) -
                        kOriginFromEpoch;
    const double secs = hour * 3600.0 + minute * 60.0 + second + microsecond / 1e6;
    return static_cast<double>(days) + secs / 86400.0;
}

double toDateTime(QDate d)
{
    return toDateTime(d.year(), d.month(), d.day());
}

QDateTime fromDateTime(double days)
{
    const qint64 ms = std::llround(days * 86400000.0);
    qint64 dayCount = ms / 86400000;
    qint64 msOfDay = ms % 86400000;
    if (msOfDay < 0) {
        msOfDay += 86400000;
        --dayCount;
    }
    const QDate date = QDate(1899, 12, 30).addDays(dayCount);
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

QString dateText(double days)
{
    return QLocale::c().toString(fromDateTime(days), QStringLiteral("dd.MM.yyyy"));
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

#include "ConnectChecks.h"

#include "Database.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <errmsg.h>
#include <string_view>

namespace data {

namespace {
// Why the CA file cannot serve, or empty. The client library reads the file
// itself only while it logs in, and reports a pipe, a device or a file of
// another kind as a failed connection without naming the file (a pipe makes
// it wait); so every such file is refused here, and never opened.
QString caFileProblem(const std::string &caFile)
{
    const QString path = QFile::decodeName(QByteArray::fromStdString(caFile));
    const QFileInfo info(path);
    if (info.exists() && info.isDir())
        return QStringLiteral("Это папка, а не файл сертификатов.");
    if (info.exists() && !info.isFile())
        return QStringLiteral("Это не обычный файл, а канал, устройство или сокет.");
    if (info.size() > kMaxCaFileBytes)
        return QStringLiteral("Файл больше %1 МБ, это не файл сертификатов.").arg(kMaxCaFileBytes >> 20);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("Файл не открывается: %1.").arg(f.errorString());
    const QByteArray text = f.read(kMaxCaFileBytes + 1);
    if (f.error() != QFileDevice::NoError)
        return QStringLiteral("Файл не читается: %1.").arg(f.errorString());
    if (text.size() > kMaxCaFileBytes)
        return QStringLiteral("Файл больше %1 МБ, это не файл сертификатов.").arg(kMaxCaFileBytes >> 20);
    // PEM, the one form the library takes: "-----BEGIN CERTIFICATE-----" (or
    // "X509 CERTIFICATE", "TRUSTED CERTIFICATE"), base64, an END line after
    // it. The last END line is found once, so a file of BEGIN lines alone is
    // read through once, not once for each of them.
    const qsizetype lastEnd = text.lastIndexOf("-----END ");
    for (qsizetype begin = text.indexOf("-----BEGIN "); begin >= 0 && begin < lastEnd;
         begin = text.indexOf("-----BEGIN ", begin + 1)) {
        const qsizetype lineEnd = text.indexOf("-----", begin + 11);
        if (lineEnd > begin && lastEnd > lineEnd &&
            QByteArrayView(text).sliced(begin, lineEnd - begin).endsWith("CERTIFICATE"))
            return QString();
    }
    return QStringLiteral("В файле нет сертификата в формате PEM (-----BEGIN CERTIFICATE-----).");
}
} // namespace

std::string loginFailure(unsigned code, const std::string &libraryText)
{
    // Lost while waiting for the server's greeting, or no connection made at all.
    if (code != CR_SERVER_LOST && code != CR_SERVER_LOST_EXTENDED && code != CR_CONN_HOST_ERROR)
        return libraryText;
    // The system's error number ends the text: "…, system error: 110" or "… (110)".
    std::string_view text = libraryText;
    if (!text.empty() && text.back() == ')')
        text.remove_suffix(1);
    const std::size_t digits = text.size() - std::min(text.size(), text.find_last_not_of("0123456789") + 1);
    if (digits == 0 || digits > 6)
        return libraryText;
    const int error = std::stoi(std::string(text.substr(text.size() - digits)));
    // The Windows sockets' numbers for the same two.
    constexpr int kWsaTimedOut = 10060, kWsaWouldBlock = 10035;
    const bool timedOut = error == ETIMEDOUT || error == kWsaTimedOut;
    const bool gaveUp = error == EAGAIN || error == EWOULDBLOCK || error == kWsaWouldBlock;
    if (!timedOut && !gaveUp)
        return libraryText;
    return "сервер не ответил за " + std::to_string(TDM::kConnectTimeoutSeconds) + " с. " + libraryText;
}

std::string tlsFailure(const std::string &caFile, const std::string &reason)
{
    return "не удалось установить защищённое соединение (TLS) с сертификатом, проверенным по " + caFile + ". " +
           reason;
}

void refuseUnusableSettings(const ConnectionSettings &settings)
{
    if (!settings.readError.empty())
        throw DatabaseError(settings.readError);
    if (settings.sslCa.empty())
        return;
    const QString problem = caFileProblem(settings.sslCa);
    if (!problem.isEmpty())
        throw DatabaseError(kConnectFailed + tlsFailure(settings.sslCa, problem.toStdString()));
}

} // namespace data

#include "ConnectionSettings.h"

#include <QFile>
#include <QFileInfo>
#include <ini.h>
#include <string>

namespace data {

namespace {
struct ParseState {
    ConnectionSettings settings;
    bool seenDatabase = false, seenServer = false, seenPort = false, seenUser = false,
         seenPassword = false;
};

int onEntry(void *user, const char *section, const char *name, const char *value)
{
    auto *st = static_cast<ParseState *>(user);
    if (!section || !name || !value)
        return 1;
    if (QString::fromUtf8(section).compare(QLatin1String("connect"), Qt::CaseInsensitive) != 0)
        return 1;
    const QString key = QString::fromUtf8(name).toLower();
    const std::string text = stripQuotes(value);
    auto take = [&](bool &seen, std::string &target) {
        if (!seen) {
            seen = true;
            target = text;
        }
    };
    if (key == QLatin1String("database"))
        take(st->seenDatabase, st->settings.database);
    else if (key == QLatin1String("server"))
        take(st->seenServer, st->settings.server);
    else if (key == QLatin1String("user"))
        take(st->seenUser, st->settings.user);
    else if (key == QLatin1String("password"))
        take(st->seenPassword, st->settings.password);
    else if (key == QLatin1String("port") && !st->seenPort) {
        st->seenPort = true;
        bool ok = false;
        const int port = QByteArray::fromStdString(text).trimmed().toInt(&ok, 10);
        st->settings.port = (ok && port >= 0 && port <= 65535) ? port : 3306;
    }
    return 1; // keep reading whatever follows
}
} // namespace

std::string stripQuotes(const std::string &value)
{
    if (value.size() >= 2) {
        const char first = value.front();
        if ((first == '"' || first == '\'') && value.back() == first)
            return value.substr(1, value.size() - 2);
    }
    return value;
}

ConnectionSettings parseConnectionSettings(std::string_view iniText)
{
    // The parser stops at a NUL byte; text after one is not part of an INI file anyway.
    std::string text(iniText.substr(0, iniText.find('\0')));
    if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
    // An indented line is a line of its own, as in any Windows INI file;
    // inih would take it as the continuation of the value above and lose its key.
    std::string lines;
    lines.reserve(text.size());
    bool lineStart = true;
    for (const char c : text) {
        if (lineStart && (c == ' ' || c == '\t'))
            continue;
        lines += c;
        lineStart = c == '\n';
    }
    ParseState st;
    ini_parse_string(lines.c_str(), &onEntry, &st);
    return st.settings;
}

ConnectionSettings readConnectionSettings(const QString &iniPath)
{
    QFile f(iniPath);
    if (!QFileInfo(iniPath).isFile() || !f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    return parseConnectionSettings(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

QString settingsFilePath(const QString &executablePath)
{
    QString dir = QFileInfo(executablePath).absolutePath();
    if (!dir.endsWith(u'/'))
        dir += u'/';
    return dir + QStringLiteral("dbconn.ini");
}

} // namespace data

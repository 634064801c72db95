#include "ConnectionSettings.h"

#include <QFile>
#include <QFileInfo>
#include <ini.h>
#include <string>
#include <string_view>
#include <vector>

namespace data {

namespace {
bool isBlank(char c)
{
    // What the INI parser counts as white space (isspace in the C locale).
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The INI parser takes " ;" (white space, then a semicolon) as the start of a
// comment wherever it stands, also inside quotes. A value in matching quotes is
// therefore handed to it as a short token and put back in the handler. The
// token starts with a byte of its own; that byte, where the file has it, is
// doubled as an escape, so no text of the file can pass for a token.
class QuotedValues {
public:
    static constexpr char kMark = '\x01';

    // The text with every quoted value replaced by its token.
    std::string protect(const std::string &text)
    {
        std::string out;
        out.reserve(text.size());
        size_t pos = 0;
        while (pos < text.size()) {
            size_t end = text.find('\n', pos);
            const bool lastLine = end == std::string::npos;
            if (lastLine)
                end = text.size();
            protectLine(std::string_view(text).substr(pos, end - pos), out);
            if (!lastLine)
                out += '\n';
            pos = end + 1;
        }
        return out;
    }

    // A string the parser handed over, with tokens and escapes undone.
    std::string restore(const char *s) const
    {
        std::string out;
        for (; *s; ++s) {
            if (*s != kMark) {
                out += *s;
                continue;
            }
            if (s[1] == 'e') {
                out += kMark;
                ++s;
                continue;
            }
            if (s[1] == 'v') {
                size_t index = 0, k = 2;
                bool digits = false;
                while (s[k] >= '0' && s[k] <= '9' && index < m_values.size()) {
                    index = index * 10 + static_cast<size_t>(s[k] - '0');
                    ++k;
                    digits = true;
                }
                if (digits && s[k] == '.' && index < m_values.size()) {
                    out += m_values[index];
                    s += k;
                    continue;
                }
            }
            out += *s; // cannot happen for text made by protect(); kept as it is
        }
        return out;
    }

private:
    static void escape(std::string_view text, std::string &out)
    {
        for (const char c : text) {
            out += c;
            if (c == kMark)
                out += 'e';
        }
    }

    // One line (without its line end). Only a "name=value" line (the parser
    // also takes ':' between name and value) whose value starts with a quote
    // character is changed, and only when the same character closes it with
    // nothing but blanks after it, or blanks and a comment. The first such
    // closing quote ends the value.
    void protectLine(std::string_view line, std::string &out)
    {
        size_t i = 0;
        while (i < line.size() && isBlank(line[i]))
            ++i;
        if (i == line.size() || line[i] == ';' || line[i] == '#' || line[i] == '[') {
            escape(line, out);
            return;
        }
        // The name ends at the first '=' or ':', unless a comment starts before it.
        bool wasBlank = false;
        for (; i < line.size(); ++i) {
            const char c = line[i];
            if (c == '=' || c == ':' || (wasBlank && c == ';'))
                break;
            wasBlank = isBlank(c);
        }
        if (i == line.size() || line[i] == ';') {
            escape(line, out);
            return;
        }
        size_t open = i + 1;
        while (open < line.size() && isBlank(line[open]))
            ++open;
        if (open == line.size() || (line[open] != '"' && line[open] != '\'')) {
            escape(line, out);
            return;
        }
        const char quote = line[open];
        for (size_t close = line.find(quote, open + 1); close != std::string_view::npos;
             close = line.find(quote, close + 1)) {
            size_t after = close + 1;
            while (after < line.size() && isBlank(line[after]))
                ++after;
            const bool endsHere = after == line.size() || (after > close + 1 && line[after] == ';');
            if (!endsHere)
                continue;
            escape(line.substr(0, open), out);
            out += kMark;
            out += 'v';
            out += std::to_string(m_values.size());
            out += '.';
            m_values.emplace_back(line.substr(open, close + 1 - open));
            escape(line.substr(close + 1), out);
            return;
        }
        escape(line, out);
    }

    std::vector<std::string> m_values; // each with its quotes
};

struct ParseState {
    QuotedValues protect;
    ConnectionSettings settings;
    bool seenDatabase = false, seenServer = false, seenPort = false, seenUser = false,
         seenPassword = false, seenSslCa = false;
};

int onEntry(void *user, const char *section, const char *name, const char *value)
{
    auto *st = static_cast<ParseState *>(user);
    if (!section || !name || !value)
        return 1;
    if (QString::fromUtf8(st->protect.restore(section).c_str()).compare(QLatin1String("connect"), Qt::CaseInsensitive) != 0)
        return 1;
    const QString key = QString::fromUtf8(st->protect.restore(name).c_str()).toLower();
    const std::string text = stripQuotes(st->protect.restore(value));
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
    else if (key == QLatin1String("ssl_ca"))
        take(st->seenSslCa, st->settings.sslCa);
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
    const std::string protectedText = st.protect.protect(lines);
    ini_parse_string(protectedText.c_str(), &onEntry, &st);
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

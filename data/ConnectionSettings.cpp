#include "ConnectionSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <ini.h>
#include <string>
#include <string_view>
#include <vector>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace data {

namespace {
bool isBlank(char c)
{
    // What the INI parser counts as white space (isspace in the C locale).
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Where the text from pos on ends: at the first of the stop characters, or
// at a ';' after white space (an inline comment), or at the end of the line.
size_t endOrComment(std::string_view line, size_t pos, std::string_view stops)
{
    bool wasBlank = false;
    for (; pos < line.size(); ++pos) {
        const char c = line[pos];
        if (stops.find(c) != std::string_view::npos || (wasBlank && c == ';'))
            break;
        wasBlank = isBlank(c);
    }
    return pos;
}

// The file's text as UTF-8 lines ending in '\n': a UTF-16 file (with its
// byte order mark, as Windows Notepad saves "Unicode") is decoded, a UTF-8
// byte order mark dropped, CRLF and lone CR line ends made '\n'. Text from a
// NUL on is no part of an INI file and is dropped (a file that holds one is
// refused before, see settingsTextProblem).
std::string textOf(std::string_view bytes)
{
    std::string text;
    const auto startsWith = [&](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
    if (startsWith("\xFF\xFE") || startsWith("\xFE\xFF")) {
        QStringDecoder decode(startsWith("\xFF\xFE") ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
        const QByteArray chars = QByteArray::fromRawData(bytes.data() + 2, static_cast<qsizetype>(bytes.size() - 2));
        text = QString(decode(chars)).toStdString();
    } else {
        if (startsWith("\xEF\xBB\xBF"))
            bytes.remove_prefix(3);
        text.assign(bytes);
    }
    text.resize(std::min(text.size(), text.find('\0')));
    std::string lines;
    lines.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r')
            lines += text[i];
        else if (i + 1 == text.size() || text[i + 1] != '\n')
            lines += '\n';
    }
    return lines;
}

// The INI parser (inih) reads lines of at most 200 bytes: a longer line is
// cut, and its rest read as a line of its own, so a long password could end
// in "user=...". It also takes " ;" as the start of a comment inside quotes.
// So each line is taken apart here, by the parser's rules plus whole quoted
// values, and handed to the parser with every section name, key and value
// replaced by its number among the pieces: the parser's lines are a few
// bytes long whatever the file holds, and it keeps track of the sections.
// The pieces are views into the text, which outlives the parse.
class Pieces {
public:
    // The file's text (see textOf) as lines for the parser.
    std::string lines(std::string_view text)
    {
        std::string out;
        size_t pos = 0;
        while (pos < text.size()) {
            size_t end = text.find('\n', pos);
            if (end == std::string::npos)
                end = text.size();
            out += line(text.substr(pos, end - pos));
            out += '\n';
            pos = end + 1;
        }
        return out;
    }

    // The piece a number given to the parser stands for.
    std::string_view operator[](const char *number) const
    {
        char *end = nullptr;
        const unsigned long long index = std::strtoull(number, &end, 10);
        return (end != number && *end == '\0' && index < m_pieces.size()) ? m_pieces[index] : std::string_view();
    }

private:
    std::string add(std::string_view piece)
    {
        m_pieces.push_back(piece);
        return std::to_string(m_pieces.size() - 1);
    }

    // One line for the parser: "[n]" for a section line, "n=m" for a key and
    // its value, an empty line for a comment, a blank line or a line the
    // parser would skip. An indented line is a line of its own, as in any
    // Windows INI file (the parser would take it as the continuation of the
    // value above).
    std::string line(std::string_view text)
    {
        text = trimmed(text);
        if (text.empty() || text.front() == ';' || text.front() == '#')
            return std::string();
        if (text.front() == '[') {
            const size_t end = endOrComment(text, 1, "]");
            if (end == text.size() || text[end] != ']')
                return std::string();
            return '[' + add(text.substr(1, end - 1)) + ']';
        }
        const size_t sep = endOrComment(text, 0, "=:");
        if (sep == text.size() || text[sep] == ';')
            return std::string();
        const std::string name = add(trimmed(text.substr(0, sep)));
        return name + '=' + add(value(text.substr(sep + 1)));
    }

    // The value after '=' (or ':'). One that starts with a quote character
    // is taken up to the first same quote that is followed only by blanks, or
    // by blanks and a comment, quotes included (the handler strips them);
    // otherwise the value ends at a comment.
    static std::string_view value(std::string_view text)
    {
        const std::string_view start = trimmed(text);
        if (!start.empty() && (start.front() == '"' || start.front() == '\'')) {
            const char quote = start.front();
            for (size_t close = start.find(quote, 1); close != std::string_view::npos;
                 close = start.find(quote, close + 1)) {
                size_t after = close + 1;
                while (after < start.size() && isBlank(start[after]))
                    ++after;
                if (after == start.size() || (after > close + 1 && start[after] == ';'))
                    return start.substr(0, close + 1);
            }
        }
        return trimmed(text.substr(0, endOrComment(text, 0, {})));
    }

    std::vector<std::string_view> m_pieces;
};

struct ParseState {
    Pieces pieces;
    ConnectionSettings settings;
    bool seenDatabase = false, seenServer = false, seenPort = false, seenUser = false,
         seenPassword = false, seenSslCa = false;
};

int onEntry(void *user, const char *section, const char *name, const char *value)
{
    auto *st = static_cast<ParseState *>(user);
    if (!section || !name || !value)
        return 1;
    if (QString::fromUtf8(st->pieces[section]).compare(QLatin1String("connect"), Qt::CaseInsensitive) != 0)
        return 1;
    const QString key = QString::fromUtf8(st->pieces[name]).toLower();
    const std::string text = stripQuotes(std::string(st->pieces[value]));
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

std::string settingsTextProblem(std::string_view bytes)
{
    static const std::string utf32 = "файл в кодировке UTF-32; сохраните его в UTF-8 или в UTF-16 с меткой порядка байтов";
    static const std::string utf16WithoutMark =
        "файл в кодировке UTF-16 без метки порядка байтов (BOM); сохраните его в UTF-8 или в UTF-16 с меткой";
    const auto startsWith = [&](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
    using namespace std::string_view_literals;
    if (startsWith("\xFF\xFE\0\0"sv) || startsWith("\0\0\xFE\xFF"sv))
        return utf32;
    // The text after its byte order mark as code units: bytes, or pairs of
    // bytes in a UTF-16 file.
    const bool wide = startsWith("\xFF\xFE") || startsWith("\xFE\xFF");
    const bool bigEndian = startsWith("\xFE\xFF");
    const std::size_t start = wide ? 2 : startsWith("\xEF\xBB\xBF") ? 3 : 0;
    const std::size_t width = wide ? 2 : 1;
    const std::size_t units = (bytes.size() - start) / width;
    const auto unit = [&](std::size_t i) -> unsigned {
        const std::size_t at = start + i * width;
        const auto byte = [&](std::size_t k) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[k])); };
        if (!wide)
            return byte(at);
        return bigEndian ? byte(at) << 8 | byte(at + 1) : byte(at + 1) << 8 | byte(at);
    };
    if (start > 0 && (wide ? units > 0 && unit(0) == 0xFEFF : bytes.substr(start, 3) == "\xEF\xBB\xBF"))
        return "метка порядка байтов (BOM) в начале файла повторена";
    // Without a byte order mark, the first two characters of a UTF-16 or
    // UTF-32 text (of the Latin letters and signs an INI file starts with)
    // give the encoding away by their NUL bytes.
    if (start == 0 && bytes.size() >= 4) {
        bool zero[4];
        for (std::size_t k = 0; k < 4; ++k)
            zero[k] = bytes[k] == '\0';
        if ((zero[0] && zero[1] && zero[2] && !zero[3]) || (!zero[0] && zero[1] && zero[2] && zero[3]))
            return utf32;
        if ((zero[0] && !zero[1] && zero[2] && !zero[3]) || (!zero[0] && zero[1] && !zero[2] && zero[3]))
            return utf16WithoutMark;
    }
    // Lines as the reader counts them: LF, CR and CR LF each end one.
    std::size_t line = 1;
    for (std::size_t i = 0; i < units; ++i) {
        const unsigned c = unit(i);
        if (c == 0)
            return "нулевой символ (NUL) в строке " + std::to_string(line);
        if (c == '\n' || (c == '\r' && (i + 1 == units || unit(i + 1) != '\n')))
            ++line;
    }
    return std::string();
}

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
    ParseState st;
    const std::string text = textOf(iniText);
    const std::string lines = st.pieces.lines(text);
    ini_parse_string(lines.c_str(), &onEntry, &st);
    return st.settings;
}

ConnectionSettings readConnectionSettings(const QString &iniPath)
{
    ConnectionSettings none;
    const QFileInfo info(iniPath);
    std::error_code reason;
    const std::filesystem::file_type type = std::filesystem::status(info.filesystemFilePath(), reason).type();
    if (type == std::filesystem::file_type::not_found)
        return none; // no file: every key takes its default
    const auto refuse = [&](const QString &why) {
        none.readError = QStringLiteral("Не удалось прочитать файл настроек «%1»: %2")
                             .arg(QDir::toNativeSeparators(iniPath), why)
                             .toStdString();
        return none;
    };
    const QString folder = QStringLiteral("это папка, а не файл");
    const QString notAFile = QStringLiteral("это не обычный файл, а канал, устройство или сокет");
    if (type == std::filesystem::file_type::none) // e.g. a folder on the way that may not be searched
        return refuse(QString::fromLocal8Bit(reason.message()));
    if (type == std::filesystem::file_type::directory)
        return refuse(folder);
    // A pipe or a device is never opened: reading it could wait for ever or never end.
    if (type != std::filesystem::file_type::regular)
        return refuse(notAFile);
    const QString tooLarge = QStringLiteral("файл больше %1 КБ, это не файл настроек").arg(kMaxSettingsFileBytes >> 10);
    if (info.size() > kMaxSettingsFileBytes)
        return refuse(tooLarge);
    QFile f(iniPath);
#ifndef _WIN32
    // Opened without waiting, and its type checked again on what was opened:
    // a pipe put in the file's place since the look above would otherwise
    // hold the start until something writes to it.
    const int fd = ::open(QFile::encodeName(iniPath).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return refuse(qt_error_string(errno));
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) ||
        !f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        const QString why = S_ISDIR(opened.st_mode) ? folder : !S_ISREG(opened.st_mode) ? notAFile : f.errorString();
        ::close(fd);
        return refuse(why);
    }
#else
    if (!f.open(QIODevice::ReadOnly))
        return refuse(f.errorString());
#endif
    const QByteArray bytes = f.read(kMaxSettingsFileBytes + 1);
    if (f.error() != QFileDevice::NoError)
        return refuse(f.errorString());
    if (bytes.size() > kMaxSettingsFileBytes)
        return refuse(tooLarge);
    const std::string_view text(bytes.constData(), static_cast<size_t>(bytes.size()));
    if (const std::string why = settingsTextProblem(text); !why.empty())
        return refuse(QString::fromStdString(why));
    return parseConnectionSettings(text);
}

QString settingsFilePath(const QString &executablePath)
{
    QString dir = QFileInfo(executablePath).absolutePath();
    if (!dir.endsWith(u'/'))
        dir += u'/';
    return dir + QStringLiteral("dbconn.ini");
}

} // namespace data

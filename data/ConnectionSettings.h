#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace data {

// Connection settings as written in section [connect] of dbconn.ini.
struct ConnectionSettings {
    // Text values are kept as the bytes of the file, so a name or password in
    // any encoding reaches the server exactly as written (a UTF-16 file's
    // text in UTF-8).
    std::string database;
    std::string server;
    int port = 3306; // 0 leaves the client library's default port
    std::string user;
    std::string password;
    // A CA certificate file (key ssl_ca); when set, the connection is made over
    // TLS only and the server's certificate must be signed by that CA and name
    // the host in server.
    std::string sslCa;
    // Why the settings file could not be read, as the user is to see it
    // ("Не удалось прочитать файл настроек «…»: reason"); empty when it was
    // read or does not exist. The connection is refused with this text.
    std::string readError;
};

// Reads the settings from an INI text. Section and key names match without
// regard to case; a value of two or more characters enclosed in the same
// quote character (double or single) loses the quotes and is taken whole,
// " ;" included (outside quotes " ;" starts a comment); a port that is not a
// whole number from 0 to 65535 counts as missing (3306). Missing keys keep
// their defaults; a repeated key keeps its first value. Lines of any length
// are read whole. UTF-8 (with or without a byte order mark) and UTF-16 with
// a byte order mark are read; CRLF, LF and CR alone all end a line.
ConnectionSettings parseConnectionSettings(std::string_view iniText);

// A settings file larger than this is no settings file (a log or a disk
// image put there by mistake): a few keys take a few hundred bytes, a file
// full of comments some kilobytes. It is refused rather than read.
inline constexpr qint64 kMaxSettingsFileBytes = 256 * 1024;

// Why the bytes of a settings file are no text the reader takes, or empty
// when they are one: a NUL, which no INI text holds ("нулевой символ (NUL) в
// строке N", lines counted as the reader counts them), or an encoding it
// does not read: UTF-32 (with or without a byte order mark), UTF-16 without
// a byte order mark (told by the NUL bytes of its first two characters), a
// byte order mark written twice.
std::string settingsTextProblem(std::string_view bytes);

// Reads the settings file. A file that does not exist gives the defaults; one
// that exists but cannot be read (no permission, a folder, a pipe or device,
// more than 256 KB, a text settingsTextProblem refuses) gives the defaults
// and readError. Never waits on a pipe: one seen beforehand is never opened,
// and one put in the file's place just before the opening is opened without
// waiting and refused.
ConnectionSettings readConnectionSettings(const QString &iniPath);

// dbconn.ini in the directory that holds the executable at executablePath.
QString settingsFilePath(const QString &executablePath);

// A value without its enclosing quotes (see parseConnectionSettings).
std::string stripQuotes(const std::string &value);

} // namespace data

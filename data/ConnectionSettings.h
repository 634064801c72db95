#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace data {

// Connection settings as written in section [connect] of dbconn.ini.
struct ConnectionSettings {
    // Text values are kept as the bytes of the file, so a name or password in
    // any encoding reaches the server exactly as written.
    std::string database;
    std::string server;
    int port = 3306; // 0 leaves the client library's default port
    std::string user;
    std::string password;
    // A CA certificate file (key ssl_ca); when set, the connection is made over
    // TLS only and the server's certificate must be signed by that CA and name
    // the host in server.
    std::string sslCa;
};

// Reads the settings from an INI text. Section and key names match without
// regard to case; a value of two or more characters enclosed in the same
// quote character (double or single) loses the quotes and is taken whole,
// " ;" included (outside quotes " ;" starts a comment); a port that is not a
// whole number from 0 to 65535 counts as missing (3306). Missing keys keep
// their defaults; a repeated key keeps its first value. A UTF-8 byte order
// mark and CRLF line ends are accepted.
ConnectionSettings parseConnectionSettings(std::string_view iniText);

// Reads the settings file; a file that cannot be read gives the defaults.
ConnectionSettings readConnectionSettings(const QString &iniPath);

// dbconn.ini in the directory that holds the executable at executablePath.
QString settingsFilePath(const QString &executablePath);

// A value without its enclosing quotes (see parseConnectionSettings).
std::string stripQuotes(const std::string &value);

} // namespace data

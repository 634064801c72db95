#pragma once

#include "ConnectionSettings.h"

#include <string>

namespace data {

// Even a bundle of every public authority is a few hundred kilobytes; a
// larger CA file is something else, and is never read into memory.
inline constexpr qint64 kMaxCaFileBytes = 4 * 1024 * 1024;

// Refuses, before any contact with a server, settings no connection can be
// made with: a settings file that could not be read (its readError), or a CA
// file (ssl_ca) that is no readable file of PEM certificates. Throws
// DatabaseError with the text the user sees; returns when all is usable.
void refuseUnusableSettings(const ConnectionSettings &settings);

// The text of a TLS connection that could not be made with the CA file
// caFile, reason following: "не удалось установить защищённое соединение
// (TLS) с сертификатом, проверенным по <caFile>. <reason>".
std::string tlsFailure(const std::string &caFile, const std::string &reason);

// The beginning of every error of a login that failed.
inline constexpr char kConnectFailed[] = "Не удалось подключиться к серверу базы данных: ";

// The reason of a login that failed with the client library's error `code`
// and text `libraryText`, as it follows kConnectFailed. A server that let the
// login's time run out (TDM::kConnectTimeoutSeconds) is named so in plain
// words, the library's text after them: "сервер не ответил за 10 с. Lost
// connection to server at 'handshake: …', system error: 110". The library
// tells that case only by the system's error number at the end of its text:
// a timeout, or "try again" once the wait was given up without it. Any other
// failure is the library's text as it is.
std::string loginFailure(unsigned code, const std::string &libraryText);

} // namespace data

#include "Database.h"

#include "ConnectChecks.h"

#include <errmsg.h>
#include <mysql.h>
#include <chrono>
#include <utility>

namespace data {

TDM *DM = nullptr;

namespace {
const char kNoDatabaseName[] = "Database connect string (DatabaseName) not filled in!";

// Login methods that never hand the password over as it is; a server that
// asks for another one (the clear-text method above all) is refused.
const char kHashedLoginMethods[] = "mysql_native_password,caching_sha2_password,client_ed25519";

std::string connectorMessage(MYSQL *m)
{
    const char *msg = mysql_error(m);
    return (msg && *msg) ? std::string(msg) : std::string("неизвестная ошибка клиентской библиотеки базы данных");
}

void setOption(MYSQL *m, mysql_option option, const void *value)
{
    if (mysql_options(m, option, value) != 0) {
        const std::string msg = connectorMessage(m);
        mysql_close(m);
        throw DatabaseError("Клиентская библиотека базы данных не принимает параметр подключения: " + msg);
    }
}

bool connectionLost(unsigned code)
{
    return code == CR_SERVER_LOST || code == CR_SERVER_GONE_ERROR || code == CR_SERVER_LOST_EXTENDED;
}
} // namespace

std::string TDM::lostMessage(unsigned code, double waitedSeconds, const std::string &text) const
{
    // The library measures the silence itself; the call that failed waited at least as long.
    if (connectionLost(code) && m_ioTimeout > 0 && waitedSeconds + 0.25 >= m_ioTimeout)
        return "Сервер базы данных не ответил за " + std::to_string(m_ioTimeout) + " с. " + text;
    return text;
}

TDM::TDM(const QString &settingsFile, unsigned ioTimeoutSeconds)
    : TDM(readConnectionSettings(settingsFile), ioTimeoutSeconds)
{
}

TDM::TDM(ConnectionSettings settings, unsigned ioTimeoutSeconds)
    : m_settings(std::move(settings)), m_ioTimeout(ioTimeoutSeconds)
{
    if (!DM)
        DM = this;
}

TDM::~TDM()
{
    dropConnection();
    if (DM == this)
        DM = nullptr;
}

MYSQL *TDM::newHandle()
{
    refuseUnusableSettings(m_settings); // an unreadable settings or CA file, before any contact
    // Refused before any contact with a server, as there is nothing to select.
    if (m_settings.database.empty())
        throw DatabaseError(kNoDatabaseName);
    MYSQL *m = mysql_init(nullptr);
    if (!m)
        throw DatabaseError("Недостаточно памяти для подключения к базе данных");
    // No automatic reconnect by the library: the statement's check of the
    // connection makes a lost one again.
    my_bool reconnect = 0;
    unsigned int timeout = kConnectTimeoutSeconds;
    setOption(m, MYSQL_OPT_RECONNECT, &reconnect);
    setOption(m, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    // A server that stops answering ends the statement after this much silence;
    // rows that keep coming are never cut.
    setOption(m, MYSQL_OPT_READ_TIMEOUT, &m_ioTimeout);
    setOption(m, MYSQL_OPT_WRITE_TIMEOUT, &m_ioTimeout);
    // Always TCP to the host and port of the settings, "localhost" and an
    // empty server included (the library would take its local socket instead).
    const unsigned protocol = MYSQL_PROTOCOL_TCP;
    setOption(m, MYSQL_OPT_PROTOCOL, &protocol);
    setOption(m, MARIADB_OPT_RESTRICTED_AUTH, kHashedLoginMethods);
    if (!m_settings.sslCa.empty()) {
        // TLS or no connection at all; the certificate must come from this CA and name the host.
        const my_bool on = 1;
        setOption(m, MYSQL_OPT_SSL_CA, m_settings.sslCa.c_str());
        setOption(m, MYSQL_OPT_SSL_ENFORCE, &on);
        setOption(m, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &on);
    }
    // utf8mb4 is utf8 that also carries characters outside the basic plane.
    setOption(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    // Every stage of a statement runs through the non-blocking calls; a
    // blocking run waits on the socket itself.
    setOption(m, MYSQL_OPT_NONBLOCK, nullptr);
    return m;
}

int TDM::loginStart(MYSQL **result, MYSQL *handle) const
{
    const ConnectionSettings &s = m_settings;
    return mysql_real_connect_start(result, handle, s.server.empty() ? nullptr : s.server.c_str(), s.user.c_str(),
                                    s.password.c_str(), s.database.c_str(), static_cast<unsigned>(s.port), nullptr, 0);
}

void TDM::loginEnded(MYSQL *m, bool ok)
{
    if (ok) {
        m_mysql = m;
        ++m_connectCount;
        answered();
        return;
    }
    const unsigned code = mysql_errno(m);
    std::string msg = loginFailure(code, connectorMessage(m));
    mysql_close(m);
    // The library's own text for a refused login method names the database
    // where the method should be: it is left out.
    if (code == CR_PLUGIN_NOT_ALLOWED)
        msg = "сервер запросил способ входа, при котором пароль передаётся открытым текстом (или другой "
              "способ, кроме разрешённых: " +
              std::string(kHashedLoginMethods) + "); вход отклонён, пароль открытым текстом не передан.";
    else if (code == CR_SSL_CONNECTION_ERROR && !m_settings.sslCa.empty())
        msg = tlsFailure(m_settings.sslCa, msg);
    throw DatabaseError(kConnectFailed + msg);
}

void TDM::reloginFailed(const DatabaseError &loginError)
{
    throw DatabaseError("Потеряно соединение с сервером базы данных. " + std::string(loginError.what()));
}

bool TDM::pingEnded(int pingResult, double waitedSeconds)
{
    if (pingResult == 0)
        return true;
    const unsigned code = mysql_errno(m_mysql);
    const std::string text = "Потеряно соединение с сервером базы данных: " + connectorMessage(m_mysql);
    dropConnection();
    const std::string msg = lostMessage(code, waitedSeconds, text);
    if (msg != text)
        throw DatabaseError(msg);
    return false;
}

namespace {
double steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
} // namespace

void TDM::answered()
{
    if (m_freshSeconds > 0)
        m_lastAnswer = steadySeconds();
}

bool TDM::fresh() const
{
    return m_freshSeconds > 0 && m_mysql && steadySeconds() - m_lastAnswer < m_freshSeconds;
}

void TDM::dropConnection()
{
    if (m_mysql) {
        mysql_close(m_mysql);
        m_mysql = nullptr;
    }
}

void TDM::failStatement(const char *what, MYSQL_STMT *stmt, double waitedSeconds)
{
    // Rows that stream and then meet an error of the server leave the
    // statement's error empty; the connection holds the text then.
    std::string msg = stmt ? std::string(mysql_stmt_error(stmt)) : std::string();
    unsigned code = stmt ? mysql_stmt_errno(stmt) : 0;
    if (msg.empty() && m_mysql) {
        msg = mysql_error(m_mysql);
        code = mysql_errno(m_mysql);
    }
    if (msg.empty())
        msg = "неизвестная ошибка";
    // Nothing more is read from a lost connection: the statement's clean-up
    // would otherwise wait on it for rows the server may never send. The
    // next statement connects anew.
    if (connectionLost(code))
        dropConnection();
    throw DatabaseError(lostMessage(code, waitedSeconds, std::string(what) + ": " + msg));
}

} // namespace data

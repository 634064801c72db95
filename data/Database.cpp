#include "Database.h"

#include "ConnectChecks.h"
#include "Formats.h"

#include <QByteArray>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>
#include <map>
#include <errmsg.h>
#include <mysql.h>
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

// A monotonic clock read cheaply (a few milliseconds of resolution are plenty
// for telling a whole timeout of silence), as it is read for every row.
double monotonicSeconds()
{
#ifdef CLOCK_MONOTONIC_COARSE
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
#else
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
#endif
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
    abandonConnection();
    if (m_mysql)
        mysql_close(m_mysql);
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
    // No automatic reconnect by the library: connection() makes a lost connection again.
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
    // The window reads without blocking; the blocking calls work as before.
    setOption(m, MYSQL_OPT_NONBLOCK, nullptr);
    return m;
}

void TDM::loginEnded(MYSQL *m, bool ok)
{
    if (ok) {
        m_mysql = m;
        ++m_connectCount;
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

void TDM::connect()
{
    MYSQL *m = newHandle();
    const char *host = m_settings.server.empty() ? nullptr : m_settings.server.c_str();
    const bool ok = mysql_real_connect(m, host, m_settings.user.c_str(), m_settings.password.c_str(),
                                       m_settings.database.c_str(), static_cast<unsigned>(m_settings.port),
                                       nullptr, 0) != nullptr;
    loginEnded(m, ok);
}

MYSQL *TDM::connection()
{
    if (!m_mysql) {
        connect();
        return m_mysql;
    }
    // A connection the server dropped is noticed here and made again. The
    // library's own reconnect is off: inside a ping it waits on a paused
    // server without any limit.
    const double start = monotonicSeconds();
    const int ping = mysql_ping(m_mysql);
    if (pingEnded(ping, monotonicSeconds() - start) == 0)
        return m_mysql;
    try {
        connect();
    } catch (const DatabaseError &e) {
        throw DatabaseError("Потеряно соединение с сервером базы данных. " + std::string(e.what()));
    }
    return m_mysql;
}

// 0 when the checked connection answered; 1 when it is gone and a new login
// is due. Throws when the server stayed silent for the whole limit: a silent
// server is not asked again at once.
int TDM::pingEnded(int pingResult, double waitedSeconds)
{
    if (pingResult == 0)
        return 0;
    const unsigned code = mysql_errno(m_mysql);
    const std::string text = "Потеряно соединение с сервером базы данных: " + connectorMessage(m_mysql);
    mysql_close(m_mysql);
    m_mysql = nullptr;
    const std::string msg = lostMessage(code, waitedSeconds, text);
    if (msg != text)
        throw DatabaseError(msg);
    return 1;
}

int TDM::loginStart(bool reconnecting)
{
    m_reconnecting = reconnecting;
    try {
        m_pending = newHandle();
    } catch (const DatabaseError &e) {
        if (reconnecting)
            throw DatabaseError("Потеряно соединение с сервером базы данных. " + std::string(e.what()));
        throw;
    }
    m_step = Step::Login;
    const char *host = m_settings.server.empty() ? nullptr : m_settings.server.c_str();
    const int status = mysql_real_connect_start(&m_loginResult, m_pending, host, m_settings.user.c_str(),
                                                m_settings.password.c_str(), m_settings.database.c_str(),
                                                static_cast<unsigned>(m_settings.port), nullptr, 0);
    return status ? status : connectionContinue(0);
}

int TDM::connectionStart()
{
    abandonConnection(); // nothing is in progress when a step starts
    if (!m_mysql)
        return loginStart(false);
    m_step = Step::Ping;
    m_stepStart = monotonicSeconds();
    const int status = mysql_ping_start(&m_pingResult, m_mysql);
    return status ? status : connectionContinue(0);
}

int TDM::connectionContinue(int ready)
{
    if (m_step == Step::Ping) {
        if (ready) {
            const int status = mysql_ping_cont(&m_pingResult, m_mysql, ready);
            if (status)
                return status;
        }
        m_step = Step::None;
        if (pingEnded(m_pingResult, monotonicSeconds() - m_stepStart) == 0)
            return 0;
        return loginStart(true);
    }
    if (m_step == Step::Login) {
        if (ready) {
            const int status = mysql_real_connect_cont(&m_loginResult, m_pending, ready);
            if (status)
                return status;
        }
        m_step = Step::None;
        MYSQL *m = m_pending;
        m_pending = nullptr;
        try {
            loginEnded(m, m_loginResult != nullptr);
        } catch (const DatabaseError &e) {
            if (m_reconnecting)
                throw DatabaseError("Потеряно соединение с сервером базы данных. " + std::string(e.what()));
            throw;
        }
    }
    return 0;
}

MYSQL *TDM::activeHandle() const
{
    return m_pending ? m_pending : m_mysql;
}

namespace {
// Ends a non-blocking call that waits on the handle: its socket is shut, so
// the call ends at once with an error, and the handle is closed.
void closeSuspended(MYSQL *m, int (*resume)(MYSQL *m, int ready))
{
    mariadb_cancel(m);
    for (int i = 0; i < 8 && resume(m, MYSQL_WAIT_READ | MYSQL_WAIT_WRITE); ++i) {
    }
    mysql_close(m);
}
} // namespace

void TDM::abandonConnection()
{
    if (m_step == Step::Login && m_pending) {
        closeSuspended(m_pending, [](MYSQL *m, int ready) {
            MYSQL *ret = nullptr;
            return mysql_real_connect_cont(&ret, m, ready);
        });
    } else if (m_step == Step::Ping && m_mysql) {
        closeSuspended(m_mysql, [](MYSQL *m, int ready) {
            int ret = 0;
            return mysql_ping_cont(&ret, m, ready);
        });
        m_mysql = nullptr;
    }
    m_pending = nullptr;
    m_step = Step::None;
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
    if (connectionLost(code) && m_mysql) {
        // Nothing more is read from this connection: the statement's clean-up
        // would otherwise wait on it for rows the server may never send. The
        // next statement connects anew.
        mysql_close(m_mysql);
        m_mysql = nullptr;
    }
    throw DatabaseError(lostMessage(code, waitedSeconds, std::string(what) + ": " + msg));
}

ParsedStatement parseNamedParameters(const QString &statement)
{
    const QByteArray text = statement.toUtf8();
    ParsedStatement out;
    out.sql.reserve(static_cast<size_t>(text.size()));
    char quote = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            out.sql += c;
            if (c == '\\' && quote != '`' && i + 1 < text.size()) {
                out.sql += text[++i];
            } else if (c == quote) {
                quote = 0;
            }
            continue;
        }
        if (c == '\'' || c == '"' || c == '`') {
            quote = c;
            out.sql += c;
            continue;
        }
        auto isNameChar = [](char ch) {
            return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                   ch == '_';
        };
        if (c == ':' && i + 1 < text.size() && isNameChar(text[i + 1])) {
            qsizetype j = i + 1;
            while (j < text.size() && isNameChar(text[j]))
                ++j;
            out.params.emplace_back(text.constData() + i + 1, static_cast<size_t>(j - i - 1));
            out.sql += '?';
            i = j - 1;
            continue;
        }
        out.sql += c;
    }
    return out;
}

// ---------------------------------------------------------------------------

namespace {
enum class Kind { Double, Float, Integer, Time, Text };

struct Column {
    std::string name;
    Kind kind = Kind::Text;
    double d = 0;
    float f = 0;
    long long i = 0;
    MYSQL_TIME t{};
    std::vector<char> text;
    unsigned long length = 0;
    my_bool null = 0;
    my_bool error = 0;
};

Kind kindOf(enum_field_types type)
{
    switch (type) {
    case MYSQL_TYPE_DOUBLE:
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
        return Kind::Double;
    case MYSQL_TYPE_FLOAT:
        return Kind::Float;
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_YEAR:
        return Kind::Integer;
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP:
        return Kind::Time;
    default:
        return Kind::Text;
    }
}

// A FLOAT column holds a single-precision number; the value meant is the
// shortest decimal that reads back as it (what the server prints), not the
// binary widening, which would add digits nobody stored.
double floatAsDouble(float f)
{
    if (!std::isfinite(f))
        return static_cast<double>(f);
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, f);
    double d = 0;
    std::from_chars(buf, res.ptr, d);
    return d;
}

// A server in a lenient mode stores days such as 30 February; they name no
// moment, so they get no place on the time axis.
bool validCalendarDate(const MYSQL_TIME &t)
{
    return QDate::isValid(static_cast<int>(t.year), static_cast<int>(t.month), static_cast<int>(t.day));
}
} // namespace

struct Query::Impl {
    TDM &dm;
    MYSQL_STMT *stmt = nullptr;
    ParsedStatement parsed;
    std::map<std::string, int> params;
    std::vector<Column> columns;
    std::vector<MYSQL_BIND> binds;
    bool haveResult = false;

    // The non-blocking step in progress.
    enum class Step { None, Connection, Prepare, Execute, Fetch };
    Step step = Step::None;
    int result = 0;        // what the blocking call would have returned
    bool rowRead = false;
    double waitStart = 0;  // when the step began to wait for the server
    std::vector<MYSQL_BIND> paramBinds;
    std::vector<int> paramValues;

    explicit Impl(TDM &d) : dm(d) {}

    [[noreturn]] void fail(const char *what, double waitedSeconds = 0) { dm.failStatement(what, stmt, waitedSeconds); }

    void release()
    {
        if (stmt) {
            mysql_stmt_free_result(stmt);
            mysql_stmt_close(stmt);
            stmt = nullptr;
        }
        columns.clear();
        binds.clear();
        haveResult = false;
    }

    // Binds the statement's parameters from their values; throws for one not set.
    void bindParams()
    {
        const size_t nParams = parsed.params.size();
        paramBinds.assign(nParams, MYSQL_BIND{});
        paramValues.assign(nParams, 0);
        for (size_t k = 0; k < nParams; ++k) {
            auto it = params.find(parsed.params[k]);
            if (it == params.end())
                throw DatabaseError("Параметр «" + parsed.params[k] + "» не задан");
            paramValues[k] = it->second;
            paramBinds[k].buffer_type = MYSQL_TYPE_LONG;
            paramBinds[k].buffer = &paramValues[k];
        }
        if (nParams && mysql_stmt_bind_param(stmt, paramBinds.data()))
            fail("Не удалось передать параметры запроса");
    }

    // After the statement ran: binds its result columns, when it has any.
    void resultReady()
    {
        MYSQL_RES *meta = mysql_stmt_result_metadata(stmt);
        if (!meta)
            return; // a statement without rows
        bindResult(meta);
        mysql_free_result(meta);
        haveResult = true;
    }

    // What next() makes of the fetch's return code: false after the last row.
    bool fetched(int rc, double waited)
    {
        if (rc == MYSQL_NO_DATA) {
            haveResult = false;
            return false;
        }
        if (rc == 1)
            fail("Ошибка чтения результата запроса", waited);
        if (rc == MYSQL_DATA_TRUNCATED) {
            // Rebinding mid-row makes the client library forget the row's other
            // columns, so every cut text is fetched first and the larger buffers
            // are bound once afterwards, for the rows still to come.
            bool grown = false;
            for (size_t c = 0; c < columns.size(); ++c) {
                Column &col = columns[c];
                if (col.kind != Kind::Text || !col.error || col.null)
                    continue;
                col.text.resize(col.length + 1);
                MYSQL_BIND &b = binds[c];
                b.buffer = col.text.data();
                b.buffer_length = col.text.size();
                if (mysql_stmt_fetch_column(stmt, &b, static_cast<unsigned>(c), 0))
                    fail("Ошибка чтения текстового поля");
                grown = true;
            }
            if (grown && mysql_stmt_bind_result(stmt, binds.data()))
                fail("Не удалось прочитать результат запроса");
        }
        return true;
    }

    // The steps after a part of a non-blocking step is done without
    // waiting: each runs the next call and returns its wait bits, or 0 when
    // the step begun is complete.
    int connected()
    {
        stmt = mysql_stmt_init(dm.activeHandle());
        if (!stmt)
            throw DatabaseError("Недостаточно памяти для запроса");
        step = Step::Prepare;
        waitStart = monotonicSeconds();
        const int status = mysql_stmt_prepare_start(&result, stmt, parsed.sql.c_str(), parsed.sql.size());
        return status ? status : prepared();
    }
    int prepared()
    {
        if (result)
            fail("Сервер отклонил запрос", monotonicSeconds() - waitStart);
        bindParams();
        dm.countStatement();
        step = Step::Execute;
        waitStart = monotonicSeconds();
        const int status = mysql_stmt_execute_start(&result, stmt);
        return status ? status : executed();
    }
    int executed()
    {
        if (result)
            fail("Ошибка выполнения запроса", monotonicSeconds() - waitStart);
        step = Step::None;
        resultReady();
        return 0;
    }
    int fetchedRow()
    {
        step = Step::None;
        rowRead = fetched(result, monotonicSeconds() - waitStart);
        return 0;
    }

    // Ends a step that waits on the connection: the socket is shut so that
    // the library's call ends at once, and the connection is dropped.
    void abandonStep()
    {
        const Step s = step;
        step = Step::None;
        if (s == Step::Connection) {
            dm.abandonConnection();
            return;
        }
        if (s == Step::None)
            return;
        if (MYSQL *m = dm.activeHandle()) {
            mariadb_cancel(m);
            for (int i = 0; i < 8; ++i) {
                int status = 0;
                if (s == Step::Prepare)
                    status = mysql_stmt_prepare_cont(&result, stmt, MYSQL_WAIT_READ | MYSQL_WAIT_WRITE);
                else if (s == Step::Execute)
                    status = mysql_stmt_execute_cont(&result, stmt, MYSQL_WAIT_READ | MYSQL_WAIT_WRITE);
                else
                    status = mysql_stmt_fetch_cont(&result, stmt, MYSQL_WAIT_READ | MYSQL_WAIT_WRITE);
                if (!status)
                    break;
            }
        }
        dm.dropConnection();
    }

    void bindResult(MYSQL_RES *meta)
    {
        const unsigned n = mysql_num_fields(meta);
        MYSQL_FIELD *fields = mysql_fetch_fields(meta);
        columns.assign(n, Column{});
        binds.assign(n, MYSQL_BIND{});
        for (unsigned c = 0; c < n; ++c) {
            Column &col = columns[c];
            MYSQL_BIND &b = binds[c];
            col.name = fields[c].name ? fields[c].name : "";
            col.kind = kindOf(fields[c].type);
            b.is_null = &col.null;
            b.error = &col.error;
            b.length = &col.length;
            switch (col.kind) {
            case Kind::Double:
                b.buffer_type = MYSQL_TYPE_DOUBLE;
                b.buffer = &col.d;
                break;
            case Kind::Float:
                b.buffer_type = MYSQL_TYPE_FLOAT;
                b.buffer = &col.f;
                break;
            case Kind::Integer:
                b.buffer_type = MYSQL_TYPE_LONGLONG;
                b.buffer = &col.i;
                b.is_unsigned = (fields[c].flags & UNSIGNED_FLAG) ? 1 : 0;
                break;
            case Kind::Time:
                b.buffer_type = MYSQL_TYPE_DATETIME;
                b.buffer = &col.t;
                break;
            case Kind::Text:
                col.text.resize(256);
                b.buffer_type = MYSQL_TYPE_STRING;
                b.buffer = col.text.data();
                b.buffer_length = col.text.size();
                break;
            }
        }
        if (mysql_stmt_bind_result(stmt, binds.data()))
            fail("Не удалось прочитать результат запроса");
    }
};

Query::Query(TDM &dm) : d(std::make_unique<Impl>(dm)) {}

Query::~Query()
{
    d->abandonStep();
    d->release();
}

void Query::setSql(const QString &statement)
{
    if (d->step != Impl::Step::Connection) // a login under way has no statement to release
        d->release();
    d->parsed = parseNamedParameters(statement);
}

void Query::setParamInt(const std::string &name, int value)
{
    d->params[name] = value;
}

void Query::open()
{
    d->release();
    MYSQL *m = d->dm.connection();
    d->stmt = mysql_stmt_init(m);
    if (!d->stmt)
        throw DatabaseError("Недостаточно памяти для запроса");
    const double prepareStart = monotonicSeconds();
    if (mysql_stmt_prepare(d->stmt, d->parsed.sql.c_str(), d->parsed.sql.size()))
        d->fail("Сервер отклонил запрос", monotonicSeconds() - prepareStart);
    d->bindParams();
    d->dm.countStatement();
    const double start = monotonicSeconds();
    if (mysql_stmt_execute(d->stmt))
        d->fail("Ошибка выполнения запроса", monotonicSeconds() - start);
    d->resultReady();
}

bool Query::next()
{
    if (!d->haveResult)
        return false;
    const double start = monotonicSeconds();
    const int rc = mysql_stmt_fetch(d->stmt);
    return d->fetched(rc, monotonicSeconds() - start);
}

int Query::openStart()
{
    d->abandonStep();
    d->release();
    d->step = Impl::Step::Connection;
    try {
        const int status = d->dm.connectionStart();
        return status ? status : d->connected();
    } catch (...) {
        d->step = Impl::Step::None;
        throw;
    }
}

int Query::nextStart()
{
    d->rowRead = false;
    if (!d->haveResult)
        return 0;
    d->step = Impl::Step::Fetch;
    d->waitStart = monotonicSeconds();
    try {
        const int status = mysql_stmt_fetch_start(&d->result, d->stmt);
        return status ? status : d->fetchedRow();
    } catch (...) {
        d->step = Impl::Step::None;
        throw;
    }
}

int Query::resume(int ready)
{
    // Something came (or could be sent): the silence is counted from here.
    if (ready & ~MYSQL_WAIT_TIMEOUT)
        d->waitStart = monotonicSeconds();
    try {
        int status = 0;
        switch (d->step) {
        case Impl::Step::None:
            return 0;
        case Impl::Step::Connection:
            status = d->dm.connectionContinue(ready);
            return status ? status : d->connected();
        case Impl::Step::Prepare:
            status = mysql_stmt_prepare_cont(&d->result, d->stmt, ready);
            return status ? status : d->prepared();
        case Impl::Step::Execute:
            status = mysql_stmt_execute_cont(&d->result, d->stmt, ready);
            return status ? status : d->executed();
        case Impl::Step::Fetch:
            status = mysql_stmt_fetch_cont(&d->result, d->stmt, ready);
            return status ? status : d->fetchedRow();
        }
    } catch (...) {
        d->step = Impl::Step::None;
        throw;
    }
    return 0;
}

bool Query::connecting() const
{
    return d->step == Impl::Step::Connection;
}

bool Query::rowRead() const
{
    return d->rowRead;
}

int Query::waitSocket() const
{
    const MYSQL *m = d->dm.activeHandle();
    return m ? static_cast<int>(mysql_get_socket(const_cast<MYSQL *>(m))) : -1;
}

unsigned Query::waitTimeoutMs() const
{
    const MYSQL *m = d->dm.activeHandle();
    return m ? mysql_get_timeout_value_ms(m) : 0;
}

void Query::close()
{
    d->release();
}

void Query::abandon()
{
    d->abandonStep();
    if (d->haveResult)
        d->dm.dropConnection();
    d->release();
}

int Query::fieldIndex(const char *name) const
{
    for (size_t c = 0; c < d->columns.size(); ++c)
        if (QByteArray(d->columns[c].name.c_str()).compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(c);
    throw DatabaseError(std::string("Поле не найдено: ") + name);
}

bool Query::isNull(int field) const
{
    return d->columns.at(static_cast<size_t>(field)).null != 0;
}

double Query::asDouble(int field) const
{
    const Column &col = d->columns.at(static_cast<size_t>(field));
    if (col.null)
        return 0;
    switch (col.kind) {
    case Kind::Double:
        return col.d;
    case Kind::Float:
        return floatAsDouble(col.f);
    case Kind::Integer:
        return static_cast<double>(col.i);
    case Kind::Time:
        return asDateTime(field);
    case Kind::Text: {
        double v = 0;
        parseDecimal(QString::fromUtf8(col.text.data(), static_cast<qsizetype>(col.length)), v);
        return v;
    }
    }
    return 0;
}

long long Query::asInt(int field) const
{
    const Column &col = d->columns.at(static_cast<size_t>(field));
    if (col.null)
        return 0;
    if (col.kind == Kind::Integer)
        return col.i;
    if (col.kind == Kind::Text)
        return QByteArray(col.text.data(), static_cast<qsizetype>(col.length)).trimmed().toLongLong();
    return std::llround(asDouble(field));
}

Query::Moment Query::asMoment(int field) const
{
    const Column &col = d->columns.at(static_cast<size_t>(field));
    Moment m;
    if (col.null || col.kind != Kind::Time)
        return m;
    m.year = static_cast<int>(col.t.year);
    m.month = static_cast<int>(col.t.month);
    m.day = static_cast<int>(col.t.day);
    m.hour = static_cast<int>(col.t.hour);
    m.minute = static_cast<int>(col.t.minute);
    m.second = static_cast<int>(col.t.second);
    m.microsecond = static_cast<int>(col.t.second_part);
    return m;
}

double Query::asDateTime(int field) const
{
    const Column &col = d->columns.at(static_cast<size_t>(field));
    if (col.null || col.kind != Kind::Time || !validCalendarDate(col.t))
        return 0;
    return toDateTime(static_cast<int>(col.t.year), static_cast<int>(col.t.month), static_cast<int>(col.t.day),
                      static_cast<int>(col.t.hour), static_cast<int>(col.t.minute),
                      static_cast<int>(col.t.second), static_cast<int>(col.t.second_part));
}

QString Query::asText(int field) const
{
    const Column &col = d->columns.at(static_cast<size_t>(field));
    if (col.null)
        return QString();
    switch (col.kind) {
    case Kind::Text:
        return QString::fromUtf8(col.text.data(), static_cast<qsizetype>(std::min<size_t>(col.length, col.text.size())));
    case Kind::Integer:
        return QString::number(col.i);
    case Kind::Double:
        return QString::number(col.d, 'g', 17);
    case Kind::Float:
        return QString::number(floatAsDouble(col.f), 'g', 9);
    case Kind::Time:
        return formatDateTime(fromDateTime(asDateTime(field)));
    }
    return QString();
}

} // namespace data

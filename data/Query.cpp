#include "Query.h"

#include "Database.h"
#include "Formats.h"

#include <QByteArray>
#include <algorithm>
#include <QDate>
#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>
#include <map>
#include <mysql.h>
#include <utility>
#ifdef _WIN32
#include <winsock2.h>
#else
#include <cerrno>
#include <poll.h>
#endif

namespace data {

namespace {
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
} // namespace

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
    std::vector<MYSQL_BIND> paramBinds;
    std::vector<int> paramValues;
    bool haveResult = false;
    // Statements kept prepared (keepStatements), by text, on the connection of that login.
    bool keep = false;
    std::map<std::string, MYSQL_STMT *> kept;
    int keptLogin = -1;

    Stage stage = Stage::Idle;
    int result = 0;               // what the stage's call returned, as its blocking twin would
    MYSQL *login = nullptr;       // the handle of a login under way
    MYSQL *loginResult = nullptr; // the login's outcome: the handle, or null when it failed
    bool relogin = false;         // the login replaces a connection the check found gone
    bool held = false;            // the statement waits: the step ends once the connection answers
    double waitStart = 0;         // when the stage's call began to wait for the server

    explicit Impl(TDM &d) : dm(d) {}

    [[noreturn]] void fail(const char *what, double waitedSeconds = 0) { dm.failStatement(what, stmt, waitedSeconds); }
    double waited() const { return monotonicSeconds() - waitStart; }
    // The handle the stage under way talks through.
    MYSQL *handle() const { return login ? login : dm.connection(); }
    // A stage whose library call is under way (as opposed to a stop).
    bool calling() const
    {
        return stage == Stage::Check || stage == Stage::Login || stage == Stage::Prepare || stage == Stage::Execute ||
               stage == Stage::Fetch;
    }
    void enter(Stage s)
    {
        stage = s;
        waitStart = monotonicSeconds();
    }

    // The statement's stages, in the order they run. Each `case` takes the
    // outcome of its stage's call, once that has ended (status 0), and
    // begins the next stage's call. Returns the MYSQL_WAIT_* bits of a call
    // that waits for the server, or 0 at a stop (Opened, Row, End).
    int proceed(int status)
    {
        while (status == 0) {
            switch (stage) {
            case Stage::Check:
                // A connection the server dropped is noticed here and made
                // again. The library's own reconnect is off: inside a ping it
                // waits on a paused server without any limit.
                status = dm.pingEnded(result, waited()) ? (dm.answered(), connected()) : startLogin(true);
                break;
            case Stage::Login:
                loginPart([&] { dm.loginEnded(std::exchange(login, nullptr), loginResult != nullptr); });
                status = connected();
                break;
            case Stage::Prepare:
                if (result)
                    fail("Сервер отклонил запрос", waited());
                bindParams();
                dm.countStatement();
                enter(Stage::Execute);
                status = mysql_stmt_execute_start(&result, stmt);
                break;
            case Stage::Execute:
                if (result)
                    fail("Ошибка выполнения запроса", waited());
                resultReady();
                dm.answered();
                stage = Stage::Opened;
                return 0;
            case Stage::Fetch:
                stage = fetched(result, waited()) ? Stage::Row : Stage::End;
                dm.answered();
                return 0;
            default:
                return 0;
            }
        }
        return status;
    }

    // The first stage: the check of the open connection, or a login when there is none.
    int begin()
    {
        if (!dm.connection())
            return startLogin(false);
        if (dm.fresh())
            return connected();
        ++dm.m_checkCount;
        enter(Stage::Check);
        return mysql_ping_start(&result, dm.connection());
    }
    int startLogin(bool replacing)
    {
        relogin = replacing;
        login = loginPart([&] { return dm.newHandle(); });
        enter(Stage::Login);
        return dm.loginStart(&loginResult, login);
    }
    // A part of a login: its error names the lost connection when the login was to replace it.
    template <class Part> auto loginPart(Part part) -> decltype(part())
    {
        try {
            return part();
        } catch (const DatabaseError &e) {
            if (relogin)
                TDM::reloginFailed(e);
            throw;
        }
    }
    // The connection answers: the statement goes out, unless it is held back.
    int connected()
    {
        if (held) {
            held = false;
            stage = Stage::Idle;
            return 0;
        }
        return prepare();
    }
    int prepare()
    {
        if (keep) {
            if (keptLogin != dm.connectCount())
                closeKept();
            keptLogin = dm.connectCount();
            if (const auto it = kept.find(parsed.sql); it != kept.end()) {
                stmt = it->second; // executed again: on to its parameters
                enter(Stage::Prepare);
                result = 0;
                return 0;
            }
        }
        stmt = mysql_stmt_init(dm.connection());
        if (!stmt)
            throw DatabaseError("Недостаточно памяти для запроса");
        if (keep)
            kept[parsed.sql] = stmt;
        ++dm.m_prepareCount;
        enter(Stage::Prepare);
        return mysql_stmt_prepare_start(&result, stmt, parsed.sql.c_str(), parsed.sql.size());
    }
    bool isKept() const
    {
        const auto it = kept.find(parsed.sql);
        return stmt && it != kept.end() && it->second == stmt;
    }
    // Statements of a connection closed since are freed without a word to the server.
    void closeKept()
    {
        for (auto &[text, s] : kept) {
            if (s != stmt)
                mysql_stmt_close(s);
        }
        kept.clear();
    }
    // A kept statement that failed is prepared anew next time.
    void forgetStatement()
    {
        if (isKept())
            kept.erase(parsed.sql);
    }
    // From a stop: the next row's fetch.
    int fetch()
    {
        if (!haveResult) {
            stage = Stage::End;
            return 0;
        }
        enter(Stage::Fetch);
        return mysql_stmt_fetch_start(&result, stmt);
    }

    // Goes on with the call of the stage under way.
    int callOn(int ready)
    {
        switch (stage) {
        case Stage::Check:
            return mysql_ping_cont(&result, dm.connection(), ready);
        case Stage::Login:
            return mysql_real_connect_cont(&loginResult, login, ready);
        case Stage::Prepare:
            return mysql_stmt_prepare_cont(&result, stmt, ready);
        case Stage::Execute:
            return mysql_stmt_execute_cont(&result, stmt, ready);
        case Stage::Fetch:
            return mysql_stmt_fetch_cont(&result, stmt, ready);
        default:
            return 0;
        }
    }

    // Runs a step; an error leaves the statement Idle (a login under way closed).
    template <class Step> int guarded(Step step)
    {
        try {
            return step();
        } catch (...) {
            forgetStatement();
            stage = Stage::Idle;
            if (login)
                mysql_close(std::exchange(login, nullptr));
            throw;
        }
    }
    int resume(int ready)
    {
        // Something came (or could be sent): the silence is counted from here.
        if (ready & ~MYSQL_WAIT_TIMEOUT)
            waitStart = monotonicSeconds();
        return guarded([&] { return proceed(callOn(ready)); });
    }
    // Runs a step begun to its stop, waiting on the socket within the library's time limits.
    void runToStop(const Query &q, int status)
    {
        while (status) {
            const int limit = (status & MYSQL_WAIT_TIMEOUT) ? static_cast<int>(q.waitTimeoutMs()) : -1;
            const int ready = waitInterruptibly(q, status, limit);
            status = resume(ready ? ready : MYSQL_WAIT_TIMEOUT);
        }
    }
    // Waits as Query::waitReady does; with an interruption flag on the
    // connection, in slices of kInterruptionSliceMs, giving the step up once
    // the flag is set.
    int waitInterruptibly(const Query &q, int status, int limit)
    {
        const std::atomic<bool> *stop = dm.m_interruption;
        if (!stop)
            return q.waitReady(status, limit);
        const double start = monotonicSeconds();
        for (;;) {
            if (stop->load()) {
                abandonStep();
                throw StatementInterrupted();
            }
            int slice = kInterruptionSliceMs;
            if (limit >= 0)
                slice = std::clamp(limit - static_cast<int>((monotonicSeconds() - start) * 1000), 0, slice);
            if (const int ready = q.waitReady(status, slice))
                return ready;
            if (limit >= 0 && (monotonicSeconds() - start) * 1000 >= limit)
                return 0;
        }
    }
    static constexpr int kInterruptionSliceMs = 100;

    // Ends a call that waits on the connection: the socket is shut so that
    // the call ends at once, and the connection (or the login's handle) is
    // closed without reading anything more.
    void abandonStep()
    {
        if (!calling())
            return;
        if (MYSQL *m = handle()) {
            mariadb_cancel(m);
            for (int i = 0; i < 8 && callOn(MYSQL_WAIT_READ | MYSQL_WAIT_WRITE); ++i) {
            }
        }
        const bool loggingIn = stage == Stage::Login;
        stage = Stage::Idle;
        if (loggingIn)
            mysql_close(std::exchange(login, nullptr));
        else
            dm.dropConnection();
    }

    void release()
    {
        if (stmt) {
            mysql_stmt_free_result(stmt);
            if (!isKept())
                mysql_stmt_close(stmt);
            stmt = nullptr;
        }
        columns.clear();
        binds.clear();
        haveResult = false;
        held = false;
        stage = Stage::Idle;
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

    // What the fetch's return code means: false after the last row.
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
    d->closeKept();
}

void Query::keepStatements(bool keep)
{
    d->keep = keep;
}

void Query::setSql(const QString &statement)
{
    if (!statementUnsent()) { // a check or login under way goes on for the new statement
        d->abandonStep();
        d->release();
    }
    d->parsed = parseNamedParameters(statement);
}

void Query::setParamInt(const std::string &name, int value)
{
    d->params[name] = value;
}

void Query::open()
{
    d->runToStop(*this, openStart());
}

bool Query::next()
{
    if (d->stage != Stage::Opened && d->stage != Stage::Row)
        return false;
    d->runToStop(*this, nextStart());
    return d->stage == Stage::Row;
}

int Query::openStart()
{
    d->abandonStep();
    d->release();
    return d->guarded([this] { return d->proceed(d->begin()); });
}

int Query::nextStart()
{
    if (d->stage != Stage::Opened && d->stage != Stage::Row)
        return 0;
    return d->guarded([this] { return d->proceed(d->fetch()); });
}

int Query::resume(int ready)
{
    return d->resume(ready);
}

Query::Stage Query::stage() const
{
    return d->stage;
}

void Query::setHeld(bool held)
{
    if (statementUnsent())
        d->held = held;
}

bool Query::statementUnsent() const
{
    return d->stage == Stage::Check || d->stage == Stage::Login;
}

int Query::waitSocket() const
{
    MYSQL *m = d->handle();
    return m ? static_cast<int>(mysql_get_socket(m)) : -1;
}

unsigned Query::waitTimeoutMs() const
{
    const MYSQL *m = d->handle();
    return m ? mysql_get_timeout_value_ms(m) : 0;
}

int Query::waitReady(int status, int ms) const
{
    const int socket = waitSocket();
    if (socket < 0)
        return 0;
#ifdef _WIN32
    WSAPOLLFD p{static_cast<SOCKET>(socket), 0, 0};
#else
    pollfd p{socket, 0, 0};
#endif
    if (status & MYSQL_WAIT_READ)
        p.events |= POLLIN;
    if (status & MYSQL_WAIT_WRITE)
        p.events |= POLLOUT;
#ifdef _WIN32
    const int n = WSAPoll(&p, 1, ms);
#else
    int n = 0;
    while ((n = ::poll(&p, 1, ms)) < 0 && errno == EINTR) {
    }
#endif
    if (n <= 0)
        return 0;
    int ready = 0;
    if (p.revents & (POLLIN | POLLHUP | POLLERR))
        ready |= MYSQL_WAIT_READ;
    if (p.revents & (POLLOUT | POLLHUP | POLLERR))
        ready |= MYSQL_WAIT_WRITE;
    return ready & status;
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

/*
 * Gives tests their databases on the private server and reads exported workbooks back. The
 * server's settings come from a key=value file, parsed once and shared by the functions that
 * connect or hand out settings. A Scratch creates and drops its database through adminExec, which
 * opens a new connection for each call, so no session state carries over from one call to the
 * next.
 */
#include "TestDb.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <gtest/gtest.h>
#include <QString>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mysql.h>
#include <sstream>
#include <stdexcept>

namespace testdb {

const Env &env()
{
    // Initialised on the first call, thread-safely; if the lambda throws, nothing is stored and
    // the next call tries again.
    static const Env e = [] {
        const char *path = std::getenv("TESTDB_ENV_FILE");
        std::ifstream in(path ? path : TESTDB_ENV_FILE);
        if (!in)
            throw std::runtime_error("The private MariaDB is not running: run the tests through ctest or "
                                     "scripts/test (no " TESTDB_ENV_FILE ")");
        std::map<std::string, std::string> kv;
        std::string line;
        while (std::getline(in, line)) {
            // Splits at the first '=' only, so a value may contain more of them: "A=b=c" gives key
            // A and value "b=c". Lines without one are skipped.
            const auto eq = line.find('=');
            if (eq != std::string::npos)
                kv[line.substr(0, eq)] = line.substr(eq + 1);
        }
        Env r;
        // A key missing from the file yields an empty string, and for the port 0.
        r.host = kv["TALMIRA_DB_HOST"];
        r.port = std::atoi(kv["TALMIRA_DB_PORT"].c_str());
        r.adminUser = kv["TALMIRA_DB_ADMIN_USER"];
        r.adminPassword = kv["TALMIRA_DB_ADMIN_PASSWORD"];
        r.viewerUser = kv["TALMIRA_DB_VIEWER_USER"];
        r.viewerPassword = kv["TALMIRA_DB_VIEWER_PASSWORD"];
        r.socket = kv["TALMIRA_DB_SOCKET"];
        r.dir = kv["TALMIRA_DB_DIR"];
        return r;
    }();
    return e;
}

void adminExec(const std::string &sql, const std::string &database)
{
    const Env &e = env();
    MYSQL *m = mysql_init(nullptr);
    mysql_options(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    if (!mysql_real_connect(m, e.host.c_str(), e.adminUser.c_str(), e.adminPassword.c_str(),
                            database.empty() ? nullptr : database.c_str(), static_cast<unsigned>(e.port), nullptr,
                            CLIENT_MULTI_STATEMENTS)) {
        // The message is copied before mysql_close, which frees the handle that holds it.
        const std::string msg = mysql_error(m);
        mysql_close(m);
        throw std::runtime_error("admin connect: " + msg);
    }
    std::string error;
    if (mysql_real_query(m, sql.c_str(), sql.size()))
        error = mysql_error(m);
    else {
        // Each statement's result has to be fetched and freed before the next can be read;
        // mysql_store_result returns null for statements without rows.
        do {
            if (MYSQL_RES *r = mysql_store_result(m))
                mysql_free_result(r);
        } while (mysql_next_result(m) == 0);
        // mysql_next_result ends the loop both after the last result (-1) and on an error (above
        // 0); only the error number tells them apart.
        if (mysql_errno(m))
            error = mysql_error(m);
    }
    mysql_close(m);
    if (!error.empty())
        throw std::runtime_error("admin SQL failed: " + error + "\n" + sql.substr(0, 300));
}

Scratch::Scratch()
{
    static std::atomic<int> counter{0};
    // The process id separates test programs running at once, the counter the objects within one:
    // process 4711 gets t4711_0, then t4711_1.
    m_name = "t" + std::to_string(QCoreApplication::applicationPid()) + "_" + std::to_string(counter++);
    QFile schema(QStringLiteral(SCHEMA_SQL_FILE));
    if (!schema.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " SCHEMA_SQL_FILE);
    // Sent without a default database, since the new one does not exist yet; the DROP clears a
    // leftover from an earlier process with the same id.
    adminExec("DROP DATABASE IF EXISTS " + m_name + "; CREATE DATABASE " + m_name +
              " CHARACTER SET utf8mb4; GRANT SELECT ON " + m_name + ".* TO '" + env().viewerUser + "'@'%';");
    adminExec(schema.readAll().toStdString(), m_name);
}

Scratch::~Scratch()
{
    // An exception leaving a destructor would end the whole test program.
    try {
        adminExec("DROP DATABASE IF EXISTS " + m_name);
    } catch (...) {
        // the server may be stopped on purpose by a test; its data goes with it
    }
}

data::ConnectionSettings Scratch::viewerSettings() const
{
    data::ConnectionSettings s;
    s.database = m_name;
    s.server = env().host;
    s.port = env().port;
    s.user = env().viewerUser;
    s.password = env().viewerPassword;
    return s;
}

std::string Scratch::iniText() const
{
    std::ostringstream o;
    o << "[connect]\ndatabase=" << m_name << "\nserver=" << env().host << "\nport=" << env().port
      << "\nuser=" << env().viewerUser << "\npassword=" << env().viewerPassword << "\n";
    return o.str();
}

QJsonObject readWorkbook(const QString &path, int sheet)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(DUMP_WORKBOOK_SCRIPT), path, QString::number(sheet)});
    // The exit code means something only after a normal exit, so the exit status is tested before
    // it.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << "reading " << path.toStdString() << " back failed: " << p.errorString().toStdString()
                      << " " << p.readAllStandardError().toStdString();
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

} // namespace testdb

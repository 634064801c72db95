#pragma once

#include "ConnectionSettings.h"

#include <QJsonObject>
#include <QString>
#include <string>

// Access to the private MariaDB that the test run starts (scripts/db-start).
namespace testdb {

struct Env {
    std::string host;
    int port = 0;
    std::string adminUser, adminPassword;
    std::string viewerUser, viewerPassword;
    std::string socket;
    std::string dir;
};

// Settings of the running private server; throws when none runs.
const Env &env();

// Runs SQL (several statements allowed) as the admin account; throws on error.
void adminExec(const std::string &sql, const std::string &database = std::string());

// A database of its own for one test, with the viewer's tables and the viewer
// account allowed to read it; dropped again at the end.
class Scratch {
public:
    Scratch();
    ~Scratch();
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;

    const std::string &name() const { return m_name; }
    void exec(const std::string &sql) const { adminExec(sql, m_name); }
    // Connection settings of the SELECT-only viewer account for this database.
    data::ConnectionSettings viewerSettings() const;
    // A dbconn.ini text for this database.
    std::string iniText() const;

private:
    std::string m_name;
};

// Reads an .xlsx back with openpyxl (tests/common/dump_workbook.py): sheet
// names, every non-empty cell of sheet `sheet` (0: the first) with value,
// number format, bold, font name and size and a solid fill's colour, the
// sheet's frozen cell, column D's width and the workbook's default font. Adds
// a test failure and returns an empty object when the file cannot be read.
QJsonObject readWorkbook(const QString &path, int sheet = 0);

} // namespace testdb

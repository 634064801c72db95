/*
 * Turns tables into plain text for the clipboard and other programs: tabSeparated walks the rows,
 * cellText formats a cell by its kind, and oneLine keeps the result within its column and line.
 */
#include "Table.h"

#include "DateText.h"
#include "NumberText.h"

#include <algorithm>
#include <cmath>

namespace model {

namespace {

QString oneLine(QString text)
{
    // Replaced one for one, so "\r\n" becomes two spaces.
    for (QChar& c : text) {
        if (c == u'\t' || c == u'\n' || c == u'\r')
            c = u' ';
    }
    return text;
}

} // namespace

QString cellText(const TableCell& cell)
{
    switch (cell.kind) {
    case TableCell::Kind::Empty:
        return {};
    case TableCell::Kind::Text:
        return cell.text;
    case TableCell::Kind::Number:
        return plainNumber(cell.value, cell.decimals);
    case TableCell::Kind::Date:
        // The time of day is dropped: 45000.75 shows as day 45000.
        return dateText(std::floor(cell.value));
    }
    return {};
}

QString tabSeparated(const std::vector<Table>& tables)
{
    QString out;
    for (const Table& table : tables) {
        // Even a table without a header or rows adds a line end, so the next one is still set
        // apart.
        if (!out.isEmpty())
            out += u'\n';
        QStringList header;
        for (const QString& h : table.header)
            header << oneLine(h);
        out += header.join(u'\t') + u'\n';
        for (const std::vector<TableCell>& row : table.rows) {
            QStringList cells;
            for (const TableCell& cell : row)
                cells << oneLine(cellText(cell));
            out += cells.join(u'\t') + u'\n';
        }
    }
    return out;
}

} // namespace model

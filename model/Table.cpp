#include "Table.h"

#include "Formats.h"

#include <algorithm>
#include <cmath>

namespace model {

namespace {

QString oneLine(QString text)
{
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
    case TableCell::Kind::Number: {
        QString text = data::formatFixed(cell.value, cell.decimals);
        const auto nonZero = [](QChar c) { return c >= u'1' && c <= u'9'; };
        if (text.startsWith(u'-') && std::none_of(text.cbegin(), text.cend(), nonZero))
            text.remove(0, 1); // no "-0.00"
        return text;
    }
    case TableCell::Kind::Date:
        return data::dateText(std::floor(cell.value));
    }
    return {};
}

QString tabSeparated(const std::vector<Table>& tables)
{
    QString out;
    for (const Table& table : tables) {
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

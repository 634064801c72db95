#pragma once

// A table as the viewer hands it to the clipboard, a workbook or a printer:
// a header and rows of cells that keep their kind (text, number, date), so
// that each output writes them its own way from one source.

#include <QColor>
#include <QString>
#include <QStringList>

#include <vector>

namespace model {

struct TableCell {
    enum class Kind { Empty, Text, Number, Date };
    Kind kind = Kind::Empty;
    QString text;      // Text
    double value = 0;  // Number; Date: days since 30.12.1899 (the day only is shown)
    int decimals = 0;  // Number: shown with this many decimals
    QColor mark;       // a coloured mark beside the cell (printed and filled in a workbook); none when invalid
    QString shown;     // Text: as the window shows it when that differs (numbers in it with the minus sign U+2212)

    static TableCell textCell(const QString& text, QColor mark = {}) { return {Kind::Text, text, 0, 0, mark, {}}; }
    // A sentence with numbers in it: `plain` for other programs, `onScreen` for the window.
    static TableCell sentenceCell(const QString& plain, const QString& onScreen)
    {
        return {Kind::Text, plain, 0, 0, {}, onScreen};
    }
    static TableCell numberCell(double value, int decimals) { return {Kind::Number, {}, value, decimals, {}, {}}; }
    static TableCell dateCell(double days) { return {Kind::Date, {}, days, 0, {}, {}}; }
};

struct Table {
    QString name;      // the sheet's name, the printout's title
    QStringList header;
    std::vector<std::vector<TableCell>> rows;
};

// A cell as text for other programs: numbers with "." and "-" and their
// decimals, dates "dd.mm.yyyy", whatever the locale; empty cells empty.
QString cellText(const TableCell& cell);

// Tables as tab-separated text, one line a row ("\n" ends every line), each
// table's header line first; tables apart by an empty line. Tabs and line
// breaks inside a text become spaces.
QString tabSeparated(const std::vector<Table>& tables);

} // namespace model

#pragma once

// How another window asks the main window to show a pair: the one way in,
// so that no other class reaches into the main window's controls.

#include <QDate>
#include <QString>

#include <optional>
#include <utility>

namespace app {

struct PairSelection {
    int manual = 0;    // sensor ids, as in the lists
    int automatic = 0;
    QString manualName, automaticName; // named in the error when not in the lists
    std::optional<int> coordinate;     // 0 X, 1 Y; unset keeps the current one
    bool showDifference = false;       // switch the difference panel on
    // As the window first shows a pair: the shift 0, the chart unzoomed
    // and, without `range`, the whole series (01.01.1980 to today).
    bool firstShow = false;
    std::optional<std::pair<QDate, QDate>> range; // the dates to read; unset keeps them (but see firstShow)
    QString remark; // for the difference panel's strip until another pick; empty: none
};

} // namespace app

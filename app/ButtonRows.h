#pragma once

// A window's row of buttons that wraps to more rows where the window is
// narrow, so that every button keeps its whole text.

#include <cstddef>
#include <vector>

class QBoxLayout;
class QWidget;

namespace app {

// The row (0, 1, …) each control goes to when controls of these widths are
// laid out in their order, as many to a row as `room` pixels hold with `gap`
// pixels between neighbours. A control wider than the room has a row of its
// own; one of width 0 (hidden) takes no room and stays in the row before it.
std::vector<int> rowsFor(const std::vector<int> &widths, int room, int gap);

// Controls laid out in rows inside `rows` (a vertical layout of the window's
// own layout), each as wide as its size hint asks: one row where the window
// is wide enough, more where it is narrow. The controls from `rightFrom` on
// stand at the right end of their row; a hidden control takes no room.
class ButtonRows {
public:
    ButtonRows() = default;
    ButtonRows(QBoxLayout *rows, std::vector<QWidget *> controls, std::size_t rightFrom);

    // The width a control takes in its row: the larger of its size hint and its least size.
    static int widthOf(const QWidget *control);
    // The rows for `room` pixels, should the controls' visibility be as it is now.
    std::vector<int> rowsFor(int room) const;
    // The rows' height at `room` pixels with every control shown, hidden
    // ones too (the most rows they can take there).
    int heightWithAllShown(int room) const;
    // Lays the controls out for the room inside `window` (its width less
    // its layout's margins) unless they already stand so.
    void arrange(const QWidget *window);
    // The pixels between two controls of a row.
    int gap() const { return m_gap; }

private:
    QBoxLayout *m_rows = nullptr;
    std::vector<QWidget *> m_controls;
    std::size_t m_rightFrom = 0;
    int m_gap = 6;
    std::vector<int> m_rowOf; // the row each control stands in now
};

} // namespace app

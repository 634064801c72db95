/*
 * Wraps a row of controls greedily over several rows and rebuilds the Qt layouts when the division
 * changes. Widths are measured first, the free rowsFor turns them into row numbers, and arrange
 * builds one horizontal layout per row. The height estimate uses the same division, so both agree
 * on where rows break.
 */
#include "ButtonRows.h"

#include <QBoxLayout>
#include <QStyle>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace app {

std::vector<int> rowsFor(const std::vector<int> &widths, int room, int gap)
{
    std::vector<int> rowOf;
    rowOf.reserve(widths.size());
    int row = 0, used = 0;
    for (const int w : widths) {
        if (w > 0) {
            // Testing used > 0 keeps an overwide control from leaving an empty row before it. With
            // widths 50, 0, 60, 40, room 120 and gap 6, the third fits (50 + 6 + 60 = 116), the
            // fourth would reach 162, and the rows are 0, 0, 0, 1.
            if (used > 0 && used + gap + w > room) {
                ++row;
                used = 0;
            }
            used += (used > 0 ? gap : 0) + w;
        }
        rowOf.push_back(row);
    }
    return rowOf;
}

ButtonRows::ButtonRows(QBoxLayout *rows, std::vector<QWidget *> controls, std::size_t rightFrom)
    : m_rows(rows), m_controls(std::move(controls)), m_rightFrom(rightFrom)
{
    if (!m_controls.empty()) {
        const QWidget *window = m_controls.front()->window();
        const int spacing = window->style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, window);
        // A style may answer with a negative value when it has no single spacing; the default gap
        // then stays.
        if (spacing >= 0)
            m_gap = spacing;
    }
}

int ButtonRows::widthOf(const QWidget *control)
{
    return control->sizeHint().expandedTo(control->minimumSizeHint()).expandedTo(control->minimumSize()).width();
}

std::vector<int> ButtonRows::rowsFor(int room) const
{
    std::vector<int> widths;
    // isHidden() is true only for controls hidden explicitly, so the division is also right before
    // the window is first shown, when isVisible() would be false for all.
    for (const QWidget *c : m_controls)
        widths.push_back(c->isHidden() ? 0 : widthOf(c));
    return app::rowsFor(widths, room, m_gap);
}

int ButtonRows::heightWithAllShown(int room) const
{
    std::vector<int> widths;
    for (const QWidget *c : m_controls)
        widths.push_back(widthOf(c));
    const std::vector<int> rowOf = app::rowsFor(widths, room, m_gap);
    std::vector<int> heights;
    for (std::size_t i = 0; i < m_controls.size(); ++i) {
        if (heights.size() <= static_cast<std::size_t>(rowOf[i]))
            heights.resize(rowOf[i] + 1, 0);
        const QWidget *c = m_controls[i];
        heights[rowOf[i]] = std::max(heights[rowOf[i]], c->sizeHint().expandedTo(c->minimumSize()).height());
    }
    // Two rows of 30 and 24 pixels with a spacing of 4 give 58.
    int height = 0;
    for (const int h : heights)
        height += h;
    const int spacing = m_rows ? std::max(0, m_rows->spacing()) : 0;
    return height + spacing * std::max(0, static_cast<int>(heights.size()) - 1);
}

void ButtonRows::arrange(const QWidget *window)
{
    if (!m_rows)
        return;
    const QMargins margins = window->layout() ? window->layout()->contentsMargins() : QMargins();
    const std::vector<int> rowOf = rowsFor(window->width() - margins.left() - margins.right());
    // Resizing that moves no control to another row ends here and leaves the layouts alone.
    if (rowOf == m_rowOf)
        return;
    m_rowOf = rowOf;
    while (QLayoutItem *item = m_rows->takeAt(0))
        delete item; // the rows' layouts; the controls stay the window's
    QHBoxLayout *line = nullptr;
    bool right = false; // the stretch before the right-hand controls is in this row
    for (std::size_t i = 0; i < m_controls.size(); ++i) {
        if (i == 0 || rowOf[i] != rowOf[i - 1]) {
            if (line && !right)
                line->addStretch(1);
            line = new QHBoxLayout;
            line->setSpacing(m_gap);
            m_rows->addLayout(line);
            right = false;
        }
        // The flag is reset with each row, so right-hand controls that wrap are pushed to the
        // right end there too. Rows without any get a trailing stretch instead, which keeps their
        // controls at the left.
        if (i >= m_rightFrom && !right) {
            line->addStretch(1);
            right = true;
        }
        line->addWidget(m_controls[i]);
    }
    if (line && !right)
        line->addStretch(1);
}

} // namespace app

/*
 * Lays a report out as a column of blocks, spreads them over pages and paints them, either on a
 * given paged device or into a PDF file. Layout only measures: each block keeps its height and a
 * function that paints it later. paintReport() gives every block a page and a top before it draws
 * anything, because the footer of the first page already states the page count. writeReportPdf()
 * runs this on a PDF held in memory and hands the finished bytes to ReplacingFile.
 */
#include "ReportDocument.h"

#include "FileReplace.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace output {

namespace {

constexpr double kTitlePt = 13, kHeadingPt = 11, kTextPt = 9.5;

QFont reportFont(double pt, bool bold = false)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setStyleHint(QFont::SansSerif);
    f.setPointSizeF(pt);
    f.setBold(bold);
    return f;
}

// One piece of the flow: its height on the page and how to paint it at a top.
struct Block {
    // Includes the gap below the block, which the paint function does not draw.
    double height = 0;
    bool keepWithNext = false; // a heading, a table's header: never last on a page
    bool newPage = false;      // starts a page
    // Holds copies of what it draws, since it runs long after the call that made the block has
    // returned.
    std::function<void(QPainter&, double top)> paint;
};

// Turns content into blocks, measured with the metrics of the device they will be painted on, so
// that lines wrap in painting as they did in measuring. Another device or width needs a new
// Layout.
class Layout {
public:
    Layout(QPaintDevice& device, double width) : m_device(device), m_width(width) {}

    void text(const QString& s, const QFont& font, double gapAfter = 0, bool keepWithNext = false)
    {
        const QFontMetricsF fm(font, &m_device);
        // The height of 1e9 is in effect no limit: only the width makes the text wrap, and the box
        // returned is as high as the text needs.
        const QRectF box = fm.boundingRect(QRectF(0, 0, m_width, 1e9), Qt::TextWordWrap, s);
        const double w = m_width;
        blocks.push_back({box.height() + gapAfter, keepWithNext, false, [s, font, w, h = box.height()](QPainter& p, double top) {
                              p.setFont(font);
                              p.drawText(QRectF(0, top, w, h), Qt::TextWordWrap, s);
                          }});
    }

    void picture(const QImage& image, double maxHeight)
    {
        if (image.isNull())
            return;
        // Full width first, then reduced in proportion if too high: an 800 x 600 image on a width
        // of 1000 becomes 1000 x 750, and with a maxHeight of 600 it becomes 800 x 600.
        double w = m_width, h = w * image.height() / image.width();
        if (h > maxHeight) {
            h = maxHeight;
            w = h * image.width() / image.height();
        }
        blocks.push_back({h + gap(), false, false, [image, w, h](QPainter& p, double top) {
                              p.drawImage(QRectF(0, top, w, h), image);
                          }});
    }

    // Makes one block per row, so a table may break between rows but not inside one. The column
    // widths are settled first, as the row heights depend on how the texts wrap in them.
    void table(const model::Table& table)
    {
        const QFont head = reportFont(kReportSmallestPt, true), body = reportFont(kReportSmallestPt);
        const int columns = static_cast<int>(table.header.size());
        std::vector<double> widths(static_cast<std::size_t>(columns), 0);
        const QFontMetricsF fh(head, &m_device), fb(body, &m_device);
        const double pad = fb.averageCharWidth();
        // Each column as wide as its widest cell and the longest word of its
        // title; the room left widens the columns whose title wraps.
        std::vector<double> full(widths.size(), 0);
        for (int c = 0; c < columns; ++c) {
            for (const QString& word : table.header[c].split(u' '))
                widths[c] = std::max(widths[c], fh.horizontalAdvance(word) + 2 * pad);
            // A row may have fewer cells than the header; cells beyond the header's columns are
            // neither measured nor painted.
            for (const auto& row : table.rows)
                if (c < static_cast<int>(row.size()))
                    widths[c] = std::max(widths[c], fb.horizontalAdvance(model::cellText(row[c])) + 2 * pad);
            full[c] = std::max(widths[c], fh.horizontalAdvance(table.header[c]) + 2 * pad);
        }
        double sum = 0, wanted = 0;
        for (int c = 0; c < columns; ++c) {
            sum += widths[c];
            wanted += full[c] - widths[c];
        }
        if (sum < m_width && wanted > 0) {
            // Widths 100 and 200 with full widths 160 and 240 want 100 more. On a page 350 wide
            // only 50 are left, so the share is 0.5 and the columns become 130 and 220.
            const double share = std::min(1.0, (m_width - sum) / wanted);
            for (int c = 0; c < columns; ++c)
                widths[c] += (full[c] - widths[c]) * share;
            sum = std::min(m_width, sum + wanted);
        }
        // Still too wide for the page: the columns share it by their widths, texts wrap.
        if (sum > m_width)
            for (double& w : widths)
                w *= m_width / sum;
        const auto row = [&](const QStringList& cells, const QFont& font, bool shade, bool keep,
                             std::vector<QColor> fills = {}) {
            const QFontMetricsF fm(font, &m_device);
            double h = 0;
            for (int c = 0; c < cells.size() && c < columns; ++c)
                h = std::max(h, fm.boundingRect(QRectF(0, 0, widths[c] - 2 * pad, 1e9), Qt::TextWordWrap, cells[c])
                                    .height());
            // Half of the pad lies above the text, where the painting below starts it, and half is
            // left under it.
            h += pad;
            // Missing fills become invalid colours, which paint nothing, so the index below stays
            // in range for the header too, which passes none.
            fills.resize(static_cast<std::size_t>(cells.size()));
            blocks.push_back({h, keep, false, [cells, font, widths, h, pad, shade, fills](QPainter& p, double top) {
                                  p.setFont(font);
                                  double x = 0;
                                  for (int c = 0; c < cells.size() && c < static_cast<int>(widths.size()); ++c) {
                                      const QRectF cell(x, top, widths[c], h);
                                      if (shade)
                                          p.fillRect(cell, QColor(235, 235, 235));
                                      else if (fills[static_cast<std::size_t>(c)].isValid())
                                          p.fillRect(cell, fills[static_cast<std::size_t>(c)]);
                                      p.drawRect(cell);
                                      // Leaves the same text width as was measured, the column
                                      // less two pads; if the two differed, texts could wrap to
                                      // more lines than the row has room for.
                                      p.drawText(cell.adjusted(pad, pad / 2, -pad, 0), Qt::TextWordWrap, cells[c]);
                                      x += widths[c];
                                  }
                              }});
        };
        // Kept with the first row, and painted once: it is not repeated when the table runs on to
        // another page.
        row(table.header, head, true, true);
        for (const auto& r : table.rows) {
            QStringList cells;
            std::vector<QColor> fills;
            for (const auto& cell : r) {
                cells << model::cellText(cell);
                QColor fill = cell.mark;
                if (fill.isValid())
                    fill.setAlpha(110); // the text stays readable on it
                fills.push_back(fill);
            }
            row(cells, body, false, false, fills);
        }
        // Only the block grows, not the last row's cells, which are painted with the height
        // captured earlier.
        blocks.back().height += gap();
    }

    double gap() const { return QFontMetricsF(reportFont(kTextPt), &m_device).height() * 0.6; }

    std::vector<Block> blocks;

private:
    QPaintDevice& m_device;
    double m_width;
};

} // namespace

int paintReport(QPagedPaintDevice& device, const ReportContent& content)
{
    QPainter painter;
    if (!painter.begin(&device))
        throw std::runtime_error("не удалось начать документ");
    const QRect page = device.pageLayout().paintRectPixels(device.logicalDpiX());
    const QFont footerFont = reportFont(kReportSmallestPt);
    // Of the 1.8 line heights reserved, the footer text takes the lower 0.6, about 1.08 lines; the
    // rest separates it from the blocks.
    const double footerHeight = QFontMetricsF(footerFont, &device).height() * 1.8;
    const double width = page.width(), height = page.height() - footerHeight;

    Layout layout(device, width);
    layout.text(content.title, reportFont(kTitlePt, true), layout.gap());
    for (const QString& f : content.facts)
        layout.text(f, reportFont(kTextPt));
    layout.blocks.back().height += layout.gap();
    layout.picture(content.picture, height * 0.62);
    for (const ReportSection& s : content.sections) {
        layout.text(s.heading, reportFont(kHeadingPt, true), layout.gap() / 2, true);
        // The heading just added is the last block, so this must come before the section's lines
        // are added.
        layout.blocks.back().newPage = s.newPage;
        for (const QString& l : s.lines)
            layout.text(l, reportFont(kTextPt));
        layout.picture(s.picture, height * 0.4);
        // A table ends with its own gap; without one, the section's last block gets it here.
        if (!s.table.header.isEmpty())
            layout.table(s.table);
        else
            layout.blocks.back().height += layout.gap();
    }

    // Pages: a block that does not fit goes to the next one, with the
    // headings and table headers just before it.
    std::vector<std::vector<std::pair<const Block*, double>>> pages(1);
    double y = 0;
    for (std::size_t i = 0; i < layout.blocks.size(); ++i) {
        const Block& b = layout.blocks[i];
        double need = b.height;
        // Follows the chain of kept blocks up to and including the first one not kept. A heading
        // of 40, a table header of 30 and a row of 30 need 100, so on a page 1000 high a heading
        // at 920 moves on, while one at 900 stays.
        for (std::size_t j = i; layout.blocks[j].keepWithNext && j + 1 < layout.blocks.size(); ++j)
            need += layout.blocks[j + 1].height;
        // With y at 0 the block stays whatever its height, so no empty page arises, even when the
        // first block asks for a new page. Blocks are not split.
        if (y > 0 && (b.newPage || y + std::min(need, height) > height)) {
            pages.emplace_back();
            y = 0;
        }
        // Points into layout.blocks, so no block may be added from here on.
        pages.back().emplace_back(&b, y);
        y += b.height;
    }
    const int count = static_cast<int>(pages.size());
    for (int n = 0; n < count; ++n) {
        // Beginning the painter has already started the first page.
        if (n > 0)
            device.newPage();
        painter.save();
        painter.translate(page.topLeft());
        for (const auto& [block, top] : pages[static_cast<std::size_t>(n)])
            block->paint(painter, top);
        painter.setFont(footerFont);
        const QRectF foot(0, page.height() - footerHeight * 0.6, width, footerHeight * 0.6);
        painter.drawText(foot, Qt::AlignLeft | Qt::AlignVCenter, content.footer);
        painter.drawText(foot, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Страница %1 из %2").arg(n + 1).arg(count));
        painter.restore();
    }
    painter.end();
    return count;
}

void writeReportPdf(const QString& fileName, const ReportContent& content)
{
    const auto fail = [&](const QString& reason) {
        throw std::runtime_error(
            QStringLiteral("Не удалось записать отчёт в файл «%1»: %2").arg(fileName, reason).toStdString());
    };
    ReplacingFile target(fileName);
    // Opened before the report is laid out, so a target that cannot be written is reported without
    // doing that work.
    if (!target.open())
        fail(target.errorString());
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter pdf(&buffer);
        // Must be set before painting: paintReport() measures fonts, widths and page size in
        // pixels of this resolution.
        pdf.setResolution(300);
        pdf.setTitle(content.title);
        pdf.setCreator(content.footer);
        pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(12, 12, 12, 12),
                                      QPageLayout::Millimeter));
        try {
            paintReport(pdf, content);
        } catch (const std::exception& e) {
            // Thrown again with the file name in the message. The target is not committed on this
            // path, so an existing file keeps its contents.
            fail(QString::fromStdString(e.what()));
        }
    }
    buffer.close();
    if (!target.commit(buffer.data()))
        fail(target.errorString());
}

} // namespace output

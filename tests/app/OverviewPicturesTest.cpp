/*
 * Paints table cells through the picture delegate into off-screen images and judges the result by
 * counting pixels of one exact colour. Each painting test fills a model, hands it to a view with
 * the delegate, fixes the sizes and only then grabs the viewport. The last test paints nothing: it
 * compares the delegate's strip colours with the mark colours as numbers.
 */
#include "OverviewModel.h"
#include "OverviewPictures.h"
#include "OverviewTable.h"

#include <QHeaderView>
#include <QImage>
#include <QStandardItemModel>
#include <QTableView>
#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace app {
namespace {

// Counts rows from fromY up to but not including toY; a negative toY means down to the bottom
// edge. Only exact RGB matches count, so a blended or tinted pixel is left out.
int pixelsOf(const QImage &image, const QColor &colour, int fromY = 0, int toY = -1)
{
    int n = 0;
    for (int y = fromY; y < (toY < 0 ? image.height() : toY); ++y) {
        for (int x = 0; x < image.width(); ++x)
            n += image.pixelColor(x, y).rgb() == colour.rgb();
    }
    return n;
}

// A mark's colour stays itself on a selected line (the style would tint the
// swatch with the selection's colour: amber turned olive).
TEST(OverviewPictures, ASelectedMarkKeepsItsColour)
{
    QStandardItemModel items(1, 1);
    const QColor amber = model::markColour(analysis::Mark::Amber);
    items.setData(items.index(0, 0), model::markText(analysis::Mark::Amber));
    items.setData(items.index(0, 0), amber, Qt::DecorationRole);
    QTableView view;
    view.setModel(&items);
    // The view is the delegate's parent and so deletes it; setItemDelegate alone takes no
    // ownership.
    view.setItemDelegate(new OverviewPictureDelegate(nullptr, &view));
    view.resize(300, 120);
    view.setColumnWidth(0, 200);
    view.selectRow(0);
    const QImage image = view.viewport()->grab().toImage();
    EXPECT_GT(pixelsOf(image, amber), 20);
}

// A sparkline whose values run beyond the one scale marks where they do:
// a triangle on the top edge for values above, on the bottom one below.
TEST(OverviewPictures, ASparklineMarksWhatItClips)
{
    const double first = 45000;
    // Builds 100 points 30 apart: the first 95 lie at zero and the final five at `last`, so only
    // the right end can leave the scale.
    const auto rowWith = [&](double last) {
        model::OverviewRow row;
        row.manual = last > 0 ? 1 : 2;
        row.automatic = 10 + row.manual;
        for (int k = 0; k < 100; ++k)
            row.x.sparkline.push_back({first + k * 30.0, k < 95 ? 0.0 : last});
        row.y = row.x;
        return row;
    };
    for (double last : {5.0, -5.0, 0.4}) {
        SCOPED_TRACE(last);
        model::OverviewModel lines;
        // The end given here is the key of the last point: 45000 + 99 * 30 = 47970.
        lines.setDam({}, first + 99 * 30.0);
        lines.putRow(rowWith(last));
        // The cases below rest on this range: 5.0 and -5.0 fall outside it, 0.4 inside. A scale
        // that widened to fit the values would clip nothing.
        ASSERT_EQ(lines.sparklineHalfRange(), 0.5);
        QTableView view;
        view.setModel(&lines);
        view.setItemDelegate(new OverviewPictureDelegate(&lines, &view));
        view.verticalHeader()->setDefaultSectionSize(28);
        view.resize(1600, 200);
        view.setColumnWidth(model::SparklineColumn, 220);
        // visualRect answers in viewport coordinates, hence the grab from the viewport and not
        // from the view.
        const QRect cell = view.visualRect(lines.index(0, model::SparklineColumn));
        const QImage image = view.viewport()->grab(cell).toImage();
        const QColor mark = OverviewPictureDelegate::clipColour();
        const int above = pixelsOf(image, mark, 0, image.height() / 2),
                  below = pixelsOf(image, mark, image.height() / 2);
        // 5.0 must colour the upper half alone, -5.0 the lower alone, and 0.4 neither.
        EXPECT_EQ(above > 0, last > 0.5) << above;
        EXPECT_EQ(below > 0, last < -0.5) << below;
    }
}

// The strips' colour of readings stands apart from every mark's colour, also
// as a red-green colour-blind eye sees them (protanopia and deuteranopia,
// Machado, Oliveira and Fernandes 2009, full severity).
TEST(OverviewPictures, StripColoursStandApartFromTheMarksForAColourBlindEye)
{
    using Matrix = std::array<std::array<double, 3>, 3>;
    const Matrix normal{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    const Matrix protan{{{0.152286, 1.052583, -0.204868}, {0.114503, 0.786281, 0.099216}, {-0.003882, -0.048116, 1.051998}}};
    const Matrix deutan{{{0.367322, 0.860646, -0.227968}, {0.280085, 0.672501, 0.047413}, {-0.011820, 0.042940, 0.968881}}};
    // Multiplies the colour, as red, green and blue from 0 to 1, by the matrix. Results are not
    // clamped: pure green gives a red of 1.052583 under protan.
    const auto seen = [](const Matrix &m, const QColor &c) {
        const std::array<double, 3> rgb{c.redF(), c.greenF(), c.blueF()};
        std::array<double, 3> out{};
        for (int i = 0; i < 3; ++i)
            out[i] = m[i][0] * rgb[0] + m[i][1] * rgb[1] + m[i][2] * rgb[2];
        return out;
    };
    const std::array<const Matrix *, 3> eyes{&normal, &protan, &deutan};
    for (std::size_t e = 0; e < eyes.size(); ++e) {
        const Matrix *eye = eyes[e];
        for (bool automatic : {false, true}) {
            for (analysis::Mark mark : {analysis::Mark::Red, analysis::Mark::Amber, analysis::Mark::Green}) {
                const auto a = seen(*eye, OverviewPictureDelegate::stripColour(automatic)),
                           b = seen(*eye, model::markColour(mark));
                // Straight-line distance between the two colours as seen; black to white would be
                // about 1.73.
                const double distance = std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
                EXPECT_GT(distance, 0.25) << "eye " << e << " automatic " << automatic << " mark "
                                          << model::markText(mark).toStdString();
            }
        }
    }
}

} // namespace
} // namespace app

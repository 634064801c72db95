/*
 * Draws one analysis as a still picture of two stacked plots, on a QCustomPlot that lives only for
 * the call. The layout and axes come first, then the graphs are filled from the pairs and
 * segments, then the ranges are set, and the step marks come last. The order matters because the
 * value axes take their range from the data already added. The plot owns the graphs, rects and
 * marks made here and frees them when the picture is returned.
 */
#include "PairChartPicture.h"

#include "AxisTickers.h"
#include "Palette.h"

#include <qcustomplot.h>

#include <algorithm>
#include <optional>

namespace output {

namespace {

QCPGraph *pointsGraph(QCustomPlot &plot, QCPAxisRect *rect, const QColor &colour, double size)
{
    QCPGraph *g = plot.addGraph(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
    g->setLineStyle(QCPGraph::lsNone);
    g->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, colour, colour, size));
    return g;
}

void setUpAxes(QCPAxisRect *rect, const QFont &font, const QString &label)
{
    QCPAxis *x = rect->axis(QCPAxis::atBottom);
    QCPAxis *y = rect->axis(QCPAxis::atLeft);
    x->setTicker(QSharedPointer<chart::DateAxisTicker>(new chart::DateAxisTicker(x)));
    y->setTicker(QSharedPointer<chart::ValueAxisTicker>(new chart::ValueAxisTicker(y)));
    for (QCPAxis *a : {x, y}) {
        a->setTickLabelFont(font);
        a->setLabelFont(font);
    }
    y->setLabel(label);
}

} // namespace

QImage pairChartPicture(const analysis::Analysis &a, QSize size, std::span<const analysis::Correction> corrections,
                        int fontPixels)
{
    // Also guards front() and back() below, which need at least one pair.
    if (a.pairs.empty() || size.isEmpty())
        return {};
    QCustomPlot plot;
    plot.resize(size);
    QFont font = plot.font();
    font.setPixelSize(fontPixels);
    // Deletes the default axis rect together with the legend inside it, so a legend is made anew
    // below.
    plot.plotLayout()->clear();
    plot.setAutoAddPlottableToLegend(false); // the legend names the values' two series only
    auto *values = new QCPAxisRect(&plot);
    auto *differences = new QCPAxisRect(&plot);
    plot.plotLayout()->addElement(0, 0, values);
    plot.plotLayout()->addElement(1, 0, differences);
    // One date axis: the left margins alike so that the dates line up.
    auto *margins = new QCPMarginGroup(&plot);
    values->setMarginGroup(QCP::msLeft | QCP::msRight, margins);
    differences->setMarginGroup(QCP::msLeft | QCP::msRight, margins);
    setUpAxes(values, font, QStringLiteral("отсчёт, мм"));
    setUpAxes(differences, font, QStringLiteral("разность, мм"));

    // A 20 pixel font gives dots 5 pixels wide; with fonts under 12 pixels they stay at 3.
    const double dot = std::max(3.0, fontPixels / 4.0);
    QCPGraph *manual = pointsGraph(plot, values, chart::palette::kManual, dot);
    QCPGraph *automatic = pointsGraph(plot, values, chart::palette::kAutomatic, dot);
    // The series named in the values' corner, the corrected one as the main window names it.
    auto *legend = new QCPLegend;
    values->insetLayout()->addElement(legend, Qt::AlignTop | Qt::AlignLeft);
    // Must follow addElement(): the layer is looked up by name in the plot, which the legend does
    // not know before it is in the layout.
    legend->setLayer(QStringLiteral("legend"));
    legend->setFont(font);
    // Puts the two entries side by side in one row.
    legend->setFillOrder(QCPLayoutGrid::foColumnsFirst);
    legend->setBrush(QColor(255, 255, 255, 210));
    manual->setName(QStringLiteral("Ручной"));
    automatic->setName(corrections.empty() ? QStringLiteral("ВЕЛТ") : QStringLiteral("ВЕЛТ (по участкам)"));
    manual->addToLegend(legend);
    automatic->addToLegend(legend);
    QCPGraph *points = pointsGraph(plot, differences, chart::palette::kPoint, dot);
    QCPGraph *outliers = pointsGraph(plot, differences, chart::palette::kOutlier, dot);
    for (const analysis::Pair &p : a.pairs) {
        manual->addData(p.date, p.manual);
        // Looked up for each pair by its date; a pair that gets no correction is drawn with its
        // value unchanged.
        const std::optional<double> correction = analysis::correctionAt(corrections, p.date);
        automatic->addData(p.date, correction ? analysis::correctedValue(p.automatic, *correction) : p.automatic);
        (p.outlier ? outliers : points)->addData(p.date, p.difference);
    }
    // Each segment's fitted line over its dates.
    QPen fitPen(chart::palette::kFit, std::max(2, fontPixels / 8));
    for (const analysis::Segment &s : a.segments) {
        // Each segment has its own graph, since a single one would join the end of one line to the
        // start of the next.
        QCPGraph *fit = plot.addGraph(differences->axis(QCPAxis::atBottom), differences->axis(QCPAxis::atLeft));
        fit->setPen(fitPen);
        fit->addData(s.firstDate, s.levelAt(s.firstDate));
        fit->addData(s.lastDate, s.levelAt(s.lastDate));
    }
    const double first = a.pairs.front().date, last = a.pairs.back().date;
    // Dates 100 apart get 2 on each side. The minimum of 1 keeps the range from being empty when
    // all pairs share one date.
    const double pad = std::max(1.0, (last - first) * 0.02);
    for (QCPAxisRect *r : {values, differences}) {
        r->axis(QCPAxis::atBottom)->setRange(first - pad, last + pad);
        r->axis(QCPAxis::atLeft)->rescale();
        const QCPRange y = r->axis(QCPAxis::atLeft)->range();
        // A range 10 high gets 0.8 above and below; one only 0.5 high gets 0.05 instead of 0.04,
        // so nearly flat data keeps clear of the frame.
        const double margin = std::max(0.05, y.size() * 0.08);
        r->axis(QCPAxis::atLeft)->setRange(y.lower - margin, y.upper + margin);
    }
    // The steps and a possible step: a line across the difference plot at their dates.
    QPen stepPen(chart::palette::kStep, std::max(2, fontPixels / 8));
    // The item runs on without end through its two points, so the values 0 and 1 only make it
    // vertical and need not lie in the visible range.
    auto markAt = [&](double when, Qt::PenStyle style) {
        auto *line = new QCPItemStraightLine(&plot);
        line->setClipAxisRect(differences);
        for (QCPItemPosition *pos : {line->point1, line->point2})
            pos->setAxes(differences->axis(QCPAxis::atBottom), differences->axis(QCPAxis::atLeft));
        QPen pen = stepPen;
        pen.setStyle(style);
        line->setPen(pen);
        line->point1->setCoords(when, 0);
        line->point2->setCoords(when, 1);
    };
    for (const analysis::Step &s : a.steps)
        markAt(s.when, Qt::SolidLine);
    if (a.possibleStep.present)
        markAt(a.possibleStep.when, Qt::DashLine);
    chart::keepLabelsPlannedForTheLayout(&plot);
    return plot.toPixmap(size.width(), size.height()).toImage();
}

} // namespace output

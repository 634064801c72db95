#include "DifferencePanel.h"
#include "SensorHealthText.h"

#include "AnalysisModel.h"
#include "AxisTickers.h"
#include "ChartTools.h"
#include "DifferenceText.h"
#include "Precision.h"
#include "Palette.h"

#include <qcustomplot.h>

#include <QFontMetrics>
#include <QStringList>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <span>

namespace chart {

namespace {

using palette::kBand;
using palette::kFit;
using palette::kMessage;
using palette::kOutlier;
using palette::kPoint;
using palette::kStep;

constexpr int kStripPadding = 3;  // above and below the rows of labels, pixels
constexpr int kLabelGap = 8;      // between labels in a row
constexpr int kLabelOffset = 4;   // between a step line and its label
constexpr int kMaxRows = 3;       // labels that find no room in these rows are left out
constexpr double kBandSigmas = 2; // the band around each fitted line
constexpr double kDotRadius = 1.8; // a pair's point, pixels
constexpr double kSeasonPixelsPerPiece = 3; // a fitted line with a season is drawn of pieces this long
constexpr double kEdgeMarkerSize = 8;
constexpr double kPossibleStepMinPixels = 6; // the hatched stretch of a possible step at the least // an outlier beyond the values shown: its triangle's height and base, pixels

// Fonts in pixels: the same size on screen, on a picture and on paper, where
// the printout draws in screen pixels under a scaled painter.
QFont pixelFont(const QCustomPlot* chart)
{
    QFont font = chart->font();
    if (font.pointSizeF() > 0)
        font.setPixelSize(std::max(1, int(std::lround(font.pointSizeF() * chart->logicalDpiY() / 72.0))));
    return font;
}

// The row index of the main plot area in the chart's layout.
int rowOf(QCPLayoutGrid* layout, QCPLayoutElement* element)
{
    for (int r = 0; r < layout->rowCount(); ++r)
        if (layout->element(r, 0) == element)
            return r;
    return -1;
}

} // namespace

Span differenceValueExtent(const analysis::Analysis& result)
{
    double low = INFINITY, high = -INFINITY;
    const auto take = [&](double v) {
        if (std::isfinite(v)) {
            low = std::min(low, v);
            high = std::max(high, v);
        }
    };
    const bool anyInlier = std::any_of(result.pairs.begin(), result.pairs.end(),
                                       [](const analysis::Pair& p) { return !p.outlier; });
    for (const analysis::Pair& p : result.pairs)
        if (!p.outlier || !anyInlier)
            take(p.difference);
    // The bands about each segment's fit at its ends and at its pairs, where
    // a season's swing shows.
    const double band = kBandSigmas * result.sigma;
    const auto takeBand = [&](const analysis::Segment& s, double date) {
        const double fit = s.levelAt(date) + result.season.at(date);
        take(fit - band);
        take(fit + band);
    };
    for (const analysis::Segment& s : result.segments) {
        takeBand(s, s.firstDate);
        takeBand(s, s.lastDate);
        if (result.season.kept)
            for (std::size_t i = s.firstPair; i <= s.lastPair && i < result.pairs.size(); ++i)
                takeBand(s, result.pairs[i].date);
    }
    if (!(low <= high))
        return {-1, 1};
    const double margin = std::max((high - low) * 0.05, 0.05);
    return {low - margin, high + margin};
}

std::vector<StripLabel> stripLabels(const analysis::Analysis& result, Span shown, const analysis::SensorHealth* health,
                                    const QString& remark)
{
    std::vector<StripLabel> out;
    if (result.pairs.empty()) {
        if (!remark.isEmpty())
            out.push_back({StripLabel::Kind::Notes, remark, 0});
        return out;
    }
    if (foundNothing(result)) {
        out.push_back({StripLabel::Kind::Message, nothingFoundText(result.pairs.size(), result.sigma), 0});
    } else {
        if (const std::optional<Span> stretch = possibleStepStretch(result);
            stretch && stretch->upper >= shown.lower && stretch->lower <= shown.upper)
            out.push_back({StripLabel::Kind::PossibleStep, possibleStepText(result), stretch->lower});
        for (const analysis::Step& step : result.steps)
            if (step.when >= shown.lower && step.when <= shown.upper)
                out.push_back({StripLabel::Kind::Step, stepLabelText(result, step), step.when});
        for (const analysis::DriftChange& change : result.driftChanges)
            if (change.date >= shown.lower && change.date <= shown.upper)
                out.push_back({StripLabel::Kind::DriftChange, driftChangeText(change, change.segment < result.segments.size()
                                                                     ? analysis::driftDecimals(result, result.segments[change.segment])
                                                                     : 2),
                                 change.date});
        for (std::size_t i = 0; i < result.segments.size(); ++i) {
            const analysis::Segment& s = result.segments[i];
            // A change of drift shown says this segment's drift already.
            const bool said = std::any_of(result.driftChanges.begin(), result.driftChanges.end(), [&](const auto& c) {
                return c.segment == i && c.date >= shown.lower && c.date <= shown.upper;
            });
            if (s.drifts && !said && s.lastDate >= shown.lower && s.firstDate <= shown.upper)
                out.push_back({StripLabel::Kind::Drift, driftLabelText(s.driftPerYear, analysis::driftDecimals(result, s)),
                               (std::max(s.firstDate, shown.lower) + std::min(s.lastDate, shown.upper)) / 2});
        }
    }
    QStringList notes{remark, analysisNotesText(result), health ? sensorNotesText(*health, result) : QString()};
    notes.removeAll(QString());
    if (!notes.isEmpty())
        out.push_back({StripLabel::Kind::Notes, notes.join(QStringLiteral("; ")), 0});
    return out;
}

std::vector<QPointF> fittedLine(const analysis::Analysis& result, std::size_t segment, Span dates, int pieces)
{
    std::vector<QPointF> out;
    if (segment >= result.segments.size())
        return out;
    const analysis::Segment& s = result.segments[segment];
    double last = s.lastDate;
    const analysis::PossibleStep& possible = result.possibleStep;
    if (possible.present && possible.firstPair > s.firstPair && possible.firstPair <= s.lastPair)
        last = result.pairs[possible.firstPair - 1].date;
    const double from = std::max(s.firstDate, dates.lower), to = std::min(last, dates.upper);
    if (!(from <= to))
        return out;
    const int n = result.season.kept ? std::max(1, pieces) : 1;
    for (int k = 0; k <= n; ++k) {
        const double date = k == n ? to : from + (to - from) * k / n;
        out.emplace_back(date, s.levelAt(date) + result.season.at(date));
    }
    return out;
}

std::optional<Span> possibleStepStretch(const analysis::Analysis& result)
{
    const analysis::PossibleStep& possible = result.possibleStep;
    if (!possible.present || possible.firstPair >= result.pairs.size())
        return std::nullopt;
    return Span{possible.when, std::max(possible.when, result.pairs.back().date)};
}

std::vector<EdgeMarker> outliersBeyond(const analysis::Analysis& result, Span dates, Span values)
{
    std::vector<EdgeMarker> out;
    const auto first = std::lower_bound(result.pairs.begin(), result.pairs.end(), dates.lower,
                                        [](const analysis::Pair& p, double d) { return p.date < d; });
    for (auto p = first; p != result.pairs.end() && p->date <= dates.upper; ++p)
        if (p->outlier && (p->difference > values.upper || p->difference < values.lower))
            out.push_back({p->date, p->difference, p->difference > values.upper});
    return out;
}

std::vector<LabelPlace> stackLabelsInRows(const std::vector<LabelRequest>& labels, int right, int gap, int maxRows)
{
    std::vector<LabelPlace> places(labels.size());
    std::vector<std::vector<std::pair<int, int>>> rows; // the [left, right) of the labels in each row
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const int left = labels[i].left + labels[i].width > right ? labels[i].flipLeft : labels[i].left;
        const int end = left + labels[i].width;
        places[i].left = left;
        places[i].row = -1;
        for (int row = 0; row < maxRows; ++row) {
            if (row == static_cast<int>(rows.size()))
                rows.emplace_back();
            auto& taken = rows[static_cast<std::size_t>(row)];
            const bool clear = std::all_of(taken.begin(), taken.end(), [&](const std::pair<int, int>& t) {
                return end + gap <= t.first || t.second + gap <= left;
            });
            if (clear) {
                taken.emplace_back(left, end);
                places[i].row = row;
                break;
            }
        }
    }
    return places;
}

namespace {

// The pairs dated inside the dates shown (the pairs are in date order).
std::span<const analysis::Pair> shownPairs(const analysis::Analysis& result, const QCPRange& shown)
{
    const auto before = [](const analysis::Pair& p, double d) { return p.date < d; };
    const auto first = std::lower_bound(result.pairs.begin(), result.pairs.end(), shown.lower, before);
    const auto end = std::upper_bound(first, result.pairs.end(), shown.upper,
                                      [](double d, const analysis::Pair& p) { return d < p.date; });
    return {first, end};
}

} // namespace

// Draws the panel's contents: in the panel the points, bands and fitted
// lines, through both plots the step lines, and between them the labels.
// It lives on the chart's main layer with the series.
class DifferenceDrawing : public QCPLayerable {
public:
    DifferenceDrawing(QCustomPlot* chart, const DifferencePanel* panel, QCPAxisRect* main, QCPAxisRect* rect)
        : QCPLayerable(chart, QStringLiteral("main"))
        , m_panel(panel)
        , m_main(main)
        , m_rect(rect)
    {
    }

    // The labels of the strip for the geometry of the last layout.
    std::vector<PanelLabel> labels() const;
    // The strip's height for those labels.
    int stripHeight() const;

protected:
    void applyDefaultAntialiasingHint(QCPPainter* painter) const override { painter->setAntialiasing(false); }
    QRect clipRect() const override { return m_main->rect().united(m_rect->rect()); }
    void draw(QCPPainter* painter) override;

private:
    struct Placed {
        QString text;
        QColor colour;
        QRect rect;
    };
    std::vector<Placed> placedLabels() const;
    // What every part of the drawing reads: the panel's axes, both plots'
    // areas, the dates shown.
    struct Frame {
        const QCPAxis* x;
        const QCPAxis* y;
        QRect area;
        QRect mainArea;
        QCPRange shown;
        QPointF at(double date, double value) const { return {x->coordToPixel(date), y->coordToPixel(value)}; }
    };
    // The parts in the order drawn, each over the one before.
    void drawFits(QCPPainter* painter, const Frame& f, const analysis::Analysis& result) const;
    void drawPossibleStep(QCPPainter* painter, const Frame& f, const analysis::Analysis& result) const;
    void drawPoints(QCPPainter* painter, const Frame& f, const analysis::Analysis& result);
    void drawOutliers(QCPPainter* painter, const Frame& f, const analysis::Analysis& result) const;
    void drawBoundaries(QCPPainter* painter, const Frame& f, const analysis::Analysis& result) const;
    void drawLabels(QCPPainter* painter) const;
    // The point of one pair, drawn once: stamping it is several times faster
    // than an antialiased circle per pair, which a full redraw would feel.
    const QPixmap& dot(double ratio);
    int stripTop() const { return m_rect->rect().top() - m_rect->margins().top(); }

    const DifferencePanel* m_panel;
    QCPAxisRect* m_main;
    QCPAxisRect* m_rect;
    QPixmap m_dot;
};

const QPixmap& DifferenceDrawing::dot(double ratio)
{
    if (m_dot.isNull() || m_dot.devicePixelRatioF() != ratio) {
        const int size = int(std::ceil(2 * kDotRadius)) + 2;
        m_dot = QPixmap(QSize(size, size) * ratio);
        m_dot.setDevicePixelRatio(ratio);
        m_dot.fill(Qt::transparent);
        QPainter p(&m_dot);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(kPoint);
        p.drawEllipse(QPointF(size / 2.0, size / 2.0), kDotRadius, kDotRadius);
    }
    return m_dot;
}

std::vector<DifferenceDrawing::Placed> DifferenceDrawing::placedLabels() const
{
    std::vector<Placed> out;
    if (!m_panel->model()->hasResult())
        return out;
    const QFontMetrics metrics(pixelFont(parentPlot()));
    const QRect area = m_rect->rect();
    const QCPAxis* x = m_rect->axis(QCPAxis::atBottom);
    const int height = metrics.height();
    const int top = stripTop() + kStripPadding;

    std::vector<LabelRequest> requests;
    std::vector<Placed> stacked;
    std::vector<Placed> notes; // under every other row
    int rows = 0;              // taken by the message or the stacked labels
    for (const StripLabel& label : stripLabels(m_panel->model()->result(), {x->range().lower, x->range().upper},
                                                   &m_panel->model()->health(), m_panel->remark())) {
        const int width = metrics.horizontalAdvance(label.text);
        const int at = int(std::lround(x->coordToPixel(label.date)));
        const QRect centred(area.center().x() - width / 2, top, width, height);
        switch (label.kind) {
        case StripLabel::Kind::Message:
            out.push_back({label.text, kMessage, centred});
            rows = 1;
            continue;
        case StripLabel::Kind::Notes:
            notes.push_back({label.text, kMessage, centred});
            continue;
        case StripLabel::Kind::Step:
        case StripLabel::Kind::PossibleStep:
        case StripLabel::Kind::DriftChange:
            requests.push_back({at + kLabelOffset, width, at - kLabelOffset - width});
            stacked.push_back({label.text, label.kind == StripLabel::Kind::DriftChange ? kFit : kStep,
                               QRect(0, 0, width, height)});
            continue;
        case StripLabel::Kind::Drift: {
            const int left = std::max(area.left(), std::min(at - width / 2, area.right() - width));
            requests.push_back({left, width, left});
            stacked.push_back({label.text, kFit, QRect(0, 0, width, height)});
            continue;
        }
        }
    }
    // In the order asked for: the possible step's and the steps' labels take the rows before any drift label.
    const std::vector<LabelPlace> places = stackLabelsInRows(requests, area.right(), kLabelGap, kMaxRows);
    for (std::size_t i = 0; i < stacked.size(); ++i) {
        if (places[i].row < 0)
            continue; // no room: the step line stays, the segments dialog lists it
        stacked[i].rect.moveTo(std::max(area.left(), places[i].left), top + places[i].row * height);
        out.push_back(stacked[i]);
        rows = std::max(rows, places[i].row + 1);
    }
    for (Placed& n : notes) {
        n.rect.moveTop(top + rows * height);
        out.push_back(n);
    }
    return out;
}

std::vector<PanelLabel> DifferenceDrawing::labels() const
{
    std::vector<PanelLabel> out;
    for (const Placed& p : placedLabels())
        out.push_back({p.text, p.rect});
    return out;
}

int DifferenceDrawing::stripHeight() const
{
    int bottom = 0;
    const int top = stripTop();
    for (const Placed& p : placedLabels())
        bottom = std::max(bottom, p.rect.bottom() + 1 - top);
    return std::max(bottom, 0) + kStripPadding;
}

void DifferenceDrawing::draw(QCPPainter* painter)
{
    if (!m_panel->model()->hasResult())
        return;
    const analysis::Analysis& result = m_panel->model()->result();
    const Frame f{m_rect->axis(QCPAxis::atBottom), m_rect->axis(QCPAxis::atLeft), m_rect->rect(), m_main->rect(),
                  m_rect->axis(QCPAxis::atBottom)->range()};
    painter->setFont(pixelFont(parentPlot()));

    if (result.pairs.empty()) {
        painter->setPen(kMessage);
        painter->setClipRect(f.area);
        painter->drawText(f.area, Qt::AlignCenter | Qt::TextWordWrap, noAnalysisText(result.reason));
        return;
    }
    // In the panel: bands, fitted lines, the possible step, points.
    painter->setClipRect(f.area);
    painter->setAntialiasing(true);
    drawFits(painter, f, result);
    drawPossibleStep(painter, f, result);
    drawPoints(painter, f, result);
    drawOutliers(painter, f, result);
    painter->setAntialiasing(false);
    drawBoundaries(painter, f, result);
    drawLabels(painter);
}

void DifferenceDrawing::drawFits(QCPPainter* painter, const Frame& f, const analysis::Analysis& result) const
{
    const double band = kBandSigmas * result.sigma;
    for (std::size_t i = 0; i < result.segments.size(); ++i) {
        const std::vector<QPointF> fit = m_panel->fittedLine(i);
        if (fit.empty())
            continue;
        QPolygonF line, outline;
        for (const QPointF& p : fit) {
            line << f.at(p.x(), p.y());
            outline << f.at(p.x(), p.y() + band);
        }
        for (auto p = fit.rbegin(); p != fit.rend(); ++p)
            outline << f.at(p->x(), p->y() - band);
        painter->setPen(Qt::NoPen);
        painter->setBrush(kBand);
        painter->drawPolygon(outline);
        painter->setPen(QPen(kFit, 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawPolyline(line);
    }
}

// The possible step: its stretch hatched over the panel's height, and the
// level its readings stand at (the last segment's fit moved by its size).
void DifferenceDrawing::drawPossibleStep(QCPPainter* painter, const Frame& f, const analysis::Analysis& result) const
{
    const std::optional<Span> stretch = possibleStepStretch(result);
    if (!stretch)
        return;
    const double left = f.x->coordToPixel(stretch->lower);
    const double right = std::max(f.x->coordToPixel(stretch->upper), left + kPossibleStepMinPixels);
    painter->setPen(Qt::NoPen);
    painter->setBrush(QBrush(kStep, Qt::BDiagPattern));
    painter->drawRect(QRectF(QPointF(left, f.area.top()), QPointF(right, f.area.bottom() + 1)));
    const std::optional<double> from = result.fitAt(stretch->lower), to = result.fitAt(stretch->upper);
    if (from && to) {
        const double size = result.possibleStep.size;
        painter->setPen(QPen(kStep, 1.5, Qt::DashLine));
        painter->drawLine(QPointF(left, f.y->coordToPixel(*from + size)), QPointF(right, f.y->coordToPixel(*to + size)));
    }
}

// The pairs over the dates shown that the fits kept.
void DifferenceDrawing::drawPoints(QCPPainter* painter, const Frame& f, const analysis::Analysis& result)
{
    painter->setPen(Qt::NoPen);
    painter->setBrush(kPoint);
    // On paper and in vector files each point stays a circle.
    const bool vector = painter->modes().testFlag(QCPPainter::pmVectorized);
    const QPixmap& stamp = dot(painter->device() ? painter->device()->devicePixelRatioF() : 1.0);
    const QPointF half(stamp.width() / stamp.devicePixelRatioF() / 2, stamp.height() / stamp.devicePixelRatioF() / 2);
    for (const analysis::Pair& p : shownPairs(result, f.shown)) {
        if (p.outlier)
            continue;
        if (vector)
            painter->drawEllipse(f.at(p.date, p.difference), kDotRadius, kDotRadius);
        else
            painter->drawPixmap(f.at(p.date, p.difference) - half, stamp);
    }
}

// The outliers: hollow points, and those beyond the values shown a triangle
// at the edge, pointing out.
void DifferenceDrawing::drawOutliers(QCPPainter* painter, const Frame& f, const analysis::Analysis& result) const
{
    painter->setPen(QPen(kOutlier, 1.2));
    painter->setBrush(Qt::NoBrush);
    for (const analysis::Pair& p : shownPairs(result, f.shown))
        if (p.outlier)
            painter->drawEllipse(f.at(p.date, p.difference), 3.2, 3.2);
    painter->setPen(Qt::NoPen);
    painter->setBrush(kOutlier);
    const QCPRange values = f.y->range();
    for (const EdgeMarker& m : outliersBeyond(result, {f.shown.lower, f.shown.upper}, {values.lower, values.upper})) {
        const double at = f.x->coordToPixel(m.date);
        const double tip = m.above ? f.area.top() + 1 : f.area.bottom() - 1;
        const double base = m.above ? tip + kEdgeMarkerSize : tip - kEdgeMarkerSize;
        painter->drawPolygon(QPolygonF{QPointF(at, tip), QPointF(at - kEdgeMarkerSize / 2, base),
                                       QPointF(at + kEdgeMarkerSize / 2, base)});
    }
}

// Where only the drift changes a dotted line through the panel alone; the
// steps dashed from the top of the main plot to the bottom of the panel.
void DifferenceDrawing::drawBoundaries(QCPPainter* painter, const Frame& f, const analysis::Analysis& result) const
{
    // A vertical line at `date` from `top` to `bottom`, when the date is shown.
    const auto mark = [&](double date, int top, int bottom) {
        if (date < f.shown.lower || date > f.shown.upper)
            return;
        const int at = int(std::lround(f.x->coordToPixel(date)));
        painter->drawLine(QPoint(at, top), QPoint(at, bottom));
    };
    painter->setPen(QPen(kFit, 1, Qt::DotLine));
    for (const analysis::DriftChange& change : result.driftChanges)
        mark(change.date, f.area.top(), f.area.bottom());
    const QRect through(f.mainArea.left(), f.mainArea.top(), f.mainArea.width(),
                        f.area.bottom() - f.mainArea.top() + 1);
    painter->setClipRect(through);
    painter->setPen(QPen(kStep, 1, Qt::DashLine));
    for (const analysis::Step& step : result.steps)
        mark(step.when, through.top(), through.bottom());
}

// The labels between the plots, each on a white ground over the lines.
void DifferenceDrawing::drawLabels(QCPPainter* painter) const
{
    for (const Placed& label : placedLabels()) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(Qt::white);
        painter->drawRect(label.rect.adjusted(-2, 0, 2, 0));
        painter->setPen(label.colour);
        painter->drawText(label.rect, Qt::AlignLeft | Qt::AlignVCenter, label.text);
    }
}

// ---------------------------------------------------------------- panel

DifferencePanel::DifferencePanel(QCustomPlot* chart, QCPGraph* manualSeries, QCPGraph* autoSeries,
                                 ChartTools* tools, QSharedPointer<DateAxisTicker> dateTicker, model::AnalysisModel* model)
    : QObject(chart)
    , m_chart(chart)
    , m_manual(manualSeries)
    , m_auto(autoSeries)
    , m_tools(tools)
    , m_dateTicker(std::move(dateTicker))
    , m_model(model)
{
    // The strip between the plots is as high as its rows of labels, which
    // depend on where the steps fall in the width just laid out.
    connect(m_chart, &QCustomPlot::afterLayout, this, &DifferencePanel::fitStrip);
    connect(m_model, &model::AnalysisModel::changed, this, &DifferencePanel::modelChanged);
}

DifferencePanel::~DifferencePanel() = default;

void DifferencePanel::setRemark(const QString& remark)
{
    if (remark == m_remark)
        return;
    m_remark = remark;
    if (isOn())
        m_chart->replot(QCustomPlot::rpQueuedReplot);
}

void DifferencePanel::setOn(bool on)
{
    if (on == isOn())
        return;
    if (on) {
        build();
        m_tools->setPanel(m_rect, [this] { return valueExtent(); });
    } else {
        m_tools->setPanel(nullptr, {});
        tearDown();
    }
    m_model->setWanted(this, on);
    m_chart->replot(QCustomPlot::rpQueuedReplot);
}

void DifferencePanel::build()
{
    QCPAxisRect* main = m_chart->axisRect();
    QCPLayoutGrid* layout = m_chart->plotLayout();
    const int row = rowOf(layout, main);

    m_rect = new QCPAxisRect(m_chart, true);
    // The top margin is the strip for the labels, set after each layout.
    m_rect->setAutoMargins(QCP::msLeft | QCP::msRight | QCP::msBottom);
    m_rect->setMargins(QMargins(0, kStripPadding, 0, 0));

    QCPAxis* values = m_rect->axis(QCPAxis::atLeft);
    values->setLabel(differenceAxisTitle());
    values->setSubTicks(false);
    values->setNumberFormat(m_chart->yAxis->numberFormat());
    values->setNumberPrecision(m_chart->yAxis->numberPrecision());
    values->setTicker(QSharedPointer<ValueAxisTicker>::create(values));

    // The dates and their title move under the panel; the main plot keeps
    // its ticks and grid on the same dates.
    QCPAxis* dates = m_rect->axis(QCPAxis::atBottom);
    dates->setSubTicks(false);
    dates->setTicker(m_dateTicker);
    dates->setLabel(m_chart->xAxis->label());
    dates->setRange(m_chart->xAxis->range());
    m_chart->xAxis->setTickLabels(false);
    m_chart->xAxis->setLabel(QString());
    connect(m_chart->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), dates,
            qOverload<const QCPRange&>(&QCPAxis::setRange));
    connect(dates, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), m_chart->xAxis,
            qOverload<const QCPRange&>(&QCPAxis::setRange));

    layout->insertRow(row + 1);
    layout->addElement(row + 1, 0, m_rect);
    layout->setRowStretchFactor(row, 2);
    layout->setRowStretchFactor(row + 1, 1);

    m_group = new QCPMarginGroup(m_chart);
    main->setMarginGroup(QCP::msLeft | QCP::msRight, m_group);
    m_rect->setMarginGroup(QCP::msLeft | QCP::msRight, m_group);

    m_drawing = new DifferenceDrawing(m_chart, this, main, m_rect);
    m_fitPending = !m_model->hasResult();
}

void DifferencePanel::tearDown()
{
    QCPAxisRect* main = m_chart->axisRect();
    QCPLayoutGrid* layout = m_chart->plotLayout();
    const QString dateTitle = m_rect->axis(QCPAxis::atBottom)->label();

    delete m_drawing;
    m_drawing = nullptr;
    main->setMarginGroup(QCP::msLeft | QCP::msRight, nullptr);
    m_rect->setMarginGroup(QCP::msLeft | QCP::msRight, nullptr);
    delete m_group;
    m_group = nullptr;

    layout->remove(m_rect); // deletes it with its axes
    m_rect = nullptr;
    layout->simplify();
    layout->setRowStretchFactor(rowOf(layout, main), 1);

    m_chart->xAxis->setTickLabels(true);
    m_chart->xAxis->setLabel(dateTitle);
}

bool DifferencePanel::contains(QPoint pos) const
{
    return m_rect && m_rect->rect().contains(pos);
}

void DifferencePanel::modelChanged()
{
    if (!isOn())
        return;
    // The first analysis a new panel shows gets its values in view, also
    // while the chart is zoomed (unzoomed, every redraw fits them anyway).
    if (m_fitPending && m_model->hasResult()) {
        const Span values = valueExtent();
        m_rect->axis(QCPAxis::atLeft)->setRange(values.lower, values.upper);
        m_fitPending = false;
    }
    m_chart->replot(QCustomPlot::rpQueuedReplot);
}

std::optional<std::size_t> DifferencePanel::segmentAt(QPoint pos) const
{
    if (!contains(pos) || !m_model->hasResult())
        return std::nullopt;
    return m_model->result().segmentAt(m_rect->axis(QCPAxis::atBottom)->pixelToCoord(pos.x()));
}

ReadoutContent DifferencePanel::readoutAt(QPoint pos) const
{
    if (!m_rect || !m_model->hasResult())
        return {};
    const QCPAxis* dates = m_rect->axis(QCPAxis::atBottom);
    const double width = m_rect->width();
    const double daysPerPixel = width > 0 ? dates->range().size() / width : 0.0;
    const double date = dates->pixelToCoord(pos.x());
    ReadoutContent content = pairReadout(m_model->result(), date, {dates->range().lower, dates->range().upper},
                                         daysPerPixel, m_manual->pen().color(), m_auto->pen().color());
    if (!content.lines.empty())
        for (ReadoutLine& line : sensorReadoutLines(m_model->health(), m_model->result(), date, daysPerPixel))
            content.lines.push_back(std::move(line));
    return content;
}

std::vector<PanelLabel> DifferencePanel::labels() const
{
    return m_drawing ? m_drawing->labels() : std::vector<PanelLabel>();
}

Span DifferencePanel::valueExtent() const
{
    return differenceValueExtent(m_model->result());
}

std::vector<QPointF> DifferencePanel::fittedLine(std::size_t segment) const
{
    if (!m_rect || !m_model->hasResult())
        return {};
    const QCPAxis* dates = m_rect->axis(QCPAxis::atBottom);
    const analysis::Analysis& result = m_model->result();
    if (segment >= result.segments.size())
        return {};
    // A point every few pixels of the segment's part shown.
    const analysis::Segment& s = result.segments[segment];
    const double from = std::max(s.firstDate, dates->range().lower), to = std::min(s.lastDate, dates->range().upper);
    const double pixels = std::fabs(dates->coordToPixel(to) - dates->coordToPixel(from));
    const int pieces = int(std::clamp(std::ceil(pixels / kSeasonPixelsPerPiece), 1.0, 4096.0));
    return chart::fittedLine(result, segment, {dates->range().lower, dates->range().upper}, pieces);
}

std::vector<EdgeMarker> DifferencePanel::edgeMarkers() const
{
    if (!m_rect || !m_model->hasResult())
        return {};
    const QCPRange dates = m_rect->axis(QCPAxis::atBottom)->range();
    const QCPRange values = m_rect->axis(QCPAxis::atLeft)->range();
    return outliersBeyond(m_model->result(), {dates.lower, dates.upper}, {values.lower, values.upper});
}

void DifferencePanel::fitStrip()
{
    if (!m_rect || !m_drawing || m_fitting)
        return;
    const int height = m_drawing->stripHeight();
    if (height == m_rect->margins().top())
        return;
    m_fitting = true;
    QMargins margins = m_rect->margins();
    margins.setTop(height);
    m_rect->setMargins(margins);
    QCPLayoutGrid* layout = m_chart->plotLayout();
    layout->update(QCPLayoutElement::upPreparation);
    layout->update(QCPLayoutElement::upMargins);
    layout->update(QCPLayoutElement::upLayout);
    layOutAgainForLabels(m_chart);
    m_fitting = false;
}

} // namespace chart

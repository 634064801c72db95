#pragma once

class QCPGraph;

namespace chart {

// A closed interval along one axis: days since 30.12.1899 on the date axis,
// millimetres on the value axis.
struct Span {
    double lower = 0;
    double upper = 0;
    friend bool operator==(const Span&, const Span&) = default;
};

// What the plot shows: the date range (X) and the value range (Y).
struct View {
    Span date;
    Span value;
    friend bool operator==(const View&, const View&) = default;
};

// Smallest and largest of the readings along one axis; empty until a reading is
// included. NaN never counts as a reading.
struct Bounds {
    bool empty = true;
    double min = 0;
    double max = 0;

    void include(double v);
    void include(const Bounds& other);
};

// The readings of one series along both axes.
struct SeriesBounds {
    Bounds date;
    Bounds value;
};

// The automatic view range of one axis. Two different ends are widened by 3 % of
// the span each, so the outermost points do not sit on the plot frame; a single
// value v gives v - 1 .. v + 1 (one day or one millimetre either side); nothing
// gives -1 .. 1. Readings of a magnitude beyond 2.5e249 (up to the largest
// double, or infinite) count as that limit, so the view stays finite and one
// the chart accepts; a single value so large that one unit is lost in rounding
// gets 3 % of its magnitude either side instead.
Span fullSpan(const Bounds& bounds);

// The full extent of both series: each axis covers the readings of both, widened
// as fullSpan says. A series without points adds nothing.
View fullExtent(const SeriesBounds& manual, const SeriesBounds& automatic);

// Readings of a graph. Keys come from the sorted ends of the data; values need a
// pass over all points. Points with a NaN value are skipped; nullptr is empty.
SeriesBounds graphBounds(QCPGraph* graph);

// The full extent of the two series as plotted.
View fullExtent(QCPGraph* manual, QCPGraph* automatic);

} // namespace chart

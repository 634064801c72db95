#pragma once

#include <QString>
#include <QVector>
#include <optional>

namespace chart {

// What the value axis shows for one visible range: the step in millimetres and the
// labels inside the range with their positions and texts.
struct ValueTickPlan {
    double step = 0;
    QVector<double> positions;
    QVector<QString> labels;
};

// Chooses the step of the value axis and places and formats its labels.
// Labels lie 10 to 50 pixels apart at 0.2, 0.5 or 1 times a power of ten.
// They have 9 significant digits, or more where neighbouring labels would
// read the same (values far from zero, as after a large shift).
class ValueTicker {
public:
    static constexpr int kMinLength = 10; // pixels between adjacent labels, at least
    static constexpr int kMaxLength = 50; // pixels between adjacent labels, at most

    // lo, hi: visible range in millimetres; axisPixels: axis length.
    // Nothing for an empty or reversed range (lo >= hi), a non-positive length or
    // non-finite input.
    static std::optional<ValueTickPlan> plan(double lo, double hi, double axisPixels);
};

// Significant digits of a value label, and the most it ever gets.
inline constexpr int kLabelDigits = 9;
inline constexpr int kMostLabelDigits = 17;

// Label text of a value: at most `digits` significant digits (exponent form
// where printf's %g takes it), always "." as decimal point, whatever the
// system locale says; zero (also -0) reads "0".
QString valueLabel(double value, int digits = kLabelDigits);

} // namespace chart

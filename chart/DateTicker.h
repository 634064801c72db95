#pragma once

#include <QString>
#include <QVector>
#include <functional>
#include <optional>

namespace chart {

// Calendar units the date axis can label in, coarsest first.
enum class DateTimeStep { Year, Quarter, Month, Week, Day, Hour, Minute, Second, Millisecond };

// Nominal length of one unit in days (365.25 for a year, 1/24 for an hour, ...).
double nominalDays(DateTimeStep unit);

// What the date axis shows for one visible range: the chosen unit and step
// (in units of `unit`), and the labels that fall inside the range with their
// positions (days since 30.12.1899 00:00) and texts.
struct DateTickPlan {
    DateTimeStep unit = DateTimeStep::Year;
    double step = 0;
    QVector<double> positions;
    QVector<QString> labels;
    // True when no 0.2/0.5/1 x 10^k step of any unit fits between 30 and 70
    // pixels and the range was cut into equal parts instead.
    bool evenDivision = false;
};

// Largest of 0.2, 0.5 and 1 times 10^p (p >= lowestPower) that puts adjacent labels
// minPixels to maxPixels apart when one unit is pixelsPerUnit long.
// Nothing when no such step exists or pixelsPerUnit is not a positive finite number.
std::optional<double> largestNiceStep(double pixelsPerUnit, double minPixels, double maxPixels,
                                      int lowestPower);

// Width in pixels of a label text as the axis draws it.
using LabelWidth = std::function<double(const QString &)>;

// Chooses label unit and step for the date axis and places and formats the labels.
// Labels lie 30 to 70 pixels apart at 0.2, 0.5 or 1 times a power of ten of one
// of the six units year, month, day, hour, minute, second. Given the labels'
// widths, it also keeps every two neighbouring labels at least a clearance
// apart (at the narrowest window year labels 30 px apart would read
// "198519871989"): where they would come closer it takes the next coarser
// step, beyond 70 pixels if need be.
// Knows nothing of widgets: give it the visible range and the axis length.
class DateTicker {
public:
    static constexpr int kMinLength = 30; // pixels between adjacent labels, at least
    static constexpr int kMaxLength = 70; // pixels between adjacent labels, at most

    // lo, hi: visible range in days since 30.12.1899; axisPixels: axis length.
    // Nothing for an empty or reversed range (lo >= hi) or when no unit fits, and
    // likewise for non-finite input, a non-positive length, a range wholly outside the
    // years 1 to 9999 (labels name four-digit years) or more than 10000 labels.
    // Labels are placed only within those years and within [lo, hi].
    // With `width`, labels (centred on their positions) keep `clearance`
    // pixels between them, by coarser steps; at worst one label is left.
    static std::optional<DateTickPlan> plan(double lo, double hi, double axisPixels,
                                            const LabelWidth &width = {}, double clearance = 0);
};

// The word naming a unit in the axis title ("год", "месяц", "день", "час",
// "минута", "секунда"); empty for quarter, week and millisecond.
QString dateStepWord(DateTimeStep unit);

// Axis title for a unit: "Дата / Время (час)", or "Дата / Время" when the unit has no word.
QString dateAxisTitle(DateTimeStep unit);

} // namespace chart

/*
 * Puts the findings of a health check into sentences. findingText does the work for one finding:
 * it takes a ready text if the item carries one, otherwise the finding's name followed by a
 * figure, date or pair count chosen by its kind. reasonText and findingsText build on it for the
 * first finding and for the whole list, and uncheckedDataText words the data check separately. The
 * figures pass through one range test, and the caller's choice of signs is handed down to them.
 */
#include "FindingText.h"

#include "DateText.h"

#include <QStringList>

#include <cmath>

namespace model {

namespace {

// A figure in a sentence: words beyond what a plumb line can mean.
QString figure(double value, int decimals, Signs signs, bool plus = false)
{
    // NaN fails this comparison as infinity does, so both come out as words.
    return std::abs(value) < kLargestFixed ? numberText(value, decimals, plus, signs) : kBeyondRangeText;
}

} // namespace

QString findingText(const analysis::Health &health, const analysis::Health::Item &item, Signs signs,
                    const analysis::HealthLimits &limits)
{
    using analysis::Finding;
    // A ready text takes precedence over the switch below; just its signs are adapted for the
    // screen.
    if (!item.text.empty()) // made where it was found, with "-" signs
        return signs == Signs::Screen ? screenSigns(QString::fromStdString(item.text)) : QString::fromStdString(item.text);
    const QString text = QString::fromStdString(analysis::findingText(item.finding));
    switch (item.finding) {
    case Finding::FewData:
        return text + QStringLiteral(": %1 из %2 пар за 12 мес.").arg(figure(item.value, 0, signs)).arg(limits.minRecentPairs);
    case Finding::Silent:
        // Without silentDays the name stands alone. Part days are cut off: 40.9 shows as 40.
        return health.silentDays ? text + u' ' + figure(std::floor(item.value), 0, signs) + QStringLiteral(" сут.") : text;
    case Finding::Step:
        return text + u' ' + stepWithDateText(item.value, item.date, signs, item.decimals);
    case Finding::Drift:
        // The plus flag makes a rising drift show its sign, as in "+0.25".
        return text + u' ' + figure(item.value, item.decimals, signs, true) + QStringLiteral(" мм/год с ") + dateText(item.date);
    case Finding::PossibleStep:
        return text + u' ' + stepWithDateText(item.value, item.date, signs, item.decimals) +
               QStringLiteral(" (пар: %1 из %2)")
                   .arg(health.possibleStep ? health.possibleStep->readings : 0)
                   .arg(health.possibleStep ? health.possibleStep->needed : analysis::kMinSegmentPairs);
    case Finding::Future:
        return text + QStringLiteral(": ") + figure(item.value, 0, signs) + QStringLiteral(", ") + dateText(item.date);
    case Finding::Noisy:
        // The range is tested here as well, so that the unit does not follow the words for a
        // figure beyond it.
        return std::abs(item.value) < kLargestFixed ? text + QStringLiteral(" σ̂ ") + figure(item.value, 2, signs) + QStringLiteral(" мм")
                                                    : text + QStringLiteral(" σ̂ ") + kBeyondRangeText;
    case Finding::Unconfirmed:
        // A correlation that is not finite is left out, not put into words.
        return std::isfinite(item.value) ? text + QStringLiteral(": r = ") + figure(item.value, 2, signs) : text;
    case Finding::Stuck:
    case Finding::Jump:
    case Finding::NoiseRise:
    case Finding::Scale:
        return text; // their whole text is made where they are found (item.text)
    }
    return text;
}

QString reasonText(const analysis::Health &health, Signs signs, const analysis::HealthLimits &limits)
{
    // Takes the front of the list as the worst finding, so it relies on findings being sorted
    // worst first.
    return health.findings.empty() ? QString() : findingText(health, health.findings.front(), signs, limits);
}

QString findingsText(const analysis::Health &health, Signs signs, const analysis::HealthLimits &limits)
{
    QStringList out;
    for (const analysis::Health::Item &item : health.findings)
        out << findingText(health, item, signs, limits);
    return out.join(QStringLiteral("; "));
}

QString uncheckedDataText(const analysis::DataCheck &check, Signs signs)
{
    // A figure with its unit; "—" for none, words alone beyond the range.
    const auto shown = [signs](double value, const QString &unit) {
        // NaN has to be caught first: the range test below would turn it into the words for a
        // figure too large.
        if (std::isnan(value))
            return QStringLiteral("—");
        return std::abs(value) < kLargestFixed ? figure(value, 2, signs) + unit : kBeyondRangeText;
    };
    // The three texts fill %1 to %3 in one step, which leaves %4 for the pair count.
    return QStringLiteral("не подтверждена данными: r = %1, рассеяние разности %2, размах ручного %3, пар %4")
        .arg(shown(check.correlation, {}), shown(check.spread, QStringLiteral(" мм")),
             shown(check.range, QStringLiteral(" мм")))
        .arg(check.pairs);
}

} // namespace model

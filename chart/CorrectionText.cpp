/*
 * Turns the corrections by segment into table rows for the screen, tab-separated text and a
 * one-line summary. The header, the screen row and the copied row each spell out the same six
 * columns, so a change of column or order has to be made in all three.
 */
#include "CorrectionText.h"

#include "DateText.h"
#include "Formats.h"
#include "NumberText.h"

#include <algorithm>

namespace chart {

QStringList correctionsTableHeader()
{
    return {QStringLiteral("участок"), QStringLiteral("с"),     QStringLiteral("по"),
            QStringLiteral("поправка, мм"), QStringLiteral("шагов"), QStringLiteral("пар")};
}

QStringList correctionRowTexts(const analysis::Correction& c)
{
    // Segments are counted from 0 in the data and from 1 in the texts.
    return {QString::number(c.segment + 1),
            data::dateTimeText(c.from),
            data::dateTimeText(c.to),
            model::displayNumber(c.offsetMm, 2, true),
            model::displayInteger(c.count),
            model::displayInteger(static_cast<long long>(c.pairs))};
}

QString correctionsTableText(std::span<const analysis::Correction> corrections)
{
    // Without corrections the result is just this header line.
    QString text = correctionsTableHeader().join(u'\t') + u'\n';
    for (const analysis::Correction& c : corrections)
        text += QStringList{QString::number(c.segment + 1), data::dateTimeText(c.from), data::dateTimeText(c.to),
                            model::plainNumber(c.offsetMm, 5), QString::number(c.count), QString::number(c.pairs)}
                    .join(u'\t') +
                u'\n';
    return text;
}

QString correctionsSummaryText(std::span<const analysis::Correction> corrections)
{
    if (corrections.empty())
        return QStringLiteral("поправок нет");
    // Needs the early return above, as the iterators of an empty range must not be dereferenced.
    // Offsets compare with their sign: -0.6, 0 and 0.2 give the range from -0.60 to 0.20.
    const auto [low, high] = std::minmax_element(corrections.begin(), corrections.end(),
                                                 [](const auto& a, const auto& b) { return a.offsetMm < b.offsetMm; });
    return QStringLiteral("поправки по участкам: %1 (%2 мм … %3 мм)")
        .arg(model::displayInteger(static_cast<long long>(corrections.size())),
             model::displayNumber(low->offsetMm, 2, true), model::displayNumber(high->offsetMm, 2, true));
}

} // namespace chart

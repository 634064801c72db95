#pragma once

// The overview's findings as sentences: the texts of `Причина`, of the data
// check's `Данные`, and of every other output of them, on screen with the
// minus sign U+2212 (model::displayNumber) and for other programs with "-"
// (model::plainNumber).

#include "Health.h"
#include "NumberText.h"

#include <QString>

namespace model {

// One finding with its figure, e.g. "ступень +0.50 мм, 10.06.2025" (the
// step's form everywhere: model::stepWithDateText), "ВЕЛТ молчит 40 сут.",
// "дрейф +0.25 мм/год с 01.03.2023", "мало данных: 3 из 5 пар за 12 мес.",
// "возможная ступень +0.40 мм, 10.06.2025 (пар: 2 из 5)", "шум σ̂ 0.60 мм",
// "не подтверждена данными: r = −0.46". A figure beyond the range of numbers
// as words, never "inf".
QString findingText(const analysis::Health &health, const analysis::Health::Item &item, Signs signs = Signs::Screen,
                    const analysis::HealthLimits &limits = {});

// A short reason: the worst finding with its figure; empty for green.
QString reasonText(const analysis::Health &health, Signs signs = Signs::Screen,
                   const analysis::HealthLimits &limits = {});

// Every finding, worst first, joined by "; "; empty for green.
QString findingsText(const analysis::Health &health, Signs signs = Signs::Screen,
                     const analysis::HealthLimits &limits = {});

// The data check of a coordinate the readings do not confirm:
// "не подтверждена данными: r = −0.46, рассеяние разности 1.23 мм,
// размах ручного 2.00 мм, пар 780" (рассеяние разности: 1.4826 × the median
// absolute deviation of the differences; размах ручного: the 5th to 95th
// percentile of the manual readings).
QString uncheckedDataText(const analysis::DataCheck &check, Signs signs = Signs::Screen);

} // namespace model

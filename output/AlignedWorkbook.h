#pragma once

// The workbook of the automatic series lined up segment by segment ("ВЕЛТ по
// участкам"): every reading's stored value, its correction and the corrected
// value, and the corrections themselves on a sheet of their own. Written
// whole or not at all, as the export is.

#include "Corrections.h"

#include <QString>
#include <QStringList>

#include <span>

namespace output {

// One automatic reading: its date (days since 30.12.1899) and its value as stored, mm.
struct StoredReading {
    double date = 0;
    double value = 0;
};

// What the workbook names besides the numbers.
struct AlignedSource {
    QString manualName, automaticName;
    int manualId = 0, automaticId = 0;
    QString coordinate; // the column shown ("X", "Y", ...)
};

// Sheet "ВЕЛТ по участкам": Дата (dd.mm.yyyy hh:mm:ss), the stored value,
// the correction by the reading's date (analysis::correctionAt), the stored
// value plus the correction (analysis::correctedValue); sheet "Поправки": the segment's number, from,
// to, the correction in mm and in steps, its pairs; sheet "Пара": the
// sensors, their ids and the coordinate. Bold frozen headers, Arial 10. The
// file is replaced only once the whole workbook is written; throws
// std::runtime_error naming the file and the reason. Readings without a
// correction (none at all) are refused.
void writeAlignedWorkbook(const QString& fileName, std::span<const StoredReading> readings,
                          std::span<const analysis::Correction> corrections, const AlignedSource& source);

} // namespace output

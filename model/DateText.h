#pragma once

#include "Calendar.h"

#include <QString>

namespace model {

// "dd.mm.yyyy" of a date-time (days since 30.12.1899) for every text of the
// viewer: the one rule of analysis::dateText (the day its "hh:mm:ss" text
// is on, rounded to the millisecond).
inline QString dateText(double days)
{
    return QString::fromStdString(analysis::dateText(days));
}

} // namespace model

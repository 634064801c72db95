#pragma once

// The dam overview's read of an automatic sensor's recent readings, for the
// sensor's own health (stuck, jump, noise): one statement through the
// (sensor, date) index, from `from` to `to`, nothing older. Read only, the
// sensor id and the moments bound as parameters, each row meeting the
// measurement statements' condition.

#include "Database.h"
#include "OverviewQuery.h"

#include <vector>

namespace data {

// The automatic readings of `automaticSensor` dated `from` to `to` (both
// included), ascending. Throws DatabaseError.
std::vector<XYReading> readRecentAutomatic(Query &q, int automaticSensor, double from, double to);

} // namespace data

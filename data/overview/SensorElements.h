#pragma once

// The element each sensor of the catalogue stands in, by id: the catalogue
// the sensor lists read names the element only by its name, and names may be
// empty, NULL or the same for many elements.

#include "Database.h"

#include <unordered_map>

namespace data {

// The statement, exactly as sent: read only, no parameters.
QString sensorElementsStatement();

// Sensor id -> element id of every manual and automatic sensor, by one
// statement. Throws DatabaseError.
std::unordered_map<int, int> readSensorElements(Query &q);

} // namespace data

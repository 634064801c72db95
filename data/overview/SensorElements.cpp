/*
 * Builds a lookup from sensor id to element id with one query over the two sensor kinds.
 */
#include "SensorElements.h"

#include "SensorCatalogue.h"

namespace data {

QString sensorElementsStatement()
{
    return QStringLiteral("SELECT s.id, s.element FROM sensors s WHERE s.sensortype IN (%1, %2)")
        .arg(kManualSensorKind)
        .arg(kAutomaticSensorKind);
}

std::unordered_map<int, int> readSensorElements(Query &q)
{
    q.setSql(sensorElementsStatement());
    q.open();
    const int id = q.fieldIndex("id"), element = q.fieldIndex("element");
    std::unordered_map<int, int> out;
    while (q.next()) {
        // A sensor whose element is NULL gets no entry, so a missing key also means "no element
        // known".
        if (!q.isNull(element))
            out[static_cast<int>(q.asInt(id))] = static_cast<int>(q.asInt(element));
    }
    q.close();
    return out;
}

} // namespace data

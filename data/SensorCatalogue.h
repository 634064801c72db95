#pragma once

#include "Database.h"

#include <QString>
#include <QVector>
#include <optional>

namespace data {

// Kind codes of the sensors table.
constexpr int kManualSensorKind = 31;
constexpr int kAutomaticSensorKind = 203;

// One entry of a sensor list: "element: sensor" and the sensor id it carries.
struct SensorEntry {
    QString text;
    int id = 0;
    QString element; // the two names the text is made of
    QString sensor;
    std::optional<double> x0, y0; // the sensor's base; missing when NULL
};

// The catalogue statement for one kind code, exactly as sent to the server.
QString catalogueStatement(int kind);

// The sensors of one kind, ordered by element name and sensor name; a NULL
// name reads as empty text. Throws DatabaseError.
QVector<SensorEntry> loadSensors(TDM &dm, int kind);

} // namespace data

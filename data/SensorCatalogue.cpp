#include "SensorCatalogue.h"

namespace data {

QString catalogueStatement(int kind)
{
    return QStringLiteral("SELECT s.id, s.name, e.name sec, s.x0, s.y0 FROM sensors s JOIN elements e ON "
                          "s.element = e.id AND s.sensortype = %1 ORDER BY sec, s.name;")
        .arg(kind);
}

QVector<SensorEntry> loadSensors(TDM &dm, int kind)
{
    Query q(dm);
    q.setSql(catalogueStatement(kind));
    q.open();
    const int idField = q.fieldIndex("id");
    const int nameField = q.fieldIndex("name");
    const int secField = q.fieldIndex("sec");
    const int x0Field = q.fieldIndex("x0"), y0Field = q.fieldIndex("y0");
    QVector<SensorEntry> entries;
    while (q.next()) {
        const QString element = q.asText(secField);
        const QString sensor = q.asText(nameField);
        const auto base = [&](int field) {
            return q.isNull(field) ? std::nullopt : std::optional<double>(q.asDouble(field));
        };
        entries.push_back({element + QStringLiteral(": ") + sensor, static_cast<int>(q.asInt(idField)), element, sensor,
                           base(x0Field), base(y0Field)});
    }
    q.close();
    return entries;
}

} // namespace data

/*
 * Builds the sensor list of one kind: the statement joins sensors to their elements, the field
 * positions are looked up by name in the opened result, and each row becomes an entry through
 * those positions.
 */
#include "SensorCatalogue.h"

namespace data {

QString catalogueStatement(int kind)
{
    // The inner join leaves out a sensor whose element has no row in elements.
    return QStringLiteral("SELECT s.id, s.name, e.name sec, s.x0, s.y0 FROM sensors s JOIN elements e ON "
                          "s.element = e.id AND s.sensortype = %1 ORDER BY sec, s.name;")
        .arg(kind);
}

CatalogueFields catalogueFields(const Query &q)
{
    CatalogueFields f;
    f.id = q.fieldIndex("id");
    f.name = q.fieldIndex("name");
    f.element = q.fieldIndex("sec");
    f.x0 = q.fieldIndex("x0");
    f.y0 = q.fieldIndex("y0");
    return f;
}

SensorEntry readSensorEntry(const Query &q, const CatalogueFields &f)
{
    const QString element = q.asText(f.element);
    const QString sensor = q.asText(f.name);
    // asDouble reads NULL as 0, so NULL is tested first to keep a missing base apart from a real
    // 0.
    const auto base = [&](int field) {
        return q.isNull(field) ? std::nullopt : std::optional<double>(q.asDouble(field));
    };
    return {element + QStringLiteral(": ") + sensor, static_cast<int>(q.asInt(f.id)), element, sensor, base(f.x0),
            base(f.y0)};
}

CatalogueReader::CatalogueReader(TDM &dm, QObject *parent) : QObject(parent), m_query(new AsyncQuery(dm, this)) {}

void CatalogueReader::start(int kind, DoneHandler onDone)
{
    m_entries.clear();
    m_query->nextStatement().setSql(catalogueStatement(kind));
    // The row handler relies on m_fields, which the first handler must have set from this result.
    m_query->start([this](const Query &q) { m_fields = catalogueFields(q); },
                   [this](const Query &q) { m_entries.push_back(readSensorEntry(q, m_fields)); }, std::move(onDone));
}

} // namespace data

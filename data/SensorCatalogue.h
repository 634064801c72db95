#pragma once

#include "AsyncQuery.h"
#include "Database.h"

#include <QObject>
#include <QString>
#include <QVector>
#include <functional>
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

// Where the fields of an entry sit in the catalogue statement's result.
struct CatalogueFields {
    int id = -1, name = -1, element = -1, x0 = -1, y0 = -1;
};
// The fields of an open catalogue statement; throws DatabaseError for a
// field the result lacks.
CatalogueFields catalogueFields(const Query &q);
// The entry of the row the query stands on; a NULL name reads as empty text.
SensorEntry readSensorEntry(const Query &q, const CatalogueFields &fields);

// Reads the sensors of one kind, ordered by element name and sensor name,
// on the window's thread without blocking it.
class CatalogueReader : public QObject {
    Q_OBJECT
public:
    // Called once at the end: an empty message once every entry was read,
    // else the error's message. Not called after abandon().
    using DoneHandler = AsyncQuery::DoneHandler;

    explicit CatalogueReader(TDM &dm, QObject *parent = nullptr);

    // Starts reading; returns at once. A reading still under way is given
    // up first, unless its statement is still unsent: then the check or
    // login under way goes on and sends this statement instead.
    void start(int kind, DoneHandler onDone);
    void abandon() { m_query->abandon(); }
    bool isRunning() const { return m_query->isRunning(); }
    // The entries the last start() read: all of them once it ended without
    // an error, those read so far before that.
    const QVector<SensorEntry> &entries() const { return m_entries; }

private:
    AsyncQuery *m_query = nullptr;
    CatalogueFields m_fields;
    QVector<SensorEntry> m_entries;
};

} // namespace data

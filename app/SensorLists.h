#pragma once

#include "SensorCatalogue.h"

#include <QObject>
#include <QString>
#include <QVector>
#include <functional>

class QComboBox;

namespace app {

// The two sensor lists, filled from the catalogue without blocking the
// window: the manual sensors first, then the automatic ones (the catalogue
// statements, in that order), each list's first entry selected without a
// change event. A list read again is emptied first.
class SensorLists : public QObject {
    Q_OBJECT
public:
    SensorLists(data::TDM &dm, QComboBox *manual, QComboBox *automatic, QObject *parent = nullptr);

    // Reads one list; `then` runs once it is filled. An error goes to failed().
    void loadManual(std::function<void()> then);
    void loadAutomatic(std::function<void()> then);
    // Gives a reading up: the list stays empty and `then` never runs.
    void cancel();
    bool isLoading() const;
    // Both lists were read to their end since the start.
    bool isComplete() const { return m_manualRead && m_automaticRead; }
    // The entries of each list as last read to its end (names, ids, bases).
    const QVector<data::SensorEntry> &manualEntries() const;
    const QVector<data::SensorEntry> &automaticEntries() const;

signals:
    // A list could not be read; the message is for the error box.
    void failed(const QString &message);
    // Both lists have been read to their end.
    void completed();

private:
    void load(QComboBox *list, int kind, bool *read, QVector<data::SensorEntry> *entries, std::function<void()> then);

    data::CatalogueReader *m_reader;
    QVector<data::SensorEntry> m_manualEntries, m_automaticEntries;
    QComboBox *m_manual;
    QComboBox *m_automatic;
    bool m_manualRead = false;
    bool m_automaticRead = false;
};

} // namespace app

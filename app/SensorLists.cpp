/*
 * Fills two combo boxes from the sensor catalogue through one shared CatalogueReader, without
 * waiting for the result. Both public loads go through load(), which gets pointers to the read
 * flag and the entries of the list concerned and finishes in the reader's callback. A load clears
 * its flag at once but replaces the stored entries only on success, so after an error or cancel()
 * they still hold the previous reading.
 */
#include "SensorLists.h"

#include "SensorCatalogue.h"
#include "TitleText.h"

#include <QComboBox>
#include <QSignalBlocker>

namespace app {

SensorLists::SensorLists(data::TDM &dm, QComboBox *manual, QComboBox *automatic, QObject *parent)
    : QObject(parent), m_reader(new data::CatalogueReader(dm, this)), m_manual(manual), m_automatic(automatic)
{
}

void SensorLists::loadManual(std::function<void()> then)
{
    load(m_manual, data::kManualSensorKind, &m_manualRead, &m_manualEntries, std::move(then));
}

void SensorLists::loadAutomatic(std::function<void()> then)
{
    load(m_automatic, data::kAutomaticSensorKind, &m_automaticRead, &m_automaticEntries, std::move(then));
}

void SensorLists::load(QComboBox *list, int kind, bool *read, QVector<data::SensorEntry> *entries,
                       std::function<void()> then)
{
    *read = false;
    {
        // Filling and selecting the first entry is no user's choice: no change event.
        const QSignalBlocker quiet(list);
        list->clear();
    }
    m_reader->start(kind, [this, list, read, entries, then = std::move(then)](const QString &error) {
        if (!error.isEmpty()) {
            emit failed(error);
            return;
        }
        {
            const QSignalBlocker quiet(list);
            for (const data::SensorEntry &e : m_reader->entries())
                list->addItem(model::displayEntryText(e.element, e.sensor), e.id); // one line, whatever the names hold
            if (list->count() > 0)
                list->setCurrentIndex(0);
        }
        *entries = m_reader->entries();
        *read = true;
        // With the manual list read and the automatic flag still false, nothing is emitted yet;
        // the second reading emits completed(), before its own `then`. A list that came back empty
        // counts as read too.
        if (isComplete())
            emit completed();
        if (then)
            then();
    });
}

void SensorLists::cancel()
{
    m_reader->abandon();
}

const QVector<data::SensorEntry> &SensorLists::manualEntries() const
{
    return m_manualEntries;
}

const QVector<data::SensorEntry> &SensorLists::automaticEntries() const
{
    return m_automaticEntries;
}

bool SensorLists::isLoading() const
{
    return m_reader->isRunning();
}

} // namespace app

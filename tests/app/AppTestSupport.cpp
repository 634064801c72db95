/*
 * Gives the window tests their shared ground: error capture, a Russian locale, a running viewer,
 * event-loop waits and SQL fixtures with the values expected from them. Error reports go through
 * one process-wide sink, which fails the running test unless an ErrorLog has taken it over. A test
 * usually feeds an installation script to its database, builds a Viewer, shows it and then calls
 * waitForLoad after each action that reloads. The scripts and the standard value and date lists
 * describe the same rows, so a change to one must be carried into the other.
 */
#include "AppTestSupport.h"
#include "TestDb.h"

#include "AnalysisModel.h"
#include "ErrorDisplay.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <clocale>
#include <gtest/gtest.h>
#include <qcustomplot.h>

namespace app::testing {

namespace {
// Outside an ErrorLog an error report is a failure of the running test.
void failOnReport(const QString &message)
{
    // ADD_FAILURE is not fatal: the test is marked failed, and control returns to the code that
    // reported the error.
    ADD_FAILURE() << "unexpected error report: " << message.toStdString();
}

// Constructed during static initialisation, so the sink is in place before main starts the first
// test.
const struct InstallFailingSink {
    InstallFailingSink() { ErrorDisplay::setSink(failOnReport); }
} installFailingSink;
} // namespace

ErrorLog::ErrorLog()
{
    // The sink holds this object's address, which is why the class cannot be copied and why the
    // destructor has to replace the sink.
    ErrorDisplay::setSink([this](const QString &message) { m_messages << message; });
}

ErrorLog::~ErrorLog()
{
    // Installs failOnReport rather than the sink found at construction, so logs do not nest: when
    // an inner one ends, an outer one collects nothing more.
    ErrorDisplay::setSink(failOnReport);
}

// With a null locale setlocale only reports the current setting. Its result is copied into a
// std::string because a later setlocale call may overwrite that buffer.
RussianLocale::RussianLocale() : m_savedC(std::setlocale(LC_ALL, nullptr)), m_savedQt(QLocale())
{
    // setlocale returns null and changes nothing when the system lacks this locale. Qt's default
    // is switched regardless, so a test that needs the C side must look at ok().
    m_ok = std::setlocale(LC_ALL, "ru_RU.UTF-8") != nullptr;
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
}

RussianLocale::~RussianLocale()
{
    std::setlocale(LC_ALL, m_savedC.c_str());
    QLocale::setDefault(m_savedQt);
}

// dm is declared before form, so it is built first and destroyed last, and the reference the form
// receives stays valid throughout.
Viewer::Viewer(const data::ConnectionSettings &settings) : dm(settings), form(dm) {}

void Viewer::show()
{
    form.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
    waitForLoad(form);
}

void settle()
{
    // Handling one event can post another, such as a layout that queues a redraw, so a single pass
    // may leave work behind.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

void pressKeyWithMouseOverChart(TForm1 &form, QPoint mouse, Qt::Key key, Qt::KeyboardModifiers keys)
{
    QCursor::setPos(form.Chart1->mapToGlobal(mouse));
    form.ManualSensComboBox->setFocus();
    QTest::keyClick(QApplication::focusWidget(), key, keys);
}

bool waitForLoad(TForm1 &form, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    const auto busy = [&form] { return form.isLoading() || form.analysisModel()->isRunning(); };
    while (busy() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // Asked afresh after the loop, so work that finishes just as the time runs out still counts as
    // ended.
    const bool ended = !busy();
    EXPECT_TRUE(ended) << "the reload or its analysis still runs after " << timeoutMs << " ms";
    settle();
    return ended;
}

double days(int year, int month, int day, int hour, int minute, int second)
{
    // 30.12.1899 is day 0 and the time is a fraction of a day: 05.03.2021 12:00 gives 44260 +
    // 43200 / 86400 = 44260.5.
    return static_cast<double>(QDate(1899, 12, 30).daysTo(QDate(year, month, day))) +
           (hour * 3600 + minute * 60 + second) / 86400.0;
}

QVector<double> keysOf(const QCPGraph *graph)
{
    QVector<double> out;
    for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it)
        out << it->key;
    return out;
}

QVector<double> valuesOf(const QCPGraph *graph)
{
    QVector<double> out;
    for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it)
        out << it->value;
    return out;
}

namespace {
const char *const kElements = "INSERT INTO elements (id, name) VALUES (1, 'Секция 1'), (2, 'Секция 2');\n";

// Manual readings carry one decimal, automatic ones five: that is how the
// statements tell them apart, whatever the sensor's kind.
const char *const kManualReadings =
    "INSERT INTO bobanchordata (sensor, `date`, x, y, mx, my) VALUES\n"
    " (12, '2021-03-01 10:00:00', 1.2, -0.7, 101.2, 50.3),\n"
    " (12, '2021-03-05 14:30:00', 2.3, 0.4, 102.3, NULL),\n"
    " (12, '2021-03-10 09:00:00', 1.5, 0.9, 101.5, 51.9),\n"
    // never plotted nor exported: an empty x or y
    " (12, '2021-03-03 08:00:00', NULL, 0.5, 100.5, 50.5),\n"
    " (12, '2021-03-04 08:00:00', 0, 0.5, 100.5, 50.5),\n"
    " (12, '2021-03-06 08:00:00', 0.5, 1e-10, 100.5, 50.5),\n"
    " (12, '2021-03-07 08:00:00', -1e-10, 0.5, 100.5, 50.5),\n"
    " (15, '2021-04-01 08:00:00', 3.1, 3.2, 103.1, 53.2);\n";

// The first five rows are the plotted ones; the last two drop out for a zero x and a NULL y. The
// row of 04.03 has a NULL mx but usable x and y, so it is missing from the mx series alone.
const char *const kAutomaticReadings =
    "INSERT INTO bobanchordata (sensor, `date`, x, y, mx, my) VALUES\n"
    " (34, '2021-03-02 00:00:00', 0.12345, -0.54321, 100.12345, 50.54321),\n"
    " (34, '2021-03-04 06:15:30', 0.1234567, 0.22222, NULL, 50.22222),\n"
    " (34, '2021-03-09 12:00:00', -0.33333, 0.44444, 99.66667, 50.44444),\n"
    " (34, '2021-03-15 18:45:00', 0.55555, -0.66666, 100.55555, 49.33334),\n"
    " (34, '2021-03-20 23:59:59', 0.77777, 0.88888, 100.77777, 50.88888),\n"
    " (34, '2021-03-11 00:00:00', 0, 0.12345, 100.0, 50.12345),\n"
    " (34, '2021-03-12 00:00:00', 0.12345, NULL, 100.12345, 50.0);\n";
} // namespace

std::string standardInstallation()
{
    // Wrapping the first piece in std::string makes each + a string concatenation; two plain
    // literals or pointers cannot be added.
    return std::string(kElements) +
           "INSERT INTO sensors (id, name, element, sensortype) VALUES\n"
           " (12, 'ОТ-1', 1, 31), (15, 'ОТ-2', 2, 31), (34, 'ВТ-1', 1, 203), (36, 'ВТ-2', 2, 203),\n"
           " (50, 'Прочий', 1, 99), (51, 'Без секции', 9, 31);\n" +
           kManualReadings + kAutomaticReadings;
}

std::string automaticOnlyInstallation()
{
    return std::string(kElements) + "INSERT INTO sensors (id, name, element, sensortype) VALUES (34, 'ВТ-1', 1, 203);\n" +
           kAutomaticReadings;
}

std::string manualOnlyInstallation()
{
    // The shared readings still hold a row for sensor 15, which has no entry in sensors here.
    return std::string(kElements) + "INSERT INTO sensors (id, name, element, sensortype) VALUES (12, 'ОТ-1', 1, 31);\n" +
           kManualReadings;
}

ColumnReadings standardReadings(const QString &column)
{
    if (column == QLatin1String("x"))
        return {{1.2, 2.3, 1.5}, {0.12345, 0.1234567, -0.33333, 0.55555, 0.77777}};
    if (column == QLatin1String("y"))
        return {{-0.7, 0.4, 0.9}, {-0.54321, 0.22222, 0.44444, -0.66666, 0.88888}};
    if (column == QLatin1String("mx"))
        return {{101.2, 102.3, 101.5}, {100.12345, 99.66667, 100.55555, 100.77777}};
    // Any name other than x, y or mx ends up here as my. The manual list has two values because my
    // is NULL on 05.03.
    return {{50.3, 51.9}, {50.54321, 50.22222, 50.44444, 49.33334, 50.88888}};
}

QVector<double> standardManualDates()
{
    // These match x, y and mx one to one; for my the second date has no value.
    return {days(2021, 3, 1, 10), days(2021, 3, 5, 14, 30), days(2021, 3, 10, 9)};
}

QVector<double> standardAutomaticDates()
{
    return {days(2021, 3, 2), days(2021, 3, 4, 6, 15, 30), days(2021, 3, 9, 12), days(2021, 3, 15, 18, 45),
            days(2021, 3, 20, 23, 59, 59)};
}

QJsonObject readWorkbook(const QString &path)
{
    // The cells as plain values: what these tests compare.
    QJsonObject book = testdb::readWorkbook(path);
    // Replaces just the cells entry, reducing each cell object to its value; the other entries of
    // the book pass through unchanged.
    QJsonObject cells;
    const QJsonObject rich = book[QStringLiteral("cells")].toObject();
    for (auto it = rich.begin(); it != rich.end(); ++it)
        cells[it.key()] = it.value().toObject()[QStringLiteral("value")];
    book[QStringLiteral("cells")] = cells;
    return book;
}

} // namespace app::testing

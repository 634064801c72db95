// The demo's four stations of the automatic sensor's own health, through the
// dam overview's real window: scripts/gen-demo-data run into a scratch folder,
// the stations' manual readings whole and their automatic readings of the
// last three years put into the private database, the overview opened from
// its menu. A stuck sensor and a fresh jump red, a noise rise and a 2 % scale
// amber, each with its reason.

#include "AppTestSupport.h"
#include "TestDb.h"

#include "OverviewModel.h"
#include "OverviewTable.h"
#include "OverviewWindow.h"

#include <QAction>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace app {
namespace {

using testing::ErrorLog;
using testing::Viewer;

// SQL of the demo's rows of the stations on elements 13 to 16.
std::string demoHealthStations()
{
    QTemporaryDir dir;
    QProcess gen;
    gen.start(QStringLiteral("python3"), {QStringLiteral(PROJECT_SOURCE_DIR "/scripts/gen-demo-data"), dir.path()});
    if (!gen.waitForFinished(120000) || gen.exitCode() != 0)
        return {};
    const std::set<int> elements{13, 14, 15, 16};
    std::set<int> sensors;
    std::string sql = "SET NAMES utf8mb4;\n";
    const auto lines = [&](const char *name) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    };
    const auto quoted = [](const QString &v) {
        return v == QStringLiteral("\\N") ? std::string("NULL") : "'" + v.toStdString() + "'";
    };
    for (const QString &line : lines("elements.tsv")) {
        const QStringList f = line.split(u'\t');
        if (elements.count(f[0].toInt()))
            sql += "INSERT INTO elements (id, name) VALUES (" + f[0].toStdString() + ", " + quoted(f[1]) + ");\n";
    }
    for (const QString &line : lines("sensors.tsv")) {
        const QStringList f = line.split(u'\t');
        if (!elements.count(f[2].toInt()))
            continue;
        sensors.insert(f[0].toInt());
        sql += "INSERT INTO sensors (id, name, element, sensortype, x0, y0) VALUES (" + f[0].toStdString() + ", " +
               quoted(f[1]) + ", " + f[2].toStdString() + ", " + f[3].toStdString() + ", " + quoted(f[4]) + ", " +
               quoted(f[5]) + ");\n";
    }
    std::string values;
    int count = 0;
    for (const QString &line : lines("bobanchordata.tsv")) {
        const QStringList f = line.split(u'\t');
        const int sensor = f[0].toInt();
        if (!sensors.count(sensor) || (sensor >= 2000 && f[1] < QStringLiteral("2023-12-01")))
            continue;
        values += std::string(values.empty() ? "" : ",") + "(" + f[0].toStdString() + ", '" + f[1].toStdString() +
                  "', " + quoted(f[2]) + ", " + quoted(f[3]) + ", " + quoted(f[4]) + ", " + quoted(f[5]) + ")";
        if (++count % 2000 == 0) {
            sql += "INSERT INTO bobanchordata (sensor, `date`, x, y, mx, my) VALUES " + values + ";\n";
            values.clear();
        }
    }
    if (!values.empty())
        sql += "INSERT INTO bobanchordata (sensor, `date`, x, y, mx, my) VALUES " + values + ";\n";
    return sql;
}

TEST(DemoHealthOverview, StuckJumpNoiseAndScaleWithTheirMarks)
{
    testdb::Scratch db;
    const std::string sql = demoHealthStations();
    ASSERT_FALSE(sql.empty()) << "the demo generator did not run";
    db.exec(sql);
    ErrorLog errors;
    Viewer viewer(db.viewerSettings());
    viewer.show();
    viewer.form.OverviewAction->trigger();
    OverviewWindow *w = viewer.form.findChild<OverviewWindow *>();
    ASSERT_TRUE(w);
    if (w->isLoading()) {
        QSignalSpy done(w, &OverviewWindow::passFinished);
        done.wait(120000);
    }
    testing::settle();
    ASSERT_FALSE(w->isLoading());
    const QAbstractItemModel *m = w->table()->model();
    // The worse coordinate of each station: its mark and its reason.
    std::map<QString, std::pair<QString, QString>> worst;
    std::map<QString, QString> figures;
    for (int r = 0; r < m->rowCount(); ++r) {
        const auto cell = [&](int c) { return m->index(r, c).data().toString(); };
        const QString element = cell(model::ElementColumn);
        if (!worst.count(element))
            worst[element] = {cell(model::MarkColumn), cell(model::ReasonColumn)};
        figures[element + " " + cell(model::CoordinateColumn)] = cell(model::SensorColumn);
    }
    ASSERT_EQ(worst.size(), 4u);
    const auto expect = [&](const char *element, const char *mark, const char *reason) {
        SCOPED_TRACE(element);
        const auto &[shown, why] = worst[QString::fromUtf8(element)];
        EXPECT_EQ(shown.toStdString(), mark) << why.toStdString();
        EXPECT_TRUE(why.startsWith(QString::fromUtf8(reason))) << why.toStdString();
    };
    expect("Секция 60", "красный", "ВЕЛТ без изменений с 05.11.2026 10:00");
    expect("Секция 66", "красный", "скачок ВЕЛТ +0.5");
    EXPECT_TRUE(worst[QStringLiteral("Секция 66")].second.contains(
        QStringLiteral("28.11.2026 23:00 (ручными пока не подтверждён)")))
        << worst[QStringLiteral("Секция 66")].second.toStdString();
    expect("Секция 72", "жёлтый", "шум ВЕЛТ 0.0");
    EXPECT_TRUE(worst[QStringLiteral("Секция 72")].second.contains(QStringLiteral(" с 10.11.2026")))
        << worst[QStringLiteral("Секция 72")].second.toStdString();
    expect("Секция 78", "жёлтый", "масштаб ВЕЛТ 1.02");
    // The new column: the noise, and the scale where the dam moves enough to tell.
    EXPECT_TRUE(figures[QStringLiteral("Секция 78 X")].contains(QStringLiteral("; 1.02"))) 
        << figures[QStringLiteral("Секция 78 X")].toStdString();
    EXPECT_TRUE(errors.messages().isEmpty()) << errors.messages().join('\n').toStdString();
}

} // namespace
} // namespace app

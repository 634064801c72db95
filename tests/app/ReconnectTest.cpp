/*
 * Puts the viewer window before a database server that goes away, comes back or refuses the login,
 * and checks what the window shows and how many errors it reports. One server and one set of data
 * serve the whole suite, and SetUp makes sure that the server runs before the test body opens a
 * window. The tests with a lost connection drive the window by clicks, wait for the load to end,
 * then compare panels and series with fixed values. TearDown searches the errors still in the log
 * for the viewer's password.
 */
#include "AppTestSupport.h"
#include "OwnServer.h"

#include <QComboBox>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>
#include <qcustomplot.h>

namespace app {
namespace {

using testing::ErrorLog;
using testdb::OwnServer;
using testing::Viewer;

const QString kHundredths = QStringLiteral("Сдвиг в сотых долях мм");

// One server for the suite; every test finds it running and leaves the data as it was.
class ReconnectTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // An exception is kept as text, so that SetUp can fail the tests with the reason. The
        // server is dropped even when only the data could not be installed, so no test runs on a
        // half-filled database.
        try {
            server = std::make_unique<OwnServer>();
            server->exec(testing::standardInstallation());
        } catch (const std::exception &e) {
            setupError = e.what();
            server.reset();
        }
    }
    static void TearDownTestSuite() { server.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(server) << setupError;
        // Brings the server back if the last test ended between its stop and its start. Otherwise
        // it is already running, so start() has to accept that.
        server->start();
    }

    void TearDown() override
    {
        for (const QString &m : errors.messages())
            EXPECT_FALSE(m.contains(QLatin1String(OwnServer::kViewerPassword))) << m.toStdString();
    }

    void click(QToolButton *button) { QTest::mouseClick(button, Qt::LeftButton); }

    static std::unique_ptr<OwnServer> server;
    static std::string setupError;
    ErrorLog errors;
};

std::unique_ptr<OwnServer> ReconnectTest::server;
std::string ReconnectTest::setupError;

TEST_F(ReconnectTest, ServerGoneKeepsTheTextsAndTheWindowReconnectsWhenItIsBack)
{
    Viewer viewer(server->viewerSettings());
    viewer.show();
    TForm1 &f = viewer.form;
    ASSERT_TRUE(errors.messages().isEmpty()) << errors.messages().join('\n').toStdString();
    const QString title = f.chartTitleText();
    ASSERT_EQ(f.statusPanelText(1), testing::kStandardSummary);

    // The error count is a running total from here on: 1 after this refresh although both series
    // fail, 3 after the two reloads below, 4 after the export, and still 4 once the server is
    // back.
    server->stop();
    click(f.RefreshButton);
    testing::waitForLoad(f);
    EXPECT_EQ(errors.messages().size(), 1);
    // nothing could be read: the title names the choice, the panel says no series was read
    const QString nothingRead = QStringLiteral("Ручной: прервано после 0 точек,   ВЕЛТ: прервано после 0 точек");
    EXPECT_EQ(f.chartTitleText(), title);
    EXPECT_EQ(f.statusPanelText(1), nothingRead);
    EXPECT_EQ(f.ManualSeries->dataCount(), 0);
    EXPECT_EQ(f.AutoSeries->dataCount(), 0);

    // the window goes on reacting; what a handler sets before reloading is set
    QTest::keyClick(f.ScaleComboBox, Qt::Key_Down);
    EXPECT_EQ(f.shiftHint(), kHundredths);
    testing::waitForLoad(f);
    // One step down moves from the first manual sensor, ID 12, to the second, ID 15. The panel is
    // compared before the wait, so its text cannot depend on how the load ends.
    QTest::keyClick(f.ManualSensComboBox, Qt::Key_Down);
    EXPECT_EQ(f.statusPanelText(0), QStringLiteral("ID ручной: 15, ID ВЕЛТ: 34"));
    testing::waitForLoad(f);
    // the title follows the choice even when its series could not be read
    EXPECT_EQ(f.chartTitleText(), QStringLiteral("Секция 2: ОТ-2 - Секция 1: ВТ-1 / координата X"));
    EXPECT_EQ(f.statusPanelText(1), nothingRead);
    EXPECT_EQ(errors.messages().size(), 3);

    // an export without the server leaves an existing file as it was
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("readings.xlsx"));
    {
        QFile old(file);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old contents");
    }
    f.saveDialog = [&](const QString &) { return file; };
    click(f.ExcelButton);
    EXPECT_EQ(errors.messages().size(), 4);
    QFile kept(file);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("old contents"));

    server->start();
    click(f.RefreshButton);
    testing::waitForLoad(f);
    EXPECT_EQ(errors.messages().size(), 4) << errors.messages().join('\n').toStdString();
    EXPECT_EQ(f.chartTitleText(), QStringLiteral("Секция 2: ОТ-2 - Секция 1: ВТ-1 / координата X"));
    // The choice made while the server was away now takes effect: manual sensor 15 has one reading
    // where sensor 12 had three.
    EXPECT_EQ(f.statusPanelText(1), QStringLiteral("Ручной: 01.04.2021 - 01.04.2021 (1 точек),   "
                                                   "ВЕЛТ: 02.03.2021 - 20.03.2021 (5 точек)"));
    EXPECT_EQ(f.ManualSeries->dataCount(), 1);
    EXPECT_EQ(f.AutoSeries->dataCount(), 5);
}

TEST_F(ReconnectTest, ServerRestartedBetweenTwoReloadsGoesUnnoticed)
{
    Viewer viewer(server->viewerSettings());
    viewer.show();
    TForm1 &f = viewer.form;
    ASSERT_TRUE(errors.messages().isEmpty()) << errors.messages().join('\n').toStdString();

    server->stop();
    server->start();
    // Counted after the restart, so the difference covers the refresh alone: one statement for
    // each of the two series. Reconnecting must not show up in it.
    const long long before = viewer.dm.statementCount();
    click(f.RefreshButton);
    testing::waitForLoad(f);

    EXPECT_TRUE(errors.messages().isEmpty()) << errors.messages().join('\n').toStdString();
    EXPECT_EQ(viewer.dm.statementCount() - before, 2);
    EXPECT_EQ(f.statusPanelText(1), testing::kStandardSummary);
    EXPECT_EQ(f.ManualSeries->dataCount(), 3);
    EXPECT_EQ(f.AutoSeries->dataCount(), 5);
}

TEST_F(ReconnectTest, RefusedLoginNamesNoPassword)
{
    const struct {
        const char *what;
        std::string password;
    } logins[] = {{"wrong password", "Wr0ng-pw-7Yx"}, {"right password, server gone", OwnServer::kViewerPassword}};
    // The row with the right password has to come last, since it stops the server, and a wrong
    // password can only be refused by a server that runs.
    for (const auto &login : logins) {
        if (login.password == OwnServer::kViewerPassword)
            server->stop();
        errors.clear();
        data::ConnectionSettings settings = server->viewerSettings();
        settings.password = login.password;
        Viewer viewer(settings);
        viewer.show();
        ASSERT_EQ(errors.messages().size(), 1) << login.what;
        EXPECT_FALSE(errors.messages().first().isEmpty()) << login.what;
        EXPECT_FALSE(errors.messages().first().contains(QString::fromStdString(login.password)))
            << errors.messages().first().toStdString();
        EXPECT_EQ(viewer.form.ManualSensComboBox->count(), 0) << login.what;
    }
    server->start();
}

} // namespace
} // namespace app

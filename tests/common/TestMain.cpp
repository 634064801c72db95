#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Every test executable gets a QApplication, so widgets and the chart work offscreen.
int main(int argc, char **argv)
{
    // Offscreen, on a screen of 1920 x 1080 (the platform's own default is
    // 800 x 600, smaller than the main window, which would then open smaller
    // than it was laid out).
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    qputenv("QT_QPA_PLATFORM", platform.isEmpty() || platform == "offscreen"
                                   ? QByteArray("offscreen:configfile=" PROJECT_SOURCE_DIR
                                                "/tests/common/screen-1920x1080.json")
                                   : platform);
    // No test reaches a printer queue: the print system's client library is
    // pointed at a server that cannot exist (a socket in an empty folder of
    // this run's own, never made), whatever the machine or the user set up,
    // and the user's default destination is forgotten. A printer without an
    // output file then has no queue to fall back to.
    QTemporaryDir noPrintServer;
    if (!noPrintServer.isValid())
        return 2;
    qputenv("CUPS_SERVER", QFile::encodeName(noPrintServer.filePath(QStringLiteral("cups.sock"))));
    qunsetenv("PRINTER");
    qunsetenv("LPDEST");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

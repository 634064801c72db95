#pragma once

#include <QDate>
#include <QObject>
#include <QString>
#include <atomic>
#include <optional>

class QWidget;
class QEventLoop;

namespace data {
class TDM;
}

namespace app {

class SeriesReload;

// One export of the readings to a workbook, run in a local event loop so
// that the window goes on repainting: it waits for a reload still running
// (the two share the one connection), reads both blocks without blocking,
// then writes the workbook on a worker thread of its own (no database, no
// widget there). A progress dialog with the rows read or written and a cancel
// button appears once the export takes longer than kDialogDelayMs; a cancelled
// or failed export leaves no file and changes no existing one.
class ExportRun : public QObject {
    Q_OBJECT
public:
    struct Request {
        std::optional<int> manualSensor;
        std::optional<int> automaticSensor;
        QDate first, last;
        QString fileName;
    };

    ExportRun(data::TDM &dm, QWidget *window, QObject *parent = nullptr);

    // Runs the export; returns false when it was cancelled, throws the
    // database's or the workbook's error.
    bool run(const Request &request, SeriesReload *reload);
    // Gives the export up as soon as it can be (the window closes, the user cancels).
    void cancel();

    static constexpr int kDialogDelayMs = 500;

private:
    data::TDM &m_dm;
    QWidget *m_window;
    QEventLoop *m_loop = nullptr;
    std::atomic<bool> m_cancelled{false};
};

} // namespace app

#pragma once

#include "SpreadsheetExport.h"

#include <QDate>
#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QEventLoop;
class QProgressDialog;
class QTimer;
class QWidget;

namespace data {
class TDM;
}

namespace app {

class SeriesReload;

// The export of the readings to a workbook, one at a time. An export runs in
// a local event loop so that the window goes on repainting: it waits for a
// reload still running (the two share the one connection), reads both blocks
// without blocking, then writes the workbook on a worker thread of its own
// (no database, no widget there). A progress dialog with the rows read or
// written and a cancel button appears once the export takes longer than
// kDialogDelayMs; a cancelled or failed export leaves no file and changes no
// existing one. The export command is disabled from the moment an export
// starts until it ends, and a reload asked for meanwhile runs when it is over.
class ExportRun : public QObject {
    Q_OBJECT
public:
    struct Request {
        std::optional<int> manualSensor;
        std::optional<int> automaticSensor;
        QDate first, last;
        QString fileName;
    };

    // `command` is the export's command, disabled while an export runs.
    ExportRun(data::TDM &dm, QWidget *window, QAction *command, QObject *parent = nullptr);
    ~ExportRun() override;

    bool isRunning() const { return m_running; }
    // Runs one export to its end; returns false when it was cancelled (or
    // another one still runs), throws the database's or the workbook's error.
    bool run(const Request &request, SeriesReload *reload);
    // Gives the running export up as soon as it can be (the window closes, the user cancels).
    void cancel();
    // A reload asked for while the export runs: reloadDue() follows its end.
    void deferReload() { m_reloadDeferred = true; }

    static constexpr int kDialogDelayMs = 500;

signals:
    // An export ended after a reload had been asked for during it.
    void reloadDue();

private:
    void openDialog();
    void closeDialog();
    // Each step returns false when the export was cancelled during it.
    bool waitForReload(SeriesReload *reload);
    // `rowsRead` counts the rows read by the blocks before, this one's added.
    bool readBlock(const Request &request, bool automatic, long long &rowsRead, std::vector<output::Reading> &out);
    bool writeWorkbook(const Request &request, const std::vector<output::Reading> (&blocks)[2]);
    // Runs the local event loop until `done` holds or the export is cancelled.
    template <class Done> void spinUntil(Done done);

    data::TDM &m_dm;
    QWidget *m_window;
    QPointer<QAction> m_command;
    bool m_running = false;
    bool m_reloadDeferred = false;
    std::atomic<bool> m_cancelled{false};
    std::unique_ptr<QProgressDialog> m_dialog;
    QEventLoop *m_loop = nullptr;
    QTimer *m_showLater = nullptr;
    QTimer *m_tick = nullptr;
};

} // namespace app

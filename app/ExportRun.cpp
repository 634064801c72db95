#include "ExportRun.h"

#include "AsyncQuery.h"
#include "Database.h"
#include "MeasurementQuery.h"
#include "SeriesLoader.h"
#include "SeriesReload.h"
#include "SpreadsheetExport.h"

#include <QEventLoop>
#include <QProgressDialog>
#include <QTimer>
#include <exception>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace app {

ExportRun::ExportRun(data::TDM &dm, QWidget *window, QObject *parent) : QObject(parent), m_dm(dm), m_window(window) {}

void ExportRun::cancel()
{
    m_cancelled = true;
    if (m_loop)
        m_loop->quit();
}

bool ExportRun::run(const Request &request, SeriesReload *reload)
{
    QProgressDialog dialog(QStringLiteral("Экспорт в Excel…"), QStringLiteral("Отмена"), 0, 0, m_window);
    dialog.setWindowTitle(QStringLiteral("Экспорт в Excel"));
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setMinimumDuration(kDialogDelayMs);
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    dialog.hide();
    // The cancel button, and Esc or closing the dialog.
    connect(&dialog, &QProgressDialog::canceled, this, &ExportRun::cancel);
    connect(&dialog, &QDialog::rejected, this, &ExportRun::cancel);
    QTimer showLater;
    showLater.setSingleShot(true);
    connect(&showLater, &QTimer::timeout, &dialog, [&dialog] { dialog.show(); });
    showLater.start(kDialogDelayMs);
    QTimer tick;
    tick.setInterval(100);

    QEventLoop loop;
    m_loop = &loop;
    struct Unset {
        QEventLoop *&loop;
        ~Unset() { loop = nullptr; }
    } unset{m_loop};

    // A reload still running has the connection: the export reads after it.
    if (reload && reload->isRunning()) {
        dialog.setLabelText(QStringLiteral("Ожидание загрузки графика…"));
        const auto waiting = connect(reload, &SeriesReload::ended, &loop, &QEventLoop::quit);
        if (reload->isRunning() && !m_cancelled)
            loop.exec();
        disconnect(waiting);
    }
    if (m_cancelled)
        return false;

    // Both blocks are read into compact arrays first; the workbook is then
    // written row by row and replaces the file only when complete. A block
    // refuses the first reading past the sheet's limit, so no more is read.
    std::vector<output::Reading> blocks[2];
    long long readBefore = 0;
    for (int part = 0; part < 2; ++part) {
        const bool automatic = part == 1;
        const std::optional<int> sensor = automatic ? request.automaticSensor : request.manualSensor;
        if (!sensor)
            continue;
        output::SheetBlock block(automatic);
        data::AsyncQuery query(m_dm);
        data::setMeasurementStatement(query.query(), *sensor, automatic, request.first, request.last);
        auto fields = std::make_shared<data::MeasurementFields>();
        data::ReadingRow row;
        QString error;
        bool done = false;
        query.start([&](const data::Query &q) { *fields = data::measurementFields(q, QStringLiteral("x")); },
                    [&](const data::Query &q) {
                        data::readRow(q, *fields, row);
                        if (row.dateValid && data::isReading(row.x) && data::isReading(row.y))
                            block.add({row.dateTime, row.x, row.y});
                    },
                    [&](const QString &e) {
                        error = e;
                        done = true;
                        loop.quit();
                    });
        const auto reading = connect(&tick, &QTimer::timeout, &dialog, [&] {
            dialog.setLabelText(QStringLiteral("Прочитано показаний: %1")
                                    .arg(chart::groupedCount(readBefore + query.rowsRead())));
        });
        tick.start();
        if (!done && !m_cancelled)
            loop.exec();
        tick.stop();
        disconnect(reading);
        if (m_cancelled)
            return false; // the query gives its rows up as it goes
        if (!error.isEmpty())
            throw std::runtime_error(error.toStdString());
        readBefore += query.rowsRead();
        blocks[part] = std::move(block.readings());
    }

    // The workbook is written on a thread of its own; the window repaints
    // and the dialog counts the rows meanwhile.
    std::atomic<std::size_t> written{0}, total{0};
    std::exception_ptr failure;
    std::atomic<bool> finished{false};
    const auto writing = connect(&tick, &QTimer::timeout, &dialog, [&] {
        const std::size_t all = total;
        if (all == 0)
            return;
        dialog.setMaximum(static_cast<int>(all));
        dialog.setValue(static_cast<int>(written.load()));
        dialog.setLabelText(QStringLiteral("Записано строк: %1 из %2")
                                .arg(chart::groupedCount(static_cast<long long>(written.load())),
                                     chart::groupedCount(static_cast<long long>(all))));
    });
    tick.start();
    std::thread writer([&] {
        try {
            output::writeReadingsWorkbook(request.fileName, blocks[0], blocks[1],
                                          [&](std::size_t rows, std::size_t of) {
                                              written = rows;
                                              total = of;
                                              return !m_cancelled.load();
                                          });
        } catch (...) {
            failure = std::current_exception();
        }
        finished = true;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    while (!finished)
        loop.exec();
    writer.join();
    tick.stop();
    disconnect(writing);
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const output::ExportCancelled &) {
            return false;
        }
    }
    return true;
}

} // namespace app

#include "ExportRun.h"

#include "Database.h"
#include "MeasurementQuery.h"
#include "SeriesLoader.h"
#include "SeriesReload.h"

#include <QAction>
#include <QEventLoop>
#include <QProgressDialog>
#include <QTimer>
#include <exception>
#include <stdexcept>
#include <thread>

namespace app {

ExportRun::ExportRun(data::TDM &dm, QWidget *window, QAction *command, QObject *parent)
    : QObject(parent), m_dm(dm), m_window(window), m_command(command)
{
    m_showLater = new QTimer(this);
    m_showLater->setSingleShot(true);
    m_tick = new QTimer(this);
    m_tick->setInterval(100);
}

ExportRun::~ExportRun() = default;

void ExportRun::cancel()
{
    m_cancelled = true;
    if (m_loop)
        m_loop->quit();
}

template <class Done> void ExportRun::spinUntil(Done done)
{
    while (!done() && !m_cancelled)
        m_loop->exec();
}

void ExportRun::openDialog()
{
    m_dialog = std::make_unique<QProgressDialog>(QStringLiteral("Экспорт в Excel…"), QStringLiteral("Отмена"), 0, 0,
                                                 m_window);
    m_dialog->setWindowTitle(QStringLiteral("Экспорт в Excel"));
    m_dialog->setWindowModality(Qt::WindowModal);
    m_dialog->setMinimumDuration(kDialogDelayMs);
    m_dialog->setAutoClose(false);
    m_dialog->setAutoReset(false);
    m_dialog->hide();
    // The cancel button, and Esc or closing the dialog.
    connect(m_dialog.get(), &QProgressDialog::canceled, this, &ExportRun::cancel);
    connect(m_dialog.get(), &QDialog::rejected, this, &ExportRun::cancel);
    QProgressDialog *dialog = m_dialog.get();
    connect(m_showLater, &QTimer::timeout, dialog, [dialog] { dialog->show(); });
    m_showLater->start(kDialogDelayMs);
}

void ExportRun::closeDialog()
{
    m_showLater->stop();
    m_tick->stop();
    m_dialog.reset();
}

bool ExportRun::run(const Request &request, SeriesReload *reload)
{
    if (m_running)
        return false; // one export at a time
    m_running = true;
    m_cancelled = false;
    if (m_command)
        m_command->setEnabled(false);
    QEventLoop loop;
    m_loop = &loop;
    openDialog();
    // Whatever way the export ends, the command and the reloads asked for meanwhile come back.
    struct Over {
        ExportRun *run;
        ~Over()
        {
            run->closeDialog();
            run->m_loop = nullptr;
            run->m_running = false;
            if (run->m_command)
                run->m_command->setEnabled(true);
            if (run->m_reloadDeferred) {
                run->m_reloadDeferred = false;
                QTimer::singleShot(0, run, [r = run] { emit r->reloadDue(); });
            }
        }
    } over{this};

    if (!waitForReload(reload))
        return false;
    // Both blocks are read into compact arrays first; the workbook is then
    // written row by row and replaces the file only when complete.
    std::vector<output::Reading> blocks[2];
    long long rowsRead = 0;
    if (request.manualSensor && !readBlock(request, false, rowsRead, blocks[0]))
        return false;
    if (request.automaticSensor && !readBlock(request, true, rowsRead, blocks[1]))
        return false;
    return writeWorkbook(request, blocks);
}

bool ExportRun::waitForReload(SeriesReload *reload)
{
    // A reload still running has the connection: the export reads after it.
    if (!reload || !reload->isRunning())
        return !m_cancelled;
    m_dialog->setLabelText(QStringLiteral("Ожидание загрузки графика…"));
    const auto waiting = connect(reload, &SeriesReload::ended, m_loop, &QEventLoop::quit);
    spinUntil([reload] { return !reload->isRunning(); });
    disconnect(waiting);
    return !m_cancelled;
}

bool ExportRun::readBlock(const Request &request, bool automatic, long long &rowsRead,
                          std::vector<output::Reading> &out)
{
    // A block refuses the first reading past the sheet's limit, so no more is read.
    output::SheetBlock block(automatic);
    data::MeasurementReader reader(m_dm);
    QString error;
    bool done = false;
    reader.start(
        automatic ? *request.automaticSensor : *request.manualSensor, automatic, request.first, request.last,
        QStringLiteral("x"),
        [&](const data::ReadingRow &row) {
            if (row.dateValid && data::isReading(row.x) && data::isReading(row.y))
                block.add({row.dateTime, row.x, row.y});
        },
        [&](const QString &e) {
            error = e;
            done = true;
            m_loop->quit();
        });
    const auto reading = connect(m_tick, &QTimer::timeout, m_dialog.get(), [&] {
        m_dialog->setLabelText(
            QStringLiteral("Прочитано показаний: %1").arg(model::groupedCount(rowsRead + reader.rowsRead())));
    });
    m_tick->start();
    spinUntil([&] { return done; });
    m_tick->stop();
    disconnect(reading);
    rowsRead += reader.rowsRead();
    if (m_cancelled)
        return false; // the query gives its rows up as it goes
    if (!error.isEmpty())
        throw std::runtime_error(error.toStdString());
    out = std::move(block.readings());
    return true;
}

bool ExportRun::writeWorkbook(const Request &request, const std::vector<output::Reading> (&blocks)[2])
{
    // The workbook is written on a thread of its own; the window repaints
    // and the dialog counts the rows meanwhile.
    std::atomic<std::size_t> written{0}, total{0};
    std::exception_ptr failure;
    std::atomic<bool> finished{false};
    const auto writing = connect(m_tick, &QTimer::timeout, m_dialog.get(), [&] {
        const std::size_t all = total;
        if (all == 0)
            return;
        m_dialog->setMaximum(static_cast<int>(all));
        m_dialog->setValue(static_cast<int>(written.load()));
        m_dialog->setLabelText(QStringLiteral("Записано строк: %1 из %2")
                                   .arg(model::groupedCount(static_cast<long long>(written.load())),
                                        model::groupedCount(static_cast<long long>(all))));
    });
    m_tick->start();
    QEventLoop *loop = m_loop;
    std::thread writer([&] {
        try {
            output::writeReadingsWorkbook(request.fileName, blocks[0], blocks[1], [&](std::size_t rows, std::size_t of) {
                written = rows;
                total = of;
                return !m_cancelled.load();
            });
        } catch (...) {
            failure = std::current_exception();
        }
        finished = true;
        QMetaObject::invokeMethod(loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // The writer sees the cancel through its progress callback; the loop waits for it either way.
    while (!finished)
        loop->exec();
    writer.join();
    m_tick->stop();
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

// Timed harness of the viewer on a large data set: how close loading and
// exporting come to what the client library alone needs, how fast the chart
// redraws, and what memory the window keeps. Prints one table of medians.
//
// Its options: see kUsage below (plumbline-bench --help).

#include "AnalysisBench.h"
#include "HealthBench.h"
#include "BenchMeasure.h"
#include "OverviewBench.h"
#include "ChartTools.h"
#include "Comparison.h"
#include "ConnectionSettings.h"
#include "Database.h"
#include "AnalysisModel.h"
#include "DifferencePanel.h"
#include "ErrorDisplay.h"
#include "Formats.h"
#include "MeasurementQuery.h"
#include "ReadoutOverlay.h"
#include "SettingsBench.h"
#include "SpreadsheetExport.h"
#include "Unit1.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QTemporaryDir>
#include <QTimer>
#include <qcustomplot.h>

#include <mysql.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <iostream>
#include <malloc.h>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using bench::resetPeak;
using bench::statusMb;

// ------------------------------------------------------------------ options

struct Options {
    // Empty means no --env was given; parseOptions accepts that only when offline() holds, so the
    // code in main that needs the database can rely on a path being there.
    std::string envFile;
    // parseOptions raises this to at least 1, because the report takes medians, and in places a
    // maximum, over one sample per run.
    int runs = 5;
    int replots = 20;
    // Zero is allowed and skips the reloads phase altogether, since an average over no reloads has
    // no meaning.
    int reloads = 200;
    int idleSeconds = 10;
    // The phases run when --phases is not given. The names health and overview are accepted too,
    // but stay out of this set so that they run only when asked for.
    std::set<std::string> phases{"floor",   "load",    "replot", "export",   "memory",
                                 "reloads", "compare", "async",  "analysis", "settings"};
    // Only phases that need no database.
    bool offline() const
    {
        // An empty set also counts as offline, because all_of is true of nothing. A name outside
        // these three, even one that is no phase at all, makes the run need a database and thus
        // --env.
        return std::all_of(phases.begin(), phases.end(),
                           [](const std::string &p) { return p == "analysis" || p == "settings" || p == "health"; });
    }
    // Both days feed the floor statements and the window's date edits, so the two sides of the
    // load comparison read the same range.
    QDate first{1980, 1, 1};
    QDate last{2030, 12, 31};
    bool has(const char *phase) const { return phases.count(phase) != 0; }
};

// The defaults quoted in this text are written by hand and repeat the initialisers in Options; a
// change to one needs the same change in the other.
const char *const kUsage =
    "Usage: plumbline-bench --env DIR/env [--runs N] [--replots N] [--reloads N]\n"
    "                       [--idle SECONDS] [--phases PHASE,...]\n"
    "                       [--first YYYY-MM-DD] [--last YYYY-MM-DD]\n"
    "Times the viewer on the data set of scripts/gen-bench-data (scripts/bench\n"
    "starts the server, fills it and runs this) and prints one table of medians.\n"
    "\n"
    "  --env DIR/env     the file scripts/db-start writes; the viewer account is used\n"
    "  --runs N          runs of each phase (5)\n"
    "  --replots N       redraws timed per run (20)\n"
    "  --reloads N       consecutive reloads of the reloads phase (200)\n"
    "  --idle SECONDS    how long the memory phase leaves the window idle (10)\n"
    "  --phases LIST     floor,load,replot,export,memory,reloads,compare,async,\n"
    "                    analysis,settings (all of these), health, overview (only\n"
    "                    when named)\n"
    "  --first DAY       the first day read (1980-01-01)\n"
    "  --last DAY        the last day read (2030-12-31)\n"
    "  --help            this text\n"
    "\n"
    "The phases analysis, settings and health need no database: alone, they need\n"
    "no --env.\n"
    "The overview phase wants the data set of scripts/gen-overview-data.\n";

// Ends the process with code 2. Being noreturn, it can stand on the failing branch of functions
// that return a value. std::exit runs no destructors of local objects, so the window and
// connections in main are not torn down on this path.
[[noreturn]] void die(const std::string &message)
{
    std::cerr << "plumbline-bench: " << message << "\n(plumbline-bench --help gives the options)" << std::endl;
    std::exit(2);
}

// Walks the arguments once from left to right. A repeated option overrides its earlier value, and
// the check for --env waits until the loop is over, so the order of --env and --phases does not
// matter.
Options parseOptions(int argc, char **argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument and moves the shared index i onto it, so that the loop's own ++i
        // lands on the following option. For "--runs 3" with i at 1 it returns argv[2] and leaves
        // i at 2; the loop continues at 3.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                die("missing value after " + a);
            return argv[++i];
        };
        auto day = [&](const std::string &text) {
            const QDate d = QDate::fromString(QString::fromStdString(text), Qt::ISODate);
            if (!d.isValid())
                die("not a date: " + text);
            return d;
        };
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            std::exit(0);
        }
        if (a == "--env")
            o.envFile = value();
        else if (a == "--runs")
            o.runs = std::max(1, std::stoi(value()));
        else if (a == "--replots")
            o.replots = std::max(1, std::stoi(value()));
        else if (a == "--reloads")
            o.reloads = std::max(0, std::stoi(value()));
        else if (a == "--idle")
            o.idleSeconds = std::max(0, std::stoi(value()));
        else if (a == "--first")
            o.first = day(value());
        else if (a == "--last")
            o.last = day(value());
        else if (a == "--phases") {
            // Naming phases replaces the default set instead of adding to it: "--phases load" runs
            // the load phase and none of the other defaults. The text is then split at commas.
            o.phases.clear();
            std::stringstream list(value());
            for (std::string p; std::getline(list, p, ',');)
                o.phases.insert(p);
        } else
            die("unknown option " + a);
    }
    // Tested after the loop because offline() depends on the final set of phases.
    if (o.envFile.empty() && !o.offline())
        die("--env DIR/env is required (written by scripts/db-start)");
    return o;
}

// Reads KEY=VALUE lines into a map. Values are kept exactly as written, with no trimming and no
// removal of quotes; a key that appears twice keeps its last value.
std::map<std::string, std::string> readEnvFile(const std::string &path)
{
    std::ifstream in(path);
    if (!in)
        die("cannot read " + path);
    std::map<std::string, std::string> env;
    for (std::string line; std::getline(in, line);) {
        // The split is at the first equals sign, so a value may itself contain more of them:
        // "A=b=c" gives the key A and the value "b=c". A line without one is skipped.
        const auto eq = line.find('=');
        if (eq != std::string::npos)
            env[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return env;
}

// ------------------------------------------------------------------ measuring

double msSince(const QElapsedTimer &t)
{
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

using bench::median;
using bench::resetPeak;
using bench::statusMb;

// Bytes the allocator has handed out and not got back: grows with a leak even
// when the resident size hides it in freed pages.
double heapMb()
{
    // uordblks counts the bytes in use inside the allocator's arenas, hblkhd those in blocks
    // mapped directly from the system. Large buffers usually land in the second, so the sum is
    // needed to see them.
    const struct mallinfo2 mi = mallinfo2();
    return static_cast<double>(mi.uordblks + mi.hblkhd) / (1024.0 * 1024.0);
}

std::string fmt(double value, int decimals)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return buf;
}

// Joins the values with single spaces for the details section: 1.5 and 2 with one decimal give
// "1.5 2.0", and an empty vector gives an empty string.
std::string samples(const std::vector<double> &v, int decimals)
{
    std::string out;
    for (double x : v)
        out += (out.empty() ? "" : " ") + fmt(x, decimals);
    return out;
}

// ------------------------------------------------------------------ floor

// The least any client on the same connector does for the row statements:
// prepare, bind the sensor id, execute, fetch every row into bound buffers
// over the binary protocol without storing the result, and drop the values.
class FloorClient {
public:
    // Opens a connection of its own, apart from the one the window uses. The options call has to
    // sit between mysql_init and mysql_real_connect, because the character set is applied when
    // connecting.
    FloorClient(const data::ConnectionSettings &s)
    {
        m_ = mysql_init(nullptr);
        mysql_options(m_, MYSQL_SET_CHARSET_NAME, "utf8mb4");
        if (!mysql_real_connect(m_, s.server.c_str(), s.user.c_str(), s.password.c_str(), s.database.c_str(),
                                static_cast<unsigned>(s.port), nullptr, 0))
            die(std::string("floor client cannot connect: ") + mysql_error(m_));
    }
    ~FloorClient() { mysql_close(m_); }

    // Runs one statement to its end and returns the number of rows. The SQL must contain exactly
    // one "?" placeholder, since a single parameter is bound. A failing prepare, bind, execute or
    // fetch ends the program through die.
    long long readAll(const std::string &sql, int sensorId)
    {
        MYSQL_STMT *st = mysql_stmt_init(m_);
        if (mysql_stmt_prepare(st, sql.c_str(), sql.size()))
            die(std::string("floor prepare: ") + mysql_stmt_error(st));
        // MYSQL_TYPE_LONG means a 32-bit integer, hence an int variable. The library reads it
        // through the pointer when the statement executes, so it has to stay alive until then.
        int id = sensorId;
        MYSQL_BIND param{};
        param.buffer_type = MYSQL_TYPE_LONG;
        param.buffer = &id;
        if (mysql_stmt_bind_param(st, &param) || mysql_stmt_execute(st))
            die(std::string("floor execute: ") + mysql_stmt_error(st));
        // The column types of SELECT * are not known here beforehand; the metadata supplies them
        // so that a fitting buffer can be chosen for each column.
        MYSQL_RES *meta = mysql_stmt_result_metadata(st);
        const unsigned n = mysql_num_fields(meta);
        MYSQL_FIELD *fields = mysql_fetch_fields(meta);
        // Landing place for one column. The same cells serve all rows, each fetch overwriting the
        // last, which keeps the floor's memory constant however many rows come. Only one of d, i,
        // t and s is used, according to the column type.
        struct Cell {
            double d;
            long long i;
            MYSQL_TIME t;
            char s[256];
            unsigned long length;
            my_bool null, error;
        };
        // Sized once and not resized afterwards: the binds keep raw pointers into these cells, and
        // a reallocation would leave the library writing into freed memory.
        std::vector<Cell> cells(n);
        std::vector<MYSQL_BIND> binds(n);
        for (unsigned c = 0; c < n; ++c) {
            MYSQL_BIND &b = binds[c];
            b = MYSQL_BIND{};
            b.is_null = &cells[c].null;
            b.error = &cells[c].error;
            b.length = &cells[c].length;
            // Related column types share one wide buffer type and the client library converts on
            // fetch, so a FLOAT or DECIMAL arrives as a double and a TINYINT as a 64-bit integer.
            // The fixed-size types need no buffer_length; the string case does.
            switch (fields[c].type) {
            case MYSQL_TYPE_DOUBLE:
            case MYSQL_TYPE_FLOAT:
            case MYSQL_TYPE_NEWDECIMAL:
                b.buffer_type = MYSQL_TYPE_DOUBLE;
                b.buffer = &cells[c].d;
                break;
            case MYSQL_TYPE_TINY:
            case MYSQL_TYPE_SHORT:
            case MYSQL_TYPE_LONG:
            case MYSQL_TYPE_INT24:
            case MYSQL_TYPE_LONGLONG:
                b.buffer_type = MYSQL_TYPE_LONGLONG;
                b.buffer = &cells[c].i;
                break;
            case MYSQL_TYPE_DATE:
            case MYSQL_TYPE_DATETIME:
            case MYSQL_TYPE_TIMESTAMP:
                b.buffer_type = MYSQL_TYPE_DATETIME;
                b.buffer = &cells[c].t;
                break;
            default:
                b.buffer_type = MYSQL_TYPE_STRING;
                b.buffer = cells[c].s;
                b.buffer_length = sizeof cells[c].s;
                break;
            }
        }
        if (mysql_stmt_bind_result(st, binds.data()))
            die(std::string("floor bind: ") + mysql_stmt_error(st));
        long long rows = 0;
        int rc;
        // A return of 0 is a complete row. MYSQL_DATA_TRUNCATED is also a row, only with a value
        // that did not fit its buffer, such as text over 256 bytes, so it counts as well. The loop
        // ends on the end of data or on 1, an error.
        while ((rc = mysql_stmt_fetch(st)) == 0 || rc == MYSQL_DATA_TRUNCATED)
            ++rows;
        if (rc == 1)
            die(std::string("floor fetch: ") + mysql_stmt_error(st));
        mysql_free_result(meta);
        mysql_stmt_close(st);
        return rows;
    }

private:
    MYSQL *m_ = nullptr;
};

// The filter text must supply everything after the select list. It carries the named placeholder
// :sens_id, while the C client library accepts positional ones only, so the name becomes the "?"
// that FloorClient::readAll binds.
std::string rowStatement(bool automatic, QDate first, QDate last)
{
    QString sql = QStringLiteral("SELECT * ") + data::BuildMeasurementFilter(automatic, first, last);
    sql.replace(QStringLiteral(":sens_id"), QStringLiteral("?"));
    return sql.toStdString();
}

// ------------------------------------------------------------------ window helpers

// Lets the event loop run until the window's reload has ended.
void finishLoad(TForm1 &form)
{
    // Returns at once if no load is under way, so call it after the load has been started. It has
    // to keep turning the loop on this thread, because the window's events are handled here.
    while (form.isLoading())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

// Nanoseconds this thread has waited for a processor (/proc/thread-self/schedstat).
long long runQueueNs()
{
    // The first two fields are the time on a processor and the time spent runnable but waiting,
    // both in nanoseconds. If the file cannot be read the result stays 0, and LoopWatch then
    // subtracts nothing.
    std::ifstream f("/proc/thread-self/schedstat");
    long long onCpu = 0, waited = 0;
    f >> onCpu >> waited;
    return waited;
}

// The longest pause of the event loop between two turns of a 2 ms timer: as
// the wall clock saw it, and less the time the thread waited for a processor
// (taken by other processes on a shared machine).
class LoopWatch {
public:
    // Starts measuring on construction; it needs a turning event loop on the same thread. A pause
    // is recorded by the timer turn that follows it, so one still going on when the object is read
    // is not included.
    LoopWatch()
    {
        // An undisturbed turn already measures about 2 ms, so the reported stall includes this
        // interval. The precise timer type keeps Qt from stretching it.
        m_timer.setInterval(2);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            // The elapsed time is taken before schedstat is read and the clock restarted
            // afterwards, which keeps the cost of reading the file out of both intervals. A turn
            // after 12 ms of which the thread waited 4 ms counts as 12 on the wall and 8 in
            // m_longest.
            const double wall = m_clock.nsecsElapsed() / 1e6;
            const long long waited = runQueueNs();
            m_clock.restart();
            m_longestWall = std::max(m_longestWall, wall);
            m_longest = std::max(m_longest, wall - (waited - m_waited) / 1e6);
            m_waited = waited;
        });
        m_clock.start();
        // The baseline is needed before the first turn: without it, that turn would subtract all
        // the waiting since the thread started.
        m_waited = runQueueNs();
        m_timer.start();
    }
    double longestMs() const { return m_longest; }
    double longestWallMs() const { return m_longestWall; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    long long m_waited = 0;
    double m_longest = 0;
    double m_longestWall = 0;
};

// Lets the event loop run until the chart has redrawn at least once since
// `before`, then draws it if no redraw came, and lets the paint through.
void settle(QCustomPlot *chart, const int &replots, int before)
{
    // `replots` is a reference to the counter that the afterReplot handler in main raises, so it
    // changes while events are processed. `before` must be read before the action that causes the
    // redraw, or a redraw that came early would be missed. Twenty turns bound the wait.
    for (int i = 0; i < 20 && replots == before; ++i)
        QCoreApplication::processEvents();
    if (replots == before)
        chart->replot();
    // A default replot may only schedule the widget's paint; this turn of the loop carries it out.
    QCoreApplication::processEvents();
}

// `button` is the one whose state changes and `held` the ones down after the event. That is why a
// move passes NoButton for the first, and a release passes NoButton for the second. sendEvent
// delivers before it returns, so an event on the stack is enough.
void mouse(QCustomPlot *chart, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent e(type, QPointF(pos), chart->mapToGlobal(QPointF(pos)), button, held, Qt::NoModifier);
    QApplication::sendEvent(chart, &e);
}

// A left drag over the whole plot height from date d0 to date d1: the user's
// rectangle zoom on the dates, keeping the value range.
void dragZoom(QCustomPlot *chart, double d0, double d1)
{
    // Expects d0 before d1, both within the visible range, since the dates are turned into pixels
    // with the current axis. Adding 0.5 rounds to the nearest pixel, and the one-pixel inset keeps
    // both ends inside the axis rectangle.
    const QRect r = chart->axisRect()->rect();
    const QPoint press(static_cast<int>(chart->xAxis->coordToPixel(d0) + 0.5), r.top() + 1);
    const QPoint release(static_cast<int>(chart->xAxis->coordToPixel(d1) + 0.5), r.bottom() - 1);
    mouse(chart, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
    mouse(chart, QEvent::MouseMove, (press + release) / 2, Qt::NoButton, Qt::LeftButton);
    mouse(chart, QEvent::MouseMove, release, Qt::NoButton, Qt::LeftButton);
    mouse(chart, QEvent::MouseButtonRelease, release, Qt::LeftButton, Qt::NoButton);
}

void idle(int seconds)
{
    // A nested event loop instead of a sleep: the window's timers and queued work go on as they
    // would with nobody at the keyboard, so growth they cause is seen.
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
}

// ------------------------------------------------------------------ report

struct Row {
    // One line of the printed table, all of it finished text. `target` is only shown, while
    // `verdict` is computed separately from its own numbers, so a changed limit has to be changed
    // in both.
    std::string what;
    std::string value;
    std::string cpu; // CPU time of this process (the client), when it means something
    std::string target;
    std::string verdict;
};

// The text is the only effect: a missed target does not alter the exit code, which main leaves at
// 0.
std::string verdict(bool ok)
{
    return ok ? "met" : "MISSED";
}

// Wall and client CPU time of one step, in milliseconds.
struct Sample {
    double ms = 0;
    double cpuMs = 0;
};

double cpuNowMs()
{
    // This clock adds up the CPU time of all threads of the process, so with work running in
    // parallel the CPU figure of a step can exceed its wall time.
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Runs the step once on the calling thread. The wall clock starts last and is read first, as
// braces evaluate from left to right, so reading the CPU clock does not count as wall time.
template <class F> Sample timed(F &&step)
{
    const double cpu0 = cpuNowMs();
    QElapsedTimer clock;
    clock.start();
    step();
    return {msSince(clock), cpuNowMs() - cpu0};
}

// The two vectors grow together, one entry per run. Their medians are taken separately, so the
// wall and CPU figures of one table line may come from different runs.
struct Series {
    std::vector<double> ms, cpuMs;
    void add(const Sample &s)
    {
        ms.push_back(s.ms);
        cpuMs.push_back(s.cpuMs);
    }
    double medianMs() const { return median(ms); }
    double medianCpu() const { return median(cpuMs); }
    std::string text(const char *name) const
    {
        return std::string(name) + " ms: " + samples(ms, 1) + " (client CPU ms: " + samples(cpuMs, 1) + ")";
    }
};

} // namespace

// The phases that need no database run first and may end the program. Otherwise the floor client
// connects, the window is built and its first load is measured whichever phases were chosen; the
// remaining phases then share that window, each putting zoom and shift back for the next.
int main(int argc, char **argv)
{
    // Must come before QApplication, which picks its platform plugin on construction. A value
    // already in the environment wins, so the window can still be shown on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // Parsed after QApplication has been built, since that removes the arguments Qt handles
    // itself, such as -platform; parseOptions would reject them as unknown.
    const Options opt = parseOptions(argc, argv);
    if (opt.has("analysis"))
        bench::runAnalysisBench(opt.runs, std::cout);
    if (opt.has("settings"))
        bench::runSettingsBench(opt.runs, std::cout);
    if (opt.has("health"))
        bench::runHealthBench(std::cout);
    // Leaves before the env file is read, because in an offline run its path may be empty.
    if (opt.offline())
        return 0;
    const auto env = readEnvFile(opt.envFile);
    auto envValue = [&](const char *key) {
        const auto it = env.find(key);
        if (it == env.end())
            die(std::string(key) + " missing in " + opt.envFile);
        return it->second;
    };
    data::ConnectionSettings settings;
    settings.database = envValue("TALMIRA_DB_NAME");
    settings.server = envValue("TALMIRA_DB_HOST");
    settings.port = std::stoi(envValue("TALMIRA_DB_PORT"));
    settings.user = envValue("TALMIRA_DB_VIEWER_USER");
    settings.password = envValue("TALMIRA_DB_VIEWER_PASSWORD");

    if (opt.has("overview")) {
        bench::runOverviewBench(settings, opt.runs, std::cout);
        // Ends here only if overview is the sole phase named. Together with any other, even an
        // offline one, the window is still built and loaded below.
        if (opt.phases == std::set<std::string>{"overview"})
            return 0;
    }

    // An error of the window would open a modal box nobody closes.
    app::ErrorDisplay::setSink([](const QString &message) { die("window error: " + message.toStdString()); });

    // Table lines and details are collected and printed at the very end, so a run that stops
    // through die shows none of them.
    std::vector<Row> table;
    std::vector<std::string> details;
    const int runs = opt.runs;

    // The floor client; its first run warms the server's buffer pool.
    FloorClient client(settings);
    // The floor reads sensor 1 with the manual statement and sensor 2 with the automatic one. The
    // ratio to LoadSeries is meaningful only while the window has those same two sensors selected.
    const std::string manualSql = rowStatement(false, opt.first, opt.last);
    const std::string autoSql = rowStatement(true, opt.first, opt.last);
    long long floorManual = 0, floorAuto = 0;
    auto floorRun = [&] {
        return timed([&] {
            floorManual = client.readAll(manualSql, 1);
            floorAuto = client.readAll(autoSql, 2);
        });
    };
    // Not timed, but needed even without the floor phase: it also sets floorManual and floorAuto,
    // from which the export phase sizes its synthetic readings.
    floorRun();

    // Declared before the form, so it is destroyed after it and outlives the window built on it.
    data::TDM dm(settings);
    TForm1 form(dm);
    QCustomPlot *chart = form.Chart1;
    int replots = 0;
    QObject::connect(chart, &QCustomPlot::afterReplot, [&replots] { ++replots; });
    {
        // First show with an empty date range: lists filled, nothing loaded yet.
        const QSignalBlocker b1(form.DateEditFrom), b2(form.DateEditTo);
        form.DateEditFrom->setDate(opt.first);
        // With the default first day the range runs from 1980-01-01 to 1979-12-31 and contains no
        // date. The blockers end with this block, so the later setDate on DateEditTo does reach
        // its handler and starts the first load.
        form.DateEditTo->setDate(opt.first.addDays(-1));
    }
    form.show();
    // Passing the counter as its own `before` means that redraws up to now do not count; one more
    // is waited for, or made.
    settle(chart, replots, replots);
    if (form.ManualSensComboBox->count() < 1 || form.AutoSensComboBox->count() < 1)
        die("the sensor lists are empty: load the bench data first");

    // Memory of the first load, through the date edit's own handler.
    const bool peakReset = resetPeak();
    // Baselines are taken after the peak has been reset and before the date changes, so that VmHWM
    // minus this value is the growth of the load and not of the program's start-up.
    const double rssBeforeLoad = statusMb("VmRSS");
    const double heapBeforeLoad = heapMb();
    {
        const int before = replots;
        form.DateEditTo->setDate(opt.last);
        finishLoad(form);
        settle(chart, replots, before);
    }
    // Kept now because VmHWM does not fall by itself and the export phase resets it; the memory
    // phase further down reports these stored values.
    const double hwmAfterLoad = statusMb("VmHWM");
    const double rssAfterLoad = statusMb("VmRSS");
    const double heapAfterLoad = heapMb();
    const int manualPoints = form.ManualSeries->dataCount();
    const int autoPoints = form.AutoSeries->dataCount();
    details.push_back("series after load: manual " + std::to_string(manualPoints) + " points, automatic " +
                      std::to_string(autoPoints) + " points; status: " +
                      form.statusPanelText(1).toStdString());
    details.push_back("first load: VmRSS " + fmt(rssBeforeLoad, 1) + " -> " + fmt(rssAfterLoad, 1) +
                      " MB, VmHWM " + fmt(hwmAfterLoad, 1) + " MB (peak " +
                      (peakReset ? "reset before the load" : "NOT reset: clear_refs unavailable") + "), heap " +
                      fmt(heapBeforeLoad, 1) + " -> " + fmt(heapAfterLoad, 1) + " MB");

    // One complete reload, from the call to the redraw it leads to. The redraw counter is read
    // first, so a redraw during LoadSeries itself is recognised.
    auto loadOnce = [&] {
        return timed([&] {
            const int before = replots;
            form.LoadSeries();
            finishLoad(form);
            settle(chart, replots, before);
        });
    };

    // 1 and 2. The floor and LoadSeries, in alternation so that a slow spell
    // of the machine hits both; the ratio is the median of the pairs.
    if (opt.has("load") || opt.has("floor")) {
        // Asking for load alone still times the floor, as the ratio needs it. Take floors of 100,
        // 100, 200 ms and loads of 110, 220, 220 ms, with a slow spell starting inside the second
        // pair: the pair ratios 1.1, 2.2, 1.1 have the median 1.1, whereas dividing the medians
        // would give 2.2.
        Series f, l;
        std::vector<double> ratios;
        for (int r = 0; r < runs; ++r) {
            f.add(floorRun());
            if (opt.has("load")) {
                l.add(loadOnce());
                ratios.push_back(l.ms.back() / f.ms.back());
            }
        }
        table.push_back({"1. floor: libmariadb prepared SELECT *, both sensors (" + std::to_string(floorManual) +
                             " + " + std::to_string(floorAuto) + " rows), ms",
                         fmt(f.medianMs(), 1), fmt(f.medianCpu(), 1), "-", "-"});
        details.push_back(f.text("floor"));
        if (opt.has("load")) {
            table.push_back({"2. LoadSeries end to end (statements, points, title, panels, one replot), ms",
                             fmt(l.medianMs(), 1), fmt(l.medianCpu(), 1), "-", "-"});
            const double ratio = median(ratios);
            table.push_back(
                {"   LoadSeries / floor (median of pairs)", fmt(ratio, 2) + " x", "", "<= 1.15 x", verdict(ratio <= 1.15)});
            details.push_back(l.text("LoadSeries"));
            details.push_back("LoadSeries / floor per pair: " + samples(ratios, 3));
        }
    }

    // 2a. The window during a reload: the longest stall of the event loop,
    // and 30 changes of the shift 100 ms apart, which end in one reload of
    // the last value instead of thirty one after the other.
    if (opt.has("async")) {
        Series loads;
        std::vector<double> stalls, wallStalls;
        for (int r = 0; r < runs; ++r) {
            // A fresh watch per run, so each figure is the longest stall of that one reload;
            // leaving the loop body stops its timer.
            LoopWatch watch;
            loads.add(loadOnce());
            stalls.push_back(watch.longestMs());
            wallStalls.push_back(watch.longestWallMs());
        }
        const double worst = *std::max_element(stalls.begin(), stalls.end());
        table.push_back({"2a. longest event-loop stall during a reload (2 ms timer, worst of runs), ms", fmt(worst, 1),
                         "", "< 50 ms", verdict(worst < 50)});
        details.push_back("stalls per reload, less the waits for a processor: " + samples(stalls, 1) +
                          "; on the wall clock: " + samples(wallStalls, 1) + "; " + loads.text("reloads watched"));

        // The first change is made at once and the timer makes the other 29, so the last falls at
        // 29 * 100 = 2900 ms. With a reload of 400 ms the expected total is 3300 ms and the limit
        // 3795 ms; thirty reloads in a row would take about 12000 ms.
        const int changes = 30, spacingMs = 100;
        const int start = form.AutoShiftSpinEdit->value();
        const int before = replots;
        QElapsedTimer clock;
        clock.start();
        int made = 0;
        QTimer keys;
        keys.setInterval(spacingMs);
        keys.setTimerType(Qt::PreciseTimer);
        QObject::connect(&keys, &QTimer::timeout, [&] {
            form.AutoShiftSpinEdit->setValue(start + ++made);
            if (made == changes)
                keys.stop();
        });
        form.AutoShiftSpinEdit->setValue(start + ++made);
        keys.start();
        // Both conditions are needed: between two changes the window may have finished loading
        // while more changes are still to come.
        while (made < changes || form.isLoading())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        const double total = msSince(clock);
        settle(chart, replots, before);
        const double lastChange = (changes - 1) * spacingMs;
        const double expected = lastChange + loads.medianMs();
        // Guards the verdict against a good time for the wrong work: if the spin edit did not take
        // the final value, for instance by hitting its maximum, the line reads MISSED.
        const bool right = form.AutoShiftSpinEdit->value() == start + changes && !form.isLoading();
        table.push_back({"2b. 30 shift changes 100 ms apart, to the last reload's end, ms", fmt(total, 1), "",
                         "~" + fmt(expected, 0) + " ms", "-"});
        table.push_back({"    / (last change + one reload)", fmt(total / expected, 2) + " x", "", "<= 1.15 x",
                         verdict(total / expected <= 1.15 && right)});
        details.push_back("shift changes: last at " + fmt(lastChange, 0) + " ms, one reload " +
                          fmt(loads.medianMs(), 1) + " ms, final shift " +
                          std::to_string(form.AutoShiftSpinEdit->value()) + ", status: " +
                          form.statusPanelText(1).toStdString());
        {
            // The shift is put back with signals blocked, so that its handler starts no reload;
            // the loadOnce after this block then reloads explicitly, and later phases work on
            // series with the original shift.
            const QSignalBlocker quiet(form.AutoShiftSpinEdit);
            form.AutoShiftSpinEdit->setValue(start);
        }
        loadOnce();
    }

    // 3. Redraws.
    if (opt.has("replot")) {
        // rpImmediateRefresh paints before replot returns, so the time covers the whole redraw and
        // not just the scheduling of it. One untimed redraw goes first, to keep one-off costs out
        // of the samples.
        auto timeReplots = [&] {
            Series s;
            chart->replot(QCustomPlot::rpImmediateRefresh); // warm
            for (int r = 0; r < opt.replots; ++r)
                s.add(timed([&] { chart->replot(QCustomPlot::rpImmediateRefresh); }));
            QCoreApplication::processEvents();
            return s;
        };
        if (form.chartTools()->isZoomed())
            form.chartTools()->restore();
        const Series full = timeReplots();
        table.push_back({"3. replot, full extent, both series (" + std::to_string(manualPoints + autoPoints) +
                             " points), ms",
                         fmt(full.medianMs(), 2), fmt(full.medianCpu(), 2), "<= 25 ms",
                         verdict(full.medianMs() <= 25)});
        details.push_back(full.text("replot full"));

        // The same with the difference panel on (its analysis made once, as
        // after a reload): the second plot, its points and the step lines.
        form.DifferenceAction->trigger();
        QCoreApplication::processEvents();
        while (form.analysisModel()->isRunning())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        // Without the panel and a finished analysis the redraw would be cheaper than the one meant
        // here, so the verdict requires both.
        const bool panelOn = form.differencePanel()->isOn() && form.analysisModel()->hasResult();
        const Series withPanel = timeReplots();
        table.push_back({"   replot, full extent, difference panel on (" +
                             std::to_string(form.analysisModel()->result().pairs.size()) + " pairs), ms",
                         fmt(withPanel.medianMs(), 2), fmt(withPanel.medianCpu(), 2), "<= 25 ms",
                         verdict(withPanel.medianMs() <= 25 && panelOn)});
        details.push_back(withPanel.text("replot full, panel on") + "; panel on: " + (panelOn ? "yes" : "NO"));
        // The second trigger undoes the first, so that the zoomed redraws are timed without the
        // panel.
        form.DifferenceAction->trigger();
        QCoreApplication::processEvents();

        // Zoom in two drags (a month is a few pixels of the full view): to
        // about a year, then to June 2016.
        const double june = data::toDateTime(2016, 6, 1);
        // Dates are counted in days. The first drag leaves 180 + 30 + 180 = 390 days, the second
        // the 30 days of June. On an axis 1000 pixels wide, June takes about 1.6 pixels of a
        // 51-year view but some 77 of the 390 days, enough to drag across.
        const double july = data::toDateTime(2016, 7, 1);
        dragZoom(chart, june - 180, july + 180);
        dragZoom(chart, june, july);
        QCoreApplication::processEvents();
        const QCPRange xr = chart->xAxis->range();
        // Checked because drags that failed to zoom would leave the full extent on show, and the
        // timing would say nothing about a month.
        const bool zoomed = form.chartTools()->isZoomed();
        const Series month = timeReplots();
        table.push_back({"   replot, zoomed to one month (" + fmt(xr.size(), 1) + " days shown), ms",
                         fmt(month.medianMs(), 2), fmt(month.medianCpu(), 2), "<= 5 ms",
                         verdict(month.medianMs() <= 5 && zoomed)});
        details.push_back(month.text("replot month") + "; zoomed: " + (zoomed ? "yes" : "NO") + ", x " +
                          data::formatDateTime(data::fromDateTime(xr.lower)).toStdString() + " .. " +
                          data::formatDateTime(data::fromDateTime(xr.upper)).toStdString());
        form.chartTools()->restore();
        QCoreApplication::processEvents();
    }

    // 4. Export against the floor plus the workbook writer alone on the same
    // number of cells, the three in alternation.
    if (opt.has("export")) {
        // Readings like the bench data: manual every 5000 minutes, automatic
        // every 10 minutes, to 0.1 and 0.00001 mm.
        std::vector<output::Reading> manual(static_cast<size_t>(floorManual));
        // As many readings as the floor fetched, so that the writer alone handles the same number
        // of rows as the export.
        std::vector<output::Reading> automatic(static_cast<size_t>(floorAuto));
        // Dates are in days, so minutes are divided by 1440. Automatic reading 144 falls exactly
        // one day after the start; manual reading 1 falls 3 days, 11 hours and 20 minutes after
        // 10:00 on 1 January, at 21:20 on 4 January 2007.
        const double start = data::toDateTime(2007, 1, 1);
        for (size_t k = 0; k < manual.size(); ++k)
            manual[k] = {start + 10.0 / 24 + k * 5000.0 / 1440, 5.3 + (k % 40) * 0.1, -3.7 + (k % 20) * 0.1};
        for (size_t k = 0; k < automatic.size(); ++k)
            automatic[k] = {start + k * 10.0 / 1440, 5.01234 + (k % 3000) * 0.00101,
                            -3.40517 + (k % 977) * 0.00103};
        // The directory and both workbooks are deleted when this block ends, so the file size for
        // the details is read before that.
        QTemporaryDir scratch;
        const QString exportPath = scratch.filePath(QStringLiteral("export.xlsx"));
        const QString writerPath = scratch.filePath(QStringLiteral("writer.xlsx"));
        Series f, w, e;
        std::vector<double> ratios;
        double peak = 0;
        for (int r = 0; r < runs; ++r) {
            f.add(floorRun());
            w.add(timed([&] { output::writeReadingsWorkbook(writerPath, manual, automatic); }));
            // The peak is reset after the writer's own run, whose memory would otherwise be
            // counted as the export's.
            resetPeak();
            const double rss0 = statusMb("VmRSS");
            e.add(timed([&] { form.ExportToSpreadsheet(exportPath); }));
            peak = std::max(peak, statusMb("VmHWM") - rss0);
            // An export of 1200 ms against a floor of 500 ms and a writer of 400 ms gives 1.33,
            // within the limit of 1.5.
            ratios.push_back(e.ms.back() / (f.ms.back() + w.ms.back()));
        }
        table.push_back({"4. ExportToSpreadsheet, both sensors, whole range, ms", fmt(e.medianMs(), 1),
                         fmt(e.medianCpu(), 1), "-", "-"});
        table.push_back({"   writeReadingsWorkbook alone on the same cells, ms", fmt(w.medianMs(), 1),
                         fmt(w.medianCpu(), 1), "-", "-"});
        table.push_back({"   floor during the export runs, ms", fmt(f.medianMs(), 1), fmt(f.medianCpu(), 1), "-", "-"});
        const double ratio = median(ratios);
        table.push_back({"   export / (floor + writer) (median of triples)", fmt(ratio, 2) + " x", "", "<= 1.5 x",
                         verdict(ratio <= 1.5)});
        table.push_back({"   export peak memory growth (VmHWM - VmRSS before), MB", fmt(peak, 1), "", "< 200 MB",
                         verdict(peak < 200)});
        details.push_back(e.text("export") + "; file " +
                          fmt(static_cast<double>(QFileInfo(exportPath).size()) / (1024.0 * 1024.0), 1) + " MB");
        details.push_back(w.text("writer alone"));
        details.push_back(f.text("floor (export runs)"));
        details.push_back("export / (floor + writer) per triple: " + samples(ratios, 3));
    }

    // 5. Memory.
    if (opt.has("memory")) {
        table.push_back({"5. VmHWM after loading both series, MB", fmt(hwmAfterLoad, 1), "", "-", "-"});
        const double growth = hwmAfterLoad - rssBeforeLoad;
        table.push_back({"   peak growth of the load (VmHWM - VmRSS before), MB", fmt(growth, 1), "", "< 64 MB",
                         verdict(growth < 64)});
        // New baselines, since earlier phases may have moved both figures since the first load. A
        // shrinking resident size gives a negative growth and passes.
        const double rss0 = statusMb("VmRSS");
        const double heap0 = heapMb();
        idle(opt.idleSeconds);
        const double rss1 = statusMb("VmRSS");
        const double heap1 = heapMb();
        table.push_back({"   VmRSS growth over " + std::to_string(opt.idleSeconds) + " s idle, MB",
                         fmt(rss1 - rss0, 2), "", "~0", verdict(rss1 - rss0 < 1)});
        details.push_back("idle: VmRSS " + fmt(rss0, 1) + " -> " + fmt(rss1, 1) + " MB, heap " + fmt(heap0, 2) +
                          " -> " + fmt(heap1, 2) + " MB");
    }
    if (opt.has("reloads") && opt.reloads > 0) {
        // These reloads are not measured; growth that comes from first use would otherwise look
        // like a leak.
        for (int r = 0; r < 3; ++r) // let the allocator reach its steady state
            loadOnce();
        const double rss0 = statusMb("VmRSS");
        const double heap0 = heapMb();
        Series s;
        for (int r = 0; r < opt.reloads; ++r) {
            s.add(timed([&] {
                const int before = replots;
                // Goes through the refresh button's handler rather than LoadSeries, so what that
                // handler does on top is repeated and measured too.
                form.RefreshButtonClick();
                finishLoad(form);
                settle(chart, replots, before);
            }));
        }
        const double rss1 = statusMb("VmRSS");
        const double heap1 = heapMb();
        // Both measures must hold. The resident size can move by whole pages without a leak, so it
        // gets 2 MB; the heap limit of 1 MB over 200 reloads means about 5 KB kept per reload.
        table.push_back({"   VmRSS growth over " + std::to_string(opt.reloads) + " reloads (heap in use: " +
                             fmt(heap1 - heap0, 2) + " MB), MB",
                         fmt(rss1 - rss0, 2), "", "~0", verdict(rss1 - rss0 < 2 && heap1 - heap0 < 1)});
        details.push_back("reloads: median " + fmt(s.medianMs(), 1) + " ms each (client CPU " +
                          fmt(s.medianCpu(), 1) + " ms), VmRSS " + fmt(rss0, 1) + " -> " + fmt(rss1, 1) +
                          " MB, heap " + fmt(heap0, 2) + " -> " + fmt(heap1, 2) + " MB");
    }

    // 6. Comparing the two series: the nearest-reading lookup and the read-out
    // under the mouse on the loaded series, the suggested shift on a fixed
    // synthetic set of 1,000,000 automatic and 2,000 manual readings.
    if (opt.has("compare")) {
        // The read-out is to be timed with all points in view, so a zoom still in force is undone
        // first.
        if (form.chartTools()->isZoomed())
            form.chartTools()->restore();
        QCoreApplication::processEvents();
        const chart::Readings automatic = chart::readingsOf(form.AutoSeries);
        // front and back need at least one reading; with an empty automatic series the lookup line
        // is left out of the table.
        if (!automatic.empty()) {
            const double first = automatic.front().key, span = automatic.back().key - first;
            const int lookups = 100000;
            std::vector<double> dates(lookups);
            // Multiples of the golden ratio, fraction only: 0, 0.618, 0.236, 0.854 and so on. They
            // fill the range evenly while neighbouring lookups lie far apart, so a lookup gains
            // little from the one before. The dates are made beforehand to keep this arithmetic
            // out of the timing.
            for (int i = 0; i < lookups; ++i) // spread over the whole range, in no order
                dates[i] = first + span * std::fmod(i * 0.6180339887498949, 1.0);
            Series s;
            // The sum is printed in the details, which gives the lookups a visible result and
            // keeps them from being optimised away. It has no meaning of its own.
            std::size_t sink = 0;
            for (int r = 0; r < runs; ++r)
                s.add(timed([&] {
                    for (double d : dates)
                        sink += chart::nearestReading(automatic, d).value_or(0);
                }));
            // Milliseconds times 1000 over 100000 lookups: a run of 50 ms is 0.5 us per lookup.
            const double perLookupUs = s.medianMs() * 1000.0 / lookups;
            table.push_back({"6. nearest reading in " + std::to_string(automatic.size()) + " points, per lookup, us",
                             fmt(perLookupUs, 3), "", "< 1000 us", verdict(perLookupUs < 1000)});
            details.push_back(s.text("100000 lookups") + " (checksum " + std::to_string(sink % 1000) + ")");
        }

        // The read-out following the mouse: one move event and the repaint it causes.
        const QRect area = chart->axisRect()->rect();
        // The verdict below requires this counter to stand still: the read-out has to follow the
        // mouse by repainting alone, without a full redraw of the chart.
        const int before = replots;
        Series moves;
        for (int i = 0; i < 200; ++i) {
            // Steps of 37 pixels wrap around inside the plot, 5 pixels clear of its edges. With a
            // width of 610 the modulus is 600, so i = 17 gives 629 % 600 = 29 and x = left + 34.
            // The max keeps the modulus above zero in a very narrow plot.
            const QPoint p(area.left() + 5 + (i * 37) % std::max(1, area.width() - 10), area.center().y());
            moves.add(timed([&] {
                mouse(chart, QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton);
                chart->repaint();
            }));
        }
        const bool shown = form.readout()->isShown();
        table.push_back({"   read-out: one mouse move and repaint at " +
                             std::to_string(form.ManualSeries->dataCount() + form.AutoSeries->dataCount()) +
                             " points, ms",
                         fmt(moves.medianMs(), 2), fmt(moves.medianCpu(), 2), "<= 5 ms",
                         verdict(moves.medianMs() <= 5 && shown && replots == before)});
        details.push_back("read-out moves: shown " + std::string(shown ? "yes" : "NO") + ", full redraws " +
                          std::to_string(replots - before) + ", max " +
                          fmt(*std::max_element(moves.ms.begin(), moves.ms.end()), 2) + " ms");
        form.readout()->hide();

        // Inside this block these names hide the point counts of the first load. The set is the
        // same on each run, so its timing does not depend on the database.
        std::vector<QCPGraphData> autoPoints(1000000), manualPoints(2000);
        const double start = data::toDateTime(2007, 1, 1);
        for (std::size_t k = 0; k < autoPoints.size(); ++k) {
            const double t = start + static_cast<double>(k) * 10.0 / 1440;
            // The same wave as the manual readings but 0.3 higher, with a ripple below 0.001 on
            // top. In steps of 0.1 the automatic series must therefore come down by three, which
            // is the count of -3 the verdict expects.
            autoPoints[k] = {t, 0.3 + 5 * std::sin(t / 58.1) + (k % 7) * 0.00013};
        }
        const double autoSpan = autoPoints.back().key - start;
        for (std::size_t k = 0; k < manualPoints.size(); ++k) {
            // The offset of 0.17 days is 244.8 minutes and so no multiple of 10; the first manual
            // reading falls between two automatic ones. Dividing by the number of readings keeps
            // the last one inside the automatic range.
            const double t = start + 0.17 + autoSpan * static_cast<double>(k) / manualPoints.size();
            // Rounded to one decimal like a hand reading: a wave value of 3.14 becomes 31.4, then
            // 31, then 3.1.
            manualPoints[k] = {t, std::round(50 * std::sin(t / 58.1)) / 10};
        }
        chart::ShiftSuggestion suggestion;
        Series sg;
        for (int r = 0; r < runs; ++r)
            sg.add(timed([&] {
                suggestion = chart::suggestShift(chart::Readings(manualPoints.data(), manualPoints.size()),
                                                 chart::Readings(autoPoints.data(), autoPoints.size()), 0,
                                                 {start, autoPoints.back().key}, 0.1);
            }));
        // The speed counts only with the right answer. `count` is optional, and an empty one
        // compares unequal to -3, so a missing suggestion reads MISSED as well.
        table.push_back({"   suggested shift, 1000000 automatic and 2000 manual readings, ms", fmt(sg.medianMs(), 2),
                         fmt(sg.medianCpu(), 2), "< 50 ms", verdict(sg.medianMs() < 50 && suggestion.count == -3)});
        details.push_back(sg.text("suggestion") + "; count " +
                          (suggestion.count ? std::to_string(*suggestion.count) : std::string("none")) + ", pairs " +
                          std::to_string(suggestion.pairs) + ", spread " + fmt(suggestion.spreadMm, 5) + " mm");
    }

    // Starts at the length of the heading "measurement" and grows to the longest label. The other
    // columns have fixed widths; a longer text there is printed in full and pushes its line out.
    size_t width = 11;
    for (const Row &r : table)
        width = std::max(width, r.what.size());
    // The comparison comes before the subtraction because sizes are unsigned: a text longer than n
    // would otherwise ask for an enormous number of spaces.
    auto pad = [](const std::string &s, size_t n) { return s + std::string(s.size() < n ? n - s.size() : 0, ' '); };
    auto line = [&](const Row &r) {
        std::cout << "| " << pad(r.what, width) << " | " << pad(r.value, 9) << " | " << pad(r.cpu, 10) << " | "
                  << pad(r.target, 9) << " | " << pad(r.verdict, 7) << " |\n";
    };
    std::cout << "\nMedians of " << runs << " runs (replots: " << opt.replots << ")\n\n";
    line({"measurement", "median", "client CPU", "target", "verdict"});
    line({std::string(width, '-'), std::string(9, '-'), std::string(10, '-'), std::string(9, '-'), std::string(7, '-')});
    for (const Row &r : table)
        line(r);
    std::cout << "\nSamples and checks:\n";
    for (const std::string &d : details)
        std::cout << "  " << d << "\n";
    std::cout.flush();
    return 0;
}

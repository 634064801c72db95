#pragma once

#include "SeriesLoader.h"

#include <QDate>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <optional>

class QCPGraph;
class QTimer;

namespace data {
class TDM;
class MeasurementReader;
}

namespace app {

// What one reload reads: the controls as they stood when it started.
struct ReloadRequest {
    std::optional<int> manualSensor;    // the manual part runs when set
    std::optional<int> automaticSensor; // the automatic part runs when set (a sensor and a scale chosen)
    std::optional<double> shift;        // millimetres; none when the scale does not parse (no statement then)
    QString column;
    QDate first, last;
    bool operator==(const ReloadRequest &) const = default;
};

// One series at the end of a reload.
struct SeriesOutcome {
    bool requested = false; // its part was asked for; otherwise the series stays as it was
    bool complete = false;  // every row was read
    bool summarised = true; // false when no statement ran (a scale that does not parse): no summary text
    long long rows = 0;     // rows read (all of them when complete)
    model::SeriesSummary summary;
    // The points read: all of them, or those read before the reload ended.
    QSharedPointer<QCPGraphDataContainer> points;
};

// The life of one reload of both series: running, superseded by the next
// one, cancelled, done or failed. Its statements are "SELECT * " with the
// measurement filter, the manual sensor's first and the automatic one's
// after it, sent over the data module's one connection without ever
// blocking the window: the points are gathered aside and handed over only
// when the reload ends, so the chart keeps what it shows until then.
class SeriesReload : public QObject {
    Q_OBJECT
public:
    enum class State { Idle, Running, Done, Cancelled, Failed };

    explicit SeriesReload(data::TDM &dm, QObject *parent = nullptr);
    ~SeriesReload() override;

    // Starts a reload; one still running is given up first (its rows are
    // dropped and nothing of it is shown). Returns at once. A reload that
    // replaces a running one, whatever stage that stood at, sends nothing
    // until no newer change came for kSettleMs: a login or a check of the
    // connection under way goes on meanwhile and the connection is kept; a
    // statement under way is given up (its connection dropped, so the reload
    // logs in again). A held arrow key or a burst of F5 costs at most one
    // login and the final reload's statements, not one of each per change.
    void start(const ReloadRequest &request);
    // The user gives the running reload up: ended() follows at once with
    // state Cancelled. Does nothing when none runs.
    void cancel();
    // Gives the running reload up without emitting ended() (the window
    // closes): its state becomes Cancelled and nothing of it is shown.
    void cancelSilently();

    State state() const { return m_state; }
    bool isRunning() const { return m_state == State::Running; }
    // Rows read so far by the running (or last) reload, both series together.
    long long rowsRead() const;
    // Reloads given up for a newer one since this object was made.
    int supersededCount() const { return m_superseded; }
    // Whether the running reload waits for the changes to settle.
    bool waitsToSettle() const;

    static constexpr int kSettleMs = 120;

    // The last reload's end: valid from ended() until the next start().
    const SeriesOutcome &manual() const { return m_series[0]; }
    const SeriesOutcome &automatic() const { return m_series[1]; }
    const QString &error() const { return m_error; }
    // The shift the automatic points shown carry once this reload has ended
    // and its series are shown: the shift it read them with when it read
    // them, else `previous` (the automatic series was not asked for and keeps
    // what it showed), mm.
    double automaticShiftShown(double previous) const;
    // Whether this reload was a refresh of what the chart shows, given up:
    // nothing changed since the last complete reload, so the chart keeps
    // that complete state instead of the rows read before the cancel.
    bool keepsShown() const { return m_keepsShown; }
    // Puts what the reload read into the graphs: every series asked for
    // shows what was read of it, all of it or, after a cancel or a failure,
    // the rows read before the end; a series not asked for keeps what it
    // shows. The containers the graphs showed are kept for the next reload,
    // so that their memory is reused. Returns the summary panel's text.
    QString showIn(QCPGraph *manual, QCPGraph *automatic);

signals:
    // The reload ended (Done, Cancelled or Failed); superseded reloads do not end.
    void ended();

private:
    void startPart(int part);
    void partEnded(int part, const QString &error);
    void end(State state);

    data::TDM &m_dm;
    data::MeasurementReader *m_reader = nullptr;
    ReloadRequest m_request;
    std::optional<ReloadRequest> m_complete; // the request of the complete state the chart shows, if it does
    bool m_keepsShown = false;
    State m_state = State::Idle;
    SeriesOutcome m_series[2];
    std::optional<model::SeriesBuilder> m_builder;
    int m_part = -1; // the series being read
    QSharedPointer<QCPGraphDataContainer> m_spare[2];
    QString m_error;
    int m_superseded = 0;
    QTimer *m_settle = nullptr; // a replacing reload waits for the changes to settle
};

} // namespace app

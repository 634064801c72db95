#pragma once

#include "Analysis.h"
#include "SensorHealth.h"

#include <QObject>
#include <QSet>
#include <QSharedPointer>

#include <memory>
#include <stop_token>
#include <string>
#include <vector>

class QCPGraphData;
template <class T> class QCPDataContainer;
using QCPGraphDataContainer = QCPDataContainer<QCPGraphData>;
template <class T> class QFutureWatcher;

namespace model {

// What the model finds for the state shown: the difference analysis, and
// room for further findings about the same pair of series (each an optional
// member made by the same job, so that views take them all from one model).
struct Findings {
    analysis::Analysis analysis;
    analysis::SensorHealth health; // the automatic sensor's own health
};

// Everything the model finds for two series, as its job makes it (on any
// thread): the automatic sensor's health, then the analysis without the
// manual readings inside a stuck stretch, then the scale. The bench runs its
// stuck sensor through it.
Findings findingsOf(std::vector<analysis::Point> manual, const std::vector<analysis::Point>& automatic,
                    double shiftMm, const analysis::Options& options);

// The difference analysis of what the chart shows, owned in one place: the
// points shown with the shift their automatic values carry, the model and
// the sensitivity, and the result made from exactly those. Views (the
// difference panel, the segments dialog, the alignment menus) read it and
// never compute it themselves (the dam overview analyses its pairs apart,
// from readings of its own); a command that needs it
// takes it from here, so it can never mix the points shown with a shift typed
// since. The analysis runs off the window's thread when the state changes
// and somebody needs it. A job for a state already replaced is asked to stop
// (it does within a few milliseconds) and its result dropped; while it winds
// down, any number of further changes start one job, for the latest state.
// Knows no widget.
class AnalysisModel : public QObject {
    Q_OBJECT
public:
    explicit AnalysisModel(QObject* parent = nullptr);
    ~AnalysisModel() override;

    // The series the chart shows now (the automatic points with `shiftMm`
    // added, millimetres). Shared with the chart, read only on this thread:
    // the analysis gets a copy made when it starts.
    void setShown(QSharedPointer<const QCPGraphDataContainer> manual,
                  QSharedPointer<const QCPGraphDataContainer> automatic, double shiftMm);
    // The shift added to the automatic points shown, mm.
    double shownShiftMm() const { return m_shiftMm; }

    analysis::Options options() const { return m_options; }
    // A change re-runs the analysis when somebody needs it.
    void setOptions(const analysis::Options& options);

    // Views that show the analysis say so while they show it; once none
    // does, the result is forgotten and nothing more is computed.
    void setWanted(const QObject* view, bool wanted);
    bool isWanted() const { return !m_wanted.isEmpty(); }
    // Asks for the analysis of the state shown once (a menu about to open),
    // when it is neither there nor under way.
    void request();

    // The result for the state shown, once computed; an empty Analysis otherwise.
    bool hasResult() const { return m_hasResult; }
    // A result for the state shown is under way.
    bool isRunning() const { return m_current || m_pending; }
    const analysis::Analysis& result() const { return m_findings.analysis; }
    const Findings& findings() const { return m_findings; }
    // The automatic sensor's own health made with it (stuck stretches, whose
    // manual readings the result leaves out, jumps, noise, scale).
    const analysis::SensorHealth& health() const { return m_findings.health; }

signals:
    // A new result is there, or the result was forgotten or is under way anew.
    void changed();
    // The analysis of the state shown failed (e.g. out of memory); the message is for the error box.
    void failed(const QString& message);

private:
    // The inputs changed: the old result goes, a new one is made when wanted.
    void newState();
    void restart();
    void start();
    void forget();
    void finished();

    QSharedPointer<const QCPGraphDataContainer> m_manual, m_automatic;
    double m_shiftMm = 0;
    analysis::Options m_options;
    QSet<const QObject*> m_wanted;
    Findings m_findings;
    bool m_hasResult = false;
    struct Outcome {
        Findings findings;
        std::string error; // empty when the analysis ran to its end
    };
    // The one job in flight, for the state shown or for a replaced one.
    std::unique_ptr<QFutureWatcher<Outcome>> m_running;
    std::stop_source m_stop;
    bool m_current = false; // the job in flight is for the state shown
    bool m_pending = false; // a job for the state shown waits for a replaced one to stop
};

} // namespace model

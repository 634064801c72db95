// The analysis model: a replaced job stops and is never heard, a burst of
// changes ends with the result of the latest state.

#include "AnalysisModel.h"

#include <qcustomplot.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Weekly manual readings and hourly automatic ones over `years` (moving a
// little, as a working sensor does), the automatic 0.5 mm higher from the
// middle on.
struct Shown {
    QSharedPointer<QCPGraphDataContainer> manual = QSharedPointer<QCPGraphDataContainer>::create();
    QSharedPointer<QCPGraphDataContainer> automatic = QSharedPointer<QCPGraphDataContainer>::create();
};

Shown series(double years, double wander)
{
    Shown s;
    const double start = 43831, end = start + years * 365.25;
    QVector<QCPGraphData> manual, automatic;
    double walk = 0;
    int k = 0;
    for (double date = start; date < end; date += 7, ++k) {
        walk += wander * std::sin(k * 12.9898) ; // a deterministic wander
        manual.push_back({date + 0.4, std::round(10 * (0.03 * std::sin(k * 78.233) - walk)) / 10});
    }
    for (double date = start - 1; date < end + 1; date += 1.0 / 24)
        automatic.push_back({date, (date > (start + end) / 2 ? 0.5 : 0.0) + 0.004 * std::sin(date * 37.1)});
    s.manual->set(manual, true);
    s.automatic->set(automatic, true);
    return s;
}

// Runs the event loop until `done` or 60 s have passed.
template <class F> bool waitFor(F done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// A model showing 15 years of readings to a view that wants its analysis.
class AnalysisModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m.setShown(s.manual, s.automatic, 0);
        m.setWanted(&view, true);
    }
    model::AnalysisModel m;
    const Shown s = series(15, 0.02);
    QObject view;
};

} // namespace

TEST_F(AnalysisModelTest, ABurstOfChangesEndsWithTheLatestStateOnly)
{
    ASSERT_TRUE(m.isRunning());
    int results = 0;
    QObject::connect(&m, &model::AnalysisModel::changed, [&] { results += m.hasResult(); });
    // Each change replaces the job under way before it could end.
    const analysis::Sensitivity burst[] = {analysis::Sensitivity::Low, analysis::Sensitivity::High,
                                           analysis::Sensitivity::Normal, analysis::Sensitivity::Low};
    for (const analysis::Sensitivity sensitivity : burst) {
        analysis::Options o;
        o.sensitivity = sensitivity;
        m.setOptions(o);
        EXPECT_FALSE(m.hasResult());
        EXPECT_TRUE(m.isRunning());
    }
    ASSERT_TRUE(waitFor([&] { return m.hasResult(); }));
    EXPECT_EQ(results, 1) << "only the latest state's result is heard";
    EXPECT_EQ(m.result().options.sensitivity, analysis::Sensitivity::Low);
    EXPECT_EQ(m.result().reason, analysis::NoAnalysisReason::None);
    EXPECT_EQ(&m.findings().analysis, &m.result());
    ASSERT_EQ(m.result().steps.size(), 1u);
    EXPECT_NEAR(m.result().steps[0].size, 0.5, 0.05);
    EXPECT_FALSE(m.isRunning());
}

TEST_F(AnalysisModelTest, NobodyWantingItStopsTheJob)
{
    m.setWanted(&view, false);
    EXPECT_FALSE(m.isRunning());
    EXPECT_FALSE(m.hasResult());
    // Wanted again while the stopped job may still wind down: one result, for the state shown.
    m.setWanted(&view, true);
    EXPECT_TRUE(m.isRunning());
    ASSERT_TRUE(waitFor([&] { return m.hasResult(); }));
    EXPECT_EQ(m.result().reason, analysis::NoAnalysisReason::None);
}

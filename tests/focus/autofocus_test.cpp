#include "focus/autofocus_controller.h"
#include "focus/autofocus_search.h"
#include "focus/focus_fixtures.h"
#include "focus/hfr_analyzer.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace focus_test;

namespace {

using Next = AutoFocusSearch::Next;

// Feeds the search a value per point and returns the moves it asked for until it stops.
struct SearchTrace {
    std::vector<int> moves;
    std::vector<int> refinements;
    AutoFocusSearch::Step last;
};

SearchTrace drive(AutoFocusSearch& search, const std::function<double(int)>& curve, int limit = 200) {
    SearchTrace trace;
    search.start();
    trace.last = search.newMeasurement(curve(search.position()));
    while (trace.last.next == Next::move && limit-- > 0) {
        trace.moves.push_back(trace.last.delta);
        search.moved(trace.last.delta);
        trace.last = search.newMeasurement(curve(search.position()));
        if (trace.last.refinedStep) trace.refinements.push_back(*trace.last.refinedStep);
    }
    return trace;
}

// A star whose size follows a hyperbolic V-curve around the best step, with a little noise.
struct Optics {
    double best = 37;
    double minimum = 1.8;
    double slope = 0.3;
    double noise = 0.015;
    quint32 seed = 11;

    double hfrAt(double position, QRandomGenerator& random) const {
        const double size = std::hypot(minimum, slope * (position - best));
        return size * (1 + noise * (2 * random.generateDouble() - 1));
    }
};

class AutoFocusRunTest : public ::testing::Test {
protected:
    void SetUp() override { clock.install(); }

    // Measures the optics where the simulated focuser put them, through the real HFR measure on a
    // rendered star, and records where each point was taken and the gear direction before it.
    AutoFocusMeasure starMeasure(SimulatedFocuser& focuser, const Optics& optics) {
        auto random = std::make_shared<QRandomGenerator>(optics.seed);
        return [this, &focuser, optics, random](bool afterMove) -> QCoro::Task<FocusReading> {
            if (afterMove) pointDirections.push_back(focuser.lastDirection());
            const double hfr = optics.hfrAt(focuser.opticsPosition(), *random);
            const double sigma = hfr / std::sqrt(M_PI / 2);
            const FocusCrop crop = starCrop(96, 96, 48.3, 47.6, sigma, 150);
            return readyReading(HfrAnalyzer::analyze(crop));
        };
    }

    static QCoro::Task<FocusReading> readyReading(FocusReading reading) { co_return reading; }

    ManualClock clock;
    std::vector<int> pointDirections;
};

} // namespace

TEST(AutoFocusSearchTest, AWrongFirstDirectionReversesAtTheSameStepWithoutANotice) {
    AutoFocusSearch search(FocusMetric::hfr);
    // Best focus lies inward: the first outward leg gets worse twice.
    const SearchTrace trace = drive(search, [](int p) { return 2 + 0.05 * std::abs(p + 30); });
    ASSERT_GE(trace.moves.size(), 4u);
    // Turned at 16, the search goes on from the best point (the start), one step beyond it.
    EXPECT_EQ(std::vector<int>(trace.moves.begin(), trace.moves.begin() + 4), (std::vector<int>{8, 8, -24, -8}));
    EXPECT_EQ(trace.refinements, (std::vector<int>{4, 2, 1}));
    EXPECT_EQ(trace.last.next, Next::done);
    EXPECT_NEAR(*search.solution(), -30, 1);
}

TEST(AutoFocusSearchTest, NeutralReadingsDoNotResetTheWorseCount) {
    AutoFocusSearch search(FocusMetric::hfr);
    const std::map<int, double> values{{0, 10}, {8, 10.5}, {16, 10.2}, {24, 10.6}};
    search.start();
    AutoFocusSearch::Step step = search.newMeasurement(10);
    for (int expected : {8, 16, 24}) {
        search.moved(step.delta);
        ASSERT_EQ(search.position(), expected);
        step = search.newMeasurement(values.at(expected));
    }
    // worse (10.5), neutral (10.2 is within 4 % of 10), worse (10.6): turned around, on from the
    // best point (the start) one step beyond it.
    EXPECT_TRUE(step.reversed);
    EXPECT_EQ(step.delta, -32);
}

// Best focus 20 steps either side of the start or anywhere between, on a steep V, the simulator's
// and a wide, flat one (a star whose size hardly changes within 5 steps of focus), read by the
// half-flux radius of a rendered star, exactly or with 3 % noise: the search ends within a step.
TEST(AutoFocusSearchTest, FromAnyStartWithinTwentyStepsTheSearchEndsWithinAStepOfFocus) {
    struct Curve {
        double minimumSigma;
        double sigmaPerStep;
    };
    for (const Curve curve : {Curve{1.0, 0.3}, Curve{1.317, 0.15}, Curve{1.8, 0.1}}) {
        for (const double noise : {0.0, 0.03}) {
            for (int best = -20; best <= 20; ++best) {
                QRandomGenerator random(quint32(100 + best));
                const auto hfrAt = [&](int position) {
                    const double sigma = std::hypot(curve.minimumSigma, curve.sigmaPerStep * (position - best));
                    const FocusReading reading = HfrAnalyzer::analyze(starCrop(96, 96, 48.3, 47.6, sigma, 150));
                    return reading.value() * (1 + noise * (2 * random.generateDouble() - 1));
                };
                AutoFocusSearch search(FocusMetric::hfr);
                const SearchTrace trace = drive(search, hfrAt);
                const auto label = [&] {
                    return testing::Message() << "sigma " << curve.minimumSigma << " + " << curve.sigmaPerStep
                                              << "/step, noise " << noise << ", best " << best;
                };
                ASSERT_EQ(trace.last.next, Next::done) << label() << ": " << trace.last.failure.toStdString();
                ASSERT_TRUE(search.solution()) << label();
                EXPECT_LE(std::abs(*search.solution() - best), 1) << label();
            }
        }
    }
}

TEST(AutoFocusSearchTest, EndlessImprovementHitsTheTravelLimit) {
    AutoFocusSearch search(FocusMetric::hfr);
    const SearchTrace trace = drive(search, [](int p) { return 100.0 * std::pow(0.9, p / 8.0); });
    EXPECT_EQ(trace.last.next, Next::failed);
    EXPECT_EQ(trace.last.failure, "Travel limit reached — no clear best focus");
    EXPECT_EQ(trace.moves.size(), 25u); // the 26th move would end 208 steps out
    EXPECT_EQ(search.position(), 200);
}

TEST(AutoFocusSearchTest, WithoutAUsableFitTheRunEndsAtTheBestSample) {
    // Samples at only two distinct steps never fit.
    std::vector<AutoFocusSample> two{{0, 3}, {8, 2}, {0, 3.1}, {8, 2.1}};
    EXPECT_FALSE(fitFocusParabola(FocusMetric::hfr, two));
    // A valley fit whose vertex lies outside the sampled steps is ignored.
    const std::vector<AutoFocusSample> slope{{0, 3.0}, {4, 2.6}, {8, 2.3}, {12, 2.1}};
    const std::optional<AutoFocusFit> fit = fitFocusParabola(FocusMetric::hfr, slope);
    ASSERT_TRUE(fit);
    EXPECT_GT(-fit->b / (2 * fit->a), 12);
    // A sharpness curve must peak: a valley is no fit for it.
    EXPECT_FALSE(fitFocusParabola(FocusMetric::sharpness, slope));
    EXPECT_TRUE(fitFocusParabola(FocusMetric::sharpness, {{0, 10}, {4, 14}, {8, 11}}));
    // Samples over 1.5 x the best are left out of the fit.
    const std::optional<AutoFocusFit> near = fitFocusParabola(FocusMetric::hfr, {{-40, 9}, {0, 2.2}, {4, 2}, {8, 2.2}});
    ASSERT_TRUE(near);
    EXPECT_EQ(near->minStep, 0);
    EXPECT_EQ(near->maxStep, 8);
    EXPECT_NEAR(-near->b / (2 * near->a), 4, 1e-9);
}

TEST_F(AutoFocusRunTest, ARunEndsAtTheTrueBestFocusWithEveryMoveEndingOutward) {
    SimulatedFocuser focuser(clock, 25, 10);
    AutoFocusController controller;
    QStringList notices;
    controller.setOnMessage([&](const QString& text) { notices << text; });
    const Optics optics;
    ASSERT_TRUE(runOnClock(clock, controller.run(focuser.driver(), starMeasure(focuser, optics))));

    EXPECT_EQ(controller.phase(), AutoFocusPhase::done) << controller.message().toStdString();
    ASSERT_TRUE(controller.targetStep());
    // The gear's backlash is taken up, so counted position and optics agree.
    EXPECT_NEAR(focuser.opticsPosition(), *controller.targetStep(), 1e-6);
    EXPECT_NEAR(*controller.targetStep(), optics.best, 1);
    EXPECT_TRUE(controller.message().startsWith("HFR ")) << controller.message().toStdString();
    EXPECT_TRUE(controller.message().endsWith(QStringLiteral(" px at step %1").arg(*controller.targetStep())));
    EXPECT_TRUE(controller.fit());

    // Priming first (10 in, 10 out, slow), and every point was measured after an outward motion.
    const std::vector<int> codes = focuser.codeValues();
    ASSERT_GE(codes.size(), 4u);
    EXPECT_EQ(std::vector<int>(codes.begin(), codes.begin() + 4), (std::vector<int>{4, 0, 3, 0}));
    EXPECT_EQ(codes.back(), 0);
    for (int direction : pointDirections) EXPECT_EQ(direction, 1);
    EXPECT_EQ(notices.first(), "Autofocus started — click ■ to abort");
    EXPECT_TRUE(notices.contains("Autofocus: passed focus, refining at step 4 (slow)"));
    EXPECT_TRUE(notices.contains("Autofocus: passed focus, refining at step 1 (slow)"));
    EXPECT_EQ(controller.quality(), FocusQuality::great);
}

// A geared focuser with backlash 10, best focus inward or outward of the start on a flat V: the
// optics end within a step of it.
TEST_F(AutoFocusRunTest, WithBacklashARunEndsWithinAStepOfFocusInwardOrOutward) {
    for (const double best : {-20.0, -12.0, -5.0, 6.0, 12.0, 20.0}) {
        SimulatedFocuser focuser(clock, 10, 10);
        AutoFocusController controller;
        const Optics optics{.best = best, .minimum = 2.1, .slope = 0.12, .noise = 0.02};
        ASSERT_TRUE(runOnClock(clock, controller.run(focuser.driver(), starMeasure(focuser, optics))));
        ASSERT_EQ(controller.phase(), AutoFocusPhase::done) << best << ": " << controller.message().toStdString();
        EXPECT_NEAR(focuser.opticsPosition(), best, 1) << best;
    }
}

TEST_F(AutoFocusRunTest, TheThirdFailedReadingOfAPointFailsTheRun) {
    SimulatedFocuser focuser(clock, 10);
    AutoFocusController controller;
    int calls = 0;
    // Two failures and three good readings make a normal first point; then only failures.
    const AutoFocusMeasure measure = [&](bool) -> QCoro::Task<FocusReading> {
        ++calls;
        if (calls == 1 || calls == 3 || calls > 5) return readyReading(FocusReading::failure("No star in pick box"));
        return readyReading(HfrResult{2.0, 3.0, false, QPointF(320, 240)});
    };
    ASSERT_TRUE(runOnClock(clock, controller.run(focuser.driver(), measure)));
    EXPECT_EQ(controller.phase(), AutoFocusPhase::failed);
    EXPECT_EQ(controller.message(), "No star in pick box");
    EXPECT_EQ(calls, 8);
    EXPECT_EQ(controller.samples().size(), 1u);
    EXPECT_EQ(focuser.codeValues().back(), 0);
}

TEST_F(AutoFocusRunTest, ErrorsOfTheFocuserOrTheMeasureFailTheRunWithTheirText) {
    SimulatedFocuser focuser(clock, 10);
    AutoFocusController controller;
    focuser.throwOnNextSend(true);
    ASSERT_TRUE(runOnClock(clock, controller.run(focuser.driver(), [](bool) -> QCoro::Task<FocusReading> {
        co_return FocusReading(HfrResult{2.0, 3.0, false, {}});
    })));
    EXPECT_EQ(controller.phase(), AutoFocusPhase::failed);
    EXPECT_EQ(controller.message(), "Error: focuser link lost");
    EXPECT_EQ(focuser.codeValues().back(), 0); // stopped last all the same
}

TEST_F(AutoFocusRunTest, AbortStopsTheFocuserAtOnceAndEndsTheRunAborted) {
    SimulatedFocuser focuser(clock, 50);
    AutoFocusController controller;
    bool done = false;
    [](AutoFocusController& c, TimedPulseFocuserDriver driver, AutoFocusMeasure measure, bool& flag) -> QCoro::Task<> {
        co_await c.run(driver, measure);
        flag = true;
    }(controller, focuser.driver(), starMeasure(focuser, Optics{}), done);
    // In the middle of the first search move (8 steps of 50 ms, fast).
    while (focuser.codeValues().size() < 5) clock.advance(*clock.msUntilNextAlarm());
    ASSERT_EQ(focuser.codeValues().back(), 1);
    clock.advance(100);
    controller.abort();
    EXPECT_EQ(focuser.codeValues().back(), 0); // at once, while the pulse still waits
    drainClock(clock);
    ASSERT_TRUE(done);
    EXPECT_EQ(controller.phase(), AutoFocusPhase::aborted);
    EXPECT_EQ(controller.message(), "Aborted");
    EXPECT_EQ(focuser.codeValues().back(), 0);
    // A new run may start and clears the old one.
    EXPECT_TRUE(runOnClock(clock, controller.run(focuser.driver(), starMeasure(focuser, Optics{}))));
    EXPECT_EQ(controller.phase(), AutoFocusPhase::done);
}

TEST_F(AutoFocusRunTest, NoListenerIsCalledAfterDispose) {
    SimulatedFocuser focuser(clock, 20);
    auto* controller = new AutoFocusController;
    QSignalSpy changes(controller, &ChangeNotifier::changed);
    int notices = 0;
    controller->setOnMessage([&](const QString&) { ++notices; });
    bool done = false;
    [](AutoFocusController& c, TimedPulseFocuserDriver driver, AutoFocusMeasure measure, bool& flag) -> QCoro::Task<> {
        co_await c.run(driver, measure);
        flag = true;
    }(*controller, focuser.driver(), starMeasure(focuser, Optics{}), done);
    clock.advance(300);
    controller->dispose();
    const int changesAtDispose = int(changes.count());
    const int noticesAtDispose = notices;
    drainClock(clock);
    EXPECT_TRUE(done);
    EXPECT_EQ(changes.count(), changesAtDispose);
    EXPECT_EQ(notices, noticesAtDispose);
    EXPECT_EQ(focuser.codeValues().back(), 0);
    delete controller;
}

// A controller destroyed while its run waits must not be touched by the run winding down.
TEST_F(AutoFocusRunTest, DestroyingTheControllerDuringARunIsSafe) {
    SimulatedFocuser focuser(clock, 20);
    auto* controller = new AutoFocusController;
    controller->run(focuser.driver(), starMeasure(focuser, Optics{}));
    clock.advance(700);
    delete controller;
    drainClock(clock);
    EXPECT_EQ(focuser.codeValues().back(), 0);
}

TEST(AutoFocusLiveTest, TheLiveTrailFollowsOneStar) {
    AutoFocusController controller;
    QStringList notices;
    controller.setOnMessage([&](const QString& text) { notices << text; });
    for (int i = 0; i < 50; ++i) controller.recordLive(HfrResult{2.0 + i * 0.01, 3, false, QPointF(100 + i * 0.1, 100)});
    EXPECT_EQ(controller.liveTrail().size(), 40u);
    EXPECT_DOUBLE_EQ(controller.liveTrail().front(), 2.10);
    EXPECT_DOUBLE_EQ(*controller.bestValue(), 2.10);
    // Another star 25 units away starts a new trail.
    controller.recordLive(HfrResult{3.0, 4, false, QPointF(125, 100)});
    EXPECT_EQ(controller.liveTrail(), std::vector<double>{3.0});
    // Readings of the other metric are ignored; failures count once per text.
    controller.recordLive(SharpnessResult{5, false, QPointF(125, 100)});
    EXPECT_EQ(controller.liveTrail().size(), 1u);
    for (int i = 0; i < 3; ++i) controller.recordLive(FocusReading::failure("No star in pick box"));
    controller.recordLive(HfrResult{3.0, 4, true, QPointF(125, 100)});
    controller.recordLive(HfrResult{3.0, 4, true, QPointF(125, 100)});
    controller.recordLive(FocusReading::failure("No star in pick box"));
    EXPECT_EQ(notices, (QStringList{"Focus: No star in pick box", "Focus: star saturated — pick a fainter star",
                                    "Focus: No star in pick box"}));
    // A failure between readings of one star does not break its trail.
    controller.recordLive(HfrResult{3.1, 4, false, QPointF(125, 100)});
    EXPECT_EQ(controller.liveTrail().size(), 4u);
}

TEST(AutoFocusLiveTest, QualityAgainstTheBestLiveValue) {
    AutoFocusController controller;
    EXPECT_EQ(controller.quality(), std::nullopt);
    controller.recordLive(HfrResult{2.0, 3, false, {}});
    struct Case {
        double value;
        FocusQuality quality;
    };
    for (const Case& c : {Case{2.08, FocusQuality::great}, Case{2.5, FocusQuality::close}, Case{2.7, FocusQuality::out}}) {
        controller.recordLive(HfrResult{c.value, 3, false, {}});
        EXPECT_EQ(controller.quality(), c.quality) << c.value;
    }
    EXPECT_NEAR(*controller.focusRatio(), 1.35, 1e-12);
    // Another metric empties the trail.
    controller.setMetric(FocusMetric::sharpness);
    EXPECT_TRUE(controller.liveTrail().empty());
    EXPECT_DOUBLE_EQ(controller.closeRatio(), 1.25);
    EXPECT_DOUBLE_EQ(controller.tolerance(), 0.08);
    controller.recordLive(SharpnessResult{10, false, {}});
    controller.recordLive(SharpnessResult{9.5, false, {}});
    EXPECT_NEAR(*controller.focusRatio(), 10 / 9.5, 1e-12); // best / value for sharpness
    EXPECT_EQ(controller.quality(), FocusQuality::great);
}

TEST_F(AutoFocusRunTest, TheMetricStaysDuringARunAndSharpnessTakesFiveReadings) {
    SimulatedFocuser focuser(clock, 10);
    AutoFocusController controller;
    controller.setMetric(FocusMetric::sharpness);
    std::vector<bool> flags;
    QRandomGenerator random(2);
    const AutoFocusMeasure measure = [&](bool afterMove) -> QCoro::Task<FocusReading> {
        flags.push_back(afterMove);
        controller.setMetric(FocusMetric::hfr); // ignored during a run
        const double score = 50 / (1 + std::pow((focuser.opticsPosition() - 12) / 6, 2)) + random.generateDouble();
        return readyReading(SharpnessResult{score, false, QPointF(320, 240)});
    };
    ASSERT_TRUE(runOnClock(clock, controller.run(focuser.driver(), measure)));
    EXPECT_EQ(controller.metric(), FocusMetric::sharpness);
    EXPECT_EQ(controller.phase(), AutoFocusPhase::done);
    EXPECT_TRUE(controller.message().startsWith("sharpness ")) << controller.message().toStdString();
    EXPECT_NEAR(*controller.targetStep(), 12, 2);
    EXPECT_EQ(flags.size(), 5 * controller.samples().size());
    EXPECT_EQ(std::vector<bool>(flags.begin(), flags.begin() + 6), (std::vector<bool>{true, false, false, false, false, true}));
    controller.clearRun();
    EXPECT_EQ(controller.phase(), AutoFocusPhase::idle);
    EXPECT_TRUE(controller.samples().empty());
}

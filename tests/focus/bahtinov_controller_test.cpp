/*
 * Exercises Bahtinov autofocus from the bare step planner up to full runs, live readings and the
 * readout texts. The planner tests feed errors by hand, calling start once and then moved and
 * measured in turn, since each planned step rests on the reading before it. The run tests close
 * the loop: the controller drives a simulated focuser, a measuring function turns the optics
 * position into a spike error, and that error decides the next move. Time comes from a manual
 * clock, so a test can stop in the middle of a pulse. A calibration belongs to one image source
 * and outlives both runs and resets.
 */
#include "focus/bahtinov_focus_controller.h"
#include "focus/bahtinov_focus_search.h"
#include "focus/focus_fixtures.h"
#include "focus/focus_readouts.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace focus_test;

namespace {

using BahtinovNext = BahtinovFocusSearch::Next;

// The limit of 0.75 px is inclusive and tested before the sign, so 0.75 is in focus while -0.8 is
// near and +0.8 is far. It stays fixed here, whatever calibration the controller holds.
BahtinovResult reading(double errorPx, QString source = "CCD live view", QPointF center = QPointF(320, 240),
                       double confidence = 0.8) {
    const BahtinovFocusState state = std::abs(errorPx) <= 0.75 ? BahtinovFocusState::inFocus
                                     : errorPx >= 0            ? BahtinovFocusState::far
                                                               : BahtinovFocusState::near;
    return BahtinovResult(state, errorPx, confidence, center, std::move(source), QStringLiteral("reading"), {},
                          std::nullopt);
}

// The result is taken by value, so the coroutine owns it and a temporary may be passed in.
QCoro::Task<BahtinovResult> ready(BahtinovResult result) { co_return result; }

// The central spike's offset follows the optics linearly: pxPerStep x (optics - best), plus noise.
struct SpikeOptics {
    double pxPerStep = -0.35;
    double best = 23;
    double noise = 0.05;
};

class BahtinovRunTest : public ::testing::Test {
protected:
    void SetUp() override { clock.install(); }

    // The returned function refers to the focuser and to this fixture, so both must outlive the
    // run. The generator is shared, so copies of the function continue one random sequence, and
    // its fixed seed makes the noise repeatable.
    BahtinovMeasure measureOptics(SimulatedFocuser& focuser, SpikeOptics optics) {
        auto random = std::make_shared<QRandomGenerator>(4);
        return [&focuser, optics, random, this](bool afterMove) -> QCoro::Task<BahtinovResult> {
            // Only readings that follow a move are recorded, because the first reading of a run
            // has no approach direction to check.
            if (afterMove) pointDirections.push_back(focuser.lastDirection());
            // With the default optics, position 0 gives -0.35 x (0 - 23) = +8.05 px, give or take
            // 0.05 px of noise.
            const double error = optics.pxPerStep * (focuser.opticsPosition() - optics.best) +
                                 optics.noise * (2 * random->generateDouble() - 1);
            return ready(reading(error));
        };
    }

    ManualClock clock;
    std::vector<int> pointDirections;
};

} // namespace

TEST(BahtinovFocusSearchTest, CalibrationLearnsTheSignAndGivesUpAfterThirtyTwoSteps) {
    BahtinovFocusSearch search;
    EXPECT_EQ(search.start(5.0).delta, 8);
    search.moved(8);
    // -1.0 px after +8 steps: -0.125 px per step, so a negative error asks for a positive move.
    BahtinovFocusSearch::Step step = search.measured(4.0);
    EXPECT_TRUE(search.justCalibrated());
    EXPECT_DOUBLE_EQ(*search.pxPerStep(), -0.125);
    // The remaining 4.0 px at -0.125 px per step needs 4.0 / 0.125 = 32 steps, which is still
    // under the limit of 40 for one move.
    EXPECT_EQ(step.delta, 32);

    BahtinovFocusSearch stuck;
    // Even a starting error of 0 asks for the 8-step move, because without a calibration the
    // search has to learn the slope first.
    std::vector<int> moves{stuck.start(0).delta};
    // Each shift is taken from the previous reading: 0.4, 0.3 and 0.2 px, all under the 0.5 px
    // needed. Measured from the start, the second reading would already count with 0.7 px, and the
    // third move would not be asked for.
    for (double error : {0.4, 0.7, 0.9}) {
        stuck.moved(moves.back());
        step = stuck.measured(error);
        if (step.next == BahtinovNext::move) moves.push_back(step.delta);
    }
    EXPECT_EQ(moves, (std::vector<int>{8, 16, 32}));
    // The trial moves add up and are not taken back: 8 + 16 + 32 = 56.
    EXPECT_EQ(stuck.position(), 56);
    EXPECT_EQ(step.next, BahtinovNext::failed);
    EXPECT_EQ(step.text, "Focuser move did not shift the spikes — check the focuser");

    BahtinovFocusSearch exact;
    exact.start(1.0);
    exact.moved(8);
    EXPECT_EQ(exact.measured(1.5).next, BahtinovNext::move); // a shift of exactly 0.5 px counts
    EXPECT_DOUBLE_EQ(*exact.pxPerStep(), 0.0625);
}

TEST(BahtinovFocusSearchTest, ServoMovesAreProportionalClampedAndBounded) {
    BahtinovFocusSearch clamped(0.1);
    // 10 px at 0.1 px per step would need -100 steps, so the move is cut to -40.
    EXPECT_EQ(clamped.start(10).delta, -40);

    // At +180 a planned +21 would end at 201: refused; +200 exactly is allowed.
    BahtinovFocusSearch limit(-1.0);
    BahtinovFocusSearch::Step step = limit.start(180);
    // Errors that agree with the calibration, so it is not refined on the way.
    for (double error : {140.0, 100.0, 60.0, 20.0, 21.0}) {
        ASSERT_EQ(step.next, BahtinovNext::move);
        limit.moved(step.delta);
        step = limit.measured(error);
    }
    EXPECT_EQ(limit.position(), 180);
    EXPECT_EQ(step.next, BahtinovNext::failed);
    EXPECT_EQ(step.text, "Travel limit reached");
    BahtinovFocusSearch edge(-1.0);
    step = edge.start(40);
    // The error stays at 40 px, so the search keeps asking for +40: four moves reach 160 and the
    // fifth lands exactly on 200.
    for (int i = 0; i < 4; ++i) {
        edge.moved(step.delta);
        step = edge.measured(40);
    }
    EXPECT_EQ(step.delta, 40);
    edge.moved(step.delta);
    EXPECT_EQ(edge.position(), 200);

    // Eight moves at most: then done inside the threshold, else not converged.
    for (double last : {0.5, 5.0}) {
        // At 1 px per step a steady error of 5 px gives -5 steps each time, so eight moves end at
        // -40. Only the eighth reading differs between the two cases, which shows that it is still
        // judged before the search gives up.
        BahtinovFocusSearch servo(1.0);
        step = servo.start(5);
        for (int i = 0; i < 8; ++i) {
            ASSERT_EQ(step.next, BahtinovNext::move) << i;
            servo.moved(step.delta);
            step = servo.measured(i == 7 ? last : 5.0);
        }
        EXPECT_EQ(step.next, last < 0.75 ? BahtinovNext::done : BahtinovNext::failed);
        EXPECT_EQ(step.text, last < 0.75 ? QString("error +0.50 px at step -40") : QString("Did not converge — error +5.00 px"));
    }
}

TEST(BahtinovFocusSearchTest, ThresholdsAndTexts) {
    // The threshold is 0.6 of a step in pixels, whatever its sign, but at least 0.75 px: 1.0 px
    // per step would give 0.6 and is raised, 2.0 gives 1.2.
    EXPECT_DOUBLE_EQ(bahtinovInFocusThreshold(std::nullopt), 0.75);
    EXPECT_DOUBLE_EQ(bahtinovInFocusThreshold(1.0), 0.75);
    EXPECT_DOUBLE_EQ(bahtinovInFocusThreshold(2.0), 1.2);
    EXPECT_DOUBLE_EQ(bahtinovInFocusThreshold(-2.0), 1.2);
    EXPECT_EQ(formatBahtinovPx(0.42), "+0.42");
    EXPECT_EQ(formatBahtinovPx(-1.3), "-1.30");
    // A negative zero must not show a minus sign, which plain signed formatting would print.
    EXPECT_EQ(formatBahtinovPx(-0.0), "+0.00");
}

TEST_F(BahtinovRunTest, ARunCalibratesThenServosOntoFocus) {
    SimulatedFocuser focuser(clock, 20, 10);
    BahtinovFocusController controller;
    QStringList notices;
    controller.setOnMessage([&](const QString& text) { notices << text; });
    ASSERT_TRUE(runOnClock(clock, controller.run(focuser.driver(), measureOptics(focuser, {}))));
    EXPECT_EQ(controller.phase(), AutoFocusPhase::done) << controller.message().toStdString();
    EXPECT_NEAR(controller.position(), 23, 1);
    EXPECT_NEAR(focuser.opticsPosition(), controller.position(), 1e-6);
    EXPECT_TRUE(controller.message().endsWith(QStringLiteral(" px at step %1").arg(controller.position())));
    EXPECT_EQ(controller.calibrationSource(), "CCD live view");
    // Two readings that are each off by at most 0.05 px put the slope over an 8-step move off by
    // at most 0.1 / 8 = 0.0125, well inside the tolerance.
    EXPECT_NEAR(*controller.pxPerStep(), -0.35, 0.03);
    EXPECT_EQ(notices.first(), "Bahtinov autofocus started — click ■ to abort");
    // The notice gives the size of the slope without its minus sign.
    EXPECT_TRUE(notices[1].startsWith("Bahtinov: 0.3")) << notices[1].toStdString();
    EXPECT_TRUE(notices[1].endsWith(" px per step"));
    // Each reading after a move is approached in the same direction, so backlash cannot shift one
    // reading against another.
    for (int direction : pointDirections) EXPECT_EQ(direction, 1);
    const std::vector<int> codes = focuser.codeValues();
    EXPECT_EQ(std::vector<int>(codes.begin(), codes.begin() + 4), (std::vector<int>{4, 0, 3, 0}));
    EXPECT_EQ(codes.back(), 0);

    // A second run on the same source skips the calibration: the first move goes straight at focus.
    const double before = focuser.opticsPosition();
    pointDirections.clear();
    SpikeOptics moved;
    // Focus now lies 12 steps back, so the run starts at about -4.2 px, and the kept slope of
    // about -0.35 turns that into -12 steps.
    moved.best = before - 12;
    ASSERT_TRUE(runOnClock(clock, controller.run(focuser.driver(), measureOptics(focuser, moved))));
    EXPECT_EQ(controller.phase(), AutoFocusPhase::done);
    // The position counts from the start of each run. Carried over from the first run it would be
    // near 11.
    EXPECT_NEAR(controller.position(), -12, 1);
    EXPECT_EQ(notices.count("Bahtinov autofocus started — click ■ to abort"), 2);
    // Two start notices and a single calibration notice: the second run did not calibrate again.
    EXPECT_EQ(notices.size(), 3);
}

TEST_F(BahtinovRunTest, AFocuserThatDoesNotShiftTheSpikesFailsAfterTheThirtyTwoStepMove) {
    SimulatedFocuser focuser(clock, 20);
    BahtinovFocusController controller;
    SpikeOptics dead;
    // Even the 32-step move shifts the spikes by only 0.128 px. The error starts at -0.092 px,
    // inside the in-focus limit, yet the run must fail, because nothing shows that the focuser
    // moves the optics.
    dead.pxPerStep = 0.004;
    dead.noise = 0;
    ASSERT_TRUE(runOnClock(clock, controller.run(focuser.driver(), measureOptics(focuser, dead))));
    EXPECT_EQ(controller.phase(), AutoFocusPhase::failed);
    EXPECT_EQ(controller.message(), "Focuser move did not shift the spikes — check the focuser");
    EXPECT_EQ(controller.position(), 56);
    EXPECT_FALSE(controller.pxPerStep());
}

TEST_F(BahtinovRunTest, TravelBeyondTwoHundredStepsIsNotMade) {
    SimulatedFocuser focuser(clock, 5);
    BahtinovFocusController controller;
    SpikeOptics distant;
    // The run starts at +80 px and calibrates over 8 steps, then moves by 40 to 48, 88, 128 and
    // 168. The next move would end at 208 and is refused.
    distant.pxPerStep = -0.2;
    distant.best = 400;
    distant.noise = 0;
    ASSERT_TRUE(runOnClock(clock, controller.run(focuser.driver(), measureOptics(focuser, distant))));
    EXPECT_EQ(controller.phase(), AutoFocusPhase::failed);
    EXPECT_EQ(controller.message(), "Travel limit reached");
    EXPECT_LE(std::abs(controller.position()), 200);
    EXPECT_NEAR(focuser.opticsPosition(), controller.position(), 1e-6);
}

TEST_F(BahtinovRunTest, ReadingsOfAnotherStreamOrWithoutAPatternCountAsFailed) {
    SimulatedFocuser focuser(clock, 5);
    BahtinovFocusController controller;
    int calls = 0;
    const BahtinovMeasure mixed = [&](bool) {
        ++calls;
        return ready(calls == 1 ? reading(2.0) : reading(2.0, "CCD preview"));
    };
    ASSERT_TRUE(runOnClock(clock, controller.run(focuser.driver(), mixed)));
    EXPECT_EQ(controller.phase(), AutoFocusPhase::failed);
    EXPECT_EQ(controller.message(), "reading");
    // One accepted reading and three refused ones: the source of the first reading is binding for
    // the run, and the third failure ends it with the text of the reading itself.
    EXPECT_EQ(calls, 4);

    // A failure without a text of its own gets a general one, while the text of the next case is
    // passed on unchanged.
    const BahtinovMeasure lost = [](bool) { return ready(BahtinovResult::failure(QString())); };
    ASSERT_TRUE(runOnClock(clock, controller.run(focuser.driver(), lost)));
    EXPECT_EQ(controller.message(), "Lost the spike pattern");
    const BahtinovMeasure noFrame = [](bool) { return ready(BahtinovResult::failure("No new live view frame")); };
    ASSERT_TRUE(runOnClock(clock, controller.run(focuser.driver(), noFrame)));
    EXPECT_EQ(controller.message(), "No new live view frame");
}

TEST_F(BahtinovRunTest, AbortResetAndDispose) {
    SimulatedFocuser focuser(clock, 20);
    auto* controller = new BahtinovFocusController;
    QSignalSpy changes(controller, &ChangeNotifier::changed);
    controller->recordLive(reading(1.0));
    bool done = false;
    // The lambda captures nothing on purpose: it is a temporary that is gone after this statement,
    // while its coroutine goes on. Driver and measure are copied into the coroutine; the
    // controller and the flag are references and must live until the clock is drained.
    [](BahtinovFocusController& c, TimedPulseFocuserDriver driver, BahtinovMeasure measure, bool& flag) -> QCoro::Task<> {
        co_await c.run(driver, measure);
        flag = true;
    }(*controller, focuser.driver(), measureOptics(focuser, {}), done);
    clock.advance(150); // inside the priming pulse
    EXPECT_TRUE(controller->isRunning());
    // A run already going ignores a second start, and reset only asks it to stop.
    controller->run(focuser.driver(), measureOptics(focuser, {}));
    // Counted after the ignored second start, so the one extra code below can only come from the
    // reset.
    const size_t codesBefore = focuser.codes().size();
    controller->reset();
    EXPECT_EQ(focuser.codes().size(), codesBefore + 1);
    EXPECT_EQ(focuser.codeValues().back(), 0);
    EXPECT_TRUE(controller->liveResult()); // the live state is kept by a reset during a run
    // The reset only requests the stop. The run needs the clock to go on before it returns and
    // reports the aborted phase.
    drainClock(clock);
    EXPECT_TRUE(done);
    EXPECT_EQ(controller->phase(), AutoFocusPhase::aborted);
    EXPECT_EQ(controller->message(), "Aborted");

    // After dispose nothing notifies, even a run still winding down.
    done = false;
    [](BahtinovFocusController& c, TimedPulseFocuserDriver driver, BahtinovMeasure measure, bool& flag) -> QCoro::Task<> {
        co_await c.run(driver, measure);
        flag = true;
    }(*controller, focuser.driver(), measureOptics(focuser, {}), done);
    clock.advance(900);
    controller->dispose();
    // Taken after dispose has returned, so a notification sent by dispose itself would not count.
    const qsizetype atDispose = changes.count();
    drainClock(clock);
    EXPECT_TRUE(done);
    EXPECT_EQ(changes.count(), atDispose);
    EXPECT_EQ(focuser.codeValues().back(), 0);
    // The controller may go only now, since the run used it until the clock was drained.
    delete controller;
}

TEST(BahtinovLiveTest, TheLiveHistoryFollowsOneStarOfOneStream) {
    BahtinovFocusController controller;
    QStringList notices;
    controller.setOnMessage([&](const QString& text) { notices << text; });
    for (int i = 0; i < 7; ++i) controller.recordLive(reading(1.0 + i, "CCD live view", QPointF(300 + 15 * (i % 2), 240)));
    // Centres 15 units apart still count as one star, and only the newest five of the seven
    // readings are kept.
    EXPECT_EQ(controller.liveErrors(), (std::vector<double>{3, 4, 5, 6, 7}));
    EXPECT_DOUBLE_EQ(*controller.errorPx(), 5);
    controller.recordLive(reading(2.0, "CCD live view", QPointF(340, 240))); // 25 units: another star
    EXPECT_EQ(controller.liveErrors(), std::vector<double>{2});
    // The star has not moved, but a new source alone is enough to start the history afresh.
    controller.recordLive(reading(2.5, "DSLR live view", QPointF(340, 240)));
    EXPECT_EQ(controller.liveErrors(), std::vector<double>{2.5});

    for (int i = 0; i < 10; ++i) controller.recordLive(BahtinovResult::failure("No star in pick box"));
    EXPECT_FALSE(controller.errorPx());
    controller.recordLive(reading(1.0));
    controller.recordLive(BahtinovResult::failure("No star in pick box"));
    controller.recordLive(BahtinovResult::failure(QString()));
    // Ten equal failures give one notice. The good reading in between lets the same text appear
    // again, and the failure without a text adds none.
    EXPECT_EQ(notices, (QStringList{"Bahtinov: No star in pick box", "Bahtinov: No star in pick box"}));
}

TEST_F(BahtinovRunTest, ReadoutBeforeAndAfterCalibration) {
    BahtinovFocusController controller;
    EXPECT_EQ(bahtinovReadout(controller).error, "error —");
    EXPECT_EQ(bahtinovReadout(controller).action, "steps —");
    EXPECT_EQ(bahtinovReadout(controller).confidence, "conf —");
    controller.recordLive(reading(-0.8, "CCD live view", QPointF(320, 240), 0.856));
    BahtinovReadout readout = bahtinovReadout(controller);
    EXPECT_EQ(readout.error, "error -0.80 px");
    EXPECT_EQ(readout.tone, BahtinovTone::near);
    EXPECT_EQ(readout.action, "steps — ● calibrates");
    EXPECT_EQ(readout.confidence, "conf 86 %");

    // Calibrate at 0.5 px per step on this source with a run.
    SimulatedFocuser focuser(clock, 5);
    // The run starts at -5 px, and 8 steps bring it to -1 px: 4 / 8 = 0.5 px per step, exact
    // because there is no noise.
    SpikeOptics optics;
    optics.pxPerStep = 0.5;
    optics.best = 10;
    optics.noise = 0;
    ASSERT_TRUE(runOnClock(clock, controller.run(focuser.driver(), measureOptics(focuser, optics))));
    ASSERT_NEAR(*controller.pxPerStep(), 0.5, 1e-9);
    controller.reset();
    controller.recordLive(reading(1.5));
    EXPECT_EQ(controller.phase(), AutoFocusPhase::idle);
    // 1.5 px at 0.5 px per step is 3 steps, negative because the error grows with positive moves.
    EXPECT_DOUBLE_EQ(*controller.stepsToFocus(), -3);
    EXPECT_EQ(bahtinovReadout(controller).action, "move -3 steps");
    EXPECT_EQ(bahtinovReadout(controller).tone, BahtinovTone::far);
    // Clears the 1.5 px reading, which shares star and source with the next one and would
    // otherwise stay in its history.
    controller.reset();
    controller.recordLive(reading(0.29)); // under 0.6 of a step: in focus, never "move 0"
    EXPECT_EQ(bahtinovReadout(controller).action, "in focus");
    EXPECT_EQ(bahtinovReadout(controller).tone, BahtinovTone::inFocus);
    EXPECT_TRUE(controller.pxPerStep()); // a reset keeps the calibration
    // Another source has no calibration.
    controller.recordLive(reading(1.5, "DSLR preview"));
    EXPECT_FALSE(controller.stepsToFocus());
}

TEST_F(BahtinovRunTest, TheActionLineShowsTheRunningPhase) {
    SimulatedFocuser focuser(clock, 20);
    BahtinovFocusController controller;
    std::vector<QString> actions;
    // The slot runs directly inside the signal, so it sees short-lived phases that are gone once
    // the run has ended.
    QObject::connect(&controller, &ChangeNotifier::changed, [&] { actions.push_back(bahtinovReadout(controller).action); });
    ASSERT_TRUE(runOnClock(clock, controller.run(focuser.driver(), measureOptics(focuser, {}))));
    EXPECT_EQ(actions.front(), "Taking up backlash");
    EXPECT_NE(std::find(actions.begin(), actions.end(), "Measuring"), actions.end());
    // +8 is the calibration move, the first one a controller without a slope makes.
    EXPECT_NE(std::find(actions.begin(), actions.end(), "Moving +8"), actions.end());
}

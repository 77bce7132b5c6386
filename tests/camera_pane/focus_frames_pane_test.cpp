// The pane's focus loops on synthetic live views whose right answers are known: a star that blurs
// with the focuser's distance from best focus, empty sky with noise and hot pixels, and a
// saturated star behind a Bahtinov mask. The focuser is simulated on the manual clock; frames are
// JPEGs put into the device state as the imager's live view sends them, measured under the pick
// box the focus panels set.

#include "focus/focus_fixtures.h"
#include "focus/focus_readouts.h"
#include "support/camera_pane_fixture.h"
#include "support/event_loop.h"
#include "support/fake_pane_imaging_device.h"
#include "support/synthetic_stars.h"
#include "support/task_runner.h"

using namespace synthetic_sky;

namespace {

// The imager's focuser moves a simulated focuser (100 ms a step, the pane's default); the guider's
// stays a call log.
class FocuserImaging : public FakePaneImagingDevice {
public:
    FocuserImaging(VantrelState* state, ManualClock& clock) : FakePaneImagingDevice(state), _clock(clock) {
        replaceFocuser();
    }
    QCoro::Task<bool> sendMountImagerFocuser(int code) override {
        calls << QStringLiteral("imagerFocuser %1").arg(code);
        return focuser->send()(code);
    }
    // A focuser at its start again.
    void replaceFocuser() { focuser = std::make_unique<focus_test::SimulatedFocuser>(_clock, 100); }

    std::unique_ptr<focus_test::SimulatedFocuser> focuser;

private:
    ManualClock& _clock;
};

constexpr int kFramePeriodMs = 250;
// Where the focus panels put the pick box at first: the middle.
constexpr double kStarX = 160.2;
constexpr double kStarY = 119.9;

// Steps from best focus to the live view's picture before read noise.
using Scene = std::function<StarFrame(double stepsFromFocus)>;

// A 320 x 240 live view: a star of sigma `focused` at best focus whose light spreads as the focuser
// leaves it, `perStep` px of sigma a step, on a sky with read noise and hot pixels (one right beside
// the star).
StarFrame blurredStar(double stepsFromFocus, double focused, double perStep) {
    const double sigma = std::hypot(focused, perStep * stepsFromFocus);
    const double flux = 2 * M_PI * focused * focused * 200;
    StarFrame frame(320, 240, 18);
    frame.addGaussian(kStarX, kStarY, flux / (2 * M_PI * sigma * sigma), sigma);
    frame.addHotPixel(165, 117, 255).addHotPixel(140, 100, 230).addHotPixel(180, 140, 210);
    return frame;
}

// FWHM 4 at best focus, 0.15 px of sigma a step.
StarFrame starScene(double stepsFromFocus) {
    return blurredStar(stepsFromFocus, 1.7, 0.15);
}

// A wide, flat V: FWHM 5 at best focus and 0.1 px a step, hardly changing within 5 steps of focus.
StarFrame flatStarScene(double stepsFromFocus) {
    return blurredStar(stepsFromFocus, 2.1, 0.1);
}

StarFrame emptySky(double) {
    StarFrame frame(320, 240, 18);
    frame.addHotPixel(165, 117, 255).addHotPixel(140, 100, 230).addHotPixel(180, 140, 210).addHotPixel(150, 125, 140);
    return frame;
}

// Vega behind a Bahtinov mask on a 640 x 480 live view: a disc saturated 6 to 17 px round and
// spikes as wide as the blur, the central one 0.12 px aside a step from best focus.
StarFrame saturatedBahtinovScene(double stepsFromFocus) {
    const double sigma = std::hypot(1.3, 0.15 * stepsFromFocus);
    BahtinovPattern pattern;
    pattern.starX = 2 * kStarX;
    pattern.starY = 2 * kStarY;
    pattern.starPeak = 2 * M_PI * 1.3 * 1.3 * 900000 / (2 * M_PI * sigma * sigma);
    pattern.starSigma = sigma;
    pattern.spikeWidth = std::max(1.0, sigma);
    pattern.amplitude = 120;
    pattern.background = 18;
    pattern.noise = 0;
    pattern.offset = 0.12 * stepsFromFocus;
    StarFrame frame = pattern.frame(640, 480);
    frame.addHotPixel(300, 150, 255);
    return frame;
}

class FocusFramesPaneTest : public CameraPaneFixture {
protected:
    void TearDown() override {
        frames.reset();
        CameraPaneFixture::TearDown();
    }

    CameraPaneController& openPane() {
        pane = std::make_unique<CameraPaneController>(CameraPaneServices{device, ssh, pointing, {}, {}, imaging},
                                                      CameraPaneController::Inputs());
        pane->start();
        return *pane;
    }

    // The live view sends a new frame of the scene every 250 ms, as the optics stand then, with
    // read noise of sigma 2.5 of its own.
    void showLiveView(Scene scene, double bestFocus) {
        const auto next = [this, scene, bestFocus] {
            const double steps = optics() - bestFocus;
            // The optics stand still between moves: the picture is drawn again only after one.
            if (!picture || pictureSteps != steps) {
                picture = scene(steps);
                pictureSteps = steps;
            }
            StarFrame frame = *picture;
            device->deviceState->updatedslrLiveView(frame.addTableNoise(2.5, ++frameNumber).jpeg());
        };
        next();
        frames = clock.createAlarm(next);
        frames->start(kFramePeriodMs, true);
    }

    // Moves the clock from alarm to alarm, letting every analysis on a worker end and its result
    // arrive before each step, until the condition holds or limitMs passed.
    bool runUntil(const std::function<bool()>& condition, qint64 limitMs = 400000) {
        for (qint64 advanced = 0; advanced <= limitMs; advanced += kFramePeriodMs / 5) {
            if (testing_support::settle(condition)) return true;
            clock.advance(kFramePeriodMs / 5);
        }
        return condition();
    }

    double optics() const { return imaging->focuser->opticsPosition(); }
    bool statusIs(const QString& text) const { return pane->statusMessage() && *pane->statusMessage() == text; }
    QStringList focuserCalls() const { return imaging->callsStartingWith(QStringLiteral("imagerFocuser")); }

    std::shared_ptr<FocuserImaging> imaging = std::make_shared<FocuserImaging>(device->deviceState.get(), clock);
    std::unique_ptr<ClockAlarm> frames;
    std::optional<StarFrame> picture;
    double pictureSteps = 0;
    quint32 frameNumber = 0;
};

} // namespace

// 30 steps outside focus on either side (the first leg walks outward, towards focus or away from
// it), or 12 and 20 on a wide, flat V, with hot pixels about: the run ends done within a step of
// best focus and says so.
TEST_F(FocusFramesPaneTest, AutofocusOnAStarOutsideFocusEitherSideEndsWithinAStepOfBestFocus) {
    struct Case {
        Scene scene;
        double best;
    };
    for (const Case& c : {Case{starScene, -30}, Case{starScene, 30}, Case{flatStarScene, -20}, Case{flatStarScene, -12},
                          Case{flatStarScene, 12}, Case{flatStarScene, 20}}) {
        const double best = c.best;
        imaging->replaceFocuser();
        CameraPaneController& p = openPane();
        showLiveView(c.scene, best);
        p.panels().toggleMode(PanelId::focus);
        ASSERT_TRUE(runUntil([&] { return p.focusLoops().autoFocusController().liveReading().has_value(); }));
        ASSERT_TRUE(p.focusLoops().autoFocusController().liveReading()->isValid())
            << p.focusLoops().autoFocusController().liveReading()->message().toStdString();
        testing_support::startTask(p.focusLoops().toggleAutoFocus());
        ASSERT_TRUE(runUntil([&] { return !p.focusLoops().autoFocusController().isRunning(); }));
        EXPECT_EQ(p.focusLoops().autoFocusController().phase(), AutoFocusPhase::done)
            << best << ": " << p.focusLoops().autoFocusController().message().toStdString();
        EXPECT_NEAR(optics(), best, 1) << best;
        ASSERT_TRUE(p.statusMessage());
        EXPECT_TRUE(p.statusMessage()->startsWith(QStringLiteral("Autofocus: HFR ")))
            << p.statusMessage()->toStdString();
        frames.reset();
        picture.reset();
        pane.reset();
    }
}

// The link ends under a run: the frames stop with it. The run stops and is said as unknown, not
// as failed; once the link is back the focuser is told to stop and the run is said as stopped.
TEST_F(FocusFramesPaneTest, AnAutofocusRunCutByALostLinkIsSaidAsUnknownThenAsStopped) {
    VantrelState& state = *device->deviceState;
    state.updateServerConnection(true);
    CameraPaneController& p = openPane();
    showLiveView(starScene, 30);
    AutoFocusController& focus = p.focusLoops().autoFocusController();
    testing_support::startTask(p.focusLoops().toggleAutoFocus());
    ASSERT_TRUE(runUntil([&] { return focus.samples().size() >= 2; }));
    frames.reset();
    state.updateServerConnection(false);
    ASSERT_TRUE(runUntil([&] { return !focus.isRunning(); }, 20000));
    const QString lost =
        QStringLiteral("Link lost during the autofocus run: its outcome is unknown until the link is back");
    EXPECT_TRUE(statusIs(lost)) << p.statusMessage().value_or(QString()).toStdString();
    runUntil([] { return false; }, 3000);
    EXPECT_TRUE(statusIs(lost)) << "nothing said of its end while the link is down";
    const int stopsBefore = focuserCalls().filter(QStringLiteral("imagerFocuser 0")).size();

    state.updateServerConnection(true);
    EXPECT_TRUE(statusIs(QStringLiteral("The autofocus run did not finish: it stopped when the link was lost")))
        << p.statusMessage().value_or(QString()).toStdString();
    EXPECT_EQ(focuserCalls().filter(QStringLiteral("imagerFocuser 0")).size(), stopsBefore + 1)
        << "the focuser stopped";
    EXPECT_NE(focus.phase(), AutoFocusPhase::done);
}

// Empty sky with noise and hot pixels: the focus panel shows no figure (no HFR, no quality dot,
// no best value, not even one kept from a star seen before) and says there is no star;
// autofocus refuses to start and moves nothing.
TEST_F(FocusFramesPaneTest, OnEmptySkyTheFocusPanelShowsNoFigureAndAutofocusRefusesToStart) {
    CameraPaneController& p = openPane();
    bool empty = false;
    showLiveView([&](double steps) { return empty ? emptySky(steps) : starScene(steps); }, 0);
    p.panels().toggleMode(PanelId::focus);
    AutoFocusController& focus = p.focusLoops().autoFocusController();
    ASSERT_TRUE(runUntil([&] { return focus.liveTrail().size() >= 2; }));
    empty = true;
    picture.reset(); // the star has gone
    ASSERT_TRUE(runUntil([&] { return focus.liveReading() && !focus.liveReading()->isValid(); }));

    EXPECT_EQ(focus.liveReading()->message(), QStringLiteral("No star in pick box"));
    EXPECT_TRUE(statusIs(QStringLiteral("Focus: No star in pick box")));
    const AutoFocusReadout readout = autoFocusReadout(focus, true);
    EXPECT_EQ(readout.reading, QStringLiteral("HFR —"));
    EXPECT_EQ(readout.detail, QStringLiteral("FWHM —"));
    EXPECT_EQ(readout.best, QStringLiteral("Best —"));
    EXPECT_FALSE(readout.great);
    EXPECT_FALSE(focus.quality());

    testing_support::startTask(p.focusLoops().toggleAutoFocus());
    EXPECT_TRUE(statusIs(QStringLiteral("Autofocus: No star in pick box")));
    EXPECT_FALSE(focus.isRunning());
    runUntil([] { return false; }, 5000);
    EXPECT_TRUE(focuserCalls().isEmpty()) << focuserCalls().join(", ").toStdString();
}

// Started before any live reading, on empty sky, a run stops at its first point, says why and
// leaves the focuser where it was.
TEST_F(FocusFramesPaneTest, AutofocusOnEmptySkyStopsSaysWhyAndReportsNoResult) {
    CameraPaneController& p = openPane();
    showLiveView(emptySky, 0);
    testing_support::startTask(p.focusLoops().toggleAutoFocus());
    ASSERT_TRUE(runUntil([&] { return !p.focusLoops().autoFocusController().isRunning(); }));
    EXPECT_EQ(p.focusLoops().autoFocusController().phase(), AutoFocusPhase::failed);
    EXPECT_TRUE(statusIs(QStringLiteral("Autofocus failed: No star in pick box")))
        << p.statusMessage().value_or(QString()).toStdString();
    EXPECT_TRUE(p.focusLoops().autoFocusController().samples().empty());
    EXPECT_FALSE(p.focusLoops().autoFocusController().targetStep());
    EXPECT_NEAR(optics(), 0, 0.01);
}

// Vega, saturated, 30 steps out: the live Bahtinov loop reads its spikes (an error with the sign
// of the defocus, the spikes drawn), and Bahtinov autofocus brings it into focus.
TEST_F(FocusFramesPaneTest, ASaturatedStarBehindABahtinovMaskIsReadAndFocused) {
    CameraPaneController& p = openPane();
    showLiveView(saturatedBahtinovScene, -30);
    p.panels().toggleMode(PanelId::bahtinov);
    BahtinovFocusController& bahtinov = p.focusLoops().bahtinovController();
    ASSERT_TRUE(runUntil([&] { return bahtinov.liveResult().has_value(); }));
    ASSERT_NE(bahtinov.liveResult()->state(), BahtinovFocusState::unknown)
        << bahtinov.liveResult()->message().toStdString();
    EXPECT_EQ(bahtinov.liveResult()->state(), BahtinovFocusState::far);
    EXPECT_GT(bahtinov.liveResult()->errorPx(), 2);
    EXPECT_NE(bahtinovReadout(bahtinov).error, QStringLiteral("error —"));
    EXPECT_TRUE(p.focusLoops().showBahtinovSpikes());

    testing_support::startTask(p.focusLoops().toggleBahtinovAutoFocus());
    ASSERT_TRUE(runUntil([&] { return !bahtinov.isRunning(); }));
    EXPECT_EQ(bahtinov.phase(), AutoFocusPhase::done) << bahtinov.message().toStdString();
    // In focus means the central spike within the threshold: 0.75 px, here 6 steps.
    EXPECT_NEAR(optics(), -30, 7);
    EXPECT_TRUE(statusIs(QStringLiteral("Bahtinov autofocus: ") + bahtinov.message()));
}

// The star goes (a cloud, the mount nudged) once the run has measured a few points: the run stops
// as failed, says why, names no step and reports no result, neither then nor after the sky clears.
TEST_F(FocusFramesPaneTest, AutofocusThatLosesTheStarMidRunStopsSaysWhyAndReportsNoResult) {
    CameraPaneController& p = openPane();
    bool lost = false;
    showLiveView([&](double steps) { return lost ? emptySky(steps) : starScene(steps); }, -30);
    p.panels().toggleMode(PanelId::focus);
    AutoFocusController& focus = p.focusLoops().autoFocusController();
    ASSERT_TRUE(runUntil([&] { return focus.liveReading() && focus.liveReading()->isValid(); }));
    testing_support::startTask(p.focusLoops().toggleAutoFocus());
    ASSERT_TRUE(runUntil([&] { return focus.samples().size() >= 3; }));
    ASSERT_TRUE(focus.isRunning());
    const size_t measured = focus.samples().size();
    lost = true;
    picture.reset();
    ASSERT_TRUE(runUntil([&] { return !focus.isRunning(); }));

    EXPECT_EQ(focus.phase(), AutoFocusPhase::failed) << focus.message().toStdString();
    EXPECT_TRUE(statusIs(QStringLiteral("Autofocus failed: No star in pick box")))
        << p.statusMessage().value_or(QString()).toStdString();
    EXPECT_LE(focus.samples().size(), measured + 1) << "no point measured on the empty sky";
    EXPECT_FALSE(focus.targetStep());
    EXPECT_NE(focus.quality(), FocusQuality::great);
    lost = false;
    picture.reset();
    runUntil([] { return false; }, 5000);
    EXPECT_NE(focus.phase(), AutoFocusPhase::done);
    EXPECT_FALSE(p.statusMessage() && p.statusMessage()->startsWith(QStringLiteral("Autofocus: HFR")));
}

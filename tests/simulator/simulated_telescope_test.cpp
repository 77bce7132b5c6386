/*
 * Tests a simulated telescope on a hand-moved clock, first through its own objects and then
 * through the application's device client over the simulator's account server and relay. The base
 * fixture installs the clock and starts the simulator; the client fixture adds the signed-in
 * application side, and the DSLR fixture changes one option before both. Time does not pass by
 * itself: a test either jumps the clock or calls drive(), which alternates pending events with
 * small clock steps until a condition holds. The image helpers measure rendered frames so that
 * focus tests can compare numbers. Two last kinds of test check the bytes of capture files and
 * that fixed ports are kept over a restart.
 */
#include "capture_files.h"
#include "sharing_peer.h"
#include "simulated_telescope.h"
#include "telescope_sharing.h"

#include "accounts/korvo_account.h"
#include "astronomy/polar_align_math.h"
#include "camera_pane/device_messages.h"
#include "device/vantrel_client.h"
#include "device/vantrel_guider.h"
#include "device/vantrel_state.h"
#include "focus/autofocus_search.h"
#include "focus/bahtinov_analyzer.h"
#include "focus/hfr_analyzer.h"
#include "maintenance/download_list_model.h"
#include "models/mount_notifiers.h"
#include "platform/byte_codec.h"
#include "platform/debug_log.h"
#include "shell/profile_panel_model.h"

#include "support/event_loop.h"
#include "support/manual_clock.h"
#include "support/scripted_dialogs.h"
#include "support/status_line_recorder.h"
#include "support/task_runner.h"
#include "support/temporary_preferences.h"
#include "support/temporary_secure_store.h"

#include <QFile>
#include <QImage>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// The time comes from the Clock singleton, not from the system, so it agrees with what the
// simulator sees after a test moves the manual clock. Positions depend on it, so read it again
// after an advance instead of keeping an old value.
double nowSeconds() {
    return double(Clock::instance().nowUtcMicros()) / 1e6;
}

// Degrees between two J2000 positions.
double separationDeg(RaDec a, RaDec b) {
    const double d2r = M_PI / 180;
    // The spherical law of cosines. Right ascension is in hours, so the difference is multiplied
    // by 15 to give degrees: 2 h apart on the equator is 30 degrees. A wrap past 24 h needs no
    // care, because the cosine repeats.
    const double c = std::sin(a.decDeg * d2r) * std::sin(b.decDeg * d2r) +
                     std::cos(a.decDeg * d2r) * std::cos(b.decDeg * d2r) * std::cos((a.raHours - b.raHours) * 15 * d2r);
    // Rounding can leave c a hair above 1 for two equal positions, and acos would then give NaN,
    // which fails the comparisons in the tests. The clamp turns that case into 0 degrees.
    return std::acos(std::clamp(c, -1.0, 1.0)) / d2r;
}

// Members are destroyed in reverse order, so the telescope goes before the options, the capture
// folder and the clock it works with. Keep the telescope declared after them.
class SimulatedTelescopeTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock.install();
        // The options must be complete before the telescope is constructed from them. A derived
        // fixture that wants other options therefore sets them before it calls this SetUp.
        options.captureFolder = captures.path();
        telescope = std::make_unique<SimulatedTelescope>(options);
        ASSERT_TRUE(telescope->start());
    }

    // A position at the given hour angle (hours, east negative) and declination now.
    RaDec atHourAngle(double hours, double decDeg) const {
        // Right ascension is sidereal time less hour angle. The added 48 keeps the sum positive,
        // since fmod keeps the sign of its first argument: a sidereal time of 23.5 h and an hour
        // angle of -1 h give 72.5, which becomes 0.5 h.
        const double lst = localSiderealHours(nowSeconds(), options.longitude);
        return {std::fmod(lst - hours + 48.0, 24.0), decDeg};
    }

    // The clock takes whole milliseconds, so the seconds are rounded, not cut: 1.2346 s moves it
    // by 1235 ms. This jumps in one go and does not run the event loop as drive() does.
    void advanceSeconds(double seconds) { clock.advance(qint64(std::llround(seconds * 1000))); }

    ManualClock clock;
    QTemporaryDir captures;
    SimulatorOptions options;
    std::unique_ptr<SimulatedTelescope> telescope;
};

TEST_F(SimulatedTelescopeTest, AGotoSlewsForSecondsAndLandsOffTargetUntilASyncCorrectsTheModel) {
    SimulatedMount& mount = telescope->mount();
    const RaDec target = atHourAngle(-1, 40);
    // Taken before the GoTo, as the start of the arc whose length the expected slew time is worked
    // out from.
    const Vec3 from = mount.pointing(nowSeconds());
    const SimulatedMount::GotoAnswer answer = mount.goTo(QStringLiteral("target"), target, nowSeconds());
    ASSERT_TRUE(answer.accepted);
    const Vec3 to = solveToHorizon(options.latitude, options.longitude, target.decDeg, target.raHours, nowSeconds());
    // The angle between the two directions in the horizon frame. atan2 of the cross and dot
    // products stays accurate for small and for nearly opposite directions, where acos of the dot
    // product alone loses digits. The expected time is this angle over the slew rate plus the
    // settling time: 60 degrees at 4 degrees per second with 2 s to settle would be 17 s.
    const double travelDeg = std::atan2(from.cross(to).length(), from.dot(to)) * 180 / M_PI;
    EXPECT_NEAR(answer.seconds, travelDeg / options.slewDegPerSec + options.settleSeconds, 0.2);
    EXPECT_GT(answer.seconds, 5);

    advanceSeconds(answer.seconds / 2);
    EXPECT_EQ(mount.status(nowSeconds()), SimulatedMount::Status::slewing);
    const double halfway = separationDeg(mount.skyPosition(nowSeconds()), target);
    // Halfway through, the mount must be clearly short of the target yet nearer than it began, so
    // a position that jumps at either end of the slew fails here.
    EXPECT_GT(halfway, 5);
    EXPECT_LT(halfway, travelDeg);

    // The other half of the slew and one second more, so that the settling is over before the
    // status is read.
    advanceSeconds(answer.seconds / 2 + 1);
    EXPECT_EQ(mount.status(nowSeconds()), SimulatedMount::Status::tracking);
    const double offArcmin = separationDeg(mount.skyPosition(nowSeconds()), target) * 60;
    // The two positions differ on purpose: skyPosition() is where the mount really looks and is
    // off by the model's error, while reportedPosition() is what the mount claims and agrees with
    // the target. Only a solve of the sky can reveal the difference.
    EXPECT_NEAR(offArcmin, options.gotoErrorArcmin, 0.5) << "lands off by the model's error";
    EXPECT_LT(separationDeg(mount.reportedPosition(nowSeconds()), target) * 60, 0.5) << "and believes it is on target";

    // A sync on the solved position removes the model's error: the next GoTo lands on target.
    mount.sync(mount.skyPosition(nowSeconds()), nowSeconds());
    // Worked out after the first slew, because the sidereal time has moved on since. The second
    // target lies elsewhere in the sky, which shows that the sync corrects more than the one place
    // it was made at.
    const RaDec next = atHourAngle(-2, 55);
    const SimulatedMount::GotoAnswer second = mount.goTo(QStringLiteral("next"), next, nowSeconds());
    advanceSeconds(second.seconds + 0.5);
    // In arcseconds here, where the checks above were in arcminutes: the remaining error must be
    // below 3 arcseconds.
    EXPECT_LT(separationDeg(mount.skyPosition(nowSeconds()), next) * 3600, 3);
}

// On the meridian a star at declination -60 stands at an altitude of 30 degrees less the latitude,
// so from any site north of 30 degrees it is below the horizon: at latitude 45 it is at -15. A
// refusal is signalled in three ways together: not accepted, negative seconds and a message for
// the user.
TEST_F(SimulatedTelescopeTest, AGotoBelowTheHorizonIsRefusedAndTheMountStaysPut) {
    SimulatedMount& mount = telescope->mount();
    const Vec3 before = mount.pointing(nowSeconds());
    const SimulatedMount::GotoAnswer answer =
        mount.goTo(QStringLiteral("Deep south"), atHourAngle(0, -60), nowSeconds());
    EXPECT_FALSE(answer.accepted);
    EXPECT_LT(answer.seconds, 0);
    EXPECT_TRUE(answer.message.contains(QStringLiteral("below the horizon"))) << answer.message.toStdString();
    EXPECT_EQ(mount.status(nowSeconds()), SimulatedMount::Status::idle);
    // Read at the same clock time as before, so even a tiny move would show. An idle mount does
    // not track, and its pointing in the horizon frame stays as it was.
    EXPECT_LT((mount.pointing(nowSeconds()) - before).length(), 1e-12);
}

TEST_F(SimulatedTelescopeTest, ThreeSolvesAboutTheAxisMeasureThePolarErrorAndAnAdjustRemovesIt) {
    SimulatedMount& mount = telescope->mount();
    const SimulatedMount::GotoAnswer first = mount.goTo(QStringLiteral("start"), atHourAngle(-1.5, 30), nowSeconds());
    advanceSeconds(first.seconds + 1);
    QList<Vec3> seen;
    for (int i = 0; i < 3; ++i) {
        // The first point is where the GoTo ended and the next two follow turns of 25 degrees
        // each, so the points lie at 0, 25 and 50 degrees about the axis. The wait covers each
        // turn and two seconds more, so no position is read while the mount still moves.
        if (i > 0) advanceSeconds(mount.rotateAxis(25, nowSeconds()).seconds + 2);
        // What a solve reports, taken back to the horizon frame as the alignment does.
        const RaDec solved = mount.skyPosition(nowSeconds());
        // The horizon frame is fixed to the ground, as the mount's axis is. Points taken at
        // different times can therefore be fitted as one circle there, which the turning sky would
        // not allow. Position and conversion must use the same clock time.
        seen << solveToHorizon(options.latitude, options.longitude, solved.decDeg, solved.raHours, nowSeconds());
    }
    // The fit can come back empty, so it is asserted before it is dereferenced.
    const std::optional<Vec3> axis = fitRaAxis(seen[0], seen[1], seen[2], options.latitude);
    ASSERT_TRUE(axis);
    const PolarAlignError measured = polarError(*axis, options.latitude);
    EXPECT_NEAR(measured.altitudeDeg * 60, options.polarAltArcmin, 1.0);
    EXPECT_NEAR(measured.azimuthDeg * 60, options.polarAzArcmin, 1.0);

    // An argument of 1.0 takes out the whole error: what is left must be below 0.1 arcminute in
    // total.
    telescope->adjustPolarAxis(1.0);
    EXPECT_LT(mount.polarError().totalDeg * 60, 0.1);
}

// The half-flux radius of the brightest unsaturated star near the frame's centre.
double centralHfr(const SkyRenderer::Frame& frame, QPoint at) {
    // The crop is 80 by 80 pixels around the given point and is read without a bounds check, so
    // the point must lie at least 40 pixels inside each edge. brightestStar() keeps 60 away from
    // them.
    const int half = 40;
    std::vector<double> pixels;
    // Row by row, the order in which the crop expects its pixels. The cast to quint8 matters
    // because char may be signed: a grey value of 200 would otherwise be read as -56.
    for (int y = at.y() - half; y < at.y() + half; ++y)
        for (int x = at.x() - half; x < at.x() + half; ++x)
            pixels.push_back(quint8(frame.gray[y * frame.width + x]));
    // The crop is also told where its corner lies in the frame and how large the whole frame is,
    // next to its own size of 2 * half each way.
    const FocusCrop crop(pixels, 2 * half, 2 * half, at.x() - half, at.y() - half, frame.width, frame.height, 1);
    return HfrAnalyzer::analyze(crop).value();
}

// The centre of the star whose 9 x 9 box holds the most light and no saturated pixel.
QPoint brightestStar(const SkyRenderer::Frame& frame) {
    // Stays null when nothing qualifies, which the caller tests with isNull(). A star found can
    // never be mistaken for that, as its coordinates are at least 60.
    QPoint best;
    double most = 0;
    // The margin of 60 pixels leaves room both for the 9 by 9 box here and for the 80 by 80 crop
    // that centralHfr() cuts around the result.
    for (int y = 60; y < frame.height - 60; y += 1) {
        for (int x = 60; x < frame.width - 60; x += 1) {
            const quint8 centre = quint8(frame.gray[y * frame.width + x]);
            // Skips sky background and faint stars cheaply before the 81 pixels of the box are
            // summed, and drops centres that are saturated already.
            if (centre < 60 || centre >= 250) continue;
            double sum = 0;
            bool saturated = false;
            for (int j = -4; j <= 4; ++j)
                for (int i = -4; i <= 4; ++i) {
                    const quint8 v = quint8(frame.gray[(y + j) * frame.width + x + i]);
                    // One saturated pixel anywhere in the box rules the place out. A clipped peak
                    // loses light, so the half-flux radius measured from it would be too large.
                    saturated |= v >= 250;
                    sum += v;
                }
            // Strictly greater, so of two places with the same sum the first in reading order
            // stays and the result does not vary between runs.
            if (!saturated && sum > most) {
                most = sum;
                best = {x, y};
            }
        }
    }
    return best;
}

TEST_F(SimulatedTelescopeTest, StarsBlurWithTheFocuserAndAVCurveSearchFromThirtyStepsOutEndsAtBestFocus) {
    SimulatedMount& mount = telescope->mount();
    advanceSeconds(mount.goTo(QStringLiteral("field"), atHourAngle(-1, 45), nowSeconds()).seconds + 1);
    // Chosen a little out of focus, where the bright stars are not saturated.
    telescope->setFocuserPosition(options.bestFocusStep + 15);
    // Picked once and then used for all focuser positions, so the radii compared below belong to
    // the same star. The mount tracks, and the star stays within the crop.
    const QPoint star = brightestStar(telescope->imagerFrame(1));
    ASSERT_FALSE(star.isNull()) << "a star to measure";

    // Moves the focuser, takes a new frame and measures it, so each call leaves the focuser at the
    // step it was given. Frames are not reused between calls.
    const auto hfrAt = [&](double step) {
        telescope->setFocuserPosition(step);
        return centralHfr(telescope->imagerFrame(1), star);
    };
    const double focused = hfrAt(options.bestFocusStep);
    // Thirty steps out the radius must be more than 2.5 times the focused one, so the search has a
    // real slope to descend. With 2 pixels in focus it would have to exceed 5.
    EXPECT_GT(hfrAt(options.bestFocusStep + 30), 2.5 * focused);
    EXPECT_NEAR(hfrAt(options.bestFocusStep - 20), hfrAt(options.bestFocusStep + 20), 0.15 * focused)
        << "a symmetric V";

    // The search counts from where it began, so its positions are offsets to startStep. Starting
    // 30 steps above best focus, the right solution is -30, and the last check also accepts -29
    // and -31.
    AutoFocusSearch search(FocusMetric::hfr);
    search.start();
    const int startStep = options.bestFocusStep + 30;
    // The guard ends a search that never settles after 80 measurements; the assertion on the
    // solution then reports it.
    for (int guard = 0; guard < 80 && !search.isDone(); ++guard) {
        const AutoFocusSearch::Step next = search.newMeasurement(hfrAt(startStep + search.position()));
        ASSERT_NE(next.next, AutoFocusSearch::Next::failed) << next.failure.toStdString();
        // The search only asks for a move and has to be told that it was made. Without moved() its
        // position would not follow, and the next measurement would be taken at the old step.
        if (next.next == AutoFocusSearch::Next::move) search.moved(next.delta);
    }
    ASSERT_TRUE(search.solution());
    EXPECT_LE(std::abs(startStep + *search.solution() - options.bestFocusStep), 1);
}

// The centroid of the saturated core at the frame's centre, within 30 pixels of it.
QPointF centralCore(const SkyRenderer::Frame& frame) {
    // Sums over the saturated pixels of a 60 by 60 box. The count is a double, so the division
    // gives a fraction of a pixel: pixels at x = 319 and 320 average to 319.5.
    double sx = 0, sy = 0, n = 0;
    for (int y = frame.height / 2 - 30; y < frame.height / 2 + 30; ++y)
        for (int x = frame.width / 2 - 30; x < frame.width / 2 + 30; ++x)
            if (quint8(frame.gray[y * frame.width + x]) >= 250) {
                sx += x;
                sy += y;
                ++n;
            }
    // With no saturated pixel the division would be by zero, so a null point is returned and the
    // caller asserts on it.
    return n > 0 ? QPointF(sx / n, sy / n) : QPointF();
}

TEST_F(SimulatedTelescopeTest, TheBahtinovMaskPatternReadsInFocusAtBestFocusAndOppositeSignsEitherSide) {
    SimulatedMount& mount = telescope->mount();
    // Mirach, the bright star beside M31; a sync first so that it lands in the middle of the frame.
    const RaDec mirach{1.16220, 35.6206};
    // The first GoTo lands off by the model's error, the sync takes that error out, and the second
    // brings the star to the middle. Without the second one the star could lie outside the box
    // that centralCore() searches.
    advanceSeconds(mount.goTo(QStringLiteral("Mirach"), mirach, nowSeconds()).seconds + 1);
    mount.sync(mount.skyPosition(nowSeconds()), nowSeconds());
    advanceSeconds(mount.goTo(QStringLiteral("Mirach"), mirach, nowSeconds()).seconds + 1);
    telescope->setBahtinovMask(true);
    telescope->setFocuserPosition(options.bestFocusStep);
    const SkyRenderer::Frame focused = telescope->imagerFrame(1);
    const QPointF star = centralCore(focused);
    ASSERT_FALSE(star.isNull()) << "the bright star in the middle";
    // The pick box in the 640-wide space of the displays, at four times the zoom: the star alone in it.
    const double toDisplay = 640.0 / focused.width;
    const QPointF pick(star.x() * toDisplay, star.y() * toDisplay);
    // The frame goes through JPEG first, so the analyser gets compressed data such as the live
    // view delivers and not the renderer's own pixels.
    const auto readAt = [&](double step) {
        telescope->setFocuserPosition(step);
        return measureBahtinovFrame(SkyRenderer::jpeg(telescope->imagerFrame(1)), std::nullopt, pick, 40.0,
                                    QStringLiteral("CCD live view"), 0.75);
    };
    const BahtinovResult atBest = readAt(options.bestFocusStep);
    ASSERT_TRUE(atBest.hasOverlay()) << atBest.message().toStdString();
    EXPECT_EQ(atBest.state(), BahtinovFocusState::inFocus) << atBest.errorPx();
    // Both readings are brought to the central angle found at best focus before their signs are
    // compared. A sign means something only relative to a direction along the pattern, and the two
    // readings must share it.
    const BahtinovResult outside =
        BahtinovAnalyzer::alignedTo(readAt(options.bestFocusStep + 10), atBest.centralAngle());
    const BahtinovResult inside =
        BahtinovAnalyzer::alignedTo(readAt(options.bestFocusStep - 10), atBest.centralAngle());
    ASSERT_TRUE(outside.hasOverlay()) << outside.message().toStdString();
    ASSERT_TRUE(inside.hasOverlay()) << inside.message().toStdString();
    EXPECT_GT(std::abs(outside.errorPx()), 1.0);
    // The product is negative only when the errors have opposite signs and neither is zero. The
    // next check allows their sizes to differ by up to 30 percent of the outer one: for 4 pixels
    // on one side, 2.8 to 5.2 on the other.
    EXPECT_LT(outside.errorPx() * inside.errorPx(), 0) << "either side of focus reads the other sign";
    EXPECT_NEAR(std::abs(outside.errorPx()), std::abs(inside.errorPx()), 0.3 * std::abs(outside.errorPx()));
}

TEST_F(SimulatedTelescopeTest, FramesAreTheSameForASeedAndDifferForAnother) {
    SimulatorOptions other = options;
    other.seed = options.seed + 1;
    // Neither of the two extra telescopes is started, as rendering a guider frame needs no server.
    SimulatedTelescope again(options);
    SimulatedTelescope different(other);
    // Frame numbers advance with every frame, so each telescope takes its first.
    const QByteArray mine = telescope->guiderFrame().gray;
    EXPECT_EQ(again.guiderFrame().gray, mine);
    EXPECT_NE(different.guiderFrame().gray, mine);
}

TEST_F(SimulatedTelescopeTest, TheUnguidedGuideStarDriftsAtTheSetRate) {
    const QPointF start = telescope->guideError();
    advanceSeconds(60);
    telescope->guiderFrame();
    const double drifted = std::hypot(telescope->guideError().x() - start.x(), telescope->guideError().y() - start.y());
    // The focal ratio of pixel size to length gives the scale: 206.265 times microns over
    // millimetres is arcseconds per pixel. With 3.75 micron pixels at 120 mm that is about 6.45,
    // so a drift of 0.2 arcseconds per second, 12 in a minute, would move the star by about 1.86
    // pixels.
    const double expected =
        60 * options.driftArcsecPerSec / (206.265 * options.guiderPixelMicrons / options.guiderFocalLengthMm);
    EXPECT_NEAR(drifted, expected, 0.01 * expected);
    // Guards the comparison above, which two zeros would also satisfy if the drift rate were set
    // to nothing.
    EXPECT_GT(drifted, 1);
}

TEST_F(SimulatedTelescopeTest, HomeSlewsToTheEastHorizonAndStopsTracking) {
    SimulatedMount& mount = telescope->mount();
    advanceSeconds(mount.goTo(QStringLiteral("field"), atHourAngle(1, 30), nowSeconds()).seconds + 1);
    // The mount has to be tracking first, otherwise the idle state after homing would prove
    // nothing.
    ASSERT_EQ(mount.status(nowSeconds()), SimulatedMount::Status::tracking);
    const SimulatedMount::GotoAnswer home = mount.goHome(nowSeconds());
    EXPECT_GT(home.seconds, 5);
    advanceSeconds(home.seconds + 1);
    EXPECT_EQ(mount.status(nowSeconds()), SimulatedMount::Status::idle);
    EXPECT_TRUE(mount.atHome());
    EXPECT_NEAR(mount.altitudeDeg(nowSeconds()), 0, 0.01);
    EXPECT_NEAR(mount.azimuthDeg(nowSeconds()), 90, 0.01);
    // Ten minutes of sidereal tracking would turn the mount by 2.5 degrees, far more than the
    // tolerance, so an axis that still ran would be seen.
    advanceSeconds(600);
    EXPECT_NEAR(mount.azimuthDeg(nowSeconds()), 90, 0.01) << "no tracking at home";
}

TEST_F(SimulatedTelescopeTest, APassTheAccountServerNeverIssuedGetsNoControl) {
    FakeVantrelAccessServer::AccessRequest forged;
    forged.form = 3;
    forged.pass = "made-up-pass";
    // Asks the server's decision directly, without opening a link. The answer for an unknown pass
    // still carries a port, the broadcast one, with role 0 and a result other than the 0 that
    // stands for granted.
    const FakeVantrelAccessServer::Decision decision = telescope->vantrel().decide(forged);
    EXPECT_EQ(decision.port, quint32(FakeVantrelAccessServer::kBroadcast));
    EXPECT_EQ(decision.role, 0);
    EXPECT_NE(decision.result, 0) << "not granted";
}

// The real device client through the account server's relay, as the application reaches it.
class SimulatedTelescopeClientTest : public SimulatedTelescopeTest {
protected:
    // The order matters. The base starts the simulator, which supplies the account address and the
    // relay address used here; singletons left from an earlier test are reset before the new
    // client is made; and the account address is stored before the account is reset, so it is in
    // place at the next sign-in.
    void SetUp() override {
        SimulatedTelescopeTest::SetUp();
        resetDebugLogForTests();
        resetMountNotifiersForTests();
        VantrelConnection::resetForTests();
        prefs.store().setString(QLatin1String(KorvoAccount::kServerUrlKey), telescope->accountUrl());
        KorvoAccount::resetForTests();
        state = std::make_unique<VantrelState>();
        client = &VantrelClient::initialize(state.get());
        client->connection().saveConnectionSettings(telescope->relayAddress());
    }
    // The client was given a bare pointer to the state, so it is taken down here while the
    // fixture's members still exist. The last call runs events that are still queued before those
    // members go.
    void TearDown() override {
        VantrelClient::resetInstanceForTests();
        VantrelConnection::resetForTests();
        KorvoAccount::resetForTests();
        resetMountNotifiersForTests();
        testing_support::processEvents();
    }

    // Events until the condition holds, the clock stepped to its next alarm in between.
    bool drive(const std::function<bool()>& condition, qint64 limitMs = 20000) {
        for (qint64 advanced = 0;;) {
            if (testing_support::settle(condition)) return true;
            if (advanced >= limitMs) return false;
            // A step ends at the next alarm, but is never longer than 50 ms: an alarm 12 ms away
            // gives 12, one 400 ms away gives 50, and none gives 50. Alarms thus fire one after
            // another with events handled between them, not all in one jump.
            const qint64 step = std::clamp<qint64>(clock.msUntilNextAlarm().value_or(50), 0, 50);
            clock.advance(step);
            advanced += step;
        }
    }
    // Runs a coroutine to its end while moving the clock. If it does not end within the drive
    // limit, the expectation fails and a default value is returned, so ASSERT_TRUE on a bool task
    // also stops the test.
    template <typename T> T finish(QCoro::Task<T> task) {
        auto outcome = testing_support::startTask(std::move(task));
        EXPECT_TRUE(drive([&] { return outcome->done; }));
        return outcome->value.value_or(T{});
    }
    void finish(QCoro::Task<> task) {
        auto outcome = testing_support::startTask(std::move(task));
        EXPECT_TRUE(drive([&] { return outcome->done; }));
    }

    // Signs in as the simulator's observer and connects with control of the telescope.
    void takeControl() {
        signInAndConnect(options.username, options.password);
        // Being on the master's link and having been given a role are separate facts, and both are
        // waited for. A failed assertion here leaves only this helper, so tests check
        // HasFatalFailure() after the call.
        ASSERT_TRUE(drive([&] { return client->connection().isMasterClient() && client->connection().hasRole(); }))
            << debugMessages().value()->join(QLatin1Char('\n')).toStdString();
    }
    // Signs in as the account and connects, with the role the telescope gives.
    void signInAndConnect(const QString& username, const QString& password) {
        testing_support::runTask(KorvoAccount::instance().signIn(username, password));
        ASSERT_TRUE(KorvoAccount::instance().isSignedIn());
        client->connection().setLoginCredentials(username);
        ASSERT_TRUE(finish(client->connection().connect()));
        // A connected link does not yet say who may control the telescope. Tests that look at
        // viewer or master mode need this decision first.
        ASSERT_TRUE(finish(client->connection().waitForRoleDecision()));
    }
    // Another user's window on the simulator, signed in as the account.
    std::unique_ptr<SharingPeer> otherWindow(const QString& username) {
        auto peer = std::make_unique<SharingPeer>(*telescope, QStringLiteral("window-") + username);
        peer->signInAs(username);
        return peer;
    }
    // The console's drop, taken in by the client as a lost link.
    void dropEveryLink() {
        telescope->console(QStringLiteral("drop"));
        ASSERT_TRUE(drive([&] { return client->connection().linkLost(); }, 3000));
    }
    bool reconnect() { return finish(client->connection().reconnectAfterLoss()); }
    bool isMaster() const { return client->connection().isMasterClient() && client->connection().hasRole(); }
    // One second beyond the time for which a lost master's seat is held, so that the seat has
    // surely lapsed: a grace of 30 s gives 31000 ms.
    qint64 graceMs() const { return qint64(options.controlGraceSeconds) * 1000 + 1000; }

    TemporaryPreferences prefs;
    TemporarySecureStore secure;
    StatusLineRecorder statusLine;
    // The device client's notices in words, as the application shows them.
    DeviceMessages deviceMessages;
    // Owned here, while the client below is only a pointer to the singleton and becomes invalid
    // when TearDown resets it.
    std::unique_ptr<VantrelState> state;
    VantrelClient* client = nullptr;
};

// After a drop the window asks for the role it held: a viewer back first, with control free
// because the master's seat was given up, does not take it.
TEST_F(SimulatedTelescopeClientTest, AViewerBackFirstAfterADropStaysAViewerThoughControlCameFree) {
    const std::unique_ptr<SharingPeer> observer = otherWindow(options.username);
    // The observer comes first and gets the master's seat, so the client that signs in next can
    // only be a viewer.
    ASSERT_TRUE(observer->connect() && observer->handshakeRole());
    signInAndConnect(options.secondUsername, options.secondPassword);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(client->connection().isViewerMode());
    dropEveryLink();
    if (HasFatalFailure()) return;
    // Nobody has returned by now, so the seat is given up and the controller's name is empty. A
    // client that simply took free control would become master at the reconnection below.
    clock.advance(graceMs());
    ASSERT_TRUE(telescope->sharing().controllerName().isEmpty());

    ASSERT_TRUE(reconnect());
    EXPECT_TRUE(client->connection().isViewerMode());
    EXPECT_FALSE(client->connection().isMasterClient());
    // The last access request shows how the result came about: the client asked only to watch, and
    // was not refused control.
    EXPECT_TRUE(telescope->vantrel().accessRequests().last().viewOnly);
    EXPECT_TRUE(telescope->sharing().controllerName().isEmpty());
    // Asked for later, control is the viewer's to take: the reconnection's view-only was once.
    EXPECT_TRUE(finish(client->control().requestControl()));
    EXPECT_FALSE(telescope->vantrel().accessRequests().last().viewOnly);
}

TEST_F(SimulatedTelescopeClientTest, AMasterBackWithinTheGraceSitsAgainAndOneBackLaterIsToldWhoHasControl) {
    takeControl();
    if (HasFatalFailure()) return;
    const std::unique_ptr<SharingPeer> visitor = otherWindow(options.secondUsername);
    // Connects while the client already has control, so this window is a viewer before the first
    // drop.
    ASSERT_TRUE(visitor->connect());

    // The viewer is back at once asking for control; the master 15 s later, and sits again.
    dropEveryLink();
    if (HasFatalFailure()) return;
    const std::optional<SharingPeer::Access> early = visitor->connect();
    ASSERT_TRUE(early);
    // In these tests 5556 is the port for watching and 5555 the one for control. The early visitor
    // is sent to watch because the seat is still held for the absent master.
    EXPECT_EQ(early->port, 5556u);
    clock.advance(15000);
    ASSERT_TRUE(reconnect());
    EXPECT_TRUE(isMaster());
    EXPECT_EQ(telescope->sharing().controllerName(), options.username);

    // Slower than the grace: the viewer has taken control, and the old master is told who has it.
    dropEveryLink();
    if (HasFatalFailure()) return;
    clock.advance(graceMs());
    const std::optional<SharingPeer::Access> taken = visitor->connect();
    ASSERT_TRUE(taken && taken->port == 5555u);
    // Emptied so that the text checked below must come from this reconnection and not from an
    // earlier one.
    statusLine.clear();
    ASSERT_TRUE(reconnect());
    EXPECT_TRUE(client->connection().isViewerMode());
    EXPECT_TRUE(statusLine.texts().contains(QStringLiteral("visitor has control now")))
        << statusLine.texts().join(" | ").toStdString();
}

TEST_F(SimulatedTelescopeClientTest, ABorrowerIsToldWhoLentItControlAndBorrowsAgainAfterADrop) {
    const std::unique_ptr<SharingPeer> observer = otherWindow(options.username);
    ASSERT_TRUE(observer->connect() && observer->handshakeRole());
    signInAndConnect(options.secondUsername, options.secondPassword);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(drive([&] { return !state->users().users().isEmpty(); }));
    statusLine.clear();
    // The message is one byte for the length of the name and then the name: 7 and the seven
    // letters of visitor. The two must agree if the name is changed. A single zero byte comes back
    // when the loan is accepted.
    observer->send(vantrelCode(VantrelCommands::LEND_CONTROL), QByteArray(1, char(7)) + "visitor");
    ASSERT_EQ(observer->take(vantrelCode(VantrelCommands::LEND_CONTROL)), QByteArray(1, '\0'));
    ASSERT_TRUE(drive([&] { return isMaster(); }));
    EXPECT_TRUE(statusLine.texts().contains(QStringLiteral("observer lent you control")))
        << statusLine.texts().join(" | ").toStdString();
    // A loan also hands control over, but the client must not take that for free control and
    // announce that it is taking it back.
    EXPECT_FALSE(statusLine.texts().contains(QStringLiteral("Control is free - taking it back")));
    // The lender connects again as a watcher; the user list then shows the loan to the client.
    ASSERT_TRUE(observer->connect());
    ASSERT_TRUE(drive([&] { return state->users().borrowedBy(options.secondUsername); }));

    dropEveryLink();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(reconnect());
    EXPECT_TRUE(isMaster());
    const std::optional<SharingPeer::Access> lender = observer->connect();
    ASSERT_TRUE(lender);
    // The lender's own access now answers with the result for lent control and names the borrower
    // as master, so the loan has outlived the drop.
    EXPECT_EQ(lender->result, 10) << "lent";
    EXPECT_EQ(lender->masterName, options.secondUsername);
    EXPECT_TRUE(drive([&] {
        return state->users().borrowedBy(options.secondUsername) && state->users().lenderName() == options.username;
    }));

    // Back after the grace: the loan has ended, control went back to its lender, and the borrower is told.
    dropEveryLink();
    if (HasFatalFailure()) return;
    clock.advance(graceMs());
    statusLine.clear();
    ASSERT_TRUE(reconnect());
    EXPECT_TRUE(client->connection().isViewerMode());
    EXPECT_TRUE(statusLine.texts().contains(QStringLiteral("The loan from observer ended - observer has control now")))
        << statusLine.texts().join(" | ").toStdString();
}

TEST_F(SimulatedTelescopeClientTest, ALenderBackAfterADropLendsStillAndIsToldWhenTheLoanEnded) {
    takeControl();
    if (HasFatalFailure()) return;
    const std::unique_ptr<SharingPeer> visitor = otherWindow(options.secondUsername);
    ASSERT_TRUE(visitor->connect());
    ASSERT_EQ(finish(client->control().lendControl(options.secondUsername)), LendResult::ok);
    // The loan is offered to the visitor first; the seat is taken when the visitor connects again
    // and completes the handshake on the next line. Only then is the loan seen in the user list.
    ASSERT_TRUE(visitor->take(vantrelCode(VantrelCommands::MASTER_AVAILABLE)));
    ASSERT_TRUE(visitor->connect() && visitor->handshakeRole());
    ASSERT_TRUE(drive([&] { return client->connection().hasRole() && state->users().lentBy(options.username); }));

    // Within the grace: the lender is a lender again, the borrower a borrower.
    dropEveryLink();
    if (HasFatalFailure()) return;
    statusLine.clear();
    // The client asks as the lender it was and not as a master, so it returns as a viewer even
    // though the borrower is not back yet.
    ASSERT_TRUE(reconnect());
    EXPECT_TRUE(client->connection().isViewerMode());
    EXPECT_TRUE(
        statusLine.texts().contains(QStringLiteral("You lent control to visitor - take it back from your profile")))
        << statusLine.texts().join(" | ").toStdString();
    const std::optional<SharingPeer::Access> borrower = visitor->connect();
    ASSERT_TRUE(borrower && borrower->port == 5555u);
    ASSERT_TRUE(drive([&] { return state->users().lentBy(options.username); }));

    // The borrower never comes back: the loan ends with the grace, and the lender is told.
    dropEveryLink();
    if (HasFatalFailure()) return;
    clock.advance(graceMs());
    statusLine.clear();
    ASSERT_TRUE(reconnect());
    EXPECT_TRUE(isMaster());
    EXPECT_TRUE(statusLine.texts().contains(QStringLiteral("Your loan to visitor ended - control is back with you")))
        << statusLine.texts().join(" | ").toStdString();
}

TEST_F(SimulatedTelescopeClientTest, AGuestWatchesAndASignedInObserverTakesControlAndSlews) {
    // No account is signed in here, so the connection is a guest's and may only watch, yet it
    // still receives the tracking state.
    ASSERT_TRUE(finish(client->connection().connect()));
    ASSERT_TRUE(finish(client->connection().waitForRoleDecision()));
    EXPECT_TRUE(client->connection().isViewerMode());
    ASSERT_TRUE(drive([&] { return serverTrackingStateNotifier().value() != nullptr; }));
    EXPECT_EQ(serverTrackingStateNotifier().value()->name, QStringLiteral("HOME"));
    // The guest's link is closed before the sign-in, so that the next connection asks for access
    // afresh with the observer's account.
    client->connection().disconnect();

    takeControl();
    if (HasFatalFailure()) return;

    const RaDec target = atHourAngle(-1, 41);
    TrackedObjectSend send;
    send.kind = TrackedObject::dso;
    send.lst = localSiderealHours(nowSeconds(), options.longitude);
    ASSERT_TRUE(client->pointing().sendTrackedObject(QStringLiteral("M31"), target.raHours, target.decDeg, send));
    // Sending only puts the request on its way; the mount's answer arrives later as an event. It
    // comes long before the slew of at least 5 s can end, so the mount must still be slewing
    // below.
    ASSERT_TRUE(drive([&] { return client->pointing().lastGotoReply().value().has_value(); }));
    const TargetGotoReply reply = *client->pointing().lastGotoReply().value();
    EXPECT_TRUE(reply.ok) << reply.message.toStdString();
    EXPECT_GE(reply.slewSeconds, 5);
    EXPECT_EQ(telescope->mount().status(nowSeconds()), SimulatedMount::Status::slewing);
    ASSERT_TRUE(mountSlewNotifier().value() != nullptr);
    // The application's slew display must last exactly as long as the mount's reply said.
    EXPECT_EQ(mountSlewNotifier().value()->duration.count(), reply.slewSeconds);
}

// The admin's takeover from the profile panel, its let-go and the master's return, through the
// real client: the takeover once freed the controller's name still in use and the window died.
TEST_F(SimulatedTelescopeClientTest, AnAdminTakesControlFromTheProfileLetsGoAndTheMasterGetsItBack) {
    const std::shared_ptr<ScriptedDialogs> dialogs = ScriptedDialogs::install();
    // Answers yes to each confirmation without a user. The dialogs are still recorded, so the test
    // can check their number and title.
    dialogs->onConfirm = [](const ConfirmRequest&) { return true; };
    StatusLineRecorder statusLine;
    SharingPeer observer(*telescope, QStringLiteral("observer-device"));
    observer.signInAs(options.username);
    const std::optional<SharingPeer::Access> held = observer.connect();
    // The observer has control before the admin arrives; the panel's button offers a takeover only
    // because someone else is in the seat.
    ASSERT_TRUE(held && held->port == 5555u);

    testing_support::runTask(KorvoAccount::instance().signIn(options.adminUsername, options.adminPassword));
    client->connection().setLoginCredentials(options.adminUsername);
    ASSERT_TRUE(finish(client->connection().connect()));
    ASSERT_TRUE(finish(client->connection().waitForRoleDecision()));
    ProfilePanelModel panel;
    const QString takeFromObserver = QStringLiteral("Take control from ") + options.username;
    ASSERT_TRUE(drive([&] { return panel.controlButton() && panel.controlButton()->label == takeFromObserver; }))
        << (panel.controlButton() ? panel.controlButton()->label.toStdString() : "no button");
    EXPECT_EQ(panel.accessTitle(), QStringLiteral("Viewer: ") + options.adminUsername);

    // The button acts by its present label. Here it asks for confirmation and takes control;
    // pressed again further down, when it reads Release control, it lets go.
    finish(panel.runGuarded([&] { return panel.pressControlButton(); }));
    ASSERT_EQ(dialogs->confirms.size(), 1);
    EXPECT_EQ(dialogs->confirms[0].title, takeFromObserver + u'?');
    ASSERT_TRUE(drive([&] { return client->connection().isMasterClient() && client->connection().hasRole(); }));
    // The old master is told explicitly that control was revoked, and only then connects again to
    // be given the watching port.
    EXPECT_EQ(observer.take(vantrelCode(VantrelCommands::MASTER_REVOKED)), QByteArray(1, '\x01'));
    const std::optional<SharingPeer::Access> watching = observer.connect();
    ASSERT_TRUE(watching);
    EXPECT_EQ(watching->port, 5556u) << "the observer watches meanwhile";
    // Alive well after the takeover, and saying so.
    clock.advance(3000);
    testing_support::processEvents();
    EXPECT_EQ(panel.accessTitle(), QStringLiteral("Admin: ") + options.adminUsername);
    ASSERT_TRUE(panel.controlButton());
    EXPECT_EQ(panel.controlButton()->label, QStringLiteral("Release control"));

    finish(panel.runGuarded([&] { return panel.pressControlButton(); }));
    EXPECT_TRUE(observer.take(vantrelCode(VantrelCommands::MASTER_AVAILABLE))) << "the master is offered it back";
    ASSERT_TRUE(drive([&] { return client->connection().isConnected() && !client->connection().isMasterClient(); }));
    EXPECT_EQ(panel.accessTitle(), QStringLiteral("Viewer: ") + options.adminUsername);
    const std::optional<SharingPeer::Access> back = observer.connect();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->port, 5555u) << "the master has control again";
    // The admin let go by choice and must not slip back into the seat when the observer returns to
    // it.
    EXPECT_FALSE(client->connection().isMasterClient());
    client->connection().disconnect();
    ScriptedDialogs::uninstall();
}

TEST_F(SimulatedTelescopeClientTest, GuidePulsesHoldTheDriftingGuideStar) {
    takeControl();
    if (HasFatalFailure()) return;
    GuidingSettings settings;
    settings.raDirections = settings.decDirections = 0xFFFF;
    ASSERT_TRUE(finish(client->guider().startGuiding(settings)));
    ASSERT_TRUE(drive([&] { return telescope->isGuiding(); }));
    telescope->guiderFrame();
    // The reference is taken after guiding has begun and from a fresh frame, so it is the error
    // that the pulses have to hold, not zero.
    const QPointF start = telescope->guideError();
    // The condition is never true, so this always runs the full minute, in steps of at most 50 ms.
    // A single jump of the clock would not let guide frames and pulses alternate. The false it
    // returns is expected and ignored.
    drive([] { return false; }, 60000); // a minute of guiding
    telescope->guiderFrame();
    const double left = std::hypot(telescope->guideError().x() - start.x(), telescope->guideError().y() - start.y());
    const double unguided =
        60 * options.driftArcsecPerSec / (206.265 * options.guiderPixelMicrons / options.guiderFocalLengthMm);
    // An unguided drift of more than 3 pixels makes the next limit meaningful: for a drift of 4
    // pixels, no more than 0.2 may be left.
    EXPECT_GT(unguided, 3);
    EXPECT_LT(left, 0.05 * unguided) << "the pulses take out what the mount drifts";
    ASSERT_TRUE(finish(client->guider().stopGuiding()));
    EXPECT_FALSE(telescope->isGuiding());
}

TEST_F(SimulatedTelescopeClientTest, AStoredScriptRunsStepByStepAtItsTimeAndStopsWhenAsked) {
    takeControl();
    if (HasFatalFailure()) return;
    QList<ScriptJob> listed;
    bool listedOnce = false;
    // The telescope's pointer serves only as the key under which the listener is kept. The lambda
    // refers to local variables, so it is removed with the same key at the end of the test, before
    // they go out of scope.
    client->scripts().addScriptsListener(this->telescope.get(), [&](const QList<ScriptJob>& jobs) {
        listed = jobs;
        listedOnce = true;
    });

    // Ten seconds ahead leaves time to store the job, list it and see that nothing has started one
    // second before it is due.
    const double startsAt = nowSeconds() + 10;
    ScriptJob job;
    job.id = QString::number(Clock::instance().nowUtcMicros());
    job.scheduled = DateTime::fromMicrosecondsSinceEpoch(qint64(startsAt * 1e6), true);
    job.targetName = QStringLiteral("M31");
    const RaDec target = atHourAngle(-1, 41);
    job.targetRa = target.raHours;
    job.targetDec = target.decDeg;
    job.savedBy = options.username;
    ASSERT_TRUE(finish(client->scripts().setScript(job)))
        << client->scripts().lastScriptError().value_or(QString()).toStdString();
    client->scripts().requestScripts();
    ASSERT_TRUE(drive([&] { return listedOnce; }));
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed.front().targetName, QStringLiteral("M31"));

    // Nothing runs before its time; then the steps follow one another, the GoTo moving the mount.
    client->scripts().requestScriptState();
    ASSERT_TRUE(drive([&] { return nowSeconds() >= startsAt - 1; }));
    EXPECT_FALSE(state->scriptRunning());
    QList<qint64> seen;
    ASSERT_TRUE(drive(
        [&] {
            // Notes a phase once, when it differs from the last one noted. The condition is
            // evaluated again after clock steps of at most 50 ms, so each phase has to last longer
            // than that to be seen.
            if (state->scriptRunning() && (seen.isEmpty() || seen.back() != state->scriptPhase()))
                seen << state->scriptPhase();
            if (state->scriptPhase() == 3 && seen.size() == 3) {
                EXPECT_EQ(telescope->mount().status(nowSeconds()), SimulatedMount::Status::slewing);
            }
            return state->scriptPhase() == kScriptStepCapture;
        },
        60000));
    // The drive stops when the capture phase appears, so the list ends with it. The order and
    // completeness are checked together: a skipped, repeated or swapped step changes the list.
    EXPECT_EQ(seen, (QList<qint64>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(state->scriptTarget(), QStringLiteral("M31"));
    EXPECT_EQ(state->scriptOwner().compare(options.username, Qt::CaseInsensitive), 0);

    // Stopped while it captures: the run ends there and the store no longer holds the job.
    listedOnce = false;
    ASSERT_TRUE(finish(client->scripts().cancelScript()))
        << client->scripts().lastScriptError().value_or(QString()).toStdString();
    ASSERT_TRUE(drive([&] { return !state->scriptRunning() && listedOnce; }));
    EXPECT_TRUE(listed.isEmpty());
    const double stoppedAt = nowSeconds();
    // Waits longer than three steps would take, so a run that had only paused would have moved on
    // by then.
    ASSERT_TRUE(drive([&] { return nowSeconds() > stoppedAt + 3 * options.scriptStepSeconds; }));
    EXPECT_FALSE(state->scriptRunning()) << "a stopped script does not resume";
    EXPECT_NE(state->scriptPhase(), 9) << "nor goes on to park";
    client->scripts().removeScriptsListener(this->telescope.get());
}

// The ASI camera's and the DSLR's files hold the frame's pixels where readers look for them.
TEST_F(SimulatedTelescopeTest, CaptureFilesHoldTheFramesPixelsInFitsAndDngLayouts) {
    // Wider than high, so a writer that swaps the axes would fail the checks on size and position.
    SkyRenderer::Frame frame{300, 200, QByteArray(300 * 200, '\0')};
    for (int i = 0; i < frame.gray.size(); ++i)
        frame.gray[i] = char(i * 7 % 251);
    CaptureFiles::Facts facts;
    facts.camera = QStringLiteral("Canon EOS 250D");
    // This count of seconds is 19:00:00 UTC on 1 October 2025, the date that the header check
    // below expects.
    facts.startUtc = QDateTime::fromSecsSinceEpoch(1'759'345'200, QTimeZone::utc());
    facts.exposureSeconds = 2;

    const QByteArray fits = CaptureFiles::fits(frame, facts);
    // FITS files are made of blocks of 2880 bytes, and both header and data are padded to whole
    // blocks.
    ASSERT_EQ(fits.size() % 2880, 0);
    const auto card = [&](const char* key) {
        // Header cards are 80 characters each: the keyword in the first 8, an equals sign and a
        // space, then up to 70 for the value. The search covers four blocks and returns an empty
        // value if the keyword is not there, which fails the comparison.
        for (qsizetype at = 0; at < 2880 * 4; at += 80)
            if (fits.mid(at, 8).trimmed() == key) return fits.mid(at + 10, 70).trimmed();
        return QByteArray();
    };
    EXPECT_EQ(card("NAXIS1"), "300");
    EXPECT_EQ(card("NAXIS2"), "200");
    EXPECT_TRUE(card("DATE-OBS").startsWith("'2025-10-01T19:00:00.000'")) << card("DATE-OBS").toStdString();
    qsizetype data = 0;
    while (fits.mid(data, 3) != "END")
        data += 80;
    // The data start at the first block after the one that holds END: with END at byte 800 that is
    // 2880, and with END at byte 2880 it is 5760.
    data = (data / 2880 + 1) * 2880;
    const int x = 123, y = 77;
    const qsizetype at = data + 2 * (qsizetype(y) * 300 + x);
    // FITS stores 16-bit values signed and with the high byte first, shifted by 32768 to hold
    // unsigned ones. The grey value 164 becomes 164 * 257 = 42148, is stored as 9380, the bytes 24
    // and A4 in hexadecimal, and is shifted back here. The factor 257 spreads 0 to 255 over 0 to
    // 65535.
    const int stored = qint16((quint8(fits[at]) << 8) | quint8(fits[at + 1])) + 32768;
    EXPECT_EQ(stored, quint8(frame.gray[y * 300 + x]) * 257);

    const QByteArray dng = CaptureFiles::dng(frame, facts);
    // The mark of a little-endian TIFF, on which DNG is built. The length is given because the
    // fourth byte is a zero that would otherwise end the string.
    ASSERT_TRUE(dng.startsWith(QByteArray("II*\0", 4)));
    ByteReader reader(dng, Endian::Little);
    reader.skip(4);
    // After the four bytes of the mark comes the offset of the first directory, counted from the
    // start of the file.
    const quint32 ifd = reader.u32();
    ByteReader entries(QByteArrayView(dng).sliced(ifd), Endian::Little);
    const int count = entries.u16();
    quint32 stripOffset = 0, stripBytes = 0;
    bool dngVersion = false;
    for (int i = 0; i < count; ++i) {
        const quint16 tag = entries.u16();
        // An entry has 12 bytes: the tag in 2, type and count in the 6 skipped here, and the value
        // in the last 4. All three parts must be read for each entry, or the next tag would be
        // taken from the wrong place.
        entries.skip(6);
        const quint32 value = entries.u32();
        if (tag == 273) stripOffset = value;
        if (tag == 279) stripBytes = value;
        dngVersion |= tag == 50706;
    }
    EXPECT_TRUE(dngVersion);
    ASSERT_EQ(stripBytes, 300u * 200u * 2u);
    // The pixels are one strip of 300 * 200 * 2 = 120000 bytes that ends exactly where the file
    // does, so a truncated file or trailing bytes are noticed.
    ASSERT_EQ(stripOffset + stripBytes, quint32(dng.size()));
    const qsizetype pixel = stripOffset + 2 * (qsizetype(y) * 300 + x);
    // Low byte first, unlike in the FITS file, and without the shift by 32768. The value must
    // again be 42148.
    EXPECT_EQ(quint8(dng[pixel]) | (quint8(dng[pixel + 1]) << 8), quint8(frame.gray[y * 300 + x]) * 257);
}

TEST_F(SimulatedTelescopeClientTest, AScriptsCaptureStepTakesItsProgrammeThenParks) {
    takeControl();
    if (HasFatalFailure()) return;
    ScriptJob job;
    job.id = QString::number(Clock::instance().nowUtcMicros());
    job.scheduled = DateTime::fromMicrosecondsSinceEpoch(Clock::instance().nowUtcMicros() + 5'000'000, true);
    job.targetName = QStringLiteral("M31");
    const RaDec target = atHourAngle(-1, 41);
    job.targetRa = target.raHours;
    job.targetDec = target.decDeg;
    job.savedBy = options.username;
    // Two 4-second bulb frames through each of two filters.
    job.exposureKey = QStringLiteral("B");
    job.shutterSeconds = 4;
    job.frameCount = 2;
    job.intervalSeconds = 1;
    job.filters = {FilterSlot::l, FilterSlot::r};
    ASSERT_TRUE(finish(client->scripts().setScript(job)));
    client->scripts().requestScriptState();
    ASSERT_TRUE(drive([&] { return state->scriptPhase() == kScriptStepCapture; }, 60000));
    // Files appear only as exposures finish, so none may exist when the capture step has just
    // begun.
    EXPECT_TRUE(telescope->capturedFiles().isEmpty());
    // The capture step lasts as long as its four frames, then the mount parks.
    const double captureFrom = nowSeconds();
    ASSERT_TRUE(drive([&] { return state->scriptPhase() == 9; }, 60000));
    EXPECT_EQ(telescope->capturedFiles().size(), 4);
    // A lower limit for two frames through each of two filters, each with its exposure and
    // download: with a download of 2 s it is 4 * 6 = 24 s. The pauses between frames may add to
    // it.
    EXPECT_GE(nowSeconds() - captureFrom, 4 * (4 + options.downloadSeconds));
    EXPECT_TRUE(telescope->mount().atHome());
    ASSERT_TRUE(drive([&] { return !state->scriptRunning(); }, 20000));
}

TEST_F(SimulatedTelescopeClientTest, TheSkyCameraShowsTheStarsAboveTheSiteAndTakesItsControls) {
    takeControl();
    if (HasFatalFailure()) return;
    // Fetches a new picture at each call. Without one it returns a null image, whose size then
    // fails the check below.
    const auto frame = [&] {
        const std::optional<QByteArray> jpeg = finish(client->skyCam().fetchSkyCamFrame());
        return jpeg ? QImage::fromData(*jpeg).convertToFormat(QImage::Format_Grayscale8) : QImage();
    };
    // Counts pixels of at least 80 that are brighter than the 24 around them. Equal neighbours
    // cancel each other, so a flat, clipped top counts as no star. The border of 2 pixels keeps
    // the window inside the image.
    const auto starsIn = [](const QImage& image) {
        int stars = 0;
        for (int y = 2; y < image.height() - 2; ++y)
            for (int x = 2; x < image.width() - 2; ++x) {
                const int v = image.constScanLine(y)[x];
                if (v < 80) continue;
                bool peak = true;
                for (int j = -2; j <= 2 && peak; ++j)
                    for (int i = -2; i <= 2 && peak; ++i)
                        peak = (i == 0 && j == 0) || image.constScanLine(y + j)[x + i] < v;
                stars += peak ? 1 : 0;
            }
        return stars;
    };
    const QImage first = frame();
    ASSERT_EQ(first.size(), QSize(640, 640));
    // The lens draws a circle in the square picture, so the corner must stay dark.
    EXPECT_LT(first.pixelColor(2, 2).value(), 20) << "outside the lens";
    const int bright = starsIn(first);
    EXPECT_GT(bright, 20) << "the brightest stars above the horizon";

    const std::optional<SkyCamCtrls> controls = finish(client->skyCam().fetchSkyCamCtrls());
    ASSERT_TRUE(controls);
    EXPECT_EQ(controls->mode, 3);
    const SkyCamSetResult gain = finish(client->skyCam().setSkyCamCtrl(SkyCamCtrls::gainId, 100));
    EXPECT_TRUE(gain.accepted);
    ASSERT_TRUE(gain.ctrls);
    EXPECT_EQ(gain.ctrls->gain, 100);
    // Compared with the count taken before the gain was changed, which shows that the control acts
    // on the picture and is not merely echoed in the reply.
    EXPECT_GT(starsIn(frame()), bright) << "more gain, more stars";
    EXPECT_FALSE(finish(client->skyCam().setSkyCamCtrl(SkyCamCtrls::modeId, 2)).accepted) << "no such mode";
}

// The same telescope with a DSLR in place of the ASI camera.
class SimulatedDslrClientTest : public SimulatedTelescopeClientTest {
protected:
    void SetUp() override {
        // Set before the base SetUp, which constructs the telescope from these options.
        options.dslr = true;
        SimulatedTelescopeClientTest::SetUp();
    }
};

TEST_F(SimulatedDslrClientTest, TheDslrIsFoundShowsLiveViewAndItsPhotosAndRunsLeaveRawFiles) {
    takeControl();
    if (HasFatalFailure()) return;
    const CameraScanResult scan = finish(client->cameras().scanAndInitializeCameras());
    EXPECT_TRUE(scan.dslrInitialized) << scan.error.value_or(QString()).toStdString();
    EXPECT_FALSE(scan.ccdInitialized);
    EXPECT_EQ(state->availableDSLRs(), QStringList{options.dslrName})
        << debugMessages().value()->join('\n').toStdString();
    // The camera's settings arrive after the scan has returned, so they are waited for before one
    // is read.
    ASSERT_TRUE(drive([&] { return state->dslrSettings().contains(QStringLiteral("shutterSpeed")); }));
    EXPECT_EQ(state->dslrSettings().value(QStringLiteral("shutterSpeed")).toString(), QStringLiteral("1/30"));

    ASSERT_TRUE(finish(client->dslrImaging().handleStartLiveView()));
    ASSERT_TRUE(drive([&] { return state->dslrLiveViewFrame().has_value(); }))
        << debugMessages().value()->join('\n').toStdString();
    EXPECT_EQ(QImage::fromData(*state->dslrLiveViewFrame()).size(), QSize(options.sensorWidth, options.sensorHeight));

    // A quick photo at the camera's shutter speed: its preview comes back and its RAW file is written.
    client->dslr().setDSLRShutterSpeed(QStringLiteral("2"));
    ASSERT_TRUE(finish(client->captureRuns().quickCaptureDSLR())) << debugMessages().value()->join('\n').toStdString();
    ASSERT_TRUE(drive([&] { return state->lastDSLRPreview().has_value(); }));
    // Exactly one file so far; the count after the bulb run builds on it.
    ASSERT_EQ(telescope->capturedFiles().size(), 1);
    // Named as the photo listing keeps the observer's own DSLR files.
    const QString name = QFileInfo(telescope->capturedFiles().front()).fileName();
    EXPECT_TRUE(DownloadListModel::matchesImagerRoute(ImagerRoute::dslr, name)) << name.toStdString();
    EXPECT_TRUE(name.startsWith(DownloadListModel::ownFilePrefix(options.username) + u'_')) << name.toStdString();

    // A bulb run of two 3-second frames: the status passes through exposing and waiting, each
    // frame's preview number rises, and the run ends.
    state->updateCaptureActive(true, CaptureCamera::dslr, CaptureMode::bulb);
    ASSERT_TRUE(finish(client->captureRuns().startCaptureDSLR(3, 2, 1)));
    ASSERT_TRUE(drive([&] {
        return state->captureActive() && state->captureTimeElapsed() != QStringLiteral("00:00:00");
    })) << debugMessages().value()->join('\n').toStdString();
    ASSERT_TRUE(drive([&] { return !state->captureActive(); }, 60000))
        << debugMessages().value()->join('\n').toStdString();
    // The quick photo and the two bulb frames.
    EXPECT_EQ(telescope->capturedFiles().size(), 3);
    const QByteArray raw = [&] {
        QFile file(telescope->capturedFiles().back());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    // Two bytes for each pixel and a header on top, so the file must be larger than the pixels
    // alone. A file that could not be opened gives an empty array and fails here.
    EXPECT_GT(raw.size(), options.sensorWidth * options.sensorHeight * 2);
}

// The console's faults: a frame cut short, half a minute's silence, every link dropped.
TEST_F(SimulatedTelescopeClientTest, TheConsoleFaultsCutStallAndDropTheLinkAsTheySay) {
    ASSERT_TRUE(finish(client->connection().connect()));
    ASSERT_TRUE(finish(client->connection().waitForRoleDecision()));
    // The tracking state asked once more; true when its answer came within limitMs.
    const auto answered = [&](qint64 limitMs) {
        // The old value is cleared first, otherwise a state received earlier would count as the
        // answer.
        serverTrackingStateNotifier().setValue(nullptr);
        client->pointing().requestTrackingState();
        return drive([] { return serverTrackingStateNotifier().value() != nullptr; }, limitMs);
    };
    ASSERT_TRUE(answered(2000));
    // Lets two seconds pass, so that replies still due from connecting cannot be mistaken for
    // answers to the requests below.
    drive([] { return false; }, 2000); // the viewer's start-up answered

    // cut: the next frame goes out cut short; the replies after it are read again.
    EXPECT_EQ(telescope->console(QStringLiteral("cut")), "the next frame goes out cut short after 16 bytes");
    // The cut strikes the next frame sent, so this request provides one to be cut. Its own answer
    // is not expected to arrive whole.
    client->pointing().requestTrackingState();
    ASSERT_TRUE(drive([&] { return !telescope->vantrel().cutPending(); }, 2000));
    // The first answer after the cut gets 7 s, as the client has to find its way back to whole
    // frames. The second must come within the usual second, which shows that it has.
    EXPECT_TRUE(answered(7000));
    EXPECT_TRUE(answered(1000));

    // stall: nothing is answered for that long, and then all of it.
    EXPECT_EQ(telescope->console(QStringLiteral("stall 5")), "answering nothing for 5 s");
    // Silence is expected for 4.5 of the 5 s. The next line sends nothing new: the request made
    // here is answered late, within one second more.
    EXPECT_FALSE(answered(4500));
    EXPECT_TRUE(drive([] { return serverTrackingStateNotifier().value() != nullptr; }, 1000));
    // A wrong argument is answered with the permitted range and leaves the simulator answering as
    // before.
    EXPECT_EQ(telescope->console(QStringLiteral("stall soon")), "stall takes seconds from 0 to 3600");
    EXPECT_TRUE(answered(1000));

    // drop: every link ends, and the client takes it as lost.
    EXPECT_EQ(telescope->console(QStringLiteral("drop")), "dropped 1 link(s)");
    EXPECT_TRUE(drive([&] { return client->connection().linkLost(); }, 2000));
    EXPECT_TRUE(telescope->console(QStringLiteral("help")).contains(QStringLiteral("drop, stall [seconds], cut")));
}

// A simulator started again on the ports it had is found at the same address.
TEST(SimulatedTelescopePorts, AreTheOnesAsked) {
    ManualClock clock;
    clock.install();
    QTemporaryDir captures;
    SimulatorOptions fixed;
    fixed.captureFolder = captures.path();
    {
        // Three free ports, told apart by holding them together.
        QTcpServer probes[3];
        // The three are open at the same time, so the system cannot hand out one port twice. They
        // close at the end of the block, before the simulator needs the ports.
        for (QTcpServer& probe : probes)
            ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        fixed.accountPort = probes[0].serverPort();
        fixed.broadcastPort = probes[1].serverPort();
        fixed.mainPort = probes[2].serverPort();
    }
    // Each telescope is destroyed at the end of its turn, so the second start also shows that the
    // first gave its ports back.
    for (int start = 0; start < 2; ++start) {
        SimulatedTelescope again(fixed);
        ASSERT_TRUE(again.start()) << "start " << start;
        EXPECT_EQ(again.broadcastPort(), fixed.broadcastPort);
        EXPECT_EQ(again.mainPort(), fixed.mainPort);
        EXPECT_EQ(again.accountUrl(), QStringLiteral("http://127.0.0.1:%1").arg(fixed.accountPort));
    }
}

} // namespace

// Plate-solve centring through the real device client against the fake telescope's solve and
// GoTo replies, and its measures.

#include "pointing/plate_solve_assist.h"

#include "device/vantrel_state.h"
#include "models/mount_notifiers.h"
#include "pointing/pointing_device.h"
#include "shell/celestial_positions_notifier.h"
#include "support/fake_vantrel_device_replies.h"
#include "support/hang_watchdog.h"
#include "support/payload_bytes.h"
#include "support/role_link_fixture.h"

#include <QTimer>

#include <cmath>
#include <limits>

namespace {

// Runs plate-solve centring from start to stop against a scripted telescope. Each test links up,
// scripts the solves and GoTo answers with telescope(), and starts position polling, which names
// the target. It then runs the centring and checks its result, its progress texts and the payloads
// sent. In the tests that check them, the centring flag and the polling pause must both be clear
// once a run has ended. The last test needs no link and checks the angle measures by themselves.
class PlateSolveAssistTest : public RoleLinkFixture {
protected:
    // The notifiers and the centring state are shared by the whole process, so whatever an earlier
    // test left there would otherwise decide this one's outcome.
    void SetUp() override {
        RoleLinkFixture::SetUp();
        resetMountNotifiersForTests();
        resetCelestialPositionsNotifierForTests();
        PlateSolveAssist::resetForTests();
    }
    void TearDown() override {
        resetCelestialPositionsNotifierForTests();
        resetMountNotifiersForTests();
        RoleLinkFixture::TearDown();
    }

    // Each solve answers the next position of the list (the last one again when it runs out);
    // each forced GoTo answers a slew of slewSeconds.
    void telescope(QList<std::pair<double, double>> solves, double slewSeconds, double solverFov = 1.2) {
        // The list sits behind a shared pointer because the reply lambda is not mutable, yet has
        // to use up one entry per call. It must hold at least one position: takeFirst() runs only
        // while two or more remain, so the last entry is kept and repeated.
        auto remaining = std::make_shared<QList<std::pair<double, double>>>(std::move(solves));
        vantrel.setReply(code(C::PLATE_SOLVE), [remaining, solverFov](const QByteArray&) {
            const auto [ra, dec] = remaining->size() > 1 ? remaining->takeFirst() : remaining->first();
            QByteArray reply = DeviceReplies::plateSolve(0, true, ra, dec, "solved");
            // The solver's field of view sits at byte 36.
            ByteWriter fov(Endian::Little);
            fov.f64(solverFov);
            reply.replace(36, 8, fov.take());
            return reply;
        });
        // The coordinates at bytes 32 and 40 of the request are echoed back, so the mount always
        // claims to go exactly where it was sent. Any remaining offset therefore comes from the
        // scripted solves alone.
        vantrel.setReply(code(C::TRACKED_OBJECT), [slewSeconds](const QByteArray& payload) {
            return DeviceReplies::trackedObject(littleDouble(payload, 32), littleDouble(payload, 40), 40, 100,
                                                slewSeconds, "Slewing");
        });
    }

    PlateSolveCenterResult centre(PlateSolveCenterStop stop) {
        // Runs the centring to its end and returns its result. The second callback reads the
        // member on each call, so a change to cancel during a run would be seen.
        return finish(PlateSolveAssist::center(
            device, [this](const QString& text, std::optional<bool>) { progress << text; }, stop,
            [this] { return cancel; }));
    }

    std::shared_ptr<PointingDevice> device = appPointingDevice();
    QStringList progress;
    bool cancel = false;
};

TEST_F(PlateSolveAssistTest, ConvergesWhenTheTargetComesIntoTheFrame) {
    connectAsMaster();
    // 1.4° off at first, then 0.11°: within half the solver's 1.2° field.
    telescope({{5.65, 23.0}, {5.58, 22.1}}, 6);
    // Against this target the first solve is 0.075 h off, about 1.04° on the sky at this
    // declination, and 0.99° in declination, together 1.43°. The second is 0.11° off, below the
    // 0.6° limit, so one correction is enough.
    client->pointing().startPositionPolling(QStringLiteral("M1"), TrackedObject::dso, 5.575, 22.0145);
    const PlateSolveCenterResult result = centre(PlateSolveCenterStop::inFrame);
    EXPECT_TRUE(result.ok) << result.message.toStdString();
    EXPECT_TRUE(result.message.startsWith("M1 is in frame (")) << result.message.toStdString();
    ASSERT_TRUE(result.offset.has_value());
    EXPECT_LT(*result.offset, 0.6);
    EXPECT_EQ(progress.first(), "Pass 1/3: solving…");
    EXPECT_TRUE(progress.contains("Pass 1/3: slewing 6s…"));
    EXPECT_EQ(progress.last(), result.message);
    EXPECT_EQ(payloadsOf(C::PLATE_SOLVE).size(), 2);
    // Not every payload with this code is a forced GoTo, so the last one is checked, at byte 49,
    // which carries the forced flag.
    const QList<QByteArray> gotos = payloadsOf(C::TRACKED_OBJECT);
    ASSERT_FALSE(gotos.isEmpty());
    EXPECT_EQ(gotos.last()[49], '\x01') << "the correction is a forced GoTo";
    EXPECT_EQ(client->state()->mountRaHours(), 5.58) << "the mount's position is the last solution";
    EXPECT_FALSE(PlateSolveAssist::isCentering());
    EXPECT_FALSE(client->pointing().positionPollingPaused());
}

TEST_F(PlateSolveAssistTest, StopsAfterItsPassesAndRefusesASecondRun) {
    connectAsMaster();
    // A single entry repeats for every solve, so the offset stays near 15° however often the mount
    // is corrected and the run can only end by using up its passes.
    telescope({{6.5, 30.0}}, 2);
    client->pointing().startPositionPolling(QStringLiteral("M1"), TrackedObject::dso, 5.575, 22.0145);
    // The task is started but not awaited, which leaves it suspended with polling paused while the
    // second run is tried.
    auto first = testing_support::startTask(PlateSolveAssist::center(
        device, [](const QString&, std::optional<bool>) {}, PlateSolveCenterStop::inFrame, [] { return false; }));
    EXPECT_TRUE(client->pointing().positionPollingPaused());
    const PlateSolveCenterResult second = centre(PlateSolveCenterStop::inFrame);
    EXPECT_EQ(second.message, "Center already running");
    ASSERT_TRUE(drive([&] { return first->done; }, 120000));
    ASSERT_TRUE(first->value.has_value());
    EXPECT_FALSE(first->value->ok);
    EXPECT_TRUE(first->value->message.startsWith("Stopped after 3 passes (")) << first->value->message.toStdString();
    // The count also shows that the refused run sent no solve of its own.
    EXPECT_EQ(payloadsOf(C::PLATE_SOLVE).size(), 4) << "three corrected passes and the verifying solve";
    EXPECT_FALSE(client->pointing().positionPollingPaused());
}

TEST_F(PlateSolveAssistTest, ALostLinkEndsItWithAClearStatus) {
    connectAsMaster();
    telescope({{5.65, 23.0}}, 6);
    // Must follow telescope(), which installs this reply. Without it the corrective GoTo stays
    // unanswered and the run is still waiting when the link drops.
    vantrel.clearReply(code(C::TRACKED_OBJECT));
    client->pointing().startPositionPolling(QStringLiteral("M1"), TrackedObject::dso, 5.575, 22.0145);
    auto run = testing_support::startTask(PlateSolveAssist::center(
        device, [this](const QString& text, std::optional<bool>) { progress << text; },
        PlateSolveCenterStop::inFrame, [] { return false; }));
    // Waits for the correction to be announced, so that the link is cut after the solve and not
    // before it.
    ASSERT_TRUE(drive([&] { return progress.filter("correcting").size() == 1; }, 10000));
    vantrel.closeConnections(FakeVantrelAccessServer::kMain);
    ASSERT_TRUE(drive([&] { return run->done; }, 30000));
    ASSERT_TRUE(run->value.has_value());
    EXPECT_FALSE(run->value->ok);
    EXPECT_EQ(run->value->message, "Center stopped: no GoTo reply");
    EXPECT_FALSE(PlateSolveAssist::isCentering());
}

TEST_F(PlateSolveAssistTest, ASolutionOffTheSkyStopsItWithAClearStatus) {
    HangWatchdog watchdog;
    connectAsMaster();
    // With a sidereal time on hand a solution goes on to the mount side's hour angle.
    CelestialPositions sky;
    sky.currentLst = 3.25;
    celestialPositionsNotifier().setValue(CelestialPositions::make(std::move(sky)));
    client->pointing().startPositionPolling(QStringLiteral("M1"), TrackedObject::dso, 5.575, 22.0145);
    // Neither value can be wrapped into 0 to 24 h by repeated subtraction: 1e300 - 24 is still
    // 1e300 in a double, and infinity stays infinite. 1e300 is also finite, so a test for
    // finiteness alone would let it through.
    for (const double ra : {1e300, std::numeric_limits<double>::infinity()}) {
        progress.clear();
        telescope({{ra, 22.0}}, 6);
        // Payloads pile up over both rounds, so only those sent after this mark belong to the
        // current one.
        const qsizetype gotosBefore = payloadsOf(C::TRACKED_OBJECT).size();
        const PlateSolveCenterResult result = centre(PlateSolveCenterStop::inFrame);
        EXPECT_FALSE(result.ok) << ra;
        EXPECT_EQ(result.message, "Center stopped: solution out of range") << ra;
        ASSERT_FALSE(progress.isEmpty());
        EXPECT_EQ(progress.last(), result.message);
        EXPECT_FALSE(PlateSolveAssist::isCentering());
        EXPECT_EQ(client->state()->mountRaHours(), 0.0) << "the mount's position is not moved off the sky";
        for (const QByteArray& sent : payloadsOf(C::TRACKED_OBJECT).mid(gotosBefore))
            EXPECT_EQ(sent[49], '\x00') << "no corrective GoTo after a refused solution";
        // The event loop still turns: a timer set now fires.
        bool fired = false;
        QTimer::singleShot(0, [&fired] { fired = true; });
        EXPECT_TRUE(drive([&] { return fired; }));
    }
}

TEST_F(PlateSolveAssistTest, Measures) {
    // Below one degree the offset is given in arcminutes, 0.75 × 60 = 45.0.
    EXPECT_EQ(PlateSolveAssist::formatOffset(0.75), "45.0′");
    EXPECT_EQ(PlateSolveAssist::formatOffset(1.234), "1.23°");
    // One hour of right ascension on the equator is 15°; one degree of declination is one degree.
    EXPECT_NEAR(PlateSolveAssist::separationDeg(1, 0, 2, 0), 15.0, 1e-9);
    EXPECT_NEAR(PlateSolveAssist::separationDeg(5, 10, 5, 11), 1.0, 1e-9);
    // Twelve hours apart at 89.9° means opposite sides of the pole, so the short way is 0.1° +
    // 0.1°.
    EXPECT_NEAR(PlateSolveAssist::separationDeg(3, 89.9, 15, 89.9), 0.2, 1e-6);
    VantrelState state;
    EXPECT_EQ(PlateSolveAssist::opticsFov(state), 0.0);
    state.updateScopeParams({{QStringLiteral("focal"), 140}});
    EXPECT_NEAR(PlateSolveAssist::opticsFov(state), 0.7367, 1e-4);

    // A target the device computes is measured against the app's ephemeris until a GoTo answered.
    CelestialPositions sky;
    sky.planetaryRA[TrackedObject::jupiter] = 4.5;
    sky.planetaryDec[TrackedObject::jupiter] = 21;
    celestialPositionsNotifier().setValue(CelestialPositions::make(std::move(sky)));
    // The target carries zero coordinates, so Jupiter's place can only come from the planetary
    // maps, looked up by kind. The star has no entry there and yields nothing, not a position of
    // 0, 0.
    const auto coords = PlateSolveAssist::targetCoords({QStringLiteral("jupiter"), TrackedObject::jupiter, 0, 0});
    ASSERT_TRUE(coords.has_value());
    EXPECT_EQ(coords->first, 4.5);
    EXPECT_FALSE(PlateSolveAssist::targetCoords({QStringLiteral("vega"), TrackedObject::star, 0, 0}).has_value());
}

} // namespace

// The camera pane's GoTo road end to end: the pane over the application's adapters and the real
// device client, against the fake telescope on loopback and the manual clock.

#include "camera_pane/camera_pane_controller.h"
#include "camera_pane/planetary_finder_inputs.h"
#include "pointing/script_device.h"

#include "device/vantrel_state.h"
#include "models/mount_notifiers.h"
#include "pointing/plate_solve_assist.h"
#include "pointing/pointing_device.h"
#include "shell/celestial_positions_notifier.h"
#include "support/fake_vantrel_device_replies.h"
#include "support/payload_bytes.h"
#include "support/role_link_fixture.h"
#include "support/scripted_dialogs.h"

#include <memory>

namespace {

// A telescope without scripts that is never asked for them.
class GotoRoadQuietScripts : public ScriptDevice {
public:
    ScriptDeviceStatus status() const override { return {}; }
    QCoro::Task<bool> setScript(ScriptJob) override { co_return false; }
    QCoro::Task<bool> deleteScript(QString) override { co_return false; }
    QCoro::Task<bool> cancelScript() override { co_return false; }
    std::optional<QString> lastScriptError() const override { return std::nullopt; }
    void requestScripts() override {}
    void stopPositionPolling() override {}
    void addScriptsListener(const QObject*, ListListener) override {}
    void removeScriptsListener(const QObject*) override {}
};

class GotoRoadTest : public RoleLinkFixture {
protected:
    void SetUp() override {
        RoleLinkFixture::SetUp();
        resetMountNotifiersForTests();
        resetCelestialPositionsNotifierForTests();
        PaneHomeSync::resetAppliedTrackingStateForTests();
        PlateSolveAssist::resetForTests();
    }
    void TearDown() override {
        pane.reset();
        ScriptedDialogs::uninstall();
        resetMountNotifiersForTests();
        resetCelestialPositionsNotifierForTests();
        RoleLinkFixture::TearDown();
    }

    // A site at 47° N; the Sun well up in the east, Jupiter well up.
    static CelestialPositionsPtr sky(double lst) {
        CelestialPositions p;
        p.currentLst = lst;
        p.currentLatitude = 47.0;
        p.currentLongitude = 8.5;
        p.sunRA = lst + 2.0;
        p.sunDec = 10;
        p.sunAlt = 30;
        p.moonRA = lst - 1.0;
        p.moonAlt = 25;
        p.planetaryRA[TrackedObject::jupiter] = lst - 0.5;
        p.planetaryDec[TrackedObject::jupiter] = 5;
        p.planetaryAlt[TrackedObject::jupiter] = 40;
        return CelestialPositions::make(std::move(p));
    }

    void openPane(CelestialPositionsPtr positions) {
        CameraPaneController::Inputs inputs;
        inputs.celestialPositions = std::move(positions);
        inputs.onTrackedObjectChanged = [this](const TrackedObjectUpdate& update) { updates.push_back(update); };
        CameraPaneServices services = appCameraPaneServices();
        // The script list's requests would queue ahead of the GoTo frames these tests time.
        services.scripts = std::make_shared<GotoRoadQuietScripts>();
        pane = std::make_unique<CameraPaneController>(std::move(services), std::move(inputs));
        pane->start();
        clock.advance(0); // the pane's first frame
    }

    // The server answers a GoTo (it carries the sidereal time) with a slew and each re-send of the
    // polled target with the target's place.
    void answerTrackedObjects(double slewSeconds, QByteArray message) {
        vantrel.setReply(code(C::TRACKED_OBJECT), [=](const QByteArray& payload) -> std::optional<QByteArray> {
            const QByteArray name = payload.first(32);
            if (name.startsWith("sync:")) return std::nullopt;
            const double ra = littleDouble(payload, 32);
            const double dec = littleDouble(payload, 40);
            if (payload.size() == 58) return DeviceReplies::trackedObject(ra, dec, 30, 120, slewSeconds, message);
            return DeviceReplies::trackedObject(ra, dec, 30, 120);
        });
    }

    // A new snapshot, as the engine publishes it and the workspace frame hands it to the pane.
    void nightMovesTo(double lst) {
        const CelestialPositionsPtr later = sky(lst);
        celestialPositionsNotifier().setValue(later);
        CameraPaneController::Inputs inputs = pane->inputs();
        inputs.celestialPositions = later;
        pane->setInputs(std::move(inputs));
    }

    // A controller's star sets at dawn while a script and the guiding run; the device refuses
    // every GoTo home. With sunOnHome the Sun rises where home lies.
    void parkAtDawn(bool sunOnHome) {
        connectAsMaster();
        vantrel.setReply(code(C::TRACKED_OBJECT), [](const QByteArray& payload) -> std::optional<QByteArray> {
            const double ra = littleDouble(payload, 32), dec = littleDouble(payload, 40);
            if (payload.startsWith("home")) return bytes({0});
            if (payload.size() == 58) return DeviceReplies::trackedObject(ra, dec, 30, 120, 5, "Slewing");
            return DeviceReplies::trackedObject(ra, dec, 30, 120);
        });
        vantrel.setReply(code(C::CANCEL_SCRIPT), [this](const QByteArray&) {
            client->state()->updateScriptState(false, 1, QStringLiteral("ann"), 0, 0, QString());
            return QByteArray(1, '\x01');
        });
        auto dialogs = ScriptedDialogs::install();
        mountSideNotifier().setValue(MountSide::west);
        openPane(sky(18.5));
        ASSERT_TRUE(pane->handleStarsTracking(true, QStringLiteral("Tau Star"), 18.0, 5.0, {}));
        ASSERT_TRUE(testing_support::settle([&] { return !pane->gotoRoad().snapshot().has_value(); }));
        client->state()->updateScriptState(true, 1, QStringLiteral("ann"), 0, 8, QStringLiteral("Tau Star"));
        client->state()->updateGuidingStatus(true);
        // Dawn: the star 6.5 h west and below the horizon; the Sun rising where home (west) lies
        // only in the first case.
        CelestialPositions dawn = *sky(0.5);
        if (sunOnHome) {
            dawn.sunRA = homeRaFromLst(0.5);
            dawn.sunDec = -2;
        }
        const CelestialPositionsPtr later = CelestialPositions::make(dawn);
        celestialPositionsNotifier().setValue(later);
        CameraPaneController::Inputs inputs = pane->inputs();
        inputs.celestialPositions = later;
        pane->setInputs(std::move(inputs));

        const QString said =
            sunOnHome ? "Tau Star is setting. Not parked: the Sun is near the home position — tracking stopped"
                      : "Tau Star is setting. The mount did not go home — tracking stopped";
        ASSERT_TRUE(drive([&] { return pane->statusMessage() == said; }, 30000))
            << pane->statusMessage()->toStdString();
        EXPECT_TRUE(dialogs->confirms.isEmpty()) << "nobody is asked";
        EXPECT_EQ(payloadsOf(C::CANCEL_SCRIPT).size(), 1);
        EXPECT_EQ(payloadsOf(C::STOP_GUIDING).size(), 1);
        const auto homeGotos = [&] {
            const QList<QByteArray> sent = trackedObjects();
            return std::count_if(sent.begin(), sent.end(), [](const QByteArray& p) { return p.startsWith("home"); });
        };
        EXPECT_EQ(homeGotos(), sunOnHome ? 0 : 1);
        EXPECT_EQ(pane->tracked().trackedObject, TrackedObject::none);
        EXPECT_FALSE(pane->tracked().isTrackingStar);
        EXPECT_FALSE(pane->tracked().isHomeMode) << "the mount is not at home";
        EXPECT_EQ(celestialPositionsNotifier().value()->trackedObject, TrackedObject::none);
        EXPECT_EQ(pane->gotoManager().phase(), TrackingLimitPhase::idle);
        EXPECT_FALSE(client->pointing().currentTrackedTarget()) << "nothing is polled";
        const int sent = int(trackedObjects().size());
        runFor(5000);
        EXPECT_EQ(trackedObjects().size(), sent) << "no new park, no polling";
        EXPECT_EQ(logCount(QStringLiteral("🌅 ") + said), 1);
        EXPECT_FALSE(pane->polling().isParkingForSetting());
    }

    QList<QByteArray> trackedObjects() const { return payloadsOf(C::TRACKED_OBJECT); }
    static QByteArray nameField(const QByteArray& payload) { return payload.first(32); }
    static QByteArray field(const char* name) { return DeviceReplies::textField(name, 32); }

    std::unique_ptr<CameraPaneController> pane;
    std::vector<TrackedObjectUpdate> updates;
};

TEST_F(GotoRoadTest, AStarIsSentCountedDownAndPolled) {
    connectAsMaster();
    answerTrackedObjects(12, "Slewing to Vega");
    openPane(sky(17.0));
    ASSERT_TRUE(pane->handleStarsTracking(true, QStringLiteral("Vega"), 18.6156, 38.7836, {}));
    EXPECT_EQ(pane->tracked().trackedObject, TrackedObject::star);
    EXPECT_EQ(pane->tracked().activeButton, ActiveButton::stars);
    EXPECT_FALSE(pane->tracked().isHomeMode);
    ASSERT_FALSE(updates.empty());
    EXPECT_EQ(updates.back().starName, "Vega");
    EXPECT_EQ(celestialPositionsNotifier().value()->starName, "Vega");
    EXPECT_TRUE(celestialPositionsNotifier().value()->starSetTime.has_value() ||
                celestialPositionsNotifier().value()->starRiseTime.has_value());

    ASSERT_TRUE(testing_support::settle([&] { return pane->statusMessage() == "Slewing to Vega for 12s"; }));
    ASSERT_EQ(trackedObjects().size(), 1);
    const QByteArray goTo = trackedObjects()[0];
    ASSERT_EQ(goTo.size(), 58);
    EXPECT_EQ(nameField(goTo), field("Vega"));
    EXPECT_EQ(littleDouble(goTo, 32), 18.6156);
    EXPECT_EQ(littleDouble(goTo, 40), 38.7836);
    EXPECT_EQ(goTo[48], '\x02') << "a star";
    EXPECT_EQ(goTo[49], '\x00') << "no forced GoTo";
    EXPECT_EQ(littleDouble(goTo, 50), 17.0);
    EXPECT_FALSE(pane->gotoRoad().snapshot().has_value()) << "the success dropped the snapshot";
    EXPECT_EQ(mountSideNotifier().value(), MountSide::east) << "1.6 h east of the meridian";
    EXPECT_EQ(pane->gotoManager().phase(), TrackingLimitPhase::armed);

    // One second later: the countdown ticks and the polling re-sends the target, plainly.
    clock.advance(1000);
    ASSERT_TRUE(testing_support::settle([&] {
        const CelestialPositionsPtr latest = celestialPositionsNotifier().value();
        return latest && latest->serverTrackedObjectName == "star";
    }));
    EXPECT_EQ(pane->statusMessage(), "Slewing to Vega for 11s");
    ASSERT_EQ(trackedObjects().size(), 2);
    const QByteArray poll = trackedObjects()[1];
    ASSERT_EQ(poll.size(), 50);
    EXPECT_EQ(nameField(poll), field("Vega"));
    EXPECT_EQ(poll[48], '\x02');
    const CelestialPositionsPtr latest = celestialPositionsNotifier().value();
    EXPECT_EQ(latest->serverTrackedObjectRA, 18.6156);
    EXPECT_EQ(latest->serverTrackedObjectAlt, 30);
    EXPECT_EQ(latest->serverTrackedObjectIsTracking, true);
}

TEST_F(GotoRoadTest, AViewersPressIsRefusedBeforeAnythingChanges) {
    connectAsViewer();
    openPane(sky(17.0));
    const int before = int(trackedObjects().size());
    pane->pressObjectButton(ActiveButton::sun);
    EXPECT_FALSE(pane->tracked().isTrackingSun);
    EXPECT_EQ(pane->tracked().trackedObject, TrackedObject::home);
    EXPECT_TRUE(logHas("Viewer mode: GoTo is for the controller only"));
    runFor(1500);
    EXPECT_EQ(trackedObjects().size(), before);
}

TEST_F(GotoRoadTest, AServerRefusalPutsTheStateBack) {
    connectAsMaster();
    answerTrackedObjects(0, "Mount busy");
    openPane(sky(17.0));
    ScriptedDialogs::install()->onConfirm = [](const ConfirmRequest&) { return true; };
    pane->pressObjectButton(ActiveButton::sun);
    EXPECT_TRUE(pane->tracked().isTrackingSun);
    ASSERT_TRUE(testing_support::settle([&] { return pane->tracked().trackedObject == TrackedObject::home; }));
    EXPECT_FALSE(pane->tracked().isTrackingSun);
    EXPECT_TRUE(pane->tracked().isHomeMode);
    EXPECT_EQ(pane->tracked().activeButton, ActiveButton::home);
    EXPECT_EQ(celestialPositionsNotifier().value()->trackedObject, TrackedObject::home);
    EXPECT_EQ(pane->gotoManager().phase(), TrackingLimitPhase::idle);
    const QByteArray goTo = trackedObjects()[0];
    EXPECT_EQ(nameField(goTo), field("sun"));
    EXPECT_EQ(littleDouble(goTo, 32), 0.0) << "the server computes the Sun";
    EXPECT_EQ(pane->statusMessage(), "GoTo refused: Mount busy");
}

TEST_F(GotoRoadTest, ABareRefusalRollsThePaneBackAndSaysSo) {
    connectAsMaster();
    vantrel.setReply(code(C::TRACKED_OBJECT), [](const QByteArray&) { return std::optional(bytes({0})); });
    openPane(sky(17.0));
    ASSERT_TRUE(pane->handleStarsTracking(true, QStringLiteral("Vega"), 18.6156, 38.7836, {}));
    EXPECT_EQ(pane->tracked().activeButton, ActiveButton::stars);
    ASSERT_TRUE(drive([&] { return pane->statusMessage() == "The telescope refused the GoTo"; }));
    EXPECT_FALSE(pane->tracked().isTrackingStar);
    EXPECT_EQ(pane->tracked().activeButton, ActiveButton::home) << "the button no longer lit";
    EXPECT_EQ(pane->tracked().trackedObject, TrackedObject::home);
    EXPECT_EQ(celestialPositionsNotifier().value()->trackedObject, TrackedObject::home) << "the charts point home";
    EXPECT_EQ(pane->gotoManager().phase(), TrackingLimitPhase::idle);
    EXPECT_FALSE(client->pointing().currentTrackedTarget()) << "nothing is polled";
}

// While one target is polled, the bare refusal of a GoTo to the next answers that GoTo: it is said
// as a refusal, not as failing position checks.
TEST_F(GotoRoadTest, ARefusedGotoWhileAnotherTargetIsPolledIsSaidAsARefusal) {
    connectAsMaster();
    bool refuse = false;
    vantrel.setReply(code(C::TRACKED_OBJECT), [&](const QByteArray& payload) -> std::optional<QByteArray> {
        const double ra = littleDouble(payload, 32), dec = littleDouble(payload, 40);
        if (payload.size() == 58 && refuse) return bytes({0});
        if (payload.size() == 58) return DeviceReplies::trackedObject(ra, dec, 30, 120, 5, "Slewing");
        return DeviceReplies::trackedObject(ra, dec, 30, 120);
    });
    openPane(sky(17.0));
    ASSERT_TRUE(pane->handleStarsTracking(true, QStringLiteral("Vega"), 18.6156, 38.7836, {}));
    ASSERT_TRUE(drive([&] { return trackedObjects().size() >= 3; })) << "Vega is polled";
    clock.advance(6000);
    runFor(200);

    refuse = true;
    ASSERT_TRUE(pane->handleStarsTracking(true, QStringLiteral("Deneb"), 20.69, 45.28, {}));
    ASSERT_TRUE(drive([&] { return pane->statusMessage() == "The telescope refused the GoTo"; }));
    for (int i = 0; i < 4; ++i) {
        clock.advance(1000);
        runFor(100);
    }
    EXPECT_EQ(logCount("Telescope position checks are failing"), 0);
    EXPECT_EQ(pane->statusMessage(), "The telescope refused the GoTo");
    EXPECT_NE(pane->tracked().trackedObject, TrackedObject::home);
}

TEST_F(GotoRoadTest, FailingPositionChecksAreSaidOnceAndTheirRecoveryOnce) {
    connectAsMaster();
    bool failing = false;
    vantrel.setReply(code(C::TRACKED_OBJECT), [&](const QByteArray& payload) -> std::optional<QByteArray> {
        if (payload.size() == 58) return DeviceReplies::trackedObject(18.6, 38.8, 30, 120, 5, "Slewing to Vega");
        if (failing) return bytes({0});
        return DeviceReplies::trackedObject(18.6, 38.8, 30, 120);
    });
    openPane(sky(17.0));
    ASSERT_TRUE(pane->handleStarsTracking(true, QStringLiteral("Vega"), 18.6156, 38.7836, {}));
    ASSERT_TRUE(drive([&] { return trackedObjects().size() >= 2; }));
    failing = true;
    const int before = int(trackedObjects().size());
    ASSERT_TRUE(drive([&] { return trackedObjects().size() >= before + 5; }));
    runFor(200);
    EXPECT_EQ(pane->statusMessage(), "Telescope position checks are failing");
    EXPECT_EQ(logCount("Telescope position checks are failing"), 1);
    EXPECT_EQ(logCount("Tracked object request failed on server"), 0) << "no line per second";
    EXPECT_EQ(pane->tracked().trackedObject, TrackedObject::star) << "a failing check is no GoTo refusal";

    failing = false;
    ASSERT_TRUE(drive([&] { return pane->statusMessage() == "Telescope position checks are working again"; }));
    runFor(3000);
    EXPECT_EQ(logCount("Telescope position checks are working again"), 1);
    EXPECT_EQ(logCount("Telescope position checks are failing"), 1);
}

// The Sun, a planet near conjunction and typed coordinates close to the Sun all ask first; Cancel,
// the default, sends nothing and changes nothing; a yes goes out.
TEST_F(GotoRoadTest, AGotoNearTheSunAsksFirstAndCancelSendsNothing) {
    connectAsMaster();
    answerTrackedObjects(6, "Slewing");
    CelestialPositions near = *sky(17.0); // the Sun at RA 19 h, Dec 10°
    near.planetaryRA[TrackedObject::venus] = 19.3;
    near.planetaryDec[TrackedObject::venus] = 8;
    near.planetaryAlt[TrackedObject::venus] = 30;
    celestialPositionsNotifier().setValue(CelestialPositions::make(near));
    openPane(CelestialPositions::make(near));
    auto dialogs = ScriptedDialogs::install();

    struct Row {
        const char* what;
        std::function<void()> press;
        std::function<bool()> tracking;
    };
    const Row rows[] = {
        {"the Sun button", [&] { pane->pressObjectButton(ActiveButton::sun); }, [&] { return pane->tracked().isTrackingSun; }},
        {"Venus 4.7° away", [&] { pane->handlePlanetaryTracking(true, TrackedObject::venus); },
         [&] { return pane->tracked().isTrackingPlanet; }},
        {"typed RA/Dec 6° away",
         [&] { pane->handleStarsTracking(true, QStringLiteral("RA 19h24m Dec +10°"), 19.4, 10.0, {}); },
         [&] { return pane->tracked().isTrackingStar; }},
    };
    for (const Row& row : rows) {
        dialogs->confirms.clear();
        dialogs->onConfirm = nullptr; // cancel
        const int before = int(trackedObjects().size());
        row.press();
        ASSERT_EQ(dialogs->confirms.size(), 1) << row.what;
        EXPECT_EQ(dialogs->confirms[0].text, "Point the telescope at the Sun? Only with a solar filter fitted.");
        EXPECT_TRUE(dialogs->confirms[0].cancelIsDefault);
        EXPECT_EQ(dialogs->confirms[0].cancelLabel, "Cancel");
        runFor(300);
        EXPECT_EQ(trackedObjects().size(), before) << row.what << ": Cancel sends nothing";
        EXPECT_FALSE(row.tracking()) << row.what;
        EXPECT_EQ(pane->tracked().trackedObject, TrackedObject::home) << row.what;
        EXPECT_FALSE(pane->gotoRoad().snapshot()) << row.what;

        dialogs->onConfirm = [](const ConfirmRequest&) { return true; };
        row.press();
        ASSERT_TRUE(drive([&] { return int(trackedObjects().size()) > before; })) << row.what;
        EXPECT_EQ(trackedObjects()[before].size(), 58) << row.what << ": a GoTo went out";
        EXPECT_TRUE(row.tracking()) << row.what;
        runFor(7000);
        pane->homeSync().handleGoHomeFromView();
        runFor(7000);
    }

    // A star far from the Sun goes without a question.
    dialogs->confirms.clear();
    pane->handleStarsTracking(true, QStringLiteral("Vega"), 18.6156, 38.7836, {});
    EXPECT_TRUE(dialogs->confirms.isEmpty());
    EXPECT_TRUE(pane->tracked().isTrackingStar);
}

// Home is a GoTo to the horizon, where the Sun stands after sunrise and before sunset: with the Sun
// on the home place it asks as any GoTo near the Sun does, and Cancel leaves the pane where it was.
// A sync moves nothing and asks nothing.
TEST_F(GotoRoadTest, HomeOnTheSunAsksFirstAndASyncNeverAsks) {
    connectAsMaster();
    answerTrackedObjects(6, "Slewing");
    CelestialPositions dusk = *sky(17.0);
    dusk.sunRA = homeRaFromLst(17.0);
    dusk.sunDec = 0.5;
    dusk.sunAlt = 1;
    celestialPositionsNotifier().setValue(CelestialPositions::make(dusk));
    openPane(CelestialPositions::make(dusk));
    auto dialogs = ScriptedDialogs::install();
    ASSERT_TRUE(pane->handleStarsTracking(true, QStringLiteral("Vega"), 18.6156, 38.7836, {}));
    runFor(7000);
    const auto homeGotos = [&] {
        const QList<QByteArray> sent = trackedObjects();
        return std::count_if(sent.begin(), sent.end(), [](const QByteArray& p) { return p.startsWith("home"); });
    };

    pane->homeSync().handleGoHomeFromView();
    ASSERT_EQ(dialogs->confirms.size(), 1);
    EXPECT_EQ(dialogs->confirms[0].text, CameraPaneController::kSunConfirmText);
    EXPECT_TRUE(dialogs->confirms[0].cancelIsDefault);
    runFor(500);
    EXPECT_EQ(homeGotos(), 0) << "Cancel sends nothing";
    EXPECT_EQ(pane->tracked().trackedObject, TrackedObject::star);
    EXPECT_FALSE(pane->tracked().isHomeMode);
    EXPECT_FALSE(pane->gotoRoad().snapshot());

    dialogs->onConfirm = [](const ConfirmRequest&) { return true; };
    pane->homeSync().handleGoHomeFromView();
    EXPECT_EQ(dialogs->confirms.size(), 2);
    ASSERT_TRUE(drive([&] { return homeGotos() == 1; }));
    EXPECT_TRUE(pane->tracked().isHomeMode);
    runFor(7000);

    dialogs->confirms.clear();
    pane->homeSync().handleSyncStarFromView(QStringLiteral("Sun"), dusk.sunRA, dusk.sunDec, true, TrackedObject::sun);
    ASSERT_TRUE(drive([&] {
        const QList<QByteArray> sent = trackedObjects();
        return !sent.isEmpty() && nameField(sent.last()).startsWith("sync:");
    }));
    EXPECT_TRUE(dialogs->confirms.isEmpty()) << "a sync moves nothing";
    EXPECT_EQ(pane->tracked().trackedObject, TrackedObject::sun);
}

// The device's one-byte refusal of the home GoTo is said, and the pane, the charts and the
// polling go back to the star it tracked.
TEST_F(GotoRoadTest, ARefusedHomeIsSaidAndPutsThePaneBack) {
    connectAsMaster();
    bool refuseHome = true;
    vantrel.setReply(code(C::TRACKED_OBJECT), [&](const QByteArray& payload) -> std::optional<QByteArray> {
        const double ra = littleDouble(payload, 32), dec = littleDouble(payload, 40);
        if (payload.startsWith("home")) {
            if (refuseHome) return bytes({0});
            return DeviceReplies::trackedObject(ra, dec, 0, 90, 6, "Slewing home");
        }
        if (payload.size() == 58) return DeviceReplies::trackedObject(ra, dec, 30, 120, 5, "Slewing to Vega");
        return DeviceReplies::trackedObject(ra, dec, 30, 120);
    });
    openPane(sky(17.0));
    ASSERT_TRUE(pane->handleStarsTracking(true, QStringLiteral("Vega"), 18.6156, 38.7836, {}));
    runFor(6000);
    ASSERT_FALSE(pane->gotoRoad().snapshot());

    pane->homeSync().handleGoHomeFromView();
    EXPECT_TRUE(pane->tracked().isHomeMode) << "home mode while the GoTo is on its way";
    ASSERT_TRUE(drive([&] { return pane->statusMessage() == "The telescope refused the GoTo home"; }));
    EXPECT_TRUE(logHas("⚠️ The telescope refused the GoTo home"));
    EXPECT_FALSE(pane->tracked().isHomeMode);
    EXPECT_EQ(pane->tracked().trackedObject, TrackedObject::star);
    EXPECT_EQ(pane->tracked().activeButton, ActiveButton::stars);
    EXPECT_EQ(pane->tracked().starName, "Vega");
    EXPECT_EQ(celestialPositionsNotifier().value()->trackedObject, TrackedObject::star) << "the charts stay on Vega";
    const std::optional<TrackedTarget> polled = client->pointing().currentTrackedTarget();
    ASSERT_TRUE(polled);
    EXPECT_EQ(polled->name, "Vega");
    EXPECT_EQ(pane->gotoManager().phase(), TrackingLimitPhase::armed);

    // Accepted, home stays.
    refuseHome = false;
    pane->homeSync().handleGoHomeFromView();
    ASSERT_TRUE(drive([&] { return pane->statusMessage() == "Slewing home for 6s"; }));
    runFor(1000);
    EXPECT_TRUE(pane->tracked().isHomeMode);
    EXPECT_FALSE(pane->gotoRoad().snapshot());
    EXPECT_FALSE(client->pointing().currentTrackedTarget());
}

TEST_F(GotoRoadTest, SendingTheMountHomeBeforeTheSiderealTimeIsRefusedWithAMessage) {
    connectAsMaster();
    answerTrackedObjects(6, "Slewing home");
    openPane(sky(0.0)); // no sidereal time yet
    pane->homeSync().handleGoHomeFromView();
    EXPECT_EQ(pane->statusMessage(), PaneHomeSync::kHomeNeedsLstText);
    runFor(500);
    for (const QByteArray& payload : trackedObjects())
        EXPECT_FALSE(nameField(payload).startsWith("home")) << "no home GoTo from LST 0";

    nightMovesTo(17.0);
    pane->homeSync().handleGoHomeFromView();
    ASSERT_TRUE(drive([&] {
        const QList<QByteArray> sent = trackedObjects();
        return !sent.isEmpty() && nameField(sent.last()).startsWith("home");
    }));
    EXPECT_DOUBLE_EQ(littleDouble(trackedObjects().last(), 32), homeRaFromLst(17.0));
}

TEST_F(GotoRoadTest, ASettingStarIsWarnedThenParkedAfterScriptCaptureAndGuidingStop) {
    connectAsMaster();
    answerTrackedObjects(5, "Slewing");
    // The device ends its script when asked.
    vantrel.setReply(code(C::CANCEL_SCRIPT), [this](const QByteArray&) {
        client->state()->updateScriptState(false, 1, QStringLiteral("ann"), 0, 0, QString());
        return QByteArray(1, '\x01');
    });
    mountSideNotifier().setValue(MountSide::west);
    // RA 18 h, Dec +5°: half an hour west of the meridian at LST 18.5, below the floor by LST 0.5.
    openPane(sky(18.5));
    ASSERT_TRUE(pane->handleStarsTracking(true, QStringLiteral("Tau Star"), 18.0, 5.0, {}));
    ASSERT_TRUE(testing_support::settle([&] { return !pane->gotoRoad().snapshot().has_value(); }));
    EXPECT_EQ(mountSideNotifier().value(), MountSide::west);

    VantrelState& device = *client->state();
    device.updateScriptState(true, 1, QStringLiteral("ann"), 0, 8, QStringLiteral("Tau Star"));
    device.updateCaptureActive(true, CaptureCamera::ccd);
    device.updateGuidingStatus(true);
    // The night moves on: the star is 6.5 h west, below the horizon.
    nightMovesTo(0.5);
    runFor(6000);
    ASSERT_TRUE(drive([&] { return pane->tracked().isHomeMode; }, 30000));
    EXPECT_TRUE(logHas("🌅 Object setting — parking the mount"));

    QList<int> order;
    for (const FakeVantrelAccessServer::Frame& frame : vantrel.frames())
        if (frame.code == code(C::CANCEL_SCRIPT) || frame.code == code(C::STOP_CCD_CAPTURE) ||
            frame.code == code(C::STOP_GUIDING) ||
            (frame.code == code(C::TRACKED_OBJECT) && nameField(frame.payload) == field("home")))
            order << frame.code;
    // The capture stop goes through the command queue and the guiding stop is written at once, so
    // those two may cross on the wire; the script goes first and the mount home last.
    ASSERT_EQ(order.size(), 4);
    EXPECT_EQ(order.first(), code(C::CANCEL_SCRIPT));
    EXPECT_TRUE(order.mid(1, 2).contains(code(C::STOP_CCD_CAPTURE)));
    EXPECT_TRUE(order.mid(1, 2).contains(code(C::STOP_GUIDING)));
    EXPECT_EQ(order.last(), code(C::TRACKED_OBJECT));
    const QByteArray home = trackedObjects().last();
    EXPECT_EQ(nameField(home), field("home"));
    EXPECT_DOUBLE_EQ(littleDouble(home, 32), 18.5) << "LST 0.5 − 6 h on the west side";
    EXPECT_EQ(littleDouble(home, 40), 0.0);
    EXPECT_TRUE(logHas("🏠 Sent mount to home (west horizon): RA=18.5000h, Dec=0.0°"));
    EXPECT_EQ(pane->gotoManager().phase(), TrackingLimitPhase::idle);
    EXPECT_FALSE(pane->polling().isParkingForSetting());
}

// The park for a setting star cannot ask: with the Sun on the home place it does not slew there.
// It still stops the script and the guiding, then stops tracking and says why.
// The event finder shows a future sky in which the star is down; the real mount keeps tracking it,
// and is parked only once a snapshot of the real sky says so.
TEST_F(GotoRoadTest, AnEventSimulationsSkyNeverParksTheRealMount) {
    connectAsMaster();
    answerTrackedObjects(5, "Slewing");
    mountSideNotifier().setValue(MountSide::west);
    openPane(sky(18.5));
    ASSERT_TRUE(pane->handleStarsTracking(true, QStringLiteral("Tau Star"), 18.0, 5.0, {}));
    ASSERT_TRUE(testing_support::settle([&] { return !pane->gotoRoad().snapshot().has_value(); }));
    const auto show = [&](bool simulated) {
        CelestialPositions dawn = *sky(0.5);
        dawn.isEventSimulation = simulated;
        const CelestialPositionsPtr later = CelestialPositions::make(dawn);
        celestialPositionsNotifier().setValue(later);
        CameraPaneController::Inputs inputs = pane->inputs();
        inputs.celestialPositions = later;
        pane->setInputs(std::move(inputs));
    };
    const auto homeGotos = [&] {
        const QList<QByteArray> sent = trackedObjects();
        return std::count_if(sent.begin(), sent.end(), [](const QByteArray& p) { return p.startsWith("home"); });
    };
    show(true);
    runFor(15000);
    EXPECT_EQ(homeGotos(), 0);
    EXPECT_EQ(pane->tracked().trackedObject, TrackedObject::star);
    EXPECT_FALSE(pane->polling().isParkingForSetting());
    show(false);
    EXPECT_TRUE(drive([&] { return homeGotos() == 1; }, 30000));
}

TEST_F(GotoRoadTest, TheParkNeverSlewsOntoTheSunItStopsTrackingAndSaysWhy) {
    parkAtDawn(true);
}

// The device refusing the park's GoTo home ends the same way, once, instead of a new park with
// every position update.
TEST_F(GotoRoadTest, ARefusedParkStopsTrackingOnceAndSaysWhy) {
    parkAtDawn(false);
}

// The server tells a viewer nothing of the controller's GoTos: the viewer asks the tracking state
// and the mount's status every 3 s, each again only once answered, and follows the mount onto its
// new target as it adopted the first; an answer with nothing new changes nothing.
TEST_F(GotoRoadTest, AViewerFollowsTheControllersGotoOnItsOwnTick) {
    DeviceReplies::TrackingState tracking;
    tracking.flags = 0x01 | 0x02 | 0x08; // synced, tracking, a deep-sky object
    tracking.side = 1;
    tracking.name = "M31";
    tracking.targetRa = 0.7123;
    tracking.targetDec = 41.269;
    vantrel.setReply(code(C::GET_TRACKING_STATE),
                     [&](const QByteArray&) { return std::optional(DeviceReplies::trackingState(tracking)); });
    double mountRa = 0.7123;
    bool answerStatus = true;
    vantrel.setReply(code(C::MOUNT_GET_STATUS), [&](const QByteArray&) -> std::optional<QByteArray> {
        if (!answerStatus) return std::nullopt;
        return DeviceReplies::mountStatus(1, mountRa, 41.269, 3500, 2600);
    });
    answerTrackedObjects(0, {});
    connectAsViewer();
    openPane(sky(1.0));
    ASSERT_TRUE(drive([&] { return pane->tracked().dsoName == "M31"; }, 5000));
    EXPECT_EQ(logCount("🔁 Resumed server tracking of M31"), 1);

    // Answers that say the same leave everything as it is: no new adoption, the polling runs on.
    runFor(10000);
    EXPECT_GE(payloadsOf(C::GET_TRACKING_STATE).size(), 4);
    EXPECT_EQ(logCount("🔁 Resumed server tracking of M31"), 1);

    // The controller sends the mount to Vega: the viewer's pane, charts and polling follow.
    tracking.flags = 0x01 | 0x02 | 0x10; // a star
    tracking.side = 2;
    tracking.name = "Vega";
    tracking.targetRa = 18.6156;
    tracking.targetDec = 38.7836;
    mountRa = 18.6156;
    ASSERT_TRUE(drive([&] { return pane->tracked().starName == "Vega"; }, 4000));
    EXPECT_EQ(pane->tracked().trackedObject, TrackedObject::star);
    EXPECT_EQ(pane->tracked().starRA, 18.6156);
    EXPECT_EQ(mountSideNotifier().value(), MountSide::west);
    const CelestialPositionsPtr shown = celestialPositionsNotifier().value();
    EXPECT_EQ(shown->trackedObject, TrackedObject::star);
    EXPECT_EQ(shown->starName, "Vega");
    ASSERT_FALSE(updates.empty());
    EXPECT_EQ(updates.back().starName, "Vega") << "the engine page follows";
    ASSERT_TRUE(client->pointing().currentTrackedTarget());
    EXPECT_EQ(client->pointing().currentTrackedTarget()->name, "Vega");
    ASSERT_TRUE(drive([&] { return client->state()->mountRaHours() == 18.6156; }, 4000)) << "the mount's status too";
    for (const QByteArray& sent : trackedObjects())
        EXPECT_EQ(sent.size(), 50) << "a viewer sends no GoTo";

    // One question at a time: an unanswered status is not asked again every tick.
    answerStatus = false;
    runFor(3100);
    const int asked = int(payloadsOf(C::MOUNT_GET_STATUS).size());
    runFor(6000);
    EXPECT_EQ(payloadsOf(C::MOUNT_GET_STATUS).size(), asked);
    runFor(3000);
    EXPECT_EQ(payloadsOf(C::MOUNT_GET_STATUS).size(), asked + 1) << "asked again after the hold-back";
}

TEST_F(GotoRoadTest, HomeSyncAndStarSyncPayloads) {
    connectAsMaster();
    openPane(sky(3.0));
    mountSideNotifier().setValue(MountSide::west);
    // The server reports an unsynced mount while the pane is in home mode: it syncs home, east.
    serverTrackingStateNotifier().setValue(std::make_shared<const ServerTrackingState>());
    ASSERT_TRUE(drive([&] { return !trackedObjects().isEmpty(); }, 2000));
    const QByteArray homeSync = trackedObjects()[0];
    ASSERT_EQ(homeSync.size(), 50) << "no sidereal time in a sync";
    EXPECT_EQ(nameField(homeSync), field("sync:home"));
    EXPECT_DOUBLE_EQ(littleDouble(homeSync, 32), 9.0);
    EXPECT_EQ(homeSync[48], '\x00');
    EXPECT_EQ(mountSideNotifier().value(), MountSide::east);
    EXPECT_TRUE(logHas("🏠 Synced mount reference to home (east horizon): RA=9.0000h, Dec=0.0°"));

    pane->homeSync().handleSyncStarFromView(QStringLiteral("Vega"), 18.6156, 38.7836);
    ASSERT_TRUE(drive([&] { return trackedObjects().size() >= 2; }, 2000));
    const QByteArray starSync = trackedObjects()[1];
    EXPECT_EQ(nameField(starSync), field("sync:Vega"));
    EXPECT_EQ(starSync[48], '\x02');
    EXPECT_EQ(littleDouble(starSync, 40), 38.7836);
    EXPECT_EQ(mountSideNotifier().value(), MountSide::west) << "LST 3.0 against RA 18.6: 8.4 h west";
    EXPECT_EQ(client->state()->mountRaHours(), 18.6156);
    EXPECT_TRUE(pane->homeSync().isSyncMode());
    EXPECT_EQ(pane->statusMessage(), "Synced to Vega — tracking");
    EXPECT_TRUE(logHas("🔄 Sync: pointing + tracking Vega (TrackedObject.star, RA=18.6156, Dec=38.7836)"));

    // Neither a star nor a planet is synced at 0/0: the mount's pointing would be lost.
    const int sent = int(trackedObjects().size());
    for (const char* name : {"Jupiter", "Vega"}) {
        pane->homeSync().handleSyncStarFromView(QString::fromLatin1(name), 0.0, 0.0);
        EXPECT_EQ(pane->statusMessage(), "Position not ready yet — wait for coordinates") << name;
    }
    runFor(500);
    const QList<QByteArray> after = trackedObjects().mid(sent);
    EXPECT_EQ(std::count_if(after.begin(), after.end(), [](const QByteArray& p) { return p.startsWith("sync:"); }), 0);
}

TEST_F(GotoRoadTest, TheServersTrackingStateIsAdoptedOnceWithoutAGoto) {
    connectAsMaster();
    answerTrackedObjects(0, "Already tracking");
    openPane(sky(1.0));
    DeviceReplies::TrackingState tracking;
    tracking.flags = 0x01 | 0x02 | 0x08; // synced, tracking, a deep-sky object
    tracking.side = 2;
    tracking.name = "M31";
    tracking.pointingRa = 0.712;
    tracking.pointingDec = 41.27;
    tracking.targetRa = 0.7123;
    tracking.targetDec = 41.269;
    vantrel.send(FakeVantrelAccessServer::kMain, code(C::GET_TRACKING_STATE), DeviceReplies::trackingState(tracking));
    ASSERT_TRUE(drive([&] { return pane->tracked().trackedObject == TrackedObject::dso; }, 3000));
    EXPECT_EQ(pane->tracked().dsoName, "M31");
    EXPECT_EQ(pane->tracked().dsoRA, 0.7123);
    EXPECT_EQ(mountSideNotifier().value(), MountSide::west);
    EXPECT_EQ(logCount("🔁 Resumed server tracking of M31"), 1);
    ASSERT_TRUE(drive([&] { return !trackedObjects().isEmpty(); }, 3000));
    for (const QByteArray& sent : trackedObjects())
        EXPECT_EQ(sent.size(), 50) << "polling only, no GoTo";

    // A new pane after a reconnect does not apply the same state again.
    pane.reset();
    openPane(sky(1.0));
    runFor(100);
    EXPECT_EQ(pane->tracked().trackedObject, TrackedObject::home);
    EXPECT_EQ(logCount("🔁 Resumed server tracking of M31"), 1);
}

} // namespace

// The planetary finder over the pane: a planet picked and started reaches the telescope as a GoTo.
TEST_F(GotoRoadTest, ThePlanetaryFinderSendsThePickedPlanet) {
    connectAsMaster();
    answerTrackedObjects(8, "Slewing to Jupiter");
    // The engine's latest snapshot holds the planet's place, half an hour west of the meridian,
    // on the side the mount is on.
    celestialPositionsNotifier().setValue(sky(17.0));
    mountSideNotifier().setValue(MountSide::west);
    openPane(sky(17.0));
    PlanetaryFinderModel finder(planetaryFinderInputs(pane->objectPanels(), pane->tracked()),
                                planetaryFinderGuards(*pane));
    QObject::connect(pane.get(), &CameraPaneController::changed, &finder,
                     [&] { finder.update(planetaryFinderInputs(pane->objectPanels(), pane->tracked())); });
    finder.handlePlanetSelection(QStringLiteral("Jupiter"));
    finder.handleStartStop();
    EXPECT_TRUE(finder.isTrackingActive()) << pane->statusMessage().value_or("").toStdString();
    EXPECT_TRUE(pane->tracked().isTrackingPlanet);
    ASSERT_TRUE(testing_support::settle([&] { return trackedObjects().size() == 1; }));
    const QByteArray goTo = trackedObjects()[0];
    ASSERT_EQ(goTo.size(), 58);
    EXPECT_EQ(nameField(goTo), field("jupiter"));
    EXPECT_EQ(finder.statusText(), "Tracking Jupiter");

    // A stop is refused while the slew is announced; once it is over, it goes through.
    ASSERT_TRUE(testing_support::settle([&] { return pane->statusMessage() == "Slewing to Jupiter for 8s"; }));
    finder.handleStartStop();
    EXPECT_TRUE(finder.isTrackingActive());
    EXPECT_TRUE(pane->tracked().isTrackingPlanet);
    runFor(9000);
    finder.handleStartStop();
    EXPECT_FALSE(finder.isTrackingActive());
    EXPECT_FALSE(pane->tracked().isTrackingPlanet);
    EXPECT_EQ(finder.statusText(), "Select planetary search mode below");
}

TEST_F(GotoRoadTest, AViewersPlanetaryStartIsRefusedByTheClient) {
    connectAsViewer();
    openPane(sky(17.0));
    PlanetaryFinderModel finder(planetaryFinderInputs(pane->objectPanels(), pane->tracked()),
                                planetaryFinderGuards(*pane));
    finder.handlePlanetSelection(QStringLiteral("Saturn"));
    finder.handleStartStop();
    EXPECT_FALSE(finder.isTrackingActive());
    EXPECT_EQ(finder.selectedPlanet(), "Saturn");
    EXPECT_FALSE(pane->tracked().isTrackingPlanet);
    runFor(300);
    EXPECT_TRUE(trackedObjects().isEmpty());
}

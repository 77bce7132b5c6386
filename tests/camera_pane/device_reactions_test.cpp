// The pane's reactions to the device state: the guider view, the script's controls and the
// guider stream's pick box.

#include "support/camera_pane_fixture.h"

#include "catalogues/dso_catalogue_data_service.h"
#include "catalogues/ngc_ic_search_service.h"
#include "models/mount_notifiers.h"
#include "support/event_loop.h"
#include "support/task_runner.h"

namespace {

class DeviceReactionsTest : public CameraPaneFixture {
protected:
    void SetUp() override {
        CameraPaneFixture::SetUp();
        open();
    }
    VantrelState& state() { return *device->deviceState; }
};

TEST_F(DeviceReactionsTest, TheGuiderViewFollowsGuidingAndTheScriptsSteps) {
    state().updateScriptState(true, 1, QStringLiteral("ann"), 0, 9, QStringLiteral("M13"));
    EXPECT_FALSE(pane->display().isGuiderActive()) << "a parking script does not turn the guider view on";
    state().updateScriptState(true, 2, QStringLiteral("ann"), 0, 6, QStringLiteral("M13"));
    EXPECT_TRUE(pane->display().isGuiderActive());
    EXPECT_EQ(device->guiderRequests, std::vector<bool>{true});
    EXPECT_TRUE(state().guiderActive());

    state().updateGuidingStatus(true);
    state().updateScriptState(false, 3, QStringLiteral("ann"), 0, 0, QString());
    EXPECT_TRUE(pane->display().isGuiderActive()) << "guiding goes on after the script";
    state().updateGuidingStatus(false);
    EXPECT_FALSE(pane->display().isGuiderActive());
    EXPECT_TRUE(pane->display().showImager());
    EXPECT_EQ(device->guiderRequests, (std::vector<bool>{true, false}));
    EXPECT_EQ(loggedLines("Checking capture status before starting live view: active=false").size(), 1);
}

TEST_F(DeviceReactionsTest, AScriptsEndReleasesItsControlsAndClosesItsPanel) {
    state().updateScriptState(true, 1, QStringLiteral("ann"), 0, 8, QStringLiteral("M13"));
    EXPECT_TRUE(pane->capture().intervalometerActive());
    pane->panels().toggleMode(PanelId::script);
    state().updateScriptState(false, 2, QStringLiteral("ann"), 0, 0, QString());
    EXPECT_FALSE(pane->capture().intervalometerActive());
    EXPECT_FALSE(pane->panels().isOpen(PanelId::script));
}

TEST_F(DeviceReactionsTest, ThePickBoxFollowsTheZoomCursor) {
    ZoomController& zoom = pane->display().zoomController();
    zoom.initializeZoomMode();
    ASSERT_FALSE(device->guiderRegions.empty());
    EXPECT_EQ(device->guiderRegions.back(), (GuiderRegion{240, 160, 160, 160})) << "x1: 160 px round the centre";
    zoom.cycleZoomLevel();
    zoom.setCursorCenter(QPointF(100.5, 50.25));
    EXPECT_EQ(device->guiderRegions.back(), (GuiderRegion{60, 10, 81, 81})) << "edges rounded outwards";
    zoom.toggleZoomMode();
    EXPECT_EQ(device->guiderRegions.back(), std::nullopt);
}

} // namespace

namespace {

// Counts the pane's rebuilds, each one a rebuild of its views and a new render of its chart square.
class DeviceNotificationRebuildsTest : public DeviceReactionsTest {
protected:
    void SetUp() override {
        DeviceReactionsTest::SetUp();
        QObject::connect(pane.get(), &ChangeNotifier::changed, [this] { ++rebuilds; });
        state().updateMountStatus(1.0, 2.0); // the first notification takes the device's look
        rebuilds = 0;
    }
    int rebuilds = 0;
};

TEST_F(DeviceNotificationRebuildsTest, LiveViewFramesAndMountPositionsRebuildNothing) {
    for (int i = 0; i < 50; ++i) {
        state().updateMountStatus(1.0 + i * 1e-4, 2.0);
        state().updatedslrLiveView(QByteArray::fromHex("FFD8") + QByteArray::number(i) + QByteArray::fromHex("FFD9"));
    }
    EXPECT_EQ(rebuilds, 0);
}

TEST_F(DeviceNotificationRebuildsTest, TheProgrammedProfileAndTheWatchdogFlagsRebuildOnceEach) {
    state().updateProgrammedSettings(2);
    EXPECT_EQ(rebuilds, 1);
    EXPECT_TRUE(pane->panels().iconStrip()[int(StripButton::cameraSettings)].highlighted);
    state().updateProgrammedSettings(2);
    EXPECT_EQ(rebuilds, 1) << "the same profile again";
    state().updateWatchdogGuide(true);
    EXPECT_EQ(rebuilds, 2);
    state().updateWatchdogGuide(true, true);
    EXPECT_EQ(rebuilds, 3);
}

// A script's target that no catalogue, job or server places is adopted once, not at every
// notification while the script runs; a place the server gives later is taken.
TEST_F(DeviceNotificationRebuildsTest, AScriptTargetWithoutCoordinatesIsAdoptedOnce) {
    // The catalogues are in first, so that their arrival adopts nothing in the middle.
    testing_support::runTask(DsoCatalogueDataService::instance().loadCatalogues(), 60000);
    testing_support::runTask(NgcIcSearchService::instance().load(), 60000);
    const QString target = QStringLiteral("Nameless 7");
    state().updateScriptState(true, 1, QStringLiteral("ann"), 0, 3, target);
    testing_support::processEvents();
    EXPECT_EQ(pane->tracked().trackedObject, TrackedObject::star);
    EXPECT_EQ(pane->tracked().starName, target);
    EXPECT_FALSE(pane->tracked().starRA);
    rebuilds = 0;
    for (int i = 0; i < 20; ++i)
        state().updateMountStatus(1.0 + i * 1e-4, 2.0);
    state().updateScriptState(true, 2, QStringLiteral("ann"), 0, 4, target);
    EXPECT_EQ(rebuilds, 0);

    ServerTrackingState server;
    server.name = target;
    server.targetRa = 5.5;
    server.targetDec = -20.25;
    serverTrackingStateNotifier().setValue(std::make_shared<const ServerTrackingState>(server));
    state().updateMountStatus(1.5, 2.0);
    EXPECT_EQ(pane->tracked().starRA, 5.5);
    EXPECT_EQ(pane->tracked().starDec, -20.25);
}

// The strip's highlights and dots that follow the device still show their changes.
TEST_F(DeviceNotificationRebuildsTest, WhatTheStripShowsOfTheDeviceRebuildsIt) {
    // A script without a target of its own, so that nothing is adopted.
    state().updateScriptState(true, 1, QStringLiteral("ann"), 0, 2, QString());
    EXPECT_EQ(rebuilds, 1);
    EXPECT_TRUE(pane->panels().iconStrip()[int(StripButton::script)].highlighted);
    state().updateScriptState(true, 2, QStringLiteral("ann"), 0, 2, QString());
    EXPECT_EQ(rebuilds, 1) << "the script goes on: nothing new to show";
    state().setLiveViewLevels(0.1, 0.5, 0.9);
    EXPECT_EQ(rebuilds, 2);
    EXPECT_TRUE(pane->panels().iconStrip()[int(StripButton::cameraSettings)].highlighted);
}

} // namespace

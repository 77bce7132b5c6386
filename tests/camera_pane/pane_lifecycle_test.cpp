/*
 * Runs a whole camera pane controller through opening, use and disposal over fake services, and
 * checks what it publishes, saves, logs and releases. The fixture's open() gives a running pane;
 * tests then act through its display, session and panels parts and read the effects in the fake
 * device, the preferences and the log. The mount side and the pane's side are process-wide
 * notifiers that outlive a pane, so a value left in one can reach the next pane. Disposal leaves
 * the controller object alive, which lets tests act on a pane that is already taken down.
 */
#include "support/camera_pane_fixture.h"
#include "support/fake_pane_imaging_device.h"

namespace {

class PaneLifecycleTest : public CameraPaneFixture {};

TEST_F(PaneLifecycleTest, TearDownLeavesNoListenerTimerOrBindingBehind) {
    // The state may have listeners of its own before the pane opens, so the pane's two are counted
    // against this baseline, and disposal has to return to it exactly.
    const int stateListenersBefore = device->deviceState->changeListeners();
    open(CameraPaneController::Inputs{nullptr, QSizeF(400, 900), true, false, {}});
    EXPECT_EQ(device->deviceState->changeListeners(), stateListenersBefore + 2);
    EXPECT_EQ(device->positionListeners(), 1);
    EXPECT_TRUE(pane->tracked().isHomeMode);
    EXPECT_EQ(pane->tracked().trackedObject, TrackedObject::home);
    EXPECT_EQ(pane->tracked().activeButton, ActiveButton::home);

    pane->dispose();
    EXPECT_FALSE(pane->isShown());
    EXPECT_EQ(device->deviceState->changeListeners(), stateListenersBefore);
    EXPECT_EQ(device->positionListeners(), 0);
    // Disposal stops the polling once and sends a single empty guider region, which clears the
    // pick box.
    EXPECT_EQ(device->pollingStops, 1);
    ASSERT_EQ(device->guiderRegions.size(), 1u);
    EXPECT_FALSE(device->guiderRegions.front());
    EXPECT_TRUE(pane->focusLoops().autoFocusController().isDisposed());
    EXPECT_TRUE(pane->focusLoops().bahtinovController().isDisposed());

    // The delayed start-up steps find the pane gone; nothing changes any more.
    int rebuilds = 0;
    QObject::connect(pane.get(), &CameraPaneController::changed, [&] { ++rebuilds; });
    // A change of device state, a change of a process-wide notifier and five seconds of clock time
    // are three separate ways in, and each would raise the count if it were still attached.
    device->deviceState->updateCaptureActive(true);
    mountSideNotifier().setValue(MountSide::west);
    clock.advance(5000);
    EXPECT_EQ(rebuilds, 0);
}

TEST_F(PaneLifecycleTest, SideAndZoomPositionComeFromThePreferences) {
    struct Case {
        std::optional<bool> flipped;
        std::optional<double> x, y;
        bool onRight;
        std::optional<QPointF> zoom;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, false, std::nullopt},
        {true, 100, 80, true, QPointF(100, 80)},
        {false, 100, std::nullopt, false, std::nullopt}, // one key alone is no position
    };
    for (const Case& c : cases) {
        Preferences& store = prefs.store();
        // The store lives across the rows and an unset field means an absent key, so the keys
        // written by the previous row are removed first.
        for (const char* key :
             {PaneDisplay::kFlippedKey, PaneDisplay::kZoomPositionXKey, PaneDisplay::kZoomPositionYKey})
            store.remove(QString::fromLatin1(key));
        if (c.flipped) store.setBool(QString::fromLatin1(PaneDisplay::kFlippedKey), *c.flipped);
        if (c.x) store.setDouble(QString::fromLatin1(PaneDisplay::kZoomPositionXKey), *c.x);
        if (c.y) store.setDouble(QString::fromLatin1(PaneDisplay::kZoomPositionYKey), *c.y);
        open();
        EXPECT_EQ(pane->display().isFlipped(), c.onRight);
        EXPECT_EQ(cameraPaneOnRight().value(), c.onRight);
        EXPECT_EQ(pane->display().zoomPosition(), c.zoom);
        // The pane goes before the notifier is set back. The notifier outlives it, so without the
        // reset row three would start from the true that row two published.
        pane.reset();
        cameraPaneOnRight().setValue(false);
    }
}

// One toggle does both, publishing the side to the notifier and writing it to the preferences, so
// the next pane opens on the same side.
TEST_F(PaneLifecycleTest, FlipIsSavedAndPublished) {
    open();
    pane->display().toggleFlip();
    EXPECT_TRUE(cameraPaneOnRight().value());
    EXPECT_EQ(prefs.store().getBool(QString::fromLatin1(PaneDisplay::kFlippedKey)).value, true);
    pane->display().toggleFlip();
    EXPECT_FALSE(cameraPaneOnRight().value());
}

TEST_F(PaneLifecycleTest, AMissingClientIsLoggedAtTheBoundariesAndNeverThrows) {
    // Set before open(), so the start itself already meets the missing client.
    device->missingClient = true;
    open();
    EXPECT_EQ(loggedLines("CameraPane: no device client").size(), 1);
    EXPECT_EQ(pane->session().sessionServerName(), "Offline");
    EXPECT_TRUE(pane->session().isUnsignedClient());
    pane->panels().toggleMode(PanelId::scan);
    pane->panels().toggleMode(PanelId::scan);
    pane->dispose();
    // Both lines are there, so the failure of the first clean-up step did not keep the second from
    // being tried.
    EXPECT_EQ(loggedLines("CameraPane: stopping the position polling failed: VantrelClient not initialized").size(), 1);
    EXPECT_EQ(loggedLines("CameraPane: clearing the guider region failed: VantrelClient not initialized").size(), 1);
}

TEST_F(PaneLifecycleTest, ChatLinesAreSentOrTheirErrorShown) {
    open();
    int scrolls = 0;
    QObject::connect(pane.get(), &CameraPaneController::chatScrollToEndRequested, [&] { ++scrolls; });
    EXPECT_TRUE(pane->session().handleChatMessage(QStringLiteral("clear skies")));
    EXPECT_EQ(device->sentChats, QStringList{"clear skies"});
    EXPECT_EQ(scrolls, 1);
    // A refused line returns false, puts the device's own text in the status line and asks for no
    // scroll, so the count stays at 1.
    device->chatError = QStringLiteral("Not connected to the telescope");
    EXPECT_FALSE(pane->session().handleChatMessage(QStringLiteral("again")));
    EXPECT_EQ(pane->statusMessage(), "Not connected to the telescope");
    EXPECT_EQ(scrolls, 1);
}

TEST_F(PaneLifecycleTest, ConnectionLabelFallsBackToTheLastServerThenTheAccessPoint) {
    open();
    // Each step adds to the state and clears nothing, so the order shows which name wins: the
    // local network's is taken although the access point's is still recorded, and a live
    // connection overrides both.
    device->connected = false;
    EXPECT_EQ(pane->session().sessionServerName(), "Offline");
    device->deviceState->updateCurrentAPConnection(QStringLiteral("Korvo-AP"), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(pane->session().sessionServerName(), "Korvo-AP");
    device->deviceState->updateLocalNetworkConnection(QStringLiteral("Backyard"), QStringLiteral("192.168.1.7"));
    EXPECT_EQ(pane->session().sessionServerName(), "Backyard");
    device->connected = true;
    EXPECT_EQ(pane->session().sessionServerName(), device->deviceState->getConnectionDisplayName());
}

// The live view's restart once passed through a signal the pane connected while shown: the guider
// view's end resumes the imager's live view, and a pane taken down starts none.
TEST_F(PaneLifecycleTest, TheGuiderViewsEndResumesTheImagersLiveViewOnlyWhileThePaneIsShown) {
    // Shares the state owned by the fixture's device. The pane is built by hand here because this
    // test has to put the imaging service in the last place of the services.
    auto imaging = std::make_shared<FakePaneImagingDevice>(device->deviceState.get());
    CameraPaneController::Inputs inputs;
    inputs.ccdInitialized = true;
    pane = std::make_unique<CameraPaneController>(CameraPaneServices{device, ssh, pointing, capture, {}, imaging},
                                                  std::move(inputs));
    pane->start();
    pane->display().handleGuiderStateChange(true);
    pane->display().tapImager(); // the guider's picture
    ASSERT_FALSE(pane->display().showImager());
    pane->display().handleGuiderStateChange(false);
    EXPECT_TRUE(pane->display().showImager());
    EXPECT_EQ(imaging->callsStartingWith(QStringLiteral("resumeCCDLiveView")).size(), 1);

    pane->dispose();
    // The display part can still be called after disposal. The guider's end must now resume
    // nothing, neither at once nor by a delayed step within five seconds.
    pane->display().handleGuiderStateChange(true);
    pane->display().handleGuiderStateChange(false);
    clock.advance(5000);
    EXPECT_EQ(imaging->callsStartingWith(QStringLiteral("resumeCCDLiveView")).size(), 1);
}

TEST_F(PaneLifecycleTest, DisplayTapsSwitchBetweenImagerAndGuider) {
    open();
    // With no guider running there is nothing to switch to, so this tap stays on the imager; the
    // same tap after the guider starts leads to the guider's picture.
    pane->display().tapImager();
    EXPECT_TRUE(pane->display().showImager());
    pane->display().handleGuiderStateChange(true);
    pane->display().tapImager();
    EXPECT_FALSE(pane->display().showImager());
    // With the flag the tap picks a zoom position, which is saved, and the guider stays in view.
    // The later tap without it goes back to the imager and ignores its point, so (300, 200)
    // remains.
    pane->display().tapGuider(QPointF(300, 200), true);
    EXPECT_FALSE(pane->display().showImager());
    EXPECT_EQ(pane->display().zoomPosition(), QPointF(300, 200));
    EXPECT_EQ(prefs.store().getDouble(QString::fromLatin1(PaneDisplay::kZoomPositionXKey)).value, 300.0);
    pane->display().tapGuider(QPointF(1, 1));
    EXPECT_TRUE(pane->display().showImager());
    EXPECT_EQ(pane->display().zoomPosition(), QPointF(300, 200));
}

} // namespace

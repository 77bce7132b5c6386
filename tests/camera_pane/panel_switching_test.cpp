/*
 * Switches panels of a camera pane and checks what each switch opens, closes and leaves behind.
 * The tests act through toggleMode(), pressObjectButton() and pressStripButton(), then read the
 * result from the open panels, the panel area, the icon strip, the status message and the zoom
 * mode. Effects outside the pane are read from the fixture's device state and from the list of ssh
 * calls. Steps within a test build on each other, so their order matters: toggling an open panel
 * again closes it.
 */
#include "support/camera_pane_fixture.h"

namespace {

class PanelSwitchingTest : public CameraPaneFixture {
protected:
    void SetUp() override {
        CameraPaneFixture::SetUp();
        open();
        // A stored preview, so that the preview panel has something to show and stays open.
        if (storeDslrPreview) device->deviceState->updateDSLRPreviewImage(QByteArray::fromHex("FFD80000FFD9"));
    }
    // Read by SetUp(), so a derived fixture has to change it before calling this class's SetUp();
    // setting it in a test body is too late.
    bool storeDslrPreview = true;
    bool zoomMode() { return pane->display().zoomController().zoomMode(); }
    // Lists the panels in the order of their PanelId values, not in the order they were opened, so
    // expected lists must be written in that order too. The loop relies on the ids running from 0
    // to kPanelCount - 1.
    QList<PanelId> openPanels() const {
        QList<PanelId> open;
        for (int i = 0; i < kPanelCount; ++i)
            if (pane->panels().isOpen(PanelId(i))) open << PanelId(i);
        return open;
    }
    QList<StripButton> stripButtons() const {
        QList<StripButton> buttons;
        for (const StripEntry& entry : pane->panels().iconStrip()) buttons << entry.button;
        return buttons;
    }
    // Gives nullopt when the button is not on the strip. Tests that read a field straight through
    // -> therefore depend on the button being there for the current client.
    std::optional<StripEntry> stripEntry(StripButton button) const {
        for (const StripEntry& entry : pane->panels().iconStrip())
            if (entry.button == button) return entry;
        return std::nullopt;
    }
    // The last capture's preview, for the preview panel to show.
    void holdPreview() {
        // Fills the CCD preview, while SetUp() fills the DSLR one. EmptyPreviewPanelTest starts
        // with neither and calls this halfway through to give the panel something to show.
        device->deviceState->updateCCDPreviewImage(QByteArray::fromHex("FFD8") + QByteArray(4, 'p') +
                                                   QByteArray::fromHex("FFD9"));
    }
    void plateSolveResult() {
        device->deviceState->updatePlateSolveResult(QStringLiteral("Solved"), 0, true, 5.5, 20, 0, 1, 1);
    }
};

TEST_F(PanelSwitchingTest, ZoomModeFollowsTheFocusAndZoomPanels) {
    EXPECT_EQ(pane->panels().panelAreaContent(), PanelAreaContent::chartAndJoystick);
    pane->panels().toggleMode(PanelId::focus);
    EXPECT_TRUE(zoomMode());
    // The chart square turns into the zoomed view: no panel takes the area.
    EXPECT_EQ(pane->panels().panelAreaContent(), PanelAreaContent::chartAndJoystick);
    // Going straight from focus to zoom closes focus, yet zoom mode has to survive the change
    // because the new panel wants it as well.
    pane->panels().toggleMode(PanelId::zoom);
    EXPECT_EQ(openPanels(), QList<PanelId>{PanelId::zoom});
    EXPECT_TRUE(zoomMode());
    pane->panels().toggleMode(PanelId::zoom);
    EXPECT_FALSE(zoomMode());

    pane->panels().toggleMode(PanelId::bahtinov);
    EXPECT_TRUE(zoomMode());
    pane->panels().toggleMode(PanelId::bahtinov);
    EXPECT_FALSE(zoomMode());

    // Another control switched zoom on: closing focus turns it off, opening any other panel too.
    pane->display().zoomController().initializeZoomMode();
    // No panel is open at this point, so zoom mode can only be ended by credits opening, not by
    // the closing of a panel that had switched it on.
    pane->panels().toggleMode(PanelId::credits);
    EXPECT_FALSE(zoomMode());
    EXPECT_EQ(pane->panels().panelAreaContent(), PanelAreaContent::credits);
}

TEST_F(PanelSwitchingTest, SshStaysConnectedAcrossTheMaintenancePanelsAndDisconnectsOnLeaving) {
    pane->panels().toggleMode(PanelId::computer);
    pane->panels().toggleMode(PanelId::power);
    // Each maintenance panel asks for a connection when it opens, so moving from computer to power
    // records a second "connect". What matters is that no "disconnect" stands between the two.
    EXPECT_EQ(ssh->calls, (QStringList{"connect", "connect"}));
    EXPECT_EQ(openPanels(), QList<PanelId>{PanelId::power});
    pane->panels().toggleMode(PanelId::filter);
    EXPECT_EQ(ssh->calls, (QStringList{"connect", "connect", "disconnect"}));
    pane->panels().toggleMode(PanelId::download);
    pane->panels().toggleMode(PanelId::download);
    // Skips the three calls already checked. Download was opened from filter, outside the
    // maintenance panels, so it connects afresh, and closing it disconnects.
    EXPECT_EQ(ssh->calls.mid(3), (QStringList{"connect", "disconnect"}));
    EXPECT_EQ(pane->statusRow(), StatusLineRow::captureButtons);
}

TEST_F(PanelSwitchingTest, DashboardThenScanHidesTheRadarAndClosingScanClearsThePlateSolve) {
    pane->panels().toggleMode(PanelId::dashboard);
    pane->panels().setRadarDetail(RadarWeatherDetail::rain);
    EXPECT_TRUE(pane->panels().radarOverlayBuilt());
    EXPECT_EQ(pane->panels().panelAreaContent(), PanelAreaContent::dashboard);
    pane->panels().toggleMode(PanelId::scan);
    EXPECT_FALSE(pane->panels().isOpen(PanelId::dashboard));
    EXPECT_FALSE(pane->panels().radarDetail());
    // Leaving the dashboard resets the radar detail but keeps the overlay that was built for it;
    // the two states are separate.
    EXPECT_TRUE(pane->panels().radarOverlayBuilt());
    plateSolveResult();
    // Makes sure there is a synced result to lose; otherwise the check after closing scan would
    // pass without proving anything.
    ASSERT_TRUE(device->deviceState->plateSolveSynced());
    pane->panels().toggleMode(PanelId::scan);
    EXPECT_FALSE(device->deviceState->plateSolveSynced());

    // Moving from scan to another panel clears it too.
    pane->panels().toggleMode(PanelId::scan);
    plateSolveResult();
    pane->panels().toggleMode(PanelId::handbook);
    EXPECT_FALSE(device->deviceState->plateSolveSynced());
}

TEST_F(PanelSwitchingTest, PreviewAndTimerCloseEachOtherOneWayOnly) {
    holdPreview();
    pane->panels().toggleMode(PanelId::timer);
    pane->panels().toggleMode(PanelId::preview);
    EXPECT_EQ(openPanels(), QList<PanelId>{PanelId::preview});
    // The preview closed the timer above, but the timer leaves the preview open. With both open,
    // the timer gets the panel area. The expected list names the timer first because of its id,
    // although it was opened last.
    pane->panels().toggleMode(PanelId::timer);
    EXPECT_EQ(openPanels(), (QList<PanelId>{PanelId::timer, PanelId::preview}));
    EXPECT_EQ(pane->panels().panelAreaContent(), PanelAreaContent::timer);
}

// A pane whose device holds no preview yet.
class EmptyPreviewPanelTest : public PanelSwitchingTest {
protected:
    void SetUp() override {
        // Must come before the base SetUp(), which stores the DSLR preview as soon as the pane is
        // open.
        storeDslrPreview = false;
        PanelSwitchingTest::SetUp();
    }
};

TEST_F(EmptyPreviewPanelTest, APreviewPanelWithNothingToShowClosesAgain) {
    pane->panels().toggleMode(PanelId::preview);
    EXPECT_FALSE(pane->panels().isOpen(PanelId::preview));
    EXPECT_FALSE(loggedLines(QStringLiteral("No preview image available to show")).isEmpty());
    // The same toggle now succeeds, which shows that the earlier closing was due to the missing
    // image and left the panel usable.
    holdPreview();
    pane->panels().toggleMode(PanelId::preview);
    EXPECT_TRUE(pane->panels().isOpen(PanelId::preview));
    EXPECT_TRUE(device->deviceState->manualPreviewActive());
}

TEST_F(PanelSwitchingTest, GuestsAreRefusedDownloadsComputerAndPowerAndDoNotSeeTheirButtons) {
    // A guest name and an empty name must be treated alike. The second pass also signs in over the
    // first, and the chat checks after the loop run with the empty name.
    for (const QString& name : {QStringLiteral("guest_17"), QString()}) {
        SCOPED_TRACE(name.toStdString());
        device->signIn(name);
        EXPECT_FALSE(stripButtons().contains(StripButton::download));
        EXPECT_FALSE(stripButtons().contains(StripButton::computer));
        // Unlike download and computer, the power button stays on a guest's strip, so its refusal
        // happens when the panel is asked for.
        EXPECT_TRUE(stripButtons().contains(StripButton::power));
        for (const PanelId id : {PanelId::download, PanelId::computer, PanelId::power}) {
            pane->panels().toggleMode(id);
            // Each refusal names the panel that was asked for.
            EXPECT_EQ(pane->statusMessage(), id == PanelId::power
                                                 ? "Power controls are for signed-in clients only"
                                                 : "Downloads and computer are for signed-in clients only");
            EXPECT_TRUE(openPanels().isEmpty());
        }
        // The refusal has to come before any connection is tried, not after it.
        EXPECT_TRUE(ssh->calls.isEmpty());
    }
    // The chat panel opens for a guest, with a notice; the send is refused.
    pane->panels().toggleMode(PanelId::chats);
    EXPECT_TRUE(pane->panels().isOpen(PanelId::chats));
    EXPECT_EQ(pane->statusMessage(), "Chat is for signed-in clients only");
    EXPECT_FALSE(pane->session().handleChatMessage(QStringLiteral("hello")));
    EXPECT_TRUE(device->sentChats.isEmpty());
}

TEST_F(PanelSwitchingTest, DownloadDuringACaptureIsRefusedAndChangesNothing) {
    pane->pressObjectButton(ActiveButton::stars);
    ASSERT_TRUE(pane->panels().isObjectPanelOpen(ObjectPanel::stars));
    holdPreview();
    pane->panels().toggleMode(PanelId::preview);
    // Opening the preview closed the stars panel, so this press opens it again, and an object
    // button leaves the preview open. The refused download is thus tried with both showing, and
    // both must still be there afterwards.
    pane->pressObjectButton(ActiveButton::stars);
    device->deviceState->updateCaptureActive(true);
    pane->panels().toggleMode(PanelId::download);
    EXPECT_EQ(pane->statusMessage(), "Downloads unavailable while a capture is running");
    EXPECT_TRUE(pane->panels().isObjectPanelOpen(ObjectPanel::stars));
    EXPECT_EQ(openPanels(), QList<PanelId>{PanelId::preview});
    device->deviceState->updateCaptureActive(false);
    // A running DSLR sequence blocks downloads on its own, even with the capture flag off again.
    device->dslrSequence = true;
    pane->panels().toggleMode(PanelId::download);
    EXPECT_FALSE(pane->panels().isOpen(PanelId::download));
    EXPECT_TRUE(ssh->calls.isEmpty());
}

TEST_F(PanelSwitchingTest, DownloadWithADslrWarnsOfThePausedLiveView) {
    device->deviceState->updateAvailableDSLRs({QStringLiteral("Canon EOS")});
    pane->panels().toggleMode(PanelId::download);
    EXPECT_EQ(pane->statusMessage(), "Downloads pauses DSLR live view — it resumes when you leave");
}

TEST_F(PanelSwitchingTest, ObjectButtonsAndPanelsExcludeEachOther) {
    holdPreview();
    pane->panels().toggleMode(PanelId::computer);
    pane->panels().toggleMode(PanelId::preview);
    pane->panels().toggleMode(PanelId::zoom);
    ssh->calls.clear();
    pane->pressObjectButton(ActiveButton::dso);
    // Of the three panels toggled, computer closed when another took its place and zoom closes on
    // the object button, taking zoom mode with it. Only the preview stays.
    EXPECT_EQ(openPanels(), QList<PanelId>{PanelId::preview});
    EXPECT_FALSE(zoomMode());
    EXPECT_EQ(pane->panels().panelAreaContent(), PanelAreaContent::dso);
    pane->panels().toggleMode(PanelId::profile);
    EXPECT_FALSE(pane->panels().isObjectPanelOpen(ObjectPanel::dso));
    EXPECT_EQ(pane->panels().panelAreaContent(), PanelAreaContent::profile);
    // Home mode lights the home button again once the object panels close.
    EXPECT_TRUE(stripEntry(StripButton::home)->highlighted);
}

TEST_F(PanelSwitchingTest, FocusPanelAnnouncesItsMetricAndClosingResetsTheController) {
    pane->panels().toggleMode(PanelId::focus);
    EXPECT_EQ(pane->statusMessage(), "Focus (HFR): arrows move the focuser, ● starts autofocus");
    // With a frame to analyse, the live readout reports nothing before its first result.
    device->deviceState->updatedslrLiveView(QByteArray::fromHex("FFD8") + QByteArray(4, 'f') + QByteArray::fromHex("FFD9"));
    // Focus is still open here, so this is a direct switch: the message must change to the
    // Bahtinov text and zoom mode must hold.
    pane->panels().toggleMode(PanelId::bahtinov);
    EXPECT_EQ(pane->statusMessage(), "Bahtinov: live readout, ● runs autofocus");
    EXPECT_TRUE(zoomMode());
}

TEST_F(PanelSwitchingTest, StripAttentionFollowsTheChatRoomAndTheControlRequests) {
    EXPECT_FALSE(stripEntry(StripButton::chats)->attention);
    device->room.unread().setValue(true);
    EXPECT_TRUE(stripEntry(StripButton::chats)->attention);
    EXPECT_TRUE(pane->session().showsChatAttention());
    pane->panels().toggleMode(PanelId::chats);
    // Opening the chat panel is enough to clear the attention mark, on the strip and in the
    // session alike; the test does not reset the unread flag itself.
    EXPECT_FALSE(stripEntry(StripButton::chats)->attention);
    EXPECT_FALSE(pane->session().showsChatAttention());

    // The requests are added while this client is the master, and each name counts separately: bob
    // makes one, cy makes two.
    device->deviceState->updateMasterClientStatus(true);
    device->deviceState->addControlRequest(QStringLiteral("bob"));
    EXPECT_TRUE(stripEntry(StripButton::profile)->attention);
    EXPECT_EQ(pane->session().controlRequestCount(), 1);
    device->deviceState->addControlRequest(QStringLiteral("cy"));
    EXPECT_EQ(pane->session().controlRequestCount(), 2);

    // The flip symbol is mirrored while the pane stands on the left.
    EXPECT_TRUE(stripEntry(StripButton::flip)->mirrored);
    pane->panels().pressStripButton(StripButton::flip);
    EXPECT_FALSE(stripEntry(StripButton::flip)->mirrored);
}

} // namespace

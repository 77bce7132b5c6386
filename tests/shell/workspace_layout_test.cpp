/*
 * Checks the plain functions that decide how the workspace is arranged and what its status card
 * says, without showing a window. The first tests go from window size to page layout, page width,
 * and the order and titles of the pages. The others fill input structs by hand and compare the
 * resulting texts, icons and colours. Many expectations pin down which input wins when several are
 * set, so a change of order in those functions shows up here.
 */
#include "models/mount_records.h"
#include "shell/product_texts.h"
#include "shell/workspace_layout.h"
#include "shell/workspace_status_card.h"

#include <gtest/gtest.h>

namespace {

using namespace WorkspaceLayout;

// The sizes sit on the limits: 1024 wide still gives three pages, 768 still two, 767 one. Height
// has its own limit, so 1280 x 639 falls to a single page despite its width.
TEST(WorkspaceLayout, WindowSizeChoosesThePages) {
    struct Case {
        double width, height;
        PageLayout layout;
    };
    for (const Case& c : {Case{1280, 720, PageLayout::triplePage}, Case{1000, 720, PageLayout::doublePage},
                          Case{700, 720, PageLayout::singleSwipe}, Case{1280, 639, PageLayout::singleSwipe},
                          Case{1024, 640, PageLayout::triplePage}, Case{768, 640, PageLayout::doublePage},
                          Case{767, 640, PageLayout::singleSwipe}}) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        EXPECT_EQ(pageLayoutFor({c.width, c.height}), c.layout);
    }
    EXPECT_EQ(pageCount(PageLayout::singleSwipe), 1);
    EXPECT_EQ(pageCount(PageLayout::triplePage), 3);
}

TEST(WorkspaceLayout, PagesAreAsWideAsTheHeightAllows) {
    // Page width is (height - 56 - second argument) * 640 / 1056. For 720 and 0 that is 664 * 640
    // / 1056 = 402.42, and three such pages side by side make 1207.27.
    EXPECT_NEAR(pageWidth(720, 0), 402.42, 0.01);
    EXPECT_NEAR(frameWidth(PageLayout::triplePage, 720, 0), 1207.27, 0.01);
    // In a 1280-wide window that leaves about 36 of background on each side.
    EXPECT_NEAR((1280 - frameWidth(PageLayout::triplePage, 720, 0)) / 2, 36.4, 0.1);
    EXPECT_NEAR(pageWidth(720, 40), (720 - 56 - 40) * 640.0 / 1056.0, 1e-9);
    // 50 - 56 and 80 - 56 - 30 both come to -6; a height used up like this must give zero and not
    // a negative width.
    EXPECT_EQ(pageWidth(50, 0), 0.0);
    EXPECT_EQ(pageWidth(80, 30), 0.0);
}

TEST(WorkspaceLayout, CameraOnTheRightReversesTheRowAndItsTitles) {
    EXPECT_EQ(rowPages(PageLayout::triplePage, false),
              (QList<WorkspacePage>{WorkspacePage::cameraPane, WorkspacePage::enginePage, WorkspacePage::secondPage}));
    EXPECT_EQ(rowPages(PageLayout::triplePage, true),
              (QList<WorkspacePage>{WorkspacePage::secondPage, WorkspacePage::enginePage, WorkspacePage::cameraPane}));
    // Two pages leave out secondPage, and the engine page stays beside the camera.
    EXPECT_EQ(rowPages(PageLayout::doublePage, true),
              (QList<WorkspacePage>{WorkspacePage::enginePage, WorkspacePage::cameraPane}));
    // The single-page layout has tabs instead of a row, so it has no row pages on either setting.
    EXPECT_TRUE(rowPages(PageLayout::singleSwipe, true).isEmpty());
    // The engine page is titled with the tagline when three pages show, but takes the title
    // "Ephemeris" when there are two and secondPage is gone.
    EXPECT_EQ(rowTitles(PageLayout::triplePage, true), (QStringList{"Ephemeris", ProductTexts::tagline(), "Camera"}));
    EXPECT_EQ(rowTitles(PageLayout::doublePage, false), (QStringList{"Camera", "Ephemeris"}));
    EXPECT_EQ(tabName(0), "Camera");
    EXPECT_EQ(tabName(1), "Ephemeris");
}

TEST(WorkspaceStatusCard, PointingTextAndColourFollowTheTrackingStateAndTheSlew) {
    struct Case {
        const char* name;
        bool synced, tracking;
        int slewLeft; // -1: no slew announced
        QString text;
        StatusColour colour;
    };
    // Text and colour are decided separately. Before syncing, the text stays on Home even while
    // slewing, and just the colour turns orange. After syncing, a slew takes over both, ahead of
    // tracking and Home. With neither, the coordinates are shown rounded: 5.254 becomes 5.25h and
    // 41.27 becomes 41.3°.
    const Case cases[] = {
        {"m31", false, false, 30, "Home (not synced yet)", StatusColour::orange},
        {"m31", false, false, -1, "Home (not synced yet)", StatusColour::dimWhite},
        {"m31", true, true, -1, "Tracking M31", StatusColour::yellow},
        {"m31", true, true, 8, "Slewing to M31 (8s)", StatusColour::orange},
        {"HOME", true, false, 12, "Slewing to Home (12s)", StatusColour::orange},
        {"HOME", true, false, -1, "Home", StatusColour::dimWhite},
        {"Vega", true, false, -1, "RA 5.25h  Dec 41.3°", StatusColour::yellow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        ServerTrackingState tracking;
        tracking.name = c.name;
        tracking.synced = c.synced;
        tracking.trackingActive = c.tracking;
        tracking.pointingRa = 5.254;
        tracking.pointingDec = 41.27;
        // The slew starts now and lasts slewLeft seconds, so nearly all of it remains when the
        // text is built. The -1 of the cases without a slew is raised to 0 to keep the duration
        // valid; those cases pass a null pointer anyway.
        MountSlew slew{DateTime::now(), std::chrono::seconds(std::max(c.slewLeft, 0))};
        const MountSlew* announced = c.slewLeft >= 0 ? &slew : nullptr;
        EXPECT_EQ(WorkspaceStatus::pointingDisplayName(&tracking, announced, true), c.text);
        EXPECT_EQ(WorkspaceStatus::pointingColour(&tracking, announced, true), c.colour);
    }
    // The last case above had the same name and synced flag but gave coordinates; marking the
    // object as a star is what brings the name into the text.
    ServerTrackingState star;
    star.name = "Vega";
    star.synced = true;
    star.kind = TrackedObject::star;
    EXPECT_EQ(WorkspaceStatus::pointingDisplayName(&star, nullptr, true), "Synced to Vega");
    // Without tracking data the last argument decides: true means the answer is still awaited,
    // false gives "Unknown".
    EXPECT_EQ(WorkspaceStatus::pointingDisplayName(nullptr, nullptr, true), "checking...");
    EXPECT_EQ(WorkspaceStatus::pointingColour(nullptr, nullptr, true), StatusColour::orange);
    EXPECT_EQ(WorkspaceStatus::pointingDisplayName(nullptr, nullptr, false), "Unknown");
}

TEST(WorkspaceStatusCard, RowsShowTheDeviceAndTheFramesValues) {
    // Fields not set here keep their defaults, and some rows depend on that: no tracking data
    // gives "checking...", and an unset guide mount gives "Offline".
    StatusCardInputs in;
    in.isConnected = true;
    in.isMasterClient = true;
    in.roleLabel = "Master";
    in.hasLocation = true;
    in.latitude = 47.37;
    in.device.connection = WorkspaceDeviceView::Connection::online;
    in.device.connectionDisplayName = "Rocket Field";
    in.device.userName = "alice";
    in.device.cameraPresent = true;
    in.device.guideCameraType = "zwo_asi";
    in.device.mountType = "korvo";
    in.device.capturing = true;
    in.device.availableDSLRs = {"Canon EOS 6D", "Nikon D750"};
    in.device.ccdInitialized = true;
    in.device.activeImagerName = "ASI533MC";
    in.dslrInitialized = true;
    const StatusCard card = WorkspaceStatus::buildCard(in);
    EXPECT_EQ(card.headerIcon, StatusIcon::adminShield);
    EXPECT_EQ(card.headerColour, StatusColour::yellow);
    // Stops the test on a wrong count, because the checks below index rows by position.
    ASSERT_EQ(card.rows.size(), 11);
    QStringList lines;
    for (const StatusRow& row : card.rows)
        lines << row.label + ": " + row.value;
    // The values are shaped for display: four decimals for the latitude, "zwo_asi" as "ZWO ASI",
    // and the first of the two DSLRs.
    EXPECT_EQ(lines, (QStringList{"Connection: Rocket Field", "Client: alice (Master)", "Location: 47.3700°",
                                  "Pointing: checking...", "Guiding: Inactive", "Guide Camera: ZWO ASI",
                                  "Guide Mount: Offline", "Capturing: Active", "Script: Inactive", "DSLR: Canon EOS 6D",
                                  "CCD: ASI533MC"}));
    EXPECT_EQ(card.rows[0].icon, StatusIcon::cloud);
    EXPECT_EQ(card.rows[6].colour, StatusColour::red);
    EXPECT_EQ(card.rows[7].icon, StatusIcon::videoCamera);
    EXPECT_TRUE(card.clearSky);

    // While the cameras start, the DSLR row shows the frame's own label in orange.
    in.isInitializingCameras = true;
    in.dslrStatusLabel = "detected but not initialized";
    // The same inputs are reused with the role changed, so whatever is not reassigned still holds.
    // The latitude remains 47.37, yet hasLocation being false must win and give "Not set".
    in.isMasterClient = false;
    in.isConnected = false;
    in.isViewerClient = true;
    in.hasLocation = false;
    const StatusCard starting = WorkspaceStatus::buildCard(in);
    EXPECT_EQ(starting.rows[9].value, "detected but not initialized");
    EXPECT_EQ(starting.rows[9].colour, StatusColour::orange);
    EXPECT_EQ(starting.rows[2].value, "Not set");
    EXPECT_EQ(starting.rows[2].colour, StatusColour::red);
    EXPECT_EQ(starting.headerIcon, StatusIcon::eye);
    EXPECT_EQ(starting.headerColour, StatusColour::orange);
}

TEST(WorkspaceStatusCard, CcdLabelPrefersTheCurrentCameraThenTheListThenTheActiveImager) {
    WorkspaceDeviceView d;
    EXPECT_EQ(WorkspaceStatus::ccdOrDslrStatusLabel(false, d), "not found");
    EXPECT_EQ(WorkspaceStatus::ccdOrDslrStatusLabel(true, d), "not found");
    // A camera in the list is named even before the CCD is initialized, and the first one is
    // taken.
    d.ccdCameraNames = {"ASI120MM", "ASI533MC"};
    EXPECT_EQ(WorkspaceStatus::ccdOrDslrStatusLabel(false, d), "ASI120MM");
    d.ccdInitialized = true;
    // Picks the second name in the list, so the result shows that the current camera goes ahead of
    // the list's order.
    d.currentCCDName = "ASI533MC";
    EXPECT_EQ(WorkspaceStatus::ccdOrDslrStatusLabel(false, d), "ASI533MC");
    // An empty current name counts as none and falls back to the list.
    d.currentCCDName = "";
    EXPECT_EQ(WorkspaceStatus::ccdOrDslrStatusLabel(false, d), "ASI120MM");
    d.ccdCameraNames.clear();
    d.activeImagerName = "ASI2600";
    EXPECT_EQ(WorkspaceStatus::ccdOrDslrStatusLabel(false, d), "ASI2600");
    // With all names gone, the initialized flag alone still changes the answer from "not found".
    d.activeImagerName.clear();
    EXPECT_EQ(WorkspaceStatus::ccdOrDslrStatusLabel(false, d), "initialized");
}

} // namespace

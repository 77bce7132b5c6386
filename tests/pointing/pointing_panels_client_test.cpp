// The pointing panels' device operations through the real device client and the fake telescope:
// a star sync picked on the home panel (by way of the camera pane), and the scan panel's scope context.

#include "camera_pane/camera_pane_controller.h"
#include "pointing/home_sync_model.h"
#include "pointing/pointing_device.h"
#include "pointing/scan_model.h"
#include "support/camera_pane_fixture.h"
#include "support/role_link_fixture.h"

#include <QJsonObject>

namespace {

// Follows requests made in the pointing panels down to the payloads the fake telescope receives.
// The star sync passes from the home model through its callback to the camera pane, whose home
// sync hands it to the pointing device. The scan panel needs no user action: constructing its
// model is enough to send the requests.
class PointingPanelsClientTest : public RoleLinkFixture {};

TEST_F(PointingPanelsClientTest, AStarSyncSendsItsNameToTheTelescope) {
    connectAsMaster();
    auto paneDevice = std::make_shared<FakeCameraPaneDevice>();
    // Camera and SSH are fakes, while pointing goes through the app's own device, so the sync
    // really travels over the link.
    CameraPaneController pane(CameraPaneServices{paneDevice, std::make_shared<FakeCameraPaneSsh>(), appPointingDevice(), {}},
                              {});
    pane.start();

    HomeSyncCallbacks callbacks;
    // The pane is captured by reference, so it must outlive the home model; being declared first,
    // it is destroyed last.
    callbacks.syncObject = [&pane](const QString& name, double ra, double dec, bool notify,
                                   std::optional<TrackedObject> kind) {
        pane.homeSync().handleSyncStarFromView(name, ra, dec, notify, kind);
    };
    const BrightStar vega = BrightStar::fromJson(
        QJsonObject{{"StarID", 1}, {"RA", 18.6156}, {"Dec", 38.7837}, {"Mag", 0.03}, {"BayerFlamsteed", "3Alp Lyr"},
                    {"ProperName", "Vega"}});
    HomeSyncStarSource stars{[vega]() -> QCoro::Task<BrightStarList> {
                                 co_return std::make_shared<const QList<BrightStar>>(QList<BrightStar>{vega});
                             },
                             [] { return false; }, [] { return BrightStarList(); }};
    HomeSyncModel home(appPointingDevice(), callbacks, {}, stars);
    // The steps follow the chooser's own order, since constellationStars() is filled by
    // openConstellation() and the confirmation acts on the selected star.
    home.openSyncChooser();
    home.openByName();
    testing_support::runTask(home.openStars());
    testing_support::runTask(home.openConstellation(QStringLiteral("Lyra")));
    ASSERT_EQ(home.constellationStars().size(), 1);
    home.selectStar(home.constellationStars()[0]);
    home.confirmSyncSelectedStar();

    ASSERT_TRUE(drive([&] { return !payloadsOf(C::TRACKED_OBJECT).isEmpty(); }));
    const QByteArray sent = payloadsOf(C::TRACKED_OBJECT).first();
    EXPECT_TRUE(sent.startsWith("sync:Vega\0")) << sent.left(32).toStdString();
    EXPECT_EQ(sent[49], '\x00') << "a sync is no GoTo";
    EXPECT_TRUE(pane.tracked().isTrackingStar);
    EXPECT_EQ(pane.tracked().starName, "Vega");
    pane.dispose();
}

TEST_F(PointingPanelsClientTest, TheScanPanelAsksForTheScopeAndTheMount) {
    connectAsMaster();
    ScanModel scan(appPointingDevice());
    // Read before drive() turns the event loop, so this focal length cannot be the answer to the
    // requests just made.
    EXPECT_EQ(client->state()->scopeParams().value("focal"), 140) << "the saved optics stand in meanwhile";
    ASSERT_TRUE(drive([&] { return !payloadsOf(C::MOUNT_GET_STATUS).isEmpty(); }));
    EXPECT_EQ(payloadsOf(C::GET_SCOPE_PARAMS).size(), 1);
}

} // namespace

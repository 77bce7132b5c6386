// The camera pane's services as the application builds them, over the real device client against
// the fake telescope on loopback: every operation of the pane's device view reaches the client.

#include "support/fake_vantrel_device_replies.h"
#include "support/fake_vantrel_script_store.h"
#include "support/role_link_fixture.h"

#include "camera_pane/camera_pane_capture.h"
#include "camera_pane/camera_pane_controller.h"
#include "camera_pane/camera_pane_services.h"
#include "pointing/script_sequence_controller.h"

#include <QList>

namespace {

class PaneAssemblyTest : public RoleLinkFixture {
protected:
    void SetUp() override {
        RoleLinkFixture::SetUp();
        services = appCameraPaneServices();
        QObject::connect(services.device.get(), &CameraPaneDevice::positionUpdate, &receiver,
                         [this](const PanePositionUpdate& update) { positions << update; });
    }

    CameraPaneServices services;
    QObject receiver;
    QList<PanePositionUpdate> positions;
};

} // namespace

TEST_F(PaneAssemblyTest, EveryPaneDeviceOperationReachesTheApplicationsClient) {
    connectAsMaster();
    CameraPaneDevice& device = *services.device;
    EXPECT_EQ(device.state(), client->state());
    EXPECT_EQ(device.chatRoom(), &client->chatRoom());
    EXPECT_TRUE(device.isConnected());

    // Chat goes out through the client's queue.
    EXPECT_EQ(device.sendChat(QStringLiteral("clear skies")), std::nullopt);
    ASSERT_TRUE(drive([&] { return payloadsOf(C::CHAT_MESSAGE).size() == 1; }));
    EXPECT_EQ(payloadsOf(C::CHAT_MESSAGE).first(), QByteArray("clear skies"));

    // Closing the pane ends the client's 1 s position polling.
    client->pointing().startPositionPolling(QStringLiteral("M31"), std::nullopt, 0.71, 41.27);
    ASSERT_TRUE(client->pointing().currentTrackedTarget());
    device.stopPositionPolling();
    EXPECT_FALSE(client->pointing().currentTrackedTarget());

    // The guider pick box is the client's.
    device.setGuiderRegion(GuiderRegion{100, 80, 64, 48});
    EXPECT_EQ(client->guiderFrames().guiderRegion(), (GuiderBox{100, 80, 64, 48}));
    device.setGuiderRegion(std::nullopt);
    EXPECT_FALSE(client->guiderFrames().guiderRegion());

    // A DSLR run the client started is running for the pane.
    EXPECT_FALSE(device.dslrSequenceRunning());
    ASSERT_TRUE(finish(client->captureRuns().startDSLRTimelapse(10, 30)));
    EXPECT_TRUE(device.dslrSequenceRunning());

    // A photo waits on the main imager display's reports.
    EXPECT_TRUE(services.imagerFrames);

    // The capture view is the client's: its guard and its runs.
    ASSERT_TRUE(services.capture);
    EXPECT_TRUE(services.capture->requireControl(QStringLiteral("Starting a capture")));
    ASSERT_TRUE(finish(services.capture->startMountCapture(QStringLiteral("30s"), {})));
    ASSERT_TRUE(drive([&] { return payloadsOf(C::MOUNT_START_CAPTURE).size() == 1; }));
    EXPECT_EQ(payloadsOf(C::MOUNT_START_CAPTURE).first(), QByteArray("30s"));

    // Every answer to a tracked-object request reaches the pane's position stream.
    vantrel.send(FakeVantrelAccessServer::kMain, code(C::TRACKED_OBJECT), DeviceReplies::trackedObject(1.5, 20.25, 45, 180));
    ASSERT_TRUE(drive([&] { return positions.size() == 1; }));
    EXPECT_DOUBLE_EQ(positions[0].ra, 1.5);
    EXPECT_DOUBLE_EQ(positions[0].dec, 20.25);
    EXPECT_DOUBLE_EQ(positions[0].alt, 45);
    EXPECT_DOUBLE_EQ(positions[0].az, 180);
}

TEST_F(PaneAssemblyTest, TheServicesFollowAClientMadeAfterThemAndFailWithoutOne) {
    VantrelClient::resetInstanceForTests();
    CameraPaneDevice& device = *services.device;
    EXPECT_EQ(device.state(), nullptr);
    EXPECT_FALSE(device.isConnected());
    EXPECT_FALSE(device.dslrSequenceRunning());
    // Operations fail as every other use of a missing client does.
    EXPECT_THROW(device.stopPositionPolling(), std::logic_error);
    EXPECT_THROW(device.setGuiderRegion(std::nullopt), std::logic_error);
    EXPECT_THROW(device.sendChat(QStringLiteral("hello")), std::logic_error);
    EXPECT_THROW(services.capture->requireControl(QStringLiteral("Taking a photo")), std::logic_error);

    client = &VantrelClient::initialize(newState());
    EXPECT_EQ(device.state(), client->state());
    client->pointing().positionUpdates().setValue(std::make_shared<const MountPosition>(MountPosition{3, -10, 12, 95}));
    ASSERT_EQ(positions.size(), 1);
    EXPECT_DOUBLE_EQ(positions[0].az, 95);

    // A replaced client's stream is no longer the pane's.
    VantrelClient* old = client;
    client = &VantrelClient::initialize(newState());
    old->pointing().positionUpdates().setValue(std::make_shared<const MountPosition>(MountPosition{4, 0, 0, 0}));
    client->pointing().positionUpdates().setValue(std::make_shared<const MountPosition>(MountPosition{5, 0, 0, 0}));
    ASSERT_EQ(positions.size(), 2);
    EXPECT_DOUBLE_EQ(positions[1].ra, 5);
}

TEST_F(PaneAssemblyTest, ThePanesScriptControllerHoldsTheTelescopesListAndAnswersThePanesLookUps) {
    FakeVantrelScriptStore store(vantrel, "ann");
    ScriptJob comet;
    comet.id = QStringLiteral("5");
    comet.scheduled = DateTime::now() + std::chrono::hours(1);
    comet.targetName = QStringLiteral("Tsuchinshan");
    comet.targetRa = 10.5;
    comet.targetDec = 20.25;
    comet.kind = QStringLiteral("comet");
    comet.savedBy = QStringLiteral("ann");
    store.jobs = {QJsonDocument::fromJson(comet.toJsonText()).object()};
    connectAsMaster();

    CameraPaneController pane(std::move(services), {});
    pane.start();
    ScriptSequenceController& scripts = pane.scriptSequence();
    ASSERT_TRUE(drive([&] { return scripts.listFromDevice(); }));
    ASSERT_EQ(scripts.jobs().size(), 1);
    EXPECT_EQ(scripts.scope(), "host:127.0.0.1");
    EXPECT_TRUE(scripts.deviceStatus().connected);

    // Opening the script panel shows the list; a running script's target is looked up in it.
    scripts.startNew();
    pane.panels().toggleMode(PanelId::script);
    EXPECT_FALSE(scripts.editing());
    store.run.running = true;
    store.run.step = 3;
    store.run.target = "tsuchinshan";
    store.pushState();
    ASSERT_TRUE(drive([&] { return pane.tracked().dsoType == "comet"; })) << "the pane took the job's kind";
    pane.dispose();
}

// The device's state notifies several times a second; the pane's frame is built again only for
// something it shows, from the first notification on.
TEST_F(PaneAssemblyTest, ADeviceNotificationWithNothingNewForTheFrameBuildsNothingFromTheFirstOn) {
    connectAsMaster();
    CameraPaneController pane(std::move(services), {});
    int builds = 0;
    QObject::connect(&pane, &CameraPaneController::changed, [&] { ++builds; });
    pane.start();
    const int started = builds;
    VantrelState& state = *client->state();
    state.updateMountStatus(5.5, 20.0);
    state.updateMountStatus(5.6, 20.1);
    EXPECT_EQ(builds, started);
    state.updateAccessInfo(QString(), QStringLiteral("bob"), AccessResult::granted, ClientRole::master);
    EXPECT_EQ(builds, started + 1) << "a new user name is shown";
    pane.dispose();
}

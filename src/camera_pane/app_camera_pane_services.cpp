/*
 * Builds the set of services the camera pane works with, mostly thin adapters over the
 * process-wide client and SSH manager. In the device adapter, state queries answer null or false
 * while there is no client, whereas commands go straight to the client instance. Mount positions
 * take the other direction: the adapter listens to the current client's notifier and re-emits its
 * values as positionUpdate, reconnecting when the client changes.
 */
#include "camera_pane/camera_pane_services.h"

#include "camera_pane/app_camera_pane_capture.h"
#include "camera_pane/imager_frame_notifier.h"
#include "device/chat_room.h"
#include "device/vantrel_client.h"
#include "device/vantrel_state.h"
#include "pointing/pointing_device.h"
#include "pointing/script_device.h"
#include "shell/app_services.h"
#include "ssh/ssh_manager.h"

namespace {

class AppCameraPaneDevice : public CameraPaneDevice {
public:
    AppCameraPaneDevice() {
        // The client may come later than the pane's services, or be replaced: the stream follows it.
        QObject::connect(&VantrelClient::instanceChanges(), &ChangeNotifier::changed, this,
                         [this] { followClientPositions(); });
        // The signal above reports later changes only, so a client that already exists has to be
        // picked up here.
        followClientPositions();
    }

    VantrelState* state() const override {
        return VantrelClient::isInitialized() ? VantrelClient::instance().state() : nullptr;
    }
    ChatRoom* chatRoom() const override {
        return VantrelClient::isInitialized() ? &VantrelClient::instance().chatRoom() : nullptr;
    }
    // The order matters: instance() is reached only once isInitialized() has returned true.
    bool isConnected() const override {
        return VantrelClient::isInitialized() && VantrelClient::instance().connection().isConnected();
    }
    bool dslrSequenceRunning() const override {
        return VantrelClient::isInitialized() && VantrelClient::instance().captureBookkeeping().dslrCaptureRunning;
    }

    std::optional<QString> sendChat(const QString& text) override {
        return VantrelClient::instance().control().sendChat(text);
    }
    void stopPositionPolling() override { VantrelClient::instance().pointing().stopPositionPolling(); }
    void setGuiderRegion(std::optional<GuiderRegion> region) override {
        std::optional<GuiderBox> box;
        // An absent region is passed on as an empty box rather than skipped, so the client hears
        // about that case as well.
        if (region) box = GuiderBox{region->x, region->y, region->w, region->h};
        VantrelClient::instance().guiderFrames().setGuiderRegion(box);
    }

    void manageGuiderImageRequests(bool on) override {
        VantrelClient::instance().guiderFrames().manageGuiderImageRequests(
            on); // not awaited: the stream reports itself
    }
    bool guiderFrameRequestsActive() const override {
        return VantrelClient::isInitialized() && VantrelClient::instance().guiderFrames().periodicRequestsActive();
    }
    QCoro::Task<bool> cancelScript() override { return VantrelClient::instance().scripts().cancelScript(); }
    QCoro::Task<bool> stopGuiding() override { return VantrelClient::instance().guider().stopGuiding(); }
    QCoro::Task<bool> setWatchdogGuide(bool enabled, bool limb, std::optional<double> illuminationAngle) override {
        return VantrelClient::instance().calibration().setWatchdogGuide(enabled, limb, illuminationAngle);
    }
    bool sendSmallBodyEphemeris(const SmallBodyEphemeris& ephemeris) override {
        return VantrelClient::instance().site().sendSmallBodyEphemeris(ephemeris);
    }

private:
    void followClientPositions() {
        // Drops the earlier connection first; otherwise a repeated signal for the same client
        // would deliver each position twice. On the first run the handle is empty and this does
        // nothing.
        QObject::disconnect(_positions);
        if (!VantrelClient::isInitialized()) return;
        ValueNotifier<MountPositionPtr>& updates = VantrelClient::instance().pointing().positionUpdates();
        // Capturing the notifier by reference is sound because Qt removes the connection when the
        // sender is destroyed.
        _positions = QObject::connect(&updates, &ChangeNotifier::changed, this, [this, &updates] {
            // An empty position is not passed on.
            if (const MountPositionPtr p = updates.value()) Q_EMIT positionUpdate({p->ra, p->dec, p->alt, p->az});
        });
    }

    QMetaObject::Connection _positions;
};

class AppCameraPaneSsh : public CameraPaneSsh {
public:
    void connect() override { SSHManager::instance().connect(); } // not awaited: the panels show its progress
    void disconnect() override { SSHManager::instance().disconnect(); }
};

} // namespace

CameraPaneServices appCameraPaneServices() {
    // The braces fill the first three members by position, so their order must match the struct's.
    CameraPaneServices services{std::make_shared<AppCameraPaneDevice>(), std::make_shared<AppCameraPaneSsh>(),
                                appPointingDevice()};
    services.capture = appCameraPaneCapture();
    services.imaging = appPaneImagingDevice();
    // Created afresh on each call, so two sets of services do not share one frame notifier.
    services.imagerFrames = std::make_shared<ImagerFrameNotifier>();
    services.scripts = appScriptDevice();
    services.gotoRoads = AppServices::gotoRoads();
    return services;
}

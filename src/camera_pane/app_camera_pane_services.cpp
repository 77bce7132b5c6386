#include "camera_pane/camera_pane_services.h"

#include "device/chat_room.h"
#include "device/vantrel_client.h"
#include "device/vantrel_state.h"
#include "pointing/pointing_device.h"
#include "ssh/ssh_manager.h"

namespace {

class AppCameraPaneDevice : public CameraPaneDevice {
public:
    AppCameraPaneDevice() {
        if (!VantrelClient::isInitialized()) return;
        connect(&VantrelClient::instance().positionUpdates(), &ChangeNotifier::changed, this, [this] {
            if (const MountPositionPtr position = VantrelClient::instance().positionUpdates().value())
                Q_EMIT positionUpdate({position->ra, position->dec, position->alt, position->az});
        });
    }
    VantrelState* state() const override {
        return VantrelClient::isInitialized() ? VantrelClient::instance().state() : nullptr;
    }
    ChatRoom* chatRoom() const override {
        return VantrelClient::isInitialized() ? &VantrelClient::instance().chatRoom() : nullptr;
    }
    bool isConnected() const override { return VantrelClient::isInitialized() && VantrelClient::instance().isConnected(); }
    // The client does not run DSLR time-lapses yet.
    bool dslrSequenceRunning() const override { return false; }

    std::optional<QString> sendChat(const QString& text) override { return VantrelClient::instance().sendChat(text); }
    // The client has no target-position polling and no guider stream region yet: nothing to stop
    // or to clear, but a missing client still fails as every other use does.
    void stopPositionPolling() override { VantrelClient::instance(); }
    void setGuiderRegion(std::optional<GuiderRegion>) override { VantrelClient::instance(); }

    void manageGuiderImageRequests(bool on) override {
        VantrelClient::instance().manageGuiderImageRequests(on); // not awaited: the stream reports itself
    }
    bool guiderFrameRequestsActive() const override {
        return VantrelClient::isInitialized() && VantrelClient::instance().guiderFrameRequestsActive();
    }
    QCoro::Task<bool> cancelScript() override { return VantrelClient::instance().cancelScript(); }
    QCoro::Task<bool> stopGuiding() override { return VantrelClient::instance().stopGuiding(); }
    QCoro::Task<bool> stopCapture() override {
        VantrelClient& client = VantrelClient::instance();
        const VantrelState* device = client.state();
        switch (device ? device->captureCameraType() : CaptureCamera::none) {
        case CaptureCamera::ccd: co_return co_await client.stopCaptureCCD();
        case CaptureCamera::dslr: co_return co_await client.stopCaptureDSLR();
        case CaptureCamera::mount: co_return co_await client.stopMountCapture();
        case CaptureCamera::none: break;
        }
        co_return false;
    }
    QCoro::Task<bool> setWatchdogGuide(bool enabled, bool limb, std::optional<double> illuminationAngle) override {
        return VantrelClient::instance().setWatchdogGuide(enabled, limb, illuminationAngle);
    }
    bool sendSmallBodyEphemeris(const SmallBodyEphemeris& ephemeris) override {
        return VantrelClient::instance().sendSmallBodyEphemeris(ephemeris);
    }
};

class AppCameraPaneSsh : public CameraPaneSsh {
public:
    void connect() override { SSHManager::instance().connect(); } // not awaited: the panels show its progress
    void disconnect() override { SSHManager::instance().disconnect(); }
};

} // namespace

CameraPaneServices appCameraPaneServices() {
    return {std::make_shared<AppCameraPaneDevice>(), std::make_shared<AppCameraPaneSsh>(), appPointingDevice(), {}};
}
